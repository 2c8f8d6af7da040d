// Charts of real bars from vantrel-server: vantrel-cli chart as a user runs it, and a
// chart fed by a bar store and its ticks.
#include "ChartTestSupport.h"
#include "GPTestSupport.h"
#include "chart/QXChartXMng.h"
#include "chart/StockChart.h"
#include "market/TickContainer.h"
#include "market/ChartData.h"
#include "market/ChartSeries.h"
#include "support/DemoServerSuite.h"
#include "support/Screens.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

using namespace charttest;
using vantrel::chart::TfrmStockChart;
using vantrel::chart::TGP;
using vantrel::chart::TQXChartXMng;

namespace {

// Result of one finished vantrel-cli run: the exit code, stdout (which the tests parse as a JSON
// object) and stderr (which is printed when an assertion fails).
struct CliRun {
    int exit;
    QByteArray out, err;
};

class ChartServerTest : public testsupport::DemoServerSuite {
protected:
    // Puts the demo server's distribution file and the practice account's login ahead of the given
    // command, so every run connects as a user would, then waits up to 60 seconds for the process
    // to finish; the wait's result is not checked.
    static CliRun cli(const QStringList &command)
    {
        const QStringList args = QStringList{"--dst", server->DistributionFile(), "--user", account("practice", "CustId"),
                                             "--password", account("practice", "Password")} + command;
        QProcess p;
        p.start(QStringLiteral(VANTREL_BIN_DIR "/vantrel-cli"), args);
        p.waitForFinished(60000);
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }
    // Counts pixels exactly equal to c in r, edges included: QRect(0, 20, 945, 300) covers x
    // 0..944 and y 20..319. Blended edge pixels of another shade are not counted.
    static int CountColour(const QImage &img, const QRect &r, const QColor &c)
    {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) n += img.pixelColor(x, y) == c;
        return n;
    }
};

} // namespace

TEST_F(ChartServerTest, CliDrawsTheChartOfAProduct)
{
    // The image goes to the screens directory so it can be reviewed; an image left from an earlier
    // run is removed first so it cannot satisfy the checks below.
    const QString png = QDir(testsupport::screensDir()).filePath(QStringLiteral("cli_chart_eurusd_m30.png"));
    QFile::remove(png);
    const CliRun r = cli({"chart", "EURUSD", "30", "--png", png, "--template", "MA;MACD;KDJ", "--size", "1000x640"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    EXPECT_EQ(o.value("symbol").toString(), QStringLiteral("EURUSD"));
    EXPECT_GT(o.value("bars").toInt(), 100);
    // The panes list is expected to follow the --template entries in order.
    EXPECT_EQ(o.value("panes").toArray(), QJsonArray({"MA", "MACD", "KDJ"}));
    const QImage img(png);
    ASSERT_EQ(img.size(), QSize(1000, 640));
    // Candles of both kinds and the last-price line in the price pane (the upper half).
    const QRect price(0, 20, 1000 - 55, 300);
    EXPECT_GT(CountColour(img, price, QColor(255, 0, 0)), 50);
    EXPECT_GT(CountColour(img, price, QColor(0, 201, 0)), 50);
    EXPECT_GT(CountColour(img, price, QColor(0, 0, 255)), 100);
}

TEST_F(ChartServerTest, CliBarsStyleAndSize)
{
    // Written to the temporary directory, so this image is not kept for review.
    const QString png = QDir(testsupport::tempDir()).filePath(QStringLiteral("cli_bars.png"));
    // An empty template asks for no indicators, which leaves only the price pane; --bars 40 limits
    // how many of the newest bars are shown.
    const CliRun r = cli({"chart", "EURUSD", "60", "--png", png, "--template", "", "--bars", "40", "--style", "bar",
                          "--size", "800x400"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    EXPECT_EQ(o.value("shownBars").toInt(), 40) << "the newest 40 bars, as wide as they fit";
    EXPECT_EQ(o.value("panes").toArray().size(), 1);
    const QImage img(png);
    EXPECT_GT(CountColour(img, QRect(0, 20, 745, 360), QColor(0, 0, 255)), 50) << "rising open-high-low-close bars";
    // With --style bar no green candle bodies may appear at all.
    EXPECT_EQ(CountColour(img, QRect(0, 20, 745, 360), QColor(0, 201, 0)), 0) << "no candles";
}

TEST_F(ChartServerTest, CliRefusesBadArgumentsAndReportsAMissingServer)
{
    const QString png = QDir(testsupport::tempDir()).filePath(QStringLiteral("cli_refused.png"));
    // Each case pairs a command with its expected exit code: 2 for a period of 7, a malformed
    // size, an unknown style or a missing --png, and 1 for an unknown symbol.
    struct Case {
        QStringList command;
        int exit;
    } cases[] = {
        {{"chart", "EURUSD", "7", "--png", png}, 2},
        {{"chart", "NOSUCH", "30", "--png", png}, 1},
        {{"chart", "EURUSD", "30", "--png", png, "--size", "12x"}, 2},
        {{"chart", "EURUSD", "30", "--png", png, "--style", "area"}, 2},
        {{"chart", "EURUSD", "30"}, 2},
    };
    for (const Case &c : cases) {
        const CliRun r = cli(c.command);
        EXPECT_EQ(r.exit, c.exit) << c.command.join(' ').toStdString() << ": " << r.err.toStdString();
    }
    // Direct mode with a bar-history port where nobody listens.
    QProcess p;
    // Uses explicit host and ports instead of the distribution file: the trade and quote ports are
    // live, but the history port comes from freePort, so the bar request fails and exit code 3 is
    // expected. The wait is longer than in cli() to leave room for connection timeouts.
    p.start(QStringLiteral(VANTREL_BIN_DIR "/vantrel-cli"),
            {"--host", "127.0.0.1", "--port", QString::number(server->TradePort()), "--tick-port",
             QString::number(server->QuotePort()), "--history-port", QString::number(testsupport::freePort()), "--user",
             account("practice", "CustId"), "--password", account("practice", "Password"), "chart", "EURUSD", "30",
             "--png", png});
    p.waitForFinished(120000);
    EXPECT_EQ(p.exitCode(), 3) << p.readAllStandardError().toStdString();
}

TEST_F(ChartServerTest, ChartFollowsItsBarStore)
{
    TChartDataContainer store;
    store.Host = QStringLiteral("127.0.0.1");
    store.Port = server->HistoryPort();
    store.TickSymbol = QStringLiteral("EURUSD");
    ASSERT_TRUE(store.SetRequest(QStringLiteral("EURUSD"), 1, 5, -5));
    bool loaded = false;
    // Installed before RequestHistory so that an early completion still sets the flag; qWaitFor
    // keeps processing events while it polls.
    store.OnHistoryLoaded = [&](TChartDataContainer *) { loaded = true; };
    ASSERT_TRUE(store.RequestHistory());
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 10000));
    ASSERT_GT(store.Count(), 10);

    auto chart = MakeChart(900, 500);
    chart->AddIndicator(QStringLiteral("MACD"), false);
    TChartSeries series;
    BuildChartSeries(store, series);
    chart->ResetData();
    chart->SetZhouQi(vantrel::chart::TWeekStyle::wsMin1);
    chart->SetDigits(5);
    // Loads the six named columns of the series in order; only the last one passes true as the
    // third argument.
    for (int c = 0; c < 6; ++c)
        chart->LoadSeries(QLatin1String(TChartSeries::kNames[size_t(c)]), series.values[size_t(c)].data(), c == 5,
                          series.Count(), 1500);
    chart->SetStkName(QStringLiteral("EURUSD"));
    // Rebuilt after every series is loaded, so the panes are built from complete data.
    chart->RebuildPanes();
    // The chart frame's hand-over of bar changes.
    store.OnBarUpdate = [&](TChartDataContainer *, const TTickRecord &tick, bool isNew, TChartData *bar) {
        chart->SetLastTick(tick);
        if (isNew) {
            const QDateTime t = QDateTime::fromSecsSinceEpoch(bar->StartTime);
            // The date is packed as year*10000 + month*100 + day, and the time as hour*100 +
            // minute (14:35 becomes 1435).
            chart->UpdateSeries(QStringLiteral("date"), true, false, t.date().year() * 10000 + t.date().month() * 100 + t.date().day());
            chart->UpdateSeries(QStringLiteral("time"), true, false, t.time().hour() * 100 + t.time().minute());
            chart->UpdateSeries(QStringLiteral("open"), true, false, bar->Open);
        }
        // High, low and close are updated on every tick, and they append only when isNew; of all
        // the updates, only close passes true as the third argument.
        chart->UpdateSeries(QStringLiteral("high"), isNew, false, bar->High);
        chart->UpdateSeries(QStringLiteral("low"), isNew, false, bar->Low);
        chart->UpdateSeries(QStringLiteral("close"), isNew, true, bar->Close);
    };
    chart->SetLeftBar(3); // scrolled back into history
    Render(*chart);
    ASSERT_EQ(chart->LeftBar(), 3);
    const int before = chart->BarCount();
    const TChartData *last = store.LastBar();
    TTickRecord tick{};
    std::memcpy(tick.Symbol, "EURUSD", 6);
    // The bid is the last close plus 0.0007, rounded to five decimals to match SetDigits(5), so
    // the later comparison with the stored close is exact.
    tick.Bid = std::round((last->Close + 0.0007) * 100000) / 100000;
    tick.Ask = tick.Bid + 0.0002;
    tick.Time = qint32(last->StartTime + 60); // the next minute: a new bar
    // The test expects this tick to reach the chart through OnBarUpdate and add exactly one bar.
    store.ApplyTick(tick);
    Render(*chart);
    EXPECT_EQ(chart->BarCount(), before + 1);
    EXPECT_EQ(chart->LeftBar(), 3) << "a view scrolled back holds still";
    chart->ScrollToNewest();
    Render(*chart);
    EXPECT_EQ(chart->Pane(0).EndBar, before + 1) << "End brings the newest bars back";
    const auto *close = chart->Pane(0).Engine().FindVar("close");
    // Index before is the newly added bar, because indices run from 0 to before.
    EXPECT_DOUBLE_EQ(close->Values[size_t(before)], tick.Bid);
    EXPECT_EQ(chart->LastTick().Time, tick.Time);
    testsupport::saveScreen(chart.get(), QStringLiteral("chart_live_m1"));
    // The same chart with the cross-hair on a bar.
    chart->SetShowCursor(true);
    // CursorBar should be FirstBar plus the x offset divided by the bar width with integer
    // division: at Scale 8, 560 / 8 puts the cursor on FirstBar + 70.
    MoveTo(*chart, {560, 230});
    testsupport::saveScreen(chart.get(), QStringLiteral("chart_live_m1_crosshair"));
    EXPECT_EQ(chart->Pane(0).CursorBar, chart->Pane(0).FirstBar + 560 / chart->Scale());
}

// Two chart tabs of the desk's tab manager on the demo server: their histories come from
// its bar-history port, and live ticks from its quote stream extend both charts, the one
// shown and the one behind it.
TEST_F(ChartServerTest, TwoTabsFollowLiveTicks)
{
    const QString dir = QDir(testsupport::tempDir()).filePath(QStringLiteral("live_tabs"));
    QDir().mkpath(dir);
    // The temporary directory acts as the manager's data directory; the chartind.dat written below
    // lists MA and MACD, one per CRLF line, which is why each chart ends up with two technical
    // windows.
    QFile::copy(QStringLiteral(VANTREL_SOURCE_DIR "/data/Chart.ind"), QDir(dir).filePath(QStringLiteral("Chart.ind")));
    {
        QFile t(QDir(dir).filePath(QStringLiteral("chartind.dat")));
        ASSERT_TRUE(t.open(QIODevice::WriteOnly));
        t.write("MA\r\nMACD\r\n");
    }
    TTickContainer ticks;
    // Each symbol is registered with its point size and digit count: five digits for EURUSD, three
    // for USDJPY.
    ticks.AddSymbol(QStringLiteral("EURUSD"), QStringLiteral("EURUSD"), 0.00001, 5);
    ticks.AddSymbol(QStringLiteral("USDJPY"), QStringLiteral("USDJPY"), 0.001, 3);
    ticks.Host = QStringLiteral("127.0.0.1");
    ticks.Port = server->QuotePort();

    TQXChartXMng mng(nullptr, dir);
    mng.Host = QStringLiteral("127.0.0.1");
    mng.Port = server->HistoryPort();
    // Bar histories come from the history port, while live ticks come from this store, which
    // connects to the quote port.
    mng.SetTickStore(&ticks);
    mng.resize(1000, 620);
    mng.show();
    mng.CreatePlaceholder();
    TfrmStockChart *eur = mng.OpenChart(QStringLiteral("EURUSD"), QStringLiteral("EURUSD"), QStringLiteral("EURUSD"), 5, 1);
    TfrmStockChart *jpy = mng.OpenChart(QStringLiteral("USDJPY"), QStringLiteral("USDJPY"), QStringLiteral("USDJPY"), 3, 1);
    ASSERT_TRUE(eur && jpy);
    ASSERT_TRUE(QTest::qWaitFor([&] { return eur->Loaded() && jpy->Loaded(); }, 10000));
    EXPECT_EQ(mng.count(), 2);
    EXPECT_EQ(eur->Chart->TechWindows(), 2) << "MA on the price pane, MACD below";

    std::map<QString, int> seen;
    TTickUpdateObserver follower;
    follower.OnTick = [&](TTickUpdateObserver &, const TTickRecord &tick) {
        // Symbol is a fixed-size char array that may fill up without a terminating null, so
        // strnlen keeps the read within it.
        ++seen[QString::fromLatin1(tick.Symbol, int(strnlen(tick.Symbol, sizeof tick.Symbol)))];
        mng.ApplyTick(tick);
    };
    ticks.AddFollower(&follower);
    ticks.Start();
    // A chart counts as caught up when its last close equals the store's latest bid for its symbol
    // and its last tick time matches; it is false before any tick arrives or if no close series
    // exists.
    const auto follows = [&](TfrmStockChart *frame) {
        TTickRecord last{};
        if (!ticks.GetLastTick(frame->Symbol(), last)) return false;
        const auto *close = frame->Chart->Pane(0).Engine().FindVar("close");
        return close && close->Count > 0 && close->Values[size_t(close->Count - 1)] == last.Bid &&
               frame->Chart->LastTick().Time == last.Time;
    };
    // Requires at least three ticks per symbol and both charts caught up within 15 seconds; on
    // failure the two counts are printed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen["EURUSD"] >= 3 && seen["USDJPY"] >= 3 && follows(eur) && follows(jpy); },
                                15000))
        << seen["EURUSD"] << " " << seen["USDJPY"];
    // Stopping the stream and removing the follower first means no further ticks change the charts
    // while they are checked and captured.
    ticks.Stop();
    ticks.RemoveFollower(&follower);
    // The chart opened last is expected to be the active tab.
    EXPECT_EQ(mng.ActiveChart(), jpy);
    // A short wait lets pending paint events run before the capture.
    QTest::qWait(40);
    testsupport::saveScreen(&mng, QStringLiteral("chart_tabs_live_usdjpy"));
    mng.setCurrentIndex(0);
    QTest::qWait(40);
    // The EURUSD chart was hidden while ticks arrived, yet it must still show its newest bars once
    // its tab is selected.
    EXPECT_EQ(eur->Chart->Pane(0).EndBar, eur->Chart->BarCount()) << "the newest bars in view";
    testsupport::saveScreen(&mng, QStringLiteral("chart_tabs_live_eurusd"));
}
