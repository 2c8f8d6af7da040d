// A whole indicator set (MA of 4 periods, MACD, KDJ, RSI, BOLL) written in the formula
// language over 19,999 bars, against the same computations as plain C++ loops; the
// rerun after one appended bar; the compile time of the set. The desk's chart panes (MA,
// MACD, KDJ, RSI over 1,500 bars) after a tick, run over all bars against over the
// newest bar alone.

#include "BenchBars.h"
#include "FormulaCompiler.h"
#include "RatioReporter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace vantrel::formula;
using namespace vantrel::formula::bench;

namespace {

// CheckSame looks up each lowercase key of PlainIndicators::out (ma1, dif, rsi, ub and the rest)
// in the engine, so every key there needs an output here; RSV and LC, written with ':=', have no
// key in out.
const char *kIndicatorSet =
    "MA1:MA(C,5);MA2:MA(C,10);MA3:MA(C,20);MA4:MA(C,60);\n"
    "DIF:EMA(C,12)-EMA(C,26);DEA:EMA(DIF,9);MACD:(DIF-DEA)*2,COLORSTICK;\n"
    "RSV:=(C-LLV(L,9))/(HHV(H,9)-LLV(L,9))*100;K:SMA(RSV,3,1);D:SMA(K,3,1);J:3*K-2*D;\n"
    "LC:=REF(C,1);RSI:SMA(MAX(C-LC,0),6,1)/SMA(ABS(C-LC),6,1)*100;\n"
    "BOLL:MA(C,20);UB:BOLL+2*STD(C,20);LB:BOLL-2*STD(C,20);\n";

using Series = std::vector<double>;

// The same indicators as plain loops.
struct PlainIndicators {
    // Only these fourteen series are compared; they and the scratch series below are sized once in
    // the constructor, so each Run reuses their storage.
    std::map<std::string, Series> out;
    Series ema12, ema26, llv, hhv, rsv, up, down, sd;
    std::vector<int> queue;

    explicit PlainIndicators(int n)
    {
        for (const char *name : {"ma1", "ma2", "ma3", "ma4", "dif", "dea", "macd", "k", "d", "j", "rsi", "boll", "ub", "lb"})
            out[name].resize(size_t(n));
        for (Series *s : {&ema12, &ema26, &llv, &hhv, &rsv, &up, &down, &sd}) s->resize(size_t(n));
        queue.resize(size_t(n));
    }

    // Running sum of the last N values; until N exist it averages what there is, so with N=5 bar 2
    // is the mean of bars 0 to 2.
    static void Ma(const Series &x, Series &y, int N)
    {
        double s = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            s += x[i];
            if (i >= size_t(N)) s -= x[i - size_t(N)];
            y[i] = s / double(std::min(i + 1, size_t(N)));
        }
    }
    // The weight k grows with the bar up to N: bar 1 gets (2*x1+0*y0)/2 = x1, and from bar N on
    // the factor is 2/(N+1).
    static void Ema(const Series &x, Series &y, int N)
    {
        y[0] = x[0];
        for (size_t i = 1; i < x.size(); ++i) {
            const double k = double(std::min(i, size_t(N)));
            y[i] = (2 * x[i] + (k - 1) * y[i - 1]) / (k + 1);
        }
    }
    // Starts at x[0]/N, then mixes M parts new value with N-M parts previous; with N=3, M=1, y1 =
    // (x1+2*y0)/3. Each step reads x[i] before writing y[i], so x and y may be one series.
    static void Sma(const Series &x, Series &y, int N, int M)
    {
        y[0] = x[0] / N;
        for (size_t i = 1; i < x.size(); ++i) y[i] = (M * x[i] + (N - M) * y[i - 1]) / N;
    }
    // Window extreme of the last N values with a monotonic queue of bar indices.
    void Extreme(const Series &x, Series &y, int N, bool highest)
    {
        int head = 0, tail = 0;
        int *q = queue.data();
        for (int i = 0; i < int(x.size()); ++i) {
            // Drops tail indices the new value strictly beats, so values run from the extreme at
            // head downward; a tie keeps the older index at head. Each index enters and leaves
            // once, making the pass linear.
            while (tail > head && (highest ? x[size_t(q[tail - 1])] < x[size_t(i)] : x[size_t(q[tail - 1])] > x[size_t(i)]))
                --tail;
            q[tail++] = i;
            // Indices rise along the queue, so only the head can leave the window; with N=9, at
            // bar 9 index 0 drops.
            if (q[head] <= i - N) ++head;
            y[size_t(i)] = x[size_t(q[head])];
        }
    }

    void Run(const Bars &b)
    {
        const Series &c = b.close;
        const size_t n = c.size();
        Ma(c, out["ma1"], 5);
        Ma(c, out["ma2"], 10);
        Ma(c, out["ma3"], 20);
        Ma(c, out["ma4"], 60);

        Ema(c, ema12, 12);
        Ema(c, ema26, 26);
        Series &dif = out["dif"], &dea = out["dea"], &macd = out["macd"];
        for (size_t i = 0; i < n; ++i) dif[i] = ema12[i] - ema26[i];
        Ema(dif, dea, 9);
        for (size_t i = 0; i < n; ++i) macd[i] = (dif[i] - dea[i]) * 2;

        Extreme(b.low, llv, 9, false);
        Extreme(b.high, hhv, 9, true);
        for (size_t i = 0; i < n; ++i) {
            const double range = hhv[i] - llv[i];
            // A flat nine-bar window gives 0 instead of dividing by zero.
            rsv[i] = range == 0 ? 0 : (c[i] - llv[i]) / range * 100;
        }
        Series &k = out["k"], &d = out["d"], &j = out["j"];
        Sma(rsv, k, 3, 1);
        Sma(k, d, 3, 1);
        for (size_t i = 0; i < n; ++i) j[i] = 3 * k[i] - 2 * d[i];

        for (size_t i = 0; i < n; ++i) {
            const double change = c[i] - c[i == 0 ? 0 : i - 1];
            up[i] = std::max(change, 0.0);
            down[i] = std::fabs(change);
        }
        // Smoothed in place, which Sma allows; the raw changes are not needed after this.
        Sma(up, up, 6, 1);
        Sma(down, down, 6, 1);
        Series &rsi = out["rsi"];
        // A zero mean move gives an RSI of 0.
        for (size_t i = 0; i < n; ++i) rsi[i] = (down[i] == 0 ? 0 : up[i] / down[i]) * 100;

        Series &boll = out["boll"], &ub = out["ub"], &lb = out["lb"];
        Ma(c, boll, 20);
        const int N = 20;
        // Sums of deviations from c[0], not raw prices: the shift leaves the variance unchanged
        // but keeps s2 - s1*s1/N from subtracting two large, nearly equal terms.
        double s1 = 0, s2 = 0;
        const double ref = c[0];
        for (size_t i = 0; i < n; ++i) {
            const double x = c[i] - ref;
            s1 += x, s2 += x * x;
            if (i >= size_t(N)) {
                const double e = c[i - N] - ref;
                s1 -= e, s2 -= e * e;
            }
            // Sample deviation over N-1; the max with 0 keeps rounding from feeding sqrt a tiny
            // negative.
            sd[i] = std::sqrt(std::max(0.0, s2 - s1 * s1 / N) / (N - 1));
        }
        // Bars before the window fills take bar N-1's value, so this needs at least 20 bars.
        std::fill(sd.begin(), sd.begin() + N - 1, sd[N - 1]);
        for (size_t i = 0; i < n; ++i) {
            ub[i] = boll[i] + 2 * sd[i];
            lb[i] = boll[i] - 2 * sd[i];
        }
    }
};

// Ends the process at the first output that is missing, differs in length or strays beyond 1e-7
// relative, floored at 1e-7 absolute: a value of 50 allows 5e-6.
void CheckSame(TGS &engine, const PlainIndicators &plain)
{
    for (const auto &[name, values] : plain.out) {
        const Tbian *v = engine.GetVar(name);
        if (!v || v->Count != int(values.size())) {
            std::fprintf(stderr, "indicator %s missing\n", name.c_str());
            std::exit(1);
        }
        for (size_t i = 0; i < values.size(); ++i) {
            if (std::fabs(v->Values[i] - values[i]) > 1e-7 * std::max(1.0, std::fabs(values[i]))) {
                std::fprintf(stderr, "%s differs at bar %zu: engine %.17g, loop %.17g\n", name.c_str(), i,
                             v->Values[i], values[i]);
                std::exit(1);
            }
        }
    }
}

void IndicatorSetEngine(benchmark::State &state)
{
    const Bars &bars = MakeBars();
    TGS engine;
    Feed(engine, bars, kBars);
    // The set counts as run only if it compiles and LastRunResult equals the size of Steps();
    // otherwise the benchmark is skipped before the comparison.
    if (!engine.SetFormula(kIndicatorSet) || engine.LastRunResult() != int(engine.Steps().size())) {
        state.SkipWithError("the indicator set did not run");
        return;
    }
    PlainIndicators plain(kBars);
    plain.Run(bars);
    CheckSame(engine, plain);
    // Times only reruns over unchanged bars; the comparison ran once, beforehand.
    for (auto _ : state) benchmark::DoNotOptimize(engine.Run());
}

void IndicatorSetPlain(benchmark::State &state)
{
    const Bars &bars = MakeBars();
    PlainIndicators plain(kBars);
    for (auto _ : state) {
        plain.Run(bars);
        benchmark::ClobberMemory();
    }
}

// Compile and first run together: a new formula on an engine whose bars are loaded.
void IndicatorSetFirstRun(benchmark::State &state)
{
    const Bars &bars = MakeBars();
    TGS prices;
    Feed(prices, bars, kBars);
    for (auto _ : state) {
        // A fresh engine each iteration, reading series through prices, so construction, compile
        // and first run are timed together.
        TGS pane(&prices);
        benchmark::DoNotOptimize(pane.SetFormula(kIndicatorSet));
    }
}

// A new bar arrives: append it and run again (the bars are reloaded, untimed, so every
// iteration appends to 19,998 bars).
void IndicatorSetRerunAfterAppend(benchmark::State &state)
{
    const Bars &bars = MakeBars();
    TGS prices;
    TGS pane(&prices);
    Feed(prices, bars, kBars - 1);
    pane.SetFormula(kIndicatorSet);
    for (auto _ : state) {
        // Reset untimed so each iteration appends to 19,998 bars instead of a series that grows
        // every pass.
        state.PauseTiming();
        prices.Clear();
        Feed(prices, bars, kBars - 1);
        state.ResumeTiming();
        // The flag is true here, where DeskPanesAfterTick passes false to change the newest bar;
        // timed are the six puts and the rerun.
        prices.PutValue("date", true, bars.date.back());
        prices.PutValue("time", true, bars.time.back());
        prices.PutValue("open", true, bars.open.back());
        prices.PutValue("high", true, bars.high.back());
        prices.PutValue("low", true, bars.low.back());
        prices.PutValue("close", true, bars.close.back());
        benchmark::DoNotOptimize(pane.Run());
    }
}

void IndicatorSetCompile(benchmark::State &state)
{
    TGS engine;
    // Only compilation is timed; steps and error are fresh each iteration.
    TFormulaCompiler compiler(engine.Functions(), nullptr);
    for (auto _ : state) {
        std::vector<std::string> steps;
        std::string error;
        benchmark::DoNotOptimize(compiler.Compile(kIndicatorSet, steps, error));
    }
}

// The panes of a chart on the desk, each its own engine reading the price pane's series.
const char *const kDeskPanes[] = {
    "MA1:MA(CLOSE,5);MA2:MA(CLOSE,10);MA3:MA(CLOSE,20);MA4:MA(CLOSE,60);",
    "DIF:EMA(CLOSE,12)-EMA(CLOSE,26);DEA:EMA(DIF,9);MACD:=(DIF-DEA)*2;COLORSTICK(MACD,COLORRED,COLORGREEN);",
    "RSV:=(CLOSE-LLV(LOW,9))/(HHV(HIGH,9)-LLV(LOW,9))*100;K0:=SMA(RSV,3,1);D0:=SMA(K0,3,1);"
    "RANGED:=HHV(HIGH,9)>LLV(LOW,9);K:IF(RANGED,K0,-10000000);D:IF(RANGED,D0,-10000000);"
    "J:IF(RANGED,3*K0-2*D0,-10000000);80,COLORGRAY;20,COLORGRAY;",
    "LC:=REF(CLOSE,1);MOVE1:=SMA(ABS(CLOSE-LC),6,1);MOVE2:=SMA(ABS(CLOSE-LC),12,1);MOVE3:=SMA(ABS(CLOSE-LC),24,1);"
    "RSI1:IF(MOVE1>0,SMA(MAX(CLOSE-LC,0),6,1)/MOVE1*100,-10000000);"
    "RSI2:IF(MOVE2>0,SMA(MAX(CLOSE-LC,0),12,1)/MOVE2*100,-10000000);"
    "RSI3:IF(MOVE3>0,SMA(MAX(CLOSE-LC,0),24,1)/MOVE3*100,-10000000);80,COLORGRAY;20,COLORGRAY;",
};
constexpr int kDeskBars = 1500;

// Every iteration moves the newest bar's close (high and low with it) and runs the four
// panes; `full` also sets a series anew (with no values), which makes the runs go over
// all bars.
void DeskPanesAfterTick(benchmark::State &state, bool full)
{
    const Bars &bars = MakeBars();
    TGS prices;
    Feed(prices, bars, kDeskBars);
    std::vector<std::unique_ptr<TGS>> panes;
    for (const char *text : kDeskPanes) {
        panes.push_back(std::make_unique<TGS>(&prices));
        if (!panes.back()->SetFormula(text) || panes.back()->LastRunResult() != int(panes.back()->Steps().size())) {
            state.SkipWithError("a pane's formula did not run");
            return;
        }
    }
    const double close = bars.close[kDeskBars - 1];
    int k = 0;
    for (auto _ : state) {
        // The close cycles in steps of 0.0001 from 0.0003 below to 0.0003 above the original: k=0
        // gives -0.0003, k=3 the original, repeating every 7.
        const double c = close + 0.0001 * (k++ % 7 - 3);
        prices.PutValue("high", false, std::max(c, bars.high[kDeskBars - 1]));
        prices.PutValue("low", false, std::min(c, bars.low[kDeskBars - 1]));
        prices.PutValue("close", false, c);
        // Reloading close with no values is what forces runs over all bars here; the check after
        // the loop confirms it.
        if (full) prices.SetSeries("close", nullptr, 0);
        for (auto &pane : panes) benchmark::DoNotOptimize(pane->Run());
    }
    // Checks only the MACD pane after the last iteration: LastRunFrom of 0 must go with full,
    // otherwise the result is marked skipped rather than timed on the wrong path.
    if ((panes[1]->LastRunFrom() == 0) != full) state.SkipWithError("the runs took the other path");
}

void DeskPanesFull(benchmark::State &state) { DeskPanesAfterTick(state, true); }
void DeskPanesIncremental(benchmark::State &state) { DeskPanesAfterTick(state, false); }

} // namespace

BENCHMARK(DeskPanesFull)->Name("DeskPanes/tick/full")->Unit(benchmark::kMicrosecond);
BENCHMARK(DeskPanesIncremental)->Name("DeskPanes/tick/incremental")->Unit(benchmark::kMicrosecond);
BENCHMARK(IndicatorSetEngine)->Name("IndicatorSet/run/engine")->Unit(benchmark::kMicrosecond);
BENCHMARK(IndicatorSetPlain)->Name("IndicatorSet/run/plain")->Unit(benchmark::kMicrosecond);
BENCHMARK(IndicatorSetFirstRun)->Name("IndicatorSet/compile+first-run")->Unit(benchmark::kMicrosecond);
BENCHMARK(IndicatorSetRerunAfterAppend)->Name("IndicatorSet/rerun-after-append")->Unit(benchmark::kMicrosecond);
BENCHMARK(IndicatorSetCompile)->Name("IndicatorSet/compile")->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    // Results go to RatioReporter instead of the default console display.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
