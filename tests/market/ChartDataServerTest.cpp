// The bar store against the real vantrel-server: history for the chart periods, bars
// extended by live ticks from the quote stream, the D1 cut-off and the W1 and MN
// boundaries on hand-made ticks after real history, and every indicator of the delivered
// library over real demo bars.
#include "FormulaEngine.h"
#include "Indicators.h"
#include "market/ChartData.h"
#include "market/ChartSeries.h"
#include "market/TickContainer.h"
#include "support/DemoServerSuite.h"

#include <QTest>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

using namespace chartbars;

namespace {

// Fixture on the demo-server suite: each test builds its own store against the server's history
// port and, when it needs live prices, its own tick container against the quote port.
class ChartDataServer : public testsupport::DemoServerSuite
{
protected:
    // Configures a fresh store for one symbol and period, sends the request with arguments 5 and
    // -5, and waits up to five seconds for OnHistoryLoaded to fire.
    std::unique_ptr<TChartDataContainer> LoadedStore(int period, const QString &symbol = QStringLiteral("EURUSD"))
    {
        auto store = std::make_unique<TChartDataContainer>();
        store->Host = QStringLiteral("127.0.0.1");
        store->Port = server->HistoryPort();
        store->TickSymbol = symbol;
        bool loaded = false;
        // The handler writes to a local by reference, so it is cleared before the store is
        // returned; a later load would otherwise write to a variable that no longer exists.
        store->OnHistoryLoaded = [&loaded](TChartDataContainer *) { loaded = true; };
        // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
        // void; a failure is recorded and the store is still returned.
        EXPECT_TRUE(store->SetRequest(symbol, period, 5, -5));
        EXPECT_TRUE(store->RequestHistory());
        EXPECT_TRUE(QTest::qWaitFor([&] { return loaded; }, 5000)) << "period " << period;
        store->OnHistoryLoaded = nullptr;
        return store;
    }

    // Builds a EURUSD tick with the ask two hundredths of a cent above the bid; the
    // zero-initialised record leaves every other field zero and the symbol without a terminating
    // byte after its six letters.
    static TTickRecord Tick(double bid, qint64 time)
    {
        TTickRecord t{};
        std::memcpy(t.Symbol, "EURUSD", 6);
        t.Bid = bid;
        t.Ask = bid + 0.0002;
        // Going through quint32 keeps the low 32 bits of the seconds, so the bit pattern of any
        // time that fits in 32 unsigned bits survives the signed field.
        t.Time = qint32(quint32(time));
        return t;
    }
};

TEST_F(ChartDataServer, HistoryForEveryPeriod)
{
    for (int period : kPeriods) {
        SCOPED_TRACE(period);
        auto store = LoadedStore(period);
        ASSERT_GT(store->Count(), 0);
        EXPECT_LE(store->Count(), kMaxAnswerBars);
        // Periods up to an hour are expected to fill a whole answer; for longer periods the demo
        // history may hold fewer bars, so only the upper limit is checked.
        if (period <= 60) {
            EXPECT_EQ(store->Count(), kMaxAnswerBars);
        }
        for (int i = 0; i < store->Count(); ++i) {
            const TChartData &b = *store->Bar(i);
            // Each bar must start exactly where BarStart puts the start of its own period, and
            // starts must rise strictly, so the store holds neither misaligned nor duplicate bars.
            ASSERT_EQ(qint64(b.StartTime), BarStart(period, b.StartTime)) << "bar " << i;
            if (i > 0) {
                ASSERT_LT(store->Bar(i - 1)->StartTime, b.StartTime);
            }
            // Low and high must enclose both open and close.
            ASSERT_LE(b.Low, std::min(b.Open, b.Close));
            ASSERT_GE(b.High, std::max(b.Open, b.Close));
        }
    }
}

TEST_F(ChartDataServer, BarsExtendedByLiveTicks)
{
    TTickContainer ticks;
    ticks.AddSymbol(QStringLiteral("EURUSD"), QStringLiteral("EURUSD"), 0.0001, 2);
    ticks.Host = QStringLiteral("127.0.0.1");
    ticks.Port = server->QuotePort();
    // History is loaded before ticks start, so the first forwarded tick already has a bar to
    // extend or follow.
    auto store = LoadedStore(1);
    int updates = 0, newBars = 0;
    store->OnBarUpdate = [&](TChartDataContainer *, const TTickRecord &, bool isNew, TChartData *) {
        ++updates;
        newBars += isNew;
    };
    TTickUpdateObserver follower;
    // Each quote tick is passed straight to the store, whose OnBarUpdate counts every change it
    // makes.
    follower.OnTick = [&](TTickUpdateObserver &, const TTickRecord &tick) { store->ApplyTick(tick); };
    ticks.AddFollower(&follower);
    ticks.Start();
    // Stopping the stream before the checks keeps the last tick and the last bar from changing
    // while they are compared.
    ASSERT_TRUE(QTest::qWaitFor([&] { return updates >= 4; }, 10000)) << updates;
    ticks.Stop();

    // The last tick the container saw must be the one that shaped the last bar: its bid is the
    // close, its ask is kept apart, and the bar starts at that tick's M1 start.
    TTickRecord last{};
    ASSERT_TRUE(ticks.GetLastTick(QStringLiteral("EURUSD"), last));
    const TChartData &bar = *store->LastBar();
    EXPECT_EQ(bar.Close, double(last.Bid));
    EXPECT_EQ(bar.LastBid, double(last.Bid));
    EXPECT_EQ(bar.LastAsk, double(last.Ask));
    EXPECT_EQ(qint64(bar.StartTime), BarStart(1, quint32(last.Time)));
    EXPECT_LE(bar.Low, bar.Close);
    EXPECT_GE(bar.High, bar.Close);
    EXPECT_LE(newBars, 2) << "within seconds the ticks extend the current minute (or start the next)";
}

TEST_F(ChartDataServer, DailyCutOffAndWeekAndMonthBoundariesAfterRealHistory)
{
    struct Case
    {
        int period;
        // From the last bar's start S: a tick that still belongs to it, and the first that
        // starts the next bar, with that bar's start.
        std::function<qint64(qint64)> inside, next, nextStart;
    };
    // D1: a tick at 05:59 on the following day still belongs to the bar of day S, while 06:00
    // starts the bar of S plus one day. W1: Saturday 23:00 stays, S plus seven days starts the
    // next week. MN: 40 days on from a month start always lands in the next month (S on 1 January
    // gives 10 February, so the boundary is 1 February); one second before it stays, the boundary
    // itself opens the bar.
    const Case cases[] = {
        {1440, [](qint64 s) { return s + kDaySeconds + 5 * 3600 + 59 * 60; },
         [](qint64 s) { return s + kDaySeconds + 6 * 3600; }, [](qint64 s) { return s + kDaySeconds; }},
        {10080, [](qint64 s) { return s + 6 * kDaySeconds + 23 * 3600; }, [](qint64 s) { return s + 7 * kDaySeconds; },
         [](qint64 s) { return s + 7 * kDaySeconds; }},
        {43200, [](qint64 s) { return BarStart(43200, s + 40 * kDaySeconds) - 1; },
         [](qint64 s) { return BarStart(43200, s + 40 * kDaySeconds); },
         [](qint64 s) { return BarStart(43200, s + 40 * kDaySeconds); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.period);
        auto store = LoadedStore(c.period);
        ASSERT_GT(store->Count(), 1);
        const int count = store->Count();
        const qint64 s = store->LastBar()->StartTime;
        std::vector<bool> events;
        store->OnBarUpdate = [&](TChartDataContainer *, const TTickRecord &, bool isNew, TChartData *) {
            events.push_back(isNew);
        };
        const double high = store->LastBar()->High;
        // The tick lies above the old high, so a raised high shows it went into the existing bar
        // rather than a new one.
        store->ApplyTick(Tick(high + 0.01, c.inside(s)));
        EXPECT_EQ(store->Count(), count);
        EXPECT_EQ(store->LastBar()->High, high + 0.01);
        // A second tick higher again opens the next bar, whose open must be that tick's bid.
        store->ApplyTick(Tick(high + 0.02, c.next(s)));
        ASSERT_EQ(store->Count(), count + 1);
        EXPECT_EQ(qint64(store->LastBar()->StartTime), c.nextStart(s));
        EXPECT_EQ(store->LastBar()->Open, high + 0.02);
        // Exactly two updates in order: one extending, one opening a bar.
        EXPECT_EQ(events, (std::vector<bool>{false, true}));
    }
}

TEST_F(ChartDataServer, EveryLibraryIndicatorRunsOverDemoBars)
{
    vantrel::formula::TIndicators library;
    std::string error;
    // The library is read from the Chart.ind file in the build's binary directory and must hold at
    // least one indicator.
    ASSERT_TRUE(library.LoadStore(VANTREL_BIN_DIR "/Chart.ind", &error)) << error;
    ASSERT_GT(library.Count(), 0);
    for (int period : {1, 60, 1440}) {
        auto store = LoadedStore(period, QStringLiteral("XAUUSD"));
        vantrel::formula::TGS engine;
        ASSERT_TRUE(LoadChartSeries(*store, engine));
        // The engine takes the store's bars up to kChartLoadCapacity of them.
        ASSERT_EQ(engine.BarCount(), std::min(store->Count(), TChartDataContainer::kChartLoadCapacity));
        std::string priceText;
        for (int i = 0; i < library.Count(); ++i) {
            const vantrel::formula::TIndicator &ind = library.Item(i);
            SCOPED_TRACE(ind.SName + " over period " + std::to_string(period));
            std::vector<std::string> messages;
            // Messages are collected per indicator; any message from a run fails the check below
            // and is printed.
            engine.SetMessageFn([&](const std::string &m) { messages.push_back(m); });
            ASSERT_TRUE(engine.SetFormula(ind.EngineText())) << engine.LastError();
            // The run result is expected to equal the number of compiled steps.
            EXPECT_EQ(engine.LastRunResult(), int(engine.Steps().size())) << engine.LastError();
            EXPECT_TRUE(messages.empty()) << messages.front();
            // Every value of every work variable over every bar must be finite.
            for (const vantrel::formula::Tbian *v : engine.WorkVariables())
                for (int k = 0; k < v->Count; ++k)
                    ASSERT_TRUE(std::isfinite(v->Values[size_t(k)])) << v->Name << " bar " << k;
            // Indicators drawn in the main window are concatenated so that the price pane's
            // combined text is run once after the loop.
            if (ind.MainWin)
                priceText += ind.EngineText();
        }
        ASSERT_TRUE(engine.SetFormula(priceText)) << "the price pane runs its indicators as one text";
        EXPECT_EQ(engine.LastRunResult(), int(engine.Steps().size()));
    }
}

} // namespace
