#include "FigurePainter.h"

#include "ChartPane.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

namespace vantrel::chart {

bool tools::IsTool(int code)
{
    switch (code) {
    case LineTrend:
    case Arc:
    case GoldenSection:
    case Percentage:
    case FibonacciTime:
    case SpeedResistance:
    case GannFan:
    case Text:
    case HorizontalLine:
    case Ray:
        return true;
    default:
        return false;
    }
}

namespace {

// Truncation toward zero that does not lose a whole pixel to rounding noise: a value
// within a millionth of an integer counts as that integer (a price read from a row
// gives that row back).
int TruncPixel(double v)
{
    const double r = std::round(v);
    if (std::abs(v - r) < 1e-6) return int(r);
    return int(std::clamp(std::trunc(v), -1e6, 1e6));
}

constexpr double kGoldenLevels[] = {0.236, 0.382, 0.5, 0.618, 0.809, 1.382, 1.618, 2, 2.382, 2.618};
constexpr double kPercentLevels[] = {0.25, 0.333, 0.5};
constexpr int kGannDivisors[] = {2, 3, 4, 8};

} // namespace

// ---- frame -------------------------------------------------------------------------

TFigureFrame TFigureFrame::Of(const TChartPane &pane)
{
    TFigureFrame f;
    f.Valid = pane.Painted && pane.HasRange && pane.Top > pane.Bottom;
    f.L = pane.Plot.left();
    f.R = pane.Plot.right();
    f.T = pane.TopMargin;
    f.B = pane.PaneHeight - pane.BottomMargin;
    f.Valid = f.Valid && f.B > f.T && f.R > f.L;
    f.Height = pane.PaneHeight;
    f.BottomMargin = pane.BottomMargin;
    f.Ptop = pane.Top;
    f.Pbottom = pane.Bottom;
    f.Scale = std::max(1, pane.Scale);
    f.Body = BarBodyWidth(f.Scale);
    f.FirstBar = pane.FirstBar;
    f.Decimals = pane.ValueDecimals;
    return f;
}

QPoint TFigureFrame::PointOf(int bar, double price) const
{
    const int x = TruncPixel(double(bar - FirstBar) * Scale + Body / 2.0) + L;
    const double d = (B - T) / (Ptop - Pbottom);
    double dy = (price - Pbottom) * d;
    if (!(dy > -1e5)) dy = -1e5; // also a price that is no number
    if (dy > 1e5) dy = 1e5;
    return {x, Height - TruncPixel(dy) - BottomMargin};
}

int TFigureFrame::BarAt(int x) const { return (x - L) / Scale + FirstBar; }

double TFigureFrame::PriceAt(int y) const { return Ptop - double(y - T) * (Ptop - Pbottom) / double(B - T); }

QPoint TFigureFrame::Clamp(QPoint pos) const { return {std::clamp(pos.x(), L, R), std::clamp(pos.y(), T, B)}; }

// ---- painting ----------------------------------------------------------------------

TFigurePainter::TFigurePainter(const QFont &font)
    : m_font(font)
    , m_textHeight(QFontMetrics(font).height())
{
}

void TFigurePainter::Label(QPainter &p, int x, int y, const QString &text, const QColor &c) const
{
    p.setFont(m_font);
    p.setPen(c);
    p.drawText(QPoint(x, y + QFontMetrics(m_font).ascent()), text);
}

// A ray from p0 through (u, v) to the top edge (v above p0) or the bottom edge, stopped
// at the left or right edge when it leaves the plot there first.
void TFigurePainter::Ray(QPainter &p, const TFigureFrame &f, QPoint p0, int u, int v) const
{
    if (u == p0.x() || v == p0.y()) return;
    const double m = double(v - p0.y()) / double(u - p0.x());
    const double edge = v < p0.y() ? f.T : f.B;
    double x = p0.x() + (edge - p0.y()) / m, y = edge;
    if (x < f.L) {
        x = f.L;
        y = p0.y() + m * (f.L - p0.x());
    } else if (x > f.R) {
        x = f.R;
        y = p0.y() + m * (f.R - p0.x());
    }
    p.drawLine(p0, QPoint(TruncPixel(x), TruncPixel(y)));
}

// Golden-section and percentage lines: the base and end lines with their prices, then
// the levels that fall inside the plot, dotted.
void TFigurePainter::LevelLines(QPainter &p, const TFigureFrame &f, const TFigure &figure, const double *levels,
                                int count) const
{
    const int y0 = figure.P0.y(), y1 = figure.P1.y();
    const double q = (f.Ptop - f.Pbottom) / double(f.B - f.T);
    const double pb = f.Ptop - (y0 - f.T) * q, pe = f.Ptop - (y1 - f.T) * q, r = pe - pb;
    const QPen solid(figure.Color, figure.PenWidth, figure.PenStyle);
    p.setPen(solid);
    p.drawLine(f.L, y0, f.R, y0);
    p.drawLine(f.L, y1, f.R, y1);
    // A label sits one pixel above its line, or below it where it would cover the title. A
    // label that would overprint one already written (levels closer than a line of text)
    // is left out; its line stays.
    const auto labelY = [&](int lineY) { return lineY - m_textHeight - 1 >= f.T ? lineY - m_textHeight - 1 : lineY + 2; };
    const QFontMetrics fm(m_font);
    std::vector<QRect> &written = m_labels;
    written.clear();
    const auto label = [&](int lineY, const QString &text) {
        const QRect r(f.L + 2, labelY(lineY), fm.horizontalAdvance(text), m_textHeight);
        for (const QRect &w : written)
            if (w.intersects(r)) return;
        written.push_back(r);
        Label(p, r.left(), r.top(), text, figure.Color);
    };
    const auto price = [&](double v) { return QString::number(v, 'f', std::clamp(f.Decimals, 0, 10)); };
    label(y0, QStringLiteral("  Base ") + price(pb));
    label(y1, QStringLiteral("100.0% ") + price(pe));
    for (int k = 0; k < count; ++k) {
        const double level = r * levels[k] + pb;
        const int y = TruncPixel((f.Ptop - level) / q) + f.T;
        if (y <= f.T || y >= f.B) continue;
        p.setPen(QPen(figure.Color, 1, Qt::DotLine));
        p.drawLine(f.L, y, f.R, y);
        label(y, QString::asprintf("%5.1f%% ", levels[k] * 100) + price(level));
    }
}

void TFigurePainter::Paint(QPainter &p, const TFigureFrame &f, const TFigure &figure, TFigureMode mode) const
{
    if (!f.Valid) return;
    const int x0 = figure.P0.x(), y0 = figure.P0.y(), x1 = figure.P1.x(), y1 = figure.P1.y();
    const bool labels = mode == TFigureMode::Stored;
    const QPen solid(figure.Color, figure.PenWidth, figure.PenStyle);
    const QPen dotted(figure.Color, 1, Qt::DotLine);
    p.save();
    p.setBrush(Qt::NoBrush);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(solid);
    switch (figure.Code) {
    case tools::LineTrend: {
        if (x0 == x1 || y0 == y1) break;
        const double m = double(y1 - y0) / double(x1 - x0);
        // Where the line meets the top and the bottom edge, moved along the line to the
        // left or right edge when that point lies outside.
        const auto end = [&](double edgeY) {
            double x = x0 + (edgeY - y0) / m, y = edgeY;
            if (x < f.L) {
                x = f.L;
                y = y0 + m * (f.L - x0);
            } else if (x > f.R) {
                x = f.R;
                y = y0 + m * (f.R - x0);
            }
            return QPoint(TruncPixel(x), TruncPixel(y));
        };
        p.drawLine(end(f.T), end(f.B));
        break;
    }
    case tools::Arc: {
        const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
        // Half an ellipse from p0 whose extreme point is p1.
        QRect box;
        int start = 0; // degrees, counter-clockwise from three o'clock
        if (y1 > y0 && x1 < x0) { // below and left: the left half, centred below p0
            box = QRect(x0 - dx, y0, 2 * dx, 2 * dy);
            start = 90;
        } else if (y1 > y0) { // below and right, or straight below: the lower half
            box = QRect(x0, y0 - dy, 2 * dx, 2 * dy);
            start = 180;
        } else if (x1 < x0) { // above or level, and left: the upper half
            box = QRect(x0 - 2 * dx, y0 - dy, 2 * dx, 2 * dy);
            start = 0;
        } else { // above or level, and right, or straight above: the right half
            box = QRect(x0 - dx, y0 - 2 * dy, 2 * dx, 2 * dy);
            start = 270;
        }
        if (dx > 0 && dy > 0) p.drawArc(box, start * 16, 180 * 16);
        if (mode == TFigureMode::Preview) p.drawLine(figure.P0, figure.P1);
        break;
    }
    case tools::GoldenSection:
        LevelLines(p, f, figure, kGoldenLevels, int(std::size(kGoldenLevels)));
        break;
    case tools::Percentage:
        LevelLines(p, f, figure, kPercentLevels, int(std::size(kPercentLevels)));
        break;
    case tools::FibonacciTime: {
        // Anchored at the bar of point 1: lines at that bar + F - 1 for the Fibonacci
        // numbers F = 1, 1, 2, 3, 5, ... (the first two coincide). The bar is found with
        // floor division, so an anchor scrolled off to the left keeps its bar.
        const int s = f.Scale;
        const int a = int(std::trunc(std::floor(double(x1 - f.L) / s) * s + s / 2.0)) + f.L - 1;
        long long fib = 1, next = 1;
        for (int n = 0; n < 90; ++n) {
            const long long xl = a + (long long)s * (fib - 1);
            if (xl >= f.R) break;
            if (xl >= f.L) {
                const int x = int(xl);
                p.setPen(solid);
                p.drawLine(x, f.T, x, f.B);
                Label(p, x + 2, f.T, QString::number(fib), figure.Color);
            }
            const long long sum = fib + next;
            fib = next;
            next = sum;
        }
        break;
    }
    case tools::SpeedResistance: {
        if (x0 >= x1) break;
        const int v1 = y0 + (y1 - y0) / 3, v2 = y0 + ((y1 - y0) / 3) * 2;
        p.setPen(dotted);
        Ray(p, f, figure.P0, x1, v1);
        Ray(p, f, figure.P0, x1, v2);
        if (labels) {
            Label(p, x1, v1, QStringLiteral("3:1"), figure.Color);
            Label(p, x1, v2, QStringLiteral("3:2"), figure.Color);
        }
        p.setPen(solid);
        Ray(p, f, figure.P0, x1, y1);
        break;
    }
    case tools::GannFan: {
        if (x0 >= x1) break;
        p.drawLine(x0, y0, x0, y1 < y0 ? f.T : f.B);
        p.drawLine(x0, y0, f.R, y0);
        Ray(p, f, figure.P0, x1, y1);
        for (int k : kGannDivisors) {
            const QString text = QStringLiteral("%1:1").arg(k);
            const QPoint a(x1, y0 + (y1 - y0) / k), b(x0 + (x1 - x0) / k, y1);
            p.setPen(dotted);
            Ray(p, f, figure.P0, a.x(), a.y());
            Ray(p, f, figure.P0, b.x(), b.y());
            if (labels) {
                Label(p, a.x(), a.y(), text, figure.Color);
                Label(p, b.x(), b.y(), text, figure.Color);
            }
        }
        break;
    }
    case tools::HorizontalLine: {
        p.drawLine(f.L, y0, f.R, y0);
        if (labels) {
            const QString text = QString::number(f.PriceAt(y0), 'f', std::clamp(f.Decimals, 0, 10));
            const int w = QFontMetrics(m_font).horizontalAdvance(text);
            Label(p, f.R - w - 2, y0 - m_textHeight - 1 >= f.T ? y0 - m_textHeight - 1 : y0 + 2, text, figure.Color);
        }
        break;
    }
    case tools::Ray: {
        if (x0 == x1 && y0 == y1) break;
        if (y0 == y1) {
            p.drawLine(x0, y0, x1 >= x0 ? f.R : f.L, y0);
        } else if (x0 == x1) {
            p.drawLine(x0, y0, x0, y1 < y0 ? f.T : f.B);
        } else {
            Ray(p, f, figure.P0, x1, y1);
        }
        break;
    }
    case tools::Text: {
        if (mode == TFigureMode::Preview || figure.Text.isEmpty()) break;
        QFont font = m_font;
        if (figure.FontSize > 0) font.setPointSize(std::clamp(figure.FontSize, 1, 72));
        p.setFont(font);
        p.setPen(figure.Color);
        const QFontMetrics fm(font);
        int y = y0;
        for (const QString &line : figure.Text.split(QLatin1Char('\n'))) {
            p.drawText(QPoint(x0, y + fm.ascent()), line);
            y += fm.lineSpacing();
        }
        break;
    }
    default:
        break;
    }
    p.restore();
}

void TFigurePainter::PaintLine(QPainter &p, const TFigureFrame &f, const XXLine &line) const
{
    TFigure figure;
    figure.Code = line.ToolCode;
    figure.P0 = f.PointOf(line.Bar[0], line.Price[0]);
    figure.P1 = f.PointOf(line.Bar[1], line.Price[1]);
    figure.Color = line.Color;
    figure.PenStyle = line.PenStyle == 0 ? Qt::SolidLine : Qt::DotLine;
    figure.PenWidth = std::max(1, line.PenWidth);
    figure.Text = line.Text;
    figure.FontSize = line.FontSize;
    Paint(p, f, figure, TFigureMode::Stored);
}

void TFigurePainter::PaintStored(QPainter &p, const TChartPane &pane) const
{
    if (pane.Drawings.empty()) return;
    const TFigureFrame f = TFigureFrame::Of(pane);
    if (!f.Valid) return;
    p.save();
    // Figures stay off the price axis.
    p.setClipRect(QRect(0, 0, f.R + 1, pane.PaneHeight), Qt::IntersectClip);
    for (size_t k = 0; k < pane.Drawings.size(); ++k)
        if (!pane.SelectedMoving || int(k) != pane.SelectedDrawing) PaintLine(p, f, pane.Drawings[k]);
    if (!pane.SelectedMoving) PaintHandles(p, f, pane);
    p.restore();
}

void TFigurePainter::PaintSelected(QPainter &p, const TChartPane &pane) const
{
    if (pane.SelectedDrawing < 0 || pane.SelectedDrawing >= int(pane.Drawings.size())) return;
    const TFigureFrame f = TFigureFrame::Of(pane);
    if (!f.Valid) return;
    p.save();
    p.setClipRect(QRect(0, 0, f.R + 1, pane.PaneHeight), Qt::IntersectClip);
    PaintLine(p, f, pane.Drawings[size_t(pane.SelectedDrawing)]);
    PaintHandles(p, f, pane);
    p.restore();
}

// The selected figure shows its two points as handles.
void TFigurePainter::PaintHandles(QPainter &p, const TFigureFrame &f, const TChartPane &pane) const
{
    if (pane.SelectedDrawing < 0 || pane.SelectedDrawing >= int(pane.Drawings.size())) return;
    const XXLine &line = pane.Drawings[size_t(pane.SelectedDrawing)];
    const int points = line.ToolCode == tools::HorizontalLine ? 1 : 2;
    for (int k = 0; k < points; ++k) {
        const QPoint c = f.PointOf(line.Bar[k], line.Price[k]);
        const QRect r(c.x() - 3, c.y() - 3, 7, 7);
        p.fillRect(r, Qt::white);
        p.setPen(line.Color);
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
}

namespace {
// Distance from a point to the segment a-b.
double SegmentDistance(QPointF p, QPointF a, QPointF b)
{
    const QPointF d = b - a;
    const double len2 = d.x() * d.x() + d.y() * d.y();
    double t = len2 > 0 ? ((p - a).x() * d.x() + (p - a).y() * d.y()) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const QPointF q = a + t * d - p;
    return std::sqrt(q.x() * q.x() + q.y() * q.y());
}
} // namespace

int TFigurePainter::FigureAt(const TChartPane &pane, QPoint pos, int &handle) const
{
    handle = -1;
    const TFigureFrame f = TFigureFrame::Of(pane);
    if (!f.Valid) return -1;
    constexpr double kNear = 4;
    // The newest figure lies on top: it is found first.
    for (int i = int(pane.Drawings.size()) - 1; i >= 0; --i) {
        const XXLine &line = pane.Drawings[size_t(i)];
        const QPoint a = f.PointOf(line.Bar[0], line.Price[0]), b = f.PointOf(line.Bar[1], line.Price[1]);
        const int points = line.ToolCode == tools::HorizontalLine ? 1 : 2;
        for (int k = 0; k < points; ++k) {
            const QPoint c = k == 0 ? a : b;
            if (std::abs(pos.x() - c.x()) <= kNear && std::abs(pos.y() - c.y()) <= kNear) {
                handle = k;
                return i;
            }
        }
        bool on = false;
        switch (line.ToolCode) {
        case tools::HorizontalLine:
            on = std::abs(pos.y() - a.y()) <= kNear && pos.x() >= f.L && pos.x() <= f.R;
            break;
        case tools::GoldenSection:
        case tools::Percentage:
            on = (std::abs(pos.y() - a.y()) <= kNear || std::abs(pos.y() - b.y()) <= kNear) && pos.x() >= f.L && pos.x() <= f.R;
            break;
        case tools::Ray: {
            // The ray runs on past its second point.
            const QPointF d = b - a;
            const double len = std::hypot(d.x(), d.y());
            const QPointF far = len > 0 ? QPointF(a) + d * (4000.0 / len) : QPointF(a);
            on = SegmentDistance(pos, a, far) <= kNear;
            break;
        }
        case tools::Text:
            on = QRect(a, QSize(80, m_textHeight * 2)).contains(pos);
            break;
        default:
            on = SegmentDistance(pos, a, b) <= kNear;
        }
        if (on) return i;
    }
    return -1;
}

} // namespace vantrel::chart
