#pragma once
// A line made of a template's fixed pieces and the values put in its "%s" places, on its
// own background: the position grid's totals ("合计 %s 手    浮动盈亏 %s    保证金 %s").
// Its values change with every tick refresh, so the pieces are shaped once and the values
// (digits) drawn from cached glyphs; a new value repaints the line from that value on, not
// the whole line.
#include "grids/FastText.h"

#include <QStaticText>
#include <QStringList>
#include <QWidget>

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
    QList<QStaticText> m_shaped;
    TFastText m_fast;
};
