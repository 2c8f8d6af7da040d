#pragma once
// A line of fixed pieces with values between them, on its own background: the position
// grid's totals ("合计 %s 手    浮动盈亏 %s    保证金 %s"), and the desk's account line and
// bar hint (labels and figures, desk/FigureLineView). The values change with every tick
// refresh, so the pieces are shaped once and the values (digits) drawn from cached glyphs;
// a new value repaints its own place, and the rest of the line only where it moved. The pieces are
// laid out as lines of their own, whose ascent places them on the values' baseline (a
// fallback font for Chinese sits higher than the figures').
#include "uikit/FastText.h"

#include <QColor>
#include <QGlyphRun>
#include <QStringList>
#include <QTextLayout>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class TTemplateLineView : public QWidget
{
public:
    explicit TTemplateLineView(QWidget *parent = nullptr);

    // The pieces; value i stands between piece i and piece i + 1 (missing values are
    // empty). A template's "%s" places split it into pieces.
    void SetPieces(const QStringList &pieces);
    void SetTemplate(const QString &text) { SetPieces(text.split(QStringLiteral("%s"))); }
    void SetValues(const QStringList &values);
    // The values' font (the view's own unless set; a bold view for values is common).
    void SetValueBold(bool bold);
    // The colour of the whole line (invalid: the palette's window text).
    void SetInk(const QColor &ink);
    // The line as it reads.
    QString PlainText() const;
    // The width the line takes from the left margin's start.
    qreal LineWidth();
    // The height its pieces and values take (their fonts' ascents and descents).
    qreal LineHeight() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    // The values' font.
    const QFont &ValueFont() const { return m_fast.Font(); }

private:
    // The greatest ascent and descent of the view's font, the values' and the pieces'.
    std::pair<qreal, qreal> ascentDescent() const;
    // The line's baseline: the line centred in the view's height.
    qreal baseline() const;
    // Where value `i` starts (the pieces and values before it), from the left edge.
    qreal startOfValue(qsizetype i);
    qreal lineEnd();
    void shape();
    void prepareValueFont();

    QStringList m_pieces;
    QStringList m_values;
    // The pieces laid out once, and the glyphs each is drawn with (from the layout's
    // origin), so that a paint draws glyphs without going through the layout again.
    std::vector<std::unique_ptr<QTextLayout>> m_shaped;
    std::vector<QList<QGlyphRun>> m_pieceGlyphs;
    std::vector<qreal> m_pieceWidths; // each piece's advance
    // The columns each piece's glyphs cover, from its start (first > second: blanks only):
    // a figure's new digits next to a piece's leading blanks do not draw the piece again.
    std::vector<std::pair<qreal, qreal>> m_pieceInk;
    TFastText m_fast;
    mutable std::optional<std::pair<qreal, qreal>> m_ascentDescent; // kept until the fonts or pieces change
    bool m_valueBold = false;
    QColor m_ink;
};
