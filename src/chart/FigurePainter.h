#pragma once
// The figures of the drawing tools: trend line, arc, golden-section and percentage lines,
// Fibonacci time lines, speed-resistance lines, Gann fan and text. A figure is kept in
// bar and price coordinates (XXLine) and turned into pixels at every paint, so it stays
// on its bars when the chart scrolls or zooms; the figure being placed is drawn from the
// pointer positions alone.
#include <QColor>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>
#include <vector>

class QPainter;

namespace vantrel::chart {

class TChartPane;
struct XXLine;

// Tool codes (the main window's actions carry them as their tags).
namespace tools {
constexpr int LineTrend = 2;
constexpr int Arc = 7;
constexpr int GoldenSection = 10;
constexpr int Percentage = 11;
constexpr int FibonacciTime = 17;
constexpr int SpeedResistance = 19;
constexpr int GannFan = 20;
constexpr int Text = 24;
constexpr int HorizontalLine = 30; // a level across the plot, its price at the right
constexpr int Ray = 31;            // from the first point through the second to the edge
// The colour every tool command arms its tool with.
inline const QColor Color{192, 192, 192};
// True for the codes above.
bool IsTool(int code);
} // namespace tools

// Where a pane's last paint put its plot: the rectangle (left L, right R, top T, bottom
// B, in pane pixels), the price range and the bar layout.
struct TFigureFrame {
    bool Valid = false; // the pane was painted with a price range
    int L = 0, R = 0, T = 0, B = 0;
    int Height = 0, BottomMargin = 0;
    double Ptop = 0, Pbottom = 0;
    int Scale = 1, Body = 1, FirstBar = 0;
    int Decimals = 3; // decimals of the prices the figures write (the pane's)

    static TFigureFrame Of(const TChartPane &pane);
    // Pixels of a stored point: the centre of the bar's body and the row of the price.
    QPoint PointOf(int bar, double price) const;
    // A pointer position as a stored point: the bar under x and the price at y.
    int BarAt(int x) const;
    double PriceAt(int y) const;
    // The position clamped into the plot rectangle (the bottom row of the range included).
    QPoint Clamp(QPoint pos) const;
};

// What a figure shows: a stored figure everything, the figure being placed its lines
// (the arc with a line from its start to the pointer, no ratio labels, no text).
enum class TFigureMode { Stored, Preview };

struct TFigure {
    int Code = 0;
    QPoint P0, P1;
    QColor Color;
    Qt::PenStyle PenStyle = Qt::SolidLine;
    int PenWidth = 1;
    QString Text;
    int FontSize = 0; // text tool: points (0: the pane's font as it is)
};

class TFigurePainter {
public:
    explicit TFigurePainter(const QFont &font);
    // Paints one figure; the painter should be clipped to the pane's plot and axis area.
    void Paint(QPainter &p, const TFigureFrame &f, const TFigure &figure, TFigureMode mode) const;
    // Paints every stored figure of a pane after the pane itself (the selected one not
    // while it moves).
    void PaintStored(QPainter &p, const TChartPane &pane) const;
    // Paints the selected figure with its handles (over the cached picture while it moves).
    void PaintSelected(QPainter &p, const TChartPane &pane) const;
    // Which stored figure of the pane lies under a point (pane pixels), or -1: handle
    // gets 0 or 1 when the point is on one of its two points, -1 when on its line.
    int FigureAt(const TChartPane &pane, QPoint pos, int &handle) const;
    // The level labels the last golden-section or percentage figure wrote.
    const std::vector<QRect> &LastLabelRects() const { return m_labels; }

private:
    void PaintLine(QPainter &p, const TFigureFrame &f, const XXLine &line) const;
    void PaintHandles(QPainter &p, const TFigureFrame &f, const TChartPane &pane) const;
    void Ray(QPainter &p, const TFigureFrame &f, QPoint p0, int u, int v) const;
    void Label(QPainter &p, int x, int y, const QString &text, const QColor &c) const;
    void LevelLines(QPainter &p, const TFigureFrame &f, const TFigure &figure, const double *levels, int count) const;

    QFont m_font;
    int m_textHeight = 0;
    mutable std::vector<QRect> m_labels;
};

} // namespace vantrel::chart
