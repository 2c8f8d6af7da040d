/*
 * Measures and draws short texts of one font from glyphs looked up once per character, and falls
 * back to QPainter's shaped text when the font lacks a character. glyphOf fills a per-character
 * cache: an array for codes below 128 and a hash for the rest. layout turns a string into glyph
 * indexes and x positions and remembers the last string, so Width followed by Draw on the same
 * QString lays it out once. Draw builds one QGlyphRun, which can be trimmed to visible columns.
 * ChangedColumns and ChangeRect bound what a repaint must cover when a text changes.
 */
#include "uikit/FastText.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>

#include <cmath>
#include <limits>

TFastText::TFastText(const QFont &font)
{
    SetFont(font);
}

void TFastText::SetFont(const QFont &font)
{
    m_font = font;
    // A raw font that cannot be made is invalid; glyphOf then returns null for every character, so
    // all text takes the ordinary QPainter path.
    m_raw = QRawFont::fromFont(font);
    const QFontMetricsF metrics(font);
    m_ascent = metrics.ascent();
    m_descent = metrics.descent();
    // Cached glyph indexes and advances belong to the old raw font, and clearing the laid-out copy
    // stops layout from reusing positions computed with them.
    m_asciiKnown.fill(false);
    m_glyphs.clear();
    m_laidOut = QString();
}

const TFastText::TGlyph *TFastText::glyphOf(char16_t c)
{
    if (c < m_ascii.size() && m_asciiKnown[c])
        return &m_ascii[c];
    // Only codes from 128 up live in the hash; a character the font lacks is not remembered, so it
    // is looked up again on every call.
    if (c >= m_ascii.size())
        if (const auto it = m_glyphs.constFind(c); it != m_glyphs.constEnd())
            return &*it;
    // Surrogates and characters the font lacks take the ordinary path.
    if (!m_raw.isValid() || QChar::isSurrogate(c) || !m_raw.supportsCharacter(QChar(c)))
        return nullptr;
    // A character that maps to anything but exactly one glyph, or to glyph 0 (the font's missing
    // glyph), counts as lacking.
    const QList<quint32> index = m_raw.glyphIndexesForString(QString(QChar(c)));
    if (index.size() != 1 || index[0] == 0)
        return nullptr;
    const QRectF ink = m_raw.boundingRect(index[0]);
    // Ink is kept relative to the baseline, so its top is negative for glyphs above the line; a
    // blank gets top 0 and bottom -1, which inkRows reads as no ink.
    const TGlyph g{index[0], m_raw.advancesForGlyphIndexes(index).value(0).x(), ink.isEmpty() ? 0 : ink.top(),
                   ink.isEmpty() ? -1 : ink.bottom()};
    if (c < m_ascii.size()) {
        m_ascii[c] = g;
        m_asciiKnown[c] = true;
        return &m_ascii[c];
    }
    // Callers use the returned pointer before the next lookup, since a later insert may move the
    // hash's entries.
    return &*m_glyphs.insert(c, g);
}

bool TFastText::layout(const QString &text)
{
    // The same string (its very characters, kept alive by the copy): laid out already.
    if (m_laidOut.isSharedWith(text) && m_laidOut.constData() == text.constData() && m_laidOut.size() == text.size())
        return m_laidOutFits;
    // The copy is stored before the lookups, with fits false, so a text the font lacks answers
    // false at once the next time, without looking its glyphs up again.
    m_laidOut = text;
    m_laidOutFits = false;
    m_indexes.resize(text.size());
    m_positions.resize(text.size());
    qreal x = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const TGlyph *g = glyphOf(text[i].unicode());
        if (!g)
            return false;
        m_indexes[i] = g->index;
        // Pen positions on the baseline, with no kerning: advances 7, 7 and 3 give x 0, 7 and 14
        // and a width of 17.
        m_positions[i] = QPointF(x, 0);
        x += g->advance;
    }
    m_width = x;
    m_laidOutFits = true;
    return true;
}

qreal TFastText::Width(const QString &text)
{
    if (layout(text))
        return m_width;
    // Shaped measurement with font fallback, matching the drawText path that Draw takes for the
    // same text.
    return QFontMetricsF(m_font).horizontalAdvance(text);
}

namespace {
// With infinite bounds, the culling loops in Draw keep every glyph.
const std::pair<qreal, qreal> kEveryColumn{-std::numeric_limits<qreal>::infinity(), std::numeric_limits<qreal>::infinity()};
} // namespace

void TFastText::Draw(QPainter &painter, QPointF origin, const QString &text)
{
    Draw(painter, origin, text, kEveryColumn);
}

void TFastText::Draw(QPainter &painter, QPointF origin, const QString &text, std::pair<qreal, qreal> visible)
{
    if (text.isEmpty())
        return;
    if (!layout(text)) {
        painter.setFont(m_font);
        painter.drawText(origin, text);
        return;
    }
    // The glyphs whose advances, with room for ink past them, reach the visible columns
    // (the positions grow from left to right: they are one run).
    const qreal reach = std::max<qreal>(2, m_ascent / 3);
    // Visible columns in the text's own coordinates, widened by reach: ascent 12 gives reach 4, so
    // columns [100, 140] at origin x 90 become [6, 54].
    const qreal from = visible.first - origin.x() - reach, to = visible.second - origin.x() + reach;
    qsizetype first = 0, last = m_positions.size();
    // Positions only grow, so both loops stop at the first glyph kept: leading glyphs that end
    // before from and trailing glyphs that start after to are dropped.
    while (first < last && m_positions[first].x() + glyphAdvance(first) < from)
        ++first;
    while (last > first && m_positions[last - 1].x() > to)
        --last;
    if (first == last)
        return;
    QGlyphRun run;
    run.setRawFont(m_raw);
    // The run points into m_indexes and m_positions without copying them, so it is drawn before
    // anything lays out another text.
    run.setRawData(m_indexes.constData() + first, m_positions.constData() + first, int(last - first));
    painter.drawGlyphRun(origin, run);
}

qreal TFastText::glyphAdvance(qsizetype i) const
{
    // Difference of neighbouring positions; the last glyph reaches to the laid-out width.
    return (i + 1 < m_positions.size() ? m_positions[i + 1].x() : m_width) - m_positions[i].x();
}

QPointF TFastText::Origin(const QRectF &rect, Qt::Alignment alignment, qreal width) const
{
    qreal x = rect.left();
    if (alignment & Qt::AlignRight)
        x = rect.right() - width;
    else if (alignment & Qt::AlignHCenter)
        x = rect.left() + (rect.width() - width) / 2;
    // Centres the ascent-plus-descent box: a rect at top 0 and 20 high, with ascent 12 and descent
    // 3, gives 2.5 + 12 = 14.5, rounded to 15 so glyphs sit on whole pixels.
    const qreal baseline = rect.top() + (rect.height() - (m_ascent + m_descent)) / 2 + m_ascent;
    return QPointF(std::round(x), std::round(baseline));
}

void TFastText::Draw(QPainter &painter, const QRectF &rect, Qt::Alignment alignment, const QString &text,
                     std::optional<std::pair<qreal, qreal>> visible)
{
    // Width lays the text out, and Draw, given the same QString, reuses that layout.
    Draw(painter, Origin(rect, alignment, Width(text)), text, visible.value_or(kEveryColumn));
}

std::optional<qreal> TFastText::GlyphWidth(QStringView text)
{
    // Sums cached advances without touching m_laidOut, so the last layout stays valid.
    qreal x = 0;
    for (const QChar c : text) {
        const TGlyph *g = glyphOf(c.unicode());
        if (!g)
            return std::nullopt;
        x += g->advance;
    }
    return x;
}

std::optional<std::pair<qreal, qreal>> TFastText::inkRows(std::initializer_list<QStringView> texts)
{
    std::pair<qreal, qreal> rows{0, -1};
    for (const QStringView text : texts)
        for (const QChar c : text) {
            const TGlyph *g = glyphOf(c.unicode());
            if (!g)
                return std::nullopt;
            if (g->inkTop > g->inkBottom)
                continue;
            // The first inked glyph replaces the empty pair and later ones widen it: ink -9..0 and
            // then -7..2 gives -9..2.
            rows = rows.first > rows.second
                       ? std::pair(g->inkTop, g->inkBottom)
                       : std::pair(std::min(rows.first, g->inkTop), std::max(rows.second, g->inkBottom));
        }
    return rows;
}

std::optional<QRect> TFastText::ChangeRect(qreal from, qreal to, qreal baseline, QStringView was, QStringView now)
{
    const auto ink = inkRows({was, now});
    if (!ink)
        return std::nullopt;
    if (ink->first > ink->second || from >= to)
        return QRect();
    // Whole pixels with a margin for ink past the advances: from 10.4, to 30.2, baseline 15 and
    // ink -9..0.5 give the corners (8, 5) and (32, 17).
    return QRect(QPoint(int(std::floor(from)) - 2, int(std::floor(baseline + ink->first)) - 1),
                 QPoint(int(std::ceil(to)) + 1, int(std::ceil(baseline + ink->second)) + 1));
}

std::pair<qreal, qreal> TFastText::ChangedColumns(const QString &was, qreal wasX, const QString &now, qreal nowX)
{
    if (was == now && wasX == nowX)
        return {0, 0};
    const std::optional<qreal> wasGlyphs = GlyphWidth(was), nowGlyphs = GlyphWidth(now);
    const qreal wasEnd = wasX + (wasGlyphs ? *wasGlyphs : Width(was)), nowEnd = nowX + (nowGlyphs ? *nowGlyphs : Width(now));
    const std::pair<qreal, qreal> both{std::min(wasX, nowX), std::max(wasEnd, nowEnd)};
    // Different starts shift every glyph, and shaped text has no per-character advances, so only
    // the whole span is known.
    if (wasX != nowX || !wasGlyphs || !nowGlyphs)
        return both;
    // The same start: the glyphs before the first changed character stay, and so do those
    // after the last one where the changed ones between take the same width.
    const qsizetype shorter = std::min(was.size(), now.size());
    qsizetype head = 0, tail = 0;
    while (head < shorter && was[head] == now[head])
        ++head;
    // The common tail stops before the common head, so no character is counted in both: 1.2345
    // changing to 1.2395 gives head 4 and tail 1.
    while (tail < shorter - head && was[was.size() - 1 - tail] == now[now.size() - 1 - tail])
        ++tail;
    // Both texts passed GlyphWidth above, so every prefix of them has a value.
    const auto advance = [&](const QString &text, qsizetype n) { return *GlyphWidth(QStringView(text).left(n)); };
    const qreal from = wasX + advance(was, head);
    const qreal wasChanged = wasX + advance(was, was.size() - tail), nowChanged = nowX + advance(now, now.size() - tail);
    // When the changed middle keeps its width, the tail's glyphs stay put and the columns end
    // there; otherwise the text after it moved and the span runs to the longer end.
    return {from, wasChanged == nowChanged ? wasChanged : both.second};
}
