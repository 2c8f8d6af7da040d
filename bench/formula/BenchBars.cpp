/*
 * Builds a fixed-seed random walk of bars once per process and hands its six columns to a formula
 * engine as named series, each given by pointer to its first value and a count n.
 */
#include "BenchBars.h"

#include <random>

namespace vantrel::formula::bench {

const Bars &MakeBars(int n)
{
    // Only the first call builds this, so that call's n fixes the size seen by every later call.
    static Bars bars = [n] {
        Bars b;
        std::mt19937 rng(20240105);
        std::normal_distribution<double> step(0.0, 0.0008);
        std::uniform_real_distribution<double> span(0.0, 0.0015);
        double price = 1.0850;
        for (int i = 0; i < n; ++i) {
            const double open = price;
            price += step(rng);
            b.date.push_back(20240101 + i / 1440);
            // Hours*100+minutes within 1440-bar days: bar 125 gives 205.
            b.time.push_back((i % 1440) / 60 * 100 + i % 60);
            b.open.push_back(open);
            b.close.push_back(price);
            b.high.push_back(std::max(open, price) + span(rng));
            b.low.push_back(std::min(open, price) - span(rng));
        }
        return b;
    }();
    return bars;
}

void Feed(TGS &engine, const Bars &bars, int n)
{
    engine.SetSeries("date", bars.date.data(), n);
    engine.SetSeries("time", bars.time.data(), n);
    engine.SetSeries("open", bars.open.data(), n);
    engine.SetSeries("high", bars.high.data(), n);
    engine.SetSeries("low", bars.low.data(), n);
    engine.SetSeries("close", bars.close.data(), n);
}

} // namespace vantrel::formula::bench
