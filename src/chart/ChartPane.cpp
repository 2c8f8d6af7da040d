/*
 * Converts between a pane's prices and pixel rows, and between x and bar, from the layout its last
 * paint recorded. Until a paint sets Painted, the reverse lookups return nothing.
 */
#include "ChartPane.h"

#include <algorithm>

namespace vantrel::chart {

TChartPane::TChartPane(TChartPane *dataParent)
    : m_engine(std::make_unique<formula::TGS>(dataParent ? &dataParent->Engine() : nullptr))
{
}

QString ChartValueText(double value, int decimals)
{
    QString text = QString::number(value, 'f', std::clamp(decimals, 0, 10));
    // For example -0.001 at 2 decimals prints "-0.00"; only zeros and a point follow the sign, so
    // it becomes "0.00".
    if (text.startsWith(QLatin1Char('-')) &&
        std::all_of(text.begin() + 1, text.end(), [](QChar c) { return c == QLatin1Char('0') || c == QLatin1Char('.'); }))
        text.remove(0, 1);
    return text;
}

int TChartPane::YOf(double price) const
{
    // A flat or inverted range gives scale 0, placing every price at PaneHeight - BottomMargin.
    const double d = Top > Bottom ? (PaneHeight - TopMargin - BottomMargin) / (Top - Bottom) : 0;
    return PriceToY(price, PaneHeight, BottomMargin, Bottom, d);
}

std::optional<double> TChartPane::PriceAt(int y) const
{
    const int y0 = Plot.top(), y1 = Plot.bottom() + 1;
    if (!Painted || !HasRange || y1 <= y0) return std::nullopt;
    // y0 maps to Top and y1 to Bottom: with y0 10, y1 110, Top 2 and Bottom 1, y 60 gives 1.5.
    return Top - double(y - y0) * (Top - Bottom) / double(y1 - y0);
}

std::optional<int> TChartPane::BarAt(int x) const
{
    const int bars = m_engine->BarCount();
    if (!Painted || Scale <= 0 || bars <= 0) return std::nullopt;
    // Integer division: 25 pixels into the plot at Scale 10 is FirstBar + 2.
    return std::clamp((x - Plot.left()) / Scale + FirstBar, 0, bars - 1);
}

} // namespace vantrel::chart
