#pragma once
// A line made of a template's fixed pieces and the values put in its "%s" places, on its
// own background: the position grid's totals ("合计 %s 手    浮动盈亏 %s    保证金 %s").
// Its values change with every tick refresh, so the pieces are shaped once and the values
// (digits) drawn from cached glyphs; a new value repaints the line from that value on, not
// the whole line. The pieces are laid out as lines of their own, whose ascent places them
// on the figures' baseline (a fallback font for Chinese sits higher than the figures').
#include "grids/FastText.h"

#include <QStringList>
#include <QTextLayout>
#include <QWidget>

#include <memory>
#include <vector>

class TTemplateLineView : public QWidget
{
public:
    explicit TTemplateLineView(QWidget *parent = nullptr);

    // The template; its "%s" places take the values in turn (missing values are empty).
    void SetTemplate(const QString &text);
    void SetValues(const QStringList &values);
    // The line as it reads.
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Where value `i` starts (the pieces and values before it), from the left margin.
    qreal startOfValue(qsizetype i);
    qreal lineEnd();

    QStringList m_pieces; // one more than the places
    QStringList m_values;
    std::vector<std::unique_ptr<QTextLayout>> m_shaped;
    TFastText m_fast;
};
