#pragma once
// Paints one pane of the chart control from its engine: the frame, title, price range,
// price axis, last-price line, the formula's output lines and drawing directives (price
// bars among them), and the time axis. The cross-hair and the legends, which follow the
// pointer, are painted by PaintOverlay over the finished pane, so pointer moves never
// repaint a pane.
#include "ChartPane.h"
#include "FigurePainter.h"
#include "uikit/FastText.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <QRawFont>
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vantrel::chart {

class TChartIcons;

// What the control hands to every pane paint.
struct TPaneInput {
    int Width = 0;       // control width
    int Height = 0;      // pane height
    int ImageTop = 0;    // the pane's top row in the control image
    int FirstBar = 0;
    int Scale = 1;
    QColor Background{0, 0, 0};
    QColor LineColor = colors::ActiveBorder;
    QString StkName, StkLabel, Week; // the price pane's title texts
    bool Focused = false;
    int PriceDigits = 2;             // decimals of the symbol, the finest the axis shows
    // A partial paint (after a tick that left the range alone): only the bars from DrawFrom
    // on are drawn, over the painter's clip; -1 paints the whole pane.
    int DrawFrom = -1;
};

// The intraday view (F5): the closes of the server day's minute bars, their running mean
// and the previous day's close.
struct TIntradayInput {
    int Width = 0, Height = 0;
    QColor Background{0, 0, 0};
    QColor LineColor = colors::ActiveBorder;
    QString Title;                 // "EURUSD 2024-03-04"
    int Digits = 2;
    std::vector<int> Minutes;      // minute of the day of each close, rising
    std::vector<double> Closes;
    double PrevClose = formula::kNoValue;
    int PointerX = -1, PointerY = -1; // cross-hair (-1: none)
};

// What the intraday paint recorded (for the pointer and the tests).
struct TIntradayLayout {
    QRect Upper, Lower;            // plot rectangles of the price area and the change area
    double Top = 0, Bottom = 0;    // price range of the upper area
    QStringList AxisLabels;
    int Points = 0;                // closes drawn
};

// The pointer as the overlay sees it, in pane coordinates.
struct TPointer {
    int X = -1;          // -1: no pointer
    int Y = -1;          // -1: not in this pane; -2: keyboard cursor mode
    int KeyboardBar = -1;
    bool CrossHair = false; // cross-hair shown (cursor flag or keyboard mode)
    int HoverX = -1;        // the pointer over the chart without the focus: names the cursor bar only
};

class TPanePainter {
public:
    // Reports a fault found while painting (never shows anything itself).
    using ReportFn = std::function<void(const QString &)>;

    TPanePainter();
    void SetIcons(const TChartIcons *icons) { m_icons = icons; }
    void SetReport(ReportFn fn) { m_report = std::move(fn); }
    // Off: every paint takes the range afresh (no hysteresis).
    void SetKeepRange(bool on) { m_keepRange = on; }
    const QFont &ControlFont() const { return m_font; }
    // Title height: text height of "H" in the control's font + 2.
    int TitleHeight() const { return m_titleHeight; }
    // The painter of the drawing tools' figures (in the control's font).
    const TFigurePainter &Figures() const { return m_figures; }

    // Paints the pane into the control image (the painter is set up with the pane's top
    // left at the origin and clipped to the pane) and records the layout in the pane.
    void Paint(QPainter &p, QImage &image, TChartPane &pane, const TPaneInput &in);
    // The intraday view over the whole control: the price area (two thirds: closes as a
    // line, the running mean, the previous close as the reference) and the change area
    // (a third: the change from the previous close in percent), on the day's time axis.
    TIntradayLayout PaintIntraday(QPainter &p, const TIntradayInput &in);
    // Its cross-hair at in's pointer alone, over a picture of the view painted with layout.
    void PaintIntradayCrossHair(QPainter &p, const TIntradayInput &in, const TIntradayLayout &layout);
    static inline const QColor kMeanColor{255, 255, 0};
    static inline const QColor kReferenceColor{200, 200, 200};
    // Whether a tick left a painted pane's range and extreme markers as they were, so that
    // only its newest bars need painting (PartialFrom gives from which bar).
    bool RangeHolds(TChartPane &pane, const TPaneInput &in);
    // The first bar a partial paint must draw: the bar before the first one whose value in
    // any series changed since the last paint (a line runs into it from there); where a
    // high or a low changed, the swing labels of the bars whose window reaches it may
    // change too (a change only moves labels right of it: they are placed left to right),
    // and a label or an extreme marker reaches 160 pixels.
    // Labels: whether labels may move (a high or a low changed, or the last paint is not
    // comparable).
    struct TPartialBars {
        int From = 0;
        bool Labels = true;
    };
    static TPartialBars PartialFrom(TChartPane &pane);
    // The column where a partial paint from bar `from` starts.
    static int PartialLeft(const TChartPane &pane, int from)
    {
        return std::max(0, pane.Plot.left() + pane.Scale * (from + 1 - pane.FirstBar));
    }
    // The last column (inclusive) a partial paint must draw: the newest bar's and one bar
    // more (line ends, pens wider than a pixel); the plot's last column where labels may
    // move, or where the pane writes texts or icons at its bars, which run on to the right
    // of them.
    static int PartialRight(TChartPane &pane, const TPartialBars &bars);
    // Records the values the pane's paint has drawn (after every paint of it); a paint of
    // the bars from `from` on (the earlier ones unchanged) records only theirs.
    static void KeepDrawn(TChartPane &pane, int from = -1);
    // The first bar shown whose value in any series (all), or in a series the swing labels
    // and the extreme markers are taken from (extremes), differs from the last paint's;
    // the pane's end bar where none does, -1 where the last paint is not comparable.
    struct TDrawnChange {
        int All = -1, Extremes = -1;
    };
    static TDrawnChange DrawnChange(TChartPane &pane);
    // Where the last-price line and its box stand (pane coordinates): the rows of the line,
    // from the left edge to the axis, and the box on the axis with its text. Nothing where
    // the pane shows no last price.
    struct TLastPriceMarks {
        QRect Line, Box;
        int Y = 0;
        QString Text;
        bool Shown() const { return !Line.isEmpty(); }
    };
    TLastPriceMarks LastPriceMarks(const TChartPane &pane, const TPaneInput &in) const;
    // The last-price line and its box on the axis (price pane; over the painted pane).
    void PaintLastPrice(QPainter &p, const TChartPane &pane, const TPaneInput &in);
    // Legends and cross-hair over the painted pane; returns the pane's cursor bar. With
    // screen (the part of the screen the paint covers, pane coordinates) it records the
    // legends the screen now shows.
    int PaintOverlay(QPainter &p, TChartPane &pane, const TPaneInput &in, const TPointer &ptr,
                     const QRegion *screen = nullptr);
    // The legends the overlay writes for the pointer, left to right.
    std::vector<TLegendItem> LegendLayout(TChartPane &pane, const TPointer &ptr);
    // Where legends `now` differ on the screen from those it shows (pane coordinates): of
    // each legend its changed characters, or all of it where it moved; the whole strip of
    // legends where the screen's are not known or not the same ones.
    QRegion LegendChange(const TChartPane &pane, const std::vector<TLegendItem> &now);

    // The price axis of a range: a round label step (1, 2 or 5 x 10^k of the values divided
    // by Divisor, about `divisions` of them), the decimals the step needs and the divisor
    // (values of eight or more digits are written divided by a power of ten). A price pane
    // (priceDigits >= 0) never steps finer than one point of the product.
    struct TAxisScale {
        double Step = 1;
        int Decimals = 0;
        int Divisor = 1;
    };
    static TAxisScale AxisScale(double top, double bottom, int divisions, int priceDigits);
    // Share of the values' span added above and below them, and how much of a kept range
    // the values must still span for it to be kept.
    static constexpr double kRangeMargin = 0.05;
    static constexpr double kRangeKeep = 0.75;

private:
    // Layout of the pane being painted (pane coordinates).
    struct Geometry {
        int W = 0, H = 0, T = 0;        // pane size, title height
        int Top = 0, Bottom = 0;        // margins
        int Left = 0, P = 0;            // plot left edge, price-axis edge
        int First = 0, End = 0;         // visible bars First .. End-1
        int From = 0, TextFrom = 0;     // first bar drawn (lines, bars; texts and icons)
        double S = 1;                   // bar spacing
        int B = 1;                      // body width
        double Ptop = 0, Pbottom = 0, D = 0;
        int X(int i) const { return Left + int(S * (i - First)); }
        int LineX(int i) const { return X(i) + int(S / 2); }
        int StickX(int i) const { return X(i) + B / 2; }
        int PlotBottom() const { return H - Bottom; }
        int Y(double v) const;
        // Widens [bottom, top] to the values of v at the visible bars.
        void Span(const formula::Tbian &v, double &top, double &bottom) const;
    };
    enum class Kind { Syline, Ployline, Stickline, Drawkline, Drawicon, Drawtext, Partline, Colorstick, Volstick, Twr, Btx, Unknown };
    // One drawing-list line taken apart.
    struct Entry {
        Kind kind = Kind::Unknown;
        std::string name;  // syline: the variable or number
        std::string style; // syline: the style tokens
        std::vector<std::string> args;
        // Argument k, or an empty name past the last.
        const std::string &Arg(size_t k) const
        {
            static const std::string empty;
            return k < args.size() ? args[k] : empty;
        }
    };
    struct Pen {
        QColor Color{255, 255, 255};
        int Width = 1;
        Qt::PenStyle Style = Qt::SolidLine;
    };

    // Part of one pane paint.
    void PaintTitle(QPainter &p, TChartPane &pane, const TPaneInput &in, const Geometry &g);
    bool FindRange(TChartPane &pane, const Geometry &g, int priceDigits, double &top, double &bottom);
    QRect AxisBox(const Geometry &g, int y, const QString &text) const { return AxisBox(g.Left, g.P, g.W, y, text); }
    QRect AxisBox(int left, int axisLeft, int width, int y, const QString &text) const;
    QRect LastPriceBox(const Geometry &g, int topMargin, int paneHeight, int y, const QString &text) const;
    // Whether a label rectangle is free of the labels this paint placed; takes it if so.
    bool TakeRect(const QRect &r);
    void PaintAxis(QPainter &p, TChartPane &pane, const TPaneInput &in, const Geometry &g);
    void PlaceLastPrice(TChartPane &pane, const Geometry &g);
    Geometry GeometryOf(const TChartPane &pane, const TPaneInput &in) const;
    void PaintTimeAxis(QPainter &p, TChartPane &pane, const TPaneInput &in, const Geometry &g);
    void PaintSwingLabels(QPainter &p, TChartPane &pane, const Geometry &g);
    const std::pair<QString, int> &swingText(const TChartPane &pane, double value);
    // Whether r lies wholly outside the clip of a paint straight into the chart image
    // (there is nothing of it to draw).
    static bool OutsideImageClip(const QPainter &p, const QRect &r);

    // Drawing-list entries.
    void ParseEntries(TChartPane &pane);
    bool ShowsPriceBars(TChartPane &pane) const;
    void CountEntry(TChartPane &pane, const Entry &e, const Geometry &g, double &top, double &bottom, bool &stick);
    void DrawEntry(QPainter &p, QImage &image, TChartPane &pane, const Entry &e, const Geometry &g, const TPaneInput &in);
    void FlushPolyline(QPainter &p, QImage &image, int imageTop, int paneHeight, const QColor &color);
    void DrawLineSeries(QPainter &p, QImage &image, const formula::Tbian &v, const Geometry &g, const Pen &pen, int imageTop);
    void DrawPloyline(QPainter &p, QImage &image, TChartPane &pane, const Entry &e, const Geometry &g, int imageTop);
    QColor DrawPartline(QPainter &p, QImage &image, TChartPane &pane, const Entry &e, const Geometry &g, int imageTop);
    void DrawStickline(QPainter &p, TChartPane &pane, const Entry &e, const Geometry &g);
    void DrawColorstick(QPainter &p, TChartPane &pane, const Entry &e, const Geometry &g);
    void DrawVolstick(QPainter &p, TChartPane &pane, const Entry &e, const Geometry &g, const QColor &background);
    void DrawIcons(QPainter &p, TChartPane &pane, const Entry &e, const Geometry &g);
    void DrawTexts(QPainter &p, TChartPane &pane, const Entry &e, const Geometry &g);
    void DrawTwr(QPainter &p, TChartPane &pane, const Entry &e, const Geometry &g);
    void DrawBtx(QPainter &p, TChartPane &pane, const Entry &e, const Geometry &g);
    void DrawPriceBars(QPainter &p, TChartPane &pane, const Entry &e, const Geometry &g, const QColor &background);
    void DrawDots(QPainter &p, TChartPane &pane, const Geometry &g);

    // Drawing primitives with the desk's pixel rules.
    static Pen PenOfStyle(formula::TGS &engine, const std::string &style);
    static void Box(QPainter &p, int x1, int y1, int x2, int y2, const QColor &pen, const QColor &brush);
    // The width of a one-pixel line in the painter's units: one device pixel (half a
    // unit on a picture of twice the density), and a pen that draws it.
    static qreal Hair(const QPainter &p);
    static QPen HairPen(const QPainter &p, const QColor &c, Qt::PenStyle style = Qt::SolidLine);
    static void VLine(QPainter &p, int x, int y1, int y2, const QColor &c);
    static void HLine(QPainter &p, int x1, int x2, int y, const QColor &c);
    static void GradientBar(QPainter &p, int x1, int y1, int x2, int y2, const QColor &c);
    static void SolidRect(QPainter &p, const QRect &r, const QColor &c);
    // Arms the direct writing of solid rectangles into the image for as long as it lives
    // (see PanePainter.cpp); does nothing when the painter is not a plain one on it.
    class TDirectFill {
    public:
        TDirectFill(QPainter &p, QImage &image);
        ~TDirectFill();
        TDirectFill(const TDirectFill &) = delete;
        TDirectFill &operator=(const TDirectFill &) = delete;

    private:
        bool m_armed = false;
    };
    void FilledBar(QPainter &p, const TChartPane &pane, const Geometry &g, int i, double v1, double v2, const QColor &c);
    static void SmoothLine(QPainter &p, QImage &image, int imageTop, int paneHeight, QPointF a, QPointF b, const QColor &c);
    // Text with its top-left at (x, y); with columns, only the glyphs that reach those
    // columns (the part of it a repaint of changed characters paints).
    void TextOut(QPainter &p, const QFont &font, int x, int y, const QString &text, const QColor &c,
                 std::optional<std::pair<int, int>> columns = std::nullopt);
    void TextOut(QPainter &p, const QFont &font, int x, int y, const QString &text, const QColor &c, const QColor &bg);
    int TextWidth(const QFont &font, const QString &text) const;
public:
    // Prices, times and labels change with every tick and every bar the pointer crosses:
    // a text whose characters the font has is drawn from its glyphs (TFastText), placed
    // by its top-left corner and measured in whole pixels as the chart places texts.
    class TGlyphText {
    public:
        explicit TGlyphText(const QFont &font) : m_fast(font), m_ascent(qRound(m_fast.Ascent())) {}
        bool Fits(const QString &text) { return m_fast.Fits(text); }
        int Width(const QString &text) { return qRound(m_fast.Width(text)); }
        void Draw(QPainter &p, int x, int y, const QString &text) { m_fast.Draw(p, QPointF(x, y + m_ascent), text); }
        void Draw(QPainter &p, int x, int y, const QString &text, std::pair<int, int> columns)
        {
            m_fast.Draw(p, QPointF(x, y + m_ascent), text, {columns.first, columns.second});
        }
        std::pair<qreal, qreal> ChangedColumns(const QString &was, int wasX, const QString &now, int nowX)
        {
            return m_fast.ChangedColumns(was, wasX, now, nowX);
        }

    private:
        TFastText m_fast;
        int m_ascent;
    };

private:
    // Series access for an argument: a variable, or (where a number may stand) none.
    static formula::Tbian *Var(TChartPane &pane, const std::string &name);
    std::optional<double> Number(TChartPane &pane, const std::string &token) const;
    void ReportOnce(const QString &text);

    const TChartIcons *m_icons = nullptr;
    ReportFn m_report;
    QFont m_font, m_axisFont, m_timeFont, m_swingFont;
    int m_titleHeight = 0;
    TFigurePainter m_figures;
    bool m_highMode = false; // the pane being painted draws smooth lines
    bool m_keepRange = true;
    // The drawing entries of the pane being painted, parsed once per pane and drawing list
    // (a tick's paint finds them as they were).
    struct TParsedEntries {
        std::vector<std::string> lines;
        std::vector<Entry> entries;
    };
    std::unordered_map<const TChartPane *, TParsedEntries> m_parsed;
    const std::vector<Entry> *m_entries = nullptr;
    std::vector<QRect> m_taken; // labels, markers and value boxes of the pane being painted
    QPolygon m_points;
    // Glyphs of the painter's four fonts: every text in them that fits is drawn and
    // measured from these (see TextOut); the axis' also measure the value boxes on it.
    mutable TGlyphText m_legendGlyphs{m_font}, m_timeGlyphs{m_timeFont}, m_axisGlyphs{m_axisFont},
        m_swingGlyphs{m_swingFont};
    // The glyphs of one of the four fonts (by identity), or none.
    TGlyphText *glyphsOf(const QFont &font) const;
    // The last-price marks last worked out and what they were worked out from (a beat
    // asks for them to plan its paint, the paint to draw them and to note where they stand).
    struct TLastPriceMemo {
        const TChartPane *Pane = nullptr;
        double Close = 0, Top = 0, Bottom = 0;
        QRect Plot;
        int PaneHeight = 0, TopMargin = 0, BottomMargin = 0, Width = 0, Decimals = 0;
        bool ShowRight = false;
        bool operator==(const TLastPriceMemo &) const = default;
    };
    mutable TLastPriceMemo m_lastPriceKey;
    mutable TLastPriceMarks m_lastPriceMarks;
    // The swing labels' work: the window extremes and their queue, and the texts and
    // widths of the last paint's labels (by value and decimals) and of this paint's.
    std::vector<int> m_swingQueue;
    std::vector<double> m_swingHigh, m_swingLow;
    struct TSwingText {
        double Value = 0;
        int Decimals = 0;
        std::pair<QString, int> Text;
    };
    std::vector<TSwingText> m_swingTexts, m_swingTextsUsed;
};

} // namespace vantrel::chart
