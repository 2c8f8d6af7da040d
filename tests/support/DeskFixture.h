#pragma once
// Controllers for the window tests: an offline desk whose products, account and bills
// the test writes by hand and whose ticks the test feeds, a desk logged in to a
// scripted trading peer, and a desk logged in to the real demo server.
#include "app/AppDM.h"
#include "foundation/TickRecord.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class TQXAccountInfoGrid;
class TQXHistOrderGrid;
class TQXOrderGridS;
class TQXPendOrderGridS;
class TQXRateGrid;
class TQXRatePanel;

namespace testsupport {

class DemoServerProcess;
class TradingPeer;

TTickRecord MakeTick(const QString &symbol, double bid, double ask, int direction = 1);

// Waits (dispatching events) until cond holds or ms pass; then returns cond().
bool WaitFor(const std::function<bool()> &cond, int ms = 5000);

class OfflineDesk
{
public:
    OfflineDesk();
    ~OfflineDesk();
    TAppDM &dm() { return *m_dm; }

    struct TProductSpec
    {
        QString symbol;
        double bid = 1.2000, ask = 1.2003;
        int digit = 4;
        double dUnit = 0.0001;
        int stopPips = 10, limitPips = 15, hangPips = 20;
        int state = 1;
        int dAmount = 100000;
        QString name; // sName; the symbol when empty
    };
    TProductItem &AddProduct(const TProductSpec &spec);
    // An open position (State 1) or pending order (State 2) of the account.
    TCustBillItem &AddBill(TCustBills &list, const QString &billId, const QString &symbol, bool buy, int qty,
                           double openPrice, const QString &stype = QStringLiteral("MO"));
    // A tick through the tick container: products, bills and every follower get it.
    void Feed(const QString &symbol, double bid, double ask, int direction = 1);
    // Logs the trading facade in to a scripted peer (which must answer 306 with 103).
    bool ConnectTo(TradingPeer &peer);

private:
    std::unique_ptr<TAppDM> m_dm;
};

// Posts a market order without a window and waits until the server has pushed the new
// position; its id, or empty (the test fails then, with the facade's message).
QString OpenPosition(TAppDM &dm, const QString &symbol, bool buy, double lots);

// A controller logged in to the demo server with the account's products and bills,
// its followers registered and quotes running (the first tick has arrived, unless the server's
// market moves only along its price path: then the test sends the first tick).
std::unique_ptr<TAppDM> LoginToDemo(const DemoServerProcess &server, const char *account = "practice");

// The grids of the desk in one window, bound and fed the way the main window does it:
// the facade's notifications rebuild them, a tick observer passes every tick on.
class DeskGrids : public QWidget
{
public:
    explicit DeskGrids(TAppDM &dm);
    ~DeskGrids() override;

    TQXRateGrid *quotes = nullptr;
    TQXRatePanel *tiles = nullptr;
    TQXOrderGridS *positions = nullptr;
    TQXPendOrderGridS *pending = nullptr;
    TQXHistOrderGrid *history = nullptr;
    TQXAccountInfoGrid *account = nullptr;

private:
    TAppDM &m_dm;
    TTickUpdateObserver m_observer;
};

} // namespace testsupport
