// The chart control's pointer and keyboard: hit test, pane selection, border drag,
// scrolling by drag, cross-hair, keyboard cursor, zoom and pane count keys.
#include "GP.h"
#include "FigurePainter.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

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
    // The buy/sell box and the price lines come before the figures under them.
    if (PressLines(event)) return;
    // A left press on a figure of the price pane selects it and starts moving it.
    if (event->button() == Qt::LeftButton && HitTest(pt) == TWeiStyle::wsGS1) {
        TChartPane &price = *m_panes[0];
        int handle = -1;
        const int k = m_painter.Figures().FigureAt(price, pt - QPoint(0, PaneTop(0)), handle);
        if (k >= 0) {
            SelectDrawing(k);
            m_figureHandle = handle;
            m_figureOrigin = price.Drawings[size_t(k)];
            m_figurePress = pt;
            SetActivePane(0);
            return;
        }
        SelectDrawing(-1);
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
    const int bar = x < 0 ? pane.EndBar - 1 : std::clamp((x - pane.Plot.left()) / s + pane.FirstBar, 0, std::max(0, bars - 1));
    // Still the same bar: the quick display shows it (every paint raises it again).
    if (bar == pane.CursorBar) return;
    pane.CursorBar = bar;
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
    if (m_lineDrag >= 0) {
        // A move without the left button means the release was lost: the line goes back.
        if (!(event->buttons() & Qt::LeftButton)) {
            CancelLineDrag();
        } else {
            const TChartPane &price = *m_panes[0];
            const int top = PaneTop(0);
            // The line moves by the pointer's way since the press (no jump at the grab),
            // kept inside the plot, at the chart's digits.
            const int y = std::clamp(pt.y() - top, price.Plot.top(), price.Plot.bottom());
            const std::optional<double> at = price.PriceAt(y), from = price.PriceAt(m_lineDragPressY);
            if (at && from) {
                const double origin = m_priceLines[size_t(m_lineDrag)].Price;
                const double step = std::pow(10.0, -std::clamp(m_digits, 0, 10));
                const double rounded = y == m_lineDragPressY ? origin : std::round((origin + *at - *from) / step) * step;
                if (rounded != m_lineDragPrice) {
                    QRegion region = LineRegion(m_lineDragPrice) + LineRegion(rounded);
                    m_lineDragPrice = rounded;
                    UpdateLinesRegion(region);
                }
            }
            return;
        }
    }
    // Without the focus the pointer only names the bar under it, unless the cross-hair
    // or an armed tool follows it (the tool bar's buttons leave the focus where it was).
    if (!hasFocus() && !CrossHairShown() && !m_tool.Armed) {
        if (event->buttons() == Qt::NoButton) {
            if (!HoverLines(pt)) unsetCursor();
            FollowPointer(pt.x());
        }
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
    if (m_figureHandle != -2) {
        if (!(event->buttons() & Qt::LeftButton)) {
            EndFigureDrag();
        } else {
            MoveFigure(pt);
            return;
        }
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
            // The chart moves with the pointer: one bar per bar width dragged.
            const int bars = (pt.x() - m_dragX) / std::max(1, m_scale);
            if (bars != 0) {
                const int N = BarCount();
                m_leftBar = std::clamp(m_leftBar - bars, 0, std::max(0, N - VisibleBars()));
                m_dragX += bars * m_scale;
                if (m_leftBar + VisibleBars() < N) m_newestInView = false;
            }
        }
        m_ptrX = pt.x();
        m_ptrY = pt.y();
        Invalidate();
        return;
    }
    m_area = HitTest(pt);
    m_areaPane = PaneOfArea(m_area);
    if (!HoverLines(pt)) setCursor(m_area == TWeiStyle::wsKSize ? Qt::SplitVCursor : Qt::ArrowCursor);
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

// Moves the selected figure with the pointer: one handle to the pointer (kept in the plot),
// or the whole figure by the pointer's way since the press (a bar per bar width).
void TGP::MoveFigure(QPoint pt)
{
    TChartPane &price = *m_panes[0];
    const int k = price.SelectedDrawing;
    if (k < 0 || k >= int(price.Drawings.size())) return;
    const TFigureFrame f = PriceFrame();
    if (!f.Valid) return;
    XXLine line = m_figureOrigin;
    if (m_figureHandle >= 0) {
        const QPoint at = f.Clamp(pt - QPoint(0, PaneTop(0)));
        line.Bar[m_figureHandle] = f.BarAt(at.x());
        line.Price[m_figureHandle] = f.PriceAt(at.y());
        if (line.ToolCode == tools::HorizontalLine) {
            line.Bar[1] = line.Bar[0];
            line.Price[1] = line.Price[0];
        }
    } else {
        const int bars = (pt.x() - m_figurePress.x()) / f.Scale;
        const double dp = -double(pt.y() - m_figurePress.y()) * (f.Ptop - f.Pbottom) / double(f.B - f.T);
        for (int j = 0; j < 3; ++j) {
            line.Bar[j] += bars;
            line.Price[j] += dp;
        }
    }
    price.Drawings[size_t(k)] = line;
    // The cached picture is painted once without the figure; then each move redraws the
    // figure over it.
    if (!price.SelectedMoving) {
        price.SelectedMoving = true;
        Invalidate();
    } else {
        update(QRect(0, PaneTop(0), width(), PaneHeight(0)));
    }
}

// The figure drag ends: the figure goes back into the cached picture.
void TGP::EndFigureDrag()
{
    m_figureHandle = -2;
    if (m_panes[0]->SelectedMoving) {
        m_panes[0]->SelectedMoving = false;
        Invalidate();
    }
}

bool TGP::HoverLines(QPoint pt)
{
    if (m_tool.Armed || m_techWindows < 1 || m_showFs || HitTest(pt) != TWeiStyle::wsGS1) return false;
    const QPoint local = pt - QPoint(0, PaneTop(0));
    if (m_tradeBox && TPriceLinePainter::BoxHalfAt(*m_panes[0], m_painter.TitleHeight(), local) >= 0) {
        setCursor(Qt::PointingHandCursor);
        return true;
    }
    if (m_linesShown && TPriceLinePainter::LineAt(*m_panes[0], m_priceLines, local, true) >= 0) {
        setCursor(Qt::SizeVerCursor);
        return true;
    }
    return false;
}

// A left press on the buy/sell box arms its half (the click counts at the release over
// it); one on a draggable line starts dragging it. True when the press was theirs.
bool TGP::PressLines(QMouseEvent *event)
{
    const QPoint pt = event->position().toPoint();
    if (event->button() != Qt::LeftButton || m_showFs || m_techWindows < 1 || HitTest(pt) != TWeiStyle::wsGS1)
        return false;
    const TChartPane &price = *m_panes[0];
    const QPoint local = pt - QPoint(0, PaneTop(0));
    if (m_tradeBox) {
        m_boxPressed = TPriceLinePainter::BoxHalfAt(price, m_painter.TitleHeight(), local);
        if (m_boxPressed >= 0) return true;
    }
    if (!m_linesShown) return false;
    const int i = TPriceLinePainter::LineAt(price, m_priceLines, local, true);
    if (i < 0) return false;
    m_lineDrag = i;
    m_lineDragPrice = m_priceLines[size_t(i)].Price;
    m_lineDragPressY = local.y();
    m_linesLayerValid = false;
    setCursor(Qt::SizeVerCursor);
    SetActivePane(0);
    UpdateLinesRegion(LineRegion(m_lineDragPrice));
    return true;
}

void TGP::CancelLineDrag()
{
    if (m_lineDrag < 0) return;
    QRegion region = LineRegion(m_lineDragPrice);
    if (m_lineDrag < int(m_priceLines.size())) region += LineRegion(m_priceLines[size_t(m_lineDrag)].Price);
    m_lineDrag = -1;
    m_linesLayerValid = false;
    UpdateLinesRegion(region);
}

void TGP::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_boxPressed >= 0) {
        const int half = m_boxPressed;
        m_boxPressed = -1;
        if (event->button() == Qt::LeftButton && m_tradeBox &&
            TPriceLinePainter::BoxHalfAt(*m_panes[0], m_painter.TitleHeight(),
                                         event->position().toPoint() - QPoint(0, PaneTop(0))) == half)
            emit TradeBoxClicked(half == 1);
        return;
    }
    if (m_lineDrag >= 0) {
        // The line stays where it was dropped; the owner sets it back if the move fails.
        TPriceLine &line = m_priceLines[size_t(m_lineDrag)];
        const int id = line.Id;
        const double oldPrice = line.Price, newPrice = m_lineDragPrice;
        m_lineDrag = -1;
        m_linesLayerValid = false;
        line.Price = newPrice;
        UpdateLinesRegion(LineRegion(oldPrice) + LineRegion(newPrice));
        const double half = 0.5 * std::pow(10.0, -std::clamp(m_digits, 0, 10));
        if (std::abs(newPrice - oldPrice) >= half) emit PriceLineMoved(id, oldPrice, newPrice);
        else line.Price = oldPrice;
        return;
    }
    if (m_figureHandle != -2) {
        // A click that only selected the figure leaves the stored drawings alone.
        const TChartPane &price = *m_panes[0];
        const int k = price.SelectedDrawing;
        bool moved = false;
        if (k >= 0 && k < int(price.Drawings.size())) {
            const XXLine &line = price.Drawings[size_t(k)];
            for (int j = 0; j < 3; ++j)
                moved = moved || line.Bar[j] != m_figureOrigin.Bar[j] || line.Price[j] != m_figureOrigin.Price[j];
        }
        EndFigureDrag();
        if (moved) emit DrawingsChanged();
        return;
    }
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

// The wheel scrolls kWheelBars bars a notch (up: towards older bars); with Ctrl it zooms
// one finer step a notch around the pointer. Finer wheels add up to whole notches.
void TGP::wheelEvent(QWheelEvent *event)
{
    const QPoint angle = event->angleDelta();
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    if (delta > 0) emit ONMouseWheelUp();
    else if (delta < 0) emit ONMouseWheelDown();
    event->accept();
    if (m_showFs || delta == 0) return;
    const bool zoom = event->modifiers() & Qt::ControlModifier;
    if ((m_wheelRest > 0) != (delta > 0)) m_wheelRest = 0;
    m_wheelRest += delta;
    const int notches = m_wheelRest / 120;
    if (notches == 0) return;
    m_wheelRest -= notches * 120;
    if (zoom) ZoomStep(notches, int(event->position().x()));
    else ScrollBars(-notches * kWheelBars);
}

bool TGP::event(QEvent *e)
{
    // A pinch on a touch pad zooms like Ctrl+wheel, a step per fifth of scale.
    if (e->type() == QEvent::NativeGesture) {
        auto *g = static_cast<QNativeGestureEvent *>(e);
        if (g->gestureType() == Qt::ZoomNativeGesture) {
            m_pinchRest += g->value();
            const int steps = int(m_pinchRest / 0.2);
            if (steps != 0) {
                m_pinchRest -= steps * 0.2;
                ZoomStep(steps, int(g->position().x()));
            }
            return true;
        }
    }
    return QWidget::event(e);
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
    if (event->reason() != Qt::PopupFocusReason) {
        CancelDrawing();
        CancelLineDrag();
    }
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
    // The cursor going back holds the view; reaching the newest bar lets it follow again.
    m_paused = cursor < N - 1;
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
        if (m_lineDrag >= 0) CancelLineDrag();
        else if (m_tool.Armed) CancelDrawing();
        else if (SelectedDrawing() >= 0) SelectDrawing(-1);
        else QWidget::keyPressEvent(event);
        break;
    case Qt::Key_Delete:
        if (!DeleteSelectedDrawing()) QWidget::keyPressEvent(event);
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
    case Qt::Key_End:
        ScrollToNewest();
        break;
    case Qt::Key_Home:
        ScrollBars(-BarCount());
        break;
    case Qt::Key_PageUp:
        ScrollBars(-VisibleBars());
        break;
    case Qt::Key_PageDown:
        ScrollBars(VisibleBars());
        break;
    case Qt::Key_F5:
        SetShowFs(!m_showFs);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

} // namespace vantrel::chart
