/*
 * Paints the chart's popup menu items itself on top of the Fusion style. sizeFromContents widens
 * every non-separator item by the gutter, and drawControl handles only CE_MenuItem, handing every
 * other element to the base style. Each item is drawn in one save/restore: background, then either
 * the separator line or check mark, caption, shortcut and submenu arrow.
 */
#include "ChartMenuStyle.h"

#include "ChartTypes.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>
#include <qdrawutil.h>

namespace vantrel::chart {

namespace {
const QColor kHighlightEdge(49, 105, 198);
const QColor kHighlightFill(198, 211, 239);
const QColor kCheck(255, 0, 0);
} // namespace

TChartMenuStyle::TChartMenuStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

QSize TChartMenuStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                        const QWidget *widget) const
{
    QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_MenuItem)
        if (const auto *mi = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
            mi && mi->menuItemType != QStyleOptionMenuItem::Separator)
            s.rwidth() += kGutter;
    return s;
}

void TChartMenuStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *p,
                                  const QWidget *widget) const
{
    const auto *mi = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    // Anything that is not a menu item keeps the base style's drawing.
    if (element != CE_MenuItem || !mi) {
        QProxyStyle::drawControl(element, option, p, widget);
        return;
    }
    const QRect r = mi->rect;
    // Every return path below restores the painter, so the pen, brush and font set here do not
    // leak.
    p->save();
    const bool separator = mi->menuItemType == QStyleOptionMenuItem::Separator;
    // Separators and disabled items never show the highlight.
    const bool highlighted = !separator && (mi->state & State_Selected) && (mi->state & State_Enabled);
    if (highlighted) {
        p->fillRect(r, kHighlightFill);
        p->setPen(kHighlightEdge);
        p->setBrush(Qt::NoBrush);
        // Shrunk by one pixel so the outline's right and bottom edges fall inside the item.
        p->drawRect(r.adjusted(0, 0, -1, -1));
    } else {
        p->fillRect(r, colors::ButtonFace);
        // The gutter stays button face and the rest of the item is white.
        p->fillRect(QRect(r.left() + kGutter, r.top(), r.width() - kGutter, r.height()), Qt::white);
    }
    if (separator) {
        // A one-pixel line at the item's middle, starting after the gutter.
        p->fillRect(QRect(r.left() + kGutter, r.top() + r.height() / 2, r.width() - kGutter, 1), colors::ButtonFace);
        p->restore();
        return;
    }
    if (mi->checked && mi->checkType != QStyleOptionMenuItem::NotCheckable) {
        const QRect frame(r.left() + 1, r.top() + 1, kGutter - 2, r.height() - 2);
        // A raised, one-pixel shaded frame inside the gutter holds the check mark.
        qDrawShadePanel(p, frame, mi->palette, false, 1, nullptr);
        p->setPen(QPen(kCheck, 1));
        // The tick from (5,8) through (7,10) to (12,5) is drawn three times, one pixel lower each
        // time, making it three pixels thick.
        for (int i = 0; i <= 2; ++i) {
            const QPoint check[] = {r.topLeft() + QPoint(5, 8 + i), r.topLeft() + QPoint(7, 10 + i),
                                    r.topLeft() + QPoint(12, 5 + i)};
            p->drawPolyline(check, 3);
        }
    }
    const QColor textColor = (mi->state & State_Enabled) ? QColor(Qt::black) : QColor(128, 128, 128);
    p->setPen(textColor);
    p->setFont(mi->font);
    // The text after a tab is the shortcut, drawn right-aligned 11 pixels from the edge.
    const int tab = int(mi->text.indexOf(QLatin1Char('\t')));
    const QString caption = tab >= 0 ? mi->text.left(tab) : mi->text;
    // The caption starts 23 pixels in, 3 past the gutter, with its mnemonic underlined.
    p->drawText(QRect(r.left() + 23, r.top(), r.width() - 23, r.height()),
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, caption);
    if (tab >= 0)
        p->drawText(QRect(r.left(), r.top(), r.width() - 11, r.height()), Qt::AlignRight | Qt::AlignVCenter,
                    mi->text.mid(tab + 1));
    if (mi->menuItemType == QStyleOptionMenuItem::SubMenu) {
        // A solid right-pointing arrow, 8 pixels tall, 8 pixels in from the right edge.
        const int cx = r.right() - 8, cy = r.center().y();
        const QPoint arrow[] = {{cx - 3, cy - 4}, {cx + 1, cy}, {cx - 3, cy + 4}};
        p->setPen(Qt::NoPen);
        p->setBrush(textColor);
        p->drawPolygon(arrow, 3);
    }
    p->restore();
}

} // namespace vantrel::chart
