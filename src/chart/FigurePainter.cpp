#include "FigurePainter.h"

#include "ChartPane.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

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
    // A label sits one pixel above its line, or below it where it would cover the title.
    const auto labelY = [&](int lineY) { return lineY - m_textHeight - 1 >= f.T ? lineY - m_textHeight - 1 : lineY + 2; };
    Label(p, f.L + 2, labelY(y0), QString::asprintf("  Base %6.3f", pb), figure.Color);
    Label(p, f.L + 2, labelY(y1), QString::asprintf("100.0%% %6.3f", pe), figure.Color);
    for (int k = 0; k < count; ++k) {
        const double price = r * levels[k] + pb;
        const int y = TruncPixel((f.Ptop - price) / q) + f.T;
        if (y <= f.T || y >= f.B) continue;
        p.setPen(QPen(figure.Color, 1, Qt::DotLine));
        p.drawLine(f.L, y, f.R, y);
        Label(p, f.L + 2, labelY(y), QString::asprintf("%5.1f%% %6.3f", levels[k] * 100, price), figure.Color);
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

void TFigurePainter::PaintStored(QPainter &p, const TChartPane &pane) const
{
    if (pane.Drawings.empty()) return;
    const TFigureFrame f = TFigureFrame::Of(pane);
    if (!f.Valid) return;
    p.save();
    // Figures stay off the price axis.
    p.setClipRect(QRect(0, 0, f.R + 1, pane.PaneHeight), Qt::IntersectClip);
    for (const XXLine &line : pane.Drawings) {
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
    p.restore();
}

} // namespace vantrel::chart
