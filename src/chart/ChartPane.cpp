#include "ChartPane.h"

#include <algorithm>

namespace vantrel::chart {

TChartPane::TChartPane(TChartPane *dataParent)
    : m_engine(std::make_unique<formula::TGS>(dataParent ? &dataParent->Engine() : nullptr))
{
}

int TChartPane::YOf(double price) const
{
    const double d = Top > Bottom ? (PaneHeight - TopMargin - BottomMargin) / (Top - Bottom) : 0;
    return PriceToY(price, PaneHeight, BottomMargin, Bottom, d);
}

std::optional<double> TChartPane::PriceAt(int y) const
{
    const int y0 = Plot.top(), y1 = Plot.bottom() + 1;
    if (!Painted || !HasRange || y1 <= y0) return std::nullopt;
    return Top - double(y - y0) * (Top - Bottom) / double(y1 - y0);
}

std::optional<int> TChartPane::BarAt(int x) const
{
    const int bars = m_engine->BarCount();
    if (!Painted || Scale <= 0 || bars <= 0) return std::nullopt;
    return std::clamp((x - Plot.left()) / Scale + FirstBar, 0, bars - 1);
}

} // namespace vantrel::chart
