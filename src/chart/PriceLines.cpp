// Price lines over the price pane and the buy/sell box: drawing and hit tests.
#include "PriceLines.h"

#include "ChartPane.h"
#include "uikit/UiFonts.h"

#include <QFontMetrics>
#include <QPainter>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace vantrel::chart {

namespace {
constexpr int kLabelPad = 3;
// Labels that would cover one another move left, at most this many times.
constexpr int kLabelShifts = 3;
} // namespace

TPriceLinePainter::TPriceLinePainter()
    : m_font(UiFont(QStringLiteral("Tahoma"), 8))
    , m_boxFont(UiFont(QStringLiteral("Tahoma"), 9))
    , m_glyphs(m_font)
{
    m_labelHeight = QFontMetrics(m_font).height() + 2;
}

bool TPriceLinePainter::RowOf(const TChartPane &pane, double price, int &y)
{
    if (!pane.Painted || !pane.HasRange || !std::isfinite(price)) return false;
    y = pane.YOf(price);
    return y >= pane.Plot.top() && y <= pane.Plot.bottom();
}

int TPriceLinePainter::LineAt(const TChartPane &pane, const std::vector<TPriceLine> &lines, QPoint pt, bool draggableOnly)
{
    if (!pane.Painted || !pane.HasRange || pt.x() < pane.Plot.left() || pt.x() > pane.Plot.right()) return -1;
    int best = -1, bestDistance = kGrab + 1;
    for (int i = int(lines.size()) - 1; i >= 0; --i) {
        const TPriceLine &line = lines[size_t(i)];
        int y = 0;
        if ((draggableOnly && !line.Draggable) || !RowOf(pane, line.Price, y)) continue;
        const int distance = std::abs(pt.y() - y);
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

QRect TPriceLinePainter::LineRect(const TChartPane &pane, double price) const
{
    int y = 0;
    const int h = std::max(m_labelHeight, 2 * kArrow + 2);
    if (!RowOf(pane, price, y)) y = pane.YOf(price) < pane.Plot.top() ? pane.Plot.top() + kArrow : pane.Plot.bottom() - kArrow;
    return QRect(0, y - h / 2 - 1, pane.Plot.right() + 1, h + 3);
}

const QImage &TPriceLinePainter::LabelImage(int id, const QString &text, const QColor &color, qreal dpr) const
{
    TLabel &label = m_labels[id];
    if (!label.Image.isNull() && label.Text == text && label.Color == color.rgba() && label.Dpr == dpr)
        return label.Image;
    const QFontMetrics fm(m_font);
    const int w = fm.horizontalAdvance(text) + 2 * kLabelPad;
    // Opaque: a paint copies its rows instead of blending them.
    QImage image(QSize(w, m_labelHeight) * dpr, QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    image.fill(color);
    QPainter ip(&image);
    ip.setFont(m_font);
    // Dark text on a light colour, white on a dark one.
    ip.setPen(color.lightness() > 140 ? Qt::black : Qt::white);
    ip.drawText(kLabelPad, 1 + fm.ascent(), text);
    ip.end();
    label = {text, color.rgba(), dpr, image};
    return label.Image;
}

void TPriceLinePainter::Paint(QPainter &p, const TChartPane &pane, const std::vector<TPriceLine> &lines, int dragIndex,
                              double dragPrice, const QRegion &dirty, QRegion *labelBoxes, QRegion *inkRows) const
{
    if (!pane.Painted || !pane.HasRange || lines.empty()) return;
    // Labels of lines gone long ago are dropped now and then.
    if (m_labels.size() > 4 * int(lines.size()) + 64) {
        QSet<int> ids;
        for (const TPriceLine &line : lines) ids.insert(line.Id);
        for (auto it = m_labels.begin(); it != m_labels.end();)
            it = ids.contains(it.key()) ? std::next(it) : m_labels.erase(it);
    }
    const QRect plot = pane.Plot;
    const QRect span = dirty.boundingRect().intersected(plot.adjusted(0, 0, 1, 1));
    if (span.isEmpty()) return;
    const QFontMetrics fm(m_font);
    const int ascent = fm.ascent();
    const qreal dpr = p.device() ? std::max<qreal>(1.0, p.device()->devicePixelRatioF()) : 1.0;
    p.save();
    p.setClipRect(plot.adjusted(0, 0, 1, 1), Qt::IntersectClip);
    p.setFont(m_font);
    // The label boxes placed so far, by band of rows (a label looks only at its neighbours).
    QHash<int, std::vector<QRect>> taken;
    const auto band = [this](int y) { return y / std::max(1, m_labelHeight); };
    const auto hitOf = [&](const QRect &box) -> const QRect * {
        for (int b = band(box.top()) - 1; b <= band(box.bottom()) + 1; ++b) {
            const auto it = taken.constFind(b);
            if (it == taken.constEnd()) continue;
            for (const QRect &r : *it)
                if (r.intersects(box)) return &r;
        }
        return nullptr;
    };
    const auto take = [&](const QRect &box) { taken[band(box.top())].push_back(box); };
    QSet<quint64> filledRows;
    std::vector<std::pair<int, int>> inked; // first and last row
    const auto ink = [&](int top, int bottom) {
        if (inkRows) inked.emplace_back(top, bottom);
    };
    // The dragged line last: it is drawn on top of the others.
    const auto paintOne = [&](const TPriceLine &line, double price, bool dragged) {
        int y = 0;
        if (!RowOf(pane, price, y)) {
            // Out of view: a small arrow at the edge it lies beyond, near the right edge.
            const bool above = pane.YOf(price) < plot.top();
            const int x = plot.right() - 8, tip = above ? plot.top() + 1 : plot.bottom() - 1;
            const int base = above ? tip + kArrow : tip - kArrow;
            if (!dirty.intersects(QRect(x - kArrow, std::min(tip, base), 2 * kArrow + 1, kArrow + 1))) return;
            const QPoint arrow[3] = {QPoint(x, tip), QPoint(x - kArrow, base), QPoint(x + kArrow, base)};
            p.setPen(line.Color);
            p.setBrush(line.Color);
            p.drawPolygon(arrow, 3);
            p.setBrush(Qt::NoBrush);
            ink(std::min(tip, base) - 1, std::max(tip, base) + 1);
            return;
        }
        const QString text = dragged ? line.Label + QStringLiteral("  → ") +
                                           QString::number(price, 'f', std::clamp(pane.ValueDecimals, 0, 10))
                                     : line.Label;
        const QImage *image = text.isEmpty() || dragged ? nullptr : &LabelImage(line.Id, text, line.Color, dpr);
        const bool glyphs = !dragged && !line.Value.isEmpty() && m_glyphs.Fits(line.Value);
        const QString value = dragged || line.Value.isEmpty() ? QString() : (text.isEmpty() ? QString() : QStringLiteral(" ")) + line.Value;
        const int textWidth = text.isEmpty() ? 0 : image ? int(image->deviceIndependentSize().width()) : fm.horizontalAdvance(text) + 2 * kLabelPad;
        const int valueWidth = value.isEmpty() ? 0 : (glyphs ? m_glyphs.Width(value) : fm.horizontalAdvance(value)) + kLabelPad;
        const int w = textWidth + valueWidth;
        QRect box(plot.right() - w, y - m_labelHeight / 2, w, m_labelHeight);
        bool covered = false;
        for (int shift = 0; !dragged && w > 0; ++shift) {
            const QRect *hit = hitOf(box);
            if (!hit) break;
            // Still covered after the last shift: a label under the others is not drawn
            // (many positions at one price would pile hundreds of labels on one spot).
            if (shift == kLabelShifts) {
                covered = true;
                break;
            }
            box.moveRight(hit->left() - 2);
        }
        if (w > 0 && !covered) take(box);
        if (y < span.top() - m_labelHeight || y > span.bottom() + m_labelHeight ||
            !dirty.intersects(QRect(plot.left(), std::min(y, box.top()) - 1, plot.width() + 1, m_labelHeight + 3)))
            return;
        // A row already drawn in this colour by a line before needs no second line.
        const quint64 rowKey = (quint64(quint32(y)) << 32) | line.Color.rgba();
        const bool rowDrawn = !dragged && !line.Dashed && filledRows.contains(rowKey);
        if (covered && rowDrawn) return;
        // The line within the columns being painted: a solid one as a one-row fill (much
        // cheaper than a pen's line under a clip of many rectangles), a dashed one drawn.
        const int x0 = std::max(plot.left(), span.left()), x1 = std::min(w > 0 ? box.left() - 1 : plot.right(), span.right());
        if (x1 >= x0 && !rowDrawn) {
            ink(y - 1, y + 1);
            if (!line.Dashed && !dragged) {
                // Lines of one row stop at their labels, which move left of each other: the
                // first line of a row and colour is the longest, a later one adds nothing.
                p.fillRect(QRect(x0, y, x1 - x0 + 1, 1), line.Color);
                filledRows.insert(rowKey);
            } else {
                p.setPen(QPen(line.Color, dragged ? 2 : 1, line.Dashed ? Qt::DashLine : Qt::SolidLine));
                // Dashes keep their places whatever part is painted: from the plot's left.
                p.drawLine(plot.left(), y, w > 0 ? box.left() - 1 : plot.right(), y);
            }
        }
        if (w <= 0 || covered) return;
        if (labelBoxes) *labelBoxes += box;
        ink(box.top(), box.bottom());
        const QColor ink = line.Color.lightness() > 140 ? Qt::black : Qt::white;
        if (image) {
            p.drawImage(box.topLeft(), *image);
        } else if (textWidth > 0) {
            p.fillRect(QRect(box.left(), box.top(), textWidth, m_labelHeight), line.Color);
            p.setPen(ink);
            p.drawText(box.left() + kLabelPad, box.top() + 1 + ascent, text);
        }
        if (valueWidth > 0) {
            const QRect v(box.left() + textWidth, box.top(), valueWidth, m_labelHeight);
            p.fillRect(v, line.Color);
            p.setPen(ink);
            if (glyphs) {
                m_glyphs.Draw(p, v.left() + (text.isEmpty() ? kLabelPad : 0), v.top() + 1, value);
            } else {
                p.setFont(m_font);
                p.drawText(v.left(), v.top() + 1 + ascent, value);
            }
        }
    };
    for (int i = 0; i < int(lines.size()); ++i)
        if (i != dragIndex) paintOne(lines[size_t(i)], lines[size_t(i)].Price, false);
    if (dragIndex >= 0 && dragIndex < int(lines.size())) paintOne(lines[size_t(dragIndex)], dragPrice, true);
    p.restore();
    if (!inkRows || inked.empty()) return;
    // Overlapping runs of rows merged: bands of the plot's width, top to bottom.
    std::sort(inked.begin(), inked.end());
    std::vector<QRect> bands;
    const auto addBand = [&](int top, int bottom) { bands.emplace_back(plot.left(), top, plot.width() + 1, bottom - top + 1); };
    int top = inked.front().first, bottom = inked.front().second;
    for (const auto &[t, b] : inked) {
        if (t > bottom + 1) {
            addBand(top, bottom);
            top = t;
        }
        bottom = std::max(bottom, b);
    }
    addBand(top, bottom);
    QRegion rows;
    rows.setRects(bands.data(), int(bands.size()));
    *inkRows += rows;
}

QRect TPriceLinePainter::BoxRect(const TChartPane &pane, int titleHeight)
{
    return QRect(pane.Plot.left() + 4, pane.Plot.top() + titleHeight + 4, 2 * kBoxWidth + 2, kBoxHeight);
}

int TPriceLinePainter::BoxHalfAt(const TChartPane &pane, int titleHeight, QPoint pt)
{
    const QRect box = BoxRect(pane, titleHeight);
    if (!pane.Painted || !box.contains(pt)) return -1;
    if (pt.x() < box.left() + kBoxWidth) return 0;
    return pt.x() >= box.left() + kBoxWidth + 2 ? 1 : -1;
}

void TPriceLinePainter::PaintBox(QPainter &p, const TChartPane &pane, int titleHeight, double bid, double ask,
                                 const QString &sellText, const QString &buyText) const
{
    if (!pane.Painted) return;
    const QRect box = BoxRect(pane, titleHeight);
    const int decimals = std::clamp(pane.ValueDecimals, 0, 10);
    const QFontMetrics small(m_font), big(m_boxFont);
    const auto half = [&](int left, const QColor &face, const QString &caption, double price) {
        const QRect r(left, box.top(), kBoxWidth, kBoxHeight);
        p.fillRect(r, face);
        p.setPen(QColor(255, 255, 255, 120));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.setPen(Qt::white);
        p.setFont(m_font);
        p.drawText(QRect(r.left(), r.top() + 1, r.width(), small.height()), Qt::AlignHCenter | Qt::AlignTop, caption);
        p.setFont(m_boxFont);
        const QString text = price > 0 ? QString::number(price, 'f', decimals) : QStringLiteral("-");
        p.drawText(QRect(r.left(), r.bottom() - big.height(), r.width(), big.height()), Qt::AlignCenter, text);
    };
    p.save();
    half(box.left(), QColor(200, 40, 40), sellText, bid);
    half(box.left() + kBoxWidth + 2, QColor(30, 90, 200), buyText, ask);
    p.restore();
}

} // namespace vantrel::chart
