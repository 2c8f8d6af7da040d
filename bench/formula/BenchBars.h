#pragma once
// Deterministic bar data for the formula benchmarks.

#include "FormulaEngine.h"

#include <vector>

namespace vantrel::formula::bench {

inline constexpr int kBars = 19999;

struct Bars {
    std::vector<double> date, time, open, high, low, close;
};

// A random walk of n bars with realistic high/low spans.
const Bars &MakeBars(int n = kBars);
// Feeds the six input series into an engine.
void Feed(TGS &engine, const Bars &bars, int n);

} // namespace vantrel::formula::bench
