#pragma once
// One pane of the chart control: its formula engine, the display settings the control
// gives it, and what its last paint recorded for the control (plot rectangle, price
// range, bar width, first bar, cursor bar).
#include "ChartTypes.h"
#include "FormulaEngine.h"

#include <QColor>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace vantrel::chart {

// The pixel row of a price in a pane of height h with the given bottom margin, range
// bottom and scale d (pixels per price unit). Rows far outside the pane are clamped, so a
// huge, infinite or missing value never overflows an integer.
inline int PriceToY(double price, int h, int bottomMargin, double bottom, double d)
{
    constexpr double kBand = 100000.0;
    double dy = (price - bottom) * d;
    if (!(dy > -kBand)) dy = -kBand; // also catches NaN
    if (dy > kBand) dy = kBand;
    return h - int(dy) - bottomMargin;
}

// Body width of a price bar for a bar width s (pixels per bar).
inline int BarBodyWidth(int s) { return s <= 2 ? s : s <= 8 ? s - 1 : s - 2; }

// A figure drawn on the price pane, kept in bar and price coordinates.
// A value written at decimals (0…10); one that rounds to zero has no sign ("-0.00" reads
// as a fault).
QString ChartValueText(double value, int decimals);

struct XXLine {
    int ToolCode = 0;
    QString Name;
    QColor Color;
    int PointCount = 0;
    quint8 PenStyle = 0; // 0 solid
    int PenWidth = 1;
    int FontSize = 8;
    QString Text;
    int Bar[3] = {0, 0, 0};
    double Price[3] = {0, 0, 0};
};

// A legend of the title line: the text before the value, the series whose value follows
// (looked up by name at each paint) and the colour the entry's drawing ended with.
struct TLegend {
    QString Label; // "MA5:"
    std::string Series;
    QColor Color;
};

// A legend as the overlay writes it: its text and its left end (pane coordinates).
struct TLegendItem {
    int X = 0, Width = 0;
    QString Text;
    bool operator==(const TLegendItem &) const = default;
};

class TChartPane {
public:
    // A pane engine; with a parent it shares the parent's input series.
    explicit TChartPane(TChartPane *dataParent = nullptr);
    TChartPane(const TChartPane &) = delete;
    TChartPane &operator=(const TChartPane &) = delete;

    formula::TGS &Engine() { return *m_engine; }
    const formula::TGS &Engine() const { return *m_engine; }

    // Display settings.
    bool ShowTitle = true;
    bool ShowBottom = false;  // time axis
    bool ShowLeft = false;    // no pane has a left axis
    bool ShowRight = true;    // price axis
    bool ShowCursor = false;
    bool ShowBar3d = false;
    bool High = false;        // smooth lines
    bool ShowLabels = true;   // swing-point labels of the price pane
    bool PricePane = false;
    bool Intraday = false;
    bool Active = false;
    TKStyple KStyle = TKStyple::ksBar;
    TWeekStyle Period = TWeekStyle::wsDay;
    double PrevClose = formula::kNoValue;

    // Recorded by the last paint.
    bool Painted = false;       // a paint has laid out this pane
    bool HasRange = false;      // the paint found a price range
    QRect Plot;                 // plot rectangle in pane coordinates (right edge exclusive)
    int PaneHeight = 0;
    int TopMargin = 0, BottomMargin = 0;
    double Top = 0, Bottom = 0; // price range
    int Scale = 0, FirstBar = 0, EndBar = 0;
    int CursorBar = -1;
    double CursorPrice = formula::kNoValue;
    QString LabelFormat = QStringLiteral("%7.2f"); // axis labels (of the value divided by Divisor)
    int Divisor = 1;
    double AxisStep = 0;        // the price axis' label step (1, 2 or 5 x 10^k)
    int ValueDecimals = 2;      // decimals of the values written in the pane (prices, legends)
    // The extremes the range was last taken from: a later paint whose extremes still fit
    // well keeps the range (the pane does not rescale at every tick).
    double RangeHigh = 0, RangeLow = 0;
    bool RangeKept = false;
    QRect LastPriceBox;         // the last-price box on the axis (empty: none)
    int HighBar = -1, LowBar = -1; // bars of the extreme markers
    QStringList AxisLabels;     // the price axis' label texts, top to bottom
    std::vector<QRect> LabelRects; // value labels, markers and boxes placed in the pane
    bool TextsAtBars = false;   // the formula writes texts or icons at its bars
    // Every series' values over the bars shown, as the last paint drew them (series after
    // series): a tick's paint starts at the first bar where they changed.
    std::vector<double> DrawnValues;
    size_t DrawnSeries = 0;
    int SwingLabelCount = 0;
    QStringList LegendTexts;    // what the last overlay wrote as legends
    QString CursorLabel;        // the cross-hair's value label of the last overlay (empty: none)
    int TitleWidth = 0;
    int LegendRight = 0;        // right end of the legends the last overlay wrote
    // The legends on the screen (ShownLegendsKnown false: not known, as before the first
    // paint or after one that wrote them only in part), and where the last paint left
    // them as they were although they changed (pane coordinates).
    std::vector<TLegendItem> ShownLegends;
    bool ShownLegendsKnown = false;
    QRegion LegendsMissed;
    std::vector<TLegend> Legends;
    // The legends' last layout and what it was worked out from (the beat plans a paint
    // with the layout the paint then writes): their labels and values (kNoValue: none),
    // the bar, where they start and the decimals.
    struct TLegendLayoutMemo {
        int Bar = -1, Left = 0, Decimals = -1;
        std::vector<std::pair<QString, double>> Entries;
        std::vector<TLegendItem> Items;
    } LegendLayoutMemo;

    // Figures drawn on this pane, and the one selected (-1: none).
    std::vector<XXLine> Drawings;
    int SelectedDrawing = -1;
    // The selected figure is being dragged: the overlay draws it, the cached picture not.
    bool SelectedMoving = false;

    // A value as the pane writes it: at ValueDecimals, with its sign.
    QString ValueText(double value) const { return ChartValueText(value, ValueDecimals); }
    // The y of a price in pane coordinates (a clamped, finite pixel row).
    int YOf(double price) const;
    // The price at a y in pane coordinates; none before the first paint.
    std::optional<double> PriceAt(int y) const;
    // The bar under an x, clamped to 0 .. bars - 1; none before the first paint.
    std::optional<int> BarAt(int x) const;

private:
    std::unique_ptr<formula::TGS> m_engine;
};

} // namespace vantrel::chart
