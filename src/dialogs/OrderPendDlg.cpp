/*
 * Shows one existing pending order, found by bill id, and lets the user change its stop and limit
 * or cancel it. PreparePendingOrder fills the read-only fields from the bill and sets the stop and
 * limit ranges from the order's entry price. Order() and product() look the bill and the product
 * up again on every call, so RefreshFromTicks disables both actions once the bill has left
 * Controller().PendBills. SubmitChange runs Validate, builds the change again and hands a copy to
 * RequestAndClose; SubmitDelete sends a copy of the bill to CancelOrder.
 */
#include "OrderPendDlg.h"

#include "app/AppDM.h"
#include "grids/GridEvents.h"
#include "app/OrderBuilder.h"
#include "dialogs/OrderQuantities.h"
#include "foundation/ToolsUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
}

// Until PreparePendingOrder succeeds, m_billId is empty, so Order() is null and both actions stay
// disabled.
TfrmOrderPendDlg::TfrmOrderPendDlg(TAppDM &controller, QWidget *parent)
    : TfrmBaseDlgEx(controller, parent)
{
    setObjectName(QStringLiteral("TfrmOrderPendDlg"));
    setWindowTitle(QStringLiteral("委托订单"));
    buildForm();
    FinishCreation();
    m_account->setText(Customer().CustId);
    StartTickFeed();
}

void TfrmOrderPendDlg::buildForm()
{
    auto *root = new QVBoxLayout(this);
    auto *g = new QGridLayout;
    root->addLayout(g); // installed first: the rows' widgets are made as the dialog's children
    m_account = AddValueRow(*g, 0, 0, QStringLiteral("Account"), QStringLiteral("当前账户:"));
    m_typeName = AddValueRow(*g, 0, 2, QStringLiteral("TypeName"), QStringLiteral("类型:"));
    m_product = AddValueRow(*g, 1, 0, QStringLiteral("Product"), QStringLiteral("商品:"));
    m_kind = AddValueRow(*g, 1, 2, QStringLiteral("Kind"), QStringLiteral("委托方式:"));
    // The quantity box only displays the open quantity; it is disabled so it cannot be edited.
    m_qty = AddChoiceRow(*g, 2, 0, QStringLiteral("Qty"), QStringLiteral("数量(手):"));
    m_qty->setEnabled(false);
    m_amount = AddValueRow(*g, 2, 2, QStringLiteral("Amount"), QStringLiteral("合约数量:"));
    m_entry = AddValueRow(*g, 3, 0, QStringLiteral("Entry"), QStringLiteral("委托价格:"));
    m_stop = AddPriceRow(*g, 4, QStringLiteral("Stop"), QStringLiteral("止损"));
    m_limit = AddPriceRow(*g, 5, QStringLiteral("Limit"), QStringLiteral("止盈"));
    g->setColumnStretch(3, 1);
    m_message = ValueLabel(this, QStringLiteral("lblMessage"));
    PaintInputError(*m_message, true);
    root->addWidget(m_message);
    auto *buttons = new QHBoxLayout;
    m_change = new QPushButton(QStringLiteral("修改委托"), this);
    m_change->setObjectName(QStringLiteral("btnChange"));
    m_delete = new QPushButton(QStringLiteral("取消委托"), this);
    m_delete->setObjectName(QStringLiteral("btnDelete"));
    m_cancel = new QPushButton(QStringLiteral("关闭"), this);
    m_cancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addStretch();
    buttons->addWidget(m_change);
    buttons->addWidget(m_delete);
    buttons->addWidget(m_cancel);
    root->addLayout(buttons);

    // Checking an empty stop or limit presets the bound its check enforces.
    m_stop.PresetOnCheck(this, [this] { return presetFor(true); });
    m_limit.PresetOnCheck(this, [this] { return presetFor(false); });
    connect(m_change, &QPushButton::clicked, this, &TfrmOrderPendDlg::SubmitChange);
    connect(m_delete, &QPushButton::clicked, this, &TfrmOrderPendDlg::SubmitDelete);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmOrderPendDlg::Initialize()
{
    m_typeName->setText(LocalText(QStringLiteral("PendingBill"), QStringLiteral("挂单")));
}

// Returns a pointer into PendBills, which the dialog does not own; it is null when the id is empty
// or the bill is gone.
TCustBillItem *TfrmOrderPendDlg::Order() const
{
    return m_billId.isEmpty() ? nullptr : Controller().PendBills.FindBill(m_billId);
}

const TProductItem *TfrmOrderPendDlg::product() const
{
    return m_symbol.isEmpty() ? nullptr : Products().FindProduct(m_symbol);
}

// The title is set before the lookup. If the bill or its product is missing, m_billId is cleared
// so Order() stays null, error (when given) receives the text, and false is returned.
bool TfrmOrderPendDlg::PreparePendingOrder(const QString &billId, QString *error)
{
    setWindowTitle(FillPlaceholders(LocalText(QStringLiteral("PendingOrderCaption"), QStringLiteral("Pending Order # %s")),
                                    {billId}));
    m_billId = billId;
    const TCustBillItem *order = Order();
    const TProductItem *p = order ? Products().FindProduct(order->Symbol) : nullptr;
    if (!order || !p) {
        m_billId.clear();
        if (error)
            *error = QStringLiteral("not Found Bill");
        return false;
    }
    m_symbol = order->Symbol;
    const int digit = p->Digit;
    m_product->setText(p->sName);
    // 1. Fields and hints: the distance the check enforces (pips x 10^-Digit).
    for (TPriceEdit *e : {m_stop.Edit, m_limit.Edit})
        e->SetPriceFormat(digit, p->dUnit * 100);
    const QString fromEntry = LocalText(QStringLiteral("HintFromEntryPrice"), QStringLiteral("距离委托价格 "));
    m_stop.Hint->setText(fromEntry + FormatPrice(digit, true, QString(), EntryStopLimitDistance(*p, true)));
    m_limit.Hint->setText(fromEntry + FormatPrice(digit, true, QString(), EntryStopLimitDistance(*p, false)));
    // 2. Kind.
    const QString kind = QString(order->IsBuy() ? "Buy" : "Sell") + (order->stype == QLatin1String("EL") ? "EL" : "ES");
    static const QHash<QString, QString> defaults{{QStringLiteral("SellEL"), QStringLiteral("卖出止盈")},
                                                  {QStringLiteral("SellES"), QStringLiteral("卖出止损")},
                                                  {QStringLiteral("BuyEL"), QStringLiteral("买入止盈")},
                                                  {QStringLiteral("BuyES"), QStringLiteral("买入止损")}};
    m_kind->setText(LocalText(kind, defaults.value(kind)));
    // 3. Quantity and amount.
    const int open = order->Qty - order->CloseQty;
    FillQuantityBox(*m_qty, CloseQuantityEntries(Controller().Company.QtyList, open), Customer().UnitLots(), open);
    m_amount->setText(FormatAmount(0, false, QString(), double(order->Amount) - order->CloseAmount));
    m_entry->setText(FormatAmount(digit, false, QString(), order->OpenPrice));
    // 4. Stop and limit.
    {
        // With the boxes blocked, Show cannot fire the check-preset, and each edit is read-only
        // unless its box ended up checked.
        const QSignalBlocker blockStop(m_stop.Box), blockLimit(m_limit.Box);
        m_stop.Show(order->Stop);
        m_limit.Show(order->Limit);
        m_stop.Edit->setReadOnly(!m_stop.Box->isChecked());
        m_limit.Edit->setReadOnly(!m_limit.Box->isChecked());
    }
    // 5. Ranges from the entry price.
    const bool sell = order->itype == 0;
    m_stop.Edit->AllowBound(EntryStopLimitBound(*p, sell, order->OpenPrice, true));
    m_limit.Edit->AllowBound(EntryStopLimitBound(*p, sell, order->OpenPrice, false));
    return true;
}

bool TfrmOrderPendDlg::ShowPendingOrder(const QString &billId, QString *error)
{
    // exec runs only when the preparation succeeds.
    return PreparePendingOrder(billId, error) && exec() == QDialog::Accepted;
}

double TfrmOrderPendDlg::presetFor(bool isStop) const
{
    const TCustBillItem *order = Order();
    const TProductItem *p = product();
    // Gives 0 when the bill or product is gone.
    return order && p ? EntryStopLimitBound(*p, order->itype == 0, order->OpenPrice, isStop).Bound : 0;
}

// Refreshes only whether the bill still exists; prices here do not follow the market.
void TfrmOrderPendDlg::RefreshFromTicks()
{
    const bool usable = Order() && product();
    m_change->setEnabled(usable);
    m_delete->setEnabled(usable);
    if (!usable)
        m_message->setText(FillPlaceholders(LocalText(QStringLiteral("PendingGone"), QStringLiteral("委托 #%s 已不存在, 无法再操作.")),
                                            {m_billId}));
}

// A newEntry of zero or less keeps the order's OpenPrice, and the entry is checked only when it
// changes. A stop or limit of 0 always passes. A non-zero one is checked only when it or the entry
// changed, so an unchanged stop outside the current bound is sent unchecked. On success, change is
// a copy of the bill with the new prices.
bool TfrmOrderPendDlg::BuildChange(double newEntry, double newStop, double newLimit, TCustBillItem &change, QString &msg,
                                   TOrderField *failed) const
{
    msg.clear();
    if (failed)
        *failed = TOrderField::None;
    const TCustBillItem *order = Order();
    const TProductItem *p = product();
    if (!order || !p) {
        msg = FillPlaceholders(LocalText(QStringLiteral("PendingGone"), QStringLiteral("委托 #%s 已不存在, 无法再操作.")),
                               {m_billId});
        return false;
    }
    const auto fail = [&](TOrderField field, const TPriceBound &bound) {
        if (failed)
            *failed = field;
        msg = BoundMessage(field, bound, p->Digit);
        return false;
    };
    const bool sell = order->itype == 0;
    const double entry = newEntry > 0 ? newEntry : order->OpenPrice;
    if (entry != order->OpenPrice) {
        const TPriceBound entryBound = EntryPriceBound(*p, sell, order->stype == QLatin1String("ES"));
        if (!entryBound.Accepts(entry))
            return fail(TOrderField::Entry, entryBound);
    }
    const TPriceBound stopBound = EntryStopLimitBound(*p, sell, entry, true);
    if ((newStop != order->Stop || entry != order->OpenPrice) && newStop != 0 && !stopBound.Accepts(newStop))
        return fail(TOrderField::Stop, stopBound);
    const TPriceBound limitBound = EntryStopLimitBound(*p, sell, entry, false);
    if ((newLimit != order->Limit || entry != order->OpenPrice) && newLimit != 0 && !limitBound.Accepts(newLimit))
        return fail(TOrderField::Limit, limitBound);
    // A copy goes to the server; the list keeps the order until the server's notice.
    change.Assign(*order);
    change.OpenPrice = entry;
    change.Stop = newStop;
    change.Limit = newLimit;
    return true;
}

// When the bill or product is gone, RefreshFromTicks shows the gone message instead. Entry 0 keeps
// OpenPrice, so a failure here can only be a stop or a limit, and a non-stop failure marks the
// limit field.
bool TfrmOrderPendDlg::Validate()
{
    m_stop.Edit->SetError(false);
    m_limit.Edit->SetError(false);
    m_message->clear();
    if (!Order() || !product()) {
        RefreshFromTicks();
        return false;
    }
    TCustBillItem change;
    QString msg;
    TOrderField failed = TOrderField::None;
    if (BuildChange(0, m_stop.Value(), m_limit.Value(), change, msg, &failed))
        return true;
    (failed == TOrderField::Stop ? m_stop : m_limit).Edit->SetError(true);
    m_message->setText(msg);
    return false;
}

// Validate discards its change, so the change is built again here before the request is made. The
// request lambda captures change by reference.
void TfrmOrderPendDlg::SubmitChange()
{
    if (!Validate())
        return;
    TCustBillItem change;
    QString msg;
    BuildChange(0, m_stop.Value(), m_limit.Value(), change, msg);
    RequestAndClose([&](TClientTrading &trading, QString &msg) { return trading.ModifyOrder(change, msg); });
}

// When the bill is gone, this only refreshes the state; otherwise a copy of the bill is sent for
// cancellation.
void TfrmOrderPendDlg::SubmitDelete()
{
    const TCustBillItem *order = Order();
    if (!order) {
        RefreshFromTicks();
        return;
    }
    TCustBillItem request;
    request.Assign(*order);
    RequestAndClose([&](TClientTrading &trading, QString &msg) { return trading.CancelOrder(request, msg); });
}
