#pragma once
// Short texts of one font drawn without shaping them each time: every character's glyph
// and advance are looked up once, and a text becomes a glyph run. The grids and tiles use
// it for the prices that ticks repaint many times a second. A text with a character the
// font itself lacks is drawn the ordinary way (with font fallback and shaping).
#include <QFont>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QRectF>

#include <algorithm>

class QPainter;

class TFastText
{
public:
    explicit TFastText(const QFont &font = QFont());
    void SetFont(const QFont &font);
    const QFont &Font() const { return m_font; }
    qreal Ascent() const { return m_ascent; }
    qreal Descent() const { return m_descent; }

    // The advance width of the text.
    qreal Width(const QString &text);
    // Draws the text with its baseline starting at origin.
    void Draw(QPainter &painter, QPointF origin, const QString &text);
    // The baseline that centres a line of this font's texts and of text with the given
    // ascent and descent (another font's) vertically in a height (never above the top).
    qreal CentredBaseline(qreal ascent, qreal descent, qreal height) const
    {
        const qreal up = std::max(ascent, m_ascent);
        return std::max<qreal>(0, (height - up - std::max(descent, m_descent)) / 2) + up;
    }
    // Draws the text on one line in rect (no eliding), vertically centred.
    void Draw(QPainter &painter, const QRectF &rect, Qt::Alignment alignment, const QString &text);

private:
    // Looks the text's glyphs up; false when the font lacks one of its characters.
    bool layout(const QString &text);

    struct TGlyph
    {
        quint32 index = 0;
        qreal advance = 0;
    };
    QFont m_font;
    QRawFont m_raw;
    qreal m_ascent = 0, m_descent = 0;
    QHash<char16_t, TGlyph> m_glyphs;
    QList<quint32> m_indexes;
    QList<QPointF> m_positions;
    qreal m_width = 0;
};
