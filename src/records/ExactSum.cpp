/*
 * Holds an exact sum of doubles as a row of int64 digits, each a signed multiple of its own power
 * of 2^32, together covering every double exponent. Add splits a value into its integer mantissa
 * and exponent and adds it to three adjacent digits without carrying. Carries are settled every
 * 2^24 adds, before any digit can overflow. Value settles a copy, takes the sign from the top
 * digit and rounds the leading bits once through a 64-bit integer with a sticky bit.
 */
#include "ExactSum.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void TExactSum::Clear()
{
    std::memset(m_digits, 0, sizeof m_digits);
    m_adds = 0;
    // An empty range (low above high) means no digit was touched, and Value returns 0 at once
    // while m_high is negative.
    m_low = kDigits;
    m_high = -1;
}

void TExactSum::Add(double value)
{
    if (value == 0 || !std::isfinite(value))
        return;
    uint64_t raw;
    std::memcpy(&raw, &value, sizeof raw);
    const int biased = int((raw >> 52) & 0x7FF);
    uint64_t mantissa = raw & ((uint64_t(1) << 52) - 1);
    // value = mantissa * 2^(kLowExp + pos)
    int pos = 0;
    // Normal numbers get the implicit leading bit and pos = biased - 1: 1.0 (biased 1023) gives
    // pos 1022, so digit 31 and shift 30, bits = 2^82, and its top part 2^18 lands in digit 33 of
    // weight 2^-18.
    if (biased != 0) {
        mantissa |= uint64_t(1) << 52;
        pos = biased - 1;
    }
    const unsigned __int128 bits = static_cast<unsigned __int128>(mantissa) << (pos % 32);
    const int digit = pos / 32;
    const int64_t sign = value < 0 ? -1 : 1;
    m_digits[digit] += sign * int64_t(bits & 0xFFFFFFFFu);
    m_digits[digit + 1] += sign * int64_t((bits >> 32) & 0xFFFFFFFFu);
    m_digits[digit + 2] += sign * int64_t(bits >> 64);
    m_low = std::min(m_low, digit);
    m_high = std::max(m_high, std::min(digit + 4, kDigits - 1));
    if (++m_adds >= kAddsBeforeCarry)
        settle();
}

void TExactSum::settle(int64_t (&digits)[kDigits], int low, int high)
{
    for (int i = low; i < high; ++i) {
        const int64_t carry = digits[i] >> 32; // floor division by 2^32
        digits[i] -= carry * (int64_t(1) << 32);
        digits[i + 1] += carry;
    }
}

double TExactSum::Value() const
{
    if (m_high < 0)
        return 0.0;
    int64_t d[kDigits];
    const int first = m_low, last = m_high;
    std::memcpy(d + first, m_digits + first, sizeof(int64_t) * size_t(last - first + 1));
    settle(d, first, last); // every digit below the last is now in [0, 2^32)
    double sign = 1;
    // The lower digits are now non-negative and together worth less than one unit of the last
    // digit, so its sign is the sum's sign.
    if (d[last] < 0) {
        for (int i = first; i <= last; ++i)
            d[i] = -d[i];
        settle(d, first, last);
        sign = -1;
    }
    int top = last;
    while (top >= first && d[top] == 0)
        --top;
    if (top < first)
        return 0.0;

    // The leading (up to) 96 bits, then everything below them as a sticky bit.
    const int low = std::max(top - 2, first);
    unsigned __int128 lead = 0;
    for (int i = top; i >= low; --i)
        lead = (lead << 32) | uint64_t(d[i]);
    bool sticky = false;
    for (int i = first; i < low; ++i)
        sticky = sticky || d[i] != 0;
    int weight = kLowExp + 32 * low;
    const uint64_t leadHigh = uint64_t(lead >> 64);
    const int length = leadHigh ? 128 - __builtin_clzll(leadHigh) : 64 - __builtin_clzll(uint64_t(lead));
    // With three digits and the top one nonzero, length is at least 65, so the drop leaves exactly
    // 64 bits; with fewer digits nothing lies below them and sticky stays false.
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
