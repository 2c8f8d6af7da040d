#pragma once
// A line of labelled figures in the window's font, the values bold, the whole line red
// when it warns: the account line ("账户 8001    余额 10,000.00 ...") and the chart's bar
// hint ("开:1.0851      高:1.0863 ..."). Both are redrawn with every tick refresh, so the
// line is painted from its pieces (TTemplateLineView: the labels shaped once, the values
// from cached glyphs, a new value repainting its place and what it moved) instead of laying out
// rich text.
#include "desk/DeskLines.h"
#include "grids/TemplateLineView.h"

class TFigureLineView : public TTemplateLineView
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
    void changeEvent(QEvent *event) override;

private:
    void fit();

    const QString m_separator;
    const QString m_gap;
    const THtml m_html;
    bool m_fitWidth = true;
    TFigureLine m_line;
};
