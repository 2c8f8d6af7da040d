// The fast window kernels (EMA, HHV, LLV, the deviation family and every window sum: MA,
// SUM, WMA, XMA, SLOPE, FORECAST) against their literal definitions, computed plainly in the test in extended precision (so the reference is
// exact to far below the kernels' rounding), over series made to hurt them: random walks,
// constant runs, huge prices with tiny moves, tiny values, missing-value markers and
// spikes that enter and leave the window. They may differ only in the last bits: at most
// 1e-12 relative, or a few units of rounding of the window's own values where the exact
// result is zero.

#include "FormulaTestSupport.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

namespace vantrel::formula::test {
namespace {

using Series = std::vector<double>;

struct Adversary {
    const char *name;
    std::function<Series()> make;
};

Series RandomWalk(int n, double start, double step, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> d(0.0, step);
    Series x(static_cast<size_t>(n));
    double p = start;
    for (double &v : x) v = p += d(rng);
    return x;
}

const Adversary kSeries[] = {
    {"random walk", [] { return RandomWalk(3000, 1.1, 0.002, 1); }},
    {"constant runs", [] {
         Series x = RandomWalk(3000, 1.1, 0.002, 2);
         for (int i = 400; i < 1400; ++i) x[size_t(i)] = 1.1;       // longer than every window
         for (int i = 2000; i < 2010; ++i) x[size_t(i)] = x[1999];  // shorter than some
         return x;
     }},
    {"huge prices, tiny moves", [] {
         Series x = RandomWalk(3000, 0.0, 0.01, 3);
         for (double &v : x) v += 3.0e12;
         return x;
     }},
    {"tiny values", [] {
         Series x = RandomWalk(3000, 1.0, 0.01, 4);
         for (double &v : x) v *= 1e-12;
         return x;
     }},
    {"missing values and spikes", [] {
         Series x = RandomWalk(3000, 1.1, 0.0005, 5);
         for (int i = 300; i < 3000; i += 331) x[size_t(i)] = kNoValue;
         for (int i = 150; i < 3000; i += 577) x[size_t(i)] = 5.0e6;
         x[1000] = x[1001] = -kNoValue;
         return x;
     }},
    {"a huge bar, then small ones", [] {
         Series x = RandomWalk(5000, 1.1, 0.0005, 6);
         x[100] = 1000000.0;
         x[2500] = 3.0e15;
         return x;
     }},
    {"cancelling signs", [] {
         Series x = RandomWalk(3000, 0.0, 0.01, 7);
         for (size_t i = 0; i < x.size(); ++i) x[i] += i % 2 ? 1.0e8 : -1.0e8;
         return x;
     }},
    {"huge run, then tiny values", [] {
         Series x = RandomWalk(3000, 1.0, 0.01, 8);
         for (size_t i = 0; i < x.size(); ++i) x[i] = i < 600 ? x[i] * 1e12 : x[i] * 1e-6;
         return x;
     }},
    {"trend", [] {
         Series x(3000);
         for (size_t i = 0; i < x.size(); ++i) x[i] = 100.0 + 0.37 * double(i) + 1e-3 * std::sin(double(i));
         return x;
     }},
};

// The literal definitions, in extended precision.
using Exact = long double;

Series LiteralEma(const Series &x, int N)
{
    Series y(x.size());
    Exact prev = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const int k = int(std::min<size_t>(i, size_t(N)));
        prev = i == 0 ? Exact(x[0]) : (2 * Exact(x[i]) + (k - 1) * prev) / (k + 1);
        y[i] = double(prev);
    }
    return y;
}

Series LiteralExtreme(const Series &x, int N, bool highest)
{
    Series y(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        double best = highest ? -HUGE_VAL : HUGE_VAL;
        const size_t from = N <= 0 ? 0 : i + 1 >= size_t(N) ? i + 1 - size_t(N) : 0;
        for (size_t j = from; j <= i; ++j)
            if (highest ? x[j] > best : x[j] < best) best = x[j];
        y[i] = best;
    }
    return y;
}

// Mean first, then the deviations from it, over exactly N values; earlier bars copy bar N-1.
Series LiteralStatistic(const std::string &fn, const Series &x, int N)
{
    const int n = int(x.size());
    Series y(x.size(), 0.0);
    for (int i = N - 1; i < n; ++i) {
        Exact mean = 0, d = 0, a = 0;
        for (int j = i - N + 1; j <= i; ++j) mean += x[size_t(j)];
        mean /= N;
        for (int j = i - N + 1; j <= i; ++j) {
            const Exact dev = x[size_t(j)] - mean;
            d += dev * dev;
            a += std::fabs(dev);
        }
        Exact v = 0;
        if (fn == "STD") v = N == 1 ? 0 : std::sqrt(d / (N - 1));
        if (fn == "STDP") v = std::sqrt(d / N);
        if (fn == "VAR") v = N == 1 ? 0 : d / (N - 1);
        if (fn == "VARP") v = d / N;
        if (fn == "DEVSQ") v = d;
        if (fn == "AVEDEV") v = a / N;
        y[size_t(i)] = double(v);
    }
    std::fill(y.begin(), y.begin() + std::min(n, N - 1), y[size_t(std::min(n - 1, N - 1))]);
    return y;
}

// The window sums in extended precision, each with its scale: the same sum over the
// magnitudes of its terms. A fresh sum of the window in doubles is within a few units of
// rounding of that scale of the exact value (times the square root of the window's
// length), and so must the kernels be.
struct Literal {
    Series value, scale;
};

Literal LiteralSums(const std::string &fn, const Series &x, int N)
{
    const int n = int(x.size());
    Literal out{Series(x.size()), Series(x.size())};
    for (int i = 0; i < n; ++i) {
        int from = N <= 0 ? 0 : std::max(0, i - N + 1), to = i;
        if (fn == "XMA") {
            const int r = N - (N / 2 + 1);
            from = std::max(0, i - r), to = std::min(n - 1, i + r);
        }
        const Exact m = to - from + 1;
        Exact s = 0, z = 0, as = 0, az = 0;
        for (int t = from; t <= to; ++t) {
            s += x[size_t(t)], as += std::fabs(x[size_t(t)]);
            z += Exact(t - from) * x[size_t(t)], az += Exact(t - from) * std::fabs(x[size_t(t)]);
        }
        const Exact wsum = m * (m + 1) / 2, sk = m * (m - 1) / 2, skk = (m - 1) * m * (2 * m - 1) / 6;
        Exact v = 0, scale = 0;
        if (fn == "SUM") v = s, scale = as;
        if (fn == "MA" || fn == "XMA") v = s / m, scale = as / m;
        if (fn == "WMA") v = (z + s) / wsum, scale = (az + as) / wsum;
        if (fn == "FORECAST") v = 3 * (z + s) / wsum - 2 * s / m, scale = 3 * (az + as) / wsum + 2 * as / m;
        if (fn == "SLOPE" && m > 1) v = (m * z - sk * s) / (m * skk - sk * sk), scale = (m * az + sk * as) / (m * skk - sk * sk);
        out.value[size_t(i)] = double(v);
        out.scale[size_t(i)] = double(scale);
    }
    return out;
}

// Largest magnitude among the values that bar i's window reads.
double WindowMagnitude(const Series &x, size_t i, int N)
{
    const size_t from = N <= 0 || i + 1 < size_t(N) ? 0 : i + 1 - size_t(N);
    double m = 0;
    for (size_t j = from; j <= i; ++j) m = std::max(m, std::fabs(x[j]));
    return m;
}

class KernelPrecision : public ::testing::TestWithParam<Adversary> {};

TEST_P(KernelPrecision, WithinTheLastBitsOfTheLiteralDefinitions)
{
    const Series x = GetParam().make();
    TGS e;
    ASSERT_TRUE(e.SetSeries("close", x.data(), int(x.size())));
    const char *functions[] = {"EMA", "HHV", "LLV", "STD", "STDP", "VAR", "VARP", "DEVSQ", "AVEDEV"};
    for (const char *fn : functions) {
        const std::string name = fn;
        const bool squared = name == "VAR" || name == "VARP" || name == "DEVSQ";
        // 9, 12 and 32 for the deviations: their kernel changes its way at 8 and 32 values.
        const bool deviation = name != "EMA" && name != "HHV" && name != "LLV";
        for (int N : {1, 2, 5, 9, 12, 20, 32, 250, 1000, 4000}) {
            if (!deviation && (N == 9 || N == 12 || N == 32)) continue;
            ASSERT_TRUE(e.SetFormula("X:=" + name + "(C," + std::to_string(N) + ")")) << e.LastError();
            ASSERT_EQ(e.LastRunResult(), 1) << name << " " << N << " " << e.LastError();
            const Tbian *got = e.GetVar("x");
            const Series expected = name == "EMA" ? LiteralEma(x, N)
                                  : name == "HHV" ? LiteralExtreme(x, N, true)
                                  : name == "LLV" ? LiteralExtreme(x, N, false)
                                                  : LiteralStatistic(name, x, N);
            const int window = name == "EMA" ? 1 : N;
            for (size_t i = 0; i < x.size(); ++i) {
                // Where the exact answer is zero both sides carry only the rounding of the
                // window's values: a few units in the last place of its largest value.
                const double unit = 8e-16 * WindowMagnitude(x, std::max(i, size_t(std::max(0, window - 1))), window);
                const double floor = squared ? unit * unit * std::max(1, window) : unit * std::sqrt(double(std::max(1, window)));
                const double tol = 1e-12 * std::fabs(expected[i]) + floor;
                ASSERT_NEAR(got->Values[i], expected[i], tol)
                    << name << "(C," << N << ") bar " << i << " of the " << GetParam().name << " series";
            }
        }
    }
}

// Window sums are as exact as a fresh sum of their window on every bar, however far
// back a huge value lay; a window of one bar is the bar itself, so C-MA(C,1) is 0.
TEST_P(KernelPrecision, WindowSumsAreAsExactAsAFreshSum)
{
    const Series x = GetParam().make();
    TGS e;
    ASSERT_TRUE(e.SetSeries("close", x.data(), int(x.size())));
    ASSERT_TRUE(e.SetFormula("A:=C-MA(C,1);B:=C-SUM(C,1);D:=C-XMA(C,1);F:=C-WMA(C,1)")) << e.LastError();
    ASSERT_EQ(e.LastRunResult(), int(e.Steps().size())) << e.LastError();
    for (const char *name : {"a", "b", "d", "f"}) {
        const Tbian *v = e.GetVar(name);
        for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(v->Values[i], 0.0) << name << " bar " << i;
    }
    for (const char *fn : {"MA", "SUM", "WMA", "XMA", "SLOPE", "FORECAST"}) {
        const std::string name = fn;
        for (int N : {1, 2, 3, 5, 20, 250, 1000, 4000}) {
            ASSERT_TRUE(e.SetFormula("X:=" + name + "(C," + std::to_string(N) + ")")) << e.LastError();
            ASSERT_EQ(e.LastRunResult(), 1) << name << " " << N << " " << e.LastError();
            const Tbian *got = e.GetVar("x");
            const Literal expected = LiteralSums(name, x, N);
            for (size_t i = 0; i < x.size(); ++i) {
                // The rounding of a fresh sum of m terms: a few units of the scale times sqrt(m).
                const double m = N <= 0 ? double(i + 1) : std::min(double(i + 1), double(N));
                const double tol = 1e-12 * std::fabs(expected.value[i]) + 4e-16 * std::sqrt(m) * expected.scale[i];
                ASSERT_NEAR(got->Values[i], expected.value[i], tol)
                    << name << "(C," << N << ") bar " << i << " of the " << GetParam().name << " series";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Adversaries, KernelPrecision, ::testing::ValuesIn(kSeries),
                         [](const auto &info) {
                             std::string s = info.param.name;
                             for (char &c : s) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return s;
                         });

} // namespace
} // namespace vantrel::formula::test
