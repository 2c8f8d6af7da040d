// The pane frame: title line, price range and axis, last-price line, time axis, the
// overlay (legends, cross-hair) and the drawing primitives. The drawing-list entries are
// in DirectivePainter.cpp.
#include "PanePainter.h"

#include "ChartIcons.h"
#include "FormulaText.h"
#include "uikit/UiFonts.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace vantrel::chart {

using formula::kNoValue;

int TPanePainter::Geometry::Y(double v) const { return PriceToY(v, H, Bottom, Pbottom, D); }

void TPanePainter::Geometry::Span(const formula::Tbian &v, double &top, double &bottom) const
{
    const int end = std::min(End, v.Count);
    for (int i = First; i < end; ++i) {
        const double x = v.Values[size_t(i)];
        if (x == kNoValue || !std::isfinite(x)) continue;
        top = std::max(top, x);
        bottom = std::min(bottom, x);
    }
}

TPanePainter::TPanePainter()
    : m_font(UiFont(QStringLiteral("宋体"), 9))
    , m_axisFont(UiFont(QStringLiteral("Tahoma"), 8))
    , m_timeFont(UiFont(QStringLiteral("Tahoma"), 7))
    , m_swingFont(UiFont(QStringLiteral("宋体"), 12))
    , m_figures(m_font)
{
    m_titleHeight = QFontMetrics(m_font).height() + 2;
}

// ---- text and primitives ---------------------------------------------------------

int TPanePainter::TextWidth(const QFont &font, const QString &text) const
{
    TGlyphText *glyphs = glyphsOf(font);
    return glyphs && glyphs->Fits(text) ? glyphs->Width(text) : QFontMetrics(font).horizontalAdvance(text);
}

TPanePainter::TGlyphText *TPanePainter::glyphsOf(const QFont &font) const
{
    if (&font == &m_font) return &m_legendGlyphs;
    if (&font == &m_axisFont) return &m_axisGlyphs;
    if (&font == &m_timeFont) return &m_timeGlyphs;
    if (&font == &m_swingFont) return &m_swingGlyphs;
    return nullptr;
}

// While a pane is painted straight into the control image, solid rectangles are written
// into the image's rows instead of going through the painter: the same pixels (opaque
// colours on an RGB32 image, clipped to the painter's clip rectangle), without the
// painter's cost per call, which the thousands of small bodies, wicks and sticks of a
// pane add up to. Any other painter, colour or state takes QPainter::fillRect.
namespace {

struct TDirectTarget {
    const QPainter *Painter = nullptr;
    uchar *Bits = nullptr;
    qsizetype Stride = 0;
    QPoint Offset; // device position of the painter's origin
    QRect Clip;    // in the painter's coordinates
};
TDirectTarget g_direct;

void Fill(QPainter &p, const QRect &r, const QColor &c)
{
    if (g_direct.Painter != &p || c.alpha() != 255 || !r.isValid()) {
        p.fillRect(r, c);
        return;
    }
    const QRect box = r & g_direct.Clip;
    if (box.isEmpty()) return;
    const quint32 pixel = c.rgba();
    for (int y = box.top(); y <= box.bottom(); ++y) {
        auto *row = reinterpret_cast<quint32 *>(g_direct.Bits + (y + g_direct.Offset.y()) * g_direct.Stride) +
                    (box.left() + g_direct.Offset.x());
        std::fill(row, row + box.width(), pixel);
    }
}

// Whether a text at (x, y) lies wholly outside the clip of the paint into the chart image
// (judged by its characters' widest advance, without laying it out).
bool OutsideDirectClip(const QPainter &p, const QFont &font, int x, int y, const QString &text)
{
    if (g_direct.Painter != &p) return false;
    const QRect &clip = g_direct.Clip;
    if (x > clip.right() || y > clip.bottom()) return true;
    const QFontMetrics fm(font);
    return y + fm.height() < clip.top() || x + qsizetype(fm.maxWidth()) * text.size() < clip.left();
}

} // namespace

bool TPanePainter::OutsideImageClip(const QPainter &p, const QRect &r)
{
    return g_direct.Painter == &p && !g_direct.Clip.intersects(r);
}

// Text with its top-left corner at (x, y), on a transparent background. A text that
// cannot reach the clip of a paint straight into the chart image (a partial paint draws
// the newest bars only) is not laid out at all; one in the painter's own fonts that they
// have all characters of is drawn from their glyphs, without a text layout.
void TPanePainter::TextOut(QPainter &p, const QFont &font, int x, int y, const QString &text, const QColor &c,
                           std::optional<std::pair<int, int>> columns)
{
    if (OutsideDirectClip(p, font, x, y, text)) return;
    p.setPen(c);
    if (TGlyphText *glyphs = glyphsOf(font); glyphs && glyphs->Fits(text)) {
        if (columns) glyphs->Draw(p, x, y, text, *columns);
        else glyphs->Draw(p, x, y, text);
        return;
    }
    p.setFont(font);
    // The painter's own metrics of its font: no font look-up of our own per text.
    p.drawText(QPoint(x, y + p.fontMetrics().ascent()), text);
}

// Text on an opaque background box of the text's size.
void TPanePainter::TextOut(QPainter &p, const QFont &font, int x, int y, const QString &text, const QColor &c,
                           const QColor &bg)
{
    if (OutsideDirectClip(p, font, x, y, text)) return;
    p.fillRect(QRect(x, y, TextWidth(font, text), QFontMetrics(font).height()), bg);
    TextOut(p, font, x, y, text, c);
}

TPanePainter::TDirectFill::TDirectFill(QPainter &p, QImage &image)
{
    const QTransform &t = p.transform();
    const bool plain = p.device() == &image && image.format() == QImage::Format_RGB32 && image.isDetached() &&
                       image.devicePixelRatio() == 1.0 &&
                       t.type() <= QTransform::TxTranslate && t.dx() == std::trunc(t.dx()) && t.dy() == std::trunc(t.dy()) &&
                       p.compositionMode() == QPainter::CompositionMode_SourceOver && p.opacity() == 1.0 &&
                       (!p.hasClipping() || p.clipRegion().rectCount() == 1);
    if (!plain || g_direct.Painter) return;
    const QPoint offset(int(t.dx()), int(t.dy()));
    QRect clip = image.rect().translated(-offset);
    if (p.hasClipping()) clip &= p.clipBoundingRect().toAlignedRect();
    g_direct = {&p, image.bits(), image.bytesPerLine(), offset, clip};
    m_armed = true;
}

TPanePainter::TDirectFill::~TDirectFill()
{
    if (m_armed) g_direct = {};
}

qreal TPanePainter::Hair(const QPainter &p)
{
    const QPaintDevice *device = p.device();
    const qreal dpr = device ? device->devicePixelRatioF() : 1.0;
    return dpr > 1.0 ? 1.0 / dpr : 1.0;
}

QPen TPanePainter::HairPen(const QPainter &p, const QColor &c, Qt::PenStyle style)
{
    // Width 0 is Qt's cosmetic pen: one device pixel under any scale.
    return QPen(c, Hair(p) < 1.0 ? 0 : 1, style);
}

void TPanePainter::VLine(QPainter &p, int x, int y1, int y2, const QColor &c)
{
    if (y1 > y2) std::swap(y1, y2);
    const qreal hair = Hair(p);
    if (hair < 1.0) p.fillRect(QRectF(x, y1, hair, y2 - y1 + 1), c);
    else Fill(p, QRect(x, y1, 1, y2 - y1 + 1), c);
}

void TPanePainter::HLine(QPainter &p, int x1, int x2, int y, const QColor &c)
{
    if (x1 > x2) std::swap(x1, x2);
    const qreal hair = Hair(p);
    if (hair < 1.0) p.fillRect(QRectF(x1, y, x2 - x1 + 1, hair), c);
    else Fill(p, QRect(x1, y, x2 - x1 + 1, 1), c);
}

// A rectangle from (x1, y1) to (x2, y2), right and bottom edges excluded, outlined one
// pixel wide in pen and filled with brush.
void TPanePainter::Box(QPainter &p, int x1, int y1, int x2, int y2, const QColor &pen, const QColor &brush)
{
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    const int w = x2 - x1, h = y2 - y1;
    if (w <= 0 || h <= 0) return;
    if (w <= 2 || h <= 2) {
        Fill(p, QRect(x1, y1, w, h), pen);
        return;
    }
    const qreal hair = Hair(p);
    if (hair < 1.0) {
        // On a high-density picture the outline is one device pixel, inside the box.
        p.fillRect(QRectF(x1, y1, w, h), pen);
        p.fillRect(QRectF(x1 + hair, y1 + hair, w - 2 * hair, h - 2 * hair), brush);
        return;
    }
    Fill(p, QRect(x1 + 1, y1 + 1, w - 2, h - 2), brush);
    Fill(p, QRect(x1, y1, w, 1), pen);
    Fill(p, QRect(x1, y2 - 1, w, 1), pen);
    Fill(p, QRect(x1, y1 + 1, 1, h - 2), pen);
    Fill(p, QRect(x2 - 1, y1 + 1, 1, h - 2), pen);
}

// A bar fading from the colour at its left edge to black at its right edge: column k of
// a bar w pixels wide has, per channel, c - k * c / w (rounded).
void TPanePainter::GradientBar(QPainter &p, int x1, int y1, int x2, int y2, const QColor &c)
{
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    const int w = x2 - x1, h = y2 - y1;
    if (w <= 0 || h <= 0) return;
    for (int k = 0; k < w; ++k) {
        const auto fade = [&](int ch) { return int(std::lround(ch - double(k) * ch / w)); };
        Fill(p, QRect(x1 + k, y1, 1, h), QColor(fade(c.red()), fade(c.green()), fade(c.blue())));
    }
}

void TPanePainter::SolidRect(QPainter &p, const QRect &r, const QColor &c) { Fill(p, r, c); }

// A line blended into the existing pixels: along the longer axis, the exact position on
// the other axis is shared between the two pixels that straddle it. The segment is first
// clipped to the pane, so the loop never runs past the picture.
void TPanePainter::SmoothLine(QPainter &p, QImage &image, int imageTop, int paneHeight, QPointF a, QPointF b,
                              const QColor &c)
{
    if (a.x() == b.x() || image.devicePixelRatio() != 1.0) {
        // (On a high-density image the painter's antialiasing blends in device pixels.)
        p.save();
        p.setRenderHint(QPainter::Antialiasing, a.x() != b.x());
        p.setPen(HairPen(p, c));
        p.drawLine(a, b);
        p.restore();
        return;
    }
    // Liang-Barsky clip to the pane rectangle.
    const double xmin = 0, ymin = 0, xmax = image.width() - 1, ymax = paneHeight - 1;
    double t0 = 0, t1 = 1;
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double pk[4] = {-dx, dx, -dy, dy};
    const double qk[4] = {a.x() - xmin, xmax - a.x(), a.y() - ymin, ymax - a.y()};
    for (int k = 0; k < 4; ++k) {
        if (pk[k] == 0) {
            if (qk[k] < 0) return;
            continue;
        }
        const double t = qk[k] / pk[k];
        if (pk[k] < 0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
        if (t0 > t1) return;
    }
    const QPointF p0(a.x() + t0 * dx, a.y() + t0 * dy), p1(a.x() + t1 * dx, a.y() + t1 * dy);

    const auto blend = [&](int x, int y, double share) {
        const int iy = y + imageTop;
        if (x < 0 || x >= image.width() || y < 0 || y >= paneHeight || iy < 0 || iy >= image.height()) return;
        const QRgb old = image.pixel(x, iy);
        const auto mix = [&](int o, int n) { return std::min(255, int(std::lround(o * (1 - share) + n * share))); };
        Fill(p, QRect(x, y, 1, 1), QColor(mix(qRed(old), c.red()), mix(qGreen(old), c.green()), mix(qBlue(old), c.blue())));
    };
    const bool alongX = std::abs(p1.y() - p0.y()) < std::abs(p1.x() - p0.x());
    const double u0 = alongX ? p0.x() : p0.y(), u1 = alongX ? p1.x() : p1.y();
    const double v0 = alongX ? p0.y() : p0.x(), v1 = alongX ? p1.y() : p1.x();
    if (u0 == u1) return;
    const int from = int(std::ceil(std::min(u0, u1))), to = int(std::floor(std::max(u0, u1)));
    for (int u = from; u <= to; ++u) {
        const double v = v0 + (v1 - v0) * (u - u0) / (u1 - u0);
        const double lo = std::floor(v), hi = std::ceil(v);
        const auto put = [&](int vv, double share) {
            if (alongX) blend(u, vv, share);
            else blend(vv, u, share);
        };
        if (lo == hi) {
            put(int(v), 1.0);
        } else {
            put(int(lo), hi - v);
            put(int(hi), v - lo);
        }
    }
}

// ---- one pane --------------------------------------------------------------------

TPanePainter::Geometry TPanePainter::GeometryOf(const TChartPane &pane, const TPaneInput &in) const
{
    Geometry g;
    g.W = in.Width;
    g.H = in.Height;
    g.T = m_titleHeight;
    g.Top = pane.ShowTitle ? g.T : g.T / 2;
    g.Bottom = pane.ShowBottom ? 18 : g.T / 2;
    g.Left = pane.ShowLeft ? 55 : 0;
    g.P = g.W - (pane.ShowRight ? 55 : 0);
    const int scale = std::max(1, in.Scale);
    g.S = scale;
    g.B = BarBodyWidth(scale);
    const int bars = pane.Engine().BarCount();
    g.First = std::max(0, in.FirstBar);
    g.End = std::min(g.First + std::max(0, (g.P - g.Left) / scale), bars);
    g.From = in.DrawFrom < 0 ? g.First : std::clamp(in.DrawFrom, g.First, std::max(g.First, g.End));
    g.TextFrom = std::max(g.First, g.From - 200 / scale - 1);
    return g;
}

namespace {

// The series of a pane's formula: its inputs, then its work variables.
std::vector<const formula::Tbian *> SeriesOf(formula::TGS &engine)
{
    std::vector<const formula::Tbian *> all = engine.InputSeries();
    const std::vector<const formula::Tbian *> work = engine.WorkVariables();
    all.insert(all.end(), work.begin(), work.end());
    return all;
}

double DrawnValue(const formula::Tbian &v, int i) { return i < v.Count ? v.Values[size_t(i)] : kNoValue; }

bool SameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// How many of the bars from first to end the series holds values for.
int StoredBars(const formula::Tbian &v, int first, int end) { return std::max(0, std::min(v.Count, end) - first); }

} // namespace

void TPanePainter::KeepDrawn(TChartPane &pane, int from)
{
    const std::vector<const formula::Tbian *> series = SeriesOf(pane.Engine());
    const int n = std::max(0, pane.EndBar - pane.FirstBar);
    const bool same = pane.DrawnSeries == series.size() && pane.DrawnValues.size() == series.size() * size_t(n);
    const int skip = same && from > pane.FirstBar ? std::min(from, pane.EndBar) - pane.FirstBar : 0;
    pane.DrawnSeries = series.size();
    pane.DrawnValues.resize(series.size() * size_t(n));
    auto out = pane.DrawnValues.begin();
    for (const formula::Tbian *v : series) {
        // The stored values as they are, bars past the series' end as no value.
        const int stored = StoredBars(*v, pane.FirstBar, pane.EndBar);
        if (stored > skip)
            std::memcpy(&*(out + skip), v->Values.data() + pane.FirstBar + skip, size_t(stored - skip) * sizeof(double));
        std::fill(out + std::max(stored, skip), out + n, kNoValue);
        out += n;
    }
}

TPanePainter::TDrawnChange TPanePainter::DrawnChange(TChartPane &pane)
{
    const std::vector<const formula::Tbian *> series = SeriesOf(pane.Engine());
    const int n = std::max(0, pane.EndBar - pane.FirstBar);
    if (!pane.Painted || series.size() != pane.DrawnSeries || pane.DrawnValues.size() != series.size() * size_t(n))
        return {};
    const bool line = pane.KStyle == TKStyple::ksLine;
    TDrawnChange c{pane.EndBar, pane.EndBar};
    auto drawn = pane.DrawnValues.cbegin();
    for (const formula::Tbian *v : series) {
        const bool extreme = line ? v->Name == "close" : v->Name == "high" || v->Name == "low";
        // Most series are unchanged but for their newest bars: equal bytes are equal values,
        // and only a series whose bytes differ is looked at value by value.
        const int stored = StoredBars(*v, pane.FirstBar, pane.EndBar);
        const bool storedSame = stored > 0 &&
            std::memcmp(&*drawn, v->Values.data() + pane.FirstBar, size_t(stored) * sizeof(double)) == 0;
        for (int i = storedSame ? pane.FirstBar + stored : pane.FirstBar; i < pane.EndBar; ++i)
            if (!SameValue(drawn[i - pane.FirstBar], DrawnValue(*v, i))) {
                c.All = std::min(c.All, i);
                if (extreme) c.Extremes = std::min(c.Extremes, i);
                break;
            }
        drawn += n;
    }
    return c;
}

TPanePainter::TPartialBars TPanePainter::PartialFrom(TChartPane &pane)
{
    const int n = pane.EndBar - pane.FirstBar, s = std::max(1, pane.Scale);
    const int w = std::max(10, n / 20);
    const TDrawnChange c = DrawnChange(pane);
    const int labelled = (c.All < 0 ? pane.EndBar - 1 : c.Extremes) - w - 160 / s - 2;
    if (c.All < 0 || (pane.PricePane && c.Extremes < pane.EndBar)) return {std::max(pane.FirstBar, labelled), true};
    return {std::max(pane.FirstBar, std::min(c.All, pane.EndBar - 1) - 2), false};
}

int TPanePainter::PartialRight(TChartPane &pane, const TPartialBars &bars)
{
    const int last = pane.Plot.right() - 1; // the frame line stays
    if (bars.Labels || pane.TextsAtBars) return last;
    return std::min(pane.Plot.left() + pane.Scale * (pane.EndBar - pane.FirstBar + 1) - 1, last);
}

bool TPanePainter::RangeHolds(TChartPane &pane, const TPaneInput &in)
{
    if (!pane.Painted || !pane.HasRange) return false;
    const Geometry g = GeometryOf(pane, in);
    if (g.First != pane.FirstBar || g.End != pane.EndBar || g.H != pane.PaneHeight || g.End <= g.First) return false;
    ParseEntries(pane);
    double top = 0, bottom = 0;
    const double keptTop = pane.Top, keptBottom = pane.Bottom;
    if (!FindRange(pane, g, pane.PricePane ? std::clamp(in.PriceDigits, 0, 10) : -1, top, bottom)) return false;
    if (top != keptTop || bottom != keptBottom) return false;
    if (pane.PricePane && pane.HighBar >= 0) {
        // The extreme markers stay on their bars.
        const formula::Tbian *H = pane.Engine().FindVar(pane.KStyle == TKStyple::ksLine ? "close" : "high");
        const formula::Tbian *L = pane.Engine().FindVar(pane.KStyle == TKStyple::ksLine ? "close" : "low");
        if (!H || !L) return false;
        int hi = -1, lo = -1;
        for (int i = g.First; i < std::min({g.End, H->Count, L->Count}); ++i) {
            const double h = H->Values[size_t(i)], l = L->Values[size_t(i)];
            if (std::isfinite(h) && h != kNoValue && (hi < 0 || h > H->Values[size_t(hi)])) hi = i;
            if (std::isfinite(l) && l != kNoValue && (lo < 0 || l < L->Values[size_t(lo)])) lo = i;
        }
        if (hi != pane.HighBar || lo != pane.LowBar) return false;
    }
    return true;
}

void TPanePainter::Paint(QPainter &p, QImage &image, TChartPane &pane, const TPaneInput &in)
{
    formula::TGS &engine = pane.Engine();
    const TDirectFill direct(p, image);
    // A partial paint comes only after RangeHolds: the pane keeps the range it has.
    const bool rangeHeld = in.DrawFrom >= 0 && pane.HasRange;
    Geometry g = GeometryOf(pane, in);
    const int scale = int(g.S);
    const int bars = engine.BarCount();
    m_highMode = pane.High;
    pane.Painted = true;
    pane.HasRange = false;
    pane.PaneHeight = g.H;
    pane.TopMargin = g.Top;
    pane.BottomMargin = g.Bottom;
    pane.Plot = QRect(QPoint(g.Left, g.Top), QPoint(g.P - 1, g.H - g.Bottom - 1));
    pane.Scale = scale;
    pane.FirstBar = g.First;
    pane.EndBar = g.End;
    pane.Legends.clear();

    if (in.DrawFrom < 0) pane.HighBar = pane.LowBar = -1;
    Fill(p, QRect(0, 0, g.W, g.H), in.Background);
    PaintTitle(p, pane, in, g);
    if (g.H < g.Top + g.Bottom + 5) return;
    if (bars == 0) {
        // Frame only.
        HLine(p, 0, g.P, 0, in.LineColor);
        VLine(p, 0, 0, g.H - 1, in.LineColor);
        VLine(p, g.P - 1, 0, g.H - 1, in.LineColor);
        return;
    }

    ParseEntries(pane);
    pane.TextsAtBars = std::any_of(m_entries->begin(), m_entries->end(),
                                   [](const Entry &e) { return e.kind == Kind::Drawtext || e.kind == Kind::Drawicon; });
    double top = 0, bottom = 0;
    m_taken.clear();
    pane.LastPriceBox = QRect();
    if (rangeHeld) {
        top = pane.Top;
        bottom = pane.Bottom;
        pane.HasRange = true;
    } else {
        pane.HasRange = FindRange(pane, g, pane.PricePane ? std::clamp(in.PriceDigits, 0, 10) : -1, top, bottom);
    }
    if (!pane.HasRange) {
        top = 1;
        bottom = 0;
    }
    g.Ptop = top;
    g.Pbottom = bottom;
    g.D = (g.H - g.Top - g.Bottom) / (top - bottom);
    pane.Top = top;
    pane.Bottom = bottom;

    PaintAxis(p, pane, in, g);
    if (pane.HasRange) {
        if (pane.PricePane) PlaceLastPrice(pane, g);
        if (ShowsPriceBars(pane) && !engine.FindVar("open") && engine.FindVar("close") && g.B > 1) DrawDots(p, pane, g);
        for (const Entry &e : *m_entries) DrawEntry(p, image, pane, e, g, in);
        if (pane.PricePane && ShowsPriceBars(pane) && !pane.Intraday && pane.ShowLabels) PaintSwingLabels(p, pane, g);
    }
    if (pane.ShowBottom) PaintTimeAxis(p, pane, in, g);
    if (pane.HasRange) m_figures.PaintStored(p, pane);
    pane.LabelRects = m_taken;
    KeepDrawn(pane, in.DrawFrom >= 0 ? g.From : -1);
}

void TPanePainter::PaintTitle(QPainter &p, TChartPane &pane, const TPaneInput &in, const Geometry &g)
{
    const QColor panel((in.Background.red() + 60) % 256, (in.Background.green() + 60) % 256,
                       (in.Background.blue() + 60) % 256);
    if (pane.ShowRight) Box(p, g.P, 0, g.W, g.H, in.LineColor, panel);
    // A partial paint whose clip lies right of the title leaves it (and its width) as is.
    if (in.DrawFrom >= 0 && p.hasClipping() && p.clipBoundingRect().left() > 2 + pane.TitleWidth) return;

    QString title;
    if (pane.PricePane) {
        title = in.StkName.isEmpty() ? in.StkLabel : in.StkName;
        if (!in.Week.isEmpty()) title += QLatin1Char('(') + in.Week + QLatin1Char(')');
    }
    const std::string &name = pane.Engine().TechName();
    if (!name.empty()) title += QLatin1Char(' ') + QString::fromStdString(formula::ToUpperAscii(name)) + QLatin1Char(' ');
    pane.TitleWidth = TextWidth(m_font, title);
    if (!pane.ShowTitle || title.isEmpty()) return;
    const QColor inverse(255 - in.Background.red(), 255 - in.Background.green(), 255 - in.Background.blue());
    if (pane.PricePane && in.Focused) TextOut(p, m_font, 2, 2, title, inverse, colors::FocusTitle);
    else TextOut(p, m_font, 2, 2, title, inverse);
}

// The range is the visible values' extremes with a margin of a twentieth of their span
// above and below (none below sticks that start at 0); a flat range gets at least two of
// the product's points (or 0.002 % of the price) above and below it, an indicator 0.1 %
// of its value (at least 0.0001). While later extremes fit
// the range and still span most of it, the range is kept: a tick that moves the newest
// close inside the range does not rescale the pane.
bool TPanePainter::FindRange(TChartPane &pane, const Geometry &g, int priceDigits, double &top, double &bottom)
{
    double hi = -10000000000.0, lo = 10000000000.0;
    bool stick = false;
    if (ShowsPriceBars(pane) || pane.PricePane)
        for (const char *n : {"open", "close", "high", "low"})
            if (const formula::Tbian *v = pane.Engine().FindVar(n)) g.Span(*v, hi, lo);
    for (const Entry &e : *m_entries) CountEntry(pane, e, g, hi, lo, stick);
    if (hi < lo) {
        pane.RangeKept = false;
        return false; // nothing countable
    }
    const bool fromZero = stick && lo >= 0;
    if (fromZero) lo = 0;
    if (m_keepRange && pane.RangeKept && lo >= pane.Bottom && hi <= pane.Top && (fromZero == (pane.Bottom == 0)) &&
        hi - lo >= kRangeKeep * (pane.RangeHigh - pane.RangeLow)) {
        top = pane.Top;
        bottom = pane.Bottom;
        return true;
    }
    const double span = hi - lo;
    const double big = std::max(std::abs(hi), std::abs(lo));
    const double least = priceDigits >= 0 ? std::max(std::pow(10.0, -priceDigits) * 2, big * 2e-5)
                                          : std::max(big * 1e-3, 1e-4);
    double pad = span * kRangeMargin;
    if (span + 2 * pad < 2 * least) pad = least - span / 2;
    top = hi + pad;
    bottom = fromZero ? 0 : lo - pad;
    if (!(top > bottom)) top = bottom + least;
    pane.RangeHigh = hi;
    pane.RangeLow = lo;
    pane.RangeKept = true;
    return true;
}

// A round label step (1, 2 or 5 x 10^k) at least `raw`.
static double RoundStep(double raw)
{
    if (!(raw > 0) || !std::isfinite(raw)) return 1;
    const double e = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / e;
    return (f <= 1.000001 ? 1 : f <= 2.000001 ? 2 : f <= 5.000001 ? 5 : 10) * e;
}

TPanePainter::TAxisScale TPanePainter::AxisScale(double top, double bottom, int divisions, int priceDigits)
{
    TAxisScale a;
    // Values of eight or more digits are written divided by a power of ten (marked on the axis).
    const double big = std::max(std::abs(top), std::abs(bottom));
    const int c = int(QString::asprintf("%.0f", big).size());
    if (c > 7 && c < 13) a.Divisor = int(std::pow(10.0, c - 7));
    const double span = (top - bottom) / a.Divisor;
    a.Step = RoundStep(span / std::max(1, divisions));
    const double least = priceDigits >= 0 && a.Divisor == 1 ? RoundStep(std::pow(10.0, -priceDigits) * 0.999) : 0;
    // At least two labels (three where there is room for them): the next smaller round step.
    const double lo = bottom / a.Divisor, hi = top / a.Divisor;
    const auto labels = [&](double step) { return std::floor(hi / step + 1e-6) - std::ceil(lo / step - 1e-6) + 1; };
    const int wanted = divisions >= 3 ? 3 : 2;
    for (int k = 0; k < 4 && labels(a.Step) < wanted; ++k) {
        const double e = std::pow(10.0, std::floor(std::log10(a.Step) + 1e-9));
        const double m = a.Step / e;
        const double smaller = (m > 4.5 ? 2 : m > 1.5 ? 1 : 0.5) * e;
        if (smaller < least * 0.999 || (a.Divisor > 1 && smaller < 1)) break;
        a.Step = smaller;
    }
    if (least > 0) a.Step = std::max(a.Step, least);
    a.Decimals = a.Divisor > 1 ? 0 : std::clamp(int(std::ceil(-std::log10(a.Step) - 1e-9)), 0, 8);
    if (priceDigits >= 0) a.Decimals = std::min(a.Decimals, priceDigits);
    return a;
}

void TPanePainter::PaintAxis(QPainter &p, TChartPane &pane, const TPaneInput &in, const Geometry &g)
{
    HLine(p, 0, g.P, 0, in.LineColor);
    VLine(p, 0, 0, g.H - 1, in.LineColor);
    VLine(p, g.P - 1, 0, g.H - 1, in.LineColor);
    // A partial paint keeps its range, so the scale, the axis panel (outside its clip)
    // and the labels found for them last time stand.
    if (in.DrawFrom >= 0 && pane.HasRange) return;
    const double plotH = g.H - g.Top - g.Bottom;
    int k = int(plotH / 35);
    if (k == 0) k = std::min(8, int(plotH / (g.T + 6)) + 1);
    const int digits = pane.PricePane ? std::clamp(in.PriceDigits, 0, 10) : -1;
    TAxisScale a = AxisScale(g.Ptop, g.Pbottom, k, digits);
    pane.Divisor = a.Divisor;
    pane.AxisStep = a.Step * a.Divisor;
    // Prices are written at the product's digits; an indicator's values one decimal finer
    // than its axis, so that small values (a MACD near zero) still read.
    pane.ValueDecimals = pane.PricePane ? digits : a.Divisor > 1 ? 0 : std::min(8, a.Decimals + 1);
    if (!pane.ShowRight) return;

    const double first = std::ceil(g.Pbottom / a.Divisor / a.Step - 1e-6);
    const double last = std::floor(g.Ptop / a.Divisor / a.Step + 1e-6);
    const auto labelText = [&](double v, int decimals) {
        QString t = QString::number(v, 'f', decimals);
        if (t.startsWith(QLatin1Char('-')) &&
            std::all_of(t.begin() + 1, t.end(), [](QChar ch) { return ch == QLatin1Char('0') || ch == QLatin1Char('.'); }))
            t.remove(0, 1);
        return t;
    };
    // The price pane writes its labels at the product's digits when they fit the panel.
    if (pane.PricePane && a.Divisor == 1 && pane.HasRange) {
        int widest = 0;
        for (double i = first; i <= last && i - first < 1000; ++i)
            widest = std::max(widest, TextWidth(m_axisFont, labelText(i * a.Step, digits)));
        if (widest <= g.W - g.P - 8) a.Decimals = digits;
    }
    pane.LabelFormat = QString::asprintf("%%.%df", a.Decimals);
    pane.AxisLabels.clear();
    const double pxStep = a.Step * a.Divisor * g.D;
    for (double i = first; i <= last && i - first < 1000; ++i) {
        const double v = i * a.Step;
        const int y = g.Y(v * a.Divisor);
        HLine(p, g.P, g.P + 8, y, in.LineColor);
        if (pxStep >= 15)
            for (int m = 1; m <= 4; ++m) {
                const int ym = g.Y((v + a.Step * m / 5) * a.Divisor);
                if (ym >= g.Top) HLine(p, g.P, g.P + 4, ym, in.LineColor);
            }
        if (pane.HasRange) {
            const QString text = labelText(v, a.Decimals);
            TextOut(p, m_axisFont, g.P + 6, std::max(0, y - 6), text, colors::ButtonFace);
            pane.AxisLabels.prepend(text);
        }
    }
    if (pane.HasRange && a.Divisor > 1) {
        const QString mark = a.Divisor >= 10000 ? QString::asprintf("×%d万", a.Divisor / 10000)
                                                : QString::asprintf("×%d", a.Divisor);
        TextOut(p, m_axisFont, g.P + 1, g.H - g.T, mark, colors::Divisor);
    }
}

bool TPanePainter::TakeRect(const QRect &r)
{
    for (const QRect &t : m_taken)
        if (t.intersects(r)) return false;
    m_taken.push_back(r);
    return true;
}

// A value box on the price axis: text on button face, moved left so that a long value
// stays inside the control.
QRect TPanePainter::AxisBox(int left, int axisLeft, int width, int y, const QString &text) const
{
    // A price is measured from the font's glyph advances (a box is placed at every paint).
    const QFontMetrics fm(m_axisFont);
    const int w = std::max(43, TextWidth(m_axisFont, text) + 9);
    const int x = std::max(left, std::min(axisLeft, width - w));
    return QRect(x, y, w, fm.height());
}

// The last-price box at the row y of the price, kept below the pane's top margin and
// above the time axis.
QRect TPanePainter::LastPriceBox(const Geometry &g, int topMargin, int paneHeight, int y, const QString &text) const
{
    const int yy = std::clamp(y, topMargin + 7, std::max(topMargin + 7, paneHeight - m_titleHeight + 4));
    return AxisBox(g, yy - 4, text);
}

// The last-price box's place: recorded by the paint, so that labels keep clear of it;
// the line and the box are drawn over the painted pane (PaintLastPrice), since every tick
// moves them.
void TPanePainter::PlaceLastPrice(TChartPane &pane, const Geometry &g)
{
    const formula::Tbian *close = pane.Engine().FindVar("close");
    if (!close || g.End <= 0 || g.End > close->Count || !pane.ShowRight) return;
    const double c = close->Values[size_t(g.End - 1)];
    if (!std::isfinite(c) || c == kNoValue || c < g.Pbottom || c > g.Ptop) return;
    pane.LastPriceBox = LastPriceBox(g, g.Top, g.H, g.Y(c), pane.ValueText(c));
    m_taken.push_back(pane.LastPriceBox);
}

TPanePainter::TLastPriceMarks TPanePainter::LastPriceMarks(const TChartPane &pane, const TPaneInput &in) const
{
    TLastPriceMarks m;
    if (!pane.PricePane || !pane.Painted || !pane.HasRange) return m;
    const formula::Tbian *close = const_cast<TChartPane &>(pane).Engine().FindVar("close");
    const int end = pane.EndBar;
    if (!close || end <= 0 || end > close->Count) return m;
    const double c = close->Values[size_t(end - 1)];
    if (!std::isfinite(c) || c == kNoValue || c < pane.Bottom || c > pane.Top) return m;
    const TLastPriceMemo key{&pane, c, pane.Top, pane.Bottom, pane.Plot, pane.PaneHeight, pane.TopMargin,
                             pane.BottomMargin, in.Width, pane.ValueDecimals, pane.ShowRight};
    if (key == m_lastPriceKey) return m_lastPriceMarks;
    m.Y = pane.YOf(c);
    const int P = pane.Plot.right() + 1;
    m.Line = QRect(0, m.Y - 1, P + 1, 3);
    if (!pane.ShowRight) return m;
    Geometry g;
    g.W = in.Width;
    g.P = P;
    g.Left = pane.Plot.left();
    m.Text = pane.ValueText(c);
    m.Box = LastPriceBox(g, pane.TopMargin, pane.PaneHeight, m.Y, m.Text);
    m_lastPriceKey = key;
    m_lastPriceMarks = m;
    return m;
}

void TPanePainter::PaintLastPrice(QPainter &p, const TChartPane &pane, const TPaneInput &in)
{
    const TLastPriceMarks m = LastPriceMarks(pane, in);
    if (!m.Shown()) return;
    HLine(p, 0, pane.Plot.right() + 1, m.Y, colors::LastPrice);
    // A paint of other parts (a pointer move) leaves the box alone.
    if (m.Box.isEmpty() || (p.hasClipping() && !p.clipRegion().intersects(m.Box))) return;
    p.fillRect(m.Box, colors::ButtonFace);
    TextOut(p, m_axisFont, m.Box.left() + 6, m.Box.top(), m.Text, Qt::black);
}

void TPanePainter::PaintTimeAxis(QPainter &p, TChartPane &pane, const TPaneInput &in, const Geometry &g)
{
    formula::TGS &engine = pane.Engine();
    const formula::Tbian *date = engine.FindVar("date"), *time = engine.FindVar("time");
    if (!date || !time) return;
    const int base = g.H - 18;
    HLine(p, 0, g.P, base, in.LineColor);
    const auto label = [&](int i) -> QString {
        const long d = long(date->At(i)), t = long(time->At(i));
        switch (pane.Period) {
        case TWeekStyle::wsDay:
        case TWeekStyle::wsWeek:
            return QString::asprintf("%ld.%.2ld.%.2ld", d / 10000, d / 100 % 100, d % 100);
        case TWeekStyle::wsMonth:
            return QString::asprintf("%ld.%.2ld", d / 10000, d / 100 % 100);
        default:
            return QString::asprintf("%ld/%ld %.2ld:%.2ld", d % 100, d / 100 % 100, t / 100, t % 100);
        }
    };
    // Every eighth bar (by its absolute index) is labelled; when labels would run into each
    // other, every 16th, 32nd, ... instead, so the labelled bars never change on a scroll.
    const int end = std::min({g.End, date->Count, time->Count});
    int every = 8;
    if (g.End > g.First) {
        const int need = TextWidth(m_timeFont, label(g.First)) + 12;
        while (every * g.S < need && every < (1 << 20)) every *= 2;
    }
    // A partial paint draws the marks and labels that can reach the bars it paints.
    int from = g.First;
    if (in.DrawFrom >= 0) from = std::max(from, g.From - (TextWidth(m_timeFont, label(g.From)) + 16) / std::max(1, int(g.S)) - 1);
    for (int i = from + ((4 - from % 4) % 4); i < end; i += 4) {
        const int cx = g.LineX(i);
        const bool major = i % 8 == 0;
        VLine(p, cx, base, base + (major ? 5 : 3), in.LineColor);
        if (i % every == 0) TextOut(p, m_timeFont, cx - 2, base + 6, label(i), in.LineColor);
    }
}

// ---- overlay ---------------------------------------------------------------------

// The bar whose values the legends write: the one under the pointer while the cross-hair
// is shown, else the last visible bar.
static int LegendBar(const TChartPane &pane, const TPointer &ptr)
{
    const int first = pane.FirstBar, end = pane.EndBar, s = std::max(1, pane.Scale), left = pane.Plot.left();
    if (!pane.ShowCursor) return end - 1;
    if (ptr.Y == -2) return end > first ? std::clamp(ptr.KeyboardBar, first, end - 1) : end - 1;
    if (ptr.X >= left) {
        const int b = (ptr.X - left) / s + first;
        if (b >= 0 && b <= end - 1) return b;
    }
    return end - 1;
}

std::vector<TLegendItem> TPanePainter::LegendLayout(TChartPane &pane, const TPointer &ptr)
{
    if (!pane.Painted) return {};
    formula::TGS &engine = pane.Engine();
    const int bar = LegendBar(pane, ptr);
    const int left = pane.Plot.left() + pane.TitleWidth + 2;
    // The value each legend writes; the texts are written and measured again only when
    // one of them (or what places them) changed since the last layout.
    TChartPane::TLegendLayoutMemo &memo = pane.LegendLayoutMemo;
    bool same = memo.Bar == bar && memo.Left == left && memo.Decimals == pane.ValueDecimals &&
                memo.Entries.size() == pane.Legends.size();
    for (size_t i = 0; i < pane.Legends.size(); ++i) {
        const TLegend &l = pane.Legends[i];
        const formula::Tbian *v = engine.GetVar(l.Series);
        double value = kNoValue;
        if (v && bar >= 0 && bar < v->Count && std::isfinite(v->Values[size_t(bar)])) value = v->Values[size_t(bar)];
        if (same && (std::memcmp(&memo.Entries[i].second, &value, sizeof value) != 0 || memo.Entries[i].first != l.Label))
            same = false;
        if (!same) {
            memo.Entries.resize(pane.Legends.size());
            memo.Entries[i] = {l.Label, value};
        }
    }
    if (same) return memo.Items;
    memo.Bar = bar;
    memo.Left = left;
    memo.Decimals = pane.ValueDecimals;
    std::vector<TLegendItem> items;
    items.reserve(pane.Legends.size());
    int x = left;
    for (const auto &[label, value] : memo.Entries) {
        QString text = label;
        if (value != kNoValue) text += pane.ValueText(value);
        const int width = TextWidth(m_font, text);
        items.push_back({x, width, std::move(text)});
        x += width + 3;
    }
    memo.Items = items;
    return items;
}

QRegion TPanePainter::LegendChange(const TChartPane &pane, const std::vector<TLegendItem> &now)
{
    const int T = m_titleHeight + 4;
    const auto span = [&](int from, int to) { return QRect(from - 2, 0, std::max(0, to - from + 4), T); };
    const std::vector<TLegendItem> &shown = pane.ShownLegends;
    if (!pane.ShownLegendsKnown || shown.size() != now.size()) {
        int right = pane.LegendRight + 80;
        if (!now.empty()) right = std::max(right, now.back().X + now.back().Width + 80);
        return QRegion(0, 0, right, T);
    }
    QRegion r;
    for (size_t i = 0; i < now.size(); ++i) {
        const auto [from, to] = m_legendGlyphs.ChangedColumns(shown[i].Text, shown[i].X, now[i].Text, now[i].X);
        if (from < to) r += span(int(std::floor(from)), int(std::ceil(to)));
    }
    return r;
}

int TPanePainter::PaintOverlay(QPainter &p, TChartPane &pane, const TPaneInput &in, const TPointer &ptr,
                               const QRegion *screen)
{
    if (!pane.Painted) return -1;
    formula::TGS &engine = pane.Engine();
    const int bars = engine.BarCount();
    const int first = pane.FirstBar, end = pane.EndBar, s = std::max(1, pane.Scale);
    const int left = pane.Plot.left(), P = pane.Plot.right() + 1;
    const bool keyboard = ptr.Y == -2;

    PaintLastPrice(p, pane, in);

    // The cursor bar this paint records.
    int cursor = -1;
    if (end > first) {
        if (keyboard) cursor = std::clamp(ptr.KeyboardBar, first, end - 1);
        else if (ptr.X < 0 && ptr.HoverX >= left) cursor = std::clamp((ptr.HoverX - left) / s + first, 0, std::max(0, bars - 1));
        else if (ptr.X < 0) cursor = end - 1; // no pointer over the chart: the newest bar shown
        else cursor = std::clamp((ptr.X - left) / s + first, 0, std::max(0, bars - 1));
    }
    pane.CursorBar = cursor;

    const std::vector<TLegendItem> legends = LegendLayout(pane, ptr);
    pane.LegendTexts.clear();
    pane.CursorLabel.clear();
    for (size_t i = 0; i < legends.size(); ++i) {
        pane.LegendTexts.append(legends[i].Text);
        // On the screen only the legends the paint reaches, and of them the glyphs that reach
        // its columns: the others are there already.
        const TLegendItem &l = legends[i];
        if (!screen) {
            TextOut(p, m_font, l.X, 2, l.Text, pane.Legends[i].Color);
        } else if (const QRect reached = screen->intersected(QRect(l.X - 2, 0, l.Width + 4, m_titleHeight + 4)).boundingRect();
                   !reached.isEmpty()) {
            TextOut(p, m_font, l.X, 2, l.Text, pane.Legends[i].Color, std::pair(reached.left(), reached.right() + 1));
        }
    }
    pane.LegendRight = left + pane.TitleWidth + 2;
    if (!legends.empty()) pane.LegendRight = legends.back().X + legends.back().Width + 3;
    if (screen) {
        // The legends' changes this paint did not reach stay as they were on the screen.
        pane.LegendsMissed = LegendChange(pane, legends) - *screen;
        pane.ShownLegends = legends;
        pane.ShownLegendsKnown = true;
    }

    if (!ptr.CrossHair || bars == 0 || end <= first) return cursor;
    const QColor inverse(255 - in.Background.red(), 255 - in.Background.green(), 255 - in.Background.blue());
    const int H = pane.PaneHeight, T = m_titleHeight;

    // Horizontal line and price label in the pane that holds the pointer (keyboard mode:
    // the price pane, at the cursor bar's close).
    int hy = -1;
    if (keyboard) {
        const formula::Tbian *close = engine.FindVar("close");
        if (pane.PricePane && pane.HasRange && close && cursor >= 0 && cursor < close->Count) {
            const double c = close->Values[size_t(cursor)];
            if (std::isfinite(c) && c != kNoValue) hy = pane.YOf(c);
        }
    } else if (ptr.Y >= 0 && ptr.Y < H) {
        hy = ptr.Y;
    }
    if (hy >= pane.Plot.top() && hy <= pane.Plot.bottom() + 1 && pane.HasRange) {
        HLine(p, 0, P, hy, inverse);
        if (const auto price = pane.PriceAt(hy)) {
            pane.CursorPrice = *price;
            const int yy = std::clamp(hy, 7, std::max(7, H - T + 3));
            const QString text = pane.ValueText(*price);
            pane.CursorLabel = text;
            const int w = std::max(43, TextWidth(m_axisFont, text) + 9);
            const int bx = std::max(left, std::min(P, in.Width - w));
            p.fillRect(QRect(bx, yy - 4, w, T - 2), colors::ButtonFace);
            p.setPen(Qt::white);
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRect(bx, yy - 4, w - 1, T - 3));
            TextOut(p, m_axisFont, bx + 6, yy - 4, text, Qt::black);
        }
    }

    // Vertical line in every pane.
    int vx = ptr.X;
    if (keyboard && cursor >= 0) vx = int(s * (cursor - first)) + s / 2 - (s > 8 ? 1 : 0) + left;
    if (vx >= left && vx < P) {
        VLine(p, vx, pane.TopMargin, H - 1, inverse);
        if (pane.ShowBottom) {
            const formula::Tbian *date = engine.FindVar("date"), *time = engine.FindVar("time");
            const int bar = keyboard ? cursor : std::clamp((vx - left) / s + first, 0, bars - 1);
            if (date && time && bar >= 0 && bar < date->Count && bar < time->Count) {
                const long t = long(time->At(bar));
                const QString text = QString::asprintf("%08ld %.02ld:%.02ld", long(date->At(bar)), t / 100, t % 100);
                const int w = TextWidth(m_timeFont, text);
                const int x = std::clamp(vx - w / 2, left, std::max(left, P - w));
                p.fillRect(QRect(x, H - 18 + 8, w, QFontMetrics(m_timeFont).height()), Qt::white);
                TextOut(p, m_timeFont, x, H - 18 + 8, text, Qt::black);
            }
        }
    }
    return cursor;
}

} // namespace vantrel::chart
