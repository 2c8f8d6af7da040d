/*
 * Shows a row of labelled figures, rebuilding the label pieces only when the labels or the warning
 * change. SetLine turns each item into a label piece and a value, then fit() sizes the view to the
 * line when fit-width is on. A font change refits the view in the same way.
 */
#include "FigureLineView.h"

#include "records/Valuation.h"

#include <QEvent>
#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

TFigureLineView::TFigureLineView(const QString &separator, int gapSpaces, THtml html, QWidget *parent)
    : TTemplateLineView(parent)
    , m_separator(separator)
    , m_gap(gapSpaces, QLatin1Char(' '))
    , m_html(html)
{
    SetValueBold(true);
}

// Equal lines return at once, so a repeated tick costs nothing.
void TFigureLineView::SetLine(const TFigureLine &line)
{
    if (line == m_line)
        return;
    // The labels with their separators are the pieces (the gaps before all but the first),
    // the figures the values: under ticks only some values change, and the labels not.
    const bool sameLabels = line.Warning == m_line.Warning && line.Items.size() == m_line.Items.size() &&
        std::equal(line.Items.begin(), line.Items.end(), m_line.Items.begin(),
                   [](const auto &a, const auto &b) { return a.first == b.first; });
    m_line = line;
    QStringList values;
    values.reserve(line.Items.size());
    for (const auto &item : line.Items)
        values << item.second;
    if (!sameLabels) {
        QStringList pieces;
        // Each piece is the gap (except on the first), then the label and the separator. For
        // example, with separator ":" and a gap of 4, the items (A, 1) and (B, 2) give "A:" and "
        // B:", followed by a closing empty piece, so there is always one piece more than there are
        // values.
        for (qsizetype i = 0; i < line.Items.size(); ++i)
            pieces << (i > 0 ? m_gap : QString()) + line.Items[i].first + m_separator;
        pieces << QString();
        SetInk(line.Warning ? QColor(QLatin1String(RiskWarningColor)) : QColor());
        SetPieces(pieces);
    }
    SetValues(values);
    fit();
}

void TFigureLineView::fit()
{
    if (!m_fitWidth)
        return;
    const int width = int(std::ceil(LineWidth()));
    const int height = int(std::ceil(LineHeight()));
    if (width != this->width() || height != this->height())
        resize(width, height);
}

QSize TFigureLineView::sizeHint() const
{
    // With fit-width, the size fit() chose is the hint. Otherwise only the height is hinted, and
    // the width is left to the layout.
    return m_fitWidth ? size() : QSize(0, int(std::ceil(LineHeight())));
}

void TFigureLineView::changeEvent(QEvent *event)
{
    TTemplateLineView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fit();
}
