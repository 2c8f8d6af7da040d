#pragma once
// The broadcast dialog ("系统广播"): a browser of the mails the server pushes, newest
// first shown. It lives with the main window, stays on top without blocking it, and
// closing only hides it. Mail fields are shown as plain text.
#include "dialogs/BaseDlgEx.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TMails;

class TfrmBroadcastDlg : public TfrmBaseDlgEx
{
    Q_OBJECT
public:
    explicit TfrmBroadcastDlg(TAppDM &controller, QWidget *parent = nullptr);

    // The mail list (not owned); the controller's mails by default.
    void SetMails(TMails *mails) { m_mails = mails; }
    // Shows the newest mail and brings the dialog up.
    void ShowMails();
    // Shows mail i when there is one; the arrows follow i in any case.
    void ShowMail(int index);
    void Next() { ShowMail(m_current + 1); }
    void Previous() { ShowMail(m_current - 1); }
    int CurrentIndex() const { return m_current; }

    QLineEdit *Subject() const { return m_subject; }
    QLineEdit *Sender() const { return m_sender; }
    QPlainTextEdit *Content() const { return m_content; }
    QPushButton *PreviousButton() const { return m_previous; }
    QPushButton *NextButton() const { return m_next; }

private:
    int mailCount() const;

    TMails *m_mails = nullptr;
    int m_current = -1;
    QLineEdit *m_subject = nullptr, *m_sender = nullptr;
    QPlainTextEdit *m_content = nullptr;
    QPushButton *m_previous = nullptr, *m_next = nullptr;
};
