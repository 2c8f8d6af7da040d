// The intraday view (F5): the server day's minute closes on a 24-hour time axis, their
// running mean, the previous day's close as the reference level, and below them the change
// from that close in percent.
#include "PanePainter.h"

#include <QFontMetrics>
#include <algorithm>
#include <cmath>

namespace vantrel::chart {

using formula::kNoValue;

namespace {
constexpr int kDayMinutes = 24 * 60;
constexpr int kTimeStrip = 18;

bool Present(double v) { return std::isfinite(v) && v != kNoValue; }
} // namespace

TIntradayLayout TPanePainter::PaintIntraday(QPainter &p, const TIntradayInput &in)
{
    TIntradayLayout out;
    // P is the left edge of the 55-pixel price-axis panel on the right, and T is the title line's
    // height; both upper and lower areas end just left of P.
    const int W = in.Width, H = in.Height, T = m_titleHeight, P = W - 55;
    // The price area takes two thirds of the height and the percent area the rest; for example, H
    // = 300 puts the dividing line at y = 200.
    const int upperH = H * 2 / 3;
    p.fillRect(QRect(0, 0, W, H), in.Background);
    // A picture too small for both areas gets only its background, and the layout is returned as
    // it was constructed.
    if (W < 120 || H < 3 * T + kTimeStrip + 20) return out;
    // Each channel is shifted by 60 and wraps at 256, so a black background gives a (60, 60, 60)
    // panel.
    const QColor panel((in.Background.red() + 60) % 256, (in.Background.green() + 60) % 256,
                       (in.Background.blue() + 60) % 256);
    const QColor inverse(255 - in.Background.red(), 255 - in.Background.green(), 255 - in.Background.blue());
    Box(p, P, 0, W, H, in.LineColor, panel);
    HLine(p, 0, P, 0, in.LineColor);
    HLine(p, 0, P, upperH, in.LineColor);
    VLine(p, 0, 0, H - 1, in.LineColor);
    VLine(p, P - 1, 0, H - 1, in.LineColor);
    out.Upper = QRect(QPoint(1, T + 2), QPoint(P - 2, upperH - T / 2));
    out.Lower = QRect(QPoint(1, upperH + T + 2), QPoint(P - 2, H - kTimeStrip - 2));
    TextOut(p, m_font, 2, 2, in.Title, inverse);

    // The running mean of the closes (no volume to weight it).
    const size_t n = std::min(in.Minutes.size(), in.Closes.size());
    // mean[i] is the mean of all present closes up to bar i, and a missing close keeps kNoValue so
    // the mean line breaks where the closes do; for example, closes 10, 12, none, 14 give 10, 11,
    // none, 12.
    std::vector<double> mean(n, kNoValue);
    double sum = 0;
    int count = 0;
    for (size_t i = 0; i < n; ++i)
        if (Present(in.Closes[i])) {
            sum += in.Closes[i];
            ++count;
            mean[i] = sum / count;
        }

    // The price range: closes, mean and the reference, with a margin; a flat day gets a few points.
    double hi = -1e300, lo = 1e300;
    for (size_t i = 0; i < n; ++i)
        if (Present(in.Closes[i])) {
            hi = std::max(hi, in.Closes[i]);
            lo = std::min(lo, in.Closes[i]);
        }
    const bool reference = Present(in.PrevClose);
    if (reference) {
        hi = std::max(hi, in.PrevClose);
        lo = std::min(lo, in.PrevClose);
    }
    if (hi < lo) {
        // No close yet: the frame, the time axis and a note on the price area.
        TextOut(p, m_font, 8, out.Upper.top() + 8, QStringLiteral("—"), inverse);
        hi = 1;
        lo = 0;
    }
    // unit is one point at the product's digits, for example 0.01 for Digits = 2.
    const double unit = std::pow(10.0, -std::clamp(in.Digits, 0, 10));
    const double least = std::max(unit * 2, std::abs(hi) * 2e-5);
    double pad = (hi - lo) * kRangeMargin;
    // If the padded span is under two `least`, the pad is widened so the range is exactly 2 ×
    // least, centred on the data; for a flat day at 10.00 with 2 digits, least = 0.02 and the
    // range is 9.98 to 10.02.
    if (hi - lo + 2 * pad < 2 * least) pad = least - (hi - lo) / 2;
    out.Top = hi + pad;
    out.Bottom = lo - pad;
    const QRect &U = out.Upper;
    const auto yOf = [&](double v) {
        const double f = (out.Top - v) / (out.Top - out.Bottom);
        // Top maps to U.top() and Bottom to U.top() + height; clamping the fraction to [-1, 2]
        // keeps a far-off value within one area's height above or below.
        return U.top() + int(std::lround(std::clamp(f, -1.0, 2.0) * U.height()));
    };
    // Minute 0 is at the left edge and minute 1440 at U.left() + width − 1; with width 1441,
    // minute 720 lands 720 pixels in.
    const auto xOf = [&](int minute) { return U.left() + int(qint64(std::clamp(minute, 0, kDayMinutes)) * (U.width() - 1) / kDayMinutes); };

    // Price axis of the upper area.
    const TAxisScale a = AxisScale(out.Top, out.Bottom, std::max(1, U.height() / 35), std::clamp(in.Digits, 0, 10));
    // Steps through the multiples of the step from Bottom to Top, at most 100 labels, prepending
    // each so AxisLabels lists them from top to bottom.
    for (double i = std::ceil(out.Bottom / a.Step - 1e-6); i * a.Step <= out.Top + 1e-12 && out.AxisLabels.size() < 100; ++i) {
        const int y = yOf(i * a.Step * a.Divisor);
        HLine(p, P, P + 8, y, in.LineColor);
        const QString text = QString::number(i * a.Step, 'f', std::clamp(in.Digits, 0, 10));
        TextOut(p, m_axisFont, P + 6, std::max(0, y - 6), text, colors::ButtonFace);
        out.AxisLabels.prepend(text);
    }

    // Time axis over the whole day: a tick every hour, a label every 2, 3, 4 or 6 hours.
    const int base = H - kTimeStrip;
    HLine(p, 0, P, base, in.LineColor);
    const int labelW = TextWidth(m_timeFont, QStringLiteral("00:00")) + 10;
    int every = 1;
    // Picks the smallest hour interval whose spacing fits a label; for example, with width 480 and
    // labelW 40, 1 hour gives 20 px and 2 hours gives 40 px, so every = 2.
    for (int e : {1, 2, 3, 4, 6, 12})
        if (double(U.width()) * e / 24 >= labelW) {
            every = e;
            break;
        }
    for (int h = 0; h <= 24; ++h) {
        const int x = xOf(h * 60);
        VLine(p, x, base, base + (h % every == 0 ? 5 : 3), in.LineColor);
        // Hour 24 gets a tick at the right edge but no label.
        if (h % every == 0 && h < 24) TextOut(p, m_timeFont, std::max(1, x - 2), base + 6, QString::asprintf("%02d:00", h), in.LineColor);
        // Faint hour lines through both areas.
        if (h > 0 && h < 24 && h % every == 0)
            for (int y = U.top(); y < base; y += 4) SolidRect(p, QRect(x, y, 1, 1), panel);
    }

    // The reference level.
    if (reference) {
        p.setPen(HairPen(p, kReferenceColor, Qt::DashLine));
        const int y = yOf(in.PrevClose);
        p.drawLine(U.left(), y, U.right(), y);
    }
    // Closes as a line, the mean over them.
    const auto polyline = [&](const std::vector<double> &v, const QColor &c) {
        QPolygon line;
        const auto flush = [&] {
            if (line.size() > 1) {
                p.setPen(HairPen(p, c));
                p.drawPolyline(line);
            } else if (line.size() == 1) {
                SolidRect(p, QRect(line[0], QSize(1, 1)), c);
            }
            line.clear();
        };
        for (size_t i = 0; i < n; ++i) {
            if (!Present(v[i])) {
                flush();
                continue;
            }
            line << QPoint(xOf(in.Minutes[i]), yOf(v[i]));
        }
        flush();
    };
    polyline(in.Closes, colors::CloseLine);
    polyline(mean, kMeanColor);
    // Points counts the present closes, not the minutes supplied.
    for (size_t i = 0; i < n; ++i) out.Points += Present(in.Closes[i]);

    // The last close in its box on the axis.
    for (size_t i = n; i-- > 0;)
        if (Present(in.Closes[i])) {
            const int y = std::clamp(yOf(in.Closes[i]), U.top() + 4, U.bottom() - 4);
            const QString text = ChartValueText(in.Closes[i], in.Digits);
            const QRect box = AxisBox(0, P, W, y - 6, text);
            SolidRect(p, box, colors::ButtonFace);
            TextOut(p, m_axisFont, box.left() + 6, box.top(), text, Qt::black);
            break;
        }

    // The change from the previous close in percent, as sticks from the zero line.
    const QRect &L = out.Lower;
    // The percent area divides by the previous close, so it needs one that is present and nonzero.
    if (reference && in.PrevClose != 0) {
        double most = 0;
        for (size_t i = 0; i < n; ++i)
            if (Present(in.Closes[i])) most = std::max(most, std::abs(in.Closes[i] / in.PrevClose - 1) * 100);
        // The scale reaches the largest absolute change plus the margin, at least 0.01 %; for
        // example, a 10.2 close on a 10 reference gives 2 % × (1 + kRangeMargin).
        most = std::max(most, 0.01) * (1 + kRangeMargin);
        const int zero = L.top() + L.height() / 2;
        // +most maps to the top of the lower area's half above the zero line, and −most to the
        // bottom of the half below it.
        const auto yPct = [&](double pct) { return zero - int(std::lround(pct / most * (L.height() / 2))); };
        HLine(p, L.left(), L.right(), zero, in.LineColor);
        for (size_t i = 0; i < n; ++i) {
            if (!Present(in.Closes[i])) continue;
            const double pct = (in.Closes[i] / in.PrevClose - 1) * 100;
            VLine(p, xOf(in.Minutes[i]), zero, yPct(pct), pct >= 0 ? colors::Rise : colors::CandleFall);
        }
        // Digits −1 sets no floor from a product's points on the percent step.
        const TAxisScale pa = AxisScale(most, -most, std::max(1, L.height() / 35), -1);
        for (double i = std::ceil(-most / pa.Step - 1e-6); i * pa.Step <= most + 1e-12; ++i) {
            const int y = yPct(i * pa.Step);
            HLine(p, P, P + 8, y, in.LineColor);
            // Labels are kept below the dividing line so they do not write into the price area's
            // axis.
            TextOut(p, m_axisFont, P + 6, std::max(upperH + 1, y - 6), QString::number(i * pa.Step, 'f', pa.Decimals) + QLatin1Char('%'),
                    colors::ButtonFace);
        }
    }

    // The cross-hair is drawn last, over the finished picture, with the layout just found.
    PaintIntradayCrossHair(p, in, out);
    return out;
}

// The cross-hair of the intraday view at the pointer, over a picture painted with layout.
void TPanePainter::PaintIntradayCrossHair(QPainter &p, const TIntradayInput &in, const TIntradayLayout &layout)
{
    const QRect &U = layout.Upper;
    if (U.isEmpty()) return;
    const int W = in.Width, T = m_titleHeight, P = W - 55, base = in.Height - kTimeStrip;
    const QColor inverse(255 - in.Background.red(), 255 - in.Background.green(), 255 - in.Background.blue());
    // The vertical line and the time label show only while the pointer is left of the axis panel.
    if (in.PointerX >= 0 && in.PointerX < P) {
        VLine(p, in.PointerX, T + 2, base - 1, inverse);
        // Inverts xOf from pixel to minute; with width 1441, a pointer 720 px in reads 12:00.
        const int minute = int(qint64(in.PointerX - U.left()) * kDayMinutes / std::max(1, U.width() - 1));
        const QString text = QString::asprintf("%02d:%02d", std::clamp(minute, 0, kDayMinutes - 1) / 60, std::clamp(minute, 0, kDayMinutes - 1) % 60);
        const int w = TextWidth(m_timeFont, text);
        TextOut(p, m_timeFont, std::clamp(in.PointerX - w / 2, 0, std::max(0, P - w)), base + 8, text, Qt::black, Qt::white);
    }
    if (in.PointerY >= U.top() && in.PointerY <= U.bottom() && in.PointerX >= 0 && in.PointerX < P) {
        HLine(p, 0, P, in.PointerY, inverse);
        // Inverts yOf without its clamp, since the pointer is already inside the price area.
        const double price = layout.Top - double(in.PointerY - U.top()) * (layout.Top - layout.Bottom) / U.height();
        const QString text = ChartValueText(price, in.Digits);
        const QRect box = AxisBox(0, P, W, in.PointerY - 6, text);
        SolidRect(p, box, colors::ButtonFace);
        TextOut(p, m_axisFont, box.left() + 6, box.top(), text, Qt::black);
    }
}

} // namespace vantrel::chart
