// Trailing stops, price alerts and close all against the real demo server, its market
// moved along a scripted price path (vantrel-server --price-path, feed frozen otherwise).
#include "app/AppDM.h"
#include "app/CloseAll.h"
#include "app/OrderBuilder.h"
#include "app/TradingTools.h"
#include "foundation/AccountFile.h"
#include "support/DemoServerSuite.h"
#include "support/PricePath.h"
#include "support/TestSupport.h"
#include "trading/PriceAlerts.h"
#include "trading/TrailingStops.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

using testsupport::DemoServerProcess;

namespace {

class TradingToolsTest : public testsupport::PricePathSuite
{
protected:
    void SetUp() override
    {
        TAppDM::ForgetChosenLine();
        dm = login();
        ASSERT_TRUE(dm);
    }
    void TearDown() override { dm.reset(); }

    static std::unique_ptr<TAppDM> login()
    {
        TAppDM::TOptions o;
        o.baseDir = testsupport::tempDir();
        o.distributionFile = server->DistributionFile();
        auto d = std::make_unique<TAppDM>(o);
        d->Trading.ResponseTimeout = 5000;
        int line = 0, serverNo = 0;
        QString msg;
        const QString user = DemoServerProcess::SeedValue("Account.practice", "CustId");
        const QString password = DemoServerProcess::SeedValue("Account.practice", "Password");
        if (!d->Login(user, password, 0, line, serverNo, msg) || !d->LoadAccount(msg)) {
            ADD_FAILURE() << msg.toStdString();
            return nullptr;
        }
        d->RegisterTickObservers();
        d->StartQuotes(true);
        return d;
    }

    // Moves the market along the path and waits until the client has the tick.
    bool quote(const char *symbol, double bid, double ask)
    {
        return testsupport::MoveMarket(*server, dm->TickContainer, symbol, bid, ask);
    }

    // Opens a market order of one lot and returns the new position's bill id.
    QString open(const char *symbol, bool sell)
    {
        TReceiptCollector waiter;
        dm->Trading.ReceiptTarget = &waiter;
        const TProductItem *product = dm->Products.FindProduct(QLatin1String(symbol));
        TOrderRequest request;
        request.sell = sell;
        request.lots = dm->Customer.UnitLots();
        TCustBillItem order;
        BuildOrder(request, dm->Customer, *product, order);
        QString msg;
        EXPECT_TRUE(dm->Trading.OpenOrder(order, msg)) << msg.toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !waiter.receipts.isEmpty(); }, 5000));
        dm->Trading.ReceiptTarget = nullptr;
        const QString billId = waiter.receipts.value(0).BillId;
        EXPECT_TRUE(waiter.receipts.value(0).Done()) << waiter.receipts.value(0).ResultId;
        EXPECT_TRUE(QTest::qWaitFor([&] { return dm->OpenBills.FindBill(billId) != nullptr; }, 5000));
        return billId;
    }

    struct TReceiptCollector : TReceiptTarget
    {
        void OrderReceipt(qint16, const TOrderReceipt &r) override { receipts << r; }
        QList<TOrderReceipt> receipts;
    };

    std::unique_ptr<TAppDM> dm;
};

double stopOf(TAppDM &dm, const QString &billId)
{
    const TCustBillItem *bill = dm.OpenBills.FindBill(billId);
    return bill ? bill->Stop : -1;
}

} // namespace

TEST_F(TradingToolsTest, TrailOnABuyFollowsARisingPathNeverLoosensAndRestsWhileTheLinkIsDown)
{
    ASSERT_TRUE(quote("EURUSD", 1.1000, 1.1002));
    const QString bill = open("EURUSD", false);
    ASSERT_FALSE(bill.isEmpty());

    TTrailingStops trails(dm->Trading);
    QList<qint64> movedAt;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&trails, &TTrailingStops::StopMoved, [&](const QString &, double, double) { movedAt << clock.elapsed(); });

    // Below the product's minimum stop distance (StopPips 10): refused, naming the bound.
    QString msg;
    EXPECT_FALSE(trails.SetTrail(bill, 5, msg));
    EXPECT_TRUE(msg.contains(QLatin1String("10 pips"))) << msg.toStdString();
    EXPECT_EQ(trails.TrailPips(bill), 0);
    EXPECT_FALSE(trails.SetTrail(QStringLiteral("NOSUCHBILL"), 20, msg));

    // 20 pips: the position had no stop, so it gets one at once, 20 pips below the bid.
    ASSERT_TRUE(trails.SetTrail(bill, 20, msg)) << msg.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return movedAt.size() == 1; }, 5000));
    EXPECT_NEAR(stopOf(*dm, bill), 1.0980, 1e-9);

    // Step by step up: the stop follows each step (one change each).
    const double steps[] = {1.1005, 1.1010, 1.1015};
    for (double bid : steps) {
        const qsizetype before = movedAt.size();
        ASSERT_TRUE(quote("EURUSD", bid, bid + 0.0002));
        ASSERT_TRUE(QTest::qWaitFor([&] { return movedAt.size() == before + 1; }, 5000)) << bid;
        EXPECT_NEAR(stopOf(*dm, bill), bid - 0.0020, 1e-9);
    }
    // A tick that leaves the bid where it was moves nothing.
    const int sentBefore = trails.ChangesSent();
    ASSERT_TRUE(quote("EURUSD", 1.1015, 1.1018));
    QTest::qWait(1300);
    EXPECT_EQ(trails.ChangesSent(), sentBefore);

    // A fast rise: at most one change per second, and the stop ends at the last price.
    ASSERT_TRUE(quote("EURUSD", 1.1020, 1.1022));
    ASSERT_TRUE(quote("EURUSD", 1.1025, 1.1027));
    ASSERT_TRUE(quote("EURUSD", 1.1030, 1.1032));
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(stopOf(*dm, bill) - 1.1010) < 1e-9; }, 5000));
    EXPECT_LE(trails.ChangesSent() - sentBefore, 2);
    for (qsizetype i = 1; i < movedAt.size(); ++i)
        EXPECT_GE(movedAt[i] - movedAt[i - 1], TTrailingStops::kMinIntervalMs - 50) << "changes " << i - 1 << " and " << i;

    // A falling path never moves the stop down.
    const int sentAtTop = trails.ChangesSent();
    for (double bid : {1.1025, 1.1015, 1.1012})
        ASSERT_TRUE(quote("EURUSD", bid, bid + 0.0002));
    QTest::qWait(1300);
    EXPECT_EQ(trails.ChangesSent(), sentAtTop);
    EXPECT_NEAR(stopOf(*dm, bill), 1.1010, 1e-9);

    // The trading link drops: quotes still come, but nothing is sent.
    dm->Trading.SetActive(false);
    ASSERT_FALSE(dm->Trading.IsConnected());
    ASSERT_TRUE(quote("EURUSD", 1.1060, 1.1062));
    QTest::qWait(1300);
    EXPECT_EQ(trails.ChangesSent(), sentAtTop);
    EXPECT_EQ(trails.TrailPips(bill), 20);
}

TEST_F(TradingToolsTest, TrailRestsWhileTheServerIsGoneAndCarriesOnAfterTheReconnect)
{
    ASSERT_TRUE(quote("USDCHF", 0.8800, 0.8803));
    const QString bill = open("USDCHF", false);
    TTrailingStops trails(dm->Trading);
    QString msg;
    ASSERT_TRUE(trails.SetTrail(bill, 20, msg)) << msg.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(stopOf(*dm, bill) - 0.8780) < 1e-9; }, 5000));
    const int sent = trails.ChangesSent();

    // The server goes away: the link drops and nothing is sent meanwhile.
    server->Stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dm->Trading.IsConnected(); }, 10000));
    QTest::qWait(1200);
    EXPECT_EQ(trails.ChangesSent(), sent);

    // It comes back (its market replays the path to 0.8800); the desk logs in again by
    // itself and the trail follows the next rise.
    ASSERT_TRUE(server->Start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dm->Trading.IsConnected() && dm->TickContainer.Connection().IsConnected(); }, 30000));
    ASSERT_TRUE(quote("USDCHF", 0.8830, 0.8833));
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(stopOf(*dm, bill) - 0.8810) < 1e-9; }, 10000)) << stopOf(*dm, bill);
    EXPECT_EQ(trails.ChangesSent(), sent + 1);
}

TEST_F(TradingToolsTest, TrailsAreKeptPerAccountAndABrokenFileIsIgnored)
{
    ASSERT_TRUE(quote("NZDUSD", 0.6000, 0.6003));
    const QString bill = open("NZDUSD", true);
    const QString file = TTradingTools::TrailsFile(*dm);
    EXPECT_TRUE(file.endsWith(QStringLiteral("trailing-stops-DM000001.json"))) << file.toStdString();
    double soldStop = 0;
    {
        TTrailingStops trails(dm->Trading);
        trails.SetStoreFile(file);
        QString msg;
        ASSERT_TRUE(trails.SetTrail(bill, 15, msg)) << msg.toStdString();
        // A sell trails above the ask.
        ASSERT_TRUE(QTest::qWaitFor([&] { return stopOf(*dm, bill) > 0; }, 5000));
        soldStop = stopOf(*dm, bill);
        EXPECT_NEAR(soldStop, 0.6003 + 0.0015, 1e-9);
    }
    {
        TTrailingStops again(dm->Trading);
        again.SetStoreFile(file);
        EXPECT_EQ(again.TrailPips(bill), 15);
        // A sell's stop moves down with a falling ask, never up.
        ASSERT_TRUE(quote("NZDUSD", 0.6010, 0.6013));
        QTest::qWait(1200);
        EXPECT_NEAR(stopOf(*dm, bill), soldStop, 1e-9);
        ASSERT_TRUE(quote("NZDUSD", 0.5990, 0.5993));
        ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(stopOf(*dm, bill) - 0.6008) < 1e-9; }, 5000)) << stopOf(*dm, bill);
    }
    for (const QByteArray &broken : {QByteArray("{not json"), QByteArray(R"({"kind":"trailing-stops","version":99,"trails":[]})"),
                                     QByteArray(R"({"kind":"price-alerts","version":1})")}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(broken);
        f.close();
        TTrailingStops trails(dm->Trading);
        trails.SetStoreFile(file);
        EXPECT_TRUE(trails.TrailedBills().isEmpty()) << broken.toStdString();
    }
}

TEST_F(TradingToolsTest, TrailsWaitForThePositionsOfALoginAndEndOnlyWhenTheirBillIsGone)
{
    ASSERT_TRUE(quote("EURGBP", 0.8500, 0.8503));
    const QString bill = open("EURGBP", false);
    const QString file = AccountFileName(dm->Folders(), QStringLiteral("trailing-stops"), dm->Customer.CustId);
    {
        TTrailingStops trails(dm->Trading);
        trails.SetStoreFile(file);
        QString msg;
        ASSERT_TRUE(trails.SetTrail(bill, 20, msg)) << msg.toStdString();
    }
    // Logged out, then in again: the account is logged in and the link up, but its
    // positions are not loaded yet. Neither a check nor the sweep may end the trail.
    dm->Logout();
    int line = 0, serverNo = 0;
    QString msg;
    ASSERT_TRUE(dm->Login(DemoServerProcess::SeedValue("Account.practice", "CustId"),
                          DemoServerProcess::SeedValue("Account.practice", "Password"), 0, line, serverNo, msg))
        << msg.toStdString();
    ASSERT_EQ(dm->OpenBills.Count(), 0);
    TTrailingStops trails(dm->Trading);
    trails.SetStoreFile(file);
    QStringList ended;
    QObject::connect(&trails, &TTrailingStops::TrailEnded, [&](const QString &billId) { ended << billId; });
    trails.CheckAll();
    QTest::qWait(TTrailingStops::kMinIntervalMs + 200);
    EXPECT_TRUE(ended.isEmpty());
    EXPECT_EQ(trails.TrailPips(bill), 20);
    {
        TTrailingStops reread(dm->Trading);
        reread.SetStoreFile(file);
        EXPECT_EQ(reread.TrailPips(bill), 20) << "the stored trail was wiped";
    }
    // Loaded: the position is there and keeps its trail...
    ASSERT_TRUE(dm->LoadAccount(msg)) << msg.toStdString();
    ASSERT_NE(dm->OpenBills.FindBill(bill), nullptr);
    trails.CheckAll();
    EXPECT_TRUE(ended.isEmpty());
    EXPECT_EQ(trails.TrailPips(bill), 20);
    // ...until it is closed.
    TCustBillItem close;
    BuildCloseRequest(*dm->OpenBills.FindBill(bill), dm->Customer.UnitLots(), dm->Customer.UnitLots(), 0, close);
    ASSERT_TRUE(dm->Trading.CloseOrder(close, msg)) << msg.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dm->OpenBills.FindBill(bill) == nullptr; }, 5000));
    trails.CheckAll();
    EXPECT_EQ(ended, QStringList{bill});
    EXPECT_EQ(trails.TrailPips(bill), 0);
}

TEST_F(TradingToolsTest, AnAlertFiresOnceOnTheCrossingTickAndSurvivesARestartWhenNotFired)
{
    ASSERT_TRUE(quote("GBPUSD", 1.2700, 1.2703));
    const QString file = TTradingTools::AlertsFile(*dm);
    int aboveId = 0, belowId = 0;
    {
        TPriceAlerts alerts(dm->TickContainer, &dm->Products);
        alerts.SetStoreFile(file);
        QList<TPriceAlert> fired;
        QObject::connect(&alerts, &TPriceAlerts::Fired, [&](const TPriceAlert &a) { fired << a; });
        QString msg;
        // Already reached: refused with the price in the message.
        EXPECT_FALSE(alerts.Add("GBPUSD", TAlertPrice::Bid, TAlertDirection::Above, 1.2690, {}, msg));
        EXPECT_TRUE(msg.contains(QLatin1String("1.2700"))) << msg.toStdString();
        EXPECT_FALSE(alerts.Add("NOSUCH", TAlertPrice::Bid, TAlertDirection::Above, 1.0, {}, msg));
        ASSERT_TRUE(alerts.Add("GBPUSD", TAlertPrice::Bid, TAlertDirection::Above, 1.2710, "take profit?", msg, &aboveId)) << msg.toStdString();
        ASSERT_TRUE(alerts.Add("gbpusd", TAlertPrice::Ask, TAlertDirection::Below, 1.2690, {}, msg, &belowId)) << msg.toStdString();
        EXPECT_EQ(alerts.Find(aboveId)->SideWhenSet, -1);
        EXPECT_EQ(alerts.Find(belowId)->SideWhenSet, 1);

        ASSERT_TRUE(quote("GBPUSD", 1.2709, 1.2712)); // the ask is above, but the alert watches the bid
        EXPECT_TRUE(fired.isEmpty());
        ASSERT_TRUE(quote("GBPUSD", 1.2711, 1.2714));
        ASSERT_EQ(fired.size(), 1);
        EXPECT_EQ(fired[0].Id, aboveId);
        EXPECT_EQ(fired[0].Note, "take profit?");
        EXPECT_DOUBLE_EQ(fired[0].FiredPrice, 1.2711);
        ASSERT_TRUE(quote("GBPUSD", 1.2700, 1.2703));
        ASSERT_TRUE(quote("GBPUSD", 1.2720, 1.2723));
        EXPECT_EQ(fired.size(), 1);
        EXPECT_TRUE(alerts.Find(aboveId)->Fired);
        EXPECT_EQ(alerts.ActiveCount(), 1);
    }
    // The desk is off while the price falls through the other alert's level...
    ASSERT_TRUE(quote("GBPUSD", 1.2680, 1.2683));
    // ...and after the restart the first tick on the other side fires it, once.
    TPriceAlerts restarted(dm->TickContainer, &dm->Products);
    restarted.SetStoreFile(file);
    ASSERT_EQ(restarted.Alerts().size(), 2);
    EXPECT_TRUE(restarted.Find(aboveId)->Fired);
    EXPECT_FALSE(restarted.Find(belowId)->Fired);
    QList<TPriceAlert> fired;
    QObject::connect(&restarted, &TPriceAlerts::Fired, [&](const TPriceAlert &a) { fired << a; });
    ASSERT_TRUE(quote("GBPUSD", 1.2681, 1.2684));
    ASSERT_EQ(fired.size(), 1);
    EXPECT_EQ(fired[0].Id, belowId);
    ASSERT_TRUE(quote("GBPUSD", 1.2679, 1.2682));
    EXPECT_EQ(fired.size(), 1);
    // New alerts take ids after the stored ones.
    QString msg;
    int next = 0;
    ASSERT_TRUE(restarted.Add("GBPUSD", TAlertPrice::Bid, TAlertDirection::Below, 1.2600, {}, msg, &next));
    EXPECT_GT(next, std::max(aboveId, belowId));
    // With every alert fired the ticks passed the list by; the new one is watched again.
    ASSERT_TRUE(quote("GBPUSD", 1.2599, 1.2602));
    ASSERT_EQ(fired.size(), 2);
    EXPECT_EQ(fired[1].Id, next);
    ASSERT_TRUE(restarted.Add("GBPUSD", TAlertPrice::Bid, TAlertDirection::Below, 1.2500, {}, msg));
    restarted.RemoveFired();
    EXPECT_EQ(restarted.Alerts().size(), 1);

    // A broken file: ignored, nothing listed.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[1, 2");
    f.close();
    TPriceAlerts broken(dm->TickContainer, &dm->Products);
    broken.SetStoreFile(file);
    EXPECT_TRUE(broken.Alerts().isEmpty());
}

TEST_F(TradingToolsTest, CloseAllOfASymbolReportsEachCloseAndNamesTheOneThatStayedOpen)
{
    ASSERT_TRUE(quote("USDJPY", 150.00, 150.02));
    const QStringList bills{open("USDJPY", false), open("USDJPY", true), open("USDJPY", false)};
    const QString other = open("AUDUSD", false);
    TCloseAll closer(dm->Trading);
    EXPECT_EQ(closer.Positions(QStringLiteral("usdjpy")), bills);

    // The second position is closed by a request of its own that the list has not heard
    // of yet: its close in the batch is refused as already closed.
    TCustBillItem early;
    const TCustBillItem *second = dm->OpenBills.FindBill(bills[1]);
    BuildCloseRequest(*second, dm->Customer.UnitLots(), dm->Customer.UnitLots(), 0, early);
    QString msg;
    ASSERT_TRUE(dm->Trading.CloseOrder(early, msg)) << msg.toStdString();

    QStringList reported;
    closer.OnResult = [&](const TCloseAll::TResult &r) { reported << r.BillId; };
    const QList<TCloseAll::TResult> results = closer.Run(QStringLiteral("USDJPY"), 10000);
    ASSERT_EQ(results.size(), 3);
    EXPECT_EQ(reported.size(), 3);
    EXPECT_TRUE(results[0].Closed);
    EXPECT_FALSE(results[1].Closed);
    EXPECT_FALSE(results[1].Message.isEmpty());
    EXPECT_TRUE(results[2].Closed);
    EXPECT_GT(results[0].Price, 0);
    const QString summary = TCloseAll::Summary(results);
    EXPECT_TRUE(summary.startsWith(QLatin1String("2 of 3 positions closed"))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(bills[1])) << summary.toStdString();
    EXPECT_FALSE(summary.contains(bills[0]));
    // The other product's position is left alone; then close all takes every position.
    ASSERT_TRUE(QTest::qWaitFor([&] { return closer.Positions(QStringLiteral("USDJPY")).isEmpty(); }, 5000));
    const QStringList all = closer.Positions();
    EXPECT_TRUE(all.contains(other));
    const QList<TCloseAll::TResult> rest = closer.Run();
    ASSERT_EQ(rest.size(), all.size());
    EXPECT_TRUE(TCloseAll::AllClosed(rest)) << TCloseAll::Summary(rest).toStdString();
    EXPECT_EQ(TCloseAll::Summary(rest), QStringLiteral("%1 position%2 closed.").arg(all.size()).arg(all.size() == 1 ? "" : "s"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return closer.Positions().isEmpty(); }, 5000));
}

TEST_F(TradingToolsTest, CommandLineTrailRunsTheSameTrail)
{
    ASSERT_TRUE(quote("AUDUSD", 0.6500, 0.6502));
    const QString bill = open("AUDUSD", false);
    ASSERT_FALSE(bill.isEmpty());
    dm.reset(); // one session per account: the command line logs in now

    const QStringList login{"--dst", server->DistributionFile(), "--user", DemoServerProcess::SeedValue("Account.practice", "CustId"),
                            "--password", DemoServerProcess::SeedValue("Account.practice", "Password")};
    QProcess tooClose;
    tooClose.start(QStringLiteral(VANTREL_BIN_DIR "/vantrel-cli"), login + QStringList{"trail", bill, "3", "--seconds", "1"});
    ASSERT_TRUE(tooClose.waitForFinished(30000));
    EXPECT_EQ(tooClose.exitCode(), 1);
    EXPECT_TRUE(tooClose.readAllStandardError().contains("at least 10 pips"));

    QProcess cli;
    cli.start(QStringLiteral(VANTREL_BIN_DIR "/vantrel-cli"), login + QStringList{"trail", bill, "10", "--seconds", "6"});
    ASSERT_TRUE(cli.waitForStarted());
    QByteArray out;
    // It sets the first stop from the prices of the login (the feed is still); then the
    // market rises along the path, and falls back 1.5 s later.
    ASSERT_TRUE(QTest::qWaitFor([&] { out += cli.readAllStandardOutput(); return out.contains("\"event\":\"stop\""); }, 20000))
        << out.toStdString() << cli.readAllStandardError().toStdString();
    QFile f(server->PricePathFile());
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("AUDUSD 0.6520 0.6522 1500\nAUDUSD 0.6510 0.6512\n");
    f.close();
    ASSERT_TRUE(cli.waitForFinished(30000));
    out += cli.readAllStandardOutput();
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    QList<double> stops;
    bool ended = false;
    for (const QByteArray &line : out.trimmed().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value("event").toString() == "stop")
            stops << o.value("Stop").toDouble();
        ended = ended || o.value("event").toString() == "ended";
    }
    EXPECT_EQ(stops, (QList<double>{0.6490, 0.6510})) << out.toStdString();
    // The fall to 0.6510 hit the trailed stop: the position closed and the trail ended with it.
    EXPECT_TRUE(ended) << out.toStdString();
}

TEST_F(TradingToolsTest, CommandLineCloseAllPrintsEachResult)
{
    ASSERT_TRUE(quote("USDCAD", 1.3600, 1.3603));
    const QStringList bills{open("USDCAD", false), open("USDCAD", true)};
    const QString other = open("EURUSD", false);
    dm.reset(); // one session per account: the command line logs in now

    const QStringList account{"--dst", server->DistributionFile(), "--user", DemoServerProcess::SeedValue("Account.practice", "CustId"),
                            "--password", DemoServerProcess::SeedValue("Account.practice", "Password")};
    QProcess cli;
    cli.start(QStringLiteral(VANTREL_BIN_DIR "/vantrel-cli"), account + QStringList{"close-all", "usdcad"});
    ASSERT_TRUE(cli.waitForFinished(30000));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    const QJsonArray results = QJsonDocument::fromJson(cli.readAllStandardOutput()).array();
    ASSERT_EQ(results.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(results[i].toObject().value("BillId").toString(), bills[i]);
        EXPECT_TRUE(results[i].toObject().value("Closed").toBool());
        EXPECT_GT(results[i].toObject().value("Price").toDouble(), 1.3);
    }
    // The other product's position stayed open.
    dm = TradingToolsTest::login();
    ASSERT_TRUE(dm);
    EXPECT_NE(dm->OpenBills.FindBill(other), nullptr);
    EXPECT_TRUE(TCloseAll(dm->Trading).Positions(QStringLiteral("USDCAD")).isEmpty());
}
