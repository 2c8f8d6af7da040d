// The chart tabs under a flood of ticks: five tabs of one symbol (M1, M5, M15, H1, D1),
// four panes each (MA on the price pane, MACD, KDJ, RSI), 1500 bars each from a scripted
// bar-history server, fed 20,000 ticks a second for ten seconds through the tab manager.
// The shown tab changes every two seconds, so every chart is shown for two of them.
//
// Figures, each against its reference from the same run:
//  - repaints per second of each tab while it is shown, against the rate of a 16 ms
//    heartbeat timer on an idle event loop (the display rate as this machine delivers
//    it); goal: no tab above 1.0;
//  - the longest gap of that heartbeat under the flood, against its longest gap on the
//    idle loop; goal: no gap above 50 ms.
#include "chart/GP.h"
#include "chart/QXChartXMng.h"
#include "chart/StockChart.h"
#include "OffscreenMain.h"
#include "market/ChartBars.h"
#include "records/TickClock.h"
#include "support/BarHistoryPeer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

using vantrel::chart::TfrmStockChart;
using vantrel::chart::TQXChartXMng;

namespace {

// At 20,000 ticks a second for 10 seconds, the feeder aims for 200,000 ticks per iteration.
constexpr int kTicksPerSecond = 20000;
constexpr int kSeconds = 10;
constexpr int kBars = 1500;
// Periods in minutes; Bars turns each into seconds as period * 60.
constexpr int kPeriods[] = {1, 5, 15, 60, 1440};
// 16 ms is also the goal line: the summary compares the worst tab's repaint rate with this timer's
// idle rate.
constexpr int kHeartbeatMs = 16;

// Seeded by the period, so each tab gets its own walk, the same on every run. The last bar starts
// at BarStart(period, now), and bar i starts kBars-1-i periods earlier. For period 5, bar 0 is
// 1499 * 300 = 449,700 s before the last bar.
std::vector<chartbars::TBarRecord> Bars(int period)
{
    std::vector<chartbars::TBarRecord> bars;
    std::mt19937 rng(period);
    std::normal_distribution<double> step(0, 0.0008);
    const qint64 last = chartbars::BarStart(period, LocalClockSeconds());
    double price = 1.1;
    for (int i = 0; i < kBars; ++i) {
        // Two of the record's price fields sit 0.0003 outside the body's lower and upper edges.
        const double o = price, c = o + step(rng);
        bars.push_back({quint32(last - qint64(kBars - 1 - i) * period * 60), o, std::min(o, c) - 0.0003,
                        std::max(o, c) + 0.0003, c, 0});
        price = c;
    }
    return bars;
}

// A 16 ms timer on the event loop: how often it fired and its longest gap.
struct Heartbeat {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    int beats = 0;
    Heartbeat()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(kHeartbeatMs);
        // Each timeout records the gap since the previous beat and counts the beat. The first gap
        // is measured from Start, which resets last to 0.
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
            ++beats;
        });
    }
    // Start resets all the figures, so one Heartbeat can measure the idle reference and then the
    // flood separately.
    void Start()
    {
        clock.start();
        last = 0;
        longest = 0;
        beats = 0;
        timer.start();
    }
    // Beats over the seconds since Start: 125 beats in 2.0 s give 62.5 per second.
    double Rate() const { return beats / (clock.nsecsElapsed() / 1e9); }
    double LongestMs() const { return longest / 1e6; }
};

// A nested event loop, so timers, tick handling and repaints all run for ms milliseconds before
// this returns.
void RunFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void ChartTabsUnderTicks(benchmark::State &state)
{
    // A temporary data directory for the manager: the indicator library is copied in, and
    // chartind.dat lists four indicator names, one per CRLF-ended line.
    QTemporaryDir dir;
    QFile::copy(QStringLiteral(VANTREL_SOURCE_DIR "/data/Chart.ind"), dir.filePath(QStringLiteral("Chart.ind")));
    {
        QFile t(dir.filePath(QStringLiteral("chartind.dat")));
        t.open(QIODevice::WriteOnly);
        t.write("MA\r\nMACD\r\nKDJ\r\nRSI\r\n");
    }
    testsupport::BarHistoryPeer peer;
    // Every bar-history request gets one answer carrying 1500 bars for the period it asked for.
    peer.OnRequest = [](const testsupport::BarHistoryPeer::Request &r) {
        return std::vector<QByteArray>{testsupport::BarHistoryPeer::Answer(r.record, Bars(r.period))};
    };
    TQXChartXMng mng(nullptr, dir.path());
    mng.Host = QStringLiteral("127.0.0.1");
    mng.Port = peer.Port();
    mng.resize(1280, 800);
    mng.show();
    mng.CreatePlaceholder();
    std::vector<TfrmStockChart *> frames;
    for (int period : kPeriods)
        frames.push_back(mng.OpenChart(QStringLiteral("EURUSD"), QStringLiteral("EURUSD"), QStringLiteral("EURUSD"), 5, period));
    const auto loaded = [&] {
        return std::all_of(frames.begin(), frames.end(), [](TfrmStockChart *f) { return f && f->Loaded(); });
    };
    // Waits up to 20 s for all five charts to report Loaded; a null frame counts as not loaded.
    if (!QTest::qWaitFor(loaded, 20000)) {
        state.SkipWithError("the charts did not load");
        return;
    }
    for (TfrmStockChart *f : frames)
        if (f->Chart->BarCount() != kBars || f->Chart->TechWindows() != 4) {
            state.SkipWithError("a chart does not hold 1500 bars in four panes");
            return;
        }
    // Shows the first tab and lets loading and painting settle for 200 ms before the idle
    // reference is measured.
    mng.setCurrentIndex(0);
    RunFor(200);

    Heartbeat heartbeat;
    // The reference: the heartbeat on the idle loop.
    heartbeat.Start();
    RunFor(2000);
    const double idleRate = heartbeat.Rate(), idleLongest = heartbeat.LongestMs();

    for (auto _ : state) {
        std::vector<int> rendersBefore, renders(frames.size(), 0);
        std::vector<double> shownSeconds(frames.size(), 0);
        std::mt19937 rng(7);
        std::normal_distribution<double> step(0, 0.00002);
        // Starts the bid at the M1 chart's last close, so the ticks continue the loaded prices.
        double bid = frames[0]->Chart->Pane(0).Engine().FindVar("close")->Values[kBars - 1];
        long sent = 0;
        QElapsedTimer clock;
        QTimer feeder;
        feeder.setTimerType(Qt::PreciseTimer);
        feeder.setInterval(1);
        TTickRecord tick{};
        std::memcpy(tick.Symbol, "EURUSD", 6);
        QObject::connect(&feeder, &QTimer::timeout, [&] {
            // due is the tick count owed so far: at 0.0125 s it is 250. Each firing sends every
            // tick owed since the last one, so a late timer sends a burst instead of dropping
            // below the rate. All ticks in one firing share the same Time.
            const long due = long(clock.nsecsElapsed() / 1e9 * kTicksPerSecond);
            const qint32 now = qint32(LocalClockSeconds());
            for (; sent < due; ++sent) {
                bid += step(rng);
                tick.Bid = bid;
                tick.Ask = bid + 0.0002;
                tick.Time = now;
                mng.ApplyTick(tick);
            }
        });
        int shown = 0;
        int renderMark = frames[0]->Chart->PaneRenderCount();
        QElapsedTimer shownSince;
        QTimer rotate;
        // 10,000 ms over five frames gives 2000 ms per tab.
        rotate.setInterval(kSeconds * 1000 / int(frames.size()));
        QObject::connect(&rotate, &QTimer::timeout, [&] {
            // On each switch, the leaving tab is credited with its repaints and shown seconds,
            // then the incoming tab's render count becomes the new mark.
            renders[size_t(shown)] += frames[size_t(shown)]->Chart->PaneRenderCount() - renderMark;
            shownSeconds[size_t(shown)] += shownSince.nsecsElapsed() / 1e9;
            shown = (shown + 1) % int(frames.size());
            renderMark = frames[size_t(shown)]->Chart->PaneRenderCount();
            shownSince.start();
            mng.setCurrentIndex(shown);
        });
        // Totals taken before the run; the pane renders not counted while a tab was shown are
        // reported as hidden-tab repaints.
        for (TfrmStockChart *f : frames) rendersBefore.push_back(f->Chart->PaneRenderCount());
        heartbeat.Start();
        clock.start();
        shownSince.start();
        feeder.start();
        rotate.start();
        RunFor(kSeconds * 1000);
        feeder.stop();
        rotate.stop();
        // The tab shown when the run ends is credited here, because no rotation closes its last
        // stretch.
        renders[size_t(shown)] += frames[size_t(shown)]->Chart->PaneRenderCount() - renderMark;
        shownSeconds[size_t(shown)] += shownSince.nsecsElapsed() / 1e9;
        const double seconds = clock.nsecsElapsed() / 1e9;

        double worstRate = 0;
        int hiddenRenders = 0;
        for (size_t k = 0; k < frames.size(); ++k) {
            // A tab that was never shown reports a rate of 0 rather than dividing by zero.
            const double rate = shownSeconds[k] > 0 ? renders[k] / shownSeconds[k] : 0;
            worstRate = std::max(worstRate, rate);
            hiddenRenders += frames[k]->Chart->PaneRenderCount() - rendersBefore[k] - renders[k];
            state.counters["tab" + std::to_string(kPeriods[k]) + "_repaintsPerSecond"] = rate;
        }
        // The ticks actually sent per second, which falls below 20,000 if the feeder could not
        // keep up.
        state.counters["ticksPerSecond"] = sent / seconds;
        state.counters["heartbeatRateIdle"] = idleRate;
        state.counters["worstRepaintsPerSecond"] = worstRate;
        state.counters["repaintRatio"] = worstRate / idleRate;
        state.counters["hiddenTabRepaints"] = hiddenRenders;
        state.counters["longestGapMs"] = heartbeat.LongestMs();
        state.counters["longestGapIdleMs"] = idleLongest;
        state.counters["gapRatio"] = heartbeat.LongestMs() / idleLongest;
        // The bars the M1 chart gained beyond its 1500 during the run.
        state.counters["newestBarsM1"] = frames[0]->Chart->BarCount() - kBars;
    }
}

class Summary : public benchmark::ConsoleReporter {
public:
    // Counters are kept by name alone, so a later run's value replaces an earlier one.
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs)
            for (const auto &[name, counter] : r.counters) counters_[name] = counter.value;
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        // Prints nothing when no counters were reported, as happens when the benchmark was skipped
        // before setting any.
        if (counters_.empty()) return;
        std::printf("\nfive chart tabs, %.0f ticks/s for %d s:\n", counters_["ticksPerSecond"], kSeconds);
        for (int period : kPeriods)
            std::printf("  tab %5d min: %.1f repaints per shown second\n", period,
                        counters_["tab" + std::to_string(period) + "_repaintsPerSecond"]);
        std::printf("repaints: worst tab %.1f/s against the idle heartbeat %.1f/s: ratio %.2f (goal <= 1); "
                    "repaints of hidden tabs %g\n",
                    counters_["worstRepaintsPerSecond"], counters_["heartbeatRateIdle"], counters_["repaintRatio"],
                    counters_["hiddenTabRepaints"]);
        std::printf("longest heartbeat gap: %.1f ms against %.1f ms idle: ratio %.2f (goal <= 50 ms)\n",
                    counters_["longestGapMs"], counters_["longestGapIdleMs"], counters_["gapRatio"]);
    }

private:
    std::map<std::string, double> counters_;
};

} // namespace

// One iteration: the whole ten-second flood runs once.
BENCHMARK(ChartTabsUnderTicks)->Name("ChartTabs/20000ticksPerSecond")->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    Summary summary;
    return RunOffscreenBenchmarks(argc, argv, summary);
}
