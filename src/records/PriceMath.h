#pragma once
// Price arithmetic of the trading records: rounding to n decimals with ties to even,
// decided on the decimal value as RoundBankers does, but without formatting text in
// the common case where the value is nowhere near a tie (the tick path rounds several
// prices per tick).
#include "foundation/ToolsUtils.h"

#include <cmath>

inline double RoundTo(double value, int decimals)
{
    static constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
    if (decimals < 0 || decimals > 8 || !std::isfinite(value))
        return RoundBankers(value, decimals);
    const double scale = kPow10[decimals];
    const double scaled = value * scale;
    const double magnitude = std::fabs(scaled);
    if (magnitude >= 1e14) // the 15-digit form rounds the integer part itself
        return RoundBankers(value, decimals);
    const double below = std::floor(scaled);
    const double offset = (scaled - below) - 0.5; // exact
    // RoundBankers first reduces the scaled value to 15 significant digits, which moves
    // it by far less than this margin; away from .5 both give the same integer.
    if (std::fabs(offset) > 1e-12 * (1.0 + magnitude))
        return std::nearbyint(scaled) / scale;
    // Near .5: a tie exactly when the 15-significant-digit form ends in 5 there. Its last
    // digit weighs 10^(e - 14) for a leading digit of weight 10^e (e from -1 to 13 here).
    static constexpr double kHalfLastDigit[] = {5e-16, 5e-15, 5e-14, 5e-13, 5e-12, 5e-11, 5e-10, 5e-9,
                                                5e-8,  5e-7,  5e-6,  5e-5,  5e-4,  5e-3,  5e-2};
    int digitIndex = 0; // e + 1
    if (magnitude >= 1) {
        digitIndex = 1;
        for (double p = 10; digitIndex < 14 && magnitude >= p; p *= 10)
            ++digitIndex;
    }
    double rounded;
    if (std::fabs(offset) < kHalfLastDigit[digitIndex])
        rounded = (qint64(below) & 1) == 0 ? below : below + 1;
    else
        rounded = offset < 0 ? below : below + 1;
    if (rounded == 0)
        rounded = std::copysign(0.0, scaled);
    return rounded / scale;
}

// A figure taken into an account sum: values that are not finite numbers count as 0.
inline double FiniteOr0(double value)
{
    return std::isfinite(value) ? value : 0.0;
}
