// Functions with their own handlers: conditions and runs, constant-table results and
// the drawing-directive recorder.

#include "FormulaEngineInternal.h"
#include "FormulaText.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace vantrel::formula {

namespace {

constexpr int kMaxDirectiveArgs = 100;

// lastZero[k]: the latest bar j <= k with x[j] == 0, or -1. X is non-zero on every bar
// of [lo, hi] exactly when lastZero[hi] < lo.
void LastZeroBars(const double *x, int n, int *lastZero)
{
    int last = -1;
    for (int i = 0; i < n; ++i) {
        if (x[i] == 0) last = i;
        lastZero[i] = last;
    }
}

// Single precision; values beyond its range become infinities instead of undefined casts.
float ToSingle(double v)
{
    if (v > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (v < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    return float(v);
}

// Parabolic stop and reverse over high h and low l (close c picks the first trend), in
// Wilder's steps. The first value is at bar N - 1: the trend is up when the close there is
// not below the close of bar 0, and the stop starts at the lowest low (highest high) of
// bars 0 … N-1, with the highest high (lowest low) as extreme point. Each later bar moves
// the stop towards the extreme point by the acceleration factor (start at step, up by step
// at every new extreme, at most cap), never into the range of the two bars before. A bar
// that crosses the stop reverses the trend: the stop jumps to the old extreme point (or
// beyond the bar's own extreme), the bar's extreme becomes the new extreme point and the
// factor starts again. Bars before N - 1 have no value.
void ParabolicSar(const double *h, const double *l, const double *c, double *y, int n, int N, double step, double cap)
{
    const int first = N - 1;
    std::fill(y, y + std::min(n, first), kNoValue);
    if (n <= first) return;
    const double start = std::min(step, cap);
    bool up = c[first] >= c[0];
    double hi = h[0], lo = l[0];
    for (int k = 1; k <= first; ++k) hi = std::max(hi, h[k]), lo = std::min(lo, l[k]);
    double sar = up ? lo : hi, ep = up ? hi : lo, af = start;
    y[first] = sar;
    for (int i = first + 1; i < n; ++i) {
        sar += af * (ep - sar);
        if (up) {
            sar = std::min(sar, l[i - 1]);
            if (i >= 2) sar = std::min(sar, l[i - 2]);
            if (l[i] < sar) {
                up = false, sar = std::max(ep, h[i]), ep = l[i], af = start;
            } else if (h[i] > ep) {
                ep = h[i], af = std::min(af + step, cap);
            }
        } else {
            sar = std::max(sar, h[i - 1]);
            if (i >= 2) sar = std::max(sar, h[i - 2]);
            if (h[i] > sar) {
                up = true, sar = std::min(ep, l[i]), ep = h[i], af = start;
            } else if (l[i] < ep) {
                ep = l[i], af = std::min(af + step, cap);
            }
        }
        y[i] = sar;
    }
}

} // namespace

bool TGS::Single(Fn fn, std::string &out, const std::string &name, const TArgList &args)
{
    switch (fn) {
    case Fn::If:
    case Fn::Between: {
        Operand o[3];
        Tbian *cond = fn == Fn::If ? SeriesArg(args, 0, false) : nullptr;
        if (fn == Fn::If && !cond) return false;
        for (size_t k = 0; k < 3; ++k)
            if (!OperandArg(args, k, o[k])) return false;
        const int n = BarCount();
        Tbian *result = OutputVar(out, n);
        if (!result) return false;
        const double *p[3] = {DataOf(o[0], n), DataOf(o[1], n), DataOf(o[2], n)};
        auto V = [&](int k, int i) { return p[k] ? o[k].sign * p[k][i] : o[k].value; };
        double *y = result->Data(); // elementwise: safe even when the result is an argument
        const int from = TailFrom(n);
        if (fn == Fn::If) {
            for (int i = from; i < n; ++i) y[i] = V(0, i) != 0 ? V(1, i) : V(2, i);
        } else {
            for (int i = from; i < n; ++i) {
                const double a = V(0, i), b = V(1, i), c = V(2, i);
                y[i] = (b > a && a > c) || (b < a && a < c) ? 1.0 : 0.0;
            }
        }
        return true;
    }
    case Fn::Sma: {
        Tbian *xv = SeriesArg(args, 0, false);
        if (!xv) return false;
        double nv = 0, mv = 0;
        if (!NumberArg(args, 1, nv, "没有定义!") || !NumberArg(args, 2, mv, "没有定义!")) return false;
        const int N = TruncPeriod(nv), M = TruncPeriod(mv);
        if (N == 0) return Fault(name, "除数为零", 0);
        const int n = xv->Count;
        Tbian *result = OutputVar(out, n);
        if (!result) return false;
        const double *x = DataOf(xv, n);
        double *y = BeginOutput(result, n, {xv});
        const double m = M, rest = N - M, divisor = N;
        const int from = TailFrom(n);
        if (n > 0 && from == 0) y[0] = x[0] / divisor;
        for (int i = std::max(from, 1); i < n; ++i) y[i] = (m * x[i] + rest * y[i - 1]) / divisor;
        EndOutput(result, y, n);
        return true;
    }
    case Fn::Sar: {
        if (runFrom_ > 0) return AbandonTail();
        // SAR(N,STEP,MAX) on the chart's high, low and close; STEP and MAX in percent.
        double nv = 0, step = 0, cap = 0;
        if (!NumberArg(args, 0, nv, "未定义!") || !NumberArg(args, 1, step, "未定义!") ||
            !NumberArg(args, 2, cap, "未定义!"))
            return false;
        const int N = TruncPeriod(nv);
        if (N < 1) return Fail("SAR(N,S,M) N不能小于1!");
        if (!(step > 0) || !(cap >= step)) return Fail("SAR(N,S,M) 要求 0<S<=M!");
        Tbian *hv = GetVar("high"), *lv = GetVar("low"), *cv = GetVar("close");
        if (!hv || !lv || !cv) return Fail("SAR: 没有最高价、最低价或收盘价数据!");
        const int n = BarCount();
        if (hv->Count < n || lv->Count < n || cv->Count < n) return Fail("SAR: 价格数据不完整!");
        Tbian *result = OutputVar(out, n);
        if (!result) return false;
        const double *h = DataOf(hv, n), *l = DataOf(lv, n), *c = DataOf(cv, n);
        double *y = BeginOutput(result, n, {hv, lv, cv});
        ParabolicSar(h, l, c, y, n, N, step / 100, cap / 100);
        EndOutput(result, y, n);
        return true;
    }
    default: break;
    }

    // The rest take a series X first, then series or numbers, each reported by name.
    Tbian *xv = SeriesArg(args, 0, true);
    if (!xv) return false;
    Tbian *yv = nullptr;
    double a = 0, b = 0;
    switch (fn) {
    case Fn::BarsLastCount: break;
    case Fn::NDay:
        if (!(yv = SeriesArg(args, 1, true)) || !NumberArg(args, 2, a, "未定义!")) return false;
        break;
    case Fn::Last:
        if (!NumberArg(args, 1, a, "未定义!") || !NumberArg(args, 2, b, "未定义!")) return false;
        break;
    default:
        if (!NumberArg(args, 1, a, "未定义!")) return false;
        break;
    }
    const int N = TruncPeriod(a);
    if (fn == Fn::Exist && N < 1) return Fail("EXIST(X,N) N不能小于1!");
    const bool tailSafe = fn == Fn::BarsLastCount || fn == Fn::Every;
    if (runFrom_ > 0 && !tailSafe) return AbandonTail();

    const int n = xv->Count;
    Tbian *result = OutputVar(out, n);
    if (!result) return false;
    const double *x = DataOf(xv, n);
    const double *x2 = yv ? DataOf(yv, n) : nullptr;
    double *y = BeginOutput(result, n, {xv, yv});
    if (scratchIdx_.size() < size_t(n)) scratchIdx_.resize(size_t(kMaxValues));
    int *lastZero = scratchIdx_.data();
    const int from = TailFrom(n);

    switch (fn) {
    case Fn::BarsLastCount: {
        int run = from > 0 ? int(y[from - 1]) : 0; // y holds the run
        for (int i = from; i < n; ++i) y[i] = run = x[i] != 0 ? run + 1 : 0;
        break;
    }
    case Fn::Exist: {
        float s = 0; // summed in single precision
        for (int i = 0; i < n; ++i) {
            s += ToSingle(x[i]);
            if (i >= N) s -= ToSingle(x[i - N]);
            y[i] = s > 0 ? 1.0 : 0.0;
        }
        break;
    }
    case Fn::Every:
        if (from > 0) {
            // A zero before the N - 1 bars ahead of `from` falls out of every window from
            // there on: the last one among them is all the new bars need.
            int last = -1;
            for (int j = from - 1; j >= 0 && j > from - 1 - N; --j) {
                if (x[j] == 0) {
                    last = j;
                    break;
                }
            }
            for (int i = from; i < n; ++i) {
                if (x[i] == 0) last = i;
                y[i] = N >= 1 && i >= N - 1 && last < i - N + 1 ? 1.0 : 0.0;
            }
            break;
        }
        LastZeroBars(x, n, lastZero);
        for (int i = 0; i < n; ++i) y[i] = N >= 1 && i >= N - 1 && lastZero[i] < i - N + 1 ? 1.0 : 0.0;
        break;
    case Fn::Last: {
        // X non-zero on every bar from A bars ago to B bars ago (A = 0: from bar 0).
        const int A = N, B = TruncPeriod(b);
        LastZeroBars(x, n, lastZero);
        for (int i = 0; i < n; ++i) {
            const long long lo = A == 0 ? 0 : (long long)i - A, hi = (long long)i - B;
            y[i] = A >= 0 && B >= 0 && lo >= 0 && lo <= hi && hi <= i && lastZero[hi] < lo ? 1.0 : 0.0;
        }
        break;
    }
    case Fn::UpNDay:
    case Fn::DownNDay: {
        int run = 0;
        for (int i = 0; i < n; ++i) {
            if (i == 0) run = 0;
            else if (fn == Fn::UpNDay) run = x[i] > x[i - 1] ? run + 1 : 0;
            else run = x[i] >= x[i - 1] ? 0 : run + 1;
            y[i] = i > 0 && run >= N ? 1.0 : 0.0;
        }
        break;
    }
    case Fn::NDay: {
        int count = 0;
        for (int i = 0; i < n; ++i) {
            count += x[i] > x2[i];
            if (N > 0 && i >= N) count -= x[i - N] > x2[i - N];
            y[i] = N > 0 && count == N ? 1.0 : 0.0;
        }
        break;
    }
    default: return false;
    }
    EndOutput(result, y, n);
    return true;
}

bool TGS::ConstantFunc(Fn fn, std::string &out, const std::string &, const TArgList &args)
{
    auto arg = [&](size_t k) -> const std::string & { return k < args.size() ? args[k] : emptyArg_; };
    char buf[400];
    auto addFixed3 = [&](double value) {
        std::snprintf(buf, sizeof buf, "%.3f", value);
        constants_.Add({out, "=", buf});
        return true;
    };
    // These read the newest bar or the host's data, which later steps may take as numbers.
    if (runFrom_ > 0 && fn != Fn::Rgb && fn != Fn::Input) return AbandonTail();
    switch (fn) {
    case Fn::Const: {
        Tbian *xv = SeriesArg(args, 0, true);
        if (!xv) return false;
        return addFixed3(xv->At(xv->Count - 1));
    }
    case Fn::RefDate: {
        auto date = inputs_->index.find("date");
        if (date == inputs_->index.end()) return Fail("没有Date原始数据,不能使用:REFDATE!");
        Tbian *xv = SeriesArg(args, 0, true);
        double d = 0;
        if (!xv || !NumberArg(args, 1, d, "未定义!")) return false;
        const double wanted = double(TruncInt64(d)) + 19000000.0;
        const Tbian &dates = *date->second;
        for (int i = 0; i < dates.Count && i < xv->Count; ++i)
            if (dates.Values[size_t(i)] == wanted) return addFixed3(xv->Values[size_t(i)]);
        return true;
    }
    case Fn::DynaInfo:
    case Fn::Finance: {
        const std::vector<float> *array = fn == Fn::DynaInfo ? dynaInfo_ : finance_;
        double v = 0;
        if (!NumberArg(args, 0, v, nullptr) || !array) return false;
        const int k = TruncPeriod(v);
        if (k < 1 || k > 64 || size_t(k) >= array->size()) return false;
        return addFixed3((*array)[size_t(k)]);
    }
    case Fn::Rgb: {
        double c[3];
        for (size_t k = 0; k < 3; ++k)
            if (!NumberArg(args, k, c[k], "未定义!")) return false;
        auto component = [](double v) { return unsigned(int(std::clamp<int64_t>(TruncInt64(v), INT32_MIN, INT32_MAX))); };
        std::snprintf(buf, sizeof buf, "COLOR%.02X%.02X%.02X", component(c[2]), component(c[1]), component(c[0]));
        constants_.Add({out, "=", buf});
        return true;
    }
    case Fn::Input:
        for (size_t k = 0; k < 4; ++k)
            if (!ParseIntegerLiteral(arg(k))) return Fail("'" + arg(k) + "' is not a valid integer value");
        constants_.Add({out, "=", arg(3)});
        return true;
    default: return false;
    }
}

// Records a drawing directive as KIND=ARG1,ARG2,… for the pane to paint.
bool TGS::DrawingDirective(const std::string &name, const TArgList &args)
{
    std::string &line = drawing_.AddLine();
    line.append(name).append("=");
    for (size_t k = 0; k < args.size() && k < size_t(kMaxDirectiveArgs); ++k) {
        if (k) line += ',';
        line += args[k];
    }
    return true;
}

} // namespace vantrel::formula
