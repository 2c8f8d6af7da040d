#pragma once
// The desk's two message boxes behind ShowInfo and AskYesNo: the foundation calls them
// through hooks, which the program installs once it has a user interface.
class QWidget;

class TSYSResources;

// ShowInfo: "信息", an information icon and OK. AskYesNo: "询问", a question icon, Yes/No.
// Titles and buttons are the language texts InfoTitle, AskTitle, BtnOK, BtnYes and BtnNo
// of texts (not owned; it must outlive the hooks), the defaults without them.
void InstallMessageBoxHooks(TSYSResources *texts = nullptr);
