#pragma once
// Short texts of one font drawn without shaping them each time: every character's glyph
// and advance are looked up once, and a text becomes a glyph run. The grids and tiles use
// it for the prices that ticks repaint many times a second, the chart for its labels. A
// text with a character the font itself lacks is drawn the ordinary way (with font
// fallback and shaping).
#include <QFont>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QRect>
#include <QRectF>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <utility>

class QPainter;

class TFastText
{
public:
    explicit TFastText(const QFont &font = QFont());
    void SetFont(const QFont &font);
    const QFont &Font() const { return m_font; }
    qreal Ascent() const { return m_ascent; }
    qreal Descent() const { return m_descent; }

    // True when the font has every character of the text: it is drawn from its glyphs.
    bool Fits(const QString &text) { return layout(text); }
    // The advance width of the text.
    qreal Width(const QString &text);
    // Draws the text with its baseline starting at origin.
    void Draw(QPainter &painter, QPointF origin, const QString &text);
    // The same where only the columns [visible.first, visible.second] are painted (a
    // repaint of changed characters): glyphs well outside them are left out.
    void Draw(QPainter &painter, QPointF origin, const QString &text, std::pair<qreal, qreal> visible);
    // The baseline that centres a line of this font's texts and of text with the given
    // ascent and descent (another font's) vertically in a height (never above the top).
    qreal CentredBaseline(qreal ascent, qreal descent, qreal height) const
    {
        const qreal up = std::max(ascent, m_ascent);
        return std::max<qreal>(0, (height - up - std::max(descent, m_descent)) / 2) + up;
    }
    // Draws the text on one line in rect (no eliding), vertically centred; with visible,
    // only the glyphs that reach those columns.
    void Draw(QPainter &painter, const QRectF &rect, Qt::Alignment alignment, const QString &text,
              std::optional<std::pair<qreal, qreal>> visible = std::nullopt);
    // Where it is drawn so: its left end and its baseline (of a text `width` wide).
    QPointF Origin(const QRectF &rect, Qt::Alignment alignment, qreal width) const;
    // The advance width of the text's glyphs; none where the font lacks a character of it.
    // Leaves the text last laid out as it is.
    std::optional<qreal> GlyphWidth(QStringView text);
    // Where text `was` changed to `now` on a baseline is painted again, its changed columns
    // being [from, to): those columns and the rows the ink of both texts' glyphs covers (a
    // figure's digits keep within the cap height, above the line's descent; a comma reaches
    // below), with room for glyphs reaching a little past their advances and ink. Empty
    // where both are blanks or no column changed; none where the font lacks a character.
    std::optional<QRect> ChangeRect(qreal from, qreal to, qreal baseline, QStringView was, QStringView now);

    // The columns [first, second) where text `now` drawn from x = nowX differs from text
    // `was` drawn from wasX on the same baseline in the same colour: from the first changed
    // character to the last one where the characters between take the same width in both,
    // else to the end of the longer; the whole of both where they start apart or a text is
    // not drawn from glyphs. Empty (first >= second) where nothing changes. Glyphs may
    // reach a pixel or two past their advances: a repaint takes a margin around this.
    std::pair<qreal, qreal> ChangedColumns(const QString &was, qreal wasX, const QString &now, qreal nowX);

private:
    struct TGlyph
    {
        quint32 index = 0;
        qreal advance = 0;
        qreal inkTop = 0, inkBottom = -1; // relative to the baseline; empty for a blank
    };
    // Looks the text's glyphs up; false when the font lacks one of its characters. The
    // text last laid out is kept: measuring a text and then drawing it lays it out once.
    bool layout(const QString &text);
    // The glyph of a character (found once), null when the font lacks it.
    const TGlyph *glyphOf(char16_t c);
    // The advance of the i-th glyph of the text laid out.
    qreal glyphAdvance(qsizetype i) const;
    // The rows the ink of the texts' glyphs covers, relative to the baseline (empty, first >
    // second, for blanks only); none where the font lacks a character.
    std::optional<std::pair<qreal, qreal>> inkRows(std::initializer_list<QStringView> texts);

    QFont m_font;
    QRawFont m_raw;
    qreal m_ascent = 0, m_descent = 0;
    // Printable ASCII (all a figure has) by code, the rest by hash.
    std::array<TGlyph, 128> m_ascii{};
    std::array<bool, 128> m_asciiKnown{};
    QHash<char16_t, TGlyph> m_glyphs;
    QString m_laidOut;
    bool m_laidOutFits = false;
    QList<quint32> m_indexes;
    QList<QPointF> m_positions;
    qreal m_width = 0;
};
