/*
 * Asks for the report period of the current customer. The account id and name are shown read-only,
 * and two date pickers default to the first of the current month through today by the server's
 * clock. Submit accepts only when the end is not before the start. SelectPeriod runs the dialog
 * modally and returns both dates at midnight as Delphi date-time values.
 */
#include "AccountRpt.h"

#include "app/AppDM.h"
#include "dialogs/PriceEdit.h"
#include "foundation/ToolsUtils.h"

#include <QDateEdit>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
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
    form->addRow(CaptionLabel(this, QStringLiteral("lblAccount"), QStringLiteral("账户：")), m_account);
    form->addRow(CaptionLabel(this, QStringLiteral("lblName"), QStringLiteral("客户名称：")), m_name);
    form->addRow(CaptionLabel(this, QStringLiteral("lblStart"), QStringLiteral("起始日期：")), m_start);
    form->addRow(CaptionLabel(this, QStringLiteral("lblEnd"), QStringLiteral("截止日期：")), m_end);
    AddSubmitCancelRow(*root, [this] { Submit(); });

    FinishCreation();
    m_account->setText(Customer().CustId);
    m_name->setText(Customer().FirstName);
    // Today comes from the server's time, not the local clock, so the default period follows the
    // server's calendar.
    const QDate today = FromDelphiDateTime(Controller().SysParams.ServerNow()).date();
    m_end->setDate(today);
    m_start->setDate(QDate(today.year(), today.month(), 1));
}

void TfrmAccountRpt::Submit()
{
    // An end before the start keeps the dialog open without a message; equal dates are accepted.
    if (m_end->date() < m_start->date())
        return;
    accept();
}

bool TfrmAccountRpt::SelectPeriod(double &start, double &end)
{
    if (exec() != QDialog::Accepted)
        return false;
    // Both dates convert at 00:00, so the end value carries no time of day.
    start = ToDelphiDateTime(QDateTime(m_start->date(), QTime(0, 0)));
    end = ToDelphiDateTime(QDateTime(m_end->date(), QTime(0, 0)));
    return true;
}
