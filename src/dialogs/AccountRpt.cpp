#include "AccountRpt.h"

#include "app/AppDM.h"
#include "foundation/ToolsUtils.h"

#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QDateEdit *datePicker(QWidget *parent, const char *name)
{
    auto *picker = new QDateEdit(parent);
    picker->setObjectName(QLatin1String(name));
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    return picker;
}

QLabel *caption(QWidget *parent, const char *name, const char *text)
{
    auto *label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(QLatin1String(name));
    return label;
}
} // namespace

TfrmAccountRpt::TfrmAccountRpt(TAppDM &controller, QWidget *parent)
    : TfrmBaseDlgEx(controller, parent)
{
    setObjectName(QStringLiteral("TfrmAccountRpt"));
    setWindowTitle(QStringLiteral("客户报表"));
    auto *root = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    root->addLayout(form);
    m_account = new QLineEdit(this);
    m_account->setObjectName(QStringLiteral("edtAccount"));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("edtName"));
    for (QLineEdit *e : {m_account, m_name}) {
        e->setReadOnly(true);
        e->setMinimumWidth(180);
    }
    m_start = datePicker(this, "dtpStart");
    m_end = datePicker(this, "dtpEnd");
    form->addRow(caption(this, "lblAccount", "账户："), m_account);
    form->addRow(caption(this, "lblName", "客户名称："), m_name);
    form->addRow(caption(this, "lblStart", "起始日期："), m_start);
    form->addRow(caption(this, "lblEnd", "截止日期："), m_end);
    auto *buttons = new QHBoxLayout;
    auto *submit = new QPushButton(QStringLiteral("提交"), this);
    submit->setObjectName(QStringLiteral("btnSubmit"));
    submit->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addStretch();
    buttons->addWidget(submit);
    buttons->addWidget(cancel);
    root->addLayout(buttons);
    connect(submit, &QPushButton::clicked, this, &TfrmAccountRpt::Submit);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    FinishCreation();
    m_account->setText(Customer().CustId);
    m_name->setText(Customer().FirstName);
    const QDate today = FromDelphiDateTime(Controller().SysParams.ServerNow()).date();
    m_end->setDate(today);
    m_start->setDate(QDate(today.year(), today.month(), 1));
}

void TfrmAccountRpt::Submit()
{
    if (m_end->date() < m_start->date())
        return;
    accept();
}

bool TfrmAccountRpt::SelectPeriod(double &start, double &end)
{
    if (exec() != QDialog::Accepted)
        return false;
    start = ToDelphiDateTime(QDateTime(m_start->date(), QTime(0, 0)));
    end = ToDelphiDateTime(QDateTime(m_end->date(), QTime(0, 0)));
    return true;
}
