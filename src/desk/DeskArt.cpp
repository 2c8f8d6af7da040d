/*
 * Draws the desk's pictures with QPainter onto transparent canvases and synthesizes its chimes as
 * in-memory wave files. The icon, login picture and close button are drawn anew on each call.
 * Tool-strip pictures come from a static table of painter functions keyed by action name, and are
 * cached as icons until the application object is destroyed. WriteFiles renders the icon, the
 * login picture and both sounds into a folder, stopping at the first file that cannot be written.
 */
#include "DeskArt.h"

#include "uikit/UiFonts.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QHash>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtEndian>
#include <cmath>
#include <functional>
#include <map>

namespace DeskArt {

namespace {

const QColor kNavy(16, 36, 72);
const QColor kDeepBlue(28, 74, 140);
const QColor kRise(224, 56, 48);  // rising: red
const QColor kFall(34, 160, 84);  // falling: green
const QColor kInk(40, 52, 70);
const QColor kAccent(232, 170, 40);

// Starts fully transparent so unpainted corners, such as those outside rounded shapes, stay
// see-through.
QImage canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Candles of a small rising chart inside rect, for the icon and the banner.
void drawCandles(QPainter &p, const QRectF &rect, int count, double seed, bool outlined)
{
    // Prices are fractions of rect's height, starting at 0.45; each candle opens at the previous
    // close, so the series is continuous.
    double price = 0.45;
    const double step = rect.width() / count;
    for (int i = 0; i < count; ++i) {
        // The drift is 0.035 plus a sine wobble of up to 0.05, and every third candle (i % 3 == 2)
        // drops a further 0.09. For example, the banner's first candle (seed 0.7) closes at 0.45 +
        // 0.035 + 0.05 × sin 0.7 ≈ 0.517. The clamp to 0.08..0.92 keeps the wicks, 0.05 beyond the
        // body, inside 0.03..0.97 of the rect.
        const double drift = 0.035 + 0.05 * std::sin(seed + i * 1.7);
        const double open = price;
        const double close = std::clamp(price + drift - (i % 3 == 2 ? 0.09 : 0.0), 0.08, 0.92);
        const double high = std::max(open, close) + 0.05, low = std::min(open, close) - 0.05;
        price = close;
        // Maps a fraction to a y coordinate, 0 at the bottom edge and 1 at the top.
        const auto y = [&](double v) { return rect.bottom() - v * rect.height(); };
        const double x = rect.left() + i * step + step / 2;
        const QColor c = close >= open ? kRise : kFall;
        // The wick width grows with the slot width but never falls below one pixel; charts that
        // are not outlined use lighter colours.
        p.setPen(QPen(outlined ? c : c.lighter(130), std::max(1.0, step / 8)));
        p.drawLine(QPointF(x, y(high)), QPointF(x, y(low)));
        // The body spans 60% of the slot and is at least one pixel tall, so a candle whose open
        // equals its close still shows.
        const QRectF body(x - step * 0.3, y(std::max(open, close)), step * 0.6,
                          std::max(1.0, std::abs(y(open) - y(close))));
        // Outlined mode draws rising bodies hollow and falling ones filled; otherwise every body
        // is filled.
        if (close >= open && outlined) {
            p.setBrush(Qt::NoBrush);
        } else {
            p.setBrush(c);
        }
        p.drawRect(body);
    }
}

// A magnifying glass with a minus, or a plus.
void magnifier(QPainter &p, const QPen &pen, bool plus)
{
    // Drawn in the 24 x 24 tool-icon space: a lens centred at (10,10), a handle to the bottom
    // right and a horizontal bar, plus a vertical bar for the plus variant.
    p.setPen(pen);
    p.setBrush(QColor(236, 244, 255));
    p.drawEllipse(QPointF(10, 10), 7, 7);
    p.drawLine(QPointF(15, 15), QPointF(21, 21));
    p.drawLine(QPointF(7, 10), QPointF(13, 10));
    if (plus)
        p.drawLine(QPointF(10, 7), QPointF(10, 13));
}

} // namespace

QImage AppIcon(int size)
{
    // Every coordinate is a fraction of size, so each size draws the same shape; the 4% margin
    // keeps the rounded square's anti-aliased edge inside the image.
    QImage image = canvas(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(size * 0.04, size * 0.04, size * 0.92, size * 0.92);
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, kDeepBlue);
    g.setColorAt(1, kNavy);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(r, size * 0.2, size * 0.2);
    // A "V" of two strokes that ends in a rising arrow.
    QPainterPath v;
    // The left stroke runs down to the bottom of the V; the right one rises toward the top right,
    // where the gold arrowhead sits.
    v.moveTo(size * 0.22, size * 0.30);
    v.lineTo(size * 0.46, size * 0.74);
    v.lineTo(size * 0.76, size * 0.24);
    p.setPen(QPen(Qt::white, size * 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(v);
    QPainterPath head;
    head.moveTo(size * 0.84, size * 0.12);
    head.lineTo(size * 0.86, size * 0.36);
    head.lineTo(size * 0.64, size * 0.22);
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawPath(head);
    return image;
}

QIcon AppIconSet()
{
    QIcon icon;
    // One pixmap per common size lets the icon supply the nearest size instead of scaling a single
    // picture.
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(AppIcon(size)));
    return icon;
}

QImage LoginPicture()
{
    // The canvas is not cleared because the banner and form fills together cover every pixel.
    const int w = 516, h = 324, banner = 120;
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The banner: deep blue, a faint grid and a chart rising to the right.
    QLinearGradient top(0, 0, w, banner);
    top.setColorAt(0, kNavy);
    top.setColorAt(1, kDeepBlue);
    p.fillRect(0, 0, w, banner, top);
    p.setPen(QPen(QColor(255, 255, 255, 18), 1));
    // Grid lines every 24 pixels, with an alpha of only 18 out of 255.
    for (int x = 0; x < w; x += 24)
        p.drawLine(x, 0, x, banner);
    for (int y = 0; y < banner; y += 24)
        p.drawLine(0, y, w, y);
    // The candles are drawn at 55% opacity so the trend line over them stands out.
    p.setOpacity(0.55);
    drawCandles(p, QRectF(250, 18, 250, 92), 22, 0.7, false);
    p.setOpacity(1);
    QPainterPath trend;
    // The trend crosses the candles' 250-pixel span in 22 steps, climbing 3.2 pixels per step with
    // a sine wobble of ±6. For example, step 22 ends at x 500, y ≈ 96 − 70.4 − 6 × sin 19.8 ≈
    // 20.7.
    trend.moveTo(250, 96);
    for (int i = 1; i <= 22; ++i)
        trend.lineTo(250 + i * 250.0 / 22, 96 - i * 3.2 - 6 * std::sin(i * 0.9));
    p.setPen(QPen(QColor(255, 214, 120, 200), 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(trend);
    // Icon and name.
    p.drawImage(QPointF(22, 30), AppIcon(56));
    p.setPen(Qt::white);
    p.setFont(UiFont(QStringLiteral("Tahoma"), 20, true));
    p.drawText(QRectF(90, 28, 300, 34), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Vantrel"));
    p.setPen(QColor(200, 218, 240));
    p.setFont(UiFont(QStringLiteral("Tahoma"), 10));
    p.drawText(QRectF(92, 62, 300, 22), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("TRADE SYSTEM"));
    // A thin gold rule under the banner.
    p.fillRect(0, banner - 3, w, 3, kAccent);
    // The form area: near white, a soft light from the top left.
    QLinearGradient form(0, banner, 0, h);
    form.setColorAt(0, QColor(246, 248, 252));
    form.setColorAt(1, QColor(226, 232, 242));
    p.fillRect(0, banner, w, h - banner, form);
    // A white radial glow centred at x 60 on the banner's lower edge fades to transparent over 300
    // pixels, laid over the vertical gradient.
    QRadialGradient glow(QPointF(60, banner), 300);
    glow.setColorAt(0, QColor(255, 255, 255, 150));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillRect(0, banner, w, h - banner, glow);
    // Frame.
    p.setPen(QPen(QColor(90, 110, 140), 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel offset puts the one-pixel frame exactly on the outermost pixels instead of
    // blurring it across two.
    p.drawRect(QRectF(0.5, 0.5, w - 1, h - 1));
    return image;
}

QImage CloseButton()
{
    // A 17 x 17 rounded red square with a white cross from (5,5) to (12,12), framed on half-pixel
    // edges like the login picture.
    QImage image = canvas(17, 17);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 120), 1));
    p.setBrush(QColor(190, 50, 40));
    p.drawRoundedRect(QRectF(0.5, 0.5, 16, 16), 3, 3);
    p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5, 5), QPointF(12, 12));
    p.drawLine(QPointF(12, 5), QPointF(5, 12));
    return image;
}

namespace {
using Painter = std::function<void(QPainter &)>;

// Built once, on the first call: the pens are captured by value into the lambdas at that point,
// and later calls reuse the same static map. Every painter draws in a 24 x 24 space, the size of
// ToolIcon's canvas, and std::map keeps the names sorted.
const std::map<QString, Painter> &toolPainters()
{
    const QPen ink(kInk, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QPen blue(kDeepBlue, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    static const std::map<QString, Painter> painters = {
        {QStringLiteral("actAccountInfo"),
         [=](QPainter &p) {
             p.setPen(ink);
             p.setBrush(QColor(226, 236, 250));
             p.drawEllipse(QRectF(8, 3, 8, 8));
             p.drawRoundedRect(QRectF(4, 13, 16, 8), 4, 4);
         }},
        {QStringLiteral("actCustomerReport"),
         [=](QPainter &p) {
             p.setPen(ink);
             p.setBrush(Qt::white);
             p.drawRect(QRectF(5, 3, 14, 18));
             for (int y : {8, 12, 16})
                 p.drawLine(QPointF(8, y), QPointF(16, y));
         }},
        {QStringLiteral("actMarketOrder"),
         [=](QPainter &p) {
             p.setPen(Qt::NoPen);
             p.setBrush(kRise);
             p.drawPolygon(QPolygonF({QPointF(7, 3), QPointF(12, 10), QPointF(2, 10)}));
             p.setBrush(kFall);
             p.drawPolygon(QPolygonF({QPointF(17, 21), QPointF(22, 14), QPointF(12, 14)}));
         }},
        {QStringLiteral("actAlerts"),
         [=](QPainter &p) {
             // A bell.
             p.setPen(ink);
             p.setBrush(QColor(250, 210, 90));
             QPainterPath bell;
             bell.moveTo(5, 17);
             bell.cubicTo(7, 15, 6, 5, 12, 5);
             bell.cubicTo(18, 5, 17, 15, 19, 17);
             bell.closeSubpath();
             p.drawPath(bell);
             p.drawLine(QPointF(12, 3), QPointF(12, 5));
             p.setBrush(kInk);
             p.drawEllipse(QPointF(12, 19.5), 1.8, 1.8);
         }},
        {QStringLiteral("actCrossHair"),
         [=](QPainter &p) {
             p.setPen(ink);
             p.drawLine(QPointF(12, 2), QPointF(12, 22));
             p.drawLine(QPointF(2, 12), QPointF(22, 12));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QPointF(12, 12), 5, 5);
         }},
        {QStringLiteral("actRemoveIndicators"),
         [=](QPainter &p) {
             p.setPen(blue);
             p.drawPolyline(QPolygonF({QPointF(2, 18), QPointF(8, 10), QPointF(13, 14), QPointF(20, 5)}));
             p.setPen(QPen(kRise, 2.2, Qt::SolidLine, Qt::RoundCap));
             p.drawLine(QPointF(13, 13), QPointF(21, 21));
             p.drawLine(QPointF(21, 13), QPointF(13, 21));
         }},
        {QStringLiteral("actZoomIn"), [=](QPainter &p) { magnifier(p, ink, true); }},
        {QStringLiteral("actZoomOut"), [=](QPainter &p) { magnifier(p, ink, false); }},
        {QStringLiteral("actTrendLine"),
         [=](QPainter &p) {
             p.setPen(blue);
             p.drawLine(QPointF(3, 20), QPointF(21, 4));
             p.setBrush(kDeepBlue);
             p.drawEllipse(QPointF(3.5, 19.5), 1.8, 1.8);
             p.drawEllipse(QPointF(20.5, 4.5), 1.8, 1.8);
         }},
        {QStringLiteral("actGannFan"),
         [=](QPainter &p) {
             p.setPen(blue);
             for (const QPointF &end : {QPointF(22, 3), QPointF(22, 9), QPointF(22, 15), QPointF(15, 2), QPointF(9, 2)})
                 p.drawLine(QPointF(3, 21), end);
         }},
        {QStringLiteral("actFibArcs"),
         [=](QPainter &p) {
             p.setPen(blue);
             p.setBrush(Qt::NoBrush);
             for (int r : {6, 11, 17})
                 p.drawArc(QRectF(12 - r, 21 - r, 2 * r, 2 * r), 0, 180 * 16);
             p.drawLine(QPointF(2, 21), QPointF(22, 21));
         }},
        {QStringLiteral("actPercentLines"),
         [=](QPainter &p) {
             p.setPen(blue);
             for (int y : {4, 9, 14, 20})
                 p.drawLine(QPointF(3, y), QPointF(21, y));
             p.setPen(QPen(kAccent, 1.6));
             p.drawLine(QPointF(3, 11.5), QPointF(21, 11.5));
         }},
        {QStringLiteral("actRegression"),
         [=](QPainter &p) {
             p.setPen(QPen(kDeepBlue, 1.2, Qt::DashLine));
             p.drawLine(QPointF(3, 14), QPointF(21, 2));
             p.drawLine(QPointF(3, 22), QPointF(21, 10));
             p.setPen(blue);
             p.drawLine(QPointF(3, 18), QPointF(21, 6));
         }},
        {QStringLiteral("actText"),
         [=](QPainter &p) {
             p.setPen(kInk);
             p.setFont(UiFont(QStringLiteral("Tahoma"), 13, true));
             p.drawText(QRectF(0, 0, 24, 24), Qt::AlignCenter, QStringLiteral("A"));
         }},
        {QStringLiteral("actCandles"),
         [=](QPainter &p) { drawCandles(p, QRectF(2, 3, 20, 18), 4, 0.2, true); }},
        {QStringLiteral("actBamboo"),
         [=](QPainter &p) {
             for (int i = 0; i < 3; ++i) {
                 const double x = 5 + i * 7;
                 p.setPen(QPen(i == 1 ? kFall : kRise, 1.6));
                 p.drawLine(QPointF(x, 4 + i * 2), QPointF(x, 20 - i));
                 p.drawLine(QPointF(x - 3, 10 + i), QPointF(x, 10 + i));
                 p.drawLine(QPointF(x, 14 - i), QPointF(x + 3, 14 - i));
             }
         }},
        {QStringLiteral("actLineChart"),
         [=](QPainter &p) {
             p.setPen(blue);
             const QPointF pts[] = {{3, 17}, {8, 11}, {12, 14}, {17, 6}, {21, 9}};
             p.drawPolyline(pts, 5);
         }},
        {QStringLiteral("actAutoScroll"),
         [=](QPainter &p) {
             p.setPen(ink);
             p.drawLine(QPointF(3, 12), QPointF(16, 12));
             p.drawLine(QPointF(11, 7), QPointF(16, 12));
             p.drawLine(QPointF(11, 17), QPointF(16, 12));
             p.drawLine(QPointF(20, 5), QPointF(20, 19));
         }},
        {QStringLiteral("actChartOptions"),
         [=](QPainter &p) {
             p.setPen(ink);
             p.setBrush(QColor(226, 236, 250));
             QPainterPath gear;
             // Eight 4 x 4 teeth at 45° steps on a circle of radius 8, then a body of radius 6.5
             // and a white hub drawn over them.
             for (int i = 0; i < 8; ++i) {
                 const double a = i * M_PI / 4;
                 gear.addRect(QRectF(12 + 8 * std::cos(a) - 2, 12 + 8 * std::sin(a) - 2, 4, 4));
             }
             p.drawPath(gear);
             p.drawEllipse(QPointF(12, 12), 6.5, 6.5);
             p.setBrush(Qt::white);
             p.drawEllipse(QPointF(12, 12), 2.5, 2.5);
         }},
        {QStringLiteral("actAbout"),
         [=](QPainter &p) {
             p.setPen(Qt::NoPen);
             p.setBrush(kDeepBlue);
             p.drawEllipse(QRectF(2, 2, 20, 20));
             p.setPen(Qt::white);
             p.setFont(UiFont(QStringLiteral("Tahoma"), 12, true));
             p.drawText(QRectF(2, 2, 20, 20), Qt::AlignCenter, QStringLiteral("i"));
         }},
        {QStringLiteral("actExit"),
         [=](QPainter &p) {
             p.setPen(QPen(kRise, 2.2, Qt::SolidLine, Qt::RoundCap));
             p.setBrush(Qt::NoBrush);
             // A 300° arc starting at 120° leaves a gap at the top for the vertical stroke.
             p.drawArc(QRectF(4, 5, 16, 16), 120 * 16, 300 * 16);
             p.drawLine(QPointF(12, 2), QPointF(12, 11));
         }},
        {QStringLiteral("actRefresh"),
         [=](QPainter &p) {
             p.setPen(QPen(kDeepBlue, 2, Qt::SolidLine, Qt::RoundCap));
             p.setBrush(Qt::NoBrush);
             // A 280° arc leaves its gap on the right side, where the arrowhead is drawn.
             p.drawArc(QRectF(4, 4, 16, 16), 30 * 16, 280 * 16);
             p.setPen(Qt::NoPen);
             p.setBrush(kDeepBlue);
             p.drawPolygon(QPolygonF({QPointF(21, 3), QPointF(21, 10), QPointF(14, 8)}));
         }},
    };
    return painters;
}

// The icons drawn so far, by action name; emptied when the application object goes (the
// pictures must not outlive it).
QHash<QString, QIcon> &toolIconCache()
{
    // The post routine is registered only once, by the static initializer of cleared. Qt runs it
    // when the application object is destroyed, so no cached pixmap outlives it.
    static QHash<QString, QIcon> cache;
    static const bool cleared = [] {
        qAddPostRoutine([] { toolIconCache().clear(); });
        return true;
    }();
    Q_UNUSED(cleared);
    return cache;
}
} // namespace

// The names come out sorted, in std::map order.
QStringList ToolIconNames()
{
    QStringList names;
    for (const auto &entry : toolPainters())
        names << entry.first;
    return names;
}

QIcon ToolIcon(const QString &actionName)
{
    QHash<QString, QIcon> &cache = toolIconCache();
    // A hit returns the cached icon without painting again.
    if (const auto hit = cache.constFind(actionName); hit != cache.constEnd())
        return *hit;
    const auto &painters = toolPainters();
    const auto it = painters.find(actionName);
    // Unknown names give an empty icon and are not cached, so each such call repeats the lookup.
    if (it == painters.end())
        return {};
    QImage image = canvas(24, 24);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        it->second(p);
    }
    const QIcon icon(QPixmap::fromImage(image));
    cache.insert(actionName, icon);
    return icon;
}

namespace {
struct TTone
{
    // Frequency in hertz; start time and length in seconds from the start of the chime.
    double freq, start, length;
};

// Tones, each with a quick attack and an exponential fade, as a 16-bit mono PCM wave file.
QByteArray chime(std::initializer_list<TTone> tones, double seconds)
{
    // 22 050 samples per second at two bytes each; for example, WarningSound's 0.56 s gives 12 348
    // samples and a data chunk of 24 696 bytes.
    const int rate = 22050;
    const int samples = int(rate * seconds);
    QByteArray pcm(samples * 2, Qt::Uninitialized);
    for (int i = 0; i < samples; ++i) {
        const double t = double(i) / rate;
        double v = 0;
        for (const TTone &tone : tones) {
            // A tone sounds only from its start to its start plus its length; tones that overlap
            // are added together.
            const double local = t - tone.start;
            if (local < 0 || local > tone.length)
                continue;
            // A linear attack over 8 ms, then a decay by e^(−7t); for example, 4 ms in, the
            // envelope is 0.5 × e^(−0.028) ≈ 0.486. A quarter-strength second harmonic is added to
            // each tone.
            const double envelope = std::min(1.0, local / 0.008) * std::exp(-local * 7.0);
            v += envelope * (std::sin(2 * M_PI * tone.freq * local) + 0.25 * std::sin(4 * M_PI * tone.freq * local));
        }
        // The sum is scaled by 0.45 and clamped to ±1 before conversion, so overlapping tones
        // cannot wrap the 16-bit sample.
        qToLittleEndian<qint16>(qint16(std::clamp(v * 0.45, -1.0, 1.0) * 32767), pcm.data() + 2 * i);
    }
    QByteArray wav;
    const auto put32 = [&](quint32 v) { char b[4]; qToLittleEndian(v, b); wav.append(b, 4); };
    const auto put16 = [&](quint16 v) { char b[2]; qToLittleEndian(v, b); wav.append(b, 2); };
    // A 44-byte RIFF header: the RIFF size counts everything after its own field, 36 header bytes
    // plus the data (24 732 for the warning sound), followed by a 16-byte PCM format chunk.
    wav.append("RIFF");
    put32(quint32(36 + pcm.size()));
    wav.append("WAVEfmt ");
    put32(16);
    put16(1); // PCM
    put16(1); // mono
    put32(rate);
    // The byte rate is rate × 2 bytes per sample, followed by a block align of 2 and 16 bits per
    // sample.
    put32(rate * 2);
    put16(2);
    put16(16);
    wav.append("data");
    put32(quint32(pcm.size()));
    wav.append(pcm);
    return wav;
}
} // namespace

QByteArray WarningSound()
{
    // The second tone starts at 0.20 s, so the two overlap briefly; the 0.56 s length covers the
    // second tone's end at 0.54 s.
    return chime({{880.0, 0.0, 0.22}, {587.3, 0.20, 0.34}}, 0.56);
}

QByteArray AlertSound()
{
    // The tones start 0.13 s apart, and the last ends at 0.66 s, inside the 0.70 s length.
    return chime({{659.3, 0.0, 0.16}, {784.0, 0.13, 0.16}, {1046.5, 0.26, 0.40}}, 0.70);
}

bool WriteFiles(const QString &dir, QString *error)
{
    // The folder is created together with any missing parents; success depends only on the writes
    // below.
    QDir().mkpath(dir);
    // Stores the full path of the failing file in error, when error was given.
    const auto fail = [&](const QString &file) {
        if (error)
            *error = file;
        return false;
    };
    // Files are written in this order and the first failure returns; the files written before it
    // stay on disk.
    const QString ico = dir + QStringLiteral("/qrv.ico");
    if (!QImageWriter(ico, "ico").write(AppIcon(48)))
        return fail(ico);
    const QString png = dir + QStringLiteral("/login.png");
    if (!LoginPicture().save(png, "PNG"))
        return fail(png);
    const QString wav = dir + QStringLiteral("/fengxian.wav");
    QFile f(wav);
    // A negative result from write counts as a failed write.
    if (!f.open(QIODevice::WriteOnly) || f.write(WarningSound()) < 0)
        return fail(wav);
    const QString alert = dir + QStringLiteral("/alert.wav");
    QFile a(alert);
    if (!a.open(QIODevice::WriteOnly) || a.write(AlertSound()) < 0)
        return fail(alert);
    return true;
}

} // namespace DeskArt
