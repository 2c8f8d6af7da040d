#pragma once
// The agreement dialog: the market-entry agreement (confirm.rtf beside the program, read
// by the desk's own rich-text reader) under the heading "请认真阅读以下文字".
#include "dialogs/BaseDlgEx.h"

class QTextBrowser;

class TfrmWarningDlg : public TfrmBaseDlgEx
{
    Q_OBJECT
public:
    explicit TfrmWarningDlg(TAppDM &controller, QWidget *parent = nullptr);
    QTextBrowser *Content() const { return m_content; }

protected:
    void Initialize() override;

private:
    QTextBrowser *m_content = nullptr;
};
