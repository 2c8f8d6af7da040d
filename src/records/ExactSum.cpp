#include "ExactSum.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void TExactSum::Clear()
{
    std::memset(m_digits, 0, sizeof m_digits);
    m_adds = 0;
}

void TExactSum::Add(double value)
{
    if (value == 0 || !std::isfinite(value))
        return;
    int exp = 0;
    const double fraction = std::frexp(std::fabs(value), &exp); // value = fraction * 2^exp
    uint64_t mantissa = uint64_t(std::ldexp(fraction, 53));      // exact, < 2^53
    int pos = exp - 53 - kLowExp;                                 // weight of the mantissa's low bit
    if (pos < 0) {                                                // subnormal: only zero bits drop
        mantissa >>= -pos;
        pos = 0;
    }
    const unsigned __int128 bits = static_cast<unsigned __int128>(mantissa) << (pos % 32);
    const int digit = pos / 32;
    const int64_t sign = value < 0 ? -1 : 1;
    m_digits[digit] += sign * int64_t(bits & 0xFFFFFFFFu);
    m_digits[digit + 1] += sign * int64_t((bits >> 32) & 0xFFFFFFFFu);
    m_digits[digit + 2] += sign * int64_t(bits >> 64);
    if (++m_adds >= kAddsBeforeCarry)
        settle();
}

void TExactSum::settle(int64_t (&digits)[kDigits])
{
    for (int i = 0; i + 1 < kDigits; ++i) {
        const int64_t carry = digits[i] >> 32; // floor division by 2^32
        digits[i] -= carry * (int64_t(1) << 32);
        digits[i + 1] += carry;
    }
}

double TExactSum::Value() const
{
    int64_t d[kDigits];
    std::memcpy(d, m_digits, sizeof d);
    settle(d); // now every digit but the top one is in [0, 2^32)
    double sign = 1;
    if (d[kDigits - 1] < 0) {
        for (int64_t &x : d)
            x = -x;
        settle(d);
        sign = -1;
    }
    int top = kDigits - 1;
    while (top >= 0 && d[top] == 0)
        --top;
    if (top < 0)
        return 0.0;

    // The leading (up to) 96 bits, then everything below them as a sticky bit.
    const int low = std::max(top - 2, 0);
    unsigned __int128 lead = 0;
    for (int i = top; i >= low; --i)
        lead = (lead << 32) | uint64_t(d[i]);
    bool sticky = false;
    for (int i = 0; i < low; ++i)
        sticky = sticky || d[i] != 0;
    int weight = kLowExp + 32 * low;
    int length = 0;
    for (unsigned __int128 x = lead; x != 0; x >>= 1)
        ++length;
    if (length > 64) {
        const int drop = length - 64;
        sticky = sticky || (lead & ((static_cast<unsigned __int128>(1) << drop) - 1)) != 0;
        lead >>= drop;
        weight += drop;
    }
    // 64 significant bits: the sticky bit sits far below the rounding position of a double.
    const uint64_t bits = uint64_t(lead) | (sticky ? 1u : 0u);
    return sign * std::ldexp(double(bits), weight);
}
