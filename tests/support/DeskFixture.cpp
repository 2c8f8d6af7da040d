/*
 * Builds controllers and windows for desk tests around a TAppDM. OfflineDesk fills products, the
 * account and bills by hand and pushes ticks through the tick container. ConnectTo and LoginToDemo
 * log a controller in to a scripted peer or to the demo server. DeskGrids binds the grids to one
 * controller. WaitFor keeps the Qt event loop turning, so sockets and timers make progress while a
 * test waits.
 */
#include "DeskFixture.h"

#include "support/DemoServerProcess.h"
#include "support/TestSupport.h"
#include "support/TradingPeer.h"

#include "app/OrderBuilder.h"
#include "grids/AccountInfoGrid.h"
#include "grids/HistOrderGrid.h"
#include "grids/OrderGridS.h"
#include "grids/PendOrderGridS.h"
#include "grids/RateGrid.h"
#include "grids/RatePanel.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QDeadlineTimer>
#include <QThread>
#include <cstring>
#include <gtest/gtest.h>

namespace testsupport {

TTickRecord MakeTick(const QString &symbol, double bid, double ask, int direction)
{
    // Zero-initialising the record pads a shorter symbol with zero bytes; at most 8 bytes are
    // copied, so a longer symbol is cut.
    TTickRecord t{};
    const QByteArray ascii = symbol.toLatin1();
    std::memcpy(t.Symbol, ascii.constData(), size_t(std::min<qsizetype>(ascii.size(), 8)));
    t.Bid = bid;
    t.Ask = ask;
    t.High = std::max(bid, ask);
    t.Low = std::min(bid, ask);
    t.Direction = int8_t(direction);
    return t;
}

bool WaitFor(const std::function<bool()> &cond, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!cond()) {
        // One last check after the deadline, so a condition met during the final event pass still
        // counts.
        if (deadline.hasExpired())
            return cond();
        // Events run for at most 20 ms per pass, and the short sleep keeps the loop from spinning
        // when nothing is pending.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

OfflineDesk::OfflineDesk()
{
    TAppDM::TOptions o;
    o.baseDir = tempDir();
    o.debugMode = true;
    m_dm = std::make_unique<TAppDM>(o);
    TCustomerItem &c = m_dm->Customer;
    c.CustId = QStringLiteral("DM000042");
    c.FirstName = QStringLiteral("Test Trader");
    c.CompId = QStringLiteral("DM");
    c.UnitSize = 100000;
    c.Leverage = 100;
    c.DefaultQty = 1;
    c.bCanTrade = 1;
    c.Balance = 10000;
    m_dm->Company.CompId = QStringLiteral("DM");
    // The container only passes ticks on while running; a closed local port makes Start
    // set that flag without a quote connection.
    m_dm->TickContainer.Host = QStringLiteral("127.0.0.1");
    m_dm->TickContainer.Port = freePort();
    m_dm->TickContainer.Start();
    m_dm->RegisterTickObservers();
}

OfflineDesk::~OfflineDesk() = default;

TProductItem &OfflineDesk::AddProduct(const TProductSpec &spec)
{
    TProductItem *p = m_dm->Products.Add();
    p->Symbol = spec.symbol;
    p->sName = spec.name.isEmpty() ? spec.symbol : spec.name;
    p->DSymbol = spec.symbol;
    p->Bid = spec.bid;
    p->Ask = spec.ask;
    p->Digit = spec.digit;
    p->dUnit = spec.dUnit;
    p->StopPips = spec.stopPips;
    p->LimitPips = spec.limitPips;
    p->HangPips = spec.hangPips;
    p->State = spec.state;
    p->DAmount = spec.dAmount;
    p->itype = 1;
    p->Rate = 1;
    p->MRate = (spec.bid + spec.ask) / 2;
    m_dm->TickContainer.AddSymbol(p->Symbol, p->DSymbol, p->dUnit, 2);
    return *p;
}

TCustBillItem &OfflineDesk::AddBill(TCustBills &list, const QString &billId, const QString &symbol, bool buy, int qty,
                                    double openPrice, const QString &stype)
{
    TCustBillItem *b = list.Add();
    b->BillId = billId;
    b->CustId = m_dm->Customer.CustId;
    b->Symbol = symbol;
    // itype 1 marks a buy and 0 a sell; Amount is lots times unit size, so qty 2 with the
    // account's 100000 gives 200000.
    b->itype = buy ? 1 : 0;
    b->Qty = qty;
    b->UnitSize = m_dm->Customer.UnitSize;
    b->Amount = qty * b->UnitSize;
    b->OpenPrice = openPrice;
    b->stype = stype;
    // The state comes from the list passed in, so the same call builds an open position or a
    // pending order.
    b->State = list.ExpectedState();
    b->Leverage = m_dm->Customer.Leverage;
    // dUnit is copied only when the symbol is a known product; otherwise the bill keeps its
    // default.
    if (const TProductItem *p = m_dm->Products.FindProduct(symbol))
        b->dUnit = p->dUnit;
    b->usedMrg = 1000.0 * qty;
    b->dtOpen = 46000.5;
    list.ValueBill(*b);
    return *b;
}

void OfflineDesk::Feed(const QString &symbol, double bid, double ask, int direction)
{
    m_dm->TickContainer.AcceptTick(MakeTick(symbol, bid, ask, direction));
}

bool OfflineDesk::ConnectTo(TradingPeer &peer)
{
    m_dm->Trading.ResponseTimeout = 3000;
    m_dm->Config.QRV_Host = QStringLiteral("127.0.0.1");
    m_dm->Config.Trade_Port = peer.Port();
    int line = 0, server = 0;
    QString msg;
    TCustomerItem account;
    // The hand-written customer is copied before Login and written back after it, so any change
    // Login makes to Customer is undone.
    account.Assign(m_dm->Customer);
    if (!m_dm->Login(account.CustId, QStringLiteral("x"), 0, line, server, msg))
        return false;
    m_dm->Customer.Assign(account);
    m_dm->Customer.bOnline = 1;
    return true;
}

std::unique_ptr<TAppDM> LoginToDemo(const DemoServerProcess &server, const char *account)
{
    TAppDM::TOptions o;
    o.baseDir = tempDir();
    o.distributionFile = server.DistributionFile();
    auto dm = std::make_unique<TAppDM>(o);
    dm->Trading.ResponseTimeout = 5000;
    const QString section = QStringLiteral("Account.") + QLatin1String(account);
    int line = 0, serverNo = 0;
    QString msg;
    // Only the account named live logs in with mode 1; every other account, practice included,
    // uses 0.
    const bool live = QLatin1String(account) == QLatin1String("live");
    // Both Login and LoadAccount must succeed; if either fails the result is nullptr and the
    // message is dropped.
    if (!dm->Login(DemoServerProcess::SeedValue(section, QStringLiteral("CustId")),
                   DemoServerProcess::SeedValue(section, QStringLiteral("Password")), live ? 1 : 0, line, serverNo, msg)
        || !dm->LoadAccount(msg))
        return nullptr;
    dm->RegisterTickObservers();
    dm->StartQuotes(true);
    // A price-path server sends no tick until the test moves the market, so the wait is skipped
    // there; otherwise the first tick must set LastTickTime within 10 s.
    if (!server.OnPricePath() && !WaitFor([&] { return dm->Products.LastTickTime != 0; }, 10000))
        return nullptr;
    return dm;
}

QString OpenPosition(TAppDM &dm, const QString &symbol, bool buy, double lots)
{
    const TProductItem *product = dm.Products.FindProduct(symbol);
    EXPECT_NE(product, nullptr);
    if (!product)
        return {};
    QStringList before;
    for (const TCustBillItem *b : dm.OpenBills)
        before << b->BillId;
    TOrderRequest request;
    request.sell = !buy;
    request.lots = lots;
    TCustBillItem bill;
    BuildOrder(request, dm.Customer, *product, bill);
    QString msg;
    // EXPECT rather than ASSERT because the function returns a value; a failed send falls through
    // to the wait, which runs out and returns empty.
    EXPECT_TRUE(dm.Trading.OpenOrder(bill, msg)) << msg.toStdString();
    QString id;
    EXPECT_TRUE(WaitFor([&] {
        // Any id not seen before is taken; if several appear, the last one in list order wins.
        for (const TCustBillItem *b : dm.OpenBills)
            if (!before.contains(b->BillId))
                id = b->BillId;
        return !id.isEmpty();
    }, 10000));
    return id;
}

DeskGrids::DeskGrids(TAppDM &dm)
    : m_dm(dm)
{
    setObjectName(QStringLiteral("DeskGrids"));
    auto *layout = new QGridLayout(this);
    quotes = new TQXRateGrid(this);
    tiles = new TQXRatePanel(this);
    positions = new TQXOrderGridS(this);
    pending = new TQXPendOrderGridS(this);
    history = new TQXHistOrderGrid(this);
    account = new TQXAccountInfoGrid(this);
    // Every column grid gets its style and resources, and the three bill grids get the product
    // list, before titles are loaded and any grid is bound to data.
    for (TQXColGrid *g : std::initializer_list<TQXColGrid *>{quotes, positions, pending, history, account}) {
        g->ApplyStyle();
        g->SetResources(&dm.Resources);
    }
    tiles->SetResources(&dm.Resources);
    positions->Products = pending->Products = history->Products = &dm.Products;
    for (TQXColGrid *g : std::initializer_list<TQXColGrid *>{quotes, positions, pending, history, account})
        g->LoadTitles();
    quotes->Bind(&dm.Products);
    tiles->Bind(&dm.Products);
    tiles->SetGroupActive(false);
    positions->Bind(&dm.OpenBills, &dm.Customer);
    pending->Bind(&dm.PendBills);
    history->Bind(&dm.History);
    account->Bind(&dm.Customer);
    layout->addWidget(quotes, 0, 0);
    layout->addWidget(tiles, 0, 1);
    layout->addWidget(account, 0, 2, Qt::AlignTop);
    layout->addWidget(positions, 1, 0, 1, 3);
    layout->addWidget(pending, 2, 0, 1, 3);
    layout->addWidget(history, 3, 0, 1, 3);
    tiles->setMinimumWidth(420);
    quotes->setMinimumHeight(240);

    // Each facade notification rebuilds only the grid whose data changed; a product update
    // rebuilds the quote grid and binds the tiles anew.
    dm.Trading.OnProductsUpdated = [this](TClientTrading *) {
        quotes->Rebuild();
        tiles->Bind(&m_dm.Products);
    };
    dm.Trading.OnCustomerUpdated = [this](TClientTrading *) { account->Refresh(); };
    dm.Trading.OnBillsUpdated = [this](TClientTrading *) { positions->Rebuild(); };
    dm.Trading.OnPendingUpdated = [this](TClientTrading *) { pending->Rebuild(); };
    dm.Trading.OnHistoryUpdated = [this](TClientTrading *) { history->Rebuild(); };
    // Quotes and tiles take every tick. The account recalculation, the bill grids and the account
    // values follow only while the open or pending bills are flagged as changed.
    m_observer.OnTick = [this](TTickUpdateObserver &, const TTickRecord &tick) {
        quotes->ShowTick(tick);
        tiles->ShowTick(tick);
        if (m_dm.OpenBills.Changed || m_dm.PendBills.Changed) {
            m_dm.Customer.RecalcIfChanged(tick);
            positions->ShowTick(tick);
            pending->ShowTick(tick);
            account->UpdateValues();
        }
    };
    dm.TickContainer.AddFollower(&m_observer);
}

DeskGrids::~DeskGrids()
{
    // The follower and the five callbacks capture this object, so they are removed before the
    // widget goes away, and no later tick or notification reaches a destroyed grid.
    m_dm.TickContainer.RemoveFollower(&m_observer);
    for (auto *handler : {&m_dm.Trading.OnProductsUpdated, &m_dm.Trading.OnCustomerUpdated, &m_dm.Trading.OnBillsUpdated,
                          &m_dm.Trading.OnPendingUpdated, &m_dm.Trading.OnHistoryUpdated})
        *handler = nullptr;
}

} // namespace testsupport
