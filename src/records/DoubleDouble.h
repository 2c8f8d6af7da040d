#pragma once
// A number carried as the unevaluated sum of two doubles (about 106 bits), for sums of
// products that must keep their low bits: hi holds the value rounded, lo what is left.
// Products are split by Dekker's method, so no fused multiply-add is needed.
struct TDoubleDouble
{
    double hi = 0, lo = 0;

    // a + b exactly, as a rounded sum and its error.
    static TDoubleDouble Sum(double a, double b)
    {
        const double s = a + b, bb = s - a;
        return {s, (a - (s - bb)) + (b - bb)};
    }
    // a x b exactly (barring overflow), as a rounded product and its error.
    static TDoubleDouble Product(double a, double b)
    {
        constexpr double kSplit = 134217729.0; // 2^27 + 1
        const double ca = kSplit * a, ah = ca - (ca - a), al = a - ah;
        const double cb = kSplit * b, bh = cb - (cb - b), bl = b - bh;
        const double p = a * b;
        return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
    }

    TDoubleDouble &operator+=(const TDoubleDouble &o)
    {
        TDoubleDouble s = Sum(hi, o.hi);
        s.lo += lo + o.lo;
        hi = s.hi + s.lo;
        lo = s.lo - (hi - s.hi);
        return *this;
    }
    TDoubleDouble operator-() const { return {-hi, -lo}; }
    TDoubleDouble &operator-=(const TDoubleDouble &o) { return *this += -o; }
    double Value() const { return hi + lo; }
};
