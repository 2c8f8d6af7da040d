#pragma once
// The desk's two message boxes behind ShowInfo and AskYesNo: the foundation calls them
// through hooks, which the program installs once it has a user interface.
class QWidget;

// ShowInfo: "信息", an information icon and OK. AskYesNo: "询问", a question icon, Yes/No.
void InstallMessageBoxHooks();
