// Each window function over 19,999 bars, the engine against the fastest plain C++ loop we
// know for the same values (a multiply-add recurrence for EMA, running sums for the
// deviations, van Herk / Gil-Werman for extremes), compiled with the engine's own flags.
// The engine's result is checked against the loop first.

#include "BenchBars.h"
#include "RatioReporter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace vantrel::formula;
using namespace vantrel::formula::bench;

namespace {

using Loop = std::function<void(const std::vector<double> &x, std::vector<double> &y, int N)>;

// Mean of the last N values from one running sum: each bar adds x[i] and, from bar N on, drops
// x[i-N]; bars before N-1 divide by the i+1 values seen so far. With N=3, bar 1 gives (x0+x1)/2
// and bar 3 gives (x1+x2+x3)/3. Like every loop here it writes y in place, so y must already hold
// x.size() elements.
void Ma(const std::vector<double> &x, std::vector<double> &y, int N)
{
    const int n = int(x.size());
    double s = 0;
    for (int i = 0; i < n; ++i) {
        s += x[i];
        if (i >= N) s -= x[i - N];
        y[i] = s / std::min(i + 1, N);
    }
}

// The multiply-add recurrence once the weights are constant.
void Ema(const std::vector<double> &x, std::vector<double> &y, int N)
{
    const int n = int(x.size());
    // Needs at least one bar.
    y[0] = x[0];
    const int grow = std::min(N, n);
    // Before bar N the smoothing period grows with the bar: bar i weights the new value 2/(i+1)
    // and the previous result (i-1)/(i+1), so bar 1 copies x[1] and bar 2 is (2·x2 + y1)/3.
    for (int i = 1; i < grow; ++i) y[i] = (2 * x[i] + (i - 1) * y[i - 1]) / (i + 1);
    // From bar N on the period stays N; these are the weights the growing formula reaches at i=N,
    // so the two parts join without a step. For N=5, a=1/3 and b=2/3.
    const double a = 2.0 / (N + 1), b = (N - 1.0) / (N + 1);
    // max(grow, 1) keeps the loop from reading y[-1] when grow is 0.
    for (int i = std::max(grow, 1); i < n; ++i) y[i] = a * x[i] + b * y[i - 1];
}

// Weights 1..m with the newest heaviest, m = min(i+1, N); w is the weighted sum and s the plain
// sum of the same window.
void Wma(const std::vector<double> &x, std::vector<double> &y, int N)
{
    const int n = int(x.size());
    double w = 0, s = 0;
    for (int i = 0; i < n; ++i) {
        if (i < N) {
            w += (i + 1) * x[i];
            s += x[i];
            // The divisor is 1+2+...+(i+1), the sum of the weights in use.
            y[i] = w / ((i + 1.0) * (i + 2.0) / 2.0);
        } else {
            // Sliding one bar lowers every old weight by one, which subtracts s (still the
            // previous window's sum, so s is updated after this line), and gives the new value
            // weight N; the value that had weight 1 drops out. With N=3 and values 1,2,3,4: w goes
            // from 14 to 14+12-6 = 20 = 1·2+2·3+3·4.
            w += N * x[i] - s;
            s += x[i] - x[i - N];
            y[i] = w / (N * (N + 1.0) / 2.0);
        }
    }
}

// Centred mean over bars i-r..i+r, clipped to the series ends. For N=5, r = 5-3 = 2, so bar 0
// averages x0..x2, bar 2 averages x0..x4, and bar 3 drops x0 and adds x5.
void Xma(const std::vector<double> &x, std::vector<double> &y, int N)
{
    const int n = int(x.size()), r = N - (N / 2 + 1);
    double s = 0;
    // s starts as the window of bar 0, which is why bar 0 skips the add below.
    for (int k = 0; k <= std::min(n - 1, r); ++k) s += x[k];
    for (int i = 0; i < n; ++i) {
        if (i > 0 && i + r < n) s += x[i + r];
        if (i - r - 1 >= 0) s -= x[i - r - 1];
        // The divisor counts only the bars actually inside the clipped window, so near both ends
        // it is smaller than 2r+1.
        y[i] = s / (std::min(n - 1, i + r) - std::max(0, i - r) + 1);
    }
}

// Like MA without the division: until bar N-1 these are partial sums of bars 0..i.
void Sum(const std::vector<double> &x, std::vector<double> &y, int N)
{
    double s = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        s += x[i];
        if (i >= size_t(N)) s -= x[i - size_t(N)];
        y[i] = s;
    }
}

void Ref(const std::vector<double> &x, std::vector<double> &y, int N)
{
    // Bars earlier than N have no value N bars back and repeat bar 0.
    for (size_t i = 0; i < x.size(); ++i) y[i] = i < size_t(N) ? x[0] : x[i - size_t(N)];
}

// Window distances to the extremes with a monotonic queue of bar indices.
template <bool Highest>
void ExtremeBars(const std::vector<double> &x, std::vector<double> &y, int N)
{
    // The queue is indexed by how many bars were pushed, not by its length, so it needs one slot
    // per bar. It is static, and each instantiation has its own copy.
    static std::vector<int> q(30000);
    int head = 0, tail = 0;
    for (int i = 0; i < int(x.size()); ++i) {
        while (tail > head && (Highest ? x[q[tail - 1]] < x[i] : x[q[tail - 1]] > x[i])) --tail;
        q[tail++] = i;
        // Bars enter one at a time, so at most one index leaves the window each step and one check
        // suffices.
        if (q[head] <= i - N) ++head;
        // HHVBARS with N=3 and values 3,1,2: bar 2 pops index 1, leaves the queue as 0,2 and gives
        // 2-0 = 2.
        y[i] = i - q[head];
    }
}

// Window extremes by van Herk / Gil-Werman: running extremes forward from the start of
// each block of N and backward from its end; a window is one backward and one forward value.
template <bool Highest>
void Extreme(const std::vector<double> &x, std::vector<double> &y, int N)
{
    static std::vector<double> back(30000);
    const int n = int(x.size());
    const auto pick = [](double a, double b) { return Highest ? (a > b ? a : b) : (a < b ? a : b); };
    // y[i] becomes the running extreme from its block's start up to i, and back[i] the one from i
    // to the block's end. Blocks start at 0, N, 2N and so on.
    for (int start = 0; start < n; start += N) {
        const int end = std::min(n, start + N);
        y[start] = x[start];
        for (int i = start + 1; i < end; ++i) y[i] = pick(x[i], y[i - 1]);
        back[size_t(end - 1)] = x[end - 1];
        for (int i = end - 2; i >= start; --i) back[size_t(i)] = pick(x[i], back[size_t(i + 1)]);
    }
    // Window i-N+1..i spans the tail of one block and the head of the next, so back at its first
    // bar and y at its last cover it exactly. With N=3 and values 5,1,4,2,6, y is 5,5,5,2,6 and
    // back is 5,4,4,6,6; bar 3 gets pick(2, back[1]=4) = 4, the highest of 1,4,2.
    for (int i = n - 1; i >= N - 1; --i) y[i] = pick(y[i], back[size_t(i - N + 1)]);
    for (int i = 1; i < std::min(n, N - 1); ++i) y[i] = pick(x[i], y[i - 1]); // windows clipped at bar 0
}

// Least-squares slope over the last m = min(i+1, N) values, with the oldest value in the window at
// k=0; sy is the sum of the values and sky the sum of k times each value.
void Slope(const std::vector<double> &x, std::vector<double> &y, int N)
{
    const int n = int(x.size());
    double sy = 0, sky = 0;
    for (int i = 0; i < n; ++i) {
        if (i < N) {
            sy += x[i];
            sky += i * x[i];
        } else {
            // Sliding lowers every remaining k by one, which subtracts the sum of the old values
            // still in the window. The value at k=0 leaves without changing sky, and the new value
            // enters at k=N-1. sy is updated after, because this line needs the old sum.
            sky += (N - 1) * x[i] - (sy - x[i - N]);
            sy += x[i] - x[i - N];
        }
        // sk and skk are the sums of k and k² for k = 0..m-1, in closed form.
        const double m = std::min(i + 1, N), sk = m * (m - 1) / 2, skk = (m - 1) * m * (2 * m - 1) / 6;
        // A single value has no slope, since the denominator would be 0. For m=3 and values 1,2,4:
        // sy=7, sky=10, sk=3, skk=5, so the slope is (21-21+9)/(15-9) = 9/6 = 1.5.
        y[i] = m < 2 ? 0 : (m * sky - sk * sy) / (m * skk - sk * sk);
    }
}

// 3·WMA − 2·MA equals the least-squares line's value at the newest bar. For 1,2,4 that is 3·17/6 −
// 2·7/3 ≈ 3.83: the mean 7/3 plus the slope 1.5 times the one bar from the middle to the newest.
void Forecast(const std::vector<double> &x, std::vector<double> &y, int N)
{
    static std::vector<double> ma(30000);
    // Wma fills y first, and y is then rewritten from itself and the static ma, which needs one
    // slot per bar.
    Wma(x, y, N);
    Ma(x, ma, N);
    for (size_t i = 0; i < x.size(); ++i) y[i] = 3 * y[i] - 2 * ma[i];
}

// Sample standard deviation, population variance, squared deviations, mean absolute
// deviation, population standard deviation and sample variance of the last N values from
// a running sum and sum of squares; earlier bars copy bar N-1.
template <int Kind>
void Statistic(const std::vector<double> &x, std::vector<double> &y, int N)
{
    const int n = int(x.size());
    // N of 1 gives a scale of 0 instead of dividing by zero.
    const double sample = N == 1 ? 0.0 : 1.0 / (N - 1);
    // Sums are kept of x - x[0] rather than x. Deviations do not change with the shift, and
    // smaller terms lose less to cancellation in s2 - s1²/N. Kinds 0 and 5 divide by N-1, kinds 1
    // and 4 by N, and kinds 2 and 3 by 1.
    const double ref = x[0], invN = 1.0 / N, scale = Kind == 0 || Kind == 5 ? sample : Kind == 1 || Kind == 4 ? invN : 1.0;
    double s1 = 0, s2 = 0;
    for (int i = 0; i < n; ++i) {
        const double d = x[i] - ref;
        s1 += d, s2 += d * d;
        if (i >= N) {
            const double e = x[i - N] - ref;
            s1 -= e, s2 -= e * e;
        }
        if (i < N - 1) continue;
        // s2 − s1²/N is the sum of squared deviations from the window mean. Rounding can push it
        // slightly below 0, which is clamped before the sqrt. For N=3 and 2,4,6: d = 0,2,4, s2 =
        // 20, s1 = 6, devsq = 8, so VAR is 4, STD is 2 and VARP is 8/3.
        const double devsq = std::max(0.0, s2 - s1 * s1 * invN);
        if (Kind == 0 || Kind == 4) y[i] = std::sqrt(devsq * scale);
        if (Kind == 1 || Kind == 2 || Kind == 5) y[i] = devsq * scale;
        if (Kind == 3) {
            const double mean = ref + s1 * invN;
            double s = 0;
            // Mean absolute deviation needs the mean first, so each bar loops over its N values:
            // 2,4,6 give mean 4 and (2+0+2)/3 = 4/3.
            for (int k = i - N + 1; k <= i; ++k) s += std::fabs(x[k] - mean);
            y[i] = s * invN;
        }
    }
    // Needs at least N bars. Bars 0..N-2, skipped above, take the first full window's value.
    std::fill(y.begin(), y.begin() + (N - 1), y[N - 1]);
}

// A formula function name, used to build "X:=name(C,N)", paired with the loop that computes the
// same series.
struct WindowCase {
    const char *name;
    Loop loop;
};

// Every case is registered for N of 5, 20 and 250.
const WindowCase kCases[] = {
    {"MA", Ma},
    {"EMA", Ema},
    {"WMA", Wma},
    {"XMA", Xma},
    {"SUM", Sum},
    {"REF", Ref},
    {"HHV", Extreme<true>},
    {"LLV", Extreme<false>},
    {"HHVBARS", ExtremeBars<true>},
    {"LLVBARS", ExtremeBars<false>},
    {"SLOPE", Slope},
    {"FORECAST", Forecast},
    {"STD", Statistic<0>},
    {"STDP", Statistic<4>},
    {"VAR", Statistic<5>},
    {"VARP", Statistic<1>},
    {"DEVSQ", Statistic<2>},
    {"AVEDEV", Statistic<3>},
};

void CheckSame(const char *name, int N, const Tbian &engine, const std::vector<double> &plain)
{
    for (size_t i = 0; i < plain.size(); ++i) {
        // The tolerance is 1e-8 absolute below magnitude 1 and relative above it: a loop value of
        // 1000 allows 1e-5.
        const double tol = 1e-8 * std::max(1.0, std::fabs(plain[i]));
        if (std::fabs(engine.Values[i] - plain[i]) > tol) {
            std::fprintf(stderr, "%s(C,%d) differs at bar %zu: engine %.17g, loop %.17g\n", name, N, i,
                         engine.Values[i], plain[i]);
            // The first differing bar ends the process, so no timing is reported for a wrong
            // engine result.
            std::exit(1);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    const Bars &bars = MakeBars();
    // Static, so the benchmark lambdas can use it without capturing it. All cases share this one
    // engine, fed once with the bars.
    static TGS engine;
    Feed(engine, bars, kBars);

    for (const WindowCase &c : kCases) {
        for (int N : {5, 20, 250}) {
            const std::string formula = std::string("X:=") + c.name + "(C," + std::to_string(N) + ")";
            // Both names share this prefix and end in "/engine" and "/plain", which is how
            // RatioReporter pairs them.
            const std::string label = std::string(c.name) + "/N=" + std::to_string(N);
            benchmark::RegisterBenchmark((label + "/engine").c_str(), [formula, c, N, &bars](benchmark::State &state) {
                // The formula is set when the benchmark starts, not at registration; a failed set
                // or a run result other than 1 skips the benchmark with the engine's error.
                if (!engine.SetFormula(formula) || engine.LastRunResult() != 1) {
                    state.SkipWithError(engine.LastError().c_str());
                    return;
                }
                std::vector<double> expected(bars.close.size());
                // The check runs once before the timed loop, so only engine.Run() is timed.
                c.loop(bars.close, expected, N);
                CheckSame(c.name, N, *engine.GetVar("x"), expected);
                for (auto _ : state) benchmark::DoNotOptimize(engine.Run());
            });
            benchmark::RegisterBenchmark((label + "/plain").c_str(), [c, N, &bars](benchmark::State &state) {
                std::vector<double> y(bars.close.size());
                for (auto _ : state) {
                    c.loop(bars.close, y, N);
                    // These keep the compiler from dropping the stores into y as unused.
                    benchmark::DoNotOptimize(y.data());
                    benchmark::ClobberMemory();
                }
            });
        }
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    // The reporter prints each run as it finishes and then the ratio table.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
