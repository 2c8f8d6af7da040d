// The chart control's speed and size:
//  - FullPaint/chart: every pane of a 1920x1080 chart with 1500 visible bars and four
//    panes (price with four MAs; MACD; KDJ; RSI) painted and copied out with the overlay,
//    against FullPaint/bare: a bare QPainter loop drawing the same candles and polylines
//    from plain arrays, with no layout, labels or engine.
//  - PointerMove/chart: one pointer move with the cross-hair shown, its repaint included.
//  - Memory/chart: the resident memory one chart of 20,000 bars with ten busy panes adds.
// The summary prints each figure (CPU time of the whole process; the median with
// --benchmark_repetitions) as a ratio to its reference from the same run.
#include "chart/GP.h"
#include "Indicators.h"
#include "OffscreenMain.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <unistd.h>

using vantrel::chart::TGP;
using vantrel::formula::TIndicators;

namespace {

// PaintChart sizes its chart kWidth by kHeight and loads kBars bars; FullPaintChart checks that
// the visible range is exactly kBars.
constexpr int kWidth = 1920, kHeight = 1080, kBars = 1500;

// Parallel series with one entry per bar; Load passes them to the chart under the column names
// date, time, open, high, low and close.
struct Bars {
    std::vector<double> date, time, open, high, low, close;
};

// A random walk with fixed seed 42, so every run paints the same bars. Each bar opens at the
// previous close and moves by a normal step with standard deviation 0.002. High and low extend
// past the body by a uniform wick of up to 0.0015.
Bars Walk(int n)
{
    Bars b;
    std::mt19937 rng(42);
    std::normal_distribution<double> step(0, 0.002);
    std::uniform_real_distribution<double> wick(0, 0.0015);
    double last = 1.2;
    for (int i = 0; i < n; ++i) {
        const double o = last, c = o + step(rng);
        b.open.push_back(o);
        b.close.push_back(c);
        b.high.push_back(std::max(o, c) + wick(rng));
        b.low.push_back(std::min(o, c) - wick(rng));
        // The day index advances every 48 bars and wraps after 28 days.
        b.date.push_back(20240101 + (i / 48) % 28);
        // Gives 48 half-hour slots a day: i=3 gives 1*100+30 = 130, and i=47 gives 23*100+30 =
        // 2330.
        b.time.push_back((i % 48) / 2 * 100 + (i % 2) * 30);
        last = c;
    }
    return b;
}

// A function-local static, so the indicator store is loaded from the data directory once, on first
// use, and every chart in this file shares it.
TIndicators &Library()
{
    static TIndicators lib = [] {
        TIndicators l;
        l.LoadStore(VANTREL_SOURCE_DIR "/data/Chart.ind");
        return l;
    }();
    return lib;
}

// Clears the chart, sets the 30-minute period and 5 digits, loads all six series with the given
// capacity, then rebuilds the panes once every series is in. The third LoadSeries argument is true
// only for close.
void Load(TGP &chart, const Bars &b, int capacity)
{
    const int n = int(b.close.size());
    chart.ResetData();
    chart.SetZhouQi(vantrel::chart::TWeekStyle::wsMin30);
    chart.SetDigits(5);
    const std::pair<const char *, const std::vector<double> *> series[] = {
        {"date", &b.date}, {"time", &b.time}, {"open", &b.open}, {"high", &b.high}, {"low", &b.low}, {"close", &b.close}};
    for (const auto &[name, values] : series)
        chart.LoadSeries(QLatin1String(name), values->data(), std::string_view(name) == "close", n, capacity);
    chart.SetStkName(QStringLiteral("EURUSD"));
    chart.RebuildPanes();
}

// Global so that the paint chart outlives each benchmark. main's callback resets it after the run,
// while QApplication still exists.
std::unique_ptr<TGP> g_paintChart;

// The four-pane chart of the paint benchmarks, shown offscreen with the focus.
TGP &PaintChart()
{
    // Built by the first benchmark that needs it. Later benchmarks reuse the same widget and see
    // any state earlier ones left behind, which is why PointerMoveChart turns its cursor back off.
    if (g_paintChart) return *g_paintChart;
    g_paintChart = [] {
        auto c = std::make_unique<TGP>();
        c->SetShowMessages(false);
        c->SetIndicatorStore(&Library());
        for (const char *name : {"MA", "MACD", "KDJ", "RSI"}) c->AddIndicator(QLatin1String(name), false);
        c->resize(kWidth, kHeight);
        c->SetScale(1);
        c->show();
        QApplication::setActiveWindow(c.get());
        c->setFocus();
        Load(*c, Walk(kBars), kBars);
        // Lets the pending show, resize and activation events be handled before the chart is
        // measured or painted.
        QCoreApplication::processEvents();
        return c;
    }();
    return *g_paintChart;
}

void FullPaintChart(benchmark::State &state)
{
    TGP &chart = PaintChart();
    QImage target(chart.size(), QImage::Format_RGB32);
    // One untimed paint first, so the check below reads laid-out panes and first-paint costs stay
    // outside the timed loop.
    chart.Invalidate();
    chart.render(&target);
    // The figure is only comparable when pane 0 shows exactly 1500 bars and there are four tech
    // windows; otherwise the benchmark is marked skipped.
    if (chart.Pane(0).EndBar - chart.Pane(0).FirstBar != kBars || chart.TechWindows() != 4)
        state.SkipWithError("the chart does not show 1500 bars in four panes");
    for (auto _ : state) {
        // Invalidate comes before every render, as it does before the check, so each iteration
        // repeats the same paint.
        chart.Invalidate();
        chart.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}

// The same candles and polylines from plain arrays: pixel positions computed up front.
void FullPaintBare(benchmark::State &state)
{
    // The chart only supplies pixel positions here: the candle and line geometry is computed
    // before timing, so the loop measures bare QPainter calls.
    TGP &chart = PaintChart();
    const auto &pricePane = chart.Pane(0);
    struct Candle {
        int x, yo, yh, yl, yc;
        bool rising;
    };
    std::vector<Candle> candles;
    auto &engine = chart.Pane(0).Engine();
    const auto *O = engine.FindVar("open"), *H = engine.FindVar("high"), *L = engine.FindVar("low"), *C = engine.FindVar("close");
    // A candle's x is its bar index, and its four y values come from the price pane's YOf. A
    // candle counts as rising when close is above open.
    for (int i = 0; i < kBars; ++i)
        candles.push_back({i, pricePane.YOf(O->Values[size_t(i)]), pricePane.YOf(H->Values[size_t(i)]),
                           pricePane.YOf(L->Values[size_t(i)]), pricePane.YOf(C->Values[size_t(i)]),
                           C->Values[size_t(i)] > O->Values[size_t(i)]});
    std::vector<QPolygon> lines;
    std::vector<QColor> colors;
    // One polyline per legend of every tech window, the price pane's MAs included. Each point is
    // shifted down by PaneTop(k) so the line lands in its own pane's band.
    for (int k = 0; k < chart.TechWindows(); ++k) {
        auto &pane = chart.Pane(k);
        for (const auto &legend : pane.Legends) {
            const auto *v = pane.Engine().GetVar(legend.Series);
            QPolygon poly;
            for (int i = 0; i < kBars; ++i) poly << QPoint(i, chart.PaneTop(k) + pane.YOf(v->Values[size_t(i)]));
            lines.push_back(poly);
            colors.push_back(legend.Color);
        }
    }
    QImage target(chart.size(), QImage::Format_RGB32);
    // Rising candles get a red outline with a black fill; falling ones are drawn green and filled
    // green.
    const QColor red(255, 0, 0), green(0, 201, 0), black(0, 0, 0);
    for (auto _ : state) {
        target.fill(black);
        QPainter p(&target);
        for (const Candle &c : candles) {
            p.setPen(c.rising ? red : green);
            p.drawLine(c.x, c.yh, c.x, c.yl);
            p.setBrush(c.rising ? black : green);
            // The body spans the open and close y values ordered by min and max, so it draws the
            // same whichever of the two is higher.
            p.drawRect(QRect(QPoint(c.x, std::min(c.yo, c.yc)), QPoint(c.x, std::max(c.yo, c.yc))));
        }
        p.setBrush(Qt::NoBrush);
        for (size_t k = 0; k < lines.size(); ++k) {
            p.setPen(colors[k]);
            p.drawPolyline(lines[k]);
        }
        p.end();
        benchmark::DoNotOptimize(target.constBits());
    }
    // Reports how many polylines the loop drew, so the bare figure can be matched against the
    // chart's four panes.
    state.counters["polylines"] = double(lines.size());
}

void PointerMoveChart(benchmark::State &state)
{
    TGP &chart = PaintChart();
    // The cross-hair is enabled and its events are flushed before the baseline count, so the
    // repaint from switching it on is not counted.
    chart.SetShowCursor(true);
    QCoreApplication::processEvents();
    const int renders = chart.PaneRenderCount();
    int k = 0;
    for (auto _ : state) {
        // The pointer walks diagonally: k=0 gives (200,150) and k=1 gives (201,151). x wraps after
        // 1400 moves and y after 700, keeping to x 200..1599 and y 150..849.
        const QPoint pos(200 + k % 1400, 150 + k % 700);
        ++k;
        QMouseEvent e(QEvent::MouseMove, QPointF(pos), QPointF(chart.mapToGlobal(pos)), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(&chart, &e);
        // Flushing the queue makes the repaint scheduled by the move happen inside the timed
        // iteration.
        QCoreApplication::processEvents();
    }
    // Counts the pane renders caused by the moves; the summary's goal for this figure is 0.
    state.counters["paneRepaints"] = double(chart.PaneRenderCount() - renders);
    // Restores the shared chart, so any benchmark run after this one paints without the
    // cross-hair.
    chart.SetShowCursor(false);
}

// Bytes the allocator has handed out (small blocks and mapped ones).
double HeapBytes()
{
    // glibc's mallinfo2: uordblks is the bytes in use in the arena, and hblkhd is the bytes in
    // mmap-ed blocks.
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks) + double(m.hblkhd);
}

long ResidentBytes()
{
    // statm gives the total and resident sizes in pages; the resident count is scaled by the page
    // size. If the read fails, both stay 0.
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// Formulas for panes 1 to 9: Pane(k) gets kPaneFormulas[k - 1].
const char *kPaneFormulas[] = {"MACD", "KDJ", "RSI", "DMI", "CCI", "BIAS", "W&R", "ROC", "PSY"};

void MemoryChart(benchmark::State &state)
{
    // The 20,000 bars are built before any baseline reading, so their vectors are not charged to
    // the chart.
    const Bars bars = Walk(20000);
    {
        // A desk has painted charts before: fonts, glyph caches and icons are loaded.
        TGP warm;
        warm.SetShowMessages(false);
        warm.SetIndicatorStore(&Library());
        warm.AddIndicator(QStringLiteral("MACD"), false);
        warm.resize(400, 300);
        Load(warm, Walk(100), 100);
        warm.SetShowCursor(true);
        QImage image(warm.size(), QImage::Format_RGB32);
        // The render loads the caches while the throwaway chart exists; the chart is destroyed at
        // the end of the block, before the baselines are taken.
        warm.render(&image);
    }
    for (auto _ : state) {
        // Both baselines are read right before the chart is created, so each delta covers only the
        // chart's construction, loading and paint.
        const long before = ResidentBytes();
        const double heapBefore = HeapBytes();
        auto chart = std::make_unique<TGP>();
        chart->SetShowMessages(false);
        chart->SetIndicatorStore(&Library());
        chart->AddIndicator(QStringLiteral("MA"), false);
        chart->resize(1280, 800);
        Load(*chart, bars, 20000);
        // Ten busy engines: the price pane with its MAs and nine indicator panes.
        chart->SetTechWindows(10);
        for (int k = 1; k < 10; ++k) chart->Pane(k).Engine().SetFormula(Library().Find(kPaneFormulas[k - 1])->EngineText());
        chart->Invalidate();
        // Fetching the chart image makes the engines compute and the panes paint before the after
        // readings are taken.
        benchmark::DoNotOptimize(chart->ChartImage().constBits());
        const long after = ResidentBytes();
        const double heap = HeapBytes() - heapBefore;
        double vars = 0;
        for (int k = 0; k < 10; ++k) {
            vars += double(chart->Pane(k).Engine().WorkVariables().size());
            // Setting BENCH_CHART_VARS to any value also prints each pane's work-variable count to
            // stderr.
            if (std::getenv("BENCH_CHART_VARS"))
                std::fprintf(stderr, "pane %d: %zu work variables\n", k, chart->Pane(k).Engine().WorkVariables().size());
        }
        state.counters["workVariables"] = vars;
        state.counters["bars"] = chart->BarCount();
        state.counters["residentMB"] = double(after - before) / (1024.0 * 1024.0);
        state.counters["heapMB"] = heap / (1024.0 * 1024.0);
        // Takes the larger of the two deltas over 20 MB: 15 MB resident and 12 MB heap give 15/20
        // = 0.75.
        state.counters["budgetRatio"] = std::max(double(after - before), heap) / (20.0 * 1024 * 1024);
        double series = 0;
        for (int k = 0; k < 10; ++k)
            for (const auto *v : chart->Pane(k).Engine().WorkVariables()) series += double(v->Values.capacity() * sizeof(double));
        state.counters["engineSeriesMB"] = series / (1024.0 * 1024.0);
    }
}

// Prints the figures as ratios to their references.
class Summary : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // One figure per benchmark: the median of the repetitions when there are several.
        for (const Run &r : runs) {
            // Only plain iteration runs and the median aggregate are used; other aggregates such
            // as mean and stddev are skipped.
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.run_type != Run::RT_Iteration && !median) continue;
            const std::string &name = r.run_name.function_name;
            // Once a benchmark's median is recorded, later plain runs of the same benchmark do not
            // overwrite its figure.
            if (!median && medians_.count(name)) continue;
            if (median) medians_.insert(name);
            times_[name] = r.GetAdjustedCPUTime(); // ms: every benchmark here counts in ms
            for (const auto &[counter, value] : r.counters) counters_[name + "." + counter] = value.value;
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        // A benchmark that did not run, for example one filtered out, reads as 0 in the lines
        // below.
        const auto t = [&](const char *n) { return times_.count(n) ? times_[n] : 0.0; };
        std::printf("\nfull paint: %.3f ms, bare loop %.3f ms, ratio %.2f (goal <= 1.5, <= 4 ms)\n", t("FullPaint/chart"),
                    t("FullPaint/bare"), t("FullPaint/chart") / t("FullPaint/bare"));
        std::printf("pointer move: %.3f ms, ratio to a full paint %.3f (goal <= 0.1), panes repainted %g (goal 0)\n",
                    t("PointerMove/chart"), t("PointerMove/chart") / t("FullPaint/chart"),
                    counters_["PointerMove/chart.paneRepaints"]);
        std::printf("memory: %.1f MB resident, %.1f MB allocated (%.1f MB of it the engines' work series) for %g bars and "
                    "ten engines; ratio to the 20 MB budget %.2f\n",
                    counters_["Memory/chart.residentMB"], counters_["Memory/chart.heapMB"], counters_["Memory/chart.engineSeriesMB"],
                    counters_["Memory/chart.bars"], counters_["Memory/chart.budgetRatio"]);
    }

private:
    std::map<std::string, double> times_, counters_;
    std::set<std::string> medians_;
};

} // namespace

// Registered first, so with the default order it runs before PaintChart builds the shared chart.
// It makes one measurement, since a second iteration would start from a different heap.
BENCHMARK(MemoryChart)->Name("Memory/chart")->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);
// Process CPU time counts every thread of the process, so work the paint hands to other threads is
// included.
BENCHMARK(FullPaintChart)->Name("FullPaint/chart")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(FullPaintBare)->Name("FullPaint/bare")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(PointerMoveChart)->Name("PointerMove/chart")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

int main(int argc, char **argv)
{
    Summary summary;
    // The callback frees the shared paint chart after all benchmarks, while the QApplication
    // inside RunOffscreenBenchmarks still exists.
    return RunOffscreenBenchmarks(argc, argv, summary, [] { g_paintChart.reset(); });
}
