/*
 * Implements the dialog for one open position, with a market-close page and a stop-limit page
 * switched by the type box. Preparing stores the bill id and symbol, registers for receipts and
 * fills both pages from the position. On each tick, RefreshFromTicks re-reads the position and
 * product and updates the prices, open amount, profit and the stop and limit ranges. Once the
 * position is gone, it disables submission instead. A close posts a request built from the chosen
 * lots and keeps a copy of the position for the receipt text. A stop-limit change is checked by
 * BuildStopLimitChange and then sent as a modification.
 */
#include "OrderSellDlg.h"

#include "app/AppDM.h"
#include "grids/GridEvents.h"
#include "app/OrderBuilder.h"
#include "dialogs/OrderQuantities.h"
#include "foundation/ToolsUtils.h"
#include "grids/GridFormat.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <cmath>

namespace {
const QColor kBuyPriceColour(74, 185, 2);
const QColor kSellPriceColour(255, 11, 0);

// Compares prices after rounding to the product's digits, which are clamped to 0..10. At 2 digits,
// 1.234 and 1.2349 both round to 123 and count as equal, while 1.23 and 1.24 differ.
bool samePrice(double a, double b, int digits)
{
    const double scale = std::pow(10.0, std::clamp(digits, 0, 10));
    return std::llround(a * scale) == std::llround(b * scale);
}
} // namespace

TfrmOrderSellDlg::TfrmOrderSellDlg(TAppDM &controller, QWidget *parent)
    : TfrmOrderDlgBase(controller, parent)
{
    setObjectName(QStringLiteral("TfrmOrderSellDlg"));
    setWindowTitle(QStringLiteral("平仓"));
    buildPages();
    FinishPages();
    FinishCreation();
    m_account->setText(Customer().CustId);
    StartTickFeed();
}

void TfrmOrderSellDlg::buildPages()
{
    // The product label is created inside the factory lambda, so AddHead can place it; the lambda
    // keeps the pointer in m_product.
    AddHead(QStringLiteral("类型:"), [this] { return m_product = ValueLabel(this, QStringLiteral("lblProduct")); });

    // Close page.
    m_closePage = new QWidget(m_pages);
    m_closePage->setObjectName(QStringLiteral("pnlClose"));
    auto *cg = new QGridLayout(m_closePage);
    m_closeSide = AddValueRow(*cg, 0, 0, QStringLiteral("CloseSide"), QStringLiteral("方向:"));
    m_billLabel = AddValueRow(*cg, 0, 2, QStringLiteral("BillId"), QStringLiteral("订单号:"));
    m_closeQty = AddChoiceRow(*cg, 1, 0, QStringLiteral("CloseQty"), QStringLiteral("平仓数量(手):"));
    m_closeAmount = AddValueRow(*cg, 1, 2, QStringLiteral("CloseAmount"), QStringLiteral("合约数量:"));
    m_closePrice = AddValueRow(*cg, 2, 0, QStringLiteral("ClosePrice"), QStringLiteral("当前价格:"));
    m_closeOpenAmount = AddValueRow(*cg, 2, 2, QStringLiteral("CloseOpenAmount"), QStringLiteral("持仓合约:"));
    m_openPrice = AddValueRow(*cg, 3, 0, QStringLiteral("OpenPrice"), QStringLiteral("建仓价:"));
    m_profit = AddValueRow(*cg, 3, 2, QStringLiteral("Profit"), QStringLiteral("浮动盈亏:"));
    m_closeMessage = ValueLabel(m_closePage, QStringLiteral("lblCloseMessage"));
    PaintInputError(*m_closeMessage, true);
    cg->addWidget(m_closeMessage, 4, 0, 1, 4);
    m_closeSubmit = new QPushButton(QStringLiteral("平仓"), m_closePage);
    m_closeSubmit->setObjectName(QStringLiteral("btnCloseSubmit"));
    m_closeSubmit->setDefault(true);
    cg->addWidget(m_closeSubmit, 5, 0, 1, 4, Qt::AlignHCenter);
    cg->setColumnStretch(3, 1);

    // Stop-limit page.
    m_stopLimitPage = new QWidget(m_pages);
    m_stopLimitPage->setObjectName(QStringLiteral("pnlStopLimit"));
    auto *sg = new QGridLayout(m_stopLimitPage);
    m_slSide = AddValueRow(*sg, 0, 0, QStringLiteral("SlSide"), QStringLiteral("方向:"));
    m_slQty = AddChoiceRow(*sg, 1, 0, QStringLiteral("SlQty"), QStringLiteral("数量(手):"));
    // The quantity is shown but locked on this page, because BuildStopLimitChange copies the whole
    // position and never reads this box.
    m_slQty->setEnabled(false);
    m_slPrice = AddValueRow(*sg, 2, 0, QStringLiteral("SlPrice"), QStringLiteral("当前价格:"));
    m_slOpenAmount = AddValueRow(*sg, 2, 2, QStringLiteral("SlOpenAmount"), QStringLiteral("持仓合约:"));
    m_stop = AddPriceRow(*sg, 3, QStringLiteral("Stop"), QStringLiteral("止损"));
    m_limit = AddPriceRow(*sg, 4, QStringLiteral("Limit"), QStringLiteral("止盈"));
    m_slMessage = ValueLabel(m_stopLimitPage, QStringLiteral("lblSlMessage"));
    PaintInputError(*m_slMessage, true);
    sg->addWidget(m_slMessage, 5, 0, 1, 4);
    m_slSubmit = new QPushButton(QStringLiteral("修改"), m_stopLimitPage);
    m_slSubmit->setObjectName(QStringLiteral("btnSlSubmit"));
    sg->addWidget(m_slSubmit, 6, 0, 1, 4, Qt::AlignHCenter);
    sg->setColumnStretch(3, 1);

    m_pages->addWidget(m_closePage);
    m_pages->addWidget(m_stopLimitPage);

    // Type index 1 selects the stop-limit page and any other index the close page. This only
    // happens while one of these two pages is current; on any other page of m_pages, a type change
    // leaves the page alone.
    connect(m_type, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_pages->currentWidget() == m_closePage || m_pages->currentWidget() == m_stopLimitPage)
            m_pages->setCurrentWidget(index == 1 ? m_stopLimitPage : m_closePage);
    });
    // Contract amount is the chosen lots times the product's DAmount, truncated toward zero: 0.5
    // lots at 100000 gives 50000. Without a product it shows 0.
    connect(m_closeQty, &QComboBox::currentIndexChanged, this, [this] {
        const TProductItem *p = product();
        m_closeAmount->setText(QString::number(qint64(std::trunc(ChosenLots(*m_closeQty) * (p ? p->DAmount : 0)))));
    });
    // Checking an empty stop or limit presets the bound its check enforces.
    m_stop.PresetOnCheck(this, [this] { return presetFor(true); });
    m_limit.PresetOnCheck(this, [this] { return presetFor(false); });
    connect(m_closeSubmit, &QPushButton::clicked, this, &TfrmOrderSellDlg::SubmitClose);
    connect(m_slSubmit, &QPushButton::clicked, this, &TfrmOrderSellDlg::SubmitStopLimit);
}

void TfrmOrderSellDlg::Initialize()
{
    // The item order matters: index 0 is market close and 1 is stop-limit, as both the page switch
    // and prepare assume.
    m_type->addItem(LocalText(QStringLiteral("MarketClose"), QStringLiteral("市价平仓")));
    m_type->addItem(LocalText(QStringLiteral("StopLimit"), QStringLiteral("止损止盈")));
}

// ------------------------------------------------------------------ opening

TCustBillItem *TfrmOrderSellDlg::Position() const
{
    // An empty id, as left by a failed prepare, gives null without a lookup.
    return m_billId.isEmpty() ? nullptr : Controller().OpenBills.FindBill(m_billId);
}

const TProductItem *TfrmOrderSellDlg::product() const
{
    return m_symbol.isEmpty() ? nullptr : Products().FindProduct(m_symbol);
}

bool TfrmOrderSellDlg::IsStopLimitPage() const
{
    return m_pages->currentWidget() == m_stopLimitPage;
}

bool TfrmOrderSellDlg::prepare(const QString &billId, int mode, bool stopLimit)
{
    m_billId = billId;
    m_mode = mode;
    const TCustBillItem *position = Position();
    // The product of a position that is not offered for trading is still looked up, so
    // that the position can be shown and closed.
    const TProductItem *p = position ? Products().FindProduct(position->Symbol) : nullptr;
    if (!position || !p) {
        // Clearing the id keeps Position() null after a failed prepare, so nothing acts on the
        // rejected bill.
        m_billId.clear();
        return false;
    }
    m_symbol = position->Symbol;
    // Receipts are registered only after the position and product are found, so a failed prepare
    // takes none.
    RegisterReceiptTarget();
    setWindowTitle(FillPlaceholders(LocalText(QStringLiteral("OrderNumberCaption"), QStringLiteral("Order # %s")), {billId}));
    fillFromPosition(*position, *p);
    {
        // Blocking the type box keeps its handler from switching pages, since the page is set
        // explicitly just below.
        const QSignalBlocker block(m_type);
        m_type->setCurrentIndex(stopLimit ? 1 : 0);
    }
    m_pages->setCurrentWidget(stopLimit ? m_stopLimitPage : m_closePage);
    return true;
}

bool TfrmOrderSellDlg::PrepareClose(const QString &billId, int mode) { return prepare(billId, mode, false); }
bool TfrmOrderSellDlg::PrepareStopLimit(const QString &billId) { return prepare(billId, 0, true); }

bool TfrmOrderSellDlg::ShowClose(const QString &billId, int mode)
{
    // exec() runs only when prepare succeeds, and only an Accepted result counts as success.
    return PrepareClose(billId, mode) && exec() == QDialog::Accepted;
}

bool TfrmOrderSellDlg::ShowStopLimit(const QString &billId)
{
    return PrepareStopLimit(billId) && exec() == QDialog::Accepted;
}

void TfrmOrderSellDlg::fillFromPosition(const TCustBillItem &position, const TProductItem &product)
{
    const int digit = product.Digit;
    m_product->setText(product.sName);
    // 1. Price fields and hints.
    for (TPriceEdit *e : {m_stop.Edit, m_limit.Edit})
        e->SetPriceFormat(digit, product.dUnit * 100);
    const QString fromMarket = LocalText(QStringLiteral("HintFromMarket"), QStringLiteral("距离当前价格 "));
    // Each hint shows the minimum distance from the market, StopPips or LimitPips times dUnit,
    // formatted with the product's digits.
    m_stop.Hint->setText(fromMarket + FormatPrice(digit, true, QString(), product.StopPips * product.dUnit));
    m_limit.Hint->setText(fromMarket + FormatPrice(digit, true, QString(), product.LimitPips * product.dUnit));
    // 2. Side.
    const QString side = position.itype == 0 ? LocalText(QStringLiteral("Sell"), QStringLiteral("卖出"))
                                             : LocalText(QStringLiteral("Buy"), QStringLiteral("买入"));
    m_closeSide->setText(side);
    m_slSide->setText(side);
    // 3. Quantities up to the open quantity, which is preselected.
    const int open = position.Qty - position.CloseQty;
    const QVector<int> entries = CloseQuantityEntries(Controller().Company.QtyList, open);
    FillQuantityBox(*m_closeQty, entries, Customer().UnitLots(), open);
    FillQuantityBox(*m_slQty, entries, Customer().UnitLots(), open);
    m_closeAmount->setText(QString::number(qint64(std::trunc(ChosenLots(*m_closeQty) * product.DAmount))));
    // 4. The price the position would close at, coloured by side.
    const QString closePrice = FormatAmount(digit, false, QString(), position.ClosePrice);
    m_closePrice->setText(closePrice);
    m_slPrice->setText(closePrice);
    QPalette p = m_closePrice->palette();
    // The colour follows IsBuy rather than itype: green for a buy and red for a sell, on both
    // price labels.
    p.setColor(QPalette::WindowText, position.IsBuy() ? kBuyPriceColour : kSellPriceColour);
    m_closePrice->setPalette(p);
    m_slPrice->setPalette(p);
    // 5. Figures.
    m_openPrice->setText(FormatAmount(digit, false, QString(), position.OpenPrice));
    m_billLabel->setText(position.BillId);
    // 6. Stop and limit.
    {
        // Blocking the check boxes stops Show from firing the preset handler and the read-only
        // toggle. The read-only state is therefore set by hand right after.
        const QSignalBlocker blockStop(m_stop.Box), blockLimit(m_limit.Box);
        m_stop.Show(position.Stop);
        m_limit.Show(position.Limit);
        m_stop.Edit->setReadOnly(!m_stop.Box->isChecked());
        m_limit.Edit->setReadOnly(!m_limit.Box->isChecked());
    }
    // Replaces position.ClosePrice, shown just above, with the live market price straight away.
    RefreshFromTicks();
}

// ------------------------------------------------------------------ ticks

void TfrmOrderSellDlg::updateRanges(const TCustBillItem &position, const TProductItem &product)
{
    const bool sell = position.itype == 0;
    // Only a stop or limit the position does not have yet gets a range.
    if (position.Stop == 0)
        m_stop.Edit->AllowBound(MarketStopLimitBound(product, sell, true));
    else
        m_stop.Edit->SetAllowed(0, 0);
    if (position.Limit == 0)
        m_limit.Edit->AllowBound(MarketStopLimitBound(product, sell, false));
    else
        m_limit.Edit->SetAllowed(0, 0);
}

void TfrmOrderSellDlg::RefreshFromTicks()
{
    const TCustBillItem *position = Position();
    const TProductItem *p = product();
    const bool usable = position && p;
    m_closeSubmit->setEnabled(usable);
    m_slSubmit->setEnabled(usable);
    if (!usable) {
        // The position left the list (closed elsewhere, or a full refresh).
        showMessage(FillPlaceholders(LocalText(QStringLiteral("PositionGone"), QStringLiteral("持仓 #%s 已不存在, 无法再操作.")),
                                     {m_billId}));
        // This flag is remembered so that the message is cleared only once the position is found
        // again; otherwise other messages would be wiped on every tick.
        m_goneShown = true;
        return;
    }
    if (m_goneShown) {
        showMessage(QString());
        m_goneShown = false;
    }
    // The close price is the product's market price for the position's side.
    const QString price = FormatAmount(p->Digit, false, QString(), p->MarketPrice(position->IsBuy()));
    m_closePrice->setText(price);
    m_slPrice->setText(price);
    // Open amount is Amount minus CloseAmount, shown with no decimals.
    const QString openAmount = FormatAmount(0, false, QString(), double(position->Amount) - position->CloseAmount);
    m_closeOpenAmount->setText(openAmount);
    m_slOpenAmount->setText(openAmount);
    m_profit->setText(FormatAmount(2, false, QString(), position->MTMpl));
    updateRanges(*position, *p);
}

double TfrmOrderSellDlg::presetFor(bool isStop) const
{
    const TCustBillItem *position = Position();
    const TProductItem *p = product();
    // When the position or product is gone this returns 0, and the preset handler then leaves the
    // field empty.
    return position && p ? MarketStopLimitBound(*p, position->itype == 0, isStop).Bound : 0;
}

// ------------------------------------------------------------------ submitting

void TfrmOrderSellDlg::showMessage(const QString &text)
{
    m_closeMessage->setText(text);
    m_slMessage->setText(text);
}

void TfrmOrderSellDlg::clearErrors()
{
    m_stop.Edit->SetError(false);
    m_limit.Edit->SetError(false);
    PaintInputError(*m_closeQty, false);
    showMessage(QString());
}

void TfrmOrderSellDlg::SubmitClose()
{
    // Errors from earlier attempts are cleared first, so only this attempt's failure stays
    // painted.
    clearErrors();
    const TCustBillItem *position = Position();
    if (!position) {
        // For a gone position, the refresh disables both buttons and shows the gone message.
        RefreshFromTicks();
        return;
    }
    BuildCloseRequest(*position, ChosenLots(*m_closeQty), Customer().UnitLots(), m_mode, m_request);
    // A request quantity of 0 or less (for example, with no entry chosen) or a position UnitSize
    // of 0 or less is refused here. It shows message 30007 and paints the quantity box red.
    if (m_request.Qty <= 0 || position->UnitSize <= 0) {
        PaintInputError(*m_closeQty, true);
        showMessage(Resources().GetMessageText(QString(), 30007, QStringLiteral("无效的交易数量.")));
        return;
    }
    // The position is copied before posting, because the receipt text needs its side, amount and
    // open price even after the close removes it from the list.
    m_closedPosition.Assign(*position);
    PostOrder(TSentKind::Close, m_request);
}

bool TfrmOrderSellDlg::BuildStopLimitChange(double newStop, double newLimit, TCustBillItem &change, QString &msg,
                                            TStopLimitField *failed) const
{
    // The outputs are reset first, so a caller sees an empty msg and None unless a check below
    // sets them.
    msg.clear();
    if (failed)
        *failed = TStopLimitField::None;
    const TCustBillItem *position = Position();
    const TProductItem *p = product();
    if (!position || !p) {
        msg = FillPlaceholders(LocalText(QStringLiteral("PositionGone"), QStringLiteral("持仓 #%s 已不存在, 无法再操作.")),
                               {m_billId});
        return false;
    }
    // Changes are judged at the product's digits, so floating-point noise below the shown
    // precision counts as no change.
    const bool stopChanged = !samePrice(newStop, position->Stop, p->Digit);
    const bool limitChanged = !samePrice(newLimit, position->Limit, p->Digit);
    // When nothing changed, this returns false with msg empty, which SubmitStopLimit treats as a
    // plain cancel.
    if (!stopChanged && !limitChanged)
        return false;
    const bool sell = position->itype == 0;
    const TPriceBound stopBound = MarketStopLimitBound(*p, sell, true);
    // Only a changed, non-zero stop is checked against the market bound. A 0 removes the stop, and
    // an unchanged stop passes even if the market has since moved past its bound.
    if (stopChanged && newStop != 0 && !stopBound.Accepts(newStop)) {
        if (failed)
            *failed = TStopLimitField::Stop;
        msg = BoundMessage(TOrderField::Stop, stopBound, p->Digit);
        return false;
    }
    const TPriceBound limitBound = MarketStopLimitBound(*p, sell, false);
    if (limitChanged && newLimit != 0 && !limitBound.Accepts(newLimit)) {
        if (failed)
            *failed = TStopLimitField::Limit;
        msg = BoundMessage(TOrderField::Limit, limitBound, p->Digit);
        return false;
    }
    // The request is a copy of the position with only the stop and limit replaced, so a refused
    // request leaves the listed position as it was.
    change.Assign(*position);
    change.Stop = newStop;
    change.Limit = newLimit;
    return true;
}

void TfrmOrderSellDlg::SubmitStopLimit()
{
    clearErrors();
    if (!Position() || !product()) {
        RefreshFromTicks();
        return;
    }
    TCustBillItem change;
    QString msg;
    TStopLimitField failed = TStopLimitField::None;
    if (!BuildStopLimitChange(m_stop.Value(), m_limit.Value(), change, msg, &failed)) {
        // An empty msg means nothing changed, so the dialog closes as rejected without sending a
        // request.
        if (msg.isEmpty()) {
            reject(); // nothing changed
            return;
        }
        (failed == TStopLimitField::Stop ? m_stop : m_limit).Edit->SetError(true);
        showMessage(msg);
        return;
    }
    RequestAndClose([&](TClientTrading &trading, QString &msg) { return trading.ModifyOrder(change, msg); });
}

// ------------------------------------------------------------------ receipt

void TfrmOrderSellDlg::OrderResultArrived(const TOrderReceipt &result)
{
    // A refused receipt shows the refusal text. A done receipt is described from m_closedPosition,
    // since the live position may already be gone.
    if (!result.Done()) {
        ShowFailed(RefusalText(result));
        return;
    }
    const TCustBillItem &position = m_closedPosition;
    const QString side = position.itype == 0 ? LocalText(QStringLiteral("Sell"), QStringLiteral("卖出"))
                                             : LocalText(QStringLiteral("Buy"), QStringLiteral("买入"));
    // Lots are derived from the amount through the product list, with two decimals. The first use
    // gives the full position and the second the amount in m_request.
    const auto lots = [this](const TCustBillItem &bill) {
        return FormatAmount(2, true, QString(), Products().LotsFromAmount(bill.Symbol, bill.Amount));
    };
    const QString format = LocalText(QStringLiteral("CloseDoneReceipt"),
                                     QStringLiteral("%s #%s \n\n%s %s %s 于价位: %s 成功\n\n平仓 %s 于价位 %s"));
    // The placeholders are filled in order: bill kind, receipt bill id, side, position lots,
    // symbol name, open price, closed lots and fill price.
    ShowDone(FillPlaceholders(format, {LocalText(QStringLiteral("MarketBill"), QStringLiteral("市价订单")), result.BillId, side,
                                       lots(position), Products().SymbolName(position.Symbol),
                                       ReceiptPrice(Products(), position.Symbol, position.OpenPrice), lots(m_request),
                                       ReceiptPrice(Products(), position.Symbol, result.Price)}));
}

void TfrmOrderSellDlg::EntryPageActive(bool active)
{
    // The type box can be used only while the entry page is reported active.
    m_type->setEnabled(active);
}

void TfrmOrderSellDlg::ReturnToEntryPage()
{
    {
        // Returns to market close without firing the page handler, then refreshes to restore the
        // live figures and the button state.
        const QSignalBlocker block(m_type);
        m_type->setCurrentIndex(0);
    }
    m_pages->setCurrentWidget(m_closePage);
    RefreshFromTicks();
}
