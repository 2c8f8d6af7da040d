// The exact running sum behind the account's floating result.
#include "records/ExactSum.h"

#include <cfloat>
#include <cmath>
#include <gtest/gtest.h>
#include <random>

// Each sum must equal the correctly rounded exact total, whichever order the values are added in.
// NaN and infinity are ignored, and DBL_MAX + DBL_MAX does not overflow along the way.
TEST(ExactSum, CancellationAndOrderDoNotLoseAnything)
{
    const struct { std::vector<double> values; double expected; } cases[] = {
        {{}, 0},
        {{1e16, 1, -1e16}, 1},
        {{1, 1e100, 1, -1e100}, 2},
        {{0.1, 0.2, -0.3}, 2.7755575615628914e-17},
        {{-5.5, 2.25}, -3.25},
        {{DBL_MAX, DBL_MAX, -DBL_MAX}, DBL_MAX},
        {{DBL_MIN, -DBL_MIN / 2}, DBL_MIN / 2},
        {{1.0, 0x1p-53}, 1.0},                        // a tie rounds to even
        {{1.0, 0x1p-53, 0x1p-200}, 1.0 + 0x1p-52},    // anything below the tie decides it
        {{-1.0, -0x1p-53, -0x1p-200}, -1.0 - 0x1p-52},
        {{NAN, 3, INFINITY}, 3},
    };
    for (const auto &c : cases) {
        TExactSum sum;
        for (double v : c.values)
            sum.Add(v);
        EXPECT_EQ(sum.Value(), c.expected) << c.values.size();
        TExactSum reversed;
        for (auto it = c.values.rbegin(); it != c.values.rend(); ++it)
            reversed.Add(*it);
        EXPECT_EQ(reversed.Value(), sum.Value());
    }
}

// Replaces random entries 20000 times with Subtract followed by Add, making every seventh new
// value tiny. The running sum must then equal a fresh sum and the __float128 total.
TEST(ExactSum, RunningUpdatesEqualAFreshSum)
{
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> money(-5000, 5000);
    std::vector<double> values(500);
    TExactSum running;
    for (double &v : values) {
        v = money(rng);
        running.Add(v);
    }
    for (int step = 0; step < 20000; ++step) {
        const size_t i = rng() % values.size();
        // Multiplying by 1e-9 on every seventh step mixes values of very different sizes, where
        // plain double addition would lose low bits.
        const double next = money(rng) * (step % 7 == 0 ? 1e-9 : 1);
        running.Subtract(values[i]);
        running.Add(next);
        values[i] = next;
    }
    TExactSum fresh;
    __float128 reference = 0; // exact here: every value's bits fit in 113 bits of range
    for (double v : values) {
        fresh.Add(v);
        reference += v;
    }
    EXPECT_EQ(running.Value(), fresh.Value());
    EXPECT_EQ(fresh.Value(), double(reference));
}
