// Operator steps and the elementwise functions: the two-argument and one-argument families.

#include "FormulaEngineInternal.h"
#include "FormulaText.h"

#include <cmath>
#include <numbers>

namespace vantrel::formula {

namespace {

// Fault reasons returned by Power and the checked functions below, then passed to Fault together
// with the bar index.
constexpr const char *kDivZero = "除数为零";
constexpr const char *kLogDomain = "对数的参数必须大于0";
constexpr const char *kSqrtDomain = "负数不能开平方";
constexpr const char *kPowDomain = "负数不能开非整数次方";
constexpr const char *kArcDomain = "参数必须在-1与1之间";
// Integer exponents up to this magnitude are computed by repeated multiplication. Larger ones go
// through std::pow on the absolute exponent.
constexpr int kMaxRepeatedPower = 1024;

// A raised to B. Returns the reason of a floating-point fault, or null.
const char *Power(double a, double b, double &r)
{
    // A zero exponent gives 1 for every base, including 0.
    if (b == 0) { r = 1; return nullptr; }
    if (a == 0 && b > 0) { r = 0; return nullptr; }
    // An integer exponent accepts negative bases. For example, a = -2 and b = -3 give m = 3, r =
    // -8 from the loop, then 1 / r = -0.125.
    if (b == std::trunc(b)) {
        const double m = std::fabs(b);
        if (m <= kMaxRepeatedPower) {
            r = 1;
            for (int k = 0; k < int(m); ++k) r *= a;
        } else {
            r = std::pow(a, m);
        }
        if (b < 0) {
            // A zero power with a negative exponent happens for a zero base, or when repeated
            // multiplication underflows. It is reported as division by zero instead of producing
            // an infinity.
            if (r == 0) return kDivZero;
            r = 1 / r;
        }
        return nullptr;
    }
    if (a < 0) return kPowDomain;
    // Only a zero base with a negative non-integer exponent reaches this line (for example 0 ^
    // -0.5), since b > 0 was handled above.
    if (a == 0) return kLogDomain;
    // A positive base with a fractional exponent goes through logarithms. For example, 4 ^ 0.5 =
    // exp(0.5 * ln 4) = 2.
    r = std::exp(b * std::log(a));
    return nullptr;
}

// y[i] = f(a[i], b[i]) over bars from … n - 1, with a and b each a (signed) series or a
// number.
template <class F>
void Apply2(double *y, int from, int n, const double *pa, double sa, double va, const double *pb, double sb, double vb,
            F f)
{
    // A null pointer marks an operand as a number, and its value is used as is, without the sign.
    // When both operands are numbers, f runs once and the result fills every bar from `from`.
    if (pa && pb) {
        for (int i = from; i < n; ++i) y[i] = f(sa * pa[i], sb * pb[i]);
    } else if (pa) {
        for (int i = from; i < n; ++i) y[i] = f(sa * pa[i], vb);
    } else if (pb) {
        for (int i = from; i < n; ++i) y[i] = f(va, sb * pb[i]);
    } else {
        const double r = f(va, vb);
        for (int i = from; i < n; ++i) y[i] = r;
    }
}

} // namespace

bool TGS::BinaryOperation(BinOp op, const std::string &out, const Operand &a, const Operand &b)
{
    // Only bars from TailFrom(n) up to n - 1 are written. Earlier bars keep whatever the output
    // variable already held.
    const int n = BarCount();
    Tbian *result = OutputVar(out, n);
    if (!result) return false;
    const double *pa = DataOf(a, n), *pb = DataOf(b, n);
    double *y = result->Data();
    const int from = TailFrom(n);
    auto apply = [&](auto f) { Apply2(y, from, n, pa, a.sign, a.value, pb, b.sign, b.value, f); };
    switch (op) {
    case BinOp::Add: apply([](double x, double z) { return x + z; }); break;
    case BinOp::Sub: apply([](double x, double z) { return x - z; }); break;
    case BinOp::Mul: apply([](double x, double z) { return x * z; }); break;
    // Division by zero yields 0 rather than a fault, so 5 / 0 gives 0. MOD, by contrast, reports
    // its zero divisor.
    case BinOp::Div: apply([](double x, double z) { return z == 0 ? 0.0 : x / z; }); break;
    case BinOp::Less: apply([](double x, double z) { return x < z ? 1.0 : 0.0; }); break;
    case BinOp::LessEq: apply([](double x, double z) { return x <= z ? 1.0 : 0.0; }); break;
    case BinOp::Greater: apply([](double x, double z) { return x > z ? 1.0 : 0.0; }); break;
    case BinOp::GreaterEq: apply([](double x, double z) { return x >= z ? 1.0 : 0.0; }); break;
    case BinOp::Equal: apply([](double x, double z) { return x == z ? 1.0 : 0.0; }); break;
    // OR and AND work bitwise on the truncated integers, not as logical tests. For example, 3 AND
    // 6 gives 3 & 6 = 2.
    case BinOp::Or: apply([](double x, double z) { return double(TruncInt64(x) | TruncInt64(z)); }); break;
    case BinOp::And: apply([](double x, double z) { return double(TruncInt64(x) & TruncInt64(z)); }); break;
    // The power is computed bar by bar so a fault can name the bar it happened on. Bars after the
    // faulting bar are left unwritten.
    case BinOp::Pow:
        for (int i = from; i < n; ++i) {
            const double x = pa ? a.sign * pa[i] : a.value, z = pb ? b.sign * pb[i] : b.value;
            if (const char *fault = Power(x, z, y[i])) return Fault("^", fault, i);
        }
        break;
    }
    return true;
}

bool TGS::TwoArg(Fn fn, std::string &out, const std::string &name, const TArgList &args)
{
    Operand a, b;
    if (!OperandArg(args, 0, a) || !OperandArg(args, 1, b)) return false;
    const int n = BarCount();
    Tbian *result = OutputVar(out, n);
    if (!result) return false;
    const double *pa = DataOf(a, n), *pb = DataOf(b, n);
    auto A = [&](int i) { return pa ? a.sign * pa[i] : a.value; };
    auto B = [&](int i) { return pb ? b.sign * pb[i] : b.value; };
    // Results go into the buffer from BeginOutput and are handed back through EndOutput. A Fault
    // return skips EndOutput.
    double *y = BeginOutput(result, n, {a.var, b.var});
    const int from = TailFrom(n);
    switch (fn) {
    case Fn::Max: Apply2(y, from, n, pa, a.sign, a.value, pb, b.sign, b.value, [](double x, double z) { return x > z ? x : z; }); break;
    case Fn::Min: Apply2(y, from, n, pa, a.sign, a.value, pb, b.sign, b.value, [](double x, double z) { return x > z ? z : x; }); break;
    case Fn::Pow:
        for (int i = from; i < n; ++i)
            if (const char *fault = Power(A(i), B(i), y[i])) return Fault(name, fault, i);
        break;
    case Fn::Mod:
        for (int i = from; i < n; ++i) {
            // Both operands are truncated to integers, and % truncates toward zero, so MOD(-7,3)
            // gives -1. A divisor of -1 is answered with 0 directly, which keeps INT64_MIN % -1
            // from overflowing.
            const int64_t x = TruncInt64(A(i)), z = TruncInt64(B(i));
            if (z == 0) return Fault(name, kDivZero, i);
            y[i] = z == -1 ? 0.0 : double(x % z);
        }
        break;
    case Fn::Cross:
        for (int i = from; i < n; ++i)
            y[i] = i > 0 && A(i - 1) < B(i - 1) && A(i) > B(i) ? 1.0 : 0.0;
        break;
    default: return false;
    }
    EndOutput(result, y, n);
    return true;
}

bool TGS::OneArg(Fn fn, std::string &out, const std::string &name, const TArgList &args)
{
    Operand a;
    if (!OperandArg(args, 0, a)) return false;
    const int n = BarCount();
    Tbian *result = OutputVar(out, n);
    if (!result) return false;
    const double *px = DataOf(a, n);
    auto X = [&](int i) { return px ? a.sign * px[i] : a.value; };
    double *y = BeginOutput(result, n, {a.var});
    const int from = TailFrom(n);
    // SIN, COS and TAN take degrees, so SIN(90) = 1. ASIN, ACOS and ATAN return radians without
    // conversion.
    constexpr double kRad = std::numbers::pi / 180.0;
    // Elementwise members; a fault stops the run at the bar where it happens.
    auto each = [&](auto f) {
        for (int i = from; i < n; ++i) y[i] = f(X(i));
    };
    // Stops at the first out-of-domain bar and returns Fault's result. Earlier bars are already
    // written.
    auto checked = [&](auto domainOk, const char *reason, auto f) {
        for (int i = from; i < n; ++i) {
            const double x = X(i);
            if (!domainOk(x)) return Fault(name, reason, i);
            y[i] = f(x);
        }
        return true;
    };
    auto arcOk = [](double x) { return x >= -1 && x <= 1; };
    auto positive = [](double x) { return x > 0; };
    bool ok = true;
    switch (fn) {
    case Fn::Sin: each([&](double x) { return std::sin(x * kRad); }); break;
    case Fn::Cos: each([&](double x) { return std::cos(x * kRad); }); break;
    case Fn::Tan: each([&](double x) { return std::tan(x * kRad); }); break;
    case Fn::Asin: ok = checked(arcOk, kArcDomain, [](double x) { return std::asin(x); }); break;
    case Fn::Acos: ok = checked(arcOk, kArcDomain, [](double x) { return std::acos(x); }); break;
    case Fn::Atan: each([](double x) { return std::atan(x); }); break;
    case Fn::Abs: each([](double x) { return std::fabs(x); }); break;
    case Fn::Sqrt: ok = checked([](double x) { return x >= 0; }, kSqrtDomain, [](double x) { return std::sqrt(x); }); break;
    case Fn::Exp: each([](double x) { return std::exp(x); }); break;
    // LOG is base 10; LN is natural.
    case Fn::Log: ok = checked(positive, kLogDomain, [](double x) { return std::log10(x); }); break;
    case Fn::Ln: ok = checked(positive, kLogDomain, [](double x) { return std::log(x); }); break;
    case Fn::Reverse: each([](double x) { return -x; }); break;
    case Fn::Ceiling: each([](double x) { return std::ceil(x); }); break;
    case Fn::Floor: each([](double x) { return std::floor(x); }); break;
    // INTPART truncates toward zero, so -2.7 gives -2, while FLOOR gives -3.
    case Fn::IntPart: each([](double x) { return double(TruncInt64(x)); }); break;
    case Fn::Not: each([](double x) { return x == 0 ? 1.0 : 0.0; }); break;
    case Fn::Sgn: each([](double x) { return x > 0 ? 1.0 : x < 0 ? -1.0 : 0.0; }); break;
    case Fn::BarsCount:
        // BARSCOUNT ignores X's values and numbers the bars from 1, so bar 0 gets 1.
        for (int i = from; i < n; ++i) y[i] = i + 1;
        break;
    case Fn::BarsLast: {
        // The latest bar with X > 0; from the bar before `from`, whose value is 0 when
        // X > 0 there or no bar had it yet.
        int last = -1;
        // Recovers the last bar from the previous output. With from = 10, y[9] = 3 and X(9) <= 0,
        // last = 9 - 3 = 6. A y[9] of 0 with X(9) <= 0 means no bar had X > 0 yet, giving -1.
        if (from > 0) last = X(from - 1) > 0 ? from - 1 : y[from - 1] == 0 ? -1 : from - 1 - int(y[from - 1]);
        for (int i = from; i < n; ++i) {
            if (X(i) > 0) last = i;
            y[i] = last < 0 ? 0.0 : double(i - last);
        }
        break;
    }
    case Fn::BarsSince: {
        // The first bar with X > 0; from the bar before `from` as for BARSLAST.
        int first = -1;
        // With from = 10 and y[9] = 4, first = 5. When y[9] is 0, the first bar is bar 9 itself if
        // X(9) > 0, and otherwise none yet.
        if (from > 0) first = y[from - 1] > 0 ? from - 1 - int(y[from - 1]) : X(from - 1) > 0 ? from - 1 : -1;
        for (int i = from; i < n; ++i) {
            if (first < 0 && X(i) > 0) first = i;
            y[i] = first < 0 ? 0.0 : double(i - first);
        }
        break;
    }
    default: return false;
    }
    // A fault was already reported by checked, so the output is not handed back.
    if (!ok) return false;
    EndOutput(result, y, n);
    return true;
}

} // namespace vantrel::formula
