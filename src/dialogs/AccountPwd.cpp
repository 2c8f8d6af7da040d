/*
 * Builds a three-field password dialog. On submit it checks the old password against the
 * customer's stored digest and checks that the new one matches its confirmation. It then sends the
 * new digest to the server and closes on success.
 */
#include "AccountPwd.h"

#include "app/AppDM.h"
#include "dialogs/PriceEdit.h"
#include "foundation/PasswordDigest.h"
#include "foundation/ToolsUtils.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

TfrmAccountPwd::TfrmAccountPwd(TAppDM &controller, QWidget *parent)
    : TfrmBaseDlgEx(controller, parent)
{
    setObjectName(QStringLiteral("TfrmAccountPwd"));
    setWindowTitle(QStringLiteral("设置密码"));
    auto *root = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    root->addLayout(grid);
    // Each row is a right-aligned caption and a masked edit; the style sheet sets the mask
    // character.
    const auto row = [&](int r, QLabel *&label, QLineEdit *&edit, const char *labelName, const char *editName, const char *text) {
        label = CaptionLabel(this, QLatin1String(labelName), QString::fromUtf8(text));
        edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(editName));
        edit->setEchoMode(QLineEdit::Password);
        edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42;")); // "*"
        edit->setMinimumWidth(180);
        grid->addWidget(label, r, 0, Qt::AlignRight);
        grid->addWidget(edit, r, 1);
    };
    row(0, m_label1, m_edit1, "Label1", "Edit1", "旧密码：");
    row(1, m_label2, m_edit2, "Label2", "Edit2", "新密码：");
    row(2, m_label3, m_edit3, "Label3", "Edit3", "确认密码：");
    AddSubmitCancelRow(*root, [this] { Submit(); });
    FinishCreation();
}

bool TfrmAccountPwd::IsMarked(const QLabel &label)
{
    // True only when the palette's text colour is exactly pure red.
    return label.palette().color(QPalette::WindowText) == QColor(0xFF, 0, 0);
}

void TfrmAccountPwd::Submit()
{
    // Marks from an earlier attempt are cleared first.
    for (QLabel *label : {m_label1, m_label2, m_label3})
        PaintInputError(*label, false);
    // Digests are compared without regard to letter case.
    if (PasswordDigest(m_edit1->text()).compare(Customer().password, Qt::CaseInsensitive) != 0) {
        PaintInputError(*m_label1, true);
        return;
    }
    const QString fresh = m_edit2->text().trimmed();
    // Surrounding spaces are ignored, and an empty new password marks both new-password labels.
    if (fresh.isEmpty() || fresh != m_edit3->text().trimmed()) {
        PaintInputError(*m_label2, true);
        PaintInputError(*m_label3, true);
        return;
    }
    const QString custId = Customer().CustId;
    const QString digest = PasswordDigest(fresh);
    bool ok = false;
    QString msg;
    // When the blocking run reports false, the dialog stays open without a message.
    if (!RunBlocking([&] { ok = Trading().ChangePassword(custId, 0, msg, digest); }))
        return;
    if (!ok) {
        ShowInfo(static_cast<QWidget *>(this), msg);
        return;
    }
    ShowInfo(static_cast<QWidget *>(this), LocalText(QStringLiteral("ChangePasswordSucc"), QStringLiteral("操作成功.")));
    accept();
}
