#pragma once
// The password dialog ("设置密码"): the old password, the new one and its confirmation,
// sent to the server as digests (command 20).
#include "dialogs/BaseDlgEx.h"

class QLabel;
class QLineEdit;

class TfrmAccountPwd : public TfrmBaseDlgEx
{
    Q_OBJECT
public:
    explicit TfrmAccountPwd(TAppDM &controller, QWidget *parent = nullptr);

    // "提交": checks the fields (red labels, nothing sent, on a mistake), sends the change
    // and closes on success.
    void Submit();

    QLineEdit *OldPassword() const { return m_edit1; }
    QLineEdit *NewPassword() const { return m_edit2; }
    QLineEdit *Confirmation() const { return m_edit3; }
    // Whether a label is painted as an input error.
    static bool IsMarked(const QLabel &label);

private:
    QLabel *m_label1 = nullptr, *m_label2 = nullptr, *m_label3 = nullptr;
    QLineEdit *m_edit1 = nullptr, *m_edit2 = nullptr, *m_edit3 = nullptr;
};
