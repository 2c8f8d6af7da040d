#pragma once
// A line of labelled figures in the window's font, the values bold, the whole line red
// when it warns: the account line ("账户 8001    余额 10,000.00 ...") and the chart's bar
// hint ("开:1.0851      高:1.0863 ..."). Both are redrawn with every tick refresh, so the
// view paints its items itself instead of laying out rich text: the labels are shaped
// once, the values (digits) drawn from cached glyphs.
#include "desk/DeskLines.h"
#include "grids/FastText.h"

#include <QStaticText>
#include <QWidget>

class TFigureLineView : public QWidget
{
public:
    using THtml = QString (*)(const TFigureLine &);
    // separator goes between a label and its value, gapSpaces spaces between items; html
    // writes the line as markup (text()).
    TFigureLineView(const QString &separator, int gapSpaces, THtml html, QWidget *parent = nullptr);

    // Shows a new line. With fitWidth the view takes the width the line needs (its height
    // that of the font); otherwise its geometry stays and the line is centred vertically.
    void SetLine(const TFigureLine &line);
    void SetFitWidth(bool fit) { m_fitWidth = fit; }
    const TFigureLine &Line() const { return m_line; }
    // The line as markup, as a rich-text label would hold it.
    QString text() const { return m_html(m_line); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void prepareFonts();
    // Shapes the labels again when they changed (language, font).
    void prepareLabels();
    // Where an item's label starts (the line's width after `item` items and their gaps).
    qreal startOf(qsizetype item);
    int lineWidth();

    const QString m_separator;
    const int m_gapSpaces;
    const THtml m_html;
    bool m_fitWidth = true;
    TFigureLine m_line;
    QFont m_bold;
    TFastText m_values;
    QList<QStaticText> m_labels;
    QStringList m_labelTexts;
    qreal m_space = 0;   // the width of a space in the window's font
};
