#pragma once
// Horizontal price lines that an owner lays over the price pane (orders, alerts, any
// level worth seeing), and the small buy/sell box of the pane's top-left corner. The
// chart only draws them, lets the trader drag a draggable line and reports what happened;
// what a line means is the owner's business.
#include "PanePainter.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QRect>
#include <QString>
#include <vector>

class QPainter;

namespace vantrel::chart {

class TChartPane;

struct TPriceLine {
    int Id = 0;
    double Price = 0;
    QColor Color;
    QString Label;          // written in a small box at the plot's right edge
    // A live value written after the label in the same box (a floating profit): ASCII,
    // drawn from glyphs looked up once, so a new value costs no text layout.
    QString Value;
    bool Draggable = false;
    bool Dashed = false;

    bool operator==(const TPriceLine &o) const
    {
        return Id == o.Id && Price == o.Price && Color == o.Color && Label == o.Label && Value == o.Value &&
               Draggable == o.Draggable && Dashed == o.Dashed;
    }
};

// Drawing and hit testing of the lines, in the price pane's coordinates.
class TPriceLinePainter {
public:
    static constexpr int kGrab = 4;        // pixels either side of a line that grab it
    static constexpr int kArrow = 5;       // half width of the arrow of a line out of view
    static constexpr int kBoxWidth = 74;   // one side of the buy/sell box
    static constexpr int kBoxHeight = 30;

    TPriceLinePainter();

    // The row of a price in the pane, or none when the price lies outside the plot.
    static bool RowOf(const TChartPane &pane, double price, int &y);
    // The line under a point (lines later in the list win, as they are drawn on top);
    // draggableOnly skips the others. -1 when none.
    static int LineAt(const TChartPane &pane, const std::vector<TPriceLine> &lines, QPoint pt, bool draggableOnly);
    // The rows a line takes on the screen (its line, label box or arrow), for repainting.
    QRect LineRect(const TChartPane &pane, double price) const;

    // Lines in view are drawn across the plot with the label box at the right edge; one
    // above or below the plot draws a small arrow of its colour at that edge under where
    // its label would be. dragIndex (-1: none) is drawn at dragPrice with that price in
    // its label. Only lines whose rows meet dirty are drawn; the label boxes drawn are
    // added to labelBoxes when given, and the rows of the plot anything was drawn in (the
    // plot's width) to inkRows.
    void Paint(QPainter &p, const TChartPane &pane, const std::vector<TPriceLine> &lines, int dragIndex,
               double dragPrice, const QRegion &dirty, QRegion *labelBoxes = nullptr, QRegion *inkRows = nullptr) const;

    // The buy/sell box: where it stands in the pane (below the title line) and which half
    // a point hits (0 sell, 1 buy, -1 neither).
    static QRect BoxRect(const TChartPane &pane, int titleHeight);
    static int BoxHalfAt(const TChartPane &pane, int titleHeight, QPoint pt);
    void PaintBox(QPainter &p, const TChartPane &pane, int titleHeight, double bid, double ask,
                  const QString &sellText, const QString &buyText) const;

    const QFont &Font() const { return m_font; }

private:
    // A label's box, drawn once per text, colour and pixel ratio: a paint copies it
    // instead of laying out its text again (hundreds of labels are painted at every tick's
    // paint, since they stand where the newest bars are).
    const QImage &LabelImage(int id, const QString &text, const QColor &color, qreal dpr) const;
    struct TLabel {
        QString Text;
        QRgb Color = 0;
        qreal Dpr = 1;
        QImage Image;
    };

    QFont m_font, m_boxFont;
    int m_labelHeight = 14;
    mutable QHash<int, TLabel> m_labels; // by line id
    mutable TPanePainter::TGlyphText m_glyphs;
};

} // namespace vantrel::chart
