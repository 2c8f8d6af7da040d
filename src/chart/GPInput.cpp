// The chart control's pointer and keyboard: hit test, pane selection, border drag,
// scrolling by drag, cross-hair, keyboard cursor, zoom and pane count keys.
#include "GP.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>

namespace vantrel::chart {

namespace {
constexpr int kMinPaneHeight = 20;
}

TWeiStyle TGP::HitTest(const QPoint &pt) const
{
    const int W = width(), H = height();
    if (pt.x() < 0 || pt.y() < 0 || pt.x() >= W || pt.y() >= H) return TWeiStyle::wsNone;
    if (m_showFs) return pt.y() < H * 2 / 3 ? TWeiStyle::wsFS : TWeiStyle::wsVol;
    const bool inStrip = pt.y() >= H - kStripHeight && pt.x() >= kAxisWidth;
    if (m_techWindows == 1) return inStrip ? TWeiStyle::wsTab : TWeiStyle::wsGS1;
    if (inStrip) return TWeiStyle::wsTab;
    int top = 0;
    for (int k = 0; k < m_techWindows; ++k) {
        const int h = m_heights[size_t(k)];
        const int right = W - kAxisWidth * (m_panes[size_t(k)]->ShowRight ? 1 : 0);
        // The two rows at a border between panes: the last of the pane above, the first of this one.
        if (k > 0 && (pt.y() == top - 1 || pt.y() == top) && pt.x() >= kAxisWidth && pt.x() < right)
            return TWeiStyle::wsKSize;
        if (pt.y() >= top + 1 && pt.y() < top + h - 1 && pt.x() < right) return PaneArea(k);
        top += h;
    }
    return TWeiStyle::wsNone;
}

// The pane whose top border lies under a point (1 .. panes-1), or -1.
static int BorderPaneAt(const std::array<int, TGP::kMaxPanes> &heights, int panes, int y)
{
    int top = 0;
    for (int k = 0; k < panes; ++k) {
        if (k > 0 && (y == top - 1 || y == top)) return k;
        top += heights[size_t(k)];
    }
    return -1;
}

void TGP::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    const QPoint pt = event->position().toPoint();
    if (m_tool.Armed) {
        // An armed tool takes a left-button press in the price pane as its first point;
        // every other press is ignored and the tool stays armed.
        const TFigureFrame f = PriceFrame();
        if (event->button() == Qt::LeftButton && m_tool.Points == 0 && HitTest(pt) == TWeiStyle::wsGS1 && f.Valid) {
            m_tool.Pos[0] = m_tool.Pos[1] = f.Clamp(pt - QPoint(0, PaneTop(0)));
            m_tool.Points = 1;
            update();
        }
        return;
    }
    m_dragX = pt.x();
    m_dragY = pt.y();
    m_area = HitTest(pt);
    m_areaPane = PaneOfArea(m_area);
    m_borderPane = m_area == TWeiStyle::wsKSize ? BorderPaneAt(m_heights, m_techWindows, pt.y()) : -1;
    if (m_areaPane >= 0) {
        SetActivePane(m_areaPane);
        Invalidate();
    }
}

void TGP::FollowPointer(int x)
{
    TChartPane &pane = *m_panes[0];
    if (!pane.Painted || pane.EndBar <= pane.FirstBar) return;
    const int bars = pane.Engine().BarCount();
    const int s = std::max(1, pane.Scale);
    pane.CursorBar = x < 0 ? pane.EndBar - 1 : std::clamp((x - pane.Plot.left()) / s + pane.FirstBar, 0, std::max(0, bars - 1));
    RaiseQuickDisplay();
}

void TGP::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // The pointer left: the quick display shows the newest bar again.
    m_hoverX = -1;
    if (m_ptrY != -2 && !CrossHairShown()) FollowPointer(-1);
}

void TGP::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pt = event->position().toPoint();
    m_hoverX = pt.x();
    // Without the focus the pointer only names the bar under it.
    if (!hasFocus()) {
        if (event->buttons() == Qt::NoButton) FollowPointer(pt.x());
        return;
    }
    if (m_tool.Armed && m_tool.Points > 0) {
        // The figure follows the pointer, kept inside the plot. A move without the left
        // button means the release was lost: the figure is dropped.
        if (!(event->buttons() & Qt::LeftButton)) {
            CancelDrawing();
            return;
        }
        m_tool.Pos[1] = PriceFrame().Clamp(pt - QPoint(0, PaneTop(0)));
        m_ptrX = pt.x();
        m_ptrY = pt.y();
        update();
        return;
    }
    if (event->buttons() != Qt::NoButton && m_dragX != -1) {
        if (m_area == TWeiStyle::wsKSize && m_borderPane > 0) {
            const int dy = pt.y() - m_dragY;
            const int upper = m_heights[size_t(m_borderPane - 1)] + dy, lower = m_heights[size_t(m_borderPane)] - dy;
            if (upper > kMinPaneHeight && lower > kMinPaneHeight) {
                m_heights[size_t(m_borderPane - 1)] = upper;
                m_heights[size_t(m_borderPane)] = lower;
                m_dragY = pt.y();
            }
        } else {
            m_leftBar = std::max(0, m_leftBar - (pt.x() - m_dragX));
            m_dragX = pt.x();
        }
        m_ptrX = pt.x();
        m_ptrY = pt.y();
        Invalidate();
        return;
    }
    m_area = HitTest(pt);
    m_areaPane = PaneOfArea(m_area);
    setCursor(m_area == TWeiStyle::wsKSize ? Qt::SplitVCursor : Qt::ArrowCursor);
    const bool wasKeyboard = m_ptrY == -2;
    const int oldX = m_ptrX, oldY = m_ptrY;
    m_ptrX = pt.x();
    m_ptrY = pt.y();
    if (wasKeyboard) update();
    else if (CrossHairShown()) UpdateOverlay(oldX, oldY);
    else FollowPointer(pt.x());
}

// Repaints only what the cross-hair and the legends touch: the row and column of the old
// and new lines, the price label beside each row on the axis, the time label under each
// column, and the legends (with room for longer values). The panes themselves come from
// the cached image.
void TGP::UpdateOverlay(int oldX, int oldY)
{
    const int W = width(), H = height(), T = m_painter.TitleHeight() + 4, P = W - kAxisWidth;
    QRegion region;
    for (int x : {oldX, m_ptrX}) {
        if (x < 0) continue;
        region += QRect(x, 0, 1, H);
        region += QRect(x - 80, H - kStripHeight, 160, kStripHeight);
    }
    for (int y : {oldY, m_ptrY}) {
        if (y < 0) continue;
        region += QRect(0, y, W, 1);
        region += QRect(P - 1, y - T, W - P + 1, 2 * T + 1);
    }
    for (int k = 0; k < m_techWindows; ++k)
        region += QRect(0, PaneTop(k), std::min(W, m_panes[size_t(k)]->LegendRight + 80), T);
    update(region);
}

void TGP::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragX = m_dragY = -1;
    if (m_tool.Armed && m_tool.Points > 0 && event->button() == Qt::LeftButton) {
        m_tool.Pos[1] = PriceFrame().Clamp(event->position().toPoint() - QPoint(0, PaneTop(0)));
        m_tool.Points = 2;
        FinishFigure();
    }
}

void TGP::mouseDoubleClickEvent(QMouseEvent *event)
{
    const TWeiStyle area = HitTest(event->position().toPoint());
    if (m_showHint && area == TWeiStyle::wsGS1) SetShowCursor(!m_showCursor);
    emit ONGPDBClick(area);
}

void TGP::wheelEvent(QWheelEvent *event)
{
    const int delta = event->angleDelta().y();
    if (delta > 0) emit ONMouseWheelUp();
    else if (delta < 0) emit ONMouseWheelDown();
    event->accept();
}

void TGP::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    Invalidate();
}

void TGP::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // A popup (the chart's own menu) takes the focus only for a moment.
    if (event->reason() != Qt::PopupFocusReason) CancelDrawing();
    m_ptrX = m_ptrY = -1;
    m_dragX = m_dragY = -1;
    Invalidate();
}

// Keyboard cursor: Left (step -1) and Right (step +1).
void TGP::MoveKeyboardCursor(int step)
{
    const int N = BarCount();
    if (!m_showHint || N == 0) return;
    const TChartPane &price = *m_panes[0];
    const int lastVisible = std::max(m_leftBar, (price.Painted ? price.EndBar : N) - 1);
    int cursor;
    if (m_ptrY == -2) cursor = m_ptrX;
    else if (m_showCursor && price.CursorBar >= 0) cursor = price.CursorBar;
    else cursor = step < 0 ? N - 1 : m_leftBar;
    cursor = std::clamp(cursor, std::min(m_leftBar, N - 1), std::min(lastVisible, N - 1));
    if (step < 0) {
        if (cursor > 0) {
            --cursor;
            if (cursor < m_leftBar) {
                if (m_leftBar > 0) --m_leftBar;
                else cursor = 0;
            }
        }
    } else if (cursor < N - 1) {
        ++cursor;
        if (m_scale * (cursor - m_leftBar + 1) + kAxisWidth > width()) ++m_leftBar;
    }
    SetShowCursor(true);
    m_ptrX = cursor;
    m_ptrY = -2;
    Invalidate();
}

void TGP::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if ((event->modifiers() & Qt::AltModifier) && key >= Qt::Key_0 && key <= Qt::Key_9) {
        const int digit = key - Qt::Key_0;
        SetTechWindows(digit == 0 ? 10 : digit);
        return;
    }
    switch (key) {
    case Qt::Key_Escape:
        if (m_tool.Armed) CancelDrawing();
        else QWidget::keyPressEvent(event);
        break;
    case Qt::Key_Up:
        ZoomIn();
        break;
    case Qt::Key_Down:
        ZoomOut();
        break;
    case Qt::Key_Left:
        MoveKeyboardCursor(-1);
        break;
    case Qt::Key_Right:
        MoveKeyboardCursor(+1);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        if (!CrossHairShown()) break;
        const int N = BarCount();
        const int cursor = m_ptrY == -2 ? m_ptrX : m_panes[0]->CursorBar;
        if (cursor < 1 || cursor > N - 1) break;
        formula::TGS &engine = m_panes[0]->Engine();
        const formula::Tbian *date = engine.FindVar("date"), *close = engine.FindVar("close");
        emit OnGPDate(date ? int(date->At(cursor)) : 0, close ? float(close->At(cursor)) : 0.0f);
        break;
    }
    case Qt::Key_F5:
        SetShowFs(!m_showFs);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

} // namespace vantrel::chart
