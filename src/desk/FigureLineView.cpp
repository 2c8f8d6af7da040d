#include "FigureLineView.h"

#include "records/Valuation.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <cmath>

TFigureLineView::TFigureLineView(const QString &separator, int gapSpaces, THtml html, QWidget *parent)
    : QWidget(parent)
    , m_separator(separator)
    , m_gapSpaces(gapSpaces)
    , m_html(html)
{
    // Filled by the view itself (the window's colour): what it repaints at every refresh
    // is not painted by the window under it first.
    setAutoFillBackground(true);
    prepareFonts();
}

void TFigureLineView::prepareFonts()
{
    m_bold = font();
    m_bold.setBold(true);
    m_values.SetFont(m_bold);
    m_space = QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' '));
    m_labelTexts.clear();
}

void TFigureLineView::prepareLabels()
{
    QStringList texts;
    texts.reserve(m_line.Items.size());
    for (const auto &item : m_line.Items)
        texts << item.first + m_separator;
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

qreal TFigureLineView::startOf(qsizetype item)
{
    prepareLabels();
    qreal x = 0;
    for (qsizetype i = 0; i < item && i < m_line.Items.size(); ++i)
        x += m_labels[i].size().width() + m_values.Width(m_line.Items[i].second) + m_gapSpaces * m_space;
    return x;
}

int TFigureLineView::lineWidth()
{
    const qsizetype items = m_line.Items.size();
    return int(std::ceil(items == 0 ? 0 : startOf(items) - m_gapSpaces * m_space));
}

void TFigureLineView::SetLine(const TFigureLine &line)
{
    if (line == m_line)
        return;
    // Under ticks only some values change: the line is repainted from the first item that
    // differs to the end of the longer line (the items before it stand where they were).
    qsizetype first = 0;
    const bool sameItems = line.Warning == m_line.Warning && line.Items.size() == m_line.Items.size();
    while (sameItems && first < line.Items.size() && line.Items[first] == m_line.Items[first])
        ++first;
    const int from = int(std::floor(startOf(first)));
    const int before = lineWidth();
    m_line = line;
    if (m_fitWidth) {
        const int width = lineWidth();
        const int height = int(std::ceil(QFontMetricsF(m_bold).height()));
        if (width != this->width() || height != this->height())
            resize(width, height);
    }
    if (!sameItems)
        update();
    else
        update(QRect(from, 0, std::max(before, lineWidth()) - from + 2, height()));
}

QSize TFigureLineView::sizeHint() const
{
    return m_fitWidth ? size() : QSize(0, int(std::ceil(QFontMetricsF(m_bold).height())));
}

void TFigureLineView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        prepareFonts();
        const TFigureLine line = m_line;
        m_line = {};
        SetLine(line);
    }
    QWidget::changeEvent(event);
}

void TFigureLineView::paintEvent(QPaintEvent *event)
{
    prepareLabels();
    QPainter p(this);
    p.setPen(m_line.Warning ? QColor(QLatin1String(RiskWarningColor)) : palette().color(QPalette::WindowText));
    p.setFont(font());
    const QFontMetricsF metrics(font());
    const qreal baseline = m_values.CentredBaseline(metrics.ascent(), metrics.descent(), height());
    // Items wholly left or right of the part to paint (a tick's new close) are not drawn.
    const QRect dirty = event->rect();
    const auto shown = [&](qreal from, qreal width) { return from <= dirty.right() + 1 && from + width + 1 >= dirty.left(); };
    qreal x = 0;
    for (qsizetype i = 0; i < m_line.Items.size(); ++i) {
        if (i > 0)
            x += m_gapSpaces * m_space;
        const qreal labelWidth = m_labels[i].size().width();
        if (shown(x, labelWidth))
            p.drawStaticText(QPointF(x, baseline - metrics.ascent()), m_labels[i]);
        x += labelWidth;
        const QString &value = m_line.Items[i].second;
        const qreal valueWidth = m_values.Width(value);
        if (shown(x, valueWidth))
            m_values.Draw(p, QPointF(x, baseline), value);
        x += valueWidth;
    }
}
