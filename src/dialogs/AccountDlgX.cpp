/*
 * Shows read-only customer figures in a two-column grid, with each edit bound to a customer field
 * by name through the kFields table. FillFields() looks up each field in the customer record's
 * field definitions and formats it. It relies on m_figures having been built in the same order as
 * kFields. After construction the dialog refreshes from ticks, but only ticks that left the
 * customer recalculated are passed to the base handler.
 */
#include "AccountDlgX.h"

#include "app/AppDM.h"
#include "dialogs/PriceEdit.h"
#include "foundation/ToolsUtils.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Component, caption, customer field, decimals (-1: text), blank when zero.
struct TFieldSpec
{
    const char *component;
    const char *caption;
    const char *field;
    int decimals;
    bool blankIfZero;
};

const TFieldSpec kFields[] = {
    {"edtAccount", "账户：", "CustId", -1, false},
    {"edtName", "客户名称：", "FirstName", -1, false},
    {"edtTrades", "订单数：", "OpenTrades", 0, false},
    {"edtMt", "浮动盈/亏：", "MTMpl", 2, true},
    {"edtComm", "加工费：", "Comm", 2, true},
    {"edtPrm", "隔夜费：", "Prms", 2, true},
    {"edtNet", "净值盈/亏：", "Netpl", 2, true},
    {"edtBalance", "余额：", "Balance", 2, false},
    {"edtEquity", "净值：", "Equity", 2, false},
    {"edtMC", "冻结：", "MC", 2, false},
    {"edtusedMrgScale", "已用保证金%：", "usedMrgScale", 2, false},
    {"edtusblMrg", "可用保证金：", "usblMrg", 2, false},
    {"edtusblMrgScale", "可用保证金%：", "usblMrgScale", 2, false},
    {"edtusedMrg", "已用保证金：", "usedMrg", 2, false},
};

QString figureText(const TCustomerItem &customer, const TFieldSpec &spec)
{
    // A field name the record does not define yields an empty text.
    const TFieldDef *def = customer.Fields().Find(QByteArray(spec.field));
    if (!def)
        return {};
    if (spec.decimals < 0)
        return def->getString(customer);
    // Integer fields are widened to double so one formatter serves both kinds; blankIfZero is
    // passed on to it.
    const double value = def->Kind() == TFieldKind::Float ? def->getFloat(customer) : double(def->getInt(customer));
    return FormatAmount(spec.decimals, spec.blankIfZero, QString(), value);
}
} // namespace

TfrmAccountDlgX::TfrmAccountDlgX(TAppDM &controller, QWidget *parent)
    : TfrmBaseDlgEx(controller, parent)
{
    setObjectName(QStringLiteral("TfrmAccountDlgX"));
    setWindowTitle(QStringLiteral("账户信息"));
    auto *root = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    root->addLayout(grid);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    // Two columns of seven figures, in the order of the table.
    const int perColumn = 7;
    int i = 0;
    for (const TFieldSpec &spec : kFields) {
        // Seven rows per column, each column holding a label and an edit: entry 9 lands in row 2,
        // with its label in column 2 and its edit in column 3.
        const int row = i % perColumn, col = (i / perColumn) * 2;
        const QString name = QString::fromLatin1(spec.component);
        // Labels are named from the edit's name past its first three letters: edtBalance gives
        // lblBalance.
        QLabel *label = CaptionLabel(this, QStringLiteral("lbl") + name.mid(3), QString::fromUtf8(spec.caption));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto *edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setReadOnly(true);
        edit->setFocusPolicy(Qt::ClickFocus);
        edit->setMinimumWidth(150);
        if (spec.decimals >= 0)
            edit->setAlignment(Qt::AlignRight);
        grid->addWidget(label, row, col);
        grid->addWidget(edit, row, col + 1);
        // FillFields() reads these entries by position, so they must keep the table's order.
        m_figures.push_back({spec.field, edit});
        ++i;
    }
    auto *buttons = new QHBoxLayout;
    auto *exit = new QPushButton(QStringLiteral("退出"), this);
    exit->setObjectName(QStringLiteral("btnExit"));
    buttons->addStretch();
    buttons->addWidget(exit);
    root->addLayout(buttons);
    connect(exit, &QPushButton::clicked, this, &QDialog::reject);

    FinishCreation();
    // The fields are filled once before the tick feed starts.
    FillFields();
    StartTickFeed();
}

QLineEdit *TfrmAccountDlgX::Field(const QString &customerField) const
{
    // The match ignores letter case: "balance" finds edtBalance.
    for (const TFigure &f : m_figures)
        if (customerField.compare(QLatin1String(f.field), Qt::CaseInsensitive) == 0)
            return f.edit;
    return nullptr;
}

void TfrmAccountDlgX::FillFields()
{
    const TCustomerItem &customer = Customer();
    size_t i = 0;
    for (const TFieldSpec &spec : kFields) {
        const QString text = figureText(customer, spec);
        QLineEdit *edit = m_figures[i++].edit;
        // Setting only changed texts avoids resetting an unchanged edit's cursor and selection on
        // every refresh.
        if (edit->text() != text)
            edit->setText(text);
    }
}

void TfrmAccountDlgX::TickArrived(const TTickRecord &tick)
{
    // Only a tick after which the account was recalculated changes the figures.
    if (Customer().Recalculated)
        TfrmBaseDlgEx::TickArrived(tick);
}

void TfrmAccountDlgX::RefreshFromTicks()
{
    FillFields();
}
