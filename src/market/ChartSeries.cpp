#include "ChartSeries.h"

#include "FormulaEngine.h"

#include <limits>

using vantrel::formula::TGS;

void BuildChartSeries(const TChartDataContainer &store, TChartSeries &series, int capacity)
{
    const int total = store.Count();
    const int count = capacity > 0 ? std::min(total, capacity) : total;
    for (auto &column : series.values)
        column.resize(size_t(count));
    double *date = series.values[TChartSeries::Date].data();
    double *time = series.values[TChartSeries::Time].data();
    double *open = series.values[TChartSeries::Open].data();
    double *high = series.values[TChartSeries::High].data();
    double *low = series.values[TChartSeries::Low].data();
    double *close = series.values[TChartSeries::Close].data();
    // Bars of one day share their date: the calendar is worked out once per day.
    qint64 day = std::numeric_limits<qint64>::min();
    double dayDate = 0;
    for (int i = 0, k = total - count; i < count; ++i, ++k) {
        const TChartData &bar = *store.Bar(k);
        const qint64 t = bar.StartTime;
        const qint64 d = t / chartbars::kDaySeconds;
        if (d != day) {
            day = d;
            dayDate = chartbars::ChartDate(t);
        }
        const qint64 secs = t - d * chartbars::kDaySeconds;
        date[i] = dayDate;
        time[i] = double(secs / 3600 * 100 + secs % 3600 / 60);
        open[i] = bar.Open;
        high[i] = bar.High;
        low[i] = bar.Low;
        close[i] = bar.Close;
    }
}

bool LoadChartSeries(const TChartDataContainer &store, TGS &engine, int capacity)
{
    thread_local TChartSeries series; // keeps its storage from one load to the next
    BuildChartSeries(store, series, capacity);
    engine.Clear();
    for (size_t k = 0; k < TChartSeries::kNames.size(); ++k) {
        if (!engine.SetSeries(TChartSeries::kNames[k], series.values[k].data(), series.Count()))
            return false;
    }
    return true;
}

bool UpdateChartSeries(const TChartDataContainer &store, TGS &engine, const TChartData &bar, bool isNew, int capacity)
{
    if (engine.BarCount() == 0 || (isNew && engine.BarCount() >= vantrel::formula::kMaxInputValues))
        return LoadChartSeries(store, engine, capacity);
    if (isNew) {
        const double values[] = {chartbars::ChartDate(bar.StartTime), chartbars::ChartTime(bar.StartTime),
                                 bar.Open, bar.High, bar.Low, bar.Close};
        for (size_t k = 0; k < TChartSeries::kNames.size(); ++k)
            if (!engine.PutValue(TChartSeries::kNames[k], true, values[k]))
                return false;
        return true;
    }
    return engine.PutValue("high", false, bar.High) && engine.PutValue("low", false, bar.Low) &&
           engine.PutValue("close", false, bar.Close);
}
