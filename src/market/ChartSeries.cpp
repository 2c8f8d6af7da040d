#include "ChartSeries.h"

#include "FormulaEngine.h"

#include <algorithm>
#include <limits>

using vantrel::formula::TGS;
using vantrel::formula::Tbian;

namespace {

// Writes the newest `count` bars of the store into six columns (date, time, open, high,
// low, close). Bars of one day share their date: the calendar is worked out once a day.
// The columns never overlap each other or the bars.
void WriteColumns(const TChartDataContainer &store, int count, const std::array<double *, 6> &out)
{
    if (count <= 0)
        return;
    const TChartData *bars = store.Bar(store.Count() - count);
    double *__restrict date = out[TChartSeries::Date];
    double *__restrict time = out[TChartSeries::Time];
    double *__restrict open = out[TChartSeries::Open];
    double *__restrict high = out[TChartSeries::High];
    double *__restrict low = out[TChartSeries::Low];
    double *__restrict close = out[TChartSeries::Close];
    quint32 day = ~quint32(0);
    double dayDate = 0;
    for (int i = 0; i < count; ++i) {
        const TChartData &bar = bars[i];
        const quint32 t = bar.StartTime;
        const quint32 d = t / quint32(chartbars::kDaySeconds);
        if (d != day) {
            day = d;
            dayDate = chartbars::ChartDate(t);
        }
        const quint32 secs = t - d * quint32(chartbars::kDaySeconds);
        const quint32 hour = secs / 3600;
        date[i] = dayDate;
        time[i] = double(hour * 100 + (secs - hour * 3600) / 60);
        open[i] = bar.Open;
        high[i] = bar.High;
        low[i] = bar.Low;
        close[i] = bar.Close;
    }
}

int CountFor(const TChartDataContainer &store, int capacity)
{
    return capacity > 0 ? std::min(store.Count(), capacity) : store.Count();
}

// The engine's input series of the six names, emptied; created when the engine holds
// other input series or not these.
bool EmptyChartSeries(TGS &engine, std::array<Tbian *, 6> &series)
{
    const std::vector<const Tbian *> inputs = engine.InputSeries();
    bool reuse = inputs.size() == series.size();
    for (size_t k = 0; reuse && k < series.size(); ++k) {
        series[k] = engine.FindVar(TChartSeries::kNames[k]);
        reuse = series[k] && std::find(inputs.begin(), inputs.end(), series[k]) != inputs.end();
    }
    if (!reuse) {
        engine.Clear();
        for (size_t k = 0; k < series.size(); ++k) {
            if (!engine.SetSeries(TChartSeries::kNames[k], nullptr, 0))
                return false;
            series[k] = engine.FindVar(TChartSeries::kNames[k]);
        }
    }
    // Emptied and set anew: every engine reading them runs over all bars on its next run
    // (values written straight into a series are not seen as changes otherwise).
    for (size_t k = 0; k < series.size(); ++k) {
        series[k]->Count = 0;
        if (!engine.SetSeries(TChartSeries::kNames[k], nullptr, 0))
            return false;
    }
    return true;
}

} // namespace

void BuildChartSeries(const TChartDataContainer &store, TChartSeries &series, int capacity)
{
    const int count = CountFor(store, capacity);
    std::array<double *, 6> out{};
    for (size_t k = 0; k < out.size(); ++k) {
        series.values[k].resize(size_t(count));
        out[k] = series.values[k].data();
    }
    WriteColumns(store, count, out);
}

bool LoadChartSeries(const TChartDataContainer &store, TGS &engine, int capacity)
{
    const int count = std::min(CountFor(store, capacity), vantrel::formula::kMaxInputValues);
    std::array<Tbian *, 6> series{};
    if (!EmptyChartSeries(engine, series))
        return false;
    // The values go straight into the engine's storage.
    std::array<double *, 6> out{};
    for (size_t k = 0; k < out.size(); ++k) {
        series[k]->Reserve(count);
        out[k] = series[k]->Data();
    }
    WriteColumns(store, count, out);
    for (Tbian *v : series)
        v->Count = count;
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
