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

// Exponential mean: y[i] = (2 x[i] + (k - 1) y[i-1]) / (k + 1) with k = min(i, N). From bar N
// on the weights are constant, y[i] = a x[i] + b y[i-1]; four bars are done per step, each
// from the last bar of the previous step (y[i+k] = c_k + b^(k+1) y[i-1]), so the chain that
// carries one step to the next is a single multiply-add per four bars.
void ExponentialMean(const double *x, double *y, int n, int N)
{
    if (n <= 0)
        return;
    y[0] = x[0];
    const int grow = std::min(N, n);
    for (int i = 1; i < grow; ++i)
        y[i] = (2 * x[i] + (i - 1) * y[i - 1]) / (i + 1);
    const double a = 2.0 / (N + 1.0), b = (N - 1.0) / (N + 1.0);
    const double b2 = b * b, b3 = b2 * b, b4 = b2 * b2;
    int i = std::max(grow, 1);
    double prev = y[i - 1];
    for (; i + 4 <= n; i += 4) {
        const double c0 = a * x[i];
        const double c1 = a * x[i + 1] + b * c0;
        const double c2 = a * x[i + 2] + b * c1;
        const double c3 = a * x[i + 3] + b * c2;
        y[i] = c0 + b * prev;
        y[i + 1] = c1 + b2 * prev;
        y[i + 2] = c2 + b3 * prev;
        prev = y[i + 3] = c3 + b4 * prev;
    }
    for (; i < n; ++i)
        prev = y[i] = a * x[i] + b * prev;
}

// The newer of two values wins only when it beats the older (ties keep the older one);
// written so that the compiler turns it into one max/min instruction.
template <bool Highest>
inline double Beating(double newer, double older)
{
    return Highest ? (newer > older ? newer : older) : (newer < older ? newer : older);
}

// Largest (smallest) of the last N values, clipped to bar 0, never below (above) start.
// Windows double in length pass by pass (w -> 2w: combine each bar with the bar w back),
// then one more pass closes the gap to N; every pass is a plain element-wise loop that
// vectorises, log2(N) + 1 passes in all. tmp holds n values.
template <bool Highest>
void SlidingExtreme(const double *x, double *y, int n, int N, double *tmp, double start)
{
    if (n <= 0)
        return;
    if (N <= 0 || N >= n) { // every bar so far
        double best = x[0];
        for (int i = 0; i < n; ++i)
            y[i] = best = Beating<Highest>(x[i], best);
    } else {
        int passes = N > 1 && (N & (N - 1)) != 0 ? 1 : 0;
        for (int w = 1; 2 * w <= N; w *= 2)
            ++passes;
        // The passes alternate between y and tmp and must end in y.
        double *out = passes % 2 == 1 ? y : tmp;
        double *other = out == y ? tmp : y;
        const double *in = x;
        const auto pass = [&](int shift) {
            for (int i = 0; i < shift; ++i)
                out[i] = in[i];
            for (int i = shift; i < n; ++i)
                out[i] = Beating<Highest>(in[i], in[i - shift]);
            in = out;
            std::swap(out, other);
        };
        int w = 1;
        for (; 2 * w <= N; w *= 2)
            pass(w);
        if (w < N)
            pass(N - w);
        if (passes == 0)
            std::copy(x, x + n, y);
    }
    for (int i = 0; i < n; ++i)
        y[i] = Beating<Highest>(y[i], start);
}

// Distance back from the current bar to the largest (smallest) of the last N values (the
// oldest of equal ones), with a monotonic queue of bar indices: linear in the bar count.
template <bool Highest>
void ExtremeBarsKernel(const double *x, double *y, int n, int N, int *q)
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
        y[i] = beats ? double(i - j) : double(i);
    }
}

} // namespace

void TGS::Extreme(const double *x, double *y, int n, int N, bool highest, bool bars)
{
    if (!bars) {
        if (scratch2_.size() < size_t(n)) scratch2_.resize(size_t(kMaxValues));
        if (highest) SlidingExtreme<true>(x, y, n, N, scratch2_.data(), -1000000.0);
        else SlidingExtreme<false>(x, y, n, N, scratch2_.data(), 1000000.0);
        return;
    }
    if (scratchIdx_.size() < size_t(n)) scratchIdx_.resize(size_t(kMaxValues));
    int *q = scratchIdx_.data();
    if (highest) ExtremeBarsKernel<true>(x, y, n, N, q);
    else ExtremeBarsKernel<false>(x, y, n, N, q);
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
    case Fn::Ema: ExponentialMean(x, y, n, N); break;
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

// The window of N values ending at bar i summed afresh around its own mean: ref (near
// the mean), s1 = sum of (x - ref), s2 = sum of (x - ref)^2.
inline void CentreWindow(const double *x, int i, int N, double invN, double &ref, double &s1, double &s2)
{
    double sum = 0;
    for (int k = i - N + 1; k <= i; ++k) sum += x[k];
    ref = sum * invN;
    s1 = 0, s2 = 0;
    for (int k = i - N + 1; k <= i; ++k) {
        const double d = x[k] - ref;
        s1 += d;
        s2 += d * d;
    }
}

// Sum of squared deviations from the mean of the last N values, at every bar from N-1 on
// (into devsq), and that mean (into mean, when asked for).
//
// Sums of deviations from a reference near the window slide along, 32 bars at a time:
// a value in and a value out change them by (in - out) and (in - out)(in + out). Their
// rounding stays a few units in the last place of the largest sum of squares they held,
// so a stretch is kept when that sum stays within 32 times its smallest result; else the
// stretch is done again bar by bar, summing a window afresh (around its own mean)
// whenever the sums have grown past 32 times its result - a spike leaving the window, or
// the window's mean moving away from the reference. Windows of up to 32 values are summed
// afresh at every stretch, longer ones every few windows, so the results keep within the
// last bits of the exact two-pass values however the data jump.
void WindowDeviations(const double *x, double *devsq, double *mean, int n, int N)
{
    constexpr int kStretch = 32;
    constexpr double kRatio = 32;
    const double invN = 1.0 / N;
    const int period = N <= kStretch ? kStretch : std::max(4 * N, 256);
    if (n < N)
        return;
    double ref = 0, s1 = 0, s2 = 0;
    CentreWindow(x, N - 1, N, invN, ref, s1, s2);
    devsq[N - 1] = s2 - s1 * s1 * invN;
    if (mean) mean[N - 1] = ref + s1 * invN;
    int since = 0;
    for (int i = N; i < n;) {
        if (since >= period) { // the sums stand for the window ending at bar i - 1
            CentreWindow(x, i - 1, N, invN, ref, s1, s2);
            since = 0;
        }
        const int end = std::min(n, i + kStretch);
        const double ref0 = ref, s10 = s1, s20 = s2;
        double low = s2, high = s2;
        // The sums of short windows swing too much for a stretch to pass the check:
        // they go bar by bar at once.
        for (int k = N <= kStretch ? end : i; k < end; ++k) {
            const double in = x[k] - ref, out = x[k - N] - ref;
            const double a = in - out, b = in + out;
            s1 += a;
            s2 += a * b;
            high = std::max(high, s2);
            const double v = s2 - s1 * s1 * invN;
            low = std::min(low, v);
            devsq[k] = v;
            if (mean) mean[k] = ref + s1 * invN;
        }
        since += end - i;
        if (N > kStretch && high <= kRatio * low) {
            i = end;
            continue;
        }
        ref = ref0, s1 = s10, s2 = s20;
        double peak = s2;
        for (int k = i; k < end; ++k) {
            const double in = x[k] - ref, out = x[k - N] - ref;
            const double a = in - out, b = in + out;
            s1 += a;
            s2 += a * b;
            peak = std::max(peak, s2);
            double v = s2 - s1 * s1 * invN;
            if (peak > kRatio * v) {
                CentreWindow(x, k, N, invN, ref, s1, s2);
                peak = s2;
                v = s2 - s1 * s1 * invN;
                since = 0;
            }
            devsq[k] = v;
            if (mean) mean[k] = ref + s1 * invN;
        }
        i = end;
    }
}

// One statistic of the last N values at every bar from N-1 on: the squared deviations as
// above, then one element-wise pass (which vectorises) for the scale and the root.
template <TGS::Fn Kind>
void StatisticKernel(const double *x, double *y, int n, int N, double *mean)
{
    WindowDeviations(x, y, Kind == TGS::Fn::Avedev ? mean : nullptr, n, N);
    if constexpr (Kind == TGS::Fn::Avedev) {
        for (int i = N - 1; i < n; ++i) {
            double s = 0;
            for (int k = i - N + 1; k <= i; ++k) s += std::fabs(x[k] - mean[i]);
            y[i] = s / N;
        }
        return;
    }
    const double sample = N == 1 ? 0.0 : 1.0 / (N - 1);
    const double scale = Kind == TGS::Fn::Std || Kind == TGS::Fn::Var ? sample
                       : Kind == TGS::Fn::Devsq                       ? 1.0
                                                                      : 1.0 / N;
    for (int i = N - 1; i < n; ++i) {
        const double v = std::max(0.0, y[i]) * scale;
        if constexpr (Kind == TGS::Fn::Std || Kind == TGS::Fn::Stdp) y[i] = std::sqrt(v);
        else y[i] = v;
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
    if (scratch2_.size() < size_t(n)) scratch2_.resize(size_t(kMaxValues));
    double *mean = scratch2_.data();
    switch (fn) {
    case Fn::Std: StatisticKernel<Fn::Std>(x, y, n, N, mean); break;
    case Fn::Stdp: StatisticKernel<Fn::Stdp>(x, y, n, N, mean); break;
    case Fn::Var: StatisticKernel<Fn::Var>(x, y, n, N, mean); break;
    case Fn::Varp: StatisticKernel<Fn::Varp>(x, y, n, N, mean); break;
    case Fn::Devsq: StatisticKernel<Fn::Devsq>(x, y, n, N, mean); break;
    case Fn::Avedev: StatisticKernel<Fn::Avedev>(x, y, n, N, mean); break;
    default: return false;
    }
    std::fill(y, y + (N - 1), y[N - 1]);
    EndOutput(result, y, n);
    return true;
}

} // namespace vantrel::formula
