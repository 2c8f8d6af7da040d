#pragma once
// The account line above the quotes: "账户 <b>8001</b>    余额 <b>10,000.00</b> ..." in
// the window's font, the values bold, the whole line red near forced liquidation. It is
// redrawn with every tick refresh, so it paints its items itself instead of laying out
// rich text: the labels are shaped once, the values (digits) drawn from cached glyphs.
#include "desk/DeskLines.h"
#include "grids/FastText.h"

#include <QStaticText>
#include <QWidget>

class TAccountLineView : public QWidget
{
public:
    explicit TAccountLineView(QWidget *parent = nullptr);

    // Shows a new line; the widget takes the width it needs (its height stays).
    void SetLine(const TAccountLine &line);
    const TAccountLine &Line() const { return m_line; }
    // The line as markup, as a rich-text label would hold it.
    QString text() const { return AccountLineHtml(m_line); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void prepareFonts();
    // Shapes the labels again when they changed (language, font).
    void prepareLabels();
    int lineWidth();

    TAccountLine m_line;
    QFont m_bold;
    TFastText m_values;
    QList<QStaticText> m_labels;
    QStringList m_labelTexts;
    qreal m_space = 0;   // the width of a space in the window's font
};
