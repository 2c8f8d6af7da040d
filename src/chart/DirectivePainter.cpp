// The formula's drawing list on a pane: output lines, reference lines, the ten drawing
// directives, the price bars with their extreme markers, the dot chart, legends and the
// swing-point labels.
#include "ChartIcons.h"
#include "FormulaText.h"
#include "PanePainter.h"

#include <QFontMetrics>
#include <algorithm>
#include <cmath>

namespace vantrel::chart {

using formula::kNoValue;
using formula::Tbian;

namespace {

// ParseEntries puts this line first in the drawing list of a pane that shows price bars. Comparing
// against it keeps a parse on every paint from inserting it twice.
constexpr const char *kPriceBarEntry = "drawkline=high,low,open,close";

// A value counts as missing when it equals the engine's no-value marker or is NaN or infinite.
// Every drawing routine below skips such bars.
bool Missing(double v) { return v == kNoValue || !std::isfinite(v); }

// A series value at bar i, or none when the bar lies outside it or holds no value.
bool ValueAt(const Tbian *v, int i, double &out)
{
    // A null series, a negative index and an index at or past Count all read as missing. Callers
    // can therefore ask for bar i - 1 or i - 4 without checking the range themselves.
    if (!v || i < 0 || i >= v->Count) return false;
    out = v->Values[size_t(i)];
    return !Missing(out);
}

// Names the compiler gives to sub-expressions ("@_1_2", "@tt_3", "l_0_1"): internal, so
// they get no legend.
bool IsTemporary(const std::string &name)
{
    if (!name.empty() && name[0] == '@') return true;
    // Only "l_" followed by a digit matches, so a name of two characters or fewer is never
    // temporary by this rule.
    return name.size() > 2 && name[0] == 'l' && name[1] == '_' && std::isdigit(static_cast<unsigned char>(name[2]));
}

const QColor kWhite(255, 255, 255);

} // namespace

// ---- entries ---------------------------------------------------------------------

Tbian *TPanePainter::Var(TChartPane &pane, const std::string &name)
{
    // An empty name returns null without calling the engine's lookup.
    return name.empty() ? nullptr : pane.Engine().GetVar(name);
}

std::optional<double> TPanePainter::Number(TChartPane &pane, const std::string &token) const
{
    // An empty token is never a number.
    if (token.empty()) return std::nullopt;
    const auto v = pane.Engine().ValueOf(token);
    // A value the engine does give but which is missing also becomes none, so callers only ever
    // get finite numbers.
    if (v && Missing(*v)) return std::nullopt;
    return v;
}

void TPanePainter::ReportOnce(const QString &text)
{
    // With no report callback set, the message is dropped.
    if (m_report) m_report(text);
}

bool TPanePainter::ShowsPriceBars(TChartPane &pane) const
{
    const int drawK = pane.Engine().DrawK();
    // A DrawK of 1 forces price bars and -1 leaves the choice to the pane: only a price pane that
    // is not intraday gets them. Any other value turns them off.
    return drawK == 1 || (drawK == -1 && pane.PricePane && !pane.Intraday);
}

void TPanePainter::ParseEntries(TChartPane &pane)
{
    formula::TGS &engine = pane.Engine();
    // Price-bar rule: the bars are the first entry of a pane that shows them.
    if (ShowsPriceBars(pane) && engine.FindVar("high") && engine.FindVar("low") && engine.FindVar("open") &&
        engine.FindVar("close")) {
        // This edits the engine's own list, so the cache comparison below already sees the
        // inserted line.
        auto &list = engine.DrawingList();
        if (list.Empty() || list[0] != kPriceBarEntry) list.Insert(0, kPriceBarEntry);
    }
    // Words matched against the text before '='. syline is handled on its own because its argument
    // is "name::style", not a comma list.
    static const std::pair<const char *, Kind> kinds[] = {
        {"ployline", Kind::Ployline}, {"stickline", Kind::Stickline}, {"drawkline", Kind::Drawkline},
        {"drawicon", Kind::Drawicon}, {"drawtext", Kind::Drawtext},   {"partline", Kind::Partline},
        {"colorstick", Kind::Colorstick}, {"volstick", Kind::Volstick}, {"twr", Kind::Twr}, {"btx", Kind::Btx}};
    const formula::TTextList &list = engine.DrawingList();
    // A pane's entries stay parsed while its drawing list reads the same (panes come and
    // go: the parsed lists of closed ones are let go now and then).
    if (m_parsed.size() > 64 && !m_parsed.count(&pane)) m_parsed.clear();
    // A new pane gets an empty record. Its empty lines differ from any non-empty list, so the
    // first paint parses.
    TParsedEntries &parsed = m_parsed[&pane];
    // m_entries is set before the early return, so it points at this pane's entries whether or not
    // they are parsed again.
    m_entries = &parsed.entries;
    // The lines are compared one by one with the last parsed copy. Any change, including a new
    // order, reparses the whole list.
    if (std::equal(list.begin(), list.end(), parsed.lines.begin(), parsed.lines.end())) return;
    parsed.lines.assign(list.begin(), list.end());
    std::vector<Entry> &entries = parsed.entries;
    entries.clear();
    for (const std::string &line : list) {
        Entry e;
        const size_t eq = line.find('=');
        // A line without '=' yields no entry.
        if (eq == std::string::npos) continue;
        const std::string_view kind(line.data(), eq);
        if (kind == "syline") {
            e.kind = Kind::Syline;
            const std::string_view rest = std::string_view(line).substr(eq + 1);
            const size_t sep = rest.find("::");
            e.name = std::string(rest.substr(0, sep));
            // "syline=MA5::linedash" gives name "MA5" and style "linedash". Without "::" the whole
            // rest is the name and the style stays empty.
            if (sep != std::string_view::npos) e.style = std::string(rest.substr(sep + 2));
            // args holds just the name, so Arg(0) gives the series name as it does for the other
            // kinds.
            e.args = {e.name};
        } else {
            for (const auto &[word, k] : kinds)
                if (kind == word) e.kind = k;
            // A kind word not in the table leaves Kind::Unknown, and the line is skipped.
            if (e.kind == Kind::Unknown) continue;
            // The arguments are positional; each Draw routine below reads them by index.
            e.args = formula::SplitFields(std::string_view(line).substr(eq + 1), ",");
        }
        entries.push_back(std::move(e));
    }
}

// Widens top and bottom to the values this entry will draw, so the pane's scale covers them. stick
// is set for entries that draw sticks or volume bars.
void TPanePainter::CountEntry(TChartPane &pane, const Entry &e, const Geometry &g, double &top, double &bottom,
                              bool &stick)
{
    // A series widens the range through g.Span. With numberToo, a plain number widens it too: a
    // drawtext price of 12.5 raises top to at least 12.5.
    const auto count = [&](const std::string &arg, bool numberToo) {
        if (const Tbian *v = Var(pane, arg)) {
            g.Span(*v, top, bottom);
        } else if (numberToo) {
            if (const auto x = Number(pane, arg)) {
                top = std::max(top, *x);
                bottom = std::min(bottom, *x);
            }
        }
    };
    switch (e.kind) {
    case Kind::Syline:
        count(e.name, false);
        // Only "stick" followed by a comma in the style text counts, so a style that ends in
        // "stick" does not set it.
        if (e.style.find("stick,") != std::string::npos) stick = true;
        break;
    case Kind::Stickline:
        count(e.Arg(0), false);
        count(e.Arg(1), false);
        break;
    case Kind::Drawkline:
        // The four arguments are high, low, open and close, in that order.
        for (size_t k = 0; k < 4; ++k) count(e.Arg(k), false);
        break;
    case Kind::Ployline:
        // Only the price series (Arg(1)) is counted. Arg(0) is the condition that marks the bars.
        count(e.Arg(1), false);
        break;
    case Kind::Drawicon:
    case Kind::Drawtext:
        count(e.Arg(1), true);
        break;
    case Kind::Volstick:
        stick = true;
        // Only the volume series counts. Arguments 1 and 2 only choose each bar's colour.
        count(e.Arg(0), false);
        break;
    case Kind::Partline:
    case Kind::Colorstick:
    case Kind::Twr:
    case Kind::Btx:
        count(e.Arg(0), false);
        break;
    case Kind::Unknown:
        break;
    }
}

// Splits the style on commas. "linethick3,linedashdot" gives width 3 and DashDotLine: both the
// linedash and linedashdot tests match that token, and the later one wins.
TPanePainter::Pen TPanePainter::PenOfStyle(formula::TGS &engine, const std::string &style)
{
    Pen pen;
    size_t start = 0;
    // The <= reads the token after the last comma. An empty style reads one empty token and keeps
    // the default pen.
    while (start <= style.size()) {
        size_t end = style.find(',', start);
        if (end == std::string::npos) end = style.size();
        const std::string_view tok = std::string_view(style).substr(start, end - start);
        // Every matching prefix applies, in this order; the last one wins.
        if (tok.starts_with("linedash")) pen.Style = Qt::DashLine;
        if (tok.starts_with("linedot")) pen.Style = Qt::DotLine;
        if (tok.starts_with("linedashdot")) pen.Style = Qt::DashDotLine;
        if (tok.starts_with("linedashdotdot")) pen.Style = Qt::DashDotDotLine;
        if (tok.starts_with("color")) pen.Color = ColorFromBgr(engine.ColorOf(tok));
        if (tok.starts_with("linethick")) {
            // Index 9 is the character right after "linethick". "linethick12" gives width 1, and
            // so do "linethick" and "linethick0".
            const char d = tok.size() > 9 ? tok[9] : 0;
            pen.Width = d >= '1' && d <= '9' ? d - '0' : 1;
        }
        start = end + 1;
    }
    return pen;
}

void TPanePainter::DrawEntry(QPainter &p, QImage &image, TChartPane &pane, const Entry &e, const Geometry &g,
                             const TPaneInput &in)
{
    // The legend stays white except for syline, which takes its pen colour, and partline, which
    // takes its last segment's colour.
    QColor legendColor = kWhite;
    bool drawn = true;
    switch (e.kind) {
    case Kind::Syline: {
        const Pen pen = PenOfStyle(pane.Engine(), e.style);
        legendColor = pen.Color;
        if (const Tbian *v = Var(pane, e.name)) {
            DrawLineSeries(p, image, *v, g, pen, in.ImageTop);
        } else if (const auto value = Number(pane, e.name)) {
            // A name that is a number, not a series, draws a horizontal reference line across the
            // plot at that value. Widths of 1 or less use the hair pen.
            p.setPen(pen.Width <= 1 ? HairPen(p, pen.Color, pen.Style) : QPen(pen.Color, pen.Width, pen.Style));
            const int y = g.Y(*value);
            p.drawLine(g.Left, y, g.P, y);
            return; // a reference line has no legend
        } else {
            // A name that is neither a series nor a number draws nothing and gets no legend.
            drawn = false;
        }
        break;
    }
    case Kind::Ployline:
        // Both the condition and the price must be series; otherwise nothing is drawn and no
        // legend is added.
        drawn = Var(pane, e.Arg(0)) && Var(pane, e.Arg(1));
        if (drawn) DrawPloyline(p, image, pane, e, g, in.ImageTop);
        break;
    case Kind::Partline:
        drawn = Var(pane, e.Arg(0));
        if (drawn) legendColor = DrawPartline(p, image, pane, e, g, in.ImageTop);
        break;
    case Kind::Stickline:
        drawn = Var(pane, e.Arg(0)) && Var(pane, e.Arg(1));
        if (drawn) DrawStickline(p, pane, e, g);
        break;
    case Kind::Colorstick:
        drawn = Var(pane, e.Arg(0));
        if (drawn) DrawColorstick(p, pane, e, g);
        break;
    case Kind::Volstick:
        drawn = Var(pane, e.Arg(0)) && Var(pane, e.Arg(1)) && Var(pane, e.Arg(2));
        if (drawn) DrawVolstick(p, pane, e, g, in.Background);
        break;
    case Kind::Drawicon:
    case Kind::Drawtext:
        drawn = Var(pane, e.Arg(0)) && (Var(pane, e.Arg(1)) || Number(pane, e.Arg(1)));
        // If the condition exists but the price is neither a series nor a number, the price's name
        // is reported through the callback.
        if (Var(pane, e.Arg(0)) && !drawn)
            ReportOnce(QStringLiteral("变量名: ") + QString::fromStdString(e.Arg(1)) + QStringLiteral(" 没有定义!"));
        if (drawn) {
            if (e.kind == Kind::Drawicon) DrawIcons(p, pane, e, g);
            else DrawTexts(p, pane, e, g);
        }
        break;
    case Kind::Twr:
        drawn = Var(pane, e.Arg(0));
        if (drawn) DrawTwr(p, pane, e, g);
        break;
    case Kind::Btx:
        drawn = Var(pane, e.Arg(0));
        if (drawn) DrawBtx(p, pane, e, g);
        break;
    case Kind::Drawkline:
        // All four price series must exist. If any is missing, no bars are drawn and nothing is
        // reported.
        if (Var(pane, e.Arg(0)) && Var(pane, e.Arg(1)) && Var(pane, e.Arg(2)) && Var(pane, e.Arg(3)))
            DrawPriceBars(p, pane, e, g, in.Background);
        return; // price bars have no legend
    case Kind::Unknown:
        return;
    }
    // A legend needs a drawn entry, a pane with its title shown, and a first argument that is a
    // named, non-temporary series.
    if (!drawn || !pane.ShowTitle) return;
    const std::string &first = e.Arg(0);
    if (!Var(pane, first) || IsTemporary(first)) return;
    // The label is the name upper-cased with a colon: "ma5" becomes "MA5:".
    pane.Legends.push_back({QString::fromStdString(formula::ToUpperAscii(first)) + QLatin1Char(':'), first, legendColor});
}

// Draws the points gathered so far as one polyline (blended segments with High) and
// starts a new one.
void TPanePainter::FlushPolyline(QPainter &p, QImage &image, int imageTop, int paneHeight, const QColor &color)
{
    // A lone point draws nothing, since a polyline needs at least two.
    if (m_points.size() > 1) {
        // High mode hands each segment to SmoothLine, which also gets the image. Otherwise
        // QPainter draws the whole run.
        if (m_highMode) {
            for (qsizetype k = 1; k < m_points.size(); ++k)
                SmoothLine(p, image, imageTop, paneHeight, m_points[k - 1], m_points[k], color);
        } else {
            p.drawPolyline(m_points);
        }
    }
    m_points.resize(0);
}

// A polyline through the line points of the visible bars; a missing value breaks it.
void TPanePainter::DrawLineSeries(QPainter &p, QImage &image, const Tbian &v, const Geometry &g, const Pen &pen,
                                  int imageTop)
{
    p.setPen(pen.Width <= 1 ? HairPen(p, pen.Color, pen.Style) : QPen(pen.Color, pen.Width, pen.Style));
    m_points.resize(0);
    const auto flush = [&] { FlushPolyline(p, image, imageTop, g.H, pen.Color); };
    // Drawing stops at the visible end or the series' end, whichever comes first. It starts at
    // g.From, which in a partial paint is later than g.First.
    const int end = std::min(g.End, v.Count);
    for (int i = g.From; i < end; ++i) {
        const double x = v.Values[size_t(i)];
        // Values 1, 2, none, 4, 5 give two runs, 1–2 and 4–5, each flushed separately.
        if (Missing(x)) {
            flush();
            continue;
        }
        m_points.append(QPoint(g.LineX(i), g.Y(x)));
    }
    flush();
}

void TPanePainter::DrawPloyline(QPainter &p, QImage &image, TChartPane &pane, const Entry &e, const Geometry &g,
                                int imageTop)
{
    // DrawEntry has already checked that both series exist.
    const Tbian *cond = Var(pane, e.args[0]), *price = Var(pane, e.args[1]);
    // The line starts at the latest marked bar at or before the first visible one.
    int start = -1;
    // Searches back from the first visible bar (or the series' last bar) for a non-zero mark. With
    // marks at bars 3 and 12 and First at 10, the line runs from bar 3 to bar 12.
    for (int i = std::min(g.First, cond->Count - 1); i >= 0; --i)
        if (cond->Values[size_t(i)] != 0) {
            start = i;
            break;
        }
    p.setPen(HairPen(p, kWhite));
    m_points.resize(0);
    const auto flush = [&] { FlushPolyline(p, image, imageTop, g.H, kWhite); };
    const auto add = [&](int i) {
        double y;
        // A marked bar with no price breaks the line there.
        if (!ValueAt(price, i, y)) {
            flush();
            return;
        }
        m_points.append(QPoint(g.LineX(i), g.Y(y)));
    };
    if (start >= 0) add(start);
    const int end = std::min(g.End, cond->Count);
    // Starting after start keeps the start bar from being added twice. With no earlier mark (start
    // = -1), the loop begins at First.
    for (int i = std::max(g.First, start + 1); i < end; ++i)
        if (cond->Values[size_t(i)] != 0) add(i);
    flush();
}

QColor TPanePainter::DrawPartline(QPainter &p, QImage &image, TChartPane &pane, const Entry &e, const Geometry &g,
                                  int imageTop)
{
    formula::TGS &engine = pane.Engine();
    const Tbian *x = Var(pane, e.args[0]);
    const QColor up = ColorFromBgr(engine.ColorOf(e.Arg(1)));
    const QColor down = ColorFromBgr(engine.ColorOf(e.Arg(2)));
    QColor last = kWhite;
    const int end = std::min(g.End, x->Count);
    // Each segment joins bar i-1 to bar i, so the first segment ends at From + 1.
    for (int i = g.From + 1; i < end; ++i) {
        double a, b;
        // A segment is skipped when either end is missing.
        if (!ValueAt(x, i - 1, a) || !ValueAt(x, i, b)) continue;
        // A rising segment uses the up colour; equal or falling segments use the down colour.
        last = b > a ? up : down;
        const QPoint from(g.LineX(i - 1), g.Y(a)), to(g.LineX(i), g.Y(b));
        if (m_highMode) {
            SmoothLine(p, image, imageTop, g.H, from, to, last);
        } else {
            p.setPen(HairPen(p, last));
            p.drawLine(from, to);
        }
    }
    return last;
}

void TPanePainter::DrawStickline(QPainter &p, TChartPane &pane, const Entry &e, const Geometry &g)
{
    formula::TGS &engine = pane.Engine();
    const Tbian *a = Var(pane, e.args[0]), *b = Var(pane, e.args[1]);
    const QColor up = ColorFromBgr(engine.ColorOf(e.Arg(2)));
    const QColor down = ColorFromBgr(engine.ColorOf(e.Arg(3)));
    for (int i = g.From; i < g.End; ++i) {
        double va, vb;
        if (!ValueAt(a, i, va) || !ValueAt(b, i, vb)) continue;
        // Each stick spans from a to b at the bar's centre. It takes the up colour when a > b and
        // the down colour otherwise, equal values included.
        VLine(p, g.StickX(i), g.Y(va), g.Y(vb), va > vb ? up : down);
    }
}

void TPanePainter::DrawColorstick(QPainter &p, TChartPane &pane, const Entry &e, const Geometry &g)
{
    formula::TGS &engine = pane.Engine();
    const Tbian *x = Var(pane, e.args[0]);
    const QColor up = ColorFromBgr(engine.ColorOf(e.Arg(1)));
    const QColor down = ColorFromBgr(engine.ColorOf(e.Arg(2)));
    // The zero line runs across the plot, and every stick grows from it.
    const int y0 = g.Y(0);
    HLine(p, g.Left, g.P, y0, kWhite);
    // 3-D bars need a bar width B of at least 2 pixels.
    const bool bar3d = pane.ShowBar3d && g.B >= 2;
    for (int i = g.From; i < g.End; ++i) {
        double v;
        if (!ValueAt(x, i, v)) continue;
        const int y = g.Y(v);
        if (!bar3d) {
            VLine(p, g.StickX(i), y, y0, v > 0 ? up : down);
        } else if (v > 0) {
            GradientBar(p, g.X(i), y, g.X(i) + g.B, y0, up);
        } else if (y == y0) {
            HLine(p, g.X(i), g.X(i) + g.B, y0, down);
        } else {
            GradientBar(p, g.X(i), y0, g.X(i) + g.B, y, down);
        }
    }
}

void TPanePainter::DrawVolstick(QPainter &p, TChartPane &pane, const Entry &e, const Geometry &g,
                                const QColor &background)
{
    formula::TGS &engine = pane.Engine();
    const Tbian *vol = Var(pane, e.args[0]), *a = Var(pane, e.args[1]), *b = Var(pane, e.args[2]);
    const QColor up = ColorFromBgr(engine.ColorOf(e.Arg(3)));
    const QColor down = ColorFromBgr(engine.ColorOf(e.Arg(4)));
    const int bottom = g.PlotBottom();
    const bool bar3d = pane.ShowBar3d && g.B >= 2;
    for (int i = g.From; i < g.End; ++i) {
        double v, va, vb;
        if (!ValueAt(vol, i, v) || !ValueAt(a, i, va) || !ValueAt(b, i, vb)) continue;
        // Each bar's colour compares arguments 2 and 1: the bar is rising when the second is above
        // the first.
        const bool rising = vb > va;
        const QColor c = rising ? up : down;
        const int y = g.Y(v), x = g.X(i);
        // With less than one pixel per bar (S < 1), each bar is a single vertical line.
        if (g.S < 1) {
            VLine(p, x, y, bottom, c);
        } else if (bar3d) {
            if (!rising && y == bottom) HLine(p, x, x + g.B, bottom, down);
            else GradientBar(p, x, y, x + g.B, bottom, c);
        } else if (pane.Intraday && !pane.PricePane) {
            // Intraday panes that are not price panes draw thin sticks, shifted one pixel up.
            VLine(p, g.StickX(i), y - 1, bottom - 1, c);
        } else {
            // Rising bars are hollow, filled with the background; falling bars are filled with
            // their own colour.
            Box(p, x, y, x + g.B, bottom, c, rising ? background : c);
        }
    }
}

void TPanePainter::DrawIcons(QPainter &p, TChartPane &pane, const Entry &e, const Geometry &g)
{
    const Tbian *cond = Var(pane, e.args[0]);
    const Tbian *price = Var(pane, e.args[1]);
    // A fixed price is looked up only when the price argument is not a series.
    const auto fixed = price ? std::nullopt : Number(pane, e.args[1]);
    const auto n = Number(pane, e.Arg(2));
    // The icon number comes from Arg(2) and must be below 1e6 in magnitude before it is converted
    // to int. With no icon set or no such number, nothing is drawn.
    const QImage *icon = m_icons && n && std::abs(*n) < 1e6 ? m_icons->Icon(int(*n)) : nullptr;
    if (!icon) return;
    for (int i = g.TextFrom; i < g.End; ++i) {
        double c, y;
        // Only a condition equal to exactly 1 places an icon, unlike ployline's non-zero test.
        if (!ValueAt(cond, i, c) || c != 1) continue;
        // With a price series, a bar whose price is missing is skipped. With a fixed price, every
        // marked bar uses the same height.
        if (price ? !ValueAt(price, i, y) : !fixed) continue;
        p.drawImage(QPoint(g.X(i), g.Y(price ? y : *fixed)), *icon);
    }
}

void TPanePainter::DrawTexts(QPainter &p, TChartPane &pane, const Entry &e, const Geometry &g)
{
    const Tbian *cond = Var(pane, e.args[0]);
    const Tbian *price = Var(pane, e.args[1]);
    const auto fixed = price ? std::nullopt : Number(pane, e.args[1]);
    // The text is the third argument exactly as written.
    const QString text = QString::fromStdString(e.Arg(2));
    for (int i = g.TextFrom; i < g.End; ++i) {
        double c, y;
        if (!ValueAt(cond, i, c) || c != 1) continue;
        if (price ? !ValueAt(price, i, y) : !fixed) continue;
        TextOut(p, m_font, g.X(i), g.Y(price ? y : *fixed), text, kWhite);
    }
}

// A filled bar over bar i between two values: a gradient with a line along its upper edge
// in 3-D mode, otherwise a plain fill. Equal heights make it one pixel high.
void TPanePainter::FilledBar(QPainter &p, const TChartPane &pane, const Geometry &g, int i, double v1, double v2,
                             const QColor &c)
{
    int y1 = g.Y(v1), y2 = g.Y(v2);
    if (y1 > y2) std::swap(y1, y2);
    // Two values that map to the same row still give a bar one pixel high.
    if (y1 == y2) ++y2;
    const int x = g.X(i), x2 = x + g.B;
    // The flat fill is skipped when the bar has no width.
    if (pane.ShowBar3d && g.B > 1) {
        GradientBar(p, x, y1, x2, y2, c);
        HLine(p, x, x2 - 1, y1, c);
    } else if (x2 > x) {
        SolidRect(p, QRect(x, y1, x2 - x, y2 - y1), c);
    }
}

// Fills each bar between its value and the previous one. Then a three-bar turn adds a bar: with
// x2=5, x1=8, x0=6, x1 >= x2 and x0 < x1, so red fills from 8 to max(6, 5) = 6.
void TPanePainter::DrawTwr(QPainter &p, TChartPane &pane, const Entry &e, const Geometry &g)
{
    const Tbian *x = Var(pane, e.args[0]);
    static const QColor red(255, 0, 0), green(0, 255, 0);
    for (int i = g.From; i < g.End; ++i) {
        double x0, x1, x2;
        if (!ValueAt(x, i, x0)) continue;
        // The first visible bar gets no comparison with the previous one, even when earlier data
        // exists.
        if (i > g.First && ValueAt(x, i - 1, x1)) FilledBar(p, pane, g, i, x0, x1, x0 >= x1 ? red : green);
        // The turn test needs three visible bars before the current one.
        if (i - g.First > 2 && ValueAt(x, i - 1, x1) && ValueAt(x, i - 2, x2)) {
            const double m = std::max(x0, x2);
            if (x1 >= x2 && x0 < x1) FilledBar(p, pane, g, i, x1, m, red);
            else if (x1 < x2 && x0 >= x1) FilledBar(p, pane, g, i, x1, m, green);
        }
    }
}

void TPanePainter::DrawBtx(QPainter &p, TChartPane &pane, const Entry &e, const Geometry &g)
{
    const Tbian *x = Var(pane, e.args[0]);
    static const QColor c1(247, 33, 2), c2(0, 153, 0), c3(238, 0, 238), c4(99, 241, 3), c5(252, 252, 252),
        c6(255, 255, 0);
    // Starting at bar 4 keeps i - 4 a valid index. ValueAt still skips bars with any missing value
    // among the five.
    for (int i = std::max(g.From, 4); i < g.End; ++i) {
        double X[5];
        bool ok = true;
        for (int k = 0; k < 5; ++k) ok = ok && ValueAt(x, i - k, X[k]);
        if (!ok) continue;
        // hi and lo cover the current value X[0] and the three before it. X[4] enters only the c5
        // and c6 tests.
        const double hi = std::max({X[0], X[1], X[2], X[3]}), lo = std::min({X[0], X[1], X[2], X[3]});
        // The six colour tests are independent, so several bars can be drawn at one bar, later
        // colours over earlier ones. X = 1, 4, 2, 3 gives c2 (from 2 to 1) and then c6 (from 4 to
        // 2).
        if ((X[0] == hi && (X[1] >= X[2] || X[1] >= X[3])) || (X[1] == hi && (X[2] == lo || X[3] == lo) && X[0] >= X[2]) ||
            (X[2] == hi && X[3] == lo && X[0] >= X[1]) || (X[3] == hi && X[0] >= X[1] && X[0] >= X[2]))
            FilledBar(p, pane, g, i, X[1], X[0], c1);
        if (X[1] == hi && X[0] == lo) FilledBar(p, pane, g, i, X[2], X[0], c2);
        if (X[0] == hi && X[1] == lo) FilledBar(p, pane, g, i, X[2], X[0], c3);
        if ((X[0] == lo && (X[1] < X[2] || X[1] < X[3])) || (X[1] == lo && (X[2] == lo || X[3] == lo) && X[0] < X[2]) ||
            (X[2] == lo && X[3] == lo && X[0] < X[1]) || (X[3] == lo && X[0] < X[1] && X[0] < X[2]))
            FilledBar(p, pane, g, i, X[1], X[0], c4);
        if ((X[1] == lo && X[0] >= X[2]) ||
            (((X[2] == lo && X[1] <= X[3]) || (X[3] == lo && X[1] <= X[2])) && X[2] < X[4] && X[0] >= X[1]))
            FilledBar(p, pane, g, i, X[1], X[2], c5);
        if ((X[1] == hi && X[0] < X[2]) ||
            (((X[2] == hi && X[1] > X[3]) || (X[3] == hi && X[1] > X[2])) && X[2] >= X[4] && X[0] < X[1]))
            FilledBar(p, pane, g, i, X[1], X[2], c6);
    }
}

// ---- price bars ------------------------------------------------------------------

void TPanePainter::DrawPriceBars(QPainter &p, TChartPane &pane, const Entry &e, const Geometry &g,
                                 const QColor &background)
{
    const Tbian *H = Var(pane, e.args[0]), *L = Var(pane, e.args[1]), *O = Var(pane, e.args[2]),
                *C = Var(pane, e.args[3]);
    const bool candles = pane.KStyle == TKStyple::ksBar;
    // The 3-D look applies only to candles, and only when bars are at least 2 pixels wide.
    const bool bar3d = candles && pane.ShowBar3d && g.B >= 2;
    const QColor risePen = candles ? colors::Rise : colors::OhlcRise;
    const QColor fallPen = candles ? colors::CandleFall : colors::OhlcFall;
    int hiBar = -1, loBar = -1;
    double hiVal = 0, loVal = 0;
    // The comparisons are strict, so an equal later high or low keeps the marker on the earlier
    // bar.
    const auto track = [&](int i, double h, double l) {
        if (hiBar < 0 || h > hiVal) {
            hiBar = i;
            hiVal = h;
        }
        if (loBar < 0 || l < loVal) {
            loBar = i;
            loVal = l;
        }
    };
    if (pane.KStyle == TKStyple::ksLine) {
        // A line through the closes at the bars' centres; the markers show the highest
        // and lowest close.
        p.setPen(HairPen(p, colors::CloseLine));
        bool have = false;
        QPoint last;
        for (int i = g.First; i < g.End; ++i) {
            double c;
            // A missing close breaks the line. The next close starts again with a single point.
            if (!ValueAt(C, i, c)) {
                have = false;
                continue;
            }
            const QPoint pt(g.X(i) + g.B / 2, g.Y(c));
            if (have) p.drawLine(last, pt);
            else p.drawPoint(pt);
            last = pt;
            have = true;
            track(i, c, c);
        }
    }
    // The extremes over every visible bar (a partial paint draws only the newest bars).
    for (int i = g.First; i < g.End && pane.KStyle != TKStyple::ksLine; ++i) {
        double h, l, o, c;
        if (ValueAt(H, i, h) && ValueAt(L, i, l) && ValueAt(O, i, o) && ValueAt(C, i, c)) track(i, h, l);
    }
    for (int i = g.From; i < g.End && pane.KStyle != TKStyple::ksLine; ++i) {
        double h, l, o, c;
        if (!ValueAt(H, i, h) || !ValueAt(L, i, l) || !ValueAt(O, i, o) || !ValueAt(C, i, c)) continue;
        // A close equal to the open is drawn as falling.
        const bool rising = c > o;
        const QColor &pen = rising ? risePen : fallPen;
        const int x = g.X(i), cx = x + g.B / 2;
        const int yo = g.Y(o), yc = g.Y(c);
        VLine(p, cx, g.Y(h), g.Y(l), pen);
        if (candles) {
            if (bar3d) {
                // A flat falling candle in 3-D mode is a line. Other 3-D bodies use Rise for
                // rising and Cyan for falling.
                if (!rising && o == c) HLine(p, x, x + g.B, yo, pen);
                else GradientBar(p, x, std::min(yo, yc), x + g.B, std::max(yo, yc) + (yo == yc ? 1 : 0),
                                 rising ? colors::Rise : colors::Cyan);
            } else {
                // A body whose open and close fall on one row gets one extra row so it stays
                // visible.
                Box(p, x, std::min(yo, yc), x + g.B, std::max(yo, yc) + (yo == yc ? 1 : 0), pen,
                    rising ? background : colors::CandleFall);
            }
        } else {
            // Open on the left, close on the right.
            HLine(p, x, cx, yo, pen);
            HLine(p, cx, x + g.B, yc, pen);
        }
    }
    // Both stay -1 when no visible bar has all four values (or no close, in line mode), and then
    // no markers are drawn.
    pane.HighBar = hiBar;
    pane.LowBar = loBar;
    if (hiBar < 0) return;
    // The markers of the highest high and the lowest low point right, or left where the
    // value would run over the price axis.
    const QFontMetrics fm(m_font);
    const QString hiText = pane.ValueText(hiVal), loText = pane.ValueText(loVal);
    p.setPen(HairPen(p, colors::Cyan));
    const int hx = g.X(hiBar) + g.B / 2, hy = g.Y(hiVal);
    const int htw = TextWidth(m_font, hiText);
    // The marker flips left only when pointing right would reach the price axis and the left side
    // fits. With text 50 wide, the span is max(60, 67) = 67.
    const bool hiLeft = hx + std::max(60, 17 + htw) >= g.P - 1 && hx - std::max(60, 17 + htw) >= g.Left;
    const int hs = hiLeft ? -1 : 1;
    const QPoint high[] = {{hx, hy}, {hx + hs * 15, hy + 20}, {hx + hs * 60, hy + 20}};
    p.drawPolyline(high, 3);
    // The text is kept at least 2 pixels left of the price axis.
    const int htx = std::min(hiLeft ? hx - 17 - htw : hx + 17, g.P - 2 - htw);
    TextOut(p, m_font, htx, hy + 5, hiText, colors::Cyan);
    // m_taken records each marker's text box, so the swing labels painted later keep clear of it.
    m_taken.push_back(QRect(htx, hy + 5, htw, fm.height()));
    const int lx = g.X(loBar) + g.B / 2, ly = g.Y(loVal);
    const int ltw = TextWidth(m_font, loText);
    const bool loLeft = lx + std::max(60, 2 + ltw) >= g.P - 1 && lx - std::max(60, 2 + ltw) >= g.Left;
    p.setPen(HairPen(p, colors::Cyan));
    // The low marker is a straight 60-pixel lead, with its text 15 pixels above the value.
    p.drawLine(lx, ly, lx + (loLeft ? -60 : 60), ly);
    const int ltx = std::min(loLeft ? lx - 2 - ltw : lx + 2, g.P - 2 - ltw);
    TextOut(p, m_font, ltx, ly - 15, loText, colors::Cyan);
    m_taken.push_back(QRect(ltx, ly - 15, ltw, fm.height()));
}

// Close-only data: a dot per bar, red above the previous close, cyan otherwise.
void TPanePainter::DrawDots(QPainter &p, TChartPane &pane, const Geometry &g)
{
    const Tbian *close = pane.Engine().FindVar("close");
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int i = g.From; i < g.End; ++i) {
        double c, prev;
        if (!ValueAt(close, i, c)) continue;
        // The first bar, and a bar whose previous close is missing, count as not rising and draw
        // in cyan.
        const bool up = i > 0 && ValueAt(close, i - 1, prev) && c > prev;
        const QColor &color = up ? colors::Rise : colors::Cyan;
        p.setPen(color);
        p.setBrush(color);
        const int x = g.X(i), y = g.Y(c);
        // A circle B pixels wide, centred on the close's row.
        p.drawEllipse(QRect(QPoint(x, y - g.B / 2), QPoint(x + g.B - 1, y + g.B / 2 - 1)));
    }
    p.setBrush(Qt::NoBrush);
}

// ---- swing-point labels ----------------------------------------------------------

void TPanePainter::PaintSwingLabels(QPainter &p, TChartPane &pane, const Geometry &g)
{
    formula::TGS &engine = pane.Engine();
    const Tbian *high = engine.FindVar("high"), *low = engine.FindVar("low");
    // A line of closes has its swings on the closes.
    if (!high || !low || pane.KStyle == TKStyple::ksLine) high = low = engine.FindVar("close");
    if (!high) return;
    const int end = std::min({g.End, high->Count, low->Count});
    // Counts from First, not From, so labels are placed over all visible bars even in a partial
    // paint.
    const int n = end - g.First;
    if (n <= 0) return;
    // The half-window w is at least 10 bars. With 300 visible bars, w = 15 and each window spans
    // 31 bars.
    const int w = std::max(10, n / 20);
    pane.SwingLabelCount = 0;
    m_swingTextsUsed.clear();

    // Sliding window extremes over [i - w, i + w] within the visible bars (a queue of
    // candidates, front first, in a vector: every bar enters and leaves it once).
    const auto windowExtreme = [&](const Tbian *v, bool highest, std::vector<double> &out) {
        out.assign(size_t(n), 0);
        std::vector<int> &queue = m_swingQueue;
        queue.clear();
        size_t front = 0;
        // With >=, a newer equal value pushes out an older one, so the queue keeps one candidate
        // per value.
        const auto better = [&](double a, double b) { return highest ? a >= b : a <= b; };
        const auto val = [&](int k) {
            const double x = v->Values[size_t(g.First + k)];
            // Missing values become the worst possible value, so they never win while the window
            // holds any real value.
            return Missing(x) ? (highest ? -HUGE_VAL : HUGE_VAL) : x;
        };
        int next = 0;
        for (int k = 0; k < n; ++k) {
            // Bars up to k + w enter the window before bar k is read.
            for (; next < n && next <= k + w; ++next) {
                while (queue.size() > front && better(val(next), val(queue.back()))) queue.pop_back();
                queue.push_back(next);
            }
            while (queue[front] < k - w) ++front;
            out[size_t(k)] = val(queue[front]);
        }
    };
    std::vector<double> &hiWin = m_swingHigh, &loWin = m_swingLow;
    windowExtreme(high, true, hiWin);
    windowExtreme(low, false, loWin);
    const double maxHigh = *std::max_element(hiWin.begin(), hiWin.end());
    const double minLow = *std::min_element(loWin.begin(), loWin.end());
    // No labels when every visible bar is missing (maxHigh is then -inf) or the whole range is
    // flat.
    if (!(maxHigh > minLow)) return;

    const QFontMetrics fm(m_swingFont);
    const int th = fm.height();
    // A run of equal highs (or lows) within one window is one swing point: its first bar.
    int lastHigh = -1, lastLow = -1;
    double lastHighValue = 0, lastLowValue = 0;
    for (int k = 0; k < n; ++k) {
        const int i = g.First + k;
        const double h = high->Values[size_t(i)], l = low->Values[size_t(i)];
        bool swingHigh = !Missing(h) && h == hiWin[size_t(k)];
        // A bar that is a swing high is not also a swing low.
        bool swingLow = !swingHigh && !Missing(l) && l == loWin[size_t(k)];
        // With w = 10 and equal highs of 20 at k = 5 and k = 12, the second is dropped because it
        // lies within 2w bars of the first.
        if (swingHigh && lastHigh >= 0 && h == lastHighValue && k - lastHigh <= 2 * w) swingHigh = false;
        if (swingLow && lastLow >= 0 && l == lastLowValue && k - lastLow <= 2 * w) swingLow = false;
        if (!swingHigh && !swingLow) continue;
        if (swingHigh) {
            lastHigh = k;
            lastHighValue = h;
        } else {
            lastLow = k;
            lastLowValue = l;
        }
        const double value = swingHigh ? h : l;
        const auto &[text, tw] = swingText(pane, value);
        // The label centres on the bar's slot, S pixels per bar.
        const int centre = g.Left + int(g.S * (k + 0.5));
        // Keeps the label 2 pixels inside the plot. The max keeps the clamp's bounds ordered when
        // the label is wider than the plot.
        int x = std::clamp(centre - tw / 2, g.Left + 2, std::max(g.Left + 2, g.P - tw - 2));
        const int yv = g.Y(value);
        int y;
        bool pushed;
        if (swingHigh) {
            // High labels sit above their value, low labels below. A label that would cross the
            // plot's top or bottom limit is pinned there and marked as pushed.
            y = yv - th - 2;
            pushed = y < g.Top;
            if (pushed) y = g.Top;
        } else {
            y = yv + 2;
            const int limit = g.H - g.Bottom - th - 2;
            pushed = y > limit;
            if (pushed) y = limit;
        }
        // A pushed label moves right of the bar, by half a slot plus 2 pixels, and gets a lead
        // line.
        if (pushed) x = std::clamp(centre + int(g.S / 2) + 2, g.Left + 2, std::max(g.Left + 2, g.P - tw - 2));
        // A label that would cover another label, a marker or a value box is left out.
        const QRect box(x, y, tw, th);
        if (!TakeRect(box)) continue;
        // The count includes labels placed but not drawn because they lie outside the clip.
        ++pane.SwingLabelCount;
        // Placed whatever the clip (the next labels keep clear of it), drawn where a paint of
        // the newest bars reaches it.
        if (OutsideImageClip(p, box.united(QRect(QPoint(g.LineX(i), yv), QSize(1, 1))).adjusted(-2, -2, 2, 2)))
            continue;
        if (pushed) {
            p.setPen(HairPen(p, colors::SwingLine));
            // The lead starts beside the value, leaving the bar's own pixels alone.
            p.drawLine(g.LineX(i) + 2, yv + (swingHigh ? -2 : 2), x, y + th / 2);
        }
        TextOut(p, m_swingFont, x, y, text, swingHigh ? colors::SwingHigh : colors::SwingLow, Qt::white);
    }
    // The texts used in this paint become the cache for the next; those not used this time are
    // dropped.
    m_swingTexts.swap(m_swingTextsUsed);
    m_swingTextsUsed.clear();
}

// A swing label's text and width: those of the last paint's labels are kept (a paint of
// the newest bars writes the same labels again), the others written and measured anew.
const std::pair<QString, int> &TPanePainter::swingText(const TChartPane &pane, double value)
{
    // A cached text matches only with the same value and the same decimals, so changing
    // ValueDecimals writes the texts again.
    const auto same = [&](const TSwingText &t) { return t.Value == value && t.Decimals == pane.ValueDecimals; };
    auto it = std::find_if(m_swingTexts.begin(), m_swingTexts.end(), same);
    if (it == m_swingTexts.end()) {
        const QString text = pane.ValueText(value);
        m_swingTextsUsed.push_back({value, pane.ValueDecimals, {text, TextWidth(m_swingFont, text)}});
    } else {
        m_swingTextsUsed.push_back(*it);
    }
    // The reference points into m_swingTextsUsed and stays valid only until the next call appends
    // to it.
    return m_swingTextsUsed.back().Text;
}

} // namespace vantrel::chart
