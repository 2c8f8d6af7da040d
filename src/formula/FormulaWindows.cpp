// Window functions over the last N bars and the statistics family. Every kernel is
// linear in the bar count where an exact linear method exists: running sums (re-anchored
// from time to time so rounding cannot build up) and monotonic queues for extremes.

#include "FormulaEngineInternal.h"
#include "FormulaText.h"

#include <algorithm>
#include <cmath>

namespace vantrel::formula {

namespace {

// Running sums are recomputed from scratch this often, which bounds rounding drift.
constexpr int kReanchorBars = 4096;

std::string PeriodError(const std::string &name, const char *form)
{
    return ToUpperAscii(name) + form + " N不能小于1!";
}

// Mean of the last N values (of bars 0 … i while i < N - 1), as a running sum.
void WindowMean(const double *x, double *y, int n, int N)
{
    double s = 0;
    for (int i = 0; i < n; ++i) {
        s += x[i];
        if (i >= N) s -= x[i - N];
        y[i] = i < N - 1 ? s / (i + 1) : s / N;
    }
}

// Weighted mean with weights 1 … N, the newest bar weighing most.
void WeightedMean(const double *x, double *y, int n, int N)
{
    double w = 0, s = 0; // weighted sum and plain sum of the window
    const int grow = std::min(N, n);
    for (int i = 0; i < grow; ++i) {
        w += (i + 1) * x[i];
        s += x[i];
        y[i] = w / ((i + 1.0) * (i + 2.0) / 2.0);
    }
    const double divisor = N * (N + 1.0) / 2.0;
    for (int i = N, untilReanchor = kReanchorBars; i < n; ++i) {
        if (--untilReanchor == 0) {
            untilReanchor = kReanchorBars;
            w = 0, s = 0;
            for (int k = 0; k < N; ++k) {
                w += (N - k) * x[i - k];
                s += x[i - k];
            }
        } else {
            w += N * x[i] - s;
            s += x[i] - x[i - N];
        }
        y[i] = w / divisor;
    }
}

// Largest (smallest) of the last N values, or its distance back from the current bar,
// with a monotonic queue of bar indices: linear in the bar count for every N.
template <bool Highest, bool Bars>
void ExtremeKernel(const double *x, double *y, int n, int N, int *q)
{
    const double start = Highest ? -1000000.0 : 1000000.0; // the search starts from here
    const int span = N > 0 ? N : n + 1;
    int head = 0, tail = 0;
    for (int i = 0; i < n; ++i) {
        while (tail > head && (Highest ? x[q[tail - 1]] < x[i] : x[q[tail - 1]] > x[i])) --tail;
        q[tail++] = i;
        if (q[head] <= i - span) ++head;
        const int j = q[head];
        const bool beats = Highest ? x[j] > start : x[j] < start;
        if constexpr (Bars) y[i] = beats ? double(i - j) : double(i);
        else y[i] = beats ? x[j] : start;
    }
}

} // namespace

void TGS::Extreme(const double *x, double *y, int n, int N, bool highest, bool bars)
{
    if (scratchIdx_.size() < size_t(n)) scratchIdx_.resize(size_t(kMaxValues));
    int *q = scratchIdx_.data();
    if (highest) bars ? ExtremeKernel<true, true>(x, y, n, N, q) : ExtremeKernel<true, false>(x, y, n, N, q);
    else bars ? ExtremeKernel<false, true>(x, y, n, N, q) : ExtremeKernel<false, false>(x, y, n, N, q);
}

bool TGS::Window(Fn fn, std::string &out, const std::string &name, const TArgList &args)
{
    Tbian *xv = nullptr;
    double arg = 0;
    if (!SeriesAndNumber(args, xv, arg)) return false;
    const int N = TruncPeriod(arg);
    const bool needsPeriod = fn == Fn::Ma || fn == Fn::Ema || fn == Fn::Wma || fn == Fn::Xma || fn == Fn::Slope ||
                             fn == Fn::Forecast;
    if (needsPeriod && N < 1) return Fail(PeriodError(name, "(X,N)"));

    const int n = xv->Count;
    Tbian *result = NewVar(out, n);
    if (!result) return false;
    const double *x = DataOf(xv, n);
    double *y = BeginOutput(result, n, {xv});

    switch (fn) {
    case Fn::Ma: WindowMean(x, y, n, N); break;
    case Fn::Ema: {
        if (n > 0) y[0] = x[0];
        const int grow = std::min(N, n);
        for (int i = 1; i < grow; ++i) y[i] = (2 * x[i] + (i - 1) * y[i - 1]) / (i + 1);
        const double older = N - 1, divisor = N + 1;
        for (int i = std::max(grow, 1); i < n; ++i) y[i] = (2 * x[i] + older * y[i - 1]) / divisor;
        break;
    }
    case Fn::Wma: WeightedMean(x, y, n, N); break;
    case Fn::Forecast: {
        WeightedMean(x, y, n, N);
        if (scratch2_.size() < size_t(n)) scratch2_.resize(size_t(kMaxValues));
        double *ma = scratch2_.data();
        WindowMean(x, ma, n, N);
        for (int i = 0; i < n; ++i) y[i] = 3 * y[i] - 2 * ma[i];
        break;
    }
    case Fn::Xma: {
        // Centred mean over [i - r, i + r], clipped to the data; it uses later bars.
        const int r = N - (N / 2 + 1);
        double s = 0;
        for (int i = 0, untilReanchor = 1; i < n; ++i) {
            const int lo = std::max(0, i - r), hi = std::min(n - 1, i + r);
            if (--untilReanchor == 0) {
                untilReanchor = kReanchorBars;
                s = 0;
                for (int k = lo; k <= hi; ++k) s += x[k];
            } else {
                if (i + r < n) s += x[i + r];
                if (i - r - 1 >= 0) s -= x[i - r - 1];
            }
            y[i] = s / (hi - lo + 1);
        }
        break;
    }
    case Fn::Dma:
        for (int i = 0; i < n; ++i) y[i] = i == 0 ? x[0] : arg * x[i] + (1 - arg) * y[i - 1];
        break;
    case Fn::Sum: {
        double s = 0;
        for (int i = 0; i < n; ++i) {
            s += x[i];
            if (N > 0 && i >= N) s -= x[i - N];
            y[i] = s;
        }
        break;
    }
    case Fn::Count: {
        int c = 0;
        for (int i = 0; i < n; ++i) {
            c += x[i] > 0;
            if (N > 0 && i >= N) c -= x[i - N] > 0;
            y[i] = c;
        }
        break;
    }
    case Fn::Ref:
        if (N >= 0) {
            const int early = std::min(N, n); // before bar N: the first value
            std::fill(y, y + early, n > 0 ? x[0] : 0.0);
            for (int i = early; i < n; ++i) y[i] = x[i - N];
        } else {
            for (int i = 0; i < n; ++i) {
                const long long from = (long long)i - N;
                y[i] = from < n ? x[from] : kNoValue; // no bars exist after the last
            }
        }
        break;
    case Fn::Hhv: Extreme(x, y, n, N, true, false); break;
    case Fn::Llv: Extreme(x, y, n, N, false, false); break;
    case Fn::HhvBars: Extreme(x, y, n, N, true, true); break;
    case Fn::LlvBars: Extreme(x, y, n, N, false, true); break;
    case Fn::SumBars:
        for (int i = 0; i < n; ++i) {
            double s = 0;
            int j = i;
            for (; j >= 0; --j) {
                s += x[j];
                if (s > arg) break;
            }
            y[i] = j >= 0 ? i - j : i;
        }
        break;
    case Fn::BackSet: {
        long long covered = (long long)n; // lowest bar reached by a later X = 1
        for (int i = n - 1; i >= 0; --i) {
            if (x[i] == 1) covered = std::min(covered, std::max(0LL, (long long)i - N));
            y[i] = i >= covered ? 1.0 : 0.0;
        }
        break;
    }
    case Fn::Filter:
        for (int i = 0; i < n; ++i) {
            y[i] = 0;
            if (x[i] > 0) {
                y[i] = 1;
                for (int k = 1; k <= N && i + 1 < n; ++k) y[++i] = 0;
            }
        }
        break;
    case Fn::Slope: {
        // Least-squares slope over the last N bars including the current one, with the
        // window's own positions 0 … m-1 as abscissa.
        double sy = 0, sky = 0;
        for (int i = 0, untilReanchor = kReanchorBars; i < n; ++i) {
            const int m = std::min(i + 1, N);
            if (i < N) {
                sy += x[i];
                sky += double(i) * x[i];
            } else if (--untilReanchor == 0) {
                untilReanchor = kReanchorBars;
                sy = 0, sky = 0;
                for (int k = 0; k < N; ++k) {
                    sy += x[i - N + 1 + k];
                    sky += double(k) * x[i - N + 1 + k];
                }
            } else {
                sky += -(sy - x[i - N]) + double(N - 1) * x[i];
                sy += x[i] - x[i - N];
            }
            if (m < 2) {
                y[i] = 0;
                continue;
            }
            const double md = m, sk = md * (md - 1) / 2, skk = (md - 1) * md * (2 * md - 1) / 6;
            y[i] = (md * sky - sk * sy) / (md * skk - sk * sk);
        }
        break;
    }
    default: return false;
    }
    EndOutput(result, y, n);
    return true;
}

namespace {

// One statistic of the last N values at every bar from N-1 on. The squared deviations
// come from sums of deviations from a reference value near the window, re-anchored every
// few windows, so they do not cancel badly.
template <TGS::Fn Kind>
void StatisticKernel(const double *x, double *y, int n, int N)
{
    const int reanchor = std::max(4 * N, 64);
    double ref = 0, s1 = 0, s2 = 0;
    for (int i = N - 1, untilReanchor = 1; i < n; ++i) {
        if (--untilReanchor == 0) {
            untilReanchor = reanchor;
            ref = x[i], s1 = 0, s2 = 0;
            for (int k = i - N + 1; k <= i; ++k) {
                const double d = x[k] - ref;
                s1 += d;
                s2 += d * d;
            }
        } else {
            const double din = x[i] - ref, dout = x[i - N] - ref;
            s1 += din - dout;
            s2 += din * din - dout * dout;
        }
        const double devsq = std::max(0.0, s2 - s1 * s1 / N);
        if constexpr (Kind == TGS::Fn::Std) y[i] = N == 1 ? 0.0 : std::sqrt(devsq / (N - 1));
        if constexpr (Kind == TGS::Fn::Stdp) y[i] = std::sqrt(devsq / N);
        if constexpr (Kind == TGS::Fn::Var) y[i] = N == 1 ? 0.0 : devsq / (N - 1);
        if constexpr (Kind == TGS::Fn::Varp) y[i] = devsq / N;
        if constexpr (Kind == TGS::Fn::Devsq) y[i] = devsq;
        if constexpr (Kind == TGS::Fn::Avedev) {
            const double mean = ref + s1 / N;
            double s = 0;
            for (int k = i - N + 1; k <= i; ++k) s += std::fabs(x[k] - mean);
            y[i] = s / N;
        }
    }
}

} // namespace

bool TGS::Statistics(Fn fn, std::string &out, const std::string &name, const TArgList &args)
{
    Tbian *xv = nullptr;
    double arg = 0;
    if (!SeriesAndNumber(args, xv, arg)) return false;
    const int N = TruncPeriod(arg);
    if (N < 1) return Fail(PeriodError(name, "(X,N)"));

    const int n = xv->Count;
    Tbian *result = NewVar(out, n);
    if (!result) return false;
    const double *x = DataOf(xv, n);
    double *y = BeginOutput(result, n, {xv});
    if (n < N) {
        std::fill(y, y + n, 0.0);
        EndOutput(result, y, n);
        return true;
    }
    switch (fn) {
    case Fn::Std: StatisticKernel<Fn::Std>(x, y, n, N); break;
    case Fn::Stdp: StatisticKernel<Fn::Stdp>(x, y, n, N); break;
    case Fn::Var: StatisticKernel<Fn::Var>(x, y, n, N); break;
    case Fn::Varp: StatisticKernel<Fn::Varp>(x, y, n, N); break;
    case Fn::Devsq: StatisticKernel<Fn::Devsq>(x, y, n, N); break;
    case Fn::Avedev: StatisticKernel<Fn::Avedev>(x, y, n, N); break;
    default: return false;
    }
    std::fill(y, y + (N - 1), y[N - 1]);
    EndOutput(result, y, n);
    return true;
}

} // namespace vantrel::formula
