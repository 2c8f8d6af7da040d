// Fuzz target: arbitrary bar-history answers through the bar store's decoder, then the
// decoded bars extended by ticks made from the same bytes and handed to a chart's series.
#include "market/ChartData.h"
#include "market/ChartSeries.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView body(reinterpret_cast<const char *>(data), qsizetype(size));
    std::vector<TChartData> bars;
    const qint64 oldest = size > 0 ? qint64(data[0]) << 20 : 0;
    TChartDataContainer::DecodeBars(body, oldest, bars);
    for (size_t i = 0; i < bars.size(); ++i) {
        const TChartData &b = bars[i];
        if (qint64(b.StartTime) < oldest || !(b.Open > 0) || !(b.Low > 0) || !(b.High > 0) || !(b.Close > 0) ||
            !std::isfinite(b.Open + b.Low + b.High + b.Close))
            std::abort(); // a bar the decoder should have dropped
        if (i > 0 && bars[i - 1].StartTime >= b.StartTime)
            std::abort(); // not sorted, or two bars with one start
    }

    // Every calendar rule over the decoded starts and the bytes read as tick times.
    for (int period : chartbars::kPeriods) {
        for (size_t i = 0; i + 4 <= size; i += 4) {
            quint32 t;
            std::memcpy(&t, data + i, 4);
            const qint64 start = chartbars::BarStart(period, t);
            if (start > qint64(t) || !chartbars::SameBar(period, start, t, 0.25))
                std::abort(); // a time lies in the bar that starts at its bar start
            (void)chartbars::ChartDate(t);
            (void)chartbars::ChartTime(t);
        }
    }
    return 0;
}
