// The chart tabs: the frame that joins a bar store with a chart, and the tab manager
// (placeholder, keys, the five-tab limit, close buttons, captions, the template file,
// period changes, ticks, closing tabs at awkward moments, the indicator settings),
// against a scripted bar-history server.
#include "ChartTestSupport.h"
#include "GPTestSupport.h"
#include "ModalScript.h"
#include "chart/DrawingStore.h"
#include "foundation/AppPaths.h"
#include "chart/FigurePainter.h"
#include "chart/GP.h"
#include "chart/IndicatorsCfg.h"
#include "chart/QXChartXMng.h"
#include "chart/StockChart.h"
#include "market/ChartBars.h"
#include "market/ChartData.h"
#include "market/TickContainer.h"
#include "records/TickClock.h"
#include "support/BarHistoryPeer.h"
#include "support/Screens.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <set>

using namespace charttest;
using chartbars::TBarRecord;
using testsupport::BarHistoryPeer;
using vantrel::chart::TfrmStockChart;
using vantrel::chart::TGP;
using vantrel::chart::TQXChartTabSheet;
using vantrel::chart::TQXChartXMng;
namespace tools = vantrel::chart::tools;

namespace {

constexpr int kBars = 300;

double BasePrice(const QString &symbol) { return symbol.startsWith(QLatin1String("USD")) ? 150.0 : 1.1 + symbol.size() * 0.01; }

// kBars bars of a period up to the bar that holds the local clock's now.
std::vector<TBarRecord> RecentBars(int period, double price)
{
    std::vector<TBarRecord> bars;
    const qint64 last = chartbars::BarStart(period, LocalClockSeconds());
    for (int i = 0; i < kBars; ++i) {
        const double o = price * (1 + 0.01 * std::sin(i / 9.0)), c = o * (1 + (i % 3 - 1) * 0.001);
        bars.push_back({quint32(last - qint64(kBars - 1 - i) * period * 60), o, std::min(o, c) * 0.999,
                        std::max(o, c) * 1.001, c, 0});
    }
    return bars;
}

TTickRecord Tick(const char *symbol, double bid, qint64 time)
{
    TTickRecord t{};
    std::strncpy(t.Symbol, symbol, sizeof t.Symbol);
    t.Bid = bid;
    t.Ask = bid + 0.0002;
    t.Time = qint32(time);
    return t;
}

class ChartTabs : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int n = 0;
        dir = QDir(testsupport::tempDir()).filePath(QStringLiteral("tabs%1").arg(++n));
        QDir().mkpath(dir);
        QFile::copy(QStringLiteral(VANTREL_SOURCE_DIR "/data/Chart.ind"), QDir(dir).filePath(QStringLiteral("Chart.ind")));
        // Every request is answered with recent bars, unless its symbol is held back.
        peer.OnRequest = [this](const BarHistoryPeer::Request &r) -> std::vector<QByteArray> {
            if (silent.count(r.dataSymbol)) return {};
            return {BarHistoryPeer::Answer(r.record, RecentBars(r.period, BasePrice(r.dataSymbol)))};
        };
    }

    void WriteTemplate(const QByteArray &bytes)
    {
        QFile f(QDir(dir).filePath(QStringLiteral("chartind.dat")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    TQXChartXMng &Manager()
    {
        if (!mng) {
            mng = std::make_unique<TQXChartXMng>(nullptr, dir);
            mng->Host = QStringLiteral("127.0.0.1");
            mng->Port = peer.Port();
            mng->SetServerTimeZone(-5);
            mng->SetTickStore(&ticks);
            mng->resize(900, 560);
            mng->show();
            mng->CreatePlaceholder();
        }
        return *mng;
    }

    TfrmStockChart *Open(const QString &symbol, int period = 30)
    {
        return Manager().OpenChart(symbol, symbol, symbol, 5, period);
    }

    static bool WaitLoaded(TfrmStockChart *frame)
    {
        return frame && QTest::qWaitFor([&] { return frame->Loaded(); }, 5000);
    }

    // Opens a chart, waits for its bars, gives it the focus and paints it; none on failure.
    TfrmStockChart *OpenFocused(const QString &symbol)
    {
        TfrmStockChart *frame = Open(symbol);
        if (!WaitLoaded(frame)) return nullptr;
        Focus(*frame->Chart);
        frame->Chart->grab();
        return frame;
    }

    static void FreeClosedTabs() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    QString dir;
    BarHistoryPeer peer;
    std::set<QString> silent;
    TTickReplay ticks;
    std::unique_ptr<TQXChartXMng> mng;
};

} // namespace

TEST(ChartTabCaptions, PeriodCaptions)
{
    const std::pair<int, const char *> cases[] = {{1, "M1"},    {5, "M5"},    {10, "M10"},   {15, "M15"},
                                                  {30, "M30"},  {60, "H1"},   {120, "H2"},   {240, "H4"},
                                                  {1440, "D1"}, {10080, "W1"}, {43200, "MN"}, {7, ""}};
    for (const auto &[minutes, caption] : cases) EXPECT_EQ(TQXChartXMng::PeriodCaption(minutes), QLatin1String(caption)) << minutes;
    EXPECT_EQ(TQXChartXMng::TabCaption(QStringLiteral("欧元美元"), 120), QStringLiteral("欧元美元,H2"));
    EXPECT_EQ(TQXChartXMng::TabCaption(QStringLiteral("EURUSD"), 7), QStringLiteral("EURUSD,"));
}

// The first chart takes over the placeholder; its history arrives and is handed to the
// chart with the template's indicators; the lone tab has no close button.
TEST_F(ChartTabs, FirstChartTakesOverThePlaceholder)
{
    TQXChartXMng &m = Manager();
    ASSERT_EQ(m.count(), 1);
    EXPECT_TRUE(m.tabText(0).isEmpty());
    EXPECT_EQ(m.Sheet(0)->Period, 30);
    EXPECT_FALSE(m.tabsClosable());
    EXPECT_EQ(m.tabPosition(), QTabWidget::South);
    QSignalSpy active(&m, &TQXChartXMng::OnChartActiveEvent);
    TfrmStockChart *frame = m.OpenChart(QStringLiteral("欧元美元"), QStringLiteral("EURUSD"), QStringLiteral("EURUSD"), 5, 30);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(m.count(), 1) << "no second tab";
    EXPECT_EQ(m.tabText(0), QStringLiteral("欧元美元,M30"));
    EXPECT_FALSE(m.tabsClosable());
    ASSERT_EQ(active.count(), 1);
    EXPECT_EQ(active[0][0].toString(), QStringLiteral("EURUSD"));
    EXPECT_EQ(active[0][1].toInt(), 30);
    ASSERT_TRUE(WaitLoaded(frame));
    ASSERT_EQ(peer.Requests().size(), 1u);
    EXPECT_EQ(peer.Requests()[0].dataSymbol, QStringLiteral("EURUSD"));
    EXPECT_EQ(peer.Requests()[0].period, 30);
    EXPECT_EQ(peer.Requests()[0].digits, 5);
    EXPECT_EQ(peer.Requests()[0].timeZone, -5);
    TGP &chart = *frame->Chart;
    EXPECT_EQ(chart.BarCount(), kBars);
    EXPECT_EQ(chart.Template(), QStringList{QStringLiteral("MA")}) << "no chartind.dat: MA";
    EXPECT_EQ(chart.StkName(), QStringLiteral("欧元美元"));
    EXPECT_EQ(chart.StkLabel(), QStringLiteral("EURUSD"));
    EXPECT_EQ(chart.Week(), QStringLiteral("30分钟"));
    EXPECT_EQ(chart.FormatStr(), QStringLiteral("%7.5f"));
    EXPECT_EQ(chart.Digits(), 5);
    EXPECT_EQ(chart.Pane(0).Engine().TechName(), "ma");
    m.grab();
    testsupport::saveScreen(&m, QStringLiteral("chart_tab_first"));
}

// The key is the symbol (any letter case) and the period the tab was opened with; the
// five-tab limit comes after the key, so an open chart is always reachable.
TEST_F(ChartTabs, KeysAndTheFiveTabLimit)
{
    TQXChartXMng &m = Manager();
    const char *symbols[] = {"EURUSD", "GBPUSD", "USDJPY", "AUDUSD", "XAUUSD"};
    for (const char *s : symbols) ASSERT_NE(Open(QLatin1String(s)), nullptr) << s;
    ASSERT_EQ(m.count(), 5);
    EXPECT_TRUE(m.tabsClosable());
    for (int i = 0; i < 5; ++i) EXPECT_NE(m.tabBar()->tabButton(i, QTabBar::RightSide), nullptr) << "close button " << i;
    EXPECT_EQ(Open(QStringLiteral("USDCHF")), nullptr) << "a sixth chart";
    EXPECT_EQ(m.count(), 5);
    TfrmStockChart *eur = Open(QStringLiteral("eurusd"));
    ASSERT_NE(eur, nullptr) << "an open chart is reached with five tabs";
    EXPECT_EQ(m.currentIndex(), 0);
    EXPECT_EQ(m.count(), 5);

    // After a change to H1 the tab still answers to its opening period.
    ASSERT_TRUE(WaitLoaded(eur));
    EXPECT_TRUE(m.ChangePeriod(60));
    EXPECT_EQ(m.tabText(0), QStringLiteral("EURUSD,H1"));
    EXPECT_EQ(m.Sheet(0)->Period, 30);
    m.setCurrentIndex(3);
    EXPECT_EQ(Open(QStringLiteral("EURUSD"), 30), eur);
    EXPECT_EQ(m.currentIndex(), 0);
    EXPECT_EQ(Open(QStringLiteral("EURUSD"), 60), nullptr) << "an H1 key is a new chart, refused with five tabs";
    for (int i = 0; i < 5; ++i) WaitLoaded(m.Sheet(i)->Frame());
    testsupport::saveScreen(&m, QStringLiteral("chart_tabs_five"));
}

// A lone tab cannot be closed and shows no close button; with several, each has one and
// closing frees the tab with its chart and store.
TEST_F(ChartTabs, CloseButtonsAndTheLoneTab)
{
    TQXChartXMng &m = Manager();
    Open(QStringLiteral("EURUSD"));
    EXPECT_FALSE(m.CloseTab(0));
    EXPECT_EQ(m.count(), 1);
    Open(QStringLiteral("GBPUSD"));
    ASSERT_TRUE(m.tabsClosable());
    QPointer<TQXChartTabSheet> gbp = m.Sheet(1);
    QPointer<TfrmStockChart> frame = gbp->Frame();
    QSignalSpy active(&m, &TQXChartXMng::OnChartActiveEvent);
    QTest::mouseClick(m.tabBar()->tabButton(1, QTabBar::RightSide), Qt::LeftButton);
    EXPECT_EQ(m.count(), 1);
    EXPECT_FALSE(m.tabsClosable()) << "the lone tab hides its close button";
    ASSERT_GE(active.count(), 1);
    EXPECT_EQ(active.last()[0].toString(), QStringLiteral("EURUSD"));
    FreeClosedTabs();
    EXPECT_TRUE(gbp.isNull());
    EXPECT_TRUE(frame.isNull());
}

// chartind.dat: names trimmed (CR LF too), empty lines skipped, at most as many as the
// chart has panes; a missing or empty file gives MA. Indicator panes come with the history.
TEST_F(ChartTabs, TemplateFile)
{
    const struct {
        const char *bytes; // null: no file
        QStringList names;
        int panes;
    } cases[] = {
        {nullptr, {"MA"}, 1},
        {"", {"MA"}, 1},
        {"\r\n  \r\n\r\n", {"MA"}, 1},
        {"MACD\r\nKDJ\r\n", {"MACD", "KDJ"}, 3},
        {"  rsi \n\nMA\r\nBOLL", {"RSI", "MA", "BOLL"}, 2},
        {"MACD\r\nKDJ\r\nRSI\r\nDMI\r\nCCI\r\nBIAS\r\n", {"MACD", "KDJ", "RSI"}, 4},
    };
    int k = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes ? c.bytes : "(no file)");
        SetUp();
        mng.reset();
        if (c.bytes) WriteTemplate(c.bytes);
        TfrmStockChart *frame = Open(QStringLiteral("EURUSD"));
        ASSERT_TRUE(WaitLoaded(frame));
        EXPECT_EQ(frame->Chart->Template(), c.names);
        EXPECT_EQ(frame->Chart->TechWindows(), c.panes);
        if (++k == 4) testsupport::saveScreen(mng.get(), QStringLiteral("chart_tab_template_two_panes"));
    }
    WriteTemplate(QByteArray(200000, 'A'));
    EXPECT_LE(Manager().TemplateNames().size(), 1) << "a huge file is read only so far";
}

// The placeholder shows no chart: a period change there asks nothing and waits for nothing.
TEST_F(ChartTabs, PeriodChangeOnThePlaceholderDoesNothing)
{
    TQXChartXMng &m = Manager();
    m.ProxyType = 2; // SOCKS4 in front of a peer that would hold any connect for a while
    m.ProxyHost = QStringLiteral("127.0.0.1");
    m.ProxyPort = peer.Port();
    peer.Socks4GrantDelayMs = 2000;
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(m.ChangePeriod(60));
    EXPECT_LT(timer.elapsed(), 500);
    QTest::qWait(50);
    EXPECT_EQ(peer.Connections(), 0);
    EXPECT_TRUE(peer.Requests().empty());
    EXPECT_TRUE(m.tabText(0).isEmpty());
}

// A period change asks again over the same connection; the new history removes the
// figures and gives the chart its new period.
TEST_F(ChartTabs, PeriodChangeReloadsAndRemovesFigures)
{
    TQXChartXMng &m = Manager();
    TfrmStockChart *frame = OpenFocused(QStringLiteral("EURUSD"));
    ASSERT_TRUE(frame);
    TGP &chart = *frame->Chart;
    m.StartDrawing(tools::LineTrend);
    EXPECT_TRUE(chart.DrawingTool().Armed);
    QTest::mousePress(&chart, Qt::LeftButton, {}, {200, 250});
    MoveWithButton(chart, {400, 120});
    QTest::mouseRelease(&chart, Qt::LeftButton, {}, {400, 120});
    ASSERT_EQ(chart.Pane(0).Drawings.size(), 1u);
    testsupport::saveScreen(&m, QStringLiteral("chart_tab_with_trend_line"));

    ASSERT_TRUE(m.ChangePeriod(5));
    EXPECT_FALSE(frame->Loaded());
    EXPECT_EQ(chart.Pane(0).Drawings.size(), 1u) << "the figures go when the new history arrives";
    ASSERT_TRUE(WaitLoaded(frame));
    EXPECT_TRUE(chart.Pane(0).Drawings.empty());
    EXPECT_EQ(chart.ZhouQi(), vantrel::chart::TWeekStyle::wsMin5);
    EXPECT_EQ(m.tabText(0), QStringLiteral("EURUSD,M5"));
    EXPECT_EQ(peer.Connections(), 1) << "the same connection";
    ASSERT_EQ(peer.Requests().size(), 2u);
    EXPECT_EQ(peer.Requests()[1].period, 5);
    EXPECT_FALSE(m.ChangePeriod(5)) << "the same period again asks nothing";
}

// Ticks reach every chart of their symbol and no other; a burst of ticks paints the
// shown chart at most once per display frame, and a chart that is not shown not at all.
TEST_F(ChartTabs, TicksExtendTheChartsOfTheirSymbolOnly)
{
    TQXChartXMng &m = Manager();
    TfrmStockChart *eur = Open(QStringLiteral("EURUSD"), 1);
    TfrmStockChart *gbp = Open(QStringLiteral("GBPUSD"), 1);
    ASSERT_TRUE(WaitLoaded(eur) && WaitLoaded(gbp));
    ASSERT_EQ(m.ActiveChart(), gbp);
    QTest::qWait(50);
    const int gbpRenders = gbp->Chart->PaneRenderCount(), eurRenders = eur->Chart->PaneRenderCount();
    const double gbpClose = gbp->Chart->Pane(0).Engine().FindVar("close")->Values[kBars - 1];

    const qint64 nextMinute = chartbars::BarStart(1, LocalClockSeconds()) + 60;
    m.ApplyTick(Tick("EURUSD", 1.2345, nextMinute + 1));
    EXPECT_EQ(eur->Chart->BarCount(), kBars + 1) << "a new bar";
    EXPECT_EQ(eur->Chart->LastTick().Bid, 1.2345);
    EXPECT_EQ(gbp->Chart->BarCount(), kBars);
    EXPECT_EQ(gbp->Chart->Pane(0).Engine().FindVar("close")->Values[kBars - 1], gbpClose);
    m.ApplyTick(Tick("USDCHF", 0.9, nextMinute + 2));
    EXPECT_EQ(eur->Chart->BarCount(), kBars + 1);

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 400; ++i) {
        m.ApplyTick(Tick("GBPUSD", 1.25 + i * 1e-5, nextMinute + 3));
        if (i % 20 == 0) QCoreApplication::processEvents();
    }
    QTest::qWait(60);
    const double elapsed = double(timer.elapsed());
    EXPECT_DOUBLE_EQ(gbp->Chart->Pane(0).Engine().FindVar("close")->Values[kBars], 1.25 + 399 * 1e-5);
    const int renders = gbp->Chart->PaneRenderCount() - gbpRenders;
    EXPECT_GE(renders, 1);
    EXPECT_LE(renders, int(elapsed / 16) + 1) << "at most one paint a frame for 400 ticks";
    EXPECT_EQ(eur->Chart->PaneRenderCount(), eurRenders) << "the hidden chart does not paint";
    m.setCurrentIndex(m.indexOf(eur->parentWidget()));
    QTest::qWait(30);
    EXPECT_GT(eur->Chart->PaneRenderCount(), eurRenders) << "it paints once it is shown";
    EXPECT_EQ(eur->Chart->Pane(0).EndBar, kBars + 1);
}

// On the desk a delivery's ticks move a chart's newest bar once, at its end: the series
// take the bar's highest high, lowest low and last close then; a tick that opens a bar
// is shown at once, after the moves before it.
TEST_F(ChartTabs, BarsMoveOncePerDeliveryOfTicks)
{
    TQXChartXMng &m = Manager();
    m.SetBarsPerDelivery(true);
    TfrmStockChart *eur = Open(QStringLiteral("EURUSD"), 1);
    ASSERT_TRUE(WaitLoaded(eur));
    const auto *close = eur->Chart->Pane(0).Engine().FindVar("close");
    const auto *high = eur->Chart->Pane(0).Engine().FindVar("high");
    const qint64 nextMinute = chartbars::BarStart(1, LocalClockSeconds()) + 60;
    m.ApplyTick(Tick("EURUSD", 1.2000, nextMinute + 1));
    ASSERT_EQ(eur->Chart->BarCount(), kBars + 1) << "a new bar at once";
    EXPECT_DOUBLE_EQ(close->Values[kBars], 1.2000);
    m.ApplyTick(Tick("EURUSD", 1.2050, nextMinute + 2));
    m.ApplyTick(Tick("EURUSD", 1.2010, nextMinute + 3));
    EXPECT_DOUBLE_EQ(close->Values[kBars], 1.2000) << "the moves wait for the end of the delivery";
    m.TicksDone();
    EXPECT_DOUBLE_EQ(close->Values[kBars], 1.2010);
    EXPECT_DOUBLE_EQ(high->Values[kBars], 1.2050);
    EXPECT_EQ(eur->Chart->LastTick().Bid, 1.2010);
    // A move, then the next bar in the same delivery: the bar it ends keeps its last move.
    m.ApplyTick(Tick("EURUSD", 1.2070, nextMinute + 4));
    m.ApplyTick(Tick("EURUSD", 1.2030, nextMinute + 65));
    ASSERT_EQ(eur->Chart->BarCount(), kBars + 2);
    EXPECT_DOUBLE_EQ(close->Values[kBars], 1.2070);
    EXPECT_DOUBLE_EQ(high->Values[kBars], 1.2070);
    EXPECT_DOUBLE_EQ(close->Values[kBars + 1], 1.2030);
    // Off again: a pending move is shown, and each tick at once after it.
    m.ApplyTick(Tick("EURUSD", 1.2040, nextMinute + 66));
    m.SetBarsPerDelivery(false);
    EXPECT_DOUBLE_EQ(close->Values[kBars + 1], 1.2040);
    m.ApplyTick(Tick("EURUSD", 1.2045, nextMinute + 67));
    EXPECT_DOUBLE_EQ(close->Values[kBars + 1], 1.2045);
}

// The current tick brings a fresh history up to date at once.
TEST_F(ChartTabs, CurrentTickAppliedWhenTheHistoryArrives)
{
    ticks.AddSymbol(QStringLiteral("EURUSD"), QStringLiteral("EURUSD"), 0.00001, 5);
    ticks.AcceptTick(Tick("EURUSD", 1.4321, 0)); // stamped with the local clock
    TfrmStockChart *frame = Open(QStringLiteral("EURUSD"), 1);
    ASSERT_TRUE(WaitLoaded(frame));
    const auto *close = frame->Chart->Pane(0).Engine().FindVar("close");
    EXPECT_DOUBLE_EQ(close->Values[size_t(close->Count - 1)], 1.4321);
}

// A tab closed while its history answer is outstanding goes with its store; the late
// answer finds nobody.
TEST_F(ChartTabs, TabClosedWhileItsHistoryIsOutstanding)
{
    TQXChartXMng &m = Manager();
    silent.insert(QStringLiteral("GBPUSD"));
    ASSERT_TRUE(WaitLoaded(Open(QStringLiteral("EURUSD"))));
    QPointer<TfrmStockChart> gbp = Open(QStringLiteral("GBPUSD"));
    ASSERT_TRUE(peer.WaitForRequests(2));
    EXPECT_FALSE(gbp->Loaded());
    EXPECT_TRUE(m.CloseTab(1));
    FreeClosedTabs();
    EXPECT_TRUE(gbp.isNull());
    peer.SendToAll(BarHistoryPeer::Answer(QStringLiteral("GBPUSD"), 30, RecentBars(30, 1.3)));
    QTest::qWait(100);
    EXPECT_EQ(m.count(), 1);
    EXPECT_TRUE(m.ActiveChart()->Loaded());
}

// A tab closed by its close button while its chart still waits for its connect: the
// opening returns no chart, nothing is sent for it, nothing crashes.
TEST_F(ChartTabs, TabClosedDuringItsConnectWait)
{
    TQXChartXMng &m = Manager();
    ASSERT_TRUE(WaitLoaded(Open(QStringLiteral("EURUSD"))));
    BarHistoryPeer proxy;
    proxy.Socks4GrantDelayMs = 400;
    m.ProxyType = 2;
    m.ProxyHost = QStringLiteral("127.0.0.1");
    m.ProxyPort = proxy.Port();
    QTimer::singleShot(100, [&] {
        ASSERT_EQ(m.count(), 2) << "the tab is in place during the wait";
        QTest::mouseClick(m.tabBar()->tabButton(1, QTabBar::RightSide), Qt::LeftButton);
    });
    EXPECT_EQ(Open(QStringLiteral("GBPUSD")), nullptr);
    FreeClosedTabs();
    QTest::qWait(500);
    EXPECT_EQ(m.count(), 1);
    EXPECT_TRUE(proxy.Requests().empty());
}

// Ticks go to the charts over a snapshot: a chart that closes tabs (its own among them)
// while it handles a tick neither frees a chart in use nor stops the others' ticks.
TEST_F(ChartTabs, TabsClosedWhileATickIsHandedOut)
{
    TQXChartXMng &m = Manager();
    TfrmStockChart *m1 = Open(QStringLiteral("EURUSD"), 1);
    TfrmStockChart *m5 = Open(QStringLiteral("EURUSD"), 5);
    TfrmStockChart *m15 = Open(QStringLiteral("EURUSD"), 15);
    ASSERT_TRUE(WaitLoaded(m1) && WaitLoaded(m5) && WaitLoaded(m15));
    QPointer<TfrmStockChart> g5(m5), g15(m15);
    auto original = m1->Store().OnBarUpdate;
    m1->Store().OnBarUpdate = [&, original](TChartDataContainer *s, const TTickRecord &t, bool isNew, TChartData *bar) {
        original(s, t, isNew, bar);
        m.CloseTab(m.indexOf(g5->parentWidget()));
        m.CloseTab(m.indexOf(m1->parentWidget()));
        QCoreApplication::processEvents(); // the event loop runs inside the handler
    };
    const int before = m15->Chart->BarCount();
    m.ApplyTick(Tick("EURUSD", 1.2, chartbars::BarStart(15, LocalClockSeconds()) + 15 * 60 + 5));
    EXPECT_FALSE(g5.isNull()) << "still alive while the tick is handed out";
    EXPECT_EQ(m15->Chart->BarCount(), before + 1) << "the remaining chart got the tick";
    FreeClosedTabs();
    EXPECT_TRUE(g5.isNull());
    EXPECT_EQ(m.count(), 1);
    EXPECT_EQ(m.ActiveChart(), g15.data());
}

// The settings dialog in design mode on the shared library: on OK the library is saved
// to its file and every chart is rebuilt with the new definitions.
TEST_F(ChartTabs, IndicatorSettingsSaveTheLibraryAndRebuildEveryChart)
{
    TQXChartXMng &m = Manager();
    m.SetDesignMode(true);
    TfrmStockChart *a = Open(QStringLiteral("EURUSD"));
    TfrmStockChart *b = Open(QStringLiteral("GBPUSD"));
    ASSERT_TRUE(WaitLoaded(a) && WaitLoaded(b));
    ModalScript script;
    script.Then([](QWidget *w) {
        auto *d = qobject_cast<vantrel::chart::TfrmIndicatorsCfg *>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->AddButton()->isVisible()) << "design mode";
        EXPECT_EQ(d->windowTitle(), QStringLiteral("MA - 均线"));
        d->ParameterGrid()->item(0, 1)->setText(QStringLiteral("7"));
        testsupport::saveScreen(d, QStringLiteral("chart_indicator_settings_design"));
        d->OkButton()->click();
    });
    EXPECT_TRUE(m.ShowIndicatorSettings());
    vantrel::formula::TIndicators saved;
    ASSERT_TRUE(saved.LoadStore(QDir(dir).filePath(QStringLiteral("Chart.ind")).toStdString()));
    EXPECT_EQ(saved.Find("MA")->Parameters.Item(0).Value, "7");
    for (TfrmStockChart *f : {a, b})
        EXPECT_NE(f->Chart->Pane(0).Engine().Source().find(",7);"), std::string::npos) << f->Symbol().toStdString();

    script.Then([](QWidget *w) { qobject_cast<QDialog *>(w)->reject(); });
    const QByteArray file = [&] {
        QFile f(QDir(dir).filePath(QStringLiteral("Chart.ind")));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    EXPECT_FALSE(m.ShowIndicatorSettings());
    QFile f(QDir(dir).filePath(QStringLiteral("Chart.ind")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), file) << "Cancel writes nothing";
}

// The main window's chart commands act on the active chart.
TEST_F(ChartTabs, ChartCommandsActOnTheActiveChart)
{
    TQXChartXMng &m = Manager();
    TfrmStockChart *a = Open(QStringLiteral("EURUSD"));
    TfrmStockChart *b = Open(QStringLiteral("GBPUSD"));
    ASSERT_TRUE(WaitLoaded(a) && WaitLoaded(b));
    m.ZoomIn();
    m.ShowCrossHair();
    m.SetKStyle(1);
    m.StartDrawing(tools::GannFan);
    EXPECT_EQ(b->Chart->Scale(), 14);
    EXPECT_TRUE(b->Chart->ShowCursor());
    EXPECT_EQ(b->Chart->KStyle(), vantrel::chart::TKStyple::ksAmericia);
    EXPECT_EQ(b->Chart->DrawingTool().Code, tools::GannFan);
    EXPECT_EQ(b->Chart->DrawingTool().Color, tools::Color);
    EXPECT_EQ(a->Chart->Scale(), 7);
    EXPECT_FALSE(a->Chart->ShowCursor());
    EXPECT_FALSE(a->Chart->DrawingTool().Armed);
    m.StartDrawing(99);
    EXPECT_EQ(b->Chart->DrawingTool().Code, tools::GannFan) << "an unknown tool code arms nothing";
    m.ZoomOut();
    EXPECT_EQ(b->Chart->Scale(), 7);
}

// Drawings are kept per account, symbol and period: a figure placed, moved and another
// deleted is found again, on the same bars, when the chart is closed and opened again by
// a new manager (a restart); another period and another account have their own.
TEST_F(ChartTabs, DrawingsKeptAcrossARestart)
{
    const QString file = vantrel::chart::TDrawingStore::FileFor(TAppFolders::InOneFolder(dir), QStringLiteral("80012"));
    EXPECT_EQ(QFileInfo(file).fileName(), QStringLiteral("drawings-80012.json"));
    EXPECT_EQ(QFileInfo(vantrel::chart::TDrawingStore::FileFor(TAppFolders::InOneFolder(dir), QStringLiteral("../x"))).dir(), QDir(dir))
        << "an account name never leaves the folder";
    TQXChartXMng &m = Manager();
    ASSERT_TRUE(m.SetDrawingsFile(file));
    TfrmStockChart *frame = OpenFocused(QStringLiteral("EURUSD"));
    ASSERT_TRUE(frame);
    TGP &chart = *frame->Chart;
    // A trend line and a horizontal line.
    m.StartDrawing(tools::LineTrend);
    QTest::mousePress(&chart, Qt::LeftButton, {}, {200, 250});
    MoveWithButton(chart, {400, 120});
    QTest::mouseRelease(&chart, Qt::LeftButton, {}, {400, 120});
    m.StartDrawing(tools::HorizontalLine);
    QTest::mousePress(&chart, Qt::LeftButton, {}, {300, 200});
    QTest::mouseRelease(&chart, Qt::LeftButton, {}, {300, 200});
    ASSERT_EQ(chart.Pane(0).Drawings.size(), 2u);
    // Move the level by its line, delete the trend line.
    chart.grab();
    QTest::mousePress(&chart, Qt::LeftButton, {}, {500, 200});
    ASSERT_EQ(chart.SelectedDrawing(), 1);
    MoveWithButton(chart, {500, 230});
    QTest::mouseRelease(&chart, Qt::LeftButton, {}, {500, 230});
    chart.grab();
    QTest::mousePress(&chart, Qt::LeftButton, {}, {300, 185});
    QTest::mouseRelease(&chart, Qt::LeftButton, {}, {300, 185});
    ASSERT_EQ(chart.SelectedDrawing(), 0) << "the trend line under the pointer";
    QTest::keyClick(&chart, Qt::Key_Delete);
    ASSERT_EQ(chart.Pane(0).Drawings.size(), 1u);
    const vantrel::chart::XXLine kept = chart.Pane(0).Drawings[0];
    const vantrel::formula::Tbian *date = chart.Pane(0).Engine().FindVar("date"), *time = chart.Pane(0).Engine().FindVar("time");
    const double keptTime = date->At(kept.Bar[0]) * 10000 + time->At(kept.Bar[0]);
    ASSERT_TRUE(QFileInfo::exists(file));

    // A restart: a new manager, the chart opened again.
    mng.reset();
    FreeClosedTabs();
    TQXChartXMng &again = Manager();
    ASSERT_TRUE(again.SetDrawingsFile(file));
    TfrmStockChart *reopened = Open(QStringLiteral("EURUSD"));
    ASSERT_TRUE(WaitLoaded(reopened));
    const auto &found = reopened->Chart->Pane(0).Drawings;
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].ToolCode, tools::HorizontalLine);
    EXPECT_NEAR(found[0].Price[0], kept.Price[0], 1e-9);
    const vantrel::formula::Tbian *date2 = reopened->Chart->Pane(0).Engine().FindVar("date"),
                         *time2 = reopened->Chart->Pane(0).Engine().FindVar("time");
    EXPECT_EQ(date2->At(found[0].Bar[0]) * 10000 + time2->At(found[0].Bar[0]), keptTime) << "on the same bar";

    // Another period has none; another account none.
    ASSERT_TRUE(again.ChangePeriod(5));
    ASSERT_TRUE(WaitLoaded(reopened));
    EXPECT_TRUE(reopened->Chart->Pane(0).Drawings.empty());
    ASSERT_TRUE(again.ChangePeriod(30));
    ASSERT_TRUE(WaitLoaded(reopened));
    EXPECT_EQ(reopened->Chart->Pane(0).Drawings.size(), 1u);
    ASSERT_TRUE(again.SetDrawingsFile(vantrel::chart::TDrawingStore::FileFor(TAppFolders::InOneFolder(dir), QStringLiteral("80013"))));
    EXPECT_TRUE(reopened->Chart->Pane(0).Drawings.empty());

    // A damaged file is refused (and nothing is lost by reading it).
    QFile bad(QDir(dir).filePath(QStringLiteral("drawings-bad.json")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("{not json");
    bad.close();
    EXPECT_FALSE(again.SetDrawingsFile(bad.fileName()));
}
