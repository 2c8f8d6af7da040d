/*
 * Paints the account line as label and value pairs from left to right: each label in the window's
 * font, one space, the value through the bold fast-text painter, then four spaces before the next
 * pair. SetLine sizes the widget to exactly that width and the bold font's height, and sizeHint
 * returns the current size, so a layout keeps it. Labels are shaped into static texts only when
 * their texts change, and prepareFonts empties the cached texts so that a font change shapes them
 * again.
 */
#include "AccountLineView.h"

#include "records/Valuation.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace {
// Between a label and its value one space, between items four.
constexpr int kItemGapSpaces = 4;
} // namespace

TAccountLineView::TAccountLineView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    prepareFonts();
}

void TAccountLineView::prepareFonts()
{
    m_bold = font();
    m_bold.setBold(true);
    m_values.SetFont(m_bold);
    // The space is measured in the normal font, not the bold one, and is used both for the label
    // gap and the item gap.
    m_space = QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' '));
    // An empty text list never equals a non-empty one, so the next prepareLabels shapes the labels
    // with the new font.
    m_labelTexts.clear();
}

void TAccountLineView::prepareLabels()
{
    QStringList texts;
    texts.reserve(m_line.Items.size());
    for (const auto &item : m_line.Items)
        texts << item.first;
    // Only the label texts are compared, so a line whose values change on every tick keeps its
    // shaped labels.
    if (texts == m_labelTexts)
        return;
    m_labelTexts = texts;
    m_labels.clear();
    for (const QString &text : texts) {
        QStaticText label(text);
        label.setTextFormat(Qt::PlainText);
        label.prepare(QTransform(), font());
        m_labels << label;
    }
}

int TAccountLineView::lineWidth()
{
    prepareLabels();
    qreal x = 0;
    for (qsizetype i = 0; i < m_line.Items.size(); ++i) {
        if (i > 0)
            x += kItemGapSpaces * m_space;
        // For example, labels 30 and 40 px wide, values 50 and 60, space 4: 30+4+50, then 16 for
        // the gap, then 40+4+60, giving 204.
        x += m_labels[i].size().width() + m_space + m_values.Width(m_line.Items[i].second);
    }
    // Rounded up so the widget is never narrower than the painted line.
    return int(std::ceil(x));
}

void TAccountLineView::SetLine(const TAccountLine &line)
{
    if (line == m_line)
        return;
    m_line = line;
    const int width = lineWidth();
    const int height = int(std::ceil(QFontMetricsF(m_bold).height()));
    if (width != this->width() || height != this->height())
        resize(width, height);
    update();
}

QSize TAccountLineView::sizeHint() const
{
    return size();
}

void TAccountLineView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        prepareFonts();
        // Emptying m_line first defeats SetLine's equality check, so the size is computed again
        // with the new fonts although the line is the same.
        const TAccountLine line = m_line;
        m_line = {};
        SetLine(line);
    }
    QWidget::changeEvent(event);
}

void TAccountLineView::paintEvent(QPaintEvent *)
{
    prepareLabels();
    QPainter p(this);
    p.setPen(m_line.Warning ? QColor(QLatin1String(RiskWarningColor)) : palette().color(QPalette::WindowText));
    p.setFont(font());
    const qreal ascent = QFontMetricsF(font()).ascent();
    // Labels are placed by their top (baseline minus ascent) and values by the baseline, so both
    // share the baseline of the taller ascent; with ascents 12 and 14 the labels start 2 px down.
    const qreal baseline = std::max(ascent, m_values.Ascent());
    qreal x = 0;
    for (qsizetype i = 0; i < m_line.Items.size(); ++i) {
        if (i > 0)
            x += kItemGapSpaces * m_space;
        p.drawStaticText(QPointF(x, baseline - ascent), m_labels[i]);
        x += m_labels[i].size().width() + m_space;
        const QString &value = m_line.Items[i].second;
        m_values.Draw(p, QPointF(x, baseline), value);
        x += m_values.Width(value);
    }
}
