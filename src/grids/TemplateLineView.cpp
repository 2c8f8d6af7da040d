/*
 * Draws one line of fixed pieces with values between them: value i-1 sits just before piece i, and
 * the line ends with the last piece. Pieces are shaped once per text or font with QTextLayout,
 * keeping their glyph runs, advances and ink extents, while values are measured and drawn with
 * m_fast. SetValues turns a value change into a dirty region of only the columns that changed or
 * moved, and paintEvent draws only the parts that meet the region it is given. Ascent and descent
 * are cached and reset whenever the font or pieces change.
 */
#include "grids/TemplateLineView.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPaintEvent>

#include <cmath>

TTemplateLineView::TTemplateLineView(QWidget *parent)
    : QWidget(parent)
{
    // Filled by the view itself: what it repaints at every refresh is not painted by the
    // window under it first.
    setAutoFillBackground(true);
    // m_fast gets its font here, before the first shape or paint needs it.
    prepareValueFont();
}

void TTemplateLineView::SetPieces(const QStringList &pieces)
{
    // An equal list returns at once, without reshaping or repainting.
    if (pieces == m_pieces)
        return;
    m_pieces = pieces;
    shape();
    update();
}

void TTemplateLineView::shape()
{
    // The cached ascent and descent depend on the shaped pieces, so they are dropped too.
    m_ascentDescent.reset();
    m_shaped.clear();
    m_pieceGlyphs.clear();
    m_pieceWidths.clear();
    m_pieceInk.clear();
    for (const QString &piece : m_pieces) {
        // Each piece is laid out as one line in the widget's font. Its glyph runs, advance and ink
        // extent are stored at the same index.
        auto shaped = std::make_unique<QTextLayout>(piece, font());
        shaped->setCacheEnabled(true);
        shaped->beginLayout();
        shaped->createLine();
        shaped->endLayout();
        m_pieceGlyphs.push_back(shaped->glyphRuns());
        m_pieceWidths.push_back(shaped->lineAt(0).horizontalAdvance());
        QRectF ink;
        for (const QGlyphRun &run : m_pieceGlyphs.back())
            ink |= run.boundingRect();
        // An empty ink (for example a piece of spaces) is stored as (0, -1); paintEvent then skips
        // the piece.
        m_pieceInk.push_back(ink.isEmpty() ? std::pair<qreal, qreal>(0, -1) : std::pair(ink.left(), ink.right()));
        m_shaped.push_back(std::move(shaped));
    }
}

void TTemplateLineView::SetValues(const QStringList &values)
{
    if (values == m_values)
        return;
    // Only what changed or moved is repainted: a figure of the same width in the same
    // place (most are, the digits being of one width) repaints its changed characters,
    // and the labels stay.
    QRegion dirty;
    const auto columns = [&](qreal from, qreal to) {
        // Glyphs reach a pixel or two past their advances.
        const int left = int(std::floor(from)) - 2, right = int(std::ceil(to)) + 2;
        dirty += QRect(left, 0, right - left, height());
    };
    const auto touch = [&](qreal oldX, qreal oldWidth, qreal newX, qreal newWidth) {
        columns(std::min(oldX, newX), std::max(oldX + oldWidth, newX + newWidth));
    };
    // The walk follows each part's old and new x together; a missing value counts as empty through
    // value().
    qreal oldX = contentsMargins().left(), newX = oldX;
    for (qsizetype i = 0; i < qsizetype(m_shaped.size()); ++i) {
        if (i > 0) {
            const QString was = m_values.value(i - 1), now = values.value(i - 1);
            const qreal oldWidth = m_fast.Width(was), newWidth = was == now ? oldWidth : m_fast.Width(now);
            // Once an earlier width has changed, everything after it has moved, so its old and new
            // spans are repainted whole.
            if (oldX != newX) {
                touch(oldX, oldWidth, newX, newWidth);
            } else if (was != now) {
                // Within the rows the old and new glyphs' ink covers.
                const auto [from, to] = m_fast.ChangedColumns(was, oldX, now, newX);
                const std::optional<QRect> changed = m_fast.ChangeRect(from, to, baseline(), was, now);
                if (changed)
                    dirty += *changed;
                else if (from < to)
                    columns(from, to);
            }
            oldX += oldWidth;
            newX += newWidth;
        }
        const qreal width = m_pieceWidths[size_t(i)];
        // A piece repaints only when an earlier value's width change has moved it.
        if (oldX != newX)
            touch(oldX, width, newX, width);
        oldX += width;
        newX += width;
    }
    // The values are stored only now, because the walk above reads the old ones.
    m_values = values;
    if (!dirty.isEmpty())
        update(dirty);
}

void TTemplateLineView::SetValueBold(bool bold)
{
    m_valueBold = bold;
    prepareValueFont();
    update();
}

void TTemplateLineView::prepareValueFont()
{
    // The value font is the widget's font, made bold when asked; the cached metrics are reset
    // because they include it.
    QFont values = font();
    if (m_valueBold)
        values.setBold(true);
    m_fast.SetFont(values);
    m_ascentDescent.reset();
}

void TTemplateLineView::SetInk(const QColor &ink)
{
    if (ink == m_ink)
        return;
    m_ink = ink;
    update();
}

QString TTemplateLineView::PlainText() const
{
    QString line;
    for (qsizetype i = 0; i < m_pieces.size(); ++i) {
        if (i > 0)
            line += m_values.value(i - 1);
        line += m_pieces[i];
    }
    return line;
}

qreal TTemplateLineView::startOfValue(qsizetype i)
{
    qreal x = contentsMargins().left();
    // The sum runs up to the end of piece i, where value i begins. With a margin of 2, piece
    // widths 30 and 40 and value 0 width 25, startOfValue(1) is 2 + 30 + 25 + 40 = 97.
    for (qsizetype k = 0; k <= i && k < qsizetype(m_shaped.size()); ++k) {
        if (k > 0)
            x += m_fast.Width(m_values.value(k - 1));
        x += m_pieceWidths[size_t(k)];
    }
    return x;
}

qreal TTemplateLineView::lineEnd()
{
    return m_pieces.isEmpty() ? contentsMargins().left() : startOfValue(m_pieces.size() - 1);
}

qreal TTemplateLineView::LineWidth() { return lineEnd(); }

std::pair<qreal, qreal> TTemplateLineView::ascentDescent() const
{
    if (m_ascentDescent)
        return *m_ascentDescent;
    const QFontMetricsF metrics(font());
    // The line takes the largest ascent and descent of the widget font, the value font and every
    // shaped piece.
    qreal ascent = std::max(metrics.ascent(), m_fast.Ascent()), descent = std::max(metrics.descent(), m_fast.Descent());
    for (const auto &shaped : m_shaped) {
        ascent = std::max(ascent, shaped->lineAt(0).ascent());
        descent = std::max(descent, shaped->lineAt(0).descent());
    }
    m_ascentDescent = {ascent, descent};
    return {ascent, descent};
}

qreal TTemplateLineView::baseline() const
{
    const auto [ascent, descent] = ascentDescent();
    return m_fast.CentredBaseline(ascent, descent, height());
}

qreal TTemplateLineView::LineHeight() const
{
    const auto [ascent, descent] = ascentDescent();
    return ascent + descent;
}

void TTemplateLineView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        // A font change rebuilds the value font and the piece shapes, both of which are taken from
        // the widget's font.
        prepareValueFont();
        shape();
        update();
    }
    QWidget::changeEvent(event);
}

void TTemplateLineView::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    // A valid ink colour overrides the palette's text colour.
    p.setPen(m_ink.isValid() ? m_ink : palette().color(QPalette::WindowText));
    p.setFont(font());
    const qreal base = baseline();
    // Parts wholly outside the part to paint (a tick's new figures) are not drawn, nor
    // the glyphs of a figure far from it.
    const QRegion &dirty = event->region();
    const auto place = [&](qreal from, qreal width) {
        // A part's paint box is widened 1 pixel left and 2 right, for glyphs that reach past their
        // advance.
        return QRect(int(std::floor(from)) - 1, 0, int(std::ceil(width)) + 3, height());
    };
    const auto shown = [&](qreal from, qreal width) { return dirty.intersects(place(from, width)); };
    qreal x = contentsMargins().left();
    for (qsizetype i = 0; i < qsizetype(m_shaped.size()); ++i) {
        if (i > 0) {
            const QString &value = m_values.value(i - 1);
            const qreal width = m_fast.Width(value);
            const QRect reached = dirty.intersected(place(x, width)).boundingRect();
            if (!reached.isEmpty())
                m_fast.Draw(p, QPointF(x, base), value, {reached.left(), reached.right() + 1});
            x += width;
        }
        const qreal width = m_pieceWidths[size_t(i)];
        const auto [inkLeft, inkRight] = m_pieceInk[size_t(i)];
        // Pieces are drawn whole when their ink meets the region. Glyph runs are placed from the
        // line's top, hence the ascent is taken off the baseline.
        if (inkLeft <= inkRight && shown(x + inkLeft, inkRight - inkLeft)) {
            const qreal ascent = m_shaped[size_t(i)]->lineAt(0).ascent();
            for (const QGlyphRun &run : m_pieceGlyphs[size_t(i)])
                p.drawGlyphRun(QPointF(x, base - ascent), run);
        }
        x += width;
    }
}
