#pragma once
// The exact sum of a multiset of doubles, rounded once (to nearest, ties to even) when
// read. The order of additions and removals does not change the result, so a running
// total updated value by value always equals the same total taken afresh; the account's
// floating result is kept this way on the tick path.
#include <cstdint>

class TExactSum
{
public:
    TExactSum() { Clear(); }

    void Clear();
    // Adds a finite value exactly (values that are not finite numbers are ignored).
    void Add(double value);
    void Subtract(double value) { Add(-value); }
    // The sum rounded to the nearest double (results in the subnormal range may be
    // rounded twice; money never gets there).
    double Value() const;

private:
    // Digit i holds a signed multiple of 2^(kLowExp + 32 i); carries are settled lazily.
    static constexpr int kLowExp = -1074;
    static constexpr int kDigits = 70;
    static constexpr int kAddsBeforeCarry = 1 << 24;

    // Settles carries over digits [low, high]; digit high keeps the signed rest.
    static void settle(int64_t (&digits)[kDigits], int low, int high);
    void settle() { settle(m_digits, m_low, m_high); m_adds = 0; }

    int64_t m_digits[kDigits];
    int m_adds = 0;
    // Digits outside [m_low, m_high] are zero; the range leaves room for carries.
    int m_low = kDigits;
    int m_high = -1;
};
