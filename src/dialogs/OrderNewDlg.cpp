/*
 * Builds and runs the new-order dialog, which has two entry pages in m_pages: a market order page
 * and a pending (entry) order page, with the m_type combo switching between them. The constructor
 * builds both pages, lists the tradable products, fills the quantity boxes and starts the tick
 * feed. prepare then picks the symbol, the page and the side. After that, showProduct and
 * RefreshFromTicks keep the bid and ask labels, the hints and the allowed price ranges in step
 * with the chosen product's market. A submit click runs clearErrors, then BuildOrder into m_order,
 * then ValidateOrder, and only then PostOrder. m_order is the state that building, checking,
 * OrderResultArrived and ReturnToEntryPage share.
 */
#include "OrderNewDlg.h"

#include "app/AppDM.h"
#include "app/OrderBuilder.h"
#include "dialogs/OrderQuantities.h"
#include "foundation/ToolsUtils.h"
#include "grids/GridFormat.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <cmath>
#include <functional>

namespace {

QPushButton *sideButton(QWidget *parent, const QString &name, const QString &text, const QColor &colour)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setCheckable(true);
    b->setMinimumWidth(90);
    b->setProperty("tag", 99); // its caption is the Sell or Buy text, set by Initialize
    // The colour is formatted by QColor::name(), so QColor(0, 128, 0) becomes #008000. It is used
    // both as the text colour and as the checked background, so a checked side shows white text on
    // its own colour.
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: bold; padding: 4px; }"
                                    " QPushButton:checked { background-color: %1; color: white; }")
                         .arg(colour.name()));
    return b;
}
} // namespace

// m_product is created inside buildPages, so the product loop below relies on buildPages running
// first.
TfrmOrderNewDlg::TfrmOrderNewDlg(TAppDM &controller, QWidget *parent)
    : TfrmOrderDlgBase(controller, parent)
{
    setObjectName(QStringLiteral("TfrmOrderNewDlg"));
    setWindowTitle(QStringLiteral("新订单"));
    buildPages();
    FinishPages();
    FinishCreation();

    // 2. The products offered for trading.
    {
        // The lock covers only the iteration. Only products with State 1 are listed, each with its
        // Symbol as item data, which selectSymbol and SelectedSymbol read back.
        TCollectionLock lock(Products());
        for (const TProductItem *p : Products())
            if (p->State == 1)
                m_product->addItem(p->sName, p->Symbol);
    }
    // 3. Stop and limit fields read-only until checked; the account.
    m_account->setText(Customer().CustId);
    // 4. Ticks from one second on.
    StartTickFeed();
    // 5. The order and the quantity lists.
    m_order.Leverage = Customer().Leverage;
    m_order.CustId = Customer().CustId;
    // Both quantity boxes get the same entries and the same preselected default, so the two pages
    // start at one quantity.
    const QVector<int> entries = BaseQuantityEntries(Controller().Company.QtyList);
    FillQuantityBox(*m_market.qty, entries, Customer().UnitLots(), Customer().DefaultQty);
    FillQuantityBox(*m_pend.qty, entries, Customer().UnitLots(), Customer().DefaultQty);
    // QComboBox makes the first added item current, so when any product was listed this presets
    // every price field from that product's market.
    showProduct();
}

// Lays the page out on one grid: the sides and prices on row 0, extraRows from row 1, then
// quantity, stop, limit, message and submit on consecutive rows. For the market page extraRows
// returns 1, so quantity goes on row 1 and submit on row 5. The pending page's rows return 3, so
// its submit lands on row 7.
void TfrmOrderNewDlg::buildOrderPage(TOrderPage &p, const QString &name, const QString &submitText,
                                     const std::function<int(QGridLayout &, int)> &extraRows)
{
    p.page = new QWidget(m_pages);
    p.page->setObjectName(QStringLiteral("pnl") + name);
    auto *g = new QGridLayout(p.page);
    // The sides with the prices they trade at.
    p.sell = sideButton(p.page, QStringLiteral("btn%1Sell").arg(name), QStringLiteral("卖出"), QColor(0, 128, 0));
    p.buy = sideButton(p.page, QStringLiteral("btn%1Buy").arg(name), QStringLiteral("买入"), QColor(200, 0, 0));
    p.bid = ValueLabel(p.page, QStringLiteral("lbl%1Bid").arg(name));
    p.ask = ValueLabel(p.page, QStringLiteral("lbl%1Ask").arg(name));
    // QButtonGroup is exclusive by default, and checkedId stays -1 until the user or prepare
    // checks a side; updateSubmit and presetEntry test for that -1. Id 0 is sell and id 1 is buy.
    p.side = new QButtonGroup(this);
    p.side->addButton(p.sell, 0);
    p.side->addButton(p.buy, 1);
    g->addWidget(p.sell, 0, 0);
    g->addWidget(p.bid, 0, 1);
    g->addWidget(p.buy, 0, 2);
    g->addWidget(p.ask, 0, 3);
    int row = extraRows(*g, 1);
    // Quantity and contract amount.
    p.qty = AddChoiceRow(*g, row, 0, name + QStringLiteral("Qty"), QStringLiteral("数量(手):"));
    g->addWidget(CaptionLabel(p.page, QStringLiteral("lbl%1AmountCaption").arg(name), QStringLiteral("合约数量:")), row, 2);
    p.amount = ValueLabel(p.page, QStringLiteral("lbl%1Amount").arg(name));
    g->addWidget(p.amount, row, 3);
    // Stop, limit, the message line and the submit button.
    p.stop = AddPriceRow(*g, row + 1, name + QStringLiteral("Stop"), QStringLiteral("止损"));
    p.limit = AddPriceRow(*g, row + 2, name + QStringLiteral("Limit"), QStringLiteral("止盈"));
    p.message = ValueLabel(p.page, QStringLiteral("lbl%1Message").arg(name));
    PaintInputError(*p.message, true);
    g->addWidget(p.message, row + 3, 0, 1, 4);
    p.submit = new QPushButton(submitText, p.page);
    p.submit->setObjectName(QStringLiteral("btn%1Submit").arg(name));
    g->addWidget(p.submit, row + 4, 0, 1, 4, Qt::AlignHCenter);
    // Only the last column stretches, so the labels and edits keep their width when the dialog
    // widens.
    g->setColumnStretch(3, 1);
}

void TfrmOrderNewDlg::buildPages()
{
    AddHead(QStringLiteral("订单类型:"), [this] {
        // The combo is created inside the head factory so that it exists before the connects at
        // the end of buildPages use it.
        m_product = new QComboBox(this);
        m_product->setObjectName(QStringLiteral("cbProduct"));
        m_product->setMinimumWidth(160);
        return m_product;
    });

    buildOrderPage(m_market, QStringLiteral("Market"), QStringLiteral("提交订单"), [](QGridLayout &, int row) { return row; });
    // The pending page adds the kind on row 1 and the entry price on row 2. The hint's column span
    // of -1 extends it to the grid's right edge.
    buildOrderPage(m_pend, QStringLiteral("Pend"), QStringLiteral("提交委托"), [this](QGridLayout &g, int row) {
        QWidget *page = m_pend.page;
        m_pendType = AddChoiceRow(g, row, 0, QStringLiteral("PendType"), QStringLiteral("委托类型:"));
        g.addWidget(CaptionLabel(page, QStringLiteral("lblPendPriceCaption"), QStringLiteral("委托价格:")), row + 1, 0);
        m_pendPrice = new TPriceEdit(page);
        m_pendPrice->setObjectName(QStringLiteral("edtPendPrice"));
        g.addWidget(m_pendPrice, row + 1, 1);
        m_pendPriceHint = ValueLabel(page, QStringLiteral("lblPendPriceHint"));
        g.addWidget(m_pendPriceHint, row + 1, 2, 1, -1);
        return row + 2;
    });
    // Enter triggers the market submit button.
    m_market.submit->setDefault(true);

    m_pages->addWidget(m_market.page);
    m_pages->addWidget(m_pend.page);

    // Index 1 is the pending type, matching the item order in Initialize. When m_pages shows a
    // page other than the two entry pages, a type change leaves that page in place.
    connect(m_type, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_pages->currentWidget() == m_market.page || m_pages->currentWidget() == m_pend.page)
            m_pages->setCurrentWidget(index == 1 ? m_pend.page : m_market.page);
        updateSubmit();
    });
    connect(m_product, &QComboBox::currentIndexChanged, this, [this] { showProduct(); });
    connect(m_market.side, &QButtonGroup::idClicked, this, [this] { marketSideChanged(); });
    connect(m_pend.side, &QButtonGroup::idClicked, this, [this] { pendingSideChanged(); });
    connect(m_pendType, &QComboBox::currentIndexChanged, this, [this] { pendingTypeChanged(); });
    // The kind follows the entry as it is typed, before the field is left.
    connect(m_pendPrice, &TPriceEdit::Typed, this, &TfrmOrderNewDlg::showPendingKind);
    // Typed covers keystrokes before the value commits, and valueChanged covers steps and
    // programmatic values, so the kind box follows both.
    connect(m_pendPrice, &QDoubleSpinBox::valueChanged, this, &TfrmOrderNewDlg::showPendingKind);
    connect(m_market.qty, &QComboBox::currentIndexChanged, this, [this] { updateAmounts(); });
    connect(m_pend.qty, &QComboBox::currentIndexChanged, this, [this] { updateAmounts(); });
    // Only the market rows are wired here. Each lambda captures its own edit pointer, so the stop
    // box acts only on the stop field and the limit box only on the limit field.
    for (const TPriceRow *row : {&m_market.stop, &m_market.limit}) {
        TPriceEdit *edit = row->Edit;
        // Checking an empty market stop or limit moves it to its bound, as a step down would.
        connect(row->Box, &QCheckBox::toggled, this, [edit](bool on) {
            if (on && edit->value() == 0)
                edit->stepBy(-1);
        });
    }
    // Both submit buttons share one slot, which reads the visible page through IsPendingPage to
    // decide which page's fields to send.
    connect(m_market.submit, &QPushButton::clicked, this, &TfrmOrderNewDlg::SubmitOrder);
    connect(m_pend.submit, &QPushButton::clicked, this, &TfrmOrderNewDlg::SubmitOrder);
}

// The type items must stay in the order market then pending, because prepare, lockToMarket and the
// m_type handler all use index 1 for pending. The kind data EL and ES are the values
// pendingIsStop, findData and showPendingKind compare against.
void TfrmOrderNewDlg::Initialize()
{
    m_type->addItem(LocalText(QStringLiteral("MarketBill"), QStringLiteral("市价订单")));
    m_type->addItem(LocalText(QStringLiteral("PendingBill"), QStringLiteral("挂单")));
    const QString sell = LocalText(QStringLiteral("Sell"), QStringLiteral("卖出"));
    const QString buy = LocalText(QStringLiteral("Buy"), QStringLiteral("买入"));
    m_market.sell->setText(sell);
    m_pend.sell->setText(sell);
    m_market.buy->setText(buy);
    m_pend.buy->setText(buy);
    m_pendType->addItem(LocalText(QStringLiteral("PendTypeLimit"), QStringLiteral("限价委托")), QStringLiteral("EL"));
    m_pendType->addItem(LocalText(QStringLiteral("PendTypeStop"), QStringLiteral("止损委托")), QStringLiteral("ES"));
}

// ------------------------------------------------------------------ opening

void TfrmOrderNewDlg::prepare(const QString &symbol, TTradeType side, bool pending)
{
    // selectSymbol keeps the current product when symbol matches none.
    RegisterReceiptTarget();
    selectSymbol(symbol);
    {
        // The blocker stops the m_type handler from switching pages and updating here. The page is
        // set explicitly further down instead.
        const QSignalBlocker block(m_type);
        m_type->setCurrentIndex(pending ? 1 : 0);
    }
    TOrderPage &page = pending ? m_pend : m_market;
    // With ttAll no side is changed, so whatever was checked before stays checked. setChecked does
    // not emit idClicked, so the side handler is called by hand.
    if (side != ttAll) {
        (side == ttSell ? page.sell : page.buy)->setChecked(true);
        if (pending)
            pendingSideChanged();
        else
            marketSideChanged();
    }
    m_pages->setCurrentWidget(page.page);
    // When the DisablePendBill parameter is true, this forces the market page even if a pending
    // order was asked for.
    lockToMarket(Controller().SysParams.GetParamBool(QStringLiteral("DisablePendBill"), false));
    updateSubmit();
}

void TfrmOrderNewDlg::PrepareMarketOrder(const QString &symbol, TTradeType side) { prepare(symbol, side, false); }
void TfrmOrderNewDlg::PreparePendingOrder(const QString &symbol, TTradeType side) { prepare(symbol, side, true); }

bool TfrmOrderNewDlg::ShowMarketOrder(const QString &symbol, TTradeType side)
{
    PrepareMarketOrder(symbol, side);
    // Runs modally and returns true only when the dialog ends accepted.
    return exec() == QDialog::Accepted;
}

bool TfrmOrderNewDlg::ShowPendingOrder(const QString &symbol, TTradeType side)
{
    PreparePendingOrder(symbol, side);
    return exec() == QDialog::Accepted;
}

// Locking selects the market type with its handler blocked and shows the market page directly.
// Unlocking only re-enables the combo and leaves the page as it is.
void TfrmOrderNewDlg::lockToMarket(bool locked)
{
    if (locked) {
        const QSignalBlocker block(m_type);
        m_type->setCurrentIndex(0);
        m_pages->setCurrentWidget(m_market.page);
    }
    m_type->setEnabled(!locked);
}

// Matches the item data case-insensitively and takes the first match. showProduct is called
// explicitly because currentIndexChanged does not fire when the index stays the same; when the
// index does change, showProduct runs twice.
void TfrmOrderNewDlg::selectSymbol(const QString &symbol)
{
    for (int i = 0; i < m_product->count(); ++i) {
        if (m_product->itemData(i).toString().compare(symbol, Qt::CaseInsensitive) == 0) {
            m_product->setCurrentIndex(i);
            break;
        }
    }
    showProduct();
}

// ------------------------------------------------------------------ product and prices

QString TfrmOrderNewDlg::SelectedSymbol() const
{
    // The current index is -1 when the combo is empty, and this then gives an empty symbol.
    return m_product->currentIndex() < 0 ? QString() : m_product->currentData().toString();
}

const TProductItem *TfrmOrderNewDlg::product() const
{
    const QString symbol = SelectedSymbol();
    // The product is looked up on every call, so it is null when nothing is selected or the symbol
    // is no longer found.
    return symbol.isEmpty() ? nullptr : Products().FindProduct(symbol);
}

bool TfrmOrderNewDlg::marketSell() const { return m_market.sell->isChecked(); }
bool TfrmOrderNewDlg::pendingSell() const { return m_pend.sell->isChecked(); }
bool TfrmOrderNewDlg::pendingIsStop() const { return m_pendType->currentData().toString() == QLatin1String("ES"); }
bool TfrmOrderNewDlg::IsPendingPage() const { return m_pages->currentWidget() == m_pend.page; }

void TfrmOrderNewDlg::showProduct()
{
    const TProductItem *p = product();
    if (p) {
        // For example, a dUnit of 0.0001 gives a step of 0.01 for every price field.
        const double step = p->dUnit * 100;
        for (TPriceEdit *e : {m_market.stop.Edit, m_market.limit.Edit, m_pendPrice, m_pend.stop.Edit, m_pend.limit.Edit})
            e->SetPriceFormat(p->Digit, step);
    }
    // Choosing the same product again keeps the prices already typed; only a different symbol
    // resets them.
    if (SelectedSymbol() != m_pricesFor)
        resetPrices();
    RefreshFromTicks();
    updateAmounts();
    updateSubmit();
}

void TfrmOrderNewDlg::resetPrices()
{
    // The symbol is recorded before presetEntry runs, so the prices are marked as belonging to
    // this product.
    m_pricesFor = SelectedSymbol();
    for (TPriceRow *row : {&m_market.stop, &m_market.limit, &m_pend.stop, &m_pend.limit}) {
        // Each stop and limit row is shown as zero and its allowed range is cleared, so nothing
        // carries over from the previous product's market.
        row->Show(0);
        row->Edit->SetAllowed(0, 0);
        row->Edit->SetError(false);
    }
    m_pendPrice->SetError(false);
    {
        // The entry is preset by the chosen kind's rule below, not by the kind it shows now.
        const QSignalBlocker block(m_pendPrice);
        m_pendPrice->setValue(0);
    }
    m_market.message->clear();
    m_pend.message->clear();
    // presetEntry does nothing until a pending side is checked, so the entry can stay at zero
    // until then.
    presetEntry();
}

void TfrmOrderNewDlg::RefreshFromTicks()
{
    const TProductItem *p = product();
    // With no product, the bid and ask labels are emptied and the submit buttons are disabled.
    if (!p) {
        for (QLabel *l : {m_market.bid, m_market.ask, m_pend.bid, m_pend.ask})
            l->clear();
        updateSubmit();
        return;
    }
    // Bid and ask are formatted with the product's Digit, and each page shows the same pair.
    const QString bid = FormatPrice(p->Digit, false, QString(), p->Bid);
    const QString ask = FormatPrice(p->Digit, false, QString(), p->Ask);
    m_market.bid->setText(bid);
    m_pend.bid->setText(bid);
    m_market.ask->setText(ask);
    m_pend.ask->setText(ask);
    updateBounds();
}

// Does nothing without a product. Market stop and limit ranges depend on the market side, and the
// entry range depends on the pending side and kind, so all of them are recomputed on each call.
void TfrmOrderNewDlg::updateBounds()
{
    const TProductItem *p = product();
    if (!p)
        return;
    // Each hint shows the distance its check enforces.
    const auto distance = [p](double d) { return FormatPrice(p->Digit, true, QString(), d); };
    const QString fromMarket = LocalText(QStringLiteral("HintFromMarket"), QStringLiteral("距离当前价格 "));
    const QString fromEntry = LocalText(QStringLiteral("HintFromEntry"), QStringLiteral("距离委托价 "));
    // The distance is pips times dUnit: for example, StopPips 30 with dUnit 0.0001 is shown as
    // 0.003.
    m_market.stop.Hint->setText(fromMarket + distance(p->StopPips * p->dUnit));
    m_market.limit.Hint->setText(fromMarket + distance(p->LimitPips * p->dUnit));
    m_pend.stop.Hint->setText(fromEntry + distance(EntryStopLimitDistance(*p, true)));
    m_pend.limit.Hint->setText(fromEntry + distance(EntryStopLimitDistance(*p, false)));
    m_pendPriceHint->setText(fromMarket + distance(p->HangPips * p->dUnit));
    // The market moves: a typed entry may now lie on the other side of it.
    showPendingKind(m_pendPrice->ShownPrice());
    // Ranges move with the market; a typed price is never changed here.
    m_market.stop.Edit->AllowBound(MarketStopLimitBound(*p, marketSell(), true));
    m_market.limit.Edit->AllowBound(MarketStopLimitBound(*p, marketSell(), false));
    const TPriceBound entry = EntryPriceBound(*p, pendingSell(), pendingIsStop());
    m_pendPrice->AllowBound(entry);
    // A zero entry means none has been set, so it is placed on the bound. That setValue is not
    // blocked, so showPendingKind runs for the new value.
    if (m_pendPrice->value() == 0)
        m_pendPrice->setValue(entry.Bound);
}

// Contract amount is the chosen lots times the product's DAmount, truncated toward zero. For
// example, 0.5 lots with a DAmount of 100000 shows 50000, and 0.33 lots with a DAmount of 10 shows
// 3. With no product both amounts show 0.
void TfrmOrderNewDlg::updateAmounts()
{
    const TProductItem *p = product();
    const int dAmount = p ? p->DAmount : 0;
    m_market.amount->setText(QString::number(qint64(std::trunc(ChosenLots(*m_market.qty) * dAmount))));
    m_pend.amount->setText(QString::number(qint64(std::trunc(ChosenLots(*m_pend.qty) * dAmount))));
}

// A page's submit is enabled only with a product and a checked side on that page.
void TfrmOrderNewDlg::updateSubmit()
{
    const bool tradable = product() != nullptr;
    m_market.submit->setEnabled(tradable && m_market.side->checkedId() >= 0);
    m_pend.submit->setEnabled(tradable && m_pend.side->checkedId() >= 0);
}

// ------------------------------------------------------------------ sides and types

void TfrmOrderNewDlg::marketSideChanged()
{
    for (const TPriceRow *row : {&m_market.stop, &m_market.limit}) {
        row->Edit->setValue(0);
        row->Edit->SetAllowed(0, 0);
    }
    updateBounds();
    updateSubmit();
}

void TfrmOrderNewDlg::presetEntry()
{
    const TProductItem *p = product();
    // Without a product or a pending side there is no bound to preset from.
    if (!p || m_pend.side->checkedId() < 0)
        return;
    // The preset is the bound the check enforces, so it always passes the check.
    const TPriceBound bound = EntryPriceBound(*p, pendingSell(), pendingIsStop());
    const double entry = m_pendPrice->value();
    // An entry that is already set and accepted by the bound is kept; only a zero or a rejected
    // entry moves.
    if (entry == 0 || !bound.Accepts(entry))
        m_pendPrice->SetPrice(bound.Bound);
    updateBounds();
}

// After a side change the kind is reset to limit, so presetEntry evaluates the entry against the
// limit bound of the new side.
void TfrmOrderNewDlg::pendingSideChanged()
{
    {
        // Choosing a side selects the limit type without running the type's own rule.
        const QSignalBlocker block(m_pendType);
        m_pendType->setCurrentIndex(m_pendType->findData(QStringLiteral("EL")));
    }
    presetEntry();
    updateSubmit();
}

// A kind the user chooses moves a non-fitting entry onto that kind's bound.
void TfrmOrderNewDlg::pendingTypeChanged()
{
    presetEntry();
}

// Skips when there is no product, no positive entry or no pending side. PendingKindOf gives the
// kind's item data, and an unknown kind (findData -1) or the current kind changes nothing. The
// blocker keeps pendingTypeChanged from running presetEntry, which would otherwise move the typed
// entry.
void TfrmOrderNewDlg::showPendingKind(double entry)
{
    const TProductItem *p = product();
    if (!p || entry <= 0 || m_pend.side->checkedId() < 0)
        return;
    const int index = m_pendType->findData(PendingKindOf(pendingSell(), entry, *p));
    if (index < 0 || index == m_pendType->currentIndex())
        return;
    const QSignalBlocker block(m_pendType);
    m_pendType->setCurrentIndex(index);
}

// ------------------------------------------------------------------ building and checking

void TfrmOrderNewDlg::showMessage(const QString &text)
{
    (IsPendingPage() ? m_pend.message : m_market.message)->setText(text);
}

// Resets every red mark and message on both pages, so a new submission shows only its own
// failures.
void TfrmOrderNewDlg::clearErrors()
{
    for (TPriceEdit *e : {m_market.stop.Edit, m_market.limit.Edit, m_pendPrice, m_pend.stop.Edit, m_pend.limit.Edit})
        e->SetError(false);
    PaintInputError(*m_market.qty, false);
    PaintInputError(*m_pend.qty, false);
    m_market.message->clear();
    m_pend.message->clear();
}

// Reads the visible page into a request; a market order has entry 0. ::BuildOrder fills m_order,
// and then the unit size is checked before the quantity, so a zero unit size reports first.
bool TfrmOrderNewDlg::BuildOrder(QString &message)
{
    const TProductItem *p = product();
    if (!p) {
        message = LocalText(QStringLiteral("NoProductToTrade"), QStringLiteral("没有可交易的商品."));
        return false;
    }
    const bool pending = IsPendingPage();
    TOrderRequest request;
    request.pending = pending;
    request.sell = pending ? pendingSell() : marketSell();
    request.lots = ChosenLots(pending ? *m_pend.qty : *m_market.qty);
    request.stop = (pending ? m_pend.stop : m_market.stop).Value();
    request.limit = (pending ? m_pend.limit : m_market.limit).Value();
    request.entry = pending ? m_pendPrice->value() : 0;
    ::BuildOrder(request, Customer(), *p, m_order);
    if (m_order.UnitSize <= 0) {
        message = LocalText(QStringLiteral("UnitSizeZero"), QStringLiteral("该商品的合约单位为零, 无法下单."));
        return false;
    }
    if (m_order.Qty <= 0) {
        message = Resources().GetMessageText(QString(), 30007, QStringLiteral("无效的交易数量."));
        return false;
    }
    return true;
}

// ::ValidateOrder gives the first failing field, or None. The bound is computed once for that
// field and is used in the message for stop, limit and entry failures.
bool TfrmOrderNewDlg::ValidateOrder()
{
    const TProductItem *p = product();
    if (!p)
        return false;
    const bool pending = IsPendingPage();
    const TOrderField failed = ::ValidateOrder(m_order, *p);
    const TPriceBound bound = OrderCheckBound(m_order, *p, failed);
    switch (failed) {
    case TOrderField::None:
        return true;
    case TOrderField::Quantity:
        PaintInputError(pending ? *m_pend.qty : *m_market.qty, true);
        return false;
    case TOrderField::Stop:
        (pending ? m_pend.stop : m_market.stop).Edit->SetError(true);
        showMessage(BoundMessage(TOrderField::Stop, bound, p->Digit));
        return false;
    case TOrderField::Limit:
        (pending ? m_pend.limit : m_market.limit).Edit->SetError(true);
        showMessage(BoundMessage(TOrderField::Limit, bound, p->Digit));
        return false;
    case TOrderField::Entry:
        m_pendPrice->SetError(true);
        // An OpenPrice of 0 means no entry was given, so that case shows the missing-entry text
        // instead of a bound.
        showMessage(m_order.OpenPrice == 0 ? LocalText(QStringLiteral("EntryMissing"), QStringLiteral("请输入委托价."))
                                           : BoundMessage(TOrderField::Entry, bound, p->Digit));
        return false;
    }
    // Reached only for a field value that none of the cases above names.
    return false;
}

// Errors are cleared before building, and PostOrder runs only after both the build and the check
// pass. Any build failure, including having no product, paints the visible page's quantity box
// red.
void TfrmOrderNewDlg::SubmitOrder()
{
    clearErrors();
    QString message;
    if (!BuildOrder(message)) {
        PaintInputError(IsPendingPage() ? *m_pend.qty : *m_market.qty, true);
        showMessage(message);
        return;
    }
    if (!ValidateOrder())
        return;
    PostOrder(TSentKind::Open, m_order);
}

// ------------------------------------------------------------------ receipt

void TfrmOrderNewDlg::OrderResultArrived(const TOrderReceipt &result)
{
    // A refused order shows the refusal text and leaves m_order as built.
    if (!result.Done()) {
        ShowFailed(RefusalText(result));
        return;
    }
    // Only the stype MO is reported as a market order; every other stype is reported with the
    // reserve-order text.
    const bool market = m_order.stype == QLatin1String("MO");
    const QString kind = market ? LocalText(QStringLiteral("MarketBill"), QStringLiteral("市价订单"))
                                : LocalText(QStringLiteral("ReserveBill"), QStringLiteral("预约订单"));
    const QString sideName = m_order.OrderKindTextName();
    const QString side = LocalText(sideName, sideName);
    // Lots are derived back from the order's Amount and shown with two decimals.
    const QString lots = FormatAmount(2, true, QString(), Products().LotsFromAmount(m_order.Symbol, m_order.Amount));
    const QString format = LocalText(QStringLiteral("OrderDoneReceipt"), QStringLiteral("%s #%s \n\n%s %s %s \n\n于价位: %s 成功"));
    // The six values fill the format's %s placeholders in order: kind, bill id, side, lots,
    // product name and price.
    ShowDone(FillPlaceholders(format, {kind, result.BillId, side, lots, Products().SymbolName(m_order.Symbol),
                                       ReceiptPrice(Products(), m_order.Symbol, result.Price)}));
}

void TfrmOrderNewDlg::EntryPageActive(bool active)
{
    m_product->setEnabled(active);
    // The type combo stays disabled while DisablePendBill is set, even when the entry page is
    // active.
    m_type->setEnabled(active && !Controller().SysParams.GetParamBool(QStringLiteral("DisablePendBill"), false));
}

void TfrmOrderNewDlg::ReturnToEntryPage()
{
    // An empty stype, meaning no order has been built yet, returns to the market page just as MO
    // does.
    m_pages->setCurrentWidget(m_order.stype == QLatin1String("MO") || m_order.stype.isEmpty() ? m_market.page : m_pend.page);
    updateSubmit();
}
