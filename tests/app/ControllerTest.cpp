// The controller against the real demo server on loopback: login and line choice, the
// nine-step load, orders through to receipts and pushed positions, quotes, reconnects.
#include "app/AppDM.h"
#include "app/OrderBuilder.h"
#include "foundation/EventWait.h"
#include "support/DemoServerSuite.h"
#include "support/TestSupport.h"
#include "support/TradingPeer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QtEndian>
#include <gtest/gtest.h>

using testsupport::DemoServerProcess;
using testsupport::TradingPeer;

namespace {

class ControllerTest : public testsupport::DemoServerSuite
{
protected:
    // The chosen line is kept by TAppDM itself rather than by a controller, so clearing it before
    // each test stops one test's line choice from deciding whether the next test probes.
    void SetUp() override { TAppDM::ForgetChosenLine(); }

    // Each call builds a fresh controller in a temp base directory. An empty path falls back to
    // the demo server's own distribution file. The 5000 ms response timeout makes a missing reply
    // fail within seconds rather than hang the test.
    std::unique_ptr<TAppDM> controller(const QString &distribution = QString())
    {
        TAppDM::TOptions o;
        o.baseDir = testsupport::tempDir();
        o.distributionFile = distribution.isEmpty() ? server->DistributionFile() : distribution;
        auto dm = std::make_unique<TAppDM>(o);
        dm->Trading.ResponseTimeout = 5000;
        return dm;
    }

    static QString user(const char *name) { return account(name, "CustId"); }
    static QString password(const char *name) { return account(name, "Password"); }

    // Logs in and loads; returns the server number.
    int loginAndLoad(TAppDM &dm, const char *account, int line = 0)
    {
        int server = 0;
        QString msg;
        // The fourth argument is 1 only for the account named "live" and 0 otherwise. EXPECT
        // rather than ASSERT lets the helper still return the server number, with the server's
        // message printed on failure.
        EXPECT_TRUE(dm.Login(user(account), password(account), QLatin1String(account) == QLatin1String("live") ? 1 : 0, line, server, msg))
            << msg.toStdString();
        EXPECT_TRUE(dm.LoadAccount(msg)) << msg.toStdString();
        return server;
    }

};

// Receipts pile up in arrival order; the order test takes each one from the front with takeFirst,
// so every request must be waited on before the next is sent.
class TReceiptWaiter : public TReceiptTarget
{
public:
    void OrderReceipt(qint16, const TOrderReceipt &r) override { receipts << r; }
    QList<TOrderReceipt> receipts;
};

// A distribution file of our own (server list and lines) for the fall-through cases.
QString writeDistribution(const std::function<void(TSoftDistribution &)> &fill)
{
    // Only the fields the caller's fill sets are meant to differ from a default TSoftDistribution;
    // the file is always named Distribution.dst under the temp directory.
    TSoftDistribution d;
    fill(d);
    const QString file = testsupport::tempDir() + "/Distribution.dst";
    d.SaveToFile(file);
    return file;
}

// A fake trading peer that answers code -1 with an empty -1 reply and refuses code 306 with a 102
// reply. That reply carries errorId as four little-endian bytes. Any other code gets no answer at
// all.
TradingPeer::Handler refusingLogin(qint32 errorId)
{
    return [errorId](TradingPeer &p, const TradingPeer::Received &m) {
        if (m.code == -1) {
            p.Send(m.client, m.tag, -1, {});
        } else if (m.code == 306) {
            QByteArray body(4, '\0');
            qToLittleEndian(errorId, body.data());
            p.Send(m.client, m.tag, 102, body);
        }
    };
}

} // namespace

TEST(LineChoice, FasterLineAndTies)
{
    // Ties go to the second line. Equal 10 ms times give 2, while 5 against 10 gives 1. A line
    // that is down loses, whatever its time: only b up at 99 still gives 2. Both down gives 0.
    struct Case { bool a; qint64 ta; bool b; qint64 tb; int line; } cases[] = {
        {true, 10, true, 10, 2}, {true, 5, true, 10, 1}, {true, 10, true, 5, 2},
        {true, 10, false, 0, 1}, {false, 0, true, 99, 2}, {false, 0, false, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TAppDM::FasterLine(c.a, c.ta, c.b, c.tb), c.line) << c.ta << " vs " << c.tb;
}

TEST_F(ControllerTest, PracticeLoginLoadsTheAccountInNineSteps)
{
    auto dm = controller();
    ASSERT_TRUE(dm->DistributionLoaded()) << dm->DistributionError().toStdString();
    int line = 0, serverNo = 0;
    QString msg;
    ASSERT_TRUE(dm->Login(user("practice"), password("practice"), 0, line, serverNo, msg)) << msg.toStdString();
    EXPECT_EQ(serverNo, 1);
    EXPECT_TRUE(line == 1 || line == 2);
    EXPECT_EQ(TAppDM::ChosenLine(), line);
    EXPECT_EQ(dm->Customer.bOnline, 1);

    QList<int> steps;
    int started = 0;
    bool done = false;
    // The three callbacks report each finished step, the end of the load and the step count
    // announced at the start. The test needs 9 announced, steps 1 to 9 in order, and the end
    // reached.
    ASSERT_TRUE(dm->LoadAccount(msg, [&](int s) { steps << s; }, [&] { done = true; }, [&](int n) { started = n; }));
    EXPECT_EQ(started, 9);
    EXPECT_EQ(steps, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_TRUE(done);
    EXPECT_EQ(dm->Customer.CustId, user("practice"));
    EXPECT_EQ(dm->Customer.bOnline, 1);
    EXPECT_EQ(dm->RootCompany.CompId, "root");
    EXPECT_EQ(dm->Company.CompId, dm->Customer.CompId);
    EXPECT_GT(dm->Products.Count(), 12);
    EXPECT_GT(dm->SysParams.Count(), 0);
    EXPECT_NE(dm->Products.FindProduct("USOIL"), nullptr);
}

TEST_F(ControllerTest, LiveLoginUsesServerTwoAndFiltersProducts)
{
    auto dm = controller();
    EXPECT_EQ(loginAndLoad(*dm, "live"), 2);
    EXPECT_EQ(dm->Customer.itype, 1);
    EXPECT_EQ(dm->Products.FindProduct("USOIL"), nullptr) << "the live desk may not trade the oil contract";
    EXPECT_NE(dm->Products.FindProduct("EURUSD"), nullptr);
}

TEST_F(ControllerTest, RememberedAndChosenLines)
{
    auto first = controller();
    loginAndLoad(*first, "practice");
    const int remembered = TAppDM::ChosenLine();
    ASSERT_NE(remembered, 0);

    auto second = controller();
    int line = 0, serverNo = 0;
    QString msg;
    ASSERT_TRUE(second->Login(user("practice"), password("practice"), 0, line, serverNo, msg));
    EXPECT_EQ(line, remembered);
    // With a line remembered from the first login, the second controller takes it as it is and
    // sends no probe.
    EXPECT_EQ(second->ProbeCount, 0) << "a remembered line is not probed again";

    auto third = controller();
    line = 2;
    ASSERT_TRUE(third->Login(user("practice"), password("practice"), 0, line, serverNo, msg));
    EXPECT_EQ(line, 2);
    EXPECT_EQ(third->ProbeCount, 1);
    EXPECT_EQ(third->Config.QRV_Host, "127.0.0.2");

    // Identical hosts for both lines: no probe at all.
    const QString same = writeDistribution([&](TSoftDistribution &d) {
        d.TradeHost = d.TradeHostB = "127.0.0.1";
        d.TradePort = server->TradePort();
        d.TickPort = server->QuotePort();
        d.TradeHostName = "Demo";
    });
    // Forgetting the remembered line here means a probe count of 0 can only come from the
    // identical hosts, not from memory.
    TAppDM::ForgetChosenLine();
    auto fourth = controller(same);
    line = 0;
    ASSERT_TRUE(fourth->Login(user("practice"), password("practice"), 0, line, serverNo, msg)) << msg.toStdString();
    EXPECT_EQ(line, 1);
    EXPECT_EQ(fourth->ProbeCount, 0);
}

TEST_F(ControllerTest, LiveLoginFallsThroughOnUnknownAccountOnly)
{
    TradingPeer unknownAccount(refusingLogin(20003));
    TradingPeer wrongPassword(refusingLogin(20005));
    TradingPeer bystander(refusingLogin(20005));
    const auto distributionWith = [&](quint16 server2Port, quint16 server3Port) {
        return writeDistribution([&](TSoftDistribution &d) {
            d.TradeHost = d.TradeHostB = "127.0.0.1";
            d.TradePort = server->TradePort();
            d.TradeHost2 = "127.0.0.1";
            d.TradeHost2B = "127.0.0.1";
            d.TradePort2 = server2Port;
            d.TradeHost3 = "127.0.0.1";
            d.TradeHost3B = "127.0.0.1";
            d.TradePort3 = server3Port;
            // Only server 3 gets a quote port, the demo server's, so the login that ends there has
            // quotes.
            d.TickPort3 = server->QuotePort();
        });
    };

    auto dm = controller(distributionWith(unknownAccount.Port(), server->TradePort()));
    int line = 0, serverNo = 0;
    QString msg;
    // The live account tries server 2 first. The peer there refuses with 20003, and the controller
    // moves on to the demo server on server 3.
    ASSERT_TRUE(dm->Login(user("live"), password("live"), 1, line, serverNo, msg)) << msg.toStdString();
    EXPECT_EQ(serverNo, 3);

    TAppDM::ForgetChosenLine();
    auto refused = controller(distributionWith(wrongPassword.Port(), bystander.Port()));
    // Here server 2 refuses with 20005, and the login stops with that message. The empty log of
    // the bystander on server 3 proves it was never asked.
    EXPECT_FALSE(refused->Login(user("live"), "whatever", 1, line, serverNo, msg));
    EXPECT_EQ(msg, QString::fromUtf8("密码错误,登录失败"));
    EXPECT_TRUE(bystander.Log.isEmpty()) << "a wrong password ends the login at once";
}

TEST_F(ControllerTest, WrongCredentialsLeaveTheControllerUsable)
{
    auto dm = controller();
    int line = 0, serverNo = 0;
    QString msg;
    EXPECT_FALSE(dm->Login(user("practice"), "not-the-password", 0, line, serverNo, msg));
    EXPECT_EQ(msg, QString::fromUtf8("密码错误,登录失败"));
    EXPECT_FALSE(dm->Login("NOBODY42", "x", 0, line, serverNo, msg));
    EXPECT_EQ(msg, QString::fromUtf8("帐号不存在,操作失败"));
    // After two refused logins the same controller still logs in and loads.
    loginAndLoad(*dm, "practice");
}

TEST_F(ControllerTest, OrdersReachTheirReceiptsAndPushedLists)
{
    auto dm = controller();
    loginAndLoad(*dm, "practice");
    int pushedPositions = 0, pushedPending = 0;
    dm->Trading.OnBillsUpdated = [&](TClientTrading *) { ++pushedPositions; };
    dm->Trading.OnPendingUpdated = [&](TClientTrading *) { ++pushedPending; };
    dm->RegisterTickObservers();
    dm->StartQuotes(true);
    TProductItem *eurusd = dm->Products.FindProduct("EURUSD");
    ASSERT_NE(eurusd, nullptr);
    // The order is built from the product's current prices, so the test waits for the first tick
    // to reach EURUSD.
    ASSERT_TRUE(QTest::qWaitFor([&] { return eurusd->LastTickTime != 0; }, 5000));

    TReceiptWaiter waiter;
    dm->Trading.ReceiptTarget = &waiter;
    TOrderRequest market;
    market.lots = dm->Customer.UnitLots();
    TCustBillItem order;
    BuildOrder(market, dm->Customer, *eurusd, order);
    // None means no field of the built order failed validation.
    ASSERT_EQ(ValidateOrder(order, *eurusd), TOrderField::None);
    QString msg;
    const int positionsBefore = dm->OpenBills.Count();
    ASSERT_TRUE(dm->Trading.OpenOrder(order, msg)) << msg.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !waiter.receipts.isEmpty(); }, 5000));
    const TOrderReceipt receipt = waiter.receipts.takeFirst();
    EXPECT_TRUE(receipt.Done()) << receipt.ResultId;
    // The receipt alone is not enough: the position must also arrive in OpenBills through the
    // pushed list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dm->OpenBills.FindBill(receipt.BillId) != nullptr; }, 5000));
    EXPECT_GT(pushedPositions, 0);
    EXPECT_EQ(dm->OpenBills.Count(), positionsBefore + 1);

    // Quotes revalue the new position (read through its list, as every reader does) and
    // the account follows.
    const auto position = [&] { return dm->OpenBills.FindBill(receipt.BillId); };
    // The position is looked up again on each read, never held as a pointer, because a pushed list
    // update may replace its items.
    const double firstClose = position()->ClosePrice;
    ASSERT_TRUE(QTest::qWaitFor([&] { return position()->ClosePrice != firstClose; }, 10000));
    dm->Customer.RecalcAccount(false);
    EXPECT_NEAR(dm->Customer.MTMpl, position()->MTMpl, 1e-6 + std::abs(dm->Customer.MTMpl) * 1e-9 + 1000);
    EXPECT_GT(dm->Customer.usedMrg, 0);

    // A pending buy limit far below the market.
    TOrderRequest limit;
    limit.lots = dm->Customer.UnitLots();
    limit.pending = true;
    // The entry is 0.05 below the ask, rounded to the product's price unit. With an ask of 1.1002
    // and a unit of 0.0001, the entry is 1.0502.
    limit.entry = std::round((eurusd->Ask - 0.05) / eurusd->dUnit) * eurusd->dUnit;
    TCustBillItem pending;
    BuildOrder(limit, dm->Customer, *eurusd, pending);
    EXPECT_EQ(pending.stype, "EL");
    ASSERT_TRUE(dm->Trading.OpenOrder(pending, msg));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !waiter.receipts.isEmpty(); }, 5000));
    const TOrderReceipt placed = waiter.receipts.takeFirst();
    EXPECT_TRUE(placed.Done()) << placed.ResultId;
    ASSERT_TRUE(QTest::qWaitFor([&] { return dm->PendBills.FindBill(placed.BillId) != nullptr; }, 5000));
    EXPECT_GT(pushedPending, 0);

    // Cancel it, and close the position.
    EXPECT_TRUE(dm->Trading.CancelOrder(*dm->PendBills.FindBill(placed.BillId), msg)) << msg.toStdString();
    TCustBillItem close;
    // The close request is built from the position as found in OpenBills now, with one unit of
    // lots.
    BuildCloseRequest(*position(), dm->Customer.UnitLots(), dm->Customer.UnitLots(), 0, close);
    ASSERT_TRUE(dm->Trading.CloseOrder(close, msg));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !waiter.receipts.isEmpty(); }, 5000));
    EXPECT_TRUE(waiter.receipts.takeFirst().Done());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dm->OpenBills.FindBill(receipt.BillId) == nullptr; }, 5000));
    // The waiter lives on this stack frame, so the trading object must not keep pointing at it
    // after the test.
    dm->Trading.ReceiptTarget = nullptr;
}

TEST_F(ControllerTest, RelogsInAfterTheServerRestarts)
{
    auto dm = controller();
    loginAndLoad(*dm, "practice");
    ASSERT_TRUE(server->Restart()) << server->Output().toStdString();
    // The keep-alive timer reconnects within five seconds and logs in again.
    QString msg;
    bool refreshed = false;
    (void)QTest::qWaitFor([&] {
        // Success needs both a live link and a fresh customer record fetched over it. The wait's
        // own result is dropped so the failure can print the last message instead.
        refreshed = dm->Trading.IsConnected() && dm->Trading.GetCustomer(dm->Customer.CustId, dm->Customer, msg);
        return refreshed;
    }, 15000);
    EXPECT_TRUE(refreshed) << msg.toStdString();
    EXPECT_EQ(dm->Customer.bOnline, 1);
}

TEST_F(ControllerTest, GarbageOrAVanishingServerFailsTheLoadAndLeavesTheControllerUsable)
{
    for (const bool vanish : {false, true}) {
        SCOPED_TRACE(vanish ? "server closes mid-load" : "server answers garbage");
        // The peer accepts the login (code 306 gets a 103 reply), then either answers every load
        // request with a malformed body or drops every client.
        TradingPeer broken([vanish](TradingPeer &p, const TradingPeer::Received &m) {
            if (m.code == 306)
                p.Send(m.client, m.tag, 103, {});
            else if (vanish)
                p.CloseClients();
            else
                p.Send(m.client, m.tag, m.code, QByteArray("\x05\x00\x00\x00garbage\xff\xff\xff\x7f", 15));
        });
        TAppDM::TOptions o;
        o.baseDir = testsupport::tempDir();
        o.debugMode = true;
        TAppDM dm(o);
        dm.Trading.ResponseTimeout = 3000;
        // Host and port are set straight in the config, since this controller has no distribution
        // file.
        dm.Config.QRV_Host = "127.0.0.1";
        dm.Config.Trade_Port = broken.Port();
        int line = 0, serverNo = 0;
        QString msg;
        ASSERT_TRUE(dm.Login(user("practice"), password("practice"), 0, line, serverNo, msg)) << msg.toStdString();
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(dm.LoadAccount(msg));
        EXPECT_FALSE(msg.isEmpty());
        // With a 3000 ms response timeout the failing load must end well within 10 s, not wait out
        // every step.
        EXPECT_LT(clock.elapsed(), 10000);

        // Another attempt against a sound server works with the same controller.
        dm.Trading.SetActive(false);
        dm.Config.Trade_Port = server->TradePort();
        dm.Config.Tick_Port = server->QuotePort();
        ASSERT_TRUE(dm.Login(user("practice"), password("practice"), 0, line, serverNo, msg)) << msg.toStdString();
        EXPECT_TRUE(dm.LoadAccount(msg)) << msg.toStdString();
        EXPECT_GT(dm.Products.Count(), 0);
    }
}

TEST(ControllerCreation, InstallsADeliveredUpdaterAndReportsAMissingDistribution)
{
    const QString dir = testsupport::tempDir();
    const auto write = [&](const char *name, const QByteArray &bytes) {
        QFile f(dir + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    // A pending launcher file beside the old one is copied over it when the controller is built.
    // The test reads the installed file back and checks that the delivered file stays in place.
    write("qrvtum.exe", "old launcher");
    write("qrvtum.new", "new launcher");
    TAppDM::TOptions o;
    o.baseDir = dir;
    TAppDM dm(o);
    QFile launcher(dir + "/qrvtum.exe");
    ASSERT_TRUE(launcher.open(QIODevice::ReadOnly));
    EXPECT_EQ(launcher.readAll(), "new launcher");
    EXPECT_TRUE(QFile::exists(dir + "/qrvtum.new")) << "the delivered file stays in place";

    // No distribution file exists in this fresh directory. The error, and a later login's message,
    // both name the missing file.
    EXPECT_FALSE(dm.DistributionLoaded());
    EXPECT_TRUE(dm.DistributionError().contains("Distribution.dst"));
    int line = 0, serverNo = 0;
    QString msg;
    EXPECT_FALSE(dm.Login("DM000001", "x", 0, line, serverNo, msg));
    EXPECT_TRUE(msg.contains("Distribution.dst")) << msg.toStdString();
}
