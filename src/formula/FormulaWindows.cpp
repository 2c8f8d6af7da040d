// Window functions over the last N bars and the statistics family. Every kernel is
// linear in the bar count: window sums from block prefix and suffix sums (each window is
// at most two fresh sums, so no rounding builds up along the series), doubling passes and
// monotonic queues for extremes.

#include "FormulaEngineInternal.h"
#include "FormulaText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantrel::formula {

namespace {

std::string PeriodError(const std::string &name, const char *form)
{
    return ToUpperAscii(name) + form + " N不能小于1!";
}

// Window sums from block sums. The bars are cut into blocks of L (the last one may be
// shorter); prefix[i] is the sum from the start of i's block up to bar i, suffix[j] the
// sum from bar j to the end of its block. A window [j, e] of at most L bars then starts
// its block (prefix[e]), ends where its block ends (suffix[j]) or spans two blocks
// (suffix[j] + prefix[e]): never more than two fresh sums, so every window is as exact as
// summing it anew, whatever values the series held before. The two running sums of a
// block are independent chains and go side by side. suffix may be null when L is 1 or
// covers every bar (no window spans two blocks then).
void BlockSums(const double *x, double *prefix, double *suffix, int n, int L)
{
    for (int b = 0; b < n; b += L) {
        const int len = std::min(L, n - b);
        double p = 0, s = 0;
        if (suffix) {
            for (int t = 0; t < len; ++t) {
                prefix[b + t] = p += x[b + t];
                suffix[b + len - 1 - t] = s += x[b + len - 1 - t];
            }
        } else {
            for (int t = 0; t < len; ++t)
                prefix[b + t] = p += x[b + t];
        }
        if (n - b <= L) break;
    }
}

// Sums of the last N values (of bars 0 … e while e < N - 1; N <= 0: from bar 0) into y,
// each divided by the number of values when mean is set; suffix holds n values. A group
// of blocks (at least 64 bars) at a time: their prefix and suffix sums, then their windows
// from those and the suffix sums of the block before, while the data are still at hand
// (and the divisions of one group overlap the sums of the next).
// The windows of the block starting at bar b (b >= L), from its prefix sums in y and the
// suffix sums of the block before.
inline void BlockWindows(double *y, const double *suffix, int n, int L, int b, bool mean)
{
    const int end = std::min(n, b + L - 1); // bar b + L - 1 closes its block: its window is the block
    if (mean) {
        for (int e = b; e < end; ++e) y[e] = (y[e] + suffix[e - L + 1]) / L;
        if (end < n) y[end] /= L;
    } else {
        for (int e = b; e < end; ++e) y[e] += suffix[e - L + 1];
    }
}

// The sums of bars from … n - 1 alone, the earlier ones kept in y. Every window's sum
// is the one the whole computation gives it: the blocks stay where they are (from bar
// 0), the block of `from` is summed again from its start and the one before it gives its
// suffix sums. A window of every bar so far (L = n) continues the running sum, which a
// sum keeps in y and a mean sums again.
void WindowSumsTail(const double *x, double *y, double *suffix, int n, int L, bool mean, int from)
{
    if (L == n) {
        double p = 0;
        if (mean) {
            for (int t = 0; t < from; ++t) p += x[t];
        } else {
            p = y[from - 1];
        }
        for (int e = from; e < n; ++e) {
            p += x[e];
            y[e] = mean ? p / (e + 1) : p;
        }
        return;
    }
    if (L == 1) {
        for (int e = from; e < n; ++e) {
            y[e] = 0.0 + x[e];
            if (mean) y[e] /= L;
        }
        return;
    }
    const int start = from / L * L;
    double s = 0;
    for (int t = start - 1; t >= start - L; --t) suffix[t] = s += x[t];
    BlockSums(x + start, y + start, suffix + start, n - start, L);
    for (int b = start; b < n; b += L) BlockWindows(y, suffix, n, L, b, mean);
}

void WindowSums(const double *x, double *y, double *suffix, int n, int N, bool mean, int from = 0)
{
    if (n <= 0) return;
    const int L = N <= 0 || N >= n ? n : N;
    if (from > 0 && (L == n || L == 1 || from >= L)) return WindowSumsTail(x, y, suffix, n, L, mean, from);
    const bool split = L > 1 && L < n;
    const int group = split ? L * std::max(1, 64 / L) : n;
    for (int g = 0; g < n; g += group) {
        const int size = std::min(group, n - g);
        BlockSums(x + g, y + g, split ? suffix + g : nullptr, size, L);
        if (g == 0 && mean) {
            for (int e = 0; e < L; ++e) y[e] /= (e + 1);
        }
        for (int b = std::max(g, L); b < g + size; b += L) BlockWindows(y, suffix, n, L, b, mean);
    }
}

// The sums a linear fit over a window needs: s = sum of x[t] and z = sum of (t - j) x[t]
// over the window [j, e] = [max(0, e - N + 1), e], handed to emit(e, m, z, s) with m the
// window's length, for every bar e in turn. Both come from block sums as in BlockSums:
// the part in the older block from suffix sums (s1[t], and sz[t] = sz[t+1] + s1[t+1]),
// the part in the newer block from prefix sums with the block start b as origin, shifted
// by b - j. s1 and sz hold n values each.
template <class Emit>
void WindowLinearSums(const double *x, int n, int N, double *s1, double *sz, Emit emit)
{
    const int L = std::min(N, n);
    if (L < n) {
        for (int b = 0; b < n; b += L) {
            const int last = std::min(n, b + L) - 1;
            double s = 0, z = 0;
            for (int t = last; t >= b; --t) {
                sz[t] = z += s;
                s1[t] = s += x[t];
            }
            if (n - b <= L) break;
        }
    }
    for (int b = 0; b < n; b += L) {
        const int end = std::min(n, b + L);
        double p = 0, pz = 0;
        if (b == 0) { // windows clipped to bar 0 and the first full window: the block so far
            for (int e = 0; e < end; ++e) {
                pz += double(e) * x[e];
                p += x[e];
                emit(e, e + 1, pz, p);
            }
        } else {
            // Bar b + t: the window starts t + 1 bars into the older block, t + 1 bars
            // before b; the last bar of the block closes it and its window is the block.
            const int last = std::min(end, b + L - 1);
            double t = 0;
            for (int e = b; e < last; ++e, t += 1) {
                pz += t * x[e];
                p += x[e];
                const int j = e - L + 1;
                emit(e, L, sz[j] + (pz + (L - 1 - t) * p), s1[j] + p);
            }
            if (last < end) {
                pz += t * x[last];
                p += x[last];
                emit(last, L, pz, p);
            }
        }
        if (n - b <= L) break;
    }
}

// Weighted mean with weights 1 … N, the newest bar weighing most. The weighted sum of the
// window [j, e] from block sums (see BlockSums): the part in the older block as the
// suffix sum sw[j] of its values weighted 1, 2, … from j (sw[j] = sw[j+1] + s[j], s the
// plain suffix sum), the part in the newer block (from its start b) as the prefix sum pw
// of its values weighted 1, 2, … from b, plus b - j times their plain sum p for the
// weights they carry on top. sw holds n values.
void WeightedMean(const double *x, double *y, double *sw, int n, int N)
{
    const int L = std::min(N, n);
    const double weights = N * (N + 1.0) / 2.0;
    // A group of blocks (at least 64 bars) at a time, the divisions in a pass of their own
    // per group (it vectorises past the first window and overlaps the next group's sums).
    const int group = L * std::max(1, 64 / L);
    for (int g = 0; g < n; g += group) {
        const int stop = std::min(n, g + group);
        for (int b = g; b < stop; b += L) {
            const int end = std::min(n, b + L);
            if (end < n) { // the suffix sums the next block reads
                double s = 0, w = 0;
                for (int t = end - 1; t >= b; --t) sw[t] = w += s += x[t];
            }
            double p = 0, pw = 0;
            if (b == 0) { // windows clipped to bar 0 and the first full window: the block so far
                double weight = 1;
                for (int e = 0; e < end; ++e, weight += 1) y[e] = pw += weight * x[e];
                continue;
            }
            // Bar b + t: the window starts L - 1 - t bars before b; the last bar of the block
            // closes it and its window is the block.
            const int last = std::min(end, b + L - 1);
            double before = L - 1, weight = 1;
            for (int e = b; e < last; ++e, before -= 1, weight += 1) {
                p += x[e];
                pw += weight * x[e];
                y[e] = sw[e - L + 1] + (pw + before * p);
            }
            if (last < end) y[last] = pw + weight * x[last];
        }
        for (int e = g; e < std::min(stop, L); ++e) y[e] /= (e + 1.0) * (e + 2.0) / 2.0;
        for (int e = std::max(g, L); e < stop; ++e) y[e] /= weights;
    }
}

// Exponential mean: y[i] = (2 x[i] + (k - 1) y[i-1]) / (k + 1) with k = min(i, N). From bar N
// on the weights are constant, y[i] = a x[i] + b y[i-1]; four bars are done per step, each
// from the last bar of the previous step (y[i+k] = c_k + b^(k+1) y[i-1]), so the chain that
// carries one step to the next is a single multiply-add per four bars.
//
// Bars from `from` on alone: the steps of four stay where they are (from bar N), so the
// step holding `from` is done again from its start; the bars of a last, short step were
// done one by one and take their four-bar values once the step fills. Returns the first
// bar written.
int ExponentialMean(const double *x, double *y, int n, int N, int from = 0)
{
    if (n <= 0)
        return 0;
    const int grow = std::min(N, n);
    if (from <= 0)
        y[0] = x[0];
    for (int i = std::max(from, 1); i < grow; ++i)
        y[i] = (2 * x[i] + (i - 1) * y[i - 1]) / (i + 1);
    const double a = 2.0 / (N + 1.0), b = (N - 1.0) / (N + 1.0);
    const double b2 = b * b, b3 = b2 * b, b4 = b2 * b2;
    int i = std::max(grow, 1);
    if (from > i) {
        i += (from - i) / 4 * 4;
        from = i;
    }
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
    return std::max(from, 0);
}

// The newer of two values wins only when it beats the older (ties keep the older one);
// written so that the compiler turns it into one max/min instruction.
template <bool Highest>
inline double Beating(double newer, double older)
{
    return Highest ? (newer > older ? newer : older) : (newer < older ? newer : older);
}

// Largest (smallest) of the last N values, clipped to bar 0.
// Windows double in length pass by pass (w -> 2w: combine each bar with the bar w back),
// then one more pass closes the gap to N; every pass is a plain element-wise loop that
// vectorises, log2(N) + 1 passes in all. tmp holds n values.
template <bool Highest>
void SlidingExtreme(const double *x, double *y, int n, int N, double *tmp)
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
}

// The windowed passes of SlidingExtreme for bars from `from` on alone (0 < N < n). Pass k
// needs its input from `from` less the shifts of the passes after it; those bars of the
// intermediate passes go to tmpA and tmpB, the last pass writes y from `from` on.
template <bool Highest>
void SlidingExtremeTail(const double *x, double *y, int n, int N, double *tmpA, double *tmpB, int from)
{
    int shifts[40];
    int passes = 0, w = 1;
    for (; 2 * w <= N; w *= 2)
        shifts[passes++] = w;
    if (w < N)
        shifts[passes++] = N - w;
    if (passes == 0) {
        std::copy(x + from, x + n, y + from);
        return;
    }
    const double *in = x;
    int rest = N - 1; // the shifts of this pass and the ones after it
    for (int k = 0; k < passes; ++k) {
        const int shift = shifts[k];
        rest -= shift;
        double *out = k == passes - 1 ? y : k % 2 == 0 ? tmpA : tmpB;
        const int lo = std::max(0, from - rest);
        for (int i = lo; i < std::min(shift, n); ++i)
            out[i] = in[i];
        for (int i = std::max(lo, shift); i < n; ++i)
            out[i] = Beating<Highest>(in[i], in[i - shift]);
        in = out;
    }
}

// Distance back from the current bar to the largest (smallest) of the last N values (the
// oldest of equal ones), with a monotonic queue of bar indices: linear in the bar count.
template <bool Highest>
void ExtremeBarsKernel(const double *x, double *y, int n, int N, int *q)
{
    const int span = N > 0 ? N : n + 1;
    int head = 0, tail = 0;
    for (int i = 0; i < n; ++i) {
        while (tail > head && (Highest ? x[q[tail - 1]] < x[i] : x[q[tail - 1]] > x[i])) --tail;
        q[tail++] = i;
        if (q[head] <= i - span) ++head;
        y[i] = double(i - q[head]);
    }
}

} // namespace

void TGS::Extreme(const double *x, double *y, int n, int N, bool highest, bool bars)
{
    if (!bars) {
        if (scratch2_.size() < size_t(n)) scratch2_.resize(size_t(kMaxValues));
        if (highest) SlidingExtreme<true>(x, y, n, N, scratch2_.data());
        else SlidingExtreme<false>(x, y, n, N, scratch2_.data());
        return;
    }
    if (scratchIdx_.size() < size_t(n)) scratchIdx_.resize(size_t(kMaxValues));
    int *q = scratchIdx_.data();
    if (highest) ExtremeBarsKernel<true>(x, y, n, N, q);
    else ExtremeBarsKernel<false>(x, y, n, N, q);
}

// HHV and LLV from the run's first bar on. A window of every bar so far continues from the
// bar before (it holds the running extreme); windows of N bars redo only the passes'
// bars the new ones need. Bars up to N may have been reckoned as running extremes when the
// series was shorter; those give the tail up.
bool TGS::ExtremeTail(const double *x, double *y, int n, int N, bool highest)
{
    const int from = TailFrom(n);
    if (N <= 0 || N >= n) {
        if (step_ && step_->sharedOut) return false; // the bar before may be another temporary's
        double best = y[from - 1];
        for (int i = from; i < n; ++i)
            y[i] = best = highest ? Beating<true>(x[i], best) : Beating<false>(x[i], best);
        return true;
    }
    if (from <= N) return false;
    if (scratch2_.size() < size_t(n)) scratch2_.resize(size_t(kMaxValues));
    if (scratch3_.size() < size_t(n)) scratch3_.resize(size_t(kMaxValues));
    if (highest) SlidingExtremeTail<true>(x, y, n, N, scratch2_.data(), scratch3_.data(), from);
    else SlidingExtremeTail<false>(x, y, n, N, scratch2_.data(), scratch3_.data(), from);
    return true;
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
    Tbian *result = OutputVar(out, n);
    if (!result) return false;
    const double *x = DataOf(xv, n);
    double *y = BeginOutput(result, n, {xv});

    // Scratch for block sums: two series of n values beside the output.
    if (scratch2_.size() < size_t(n)) scratch2_.resize(size_t(kMaxValues));
    if (scratch3_.size() < size_t(n)) scratch3_.resize(size_t(kMaxValues));
    double *tmp1 = scratch2_.data(), *tmp2 = scratch3_.data();

    const int from = TailFrom(n);
    if (from > 0) {
        switch (fn) {
        case Fn::Ma: WindowSums(x, y, tmp1, n, N, true, from); return true;
        case Fn::Sum: WindowSums(x, y, tmp1, n, N, false, from); return true;
        case Fn::Ema: runFrom_ = std::min(runFrom_, ExponentialMean(x, y, n, N, from)); return true;
        case Fn::Hhv:
        case Fn::Llv: return ExtremeTail(x, y, n, N, fn == Fn::Hhv) || AbandonTail();
        case Fn::Ref:
            if (N < 0) return AbandonTail(); // later bars
            break;
        case Fn::Dma:
        case Fn::Count:
        case Fn::SumBars: break;
        default: return AbandonTail();
        }
    }

    switch (fn) {
    case Fn::Ma: WindowSums(x, y, tmp1, n, N, true); break;
    case Fn::Ema: ExponentialMean(x, y, n, N); break;
    case Fn::Wma: WeightedMean(x, y, tmp1, n, N); break;
    case Fn::Forecast:
        // 3 WMA - 2 MA from one set of sums.
        WindowLinearSums(x, n, N, tmp1, tmp2, [y](int e, int m, double z, double s) {
            y[e] = 3 * ((z + s) / (m * (m + 1.0) / 2.0)) - 2 * (s / m);
        });
        break;
    case Fn::Xma: {
        // Centred mean over [i - r, i + r], clipped to the data; it uses later bars. Up to
        // the last r bars these are the windows of 2r + 1 bars ending at i + r (clipped to
        // bar 0 at the start): window sums into y, and bar i reads the sum of bar i + r
        // before its own is replaced. The last r windows, cut off at the last bar, are
        // summed backwards from it.
        const int r = N - (N / 2 + 1), L = 2 * r + 1;
        WindowSums(x, y, tmp1, n, L, false);
        const int head = std::max(0, n - r);
        // Windows clipped to bar 0, then whole ones (a constant divisor: the loop vectorises).
        const int clipped = std::min(head, r);
        for (int i = 0; i < clipped; ++i) y[i] = y[i + r] / (i + r + 1);
        for (int i = clipped; i < head; ++i) y[i] = y[i + r] / L;
        double tail = 0; // x[t] … x[n-1]
        for (int i = n - 1, t = n; i >= head; --i) {
            const int from = std::max(0, i - r);
            while (t > from) tail += x[--t];
            y[i] = tail / (n - from);
        }
        break;
    }
    case Fn::Dma:
        for (int i = from; i < n; ++i) y[i] = i == 0 ? x[0] : arg * x[i] + (1 - arg) * y[i - 1];
        break;
    case Fn::Sum: WindowSums(x, y, tmp1, n, N, false); break;
    case Fn::Count: {
        int c = from > 0 ? int(y[from - 1]) : 0; // y holds the running count
        for (int i = from; i < n; ++i) {
            c += x[i] > 0;
            if (N > 0 && i >= N) c -= x[i - N] > 0;
            y[i] = c;
        }
        break;
    }
    case Fn::Ref:
        if (N >= 0) {
            const int early = std::min(N, n); // before bar N: the first value
            if (from < early) std::fill(y + from, y + early, n > 0 ? x[0] : 0.0);
            for (int i = std::max(early, from); i < n; ++i) y[i] = x[i - N];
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
        for (int i = from; i < n; ++i) {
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
    case Fn::Slope:
        // Least-squares slope over the last N bars including the current one, with the
        // window's own positions 0 … m-1 as abscissa.
        WindowLinearSums(x, n, N, tmp1, tmp2, [y](int e, int m, double z, double s) {
            const double md = m, sk = md * (md - 1) / 2, skk = (md - 1) * md * (2 * md - 1) / 6;
            y[e] = m < 2 ? 0.0 : (md * z - sk * s) / (md * skk - sk * sk);
        });
        break;
    default: return false;
    }
    EndOutput(result, y, n);
    return true;
}

namespace {

// The window of N values ending at bar i summed afresh around its own mean: ref (near
// the mean), s1 = sum of (x - ref), s2 = sum of (x - ref)^2. Four partial sums each, so
// the additions do not wait on one another.
inline void CentreWindow(const double *x, int i, int N, double invN, double &ref, double &s1, double &s2)
{
    const double *w = x + (i - N + 1);
    double p[4] = {0, 0, 0, 0};
    int k = 0;
    for (; k + 4 <= N; k += 4)
        for (int j = 0; j < 4; ++j) p[j] += w[k + j];
    for (; k < N; ++k) p[0] += w[k];
    ref = ((p[0] + p[1]) + (p[2] + p[3])) * invN;
    double d1[4] = {0, 0, 0, 0}, d2[4] = {0, 0, 0, 0};
    for (k = 0; k + 4 <= N; k += 4) {
        for (int j = 0; j < 4; ++j) {
            const double d = w[k + j] - ref;
            d1[j] += d;
            d2[j] += d * d;
        }
    }
    for (; k < N; ++k) {
        const double d = w[k] - ref;
        d1[0] += d;
        d2[0] += d * d;
    }
    s1 = (d1[0] + d1[1]) + (d1[2] + d1[3]);
    s2 = (d2[0] + d2[1]) + (d2[2] + d2[3]);
}

// One statistic of the last N values at every bar from N-1 on.
//
// Sums of deviations from a reference near the window, s1 = sum of (x - ref) and s2 = sum
// of (x - ref)^2, slide along: a value in and a value out change them by (in - out) and
// (in - out)(in + out - 2 ref), and the sum of squared deviations from the mean is
// s2 - s1^2 / N. At the start of every stretch (12 bars, 32 for windows of more than 32
// values) the reference moves to the window's mean, the sums shifted with it (exactly but
// for rounding), so they stay of the size of the window's own spread. Their rounding is
// tracked as it builds up: within a stretch at most a unit in the last place of the
// largest s2 per bar, from stretch to stretch (shifts and fresh sums included) as
// independent errors add, root of the sum of squares. A stretch is kept while that stays
// below 5e-13 of its smallest result; else it is done again bar by bar from a window
// summed afresh around its own mean, summing afresh again whenever s2 grows past 32 times
// the result (a spike leaving the window). A window is summed afresh before a stretch
// once its rounding has used up a good part of that allowance. So every result keeps
// within the last bits of the exact two-pass value however the data jump.
//
// The bars from N on are cut into two halves that go side by side in the two lanes of a
// vector: the sliding step is a handful of vector operations for two bars, with the scale
// and the square root in the same step. AVEDEV takes each window's mean from the same
// sums and adds the absolute deviations with four lanes. Windows of up to 8 values are
// cheaper summed afresh at every bar, two bars at a time (Direct).
namespace deviations {

using V2 = double __attribute__((vector_size(16)));

inline V2 Sqrt(V2 v)
{
#if defined(__SSE2__)
    return V2(_mm_sqrt_pd(__m128d(v)));
#else
    return V2{std::sqrt(v[0]), std::sqrt(v[1])};
#endif
}

inline V2 abs(V2 v) { return v < 0 ? -v : v; }

inline V2 Max(V2 a, V2 b)
{
#if defined(__SSE2__)
    return V2(_mm_max_pd(__m128d(a), __m128d(b)));
#else
    return a > b ? a : b;
#endif
}

// Two neighbouring values as a vector, and back.
inline V2 Load(const double *p)
{
    V2 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void Store(double *p, V2 v) { std::memcpy(p, &v, sizeof v); }

// The first (second) elements of a and b: {a[0], b[0]} ({a[1], b[1]}).
// (GCC and clang name the same shuffle differently.)
#if defined(__clang__)
inline V2 Low(V2 a, V2 b) { return __builtin_shufflevector(a, b, 0, 2); }
inline V2 High(V2 a, V2 b) { return __builtin_shufflevector(a, b, 1, 3); }
#else
using V2i = long long __attribute__((vector_size(16)));
inline V2 Low(V2 a, V2 b) { return __builtin_shuffle(a, b, V2i{0, 2}); }
inline V2 High(V2 a, V2 b) { return __builtin_shuffle(a, b, V2i{1, 3}); }
#endif

constexpr int kMaxStretch = 32;
constexpr int kShortStretch = 12;
constexpr double kRatio = 32;
constexpr double kTolerance = 5e-13;
constexpr double kUnit = 0x1p-52;

struct Lane {
    double ref = 0, s1 = 0, s2 = 0;
    double err2 = 0; // the square of the rounding s2 - s1^2/N carries (see above)
};

template <TGS::Fn Kind>
struct Kernel {
    static constexpr bool kAvedev = Kind == TGS::Fn::Avedev;
    static constexpr bool kRoot = Kind == TGS::Fn::Std || Kind == TGS::Fn::Stdp;
    const double *x;
    double *y, *mean;
    int N;
    double invN, scale;

    void Fresh(Lane &l, int at) const
    {
        CentreWindow(x, at, N, invN, l.ref, l.s1, l.s2);
        l.err2 = N * (kUnit * l.s2) * (kUnit * l.s2);
    }

    void Put(int at, double v, const Lane &l) const
    {
        if constexpr (kAvedev) {
            mean[at] = l.ref + l.s1 * invN;
        } else {
            const double s = std::max(0.0, v) * scale;
            y[at] = kRoot ? std::sqrt(s) : s;
        }
    }

    // Bars from … to - 1 one by one, starting from the window ending at from - 1 summed
    // afresh.
    void BarByBar(Lane &l, int from, int to) const
    {
        Fresh(l, from - 1);
        double peak = l.s2;
        int fresh = from - 1;
        for (int at = from; at < to; ++at) {
            const double in = x[at], out = x[at - N];
            l.s1 += in - out;
            l.s2 += (in - out) * ((in - l.ref) + (out - l.ref));
            peak = std::max(peak, l.s2);
            double v = l.s2 - l.s1 * l.s1 * invN;
            if (peak > kRatio * v) {
                Fresh(l, at);
                peak = l.s2;
                v = l.s2 - l.s1 * l.s1 * invN;
                fresh = at;
            }
            Put(at, v, l);
        }
        l.err2 = (N + (to - 1 - fresh)) * (kUnit * peak) * (kUnit * peak);
    }

    void Avedev(int from, int to) const
    {
        for (int k = from; k < to; ++k) {
            const double m = mean[k];
            const double *w = x + (k - N + 1);
            double a0 = 0, a1 = 0, a2 = 0, a3 = 0;
            int t = 0;
            for (; t + 4 <= N; t += 4) {
                a0 += std::fabs(w[t] - m);
                a1 += std::fabs(w[t + 1] - m);
                a2 += std::fabs(w[t + 2] - m);
                a3 += std::fabs(w[t + 3] - m);
            }
            for (; t < N; ++t) a0 += std::fabs(w[t] - m);
            y[k] = ((a0 + a1) + (a2 + a3)) / N;
        }
    }

    // Every window summed afresh, two bars at a time: the mean, then the squared (or
    // absolute) deviations from it. For windows of M values.
    template <int M>
    void Direct(int n) const
    {
        const V2 inv = {invN, invN}, sc = {scale, scale}, zero = {0, 0};
        const auto load = [](const double *p) { return V2{p[0], p[1]}; };
        int k = N - 1;
        for (; k + 2 <= n; k += 2) {
            const double *w = x + (k - M + 1);
            V2 v[M];
            V2 sum = load(w);
            v[0] = sum;
            for (int t = 1; t < M; ++t) sum += v[t] = load(w + t);
            const V2 m = sum * inv;
            V2 acc = zero;
            for (int t = 0; t < M; ++t) {
                const V2 d = v[t] - m;
                if constexpr (kAvedev) acc += d < zero ? -d : d;
                else acc += d * d;
            }
            V2 r;
            if constexpr (kAvedev) {
                r = acc * inv;
            } else {
                r = acc * sc;
                if constexpr (kRoot) r = Sqrt(r);
            }
            y[k] = r[0], y[k + 1] = r[1];
        }
        for (; k < n; ++k) { // the last bar when they do not pair up
            const double *w = x + (k - M + 1);
            double sum = 0, acc = 0;
            for (int t = 0; t < M; ++t) sum += w[t];
            const double m = sum * invN;
            for (int t = 0; t < M; ++t) acc += kAvedev ? std::fabs(w[t] - m) : (w[t] - m) * (w[t] - m);
            y[k] = kAvedev ? acc * invN : kRoot ? std::sqrt(acc * scale) : acc * scale;
        }
    }

    void Run(int n) const
    {
        switch (N) {
        case 1: return Direct<1>(n);
        case 2: return Direct<2>(n);
        case 3: return Direct<3>(n);
        case 4: return Direct<4>(n);
        case 5: return Direct<5>(n);
        case 6: return Direct<6>(n);
        case 7: return Direct<7>(n);
        case 8: return Direct<8>(n);
        default: break;
        }
        Lane one;
        Fresh(one, N - 1);
        Put(N - 1, one.s2 - one.s1 * one.s1 * invN, one);
        const int half = (n - N) / 2;
        if (half < 2 * kMaxStretch) { // too few bars to split
            if (n > N) BarByBar(one, N, n);
            if (kAvedev) Avedev(N - 1, n);
            return;
        }
        // Lane 0 takes bars N … mid - 1, lane 1 bars mid … n - 1 (one bar fewer, or as many).
        const int mid = n - half, start[2] = {N, mid};
        Lane lane[2];
        Fresh(lane[0], N - 1);
        Fresh(lane[1], mid - 1);
        // The two lanes' sums stay in vectors from stretch to stretch; a lane goes through
        // Lane only to be summed afresh or done again bar by bar.
        V2 ref = {lane[0].ref, lane[1].ref}, s1 = {lane[0].s1, lane[1].s1}, s2 = {lane[0].s2, lane[1].s2};
        V2 err2 = {lane[0].err2, lane[1].err2};
        const V2 inv = {invN, invN}, sc = {scale, scale}, zero = {0, 0};
        // Short windows move their reference more often (their mean wanders off faster).
        const int stretch = N > kMaxStretch ? kMaxStretch : kShortStretch;
        const double spendable = N > kMaxStretch ? kTolerance / 4 : kTolerance / 2;
        for (int k = 0; k < half; k += stretch) {
            const int len = std::min(stretch, half - k);
            // The reference moves to each lane's mean (both lanes at once, every stretch).
            // A lane whose rounding has used up a good part of what its results allow is
            // summed afresh instead (cheaper than doing the stretch twice).
            {
                const V2 shift = (ref + s1 * inv) - ref, e = (abs(s2) + s1 * s1 * inv) * kUnit;
                err2 += e * e;
                s2 += shift * (shift * double(N) - 2 * s1);
                s1 -= shift * double(N);
                ref += shift;
            }
            const V2 budget = s2 * spendable;
            const auto spent = err2 > budget * budget;
            if (spent[0] | spent[1]) {
                for (int side = 0; side < 2; ++side) {
                    if (!spent[side]) continue;
                    Lane l;
                    Fresh(l, start[side] + k - 1);
                    ref[side] = l.ref, s1[side] = l.s1, s2[side] = l.s2, err2[side] = l.err2;
                }
            }
            const V2 s1Start = s1, s2Start = s2;
            V2 high = s2, low = {HUGE_VAL, HUGE_VAL}, high2 = high, low2 = low;
            const double *x0 = x + start[0] + k, *x1 = x + start[1] + k;
            double *y0 = (kAvedev ? mean : y) + start[0] + k, *y1 = (kAvedev ? mean : y) + start[1] + k;
            // Two bars per round, each with its own running extremes. A round reads two
            // neighbouring bars of each lane in one load and writes them in one store, the
            // lanes paired up by shuffles.
            const auto step = [&](V2 in, V2 out, V2 &hi, V2 &lo) {
                const V2 a = in - out;
                s1 += a;
                s2 += a * ((in - ref) + (out - ref));
                const V2 v = s2 - s1 * s1 * inv;
                hi = s2 > hi ? s2 : hi;
                lo = v < lo ? v : lo;
                V2 r;
                if constexpr (kAvedev) {
                    r = ref + s1 * inv;
                } else {
                    r = Max(v, zero) * sc;
                    if constexpr (kRoot) r = Sqrt(r);
                }
                return r;
            };
            int j = 0;
            for (; j + 2 <= len; j += 2) {
                const V2 in0 = Load(x0 + j), in1 = Load(x1 + j), out0 = Load(x0 + j - N), out1 = Load(x1 + j - N);
                const V2 r0 = step(Low(in0, in1), Low(out0, out1), high, low);
                const V2 r1 = step(High(in0, in1), High(out0, out1), high2, low2);
                Store(y0 + j, Low(r0, r1));
                Store(y1 + j, High(r0, r1));
            }
            if (j < len) {
                const V2 r = step(V2{x0[j], x1[j]}, V2{x0[j - N], x1[j - N]}, high, low);
                y0[j] = r[0], y1[j] = r[1];
            }
            high = high > high2 ? high : high2;
            low = low < low2 ? low : low2;
            const V2 e = high * (kUnit * (len + 1)), bound2 = err2 + e * e, allowed = low * kTolerance;
            const auto kept = (low > zero) & (bound2 <= allowed * allowed);
            if (kept[0] & kept[1]) {
                err2 = bound2;
                continue;
            }
            for (int side = 0; side < 2; ++side) {
                if (kept[side]) {
                    err2[side] = bound2[side];
                    continue;
                }
                Lane l{ref[side], s1Start[side], s2Start[side], err2[side]};
                BarByBar(l, start[side] + k, start[side] + k + len);
                ref[side] = l.ref, s1[side] = l.s1, s2[side] = l.s2, err2[side] = l.err2;
            }
        }
        if (start[0] + half < mid) { // the bar lane 0 has over lane 1
            Lane l;
            BarByBar(l, mid - 1, mid);
        }
        if (kAvedev) Avedev(N - 1, n);
    }
};

} // namespace deviations

template <TGS::Fn Kind>
void StatisticKernel(const double *x, double *y, int n, int N, double *mean)
{
    if (n < N)
        return;
    const double invN = 1.0 / N;
    const double sample = N == 1 ? 0.0 : 1.0 / (N - 1);
    const double scale = Kind == TGS::Fn::Std || Kind == TGS::Fn::Var ? sample
                       : Kind == TGS::Fn::Devsq                       ? 1.0
                                                                      : invN;
    deviations::Kernel<Kind>{x, y, mean, N, invN, scale}.Run(n);
}

} // namespace

bool TGS::Statistics(Fn fn, std::string &out, const std::string &name, const TArgList &args)
{
    Tbian *xv = nullptr;
    double arg = 0;
    if (!SeriesAndNumber(args, xv, arg)) return false;
    const int N = TruncPeriod(arg);
    if (N < 1) return Fail(PeriodError(name, "(X,N)"));
    if (runFrom_ > 0) return AbandonTail(); // the kernel's stretches depend on the bar count

    const int n = xv->Count;
    Tbian *result = OutputVar(out, n);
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
