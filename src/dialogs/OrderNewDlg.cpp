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

namespace {

QPushButton *sideButton(QWidget *parent, const QString &name, const QString &text, const QColor &colour)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setCheckable(true);
    b->setMinimumWidth(90);
    b->setProperty("tag", 99); // its caption is the Sell or Buy text, set by Initialize
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: bold; padding: 4px; }"
                                    " QPushButton:checked { background-color: %1; color: white; }")
                         .arg(colour.name()));
    return b;
}
} // namespace

TfrmOrderNewDlg::TfrmOrderNewDlg(TAppDM &controller, QWidget *parent)
    : TfrmOrderDlgBase(controller, parent)
{
    setObjectName(QStringLiteral("TfrmOrderNewDlg"));
    setWindowTitle(QStringLiteral("新订单"));
    buildPages();
    FinishPages();
    m_refresh.setSingleShot(true);
    m_refresh.setInterval(kTickRefreshMs);
    connect(&m_refresh, &QTimer::timeout, this, &TfrmOrderNewDlg::refreshPrices);
    FinishCreation();

    // 2. The products offered for trading.
    {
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
    const QVector<int> entries = BaseQuantityEntries(Controller().Company.QtyList);
    FillQuantityBox(*m_marketQty, entries, Customer().UnitLots(), Customer().DefaultQty);
    FillQuantityBox(*m_pendQty, entries, Customer().UnitLots(), Customer().DefaultQty);
    showProduct();
}

void TfrmOrderNewDlg::buildPages()
{
    auto *head = new QGridLayout;
    head->addWidget(CaptionLabel(this, QStringLiteral("lblAccountCaption"), QStringLiteral("当前账户:")), 0, 0);
    m_account = ValueLabel(this, QStringLiteral("lblAccount"));
    head->addWidget(m_account, 0, 1);
    head->addWidget(CaptionLabel(this, QStringLiteral("lblTypeCaption"), QStringLiteral("订单类型:")), 1, 0);
    m_type = new QComboBox(this);
    m_type->setObjectName(QStringLiteral("cbType"));
    head->addWidget(m_type, 1, 1);
    head->addWidget(CaptionLabel(this, QStringLiteral("lblProductCaption"), QStringLiteral("商品:")), 2, 0);
    m_product = new QComboBox(this);
    m_product->setObjectName(QStringLiteral("cbProduct"));
    m_product->setMinimumWidth(160);
    head->addWidget(m_product, 2, 1);
    head->setColumnStretch(2, 1);
    m_root->addLayout(head);

    const QColor sellColour(0, 128, 0), buyColour(200, 0, 0);

    // Market page.
    m_marketPage = new QWidget(m_pages);
    m_marketPage->setObjectName(QStringLiteral("pnlMarket"));
    auto *mg = new QGridLayout(m_marketPage);
    m_marketSellBtn = sideButton(m_marketPage, QStringLiteral("btnMarketSell"), QStringLiteral("卖出"), sellColour);
    m_marketBuyBtn = sideButton(m_marketPage, QStringLiteral("btnMarketBuy"), QStringLiteral("买入"), buyColour);
    m_marketBid = ValueLabel(m_marketPage, QStringLiteral("lblMarketBid"));
    m_marketAsk = ValueLabel(m_marketPage, QStringLiteral("lblMarketAsk"));
    m_marketSide = new QButtonGroup(this);
    m_marketSide->addButton(m_marketSellBtn, 0);
    m_marketSide->addButton(m_marketBuyBtn, 1);
    mg->addWidget(m_marketSellBtn, 0, 0);
    mg->addWidget(m_marketBid, 0, 1);
    mg->addWidget(m_marketBuyBtn, 0, 2);
    mg->addWidget(m_marketAsk, 0, 3);
    mg->addWidget(CaptionLabel(m_marketPage, QStringLiteral("lblMarketQtyCaption"), QStringLiteral("数量(手):")), 1, 0);
    m_marketQty = new QComboBox(m_marketPage);
    m_marketQty->setObjectName(QStringLiteral("cbMarketQty"));
    mg->addWidget(m_marketQty, 1, 1);
    mg->addWidget(CaptionLabel(m_marketPage, QStringLiteral("lblMarketAmountCaption"), QStringLiteral("合约数量:")), 1, 2);
    m_marketAmount = ValueLabel(m_marketPage, QStringLiteral("lblMarketAmount"));
    mg->addWidget(m_marketAmount, 1, 3);
    m_marketStop = AddPriceRow(*mg, 2, QStringLiteral("MarketStop"), QStringLiteral("止损"));
    m_marketLimit = AddPriceRow(*mg, 3, QStringLiteral("MarketLimit"), QStringLiteral("止盈"));
    m_marketMessage = ValueLabel(m_marketPage, QStringLiteral("lblMarketMessage"));
    PaintInputError(*m_marketMessage, true);
    mg->addWidget(m_marketMessage, 4, 0, 1, 4);
    m_marketSubmit = new QPushButton(QStringLiteral("提交订单"), m_marketPage);
    m_marketSubmit->setObjectName(QStringLiteral("btnMarketSubmit"));
    m_marketSubmit->setDefault(true);
    mg->addWidget(m_marketSubmit, 5, 0, 1, 4, Qt::AlignHCenter);
    mg->setColumnStretch(3, 1);

    // Pending page.
    m_pendingPage = new QWidget(m_pages);
    m_pendingPage->setObjectName(QStringLiteral("pnlPending"));
    auto *pg = new QGridLayout(m_pendingPage);
    m_pendSellBtn = sideButton(m_pendingPage, QStringLiteral("btnPendSell"), QStringLiteral("卖出"), sellColour);
    m_pendBuyBtn = sideButton(m_pendingPage, QStringLiteral("btnPendBuy"), QStringLiteral("买入"), buyColour);
    m_pendBid = ValueLabel(m_pendingPage, QStringLiteral("lblPendBid"));
    m_pendAsk = ValueLabel(m_pendingPage, QStringLiteral("lblPendAsk"));
    m_pendSide = new QButtonGroup(this);
    m_pendSide->addButton(m_pendSellBtn, 0);
    m_pendSide->addButton(m_pendBuyBtn, 1);
    pg->addWidget(m_pendSellBtn, 0, 0);
    pg->addWidget(m_pendBid, 0, 1);
    pg->addWidget(m_pendBuyBtn, 0, 2);
    pg->addWidget(m_pendAsk, 0, 3);
    pg->addWidget(CaptionLabel(m_pendingPage, QStringLiteral("lblPendTypeCaption"), QStringLiteral("委托类型:")), 1, 0);
    m_pendType = new QComboBox(m_pendingPage);
    m_pendType->setObjectName(QStringLiteral("cbPendType"));
    pg->addWidget(m_pendType, 1, 1);
    pg->addWidget(CaptionLabel(m_pendingPage, QStringLiteral("lblPendPriceCaption"), QStringLiteral("委托价格:")), 2, 0);
    m_pendPrice = new TPriceEdit(m_pendingPage);
    m_pendPrice->setObjectName(QStringLiteral("edtPendPrice"));
    pg->addWidget(m_pendPrice, 2, 1);
    m_pendPriceHint = ValueLabel(m_pendingPage, QStringLiteral("lblPendPriceHint"));
    pg->addWidget(m_pendPriceHint, 2, 2, 1, -1);
    pg->addWidget(CaptionLabel(m_pendingPage, QStringLiteral("lblPendQtyCaption"), QStringLiteral("数量(手):")), 3, 0);
    m_pendQty = new QComboBox(m_pendingPage);
    m_pendQty->setObjectName(QStringLiteral("cbPendQty"));
    pg->addWidget(m_pendQty, 3, 1);
    pg->addWidget(CaptionLabel(m_pendingPage, QStringLiteral("lblPendAmountCaption"), QStringLiteral("合约数量:")), 3, 2);
    m_pendAmount = ValueLabel(m_pendingPage, QStringLiteral("lblPendAmount"));
    pg->addWidget(m_pendAmount, 3, 3);
    m_pendStop = AddPriceRow(*pg, 4, QStringLiteral("PendStop"), QStringLiteral("止损"));
    m_pendLimit = AddPriceRow(*pg, 5, QStringLiteral("PendLimit"), QStringLiteral("止盈"));
    m_pendMessage = ValueLabel(m_pendingPage, QStringLiteral("lblPendMessage"));
    PaintInputError(*m_pendMessage, true);
    pg->addWidget(m_pendMessage, 6, 0, 1, 4);
    m_pendSubmit = new QPushButton(QStringLiteral("提交委托"), m_pendingPage);
    m_pendSubmit->setObjectName(QStringLiteral("btnPendSubmit"));
    pg->addWidget(m_pendSubmit, 7, 0, 1, 4, Qt::AlignHCenter);
    pg->setColumnStretch(3, 1);

    m_pages->addWidget(m_marketPage);
    m_pages->addWidget(m_pendingPage);

    connect(m_type, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_pages->currentWidget() == m_marketPage || m_pages->currentWidget() == m_pendingPage)
            m_pages->setCurrentWidget(index == 1 ? m_pendingPage : m_marketPage);
        updateSubmit();
    });
    connect(m_product, &QComboBox::currentIndexChanged, this, [this] { showProduct(); });
    connect(m_marketSide, &QButtonGroup::idClicked, this, [this] { marketSideChanged(); });
    connect(m_pendSide, &QButtonGroup::idClicked, this, [this] { pendingSideChanged(); });
    connect(m_pendType, &QComboBox::currentIndexChanged, this, [this] { pendingTypeChanged(); });
    connect(m_marketQty, &QComboBox::currentIndexChanged, this, [this] { updateAmounts(); });
    connect(m_pendQty, &QComboBox::currentIndexChanged, this, [this] { updateAmounts(); });
    for (const TPriceRow *row : {&m_marketStop, &m_marketLimit}) {
        TPriceEdit *edit = row->Edit;
        // Checking an empty market stop or limit moves it to its bound, as a step down would.
        connect(row->Box, &QCheckBox::toggled, this, [edit](bool on) {
            if (on && edit->value() == 0)
                edit->stepBy(-1);
        });
    }
    connect(m_marketSubmit, &QPushButton::clicked, this, &TfrmOrderNewDlg::SubmitOrder);
    connect(m_pendSubmit, &QPushButton::clicked, this, &TfrmOrderNewDlg::SubmitOrder);
}

void TfrmOrderNewDlg::Initialize()
{
    m_type->addItem(LocalText(QStringLiteral("MarketBill"), QStringLiteral("市价订单")));
    m_type->addItem(LocalText(QStringLiteral("PendingBill"), QStringLiteral("挂单")));
    const QString sell = LocalText(QStringLiteral("Sell"), QStringLiteral("卖出"));
    const QString buy = LocalText(QStringLiteral("Buy"), QStringLiteral("买入"));
    m_marketSellBtn->setText(sell);
    m_pendSellBtn->setText(sell);
    m_marketBuyBtn->setText(buy);
    m_pendBuyBtn->setText(buy);
    m_pendType->addItem(LocalText(QStringLiteral("PendTypeLimit"), QStringLiteral("限价委托")), QStringLiteral("EL"));
    m_pendType->addItem(LocalText(QStringLiteral("PendTypeStop"), QStringLiteral("止损委托")), QStringLiteral("ES"));
}

// ------------------------------------------------------------------ opening

void TfrmOrderNewDlg::PrepareMarketOrder(const QString &symbol, TTradeType side)
{
    RegisterReceiptTarget();
    selectSymbol(symbol);
    {
        const QSignalBlocker block(m_type);
        m_type->setCurrentIndex(0);
    }
    if (side != ttAll) {
        (side == ttSell ? m_marketSellBtn : m_marketBuyBtn)->setChecked(true);
        marketSideChanged();
    }
    m_pages->setCurrentWidget(m_marketPage);
    lockToMarket(Controller().SysParams.GetParamBool(QStringLiteral("DisablePendBill"), false));
    updateSubmit();
}

void TfrmOrderNewDlg::PreparePendingOrder(const QString &symbol, TTradeType side)
{
    RegisterReceiptTarget();
    selectSymbol(symbol);
    {
        const QSignalBlocker block(m_type);
        m_type->setCurrentIndex(1);
    }
    if (side != ttAll) {
        (side == ttSell ? m_pendSellBtn : m_pendBuyBtn)->setChecked(true);
        pendingSideChanged();
    }
    m_pages->setCurrentWidget(m_pendingPage);
    lockToMarket(Controller().SysParams.GetParamBool(QStringLiteral("DisablePendBill"), false));
    updateSubmit();
}

bool TfrmOrderNewDlg::ShowMarketOrder(const QString &symbol, TTradeType side)
{
    PrepareMarketOrder(symbol, side);
    return exec() == QDialog::Accepted;
}

bool TfrmOrderNewDlg::ShowPendingOrder(const QString &symbol, TTradeType side)
{
    PreparePendingOrder(symbol, side);
    return exec() == QDialog::Accepted;
}

void TfrmOrderNewDlg::lockToMarket(bool locked)
{
    if (locked) {
        const QSignalBlocker block(m_type);
        m_type->setCurrentIndex(0);
        m_pages->setCurrentWidget(m_marketPage);
    }
    m_type->setEnabled(!locked);
}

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
    return m_product->currentIndex() < 0 ? QString() : m_product->currentData().toString();
}

const TProductItem *TfrmOrderNewDlg::product() const
{
    const QString symbol = SelectedSymbol();
    return symbol.isEmpty() ? nullptr : Products().FindProduct(symbol);
}

bool TfrmOrderNewDlg::marketSell() const { return m_marketSellBtn->isChecked(); }
bool TfrmOrderNewDlg::pendingSell() const { return m_pendSellBtn->isChecked(); }
bool TfrmOrderNewDlg::pendingIsStop() const { return m_pendType->currentData().toString() == QLatin1String("ES"); }
bool TfrmOrderNewDlg::IsPendingPage() const { return m_pages->currentWidget() == m_pendingPage; }

void TfrmOrderNewDlg::showProduct()
{
    const TProductItem *p = product();
    if (p) {
        const double step = p->dUnit * 100;
        for (TPriceEdit *e : {m_marketStop.Edit, m_marketLimit.Edit, m_pendPrice, m_pendStop.Edit, m_pendLimit.Edit})
            e->SetPriceFormat(p->Digit, step);
    }
    refreshPrices();
    updateAmounts();
    updateSubmit();
}

void TfrmOrderNewDlg::refreshPrices()
{
    const TProductItem *p = product();
    if (!p) {
        for (QLabel *l : {m_marketBid, m_marketAsk, m_pendBid, m_pendAsk})
            l->clear();
        updateSubmit();
        return;
    }
    const QString bid = FormatPrice(p->Digit, false, QString(), p->Bid);
    const QString ask = FormatPrice(p->Digit, false, QString(), p->Ask);
    m_marketBid->setText(bid);
    m_pendBid->setText(bid);
    m_marketAsk->setText(ask);
    m_pendAsk->setText(ask);
    updateBounds();
}

void TfrmOrderNewDlg::updateBounds()
{
    const TProductItem *p = product();
    if (!p)
        return;
    // Each hint shows the distance its check enforces.
    const auto distance = [p](double d) { return FormatPrice(p->Digit, true, QString(), d); };
    const QString fromMarket = LocalText(QStringLiteral("HintFromMarket"), QStringLiteral("距离当前价格 "));
    const QString fromEntry = LocalText(QStringLiteral("HintFromEntry"), QStringLiteral("距离委托价 "));
    m_marketStop.Hint->setText(fromMarket + distance(p->StopPips * p->dUnit));
    m_marketLimit.Hint->setText(fromMarket + distance(p->LimitPips * p->dUnit));
    m_pendStop.Hint->setText(fromEntry + distance(EntryStopLimitDistance(*p, true)));
    m_pendLimit.Hint->setText(fromEntry + distance(EntryStopLimitDistance(*p, false)));
    m_pendPriceHint->setText(fromMarket + distance(p->HangPips * p->dUnit));
    // Ranges move with the market; a typed price is never changed here.
    m_marketStop.Edit->AllowBound(MarketStopLimitBound(*p, marketSell(), true));
    m_marketLimit.Edit->AllowBound(MarketStopLimitBound(*p, marketSell(), false));
    const TPriceBound entry = EntryPriceBound(*p, pendingSell(), pendingIsStop());
    m_pendPrice->AllowBound(entry);
    if (m_pendPrice->value() == 0)
        m_pendPrice->setValue(entry.Bound);
}

void TfrmOrderNewDlg::updateAmounts()
{
    const TProductItem *p = product();
    const int dAmount = p ? p->DAmount : 0;
    m_marketAmount->setText(QString::number(qint64(std::trunc(ChosenLots(*m_marketQty) * dAmount))));
    m_pendAmount->setText(QString::number(qint64(std::trunc(ChosenLots(*m_pendQty) * dAmount))));
}

void TfrmOrderNewDlg::updateSubmit()
{
    const bool tradable = product() != nullptr;
    m_marketSubmit->setEnabled(tradable && m_marketSide->checkedId() >= 0);
    m_pendSubmit->setEnabled(tradable && m_pendSide->checkedId() >= 0);
}

void TfrmOrderNewDlg::TickArrived(const TTickRecord &)
{
    // Any tick refreshes the prices and bounds, at most once per display frame.
    if (!m_refresh.isActive())
        m_refresh.start();
}

// ------------------------------------------------------------------ sides and types

void TfrmOrderNewDlg::marketSideChanged()
{
    for (const TPriceRow *row : {&m_marketStop, &m_marketLimit}) {
        row->Edit->setValue(0);
        row->Edit->SetAllowed(0, 0);
    }
    updateBounds();
    updateSubmit();
}

void TfrmOrderNewDlg::presetEntry()
{
    const TProductItem *p = product();
    if (!p || m_pendSide->checkedId() < 0)
        return;
    // The preset is the bound the check enforces, so it always passes the check.
    const TPriceBound bound = EntryPriceBound(*p, pendingSell(), pendingIsStop());
    const double entry = m_pendPrice->value();
    if (entry == 0 || !bound.Accepts(entry))
        m_pendPrice->setValue(bound.Bound);
    updateBounds();
}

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

void TfrmOrderNewDlg::pendingTypeChanged()
{
    presetEntry();
}

// ------------------------------------------------------------------ building and checking

void TfrmOrderNewDlg::showMessage(const QString &text)
{
    (IsPendingPage() ? m_pendMessage : m_marketMessage)->setText(text);
}

void TfrmOrderNewDlg::clearErrors()
{
    for (TPriceEdit *e : {m_marketStop.Edit, m_marketLimit.Edit, m_pendPrice, m_pendStop.Edit, m_pendLimit.Edit})
        e->SetError(false);
    PaintInputError(*m_marketQty, false);
    PaintInputError(*m_pendQty, false);
    m_marketMessage->clear();
    m_pendMessage->clear();
}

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
    request.lots = ChosenLots(pending ? *m_pendQty : *m_marketQty);
    request.stop = (pending ? m_pendStop : m_marketStop).Value();
    request.limit = (pending ? m_pendLimit : m_marketLimit).Value();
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

bool TfrmOrderNewDlg::ValidateOrder()
{
    const TProductItem *p = product();
    if (!p)
        return false;
    const bool pending = IsPendingPage();
    switch (::ValidateOrder(m_order, *p)) {
    case TOrderField::None:
        return true;
    case TOrderField::Quantity:
        PaintInputError(pending ? *m_pendQty : *m_marketQty, true);
        return false;
    case TOrderField::Stop:
        (pending ? m_pendStop : m_marketStop).Edit->SetError(true);
        return false;
    case TOrderField::Limit:
        (pending ? m_pendLimit : m_marketLimit).Edit->SetError(true);
        return false;
    case TOrderField::Entry:
        m_pendPrice->SetError(true);
        return false;
    }
    return false;
}

void TfrmOrderNewDlg::SubmitOrder()
{
    clearErrors();
    QString message;
    if (!BuildOrder(message)) {
        PaintInputError(IsPendingPage() ? *m_pendQty : *m_marketQty, true);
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
    if (!result.Done()) {
        ShowFailed(RefusalText(result));
        return;
    }
    const bool market = m_order.stype == QLatin1String("MO");
    const QString kind = market ? LocalText(QStringLiteral("MarketBill"), QStringLiteral("市价订单"))
                                : LocalText(QStringLiteral("ReserveBill"), QStringLiteral("预约订单"));
    const QString sideName = m_order.OrderKindTextName();
    const QString side = LocalText(sideName, sideName);
    const QString lots = FormatAmount(2, true, QString(), Products().LotsFromAmount(m_order.Symbol, m_order.Amount));
    const QString format = LocalText(QStringLiteral("OrderDoneReceipt"), QStringLiteral("%s #%s \n\n%s %s %s \n\n于价位: %s 成功"));
    ShowDone(FillPlaceholders(format, {kind, result.BillId, side, lots, Products().SymbolName(m_order.Symbol),
                                       ShortestDecimal(result.Price)}));
}

void TfrmOrderNewDlg::EntryPageActive(bool active)
{
    m_product->setEnabled(active);
    m_type->setEnabled(active && !Controller().SysParams.GetParamBool(QStringLiteral("DisablePendBill"), false));
}

void TfrmOrderNewDlg::ReturnToEntryPage()
{
    m_pages->setCurrentWidget(m_order.stype == QLatin1String("MO") || m_order.stype.isEmpty() ? m_marketPage : m_pendingPage);
    updateSubmit();
}
