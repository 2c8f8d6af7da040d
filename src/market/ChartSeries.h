#pragma once
// The hand-over of a bar store to a chart: the six input series "date" (YYYYMMDD), "time"
// (hhmm), "open", "high", "low", "close", one value per bar, oldest first, and their
// update when a tick changes or starts a bar.
#include "market/ChartData.h"

#include <array>
#include <vector>

namespace vantrel::formula {
class TGS;
}

struct TChartSeries
{
    static constexpr std::array<const char *, 6> kNames = {"date", "time", "open", "high", "low", "close"};
    enum Column { Date, Time, Open, High, Low, Close };
    std::array<std::vector<double>, 6> values; // in the order of kNames
    int Count() const { return int(values[0].size()); }
};

// The newest `capacity` bars of the store (all of them when capacity is 0 or less).
void BuildChartSeries(const TChartDataContainer &store, TChartSeries &series,
                      int capacity = TChartDataContainer::kChartLoadCapacity);

// Replaces the input series of an engine (and of the engines that take their data from it)
// with the newest `capacity` bars of the store. False when the engine refused them.
bool LoadChartSeries(const TChartDataContainer &store, vantrel::formula::TGS &engine,
                     int capacity = TChartDataContainer::kChartLoadCapacity);

// Applies a bar change raised by OnBarUpdate: a new bar appends one value to every series,
// a changed bar replaces the last high, low and close. An engine whose series are full, or
// that holds no bars yet, is loaded again with the newest `capacity` bars instead, so the
// last value always belongs to the store's last bar.
bool UpdateChartSeries(const TChartDataContainer &store, vantrel::formula::TGS &engine, const TChartData &bar,
                       bool isNew, int capacity = TChartDataContainer::kChartLoadCapacity);
