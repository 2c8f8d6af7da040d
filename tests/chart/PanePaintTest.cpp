// What a pane paints: price bars, range and axis, last-price line, time axis, the output
// lines and drawing directives, checked by probing pixels and the recorded geometry.
#include "ChartTestSupport.h"
#include "chart/PanePainter.h"
#include "support/Screens.h"

#include <QMessageBox>
#include <QPainter>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace charttest;
using vantrel::chart::TGP;
using vantrel::chart::TChartPane;
using vantrel::chart::TKStyple;

namespace {

// Pixel probes compare colours exactly, so these must be the exact values the painter writes; a
// colour one unit off fails the check.
const QColor kRed(255, 0, 0), kCandleGreen(0, 201, 0), kBlack(0, 0, 0), kBlue(0, 0, 255), kWhite(255, 255, 255);

// Coordinates are image coordinates; for panes below the first, callers add PaneTop(k) to
// pane-relative rows, while pane 0 starts at row 0 and is probed directly.
QColor At(const QImage &img, int x, int y) { return img.pixelColor(x, y); }

// Bars with given opens and closes (high and low `wick` outside them), one per 30 minutes.
Bars Candles(std::initializer_list<std::pair<double, double>> oc, double wick = 0.002)
{
    // Every bar gets the same date; only the time advances, so the bars stay in one session.
    Bars b;
    // t counts minutes from midnight and is encoded as HHMM, e.g. t = 90 gives (90 / 60) * 100 +
    // 90 % 60 = 130, i.e. 01:30.
    long t = 0;
    for (auto [o, c] : oc) {
        // High is the larger of open and close plus the wick, low the smaller minus it; a wick of
        // 0 makes the range exactly the span of opens and closes.
        b.Add(20240304, (t / 60) * 100 + t % 60, o, std::max(o, c) + wick, std::min(o, c) - wick, c);
        t += 30;
    }
    return b;
}

// A chart of bars with an empty template: the price pane only.
std::unique_ptr<TGP> PriceChart(const Bars &bars, int width = 400, int height = 400)
{
    // The returned pointer owns the chart; the caller renders it when it needs pixels or geometry.
    auto chart = MakeChart(width, height);
    Feed(*chart, bars);
    return chart;
}

// Gives pane k (made visible) a formula of its own.
void SetFormula(TGP &chart, int k, const char *formula)
{
    // A pane index at or beyond the current count raises the count to k + 1, so pane k exists and
    // is shown before its engine is reached.
    if (chart.TechWindows() <= k) chart.SetTechWindows(k + 1);
    // ASSERT inside a void helper only returns from the helper on failure; the calling test goes
    // on, but the failure is still recorded, with the engine's LastError in the message.
    ASSERT_TRUE(chart.Pane(k).Engine().SetFormula(formula)) << formula << ": " << chart.Pane(k).Engine().LastError();
    // Marks the chart for repainting, so the next Render works from the new formula.
    chart.Invalidate();
}

// Left pixel of a bar's slot: Scale pixels per bar counted from FirstBar, plus the plot's left
// edge; e.g. Scale 7, FirstBar 0, bar 2 gives left + 14.
int X(const TChartPane &p, int bar) { return int(p.Scale * (bar - p.FirstBar)) + p.Plot.left(); }
// Body width from slot width: up to 2 the whole slot, up to 8 one pixel less, wider two less; e.g.
// 7 gives 6, 14 gives 12.
int BodyWidth(int s) { return s <= 2 ? s : s <= 8 ? s - 1 : s - 2; }

// Pixels of a colour in a rectangle of the image.
int Count(const QImage &img, const QRect &r, const QColor &c)
{
    // The rectangle is clamped to the image, so a box partly outside it counts only visible
    // pixels; QRect's right and bottom are inclusive.
    int n = 0;
    for (int y = std::max(0, r.top()); y <= std::min(img.height() - 1, r.bottom()); ++y)
        for (int x = std::max(0, r.left()); x <= std::min(img.width() - 1, r.right()); ++x)
            if (img.pixelColor(x, y) == c) ++n;
    return n;
}

} // namespace

TEST(PanePaint, CandlesRisingHollowRedFallingFilledGreen)
{
    // Six bars with the newest close at 1.23, which puts the last-price line at that level; the
    // probes below keep clear of it.
    auto chart = PriceChart(Candles({{1.21, 1.22}, {1.22, 1.20}, {1.20, 1.26}, {1.26, 1.21}, {1.21, 1.21}, {1.21, 1.23}}));
    const QImage img = Render(*chart);
    const TChartPane &pane = chart->Pane(0);
    // X and BodyWidth depend on these two values, so the test stops here if the default layout
    // differs.
    ASSERT_EQ(pane.Scale, 7);
    ASSERT_EQ(pane.FirstBar, 0);
    const int b = BodyWidth(7);
    EXPECT_EQ(b, 6);

    // Bar 2 rises from 1.20 to 1.26: a hollow red box six pixels wide.
    const int x2 = X(pane, 2), yMid = pane.YOf(1.245); // clear of the last-price line at 1.23
    // Red at both outer columns, x2 and x2 + 5, and black one column past the body.
    EXPECT_EQ(At(img, x2, yMid), kRed);
    EXPECT_EQ(At(img, x2 + b - 1, yMid), kRed);
    EXPECT_EQ(At(img, x2 + b, yMid), kBlack);
    EXPECT_EQ(At(img, x2 + 1, yMid), kBlack) << "rising body is hollow";
    // x2 + 3 is the column of the high-low line; inside a hollow body it is not drawn, so it reads
    // black there.
    EXPECT_EQ(At(img, x2 + 3, yMid), kBlack) << "the body hides the high-low line";
    // The high-low line is at x + 3, above the body up to the high.
    EXPECT_EQ(At(img, x2 + 3, pane.YOf(1.262) + 1), kRed);

    // Bar 3 falls from 1.26 to 1.21: a filled green box.
    const int x3 = X(pane, 3), y3 = (pane.YOf(1.26) + pane.YOf(1.21)) / 2;
    // Every column of the body, x3 to x3 + 5, is green on the row halfway between open and close.
    for (int dx = 0; dx < b; ++dx) EXPECT_EQ(At(img, x3 + dx, y3), kCandleGreen) << dx;

    // Bar 4 opens and closes at 1.21: a one-pixel-high green box.
    const int x4 = X(pane, 4), y4 = pane.YOf(1.21);
    EXPECT_EQ(At(img, x4, y4), kCandleGreen);
    EXPECT_EQ(At(img, x4 + b - 1, y4), kCandleGreen);
    // The rows just above and below are not green, proving the box is a single row tall.
    EXPECT_NE(At(img, x4, y4 + 1), kCandleGreen);
    EXPECT_NE(At(img, x4, y4 - 1), kCandleGreen);
    testsupport::saveScreen(chart.get(), QStringLiteral("chart_paint_candles"));
}

TEST(PanePaint, OpenHighLowCloseBarsOpenLeftCloseRight)
{
    auto chart = PriceChart(Candles({{1.21, 1.22}, {1.20, 1.26}, {1.26, 1.21}, {1.22, 1.22}, {1.21, 1.23}}));
    // Switches the price bars from candles to open-high-low-close bars.
    chart->SetKStyle(TKStyple::ksAmericia);
    const QImage img = Render(*chart);
    const TChartPane &pane = chart->Pane(0);
    // The rise and fall colours come from the painter's colour table, not from the candle colours.
    const QColor rise = vantrel::chart::colors::OhlcRise, fall = vantrel::chart::colors::OhlcFall;
    const int x1 = X(pane, 1);
    // The open tick sits at the slot's left column, the close tick five columns right; at the
    // open's level the right column stays black.
    EXPECT_EQ(At(img, x1, pane.YOf(1.20)), rise) << "open tick on the left";
    EXPECT_EQ(At(img, x1 + 5, pane.YOf(1.26)), rise) << "close tick on the right";
    EXPECT_EQ(At(img, x1 + 5, pane.YOf(1.20)), kBlack);
    const int x2 = X(pane, 2);
    EXPECT_EQ(At(img, x2, pane.YOf(1.26)), fall);
    EXPECT_EQ(At(img, x2 + 5, pane.YOf(1.21)), fall);
    // Open equal to close: both ticks on one level.
    const int x3 = X(pane, 3), y3 = pane.YOf(1.22);
    // Open equal to close is painted in the fall colour, both ticks on the same row.
    EXPECT_EQ(At(img, x3, y3), fall);
    EXPECT_EQ(At(img, x3 + 5, y3), fall);
}

TEST(PanePaint, LastPriceLineAtTheNewestClose)
{
    auto chart = PriceChart(Candles({{1.21, 1.22}, {1.22, 1.25}, {1.25, 1.23}}));
    const QImage img = Render(*chart);
    const TChartPane &pane = chart->Pane(0);
    const int y = pane.YOf(1.23);
    // P is taken as the left edge of the 55-pixel axis strip on the right of the chart.
    const int P = chart->width() - 55;
    // The line is blue from just left of the axis back across the plot, and only thin: two rows
    // above it is not blue.
    EXPECT_EQ(At(img, P - 3, y), kBlue);
    EXPECT_EQ(At(img, P - 30, y), kBlue);
    EXPECT_NE(At(img, P - 30, y - 2), kBlue);
    // Its value stands in a button-face box on the axis.
    EXPECT_GT(Count(img, QRect(P + 6, y - 4, 40, 12), QColor(240, 240, 240)), 20);
}

TEST(PanePaint, RangeMarginsAxisStepsAndLabelFormats)
{
    struct Case {
        const char *name;
        const char *formula; // pane 1; empty: the price pane of bars between 1.2 and 1.3
        double top, bottom;
        const char *format;
        int divisor;
        double step;
    };
    // Worked values: the prices span 0.1, so the margin is 0.005; -0.5 to 0.3 spans 0.8, margin
    // 0.04; 25 000 000 is flat, so 0.1 % gives ±25 000 with divisor 10; flat zero has no
    // percentage to take and gets ±0.0001; -5 gets ±0.005; sticks with a trailing style word keep
    // 0 as the bottom, top 1.3 plus 5 % of 1.3.
    const Case cases[] = {
        // A twentieth of the span above and below; price labels at the product's 5 digits.
        {"prices 1.2 to 1.3", "", 1.305, 1.195, "%.5f", 1, 0.02},
        // Pane 1 has room for three divisions: 0.88 / 3 rounds to 0.5, which gives two
        // labels only (-0.5 and 0); the next smaller step, 0.2, gives four.
        {"-0.5 to 0.3", "X:IF(C>O,0.3,0-0.5)", 0.34, -0.54, "%.1f", 1, 0.2},
        // A flat indicator gets 0.1 % of its value above and below.
        {"25 000 000", "X:C*0+25000000", 25025000, 24975000, "%.0f", 10, 20000},
        {"all zero", "X:C*0", 0.0001, -0.0001, "%.5f", 1, 0.00005},
        {"all equal, negative", "X:C*0-5", -4.995, -5.005, "%.3f", 1, 0.005},
        {"sticks start at 0", "X:C,COLORRED,STICK,LINETHICK2", 1.3 + 1.3 * 0.05, 0, "%.1f", 1, 0.5},
        {"a last stick word does not", "X:C,COLORRED,STICK", 1.305, 1.195, "%.2f", 1, 0.05},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(c.formula);
        // Wick 0, so highs and lows add nothing beyond the opens and closes from 1.2 to 1.3.
        auto chart = PriceChart(Candles({{1.2, 1.25}, {1.25, 1.3}, {1.3, 1.2}, {1.2, 1.22}}, 0), 400, 400);
        int k = 0;
        // An empty formula means the price pane is checked; otherwise pane 1, with the chart made
        // taller to give it the room the expected steps assume.
        if (*c.formula) {
            k = 1;
            SetFormula(*chart, 1, c.formula);
            chart->resize(400, 600);
        }
        Render(*chart);
        const TChartPane &pane = chart->Pane(k);
        ASSERT_TRUE(pane.HasRange);
        // Absolute tolerance for the range, relative tolerance for the step, so tiny and huge
        // steps are both checked to nine digits.
        EXPECT_NEAR(pane.Top, c.top, 1e-9);
        EXPECT_NEAR(pane.Bottom, c.bottom, 1e-9);
        EXPECT_EQ(pane.LabelFormat.toStdString(), c.format);
        EXPECT_EQ(pane.Divisor, c.divisor);
        EXPECT_NEAR(pane.AxisStep, c.step, c.step * 1e-9);
        // Holds for every case, including the flat ones where the margin alone separates top and
        // bottom.
        EXPECT_GT(pane.Top, pane.Bottom);
    }
}

TEST(PanePaint, DivisorMarkInRed)
{
    auto chart = PriceChart(Candles({{1.2, 1.25}, {1.25, 1.3}}), 400, 600);
    SetFormula(*chart, 1, "X:C*0+25000000");
    const QImage img = Render(*chart);
    // The mark is looked for in the bottom 30 rows of pane 1's axis strip.
    const int top = chart->PaneTop(1), h = chart->PaneHeight(1), P = chart->width() - 55;
    int red = 0;
    for (int y = top + h - 30; y < top + h; ++y)
        for (int x = P + 1; x < P + 50; ++x) {
            const QColor c = At(img, x, y);
            // Loose thresholds accept any strongly red shade, not one exact colour.
            red += c.red() > 150 && c.green() < 90 && c.blue() < 90;
        }
    EXPECT_GT(red, 5) << "the mark ×10";
}

TEST(PanePaint, AxisStepsNeverFinerThanAPointLabelsAtTheProductsDigits)
{
    // A tight forex range: steps of half a pip, labels at the product's digits.
    Bars b;
    // Forty bars, each 0.00005 above the last with a 0.0003 high-low span, so the whole range is
    // only about 0.0023 wide.
    for (int i = 0; i < 40; ++i) b.Add(20240304, 1000 + i, 1.0850 + i * 0.00005, 1.0852 + i * 0.00005, 1.0849 + i * 0.00005, 1.0851 + i * 0.00005);
    auto chart = PriceChart(b, 500, 400);
    Render(*chart);
    const TChartPane &pane = chart->Pane(0);
    EXPECT_EQ(pane.LabelFormat.toStdString(), "%.5f");
    // Half a pip at five digits: 0.0005.
    EXPECT_NEAR(pane.AxisStep, 0.0005, 1e-12);
    // Three digits: a step of at least 0.001, labels with three decimals.
    chart->SetDigits(3);
    Render(*chart);
    EXPECT_EQ(chart->Pane(0).LabelFormat.toStdString(), "%.3f");
    EXPECT_NEAR(chart->Pane(0).AxisStep, 0.001, 1e-12);
}

TEST(PanePaint, PaneWithoutValuesGetsADefaultRangeAndNoLabels)
{
    auto chart = PriceChart(Candles({{1.2, 1.25}, {1.25, 1.3}}), 400, 600);
    chart->SetTechWindows(2); // pane 1 has no formula
    const QImage img = Render(*chart);
    const TChartPane &pane = chart->Pane(1);
    EXPECT_TRUE(pane.Painted);
    EXPECT_FALSE(pane.HasRange);
    // Without a range no price can be read back for a row, so the optional is empty.
    EXPECT_FALSE(pane.PriceAt(chart->PaneTop(1) + 40).has_value());
    const int P = chart->width() - 55, top = chart->PaneTop(1);
    // No label boxes in pane 1's axis strip, while pane 0's strip has them.
    EXPECT_EQ(Count(img, QRect(P + 10, top + 2, 44, pane.PaneHeight - 4), QColor(240, 240, 240)), 0);
    EXPECT_GT(Count(img, QRect(P + 10, 2, 44, chart->PaneHeight(0) - 4), QColor(240, 240, 240)), 0)
        << "the price pane has its labels";
}

TEST(PanePaint, TimeAxisTicksAndLabelsStayOnAbsoluteBars)
{
    // Two hundred bars, so shifting the left bar by 3 or 5 keeps the view full.
    const Bars bars = RandomWalk(200, 1.2, 3);
    auto chart = PriceChart(bars, 600, 300);
    for (int shift : {0, 3, 5}) {
        SCOPED_TRACE(shift);
        chart->SetLeftBar(40 + shift);
        const QImage img = Render(*chart);
        const TChartPane &pane = chart->Pane(0);
        ASSERT_EQ(pane.FirstBar, 40 + shift);
        // The time axis baseline is 18 rows above the pane's bottom.
        const int base = pane.PaneHeight - 18;
        const QColor line = chart->LineColor();
        for (int i = pane.FirstBar; i < pane.EndBar; ++i) {
            // Slot centre at the default scale of 7; pane 0 starts at row 0, so no PaneTop is
            // added.
            const int cx = X(pane, i) + 7 / 2;
            // Ticks follow the absolute bar index, not the position on screen: every 8th bar a
            // long tick, every other 4th a short one, so scrolling by 3 or 5 must not move them.
            if (i % 8 == 0) EXPECT_EQ(At(img, cx, base + 5), line) << "long tick at bar " << i;
            else if (i % 4 == 0) {
                EXPECT_EQ(At(img, cx, base + 3), line) << "short tick at bar " << i;
                EXPECT_NE(At(img, cx, base + 5), line) << i;
            } else {
                EXPECT_NE(At(img, cx, base + 2), line) << "no tick at bar " << i;
            }
        }
    }
}

TEST(PanePaint, OutputLineStyleAndLegend)
{
    auto chart = PriceChart(RandomWalk(60, 1.2, 5), 500, 500);
    SetFormula(*chart, 1, "MA5:MA(C,5),COLORRED,LINETHICK3");
    const QImage img = Render(*chart);
    const TChartPane &pane = chart->Pane(1);
    const int top = chart->PaneTop(1);
    // The lookup uses the lower-case name, which finds the output named MA5.
    const auto *ma = chart->Pane(1).Engine().FindVar("ma5");
    ASSERT_NE(ma, nullptr);
    // The line is three pixels thick where it runs level.
    int i = pane.FirstBar + 10;
    // Column three pixels into the slot, row of the line's value at that bar within pane 1.
    const int x = X(pane, i) + 3, y = top + pane.YOf(ma->Values[size_t(i)]);
    int run = 0;
    // Counts red rows within four pixels above and below; LINETHICK3 needs at least three.
    for (int dy = -4; dy <= 4; ++dy) run += At(img, x, y + dy) == kRed;
    EXPECT_GE(run, 3);
    ASSERT_EQ(pane.Legends.size(), 1u);
    EXPECT_EQ(pane.Legends[0].Label, QStringLiteral("MA5:"));
    EXPECT_EQ(pane.Legends[0].Color, kRed);
    // The legend starts two pixels right of the title area; red text there proves the colour is
    // applied.
    EXPECT_GT(Count(img, QRect(pane.TitleWidth + 2, top + 2, 120, 14), kRed), 5) << "legend text in red";
}

TEST(PanePaint, ReferenceLineHasNoLegend)
{
    auto chart = PriceChart(Candles({{1.2, 1.25}, {1.25, 1.3}, {1.3, 1.2}}), 400, 500);
    // X:5 is a constant, a reference line: it is painted but gets no legend, so two legends
    // remain.
    SetFormula(*chart, 1, "Y:C*0+4;Z:C*0+6;X:5");
    const QImage img = Render(*chart);
    const TChartPane &pane = chart->Pane(1);
    ASSERT_EQ(pane.Legends.size(), 2u);
    EXPECT_EQ(pane.Legends[0].Label, QStringLiteral("Y:"));
    EXPECT_EQ(pane.Legends[1].Label, QStringLiteral("Z:"));
    // The third output line (magenta by turn) runs across the plot at 5.
    const int y = chart->PaneTop(1) + pane.YOf(5);
    const QColor magenta(255, 0, 255);
    EXPECT_EQ(At(img, 60, y), magenta);
    EXPECT_EQ(At(img, chart->width() - 60, y), magenta);
}

TEST(PanePaint, SticksColourSticksVolumeSticks)
{
    // Bars 0 and 2 rise, 1 and 3 fall.
    const Bars bars = Candles({{1.20, 1.24}, {1.26, 1.22}, {1.21, 1.27}, {1.28, 1.23}});
    const QColor up(255, 0, 0), down(0, 255, 0);
    {
        auto chart = PriceChart(bars, 400, 500);
        SetFormula(*chart, 1, "STICKLINE(C,O,COLORRED,COLORGREEN)");
        const QImage img = Render(*chart);
        const TChartPane &p = chart->Pane(1);
        const int top = chart->PaneTop(1);
        // The sticks run between closes and opens, 1.20 to 1.28, a span of 0.08, so the margin is
        // 0.004.
        EXPECT_NEAR(p.Top, 1.28 + 0.08 * 0.05, 1e-9) << "opens and closes make the range, a twentieth of it above";
        EXPECT_NEAR(p.Bottom, 1.20 - 0.08 * 0.05, 1e-9);
        // Bar 0 rises from 1.20 to 1.24; 1.22 lies inside its stick. Bar 1 falls from 1.26 to
        // 1.22; 1.24 lies inside.
        EXPECT_EQ(At(img, X(p, 0) + 3, top + p.YOf(1.22)), up);
        EXPECT_EQ(At(img, X(p, 1) + 3, top + p.YOf(1.24)), down);
    }
    {
        auto chart = PriceChart(bars, 400, 500);
        // D is C minus 1.25: -0.01 at bar 0 (close 1.24) and 0.02 at bar 2 (close 1.27); probes at
        // half those values lie inside the sticks.
        SetFormula(*chart, 1, "D:=C-1.25;COLORSTICK(D,COLORRED,COLORGREEN)");
        const QImage img = Render(*chart);
        const TChartPane &p = chart->Pane(1);
        const int top = chart->PaneTop(1), y0 = top + p.YOf(0);
        EXPECT_EQ(At(img, chart->width() - 80, y0), kWhite) << "zero line across the plot";
        EXPECT_EQ(At(img, X(p, 2) + 3, top + p.YOf(0.01)), up);
        EXPECT_EQ(At(img, X(p, 0) + 3, top + p.YOf(-0.005)), down);
    }
    {
        auto chart = PriceChart(bars, 400, 500);
        // V is 0.02 at bar 2, yet the stick is drawn from the plot's bottom edge rather than from
        // the zero level.
        SetFormula(*chart, 1, "V:=C-1.25;VOLSTICK(V,O,C,COLORRED,COLORGREEN)");
        const QImage img = Render(*chart);
        const TChartPane &p = chart->Pane(1);
        const int top = chart->PaneTop(1), bottom = top + p.Plot.bottom();
        // Bar 2 rises with a positive value: hollow, standing on the plot's bottom edge,
        // not on 0.
        EXPECT_EQ(At(img, X(p, 2), bottom), up);
        EXPECT_EQ(At(img, X(p, 2), top + p.YOf(0) + 2), up);
        EXPECT_EQ(At(img, X(p, 2) + 2, top + p.YOf(0)), kBlack) << "hollow";
        // Bar 3 falls: filled.
        EXPECT_EQ(At(img, X(p, 3) + 2, bottom - 1), down);
    }
}

TEST(PanePaint, DrawTextAndIconsAtTheirBars)
{
    const Bars bars = Candles({{1.20, 1.21}, {1.21, 1.20}, {1.20, 1.26}, {1.26, 1.25}, {1.25, 1.24}, {1.24, 1.23},
                               {1.23, 1.22}, {1.22, 1.21}, {1.21, 1.20}, {1.20, 1.19}});
    auto chart = PriceChart(bars, 500, 600);
    SetFormula(*chart, 1, "DRAWTEXT(C>O,H,buy)");
    QImage img = Render(*chart);
    const TChartPane &p = chart->Pane(1);
    const int top = chart->PaneTop(1);
    const auto whiteIn = [&](int bar) {
        // White pixels in a 22 by 16 box whose top-left is the bar's slot at the bar's high.
        return Count(img, QRect(X(p, bar), top + p.YOf(bars.high[size_t(bar)]), 22, 16), kWhite);
    };
    EXPECT_GT(whiteIn(2), 3) << "text at the rising bar";
    // Bar 7 falls from 1.22 to 1.21, so C>O is false there and nothing is drawn.
    EXPECT_EQ(whiteIn(7), 0) << "nothing at a falling bar";

    SetFormula(*chart, 1, "DRAWICON(C>O,L,3)");
    img = Render(*chart);
    // Box of the icon at bar 2's slot and low; bar 2 rises from 1.20 to 1.26.
    const QRect icon(X(p, 2), top + p.YOf(bars.low[2]), 16, 16);
    EXPECT_GT(Count(img, icon, QColor(220, 30, 30)), 20) << "the red triangle IC3";
    SetFormula(*chart, 1, "DRAWICON(C>O,L,22)");
    img = Render(*chart);
    // An icon number with no icon draws nothing, without failing the paint.
    EXPECT_EQ(Count(img, icon, QColor(220, 30, 30)), 0) << "IC22 does not exist";
}

TEST(PanePaint, BtxMarksFallingFour)
{
    Bars b;
    // Five flat bars, each one lower than the last: closes 5, 4, 3, 2, 1.
    for (double v : {5.0, 4.0, 3.0, 2.0, 1.0}) b.Add(20240304, 1000, v, v, v, v);
    auto chart = PriceChart(b, 400, 500);
    SetFormula(*chart, 1, "BTX(C)");
    const QImage img = Render(*chart);
    const TChartPane &p = chart->Pane(1);
    // Two columns into bar 4's slot, halfway between the levels 2 and 1.
    const int top = chart->PaneTop(1), x = X(p, 4) + 2, y = top + (p.YOf(2) + p.YOf(1)) / 2;
    EXPECT_EQ(At(img, x, y), QColor(99, 241, 3));
    // None of these colours appear in bar 4's column of the plot.
    for (const QColor c : {QColor(247, 33, 2), QColor(0, 153, 0), QColor(238, 0, 238), QColor(252, 252, 252), QColor(255, 255, 0)})
        EXPECT_EQ(Count(img, QRect(X(p, 4), top + p.Plot.top(), 6, p.Plot.height()), c), 0);
}

TEST(PanePaint, PriceBarsFollowDrawK)
{
    const Bars bars = Candles({{1.20, 1.24}, {1.26, 1.22}, {1.21, 1.27}});
    auto chart = PriceChart(bars, 400, 500);
    SetFormula(*chart, 1, "X:C");
    QImage img = Render(*chart);
    const auto greenIn = [&](int k) {
        // Counts candle green left of the axis strip in pane k; bar 1 falls, so any candles
        // painted there include green.
        return Count(img, QRect(0, chart->PaneTop(k), chart->width() - 55, chart->PaneHeight(k)), kCandleGreen);
    };
    EXPECT_GT(greenIn(0), 0) << "the price pane shows bars without DRAWK";
    EXPECT_EQ(greenIn(1), 0) << "an indicator pane does not";
    SetFormula(*chart, 1, "DRAWK:=TRUE;X:C");
    img = Render(*chart);
    EXPECT_GT(greenIn(1), 0) << "DRAWK:=TRUE adds bars";
    // Pane 0 can also lose its bars through its own formula.
    SetFormula(*chart, 0, "DRAWK:=FALSE;M:C");
    img = Render(*chart);
    EXPECT_EQ(greenIn(0), 0) << "DRAWK:=FALSE removes them";
}

TEST(PanePaint, CloseOnlyDataIsADotChart)
{
    const Bars bars = Candles({{1.20, 1.24}, {1.26, 1.23}, {1.21, 1.27}, {1.27, 1.25}, {1.25, 1.21}});
    auto chart = MakeChart(400, 400);
    // Only date, time and close are loaded; the chart has no open, high or low.
    chart->ResetData();
    chart->LoadSeries(QStringLiteral("date"), bars.date.data(), false, bars.Count(), 1500);
    chart->LoadSeries(QStringLiteral("time"), bars.time.data(), false, bars.Count(), 1500);
    chart->LoadSeries(QStringLiteral("close"), bars.close.data(), true, bars.Count(), 1500);
    QImage img = Render(*chart);
    const TChartPane &p = chart->Pane(0);
    const QColor cyan(0, 255, 255);
    // Dots are red when the close is above the previous one and cyan otherwise; bar 2 (1.27) is
    // above bar 1 (1.23), bar 1 is below bar 0 (1.24), and bar 0 has no previous close.
    EXPECT_EQ(At(img, X(p, 2) + 3, p.YOf(1.27)), kRed) << "close above the previous one";
    EXPECT_EQ(At(img, X(p, 1) + 3, p.YOf(1.23)), cyan);
    EXPECT_EQ(At(img, X(p, 0) + 3, p.YOf(1.24)), cyan) << "the first bar is cyan";
    // Scale 1 gives a body one pixel wide, too narrow for dots, so no red remains in the left part
    // of the price pane.
    chart->SetScale(1); // body width 1: no dots
    img = Render(*chart);
    EXPECT_EQ(Count(img, QRect(0, 0, 40, 380), kRed), 0);
}

TEST(PanePaint, DirectiveWithoutPriceSeriesIsReportedOnceOutsidePaint)
{
    const Bars bars = Candles({{1.20, 1.24}, {1.26, 1.22}, {1.21, 1.27}});
    auto chart = PriceChart(bars, 400, 500);
    // Records every FormulaMessage the chart emits.
    QSignalSpy spy(chart.get(), &TGP::FormulaMessage);
    SetFormula(*chart, 1, "X:C;DRAWICON(C>O,FOO,3)");
    // Three renders, one message: the missing name is reported once, not once per paint.
    for (int k = 0; k < 3; ++k) Render(*chart);
    ASSERT_EQ(spy.count(), 1);
    // The name appears in lower case in the message.
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("变量名: foo 没有定义!"));
    // A plain number stands for a price.
    SetFormula(*chart, 1, "X:C;DRAWICON(C>O,1.25,3)");
    const QImage img = Render(*chart);
    const TChartPane &p = chart->Pane(1);
    EXPECT_GT(Count(img, QRect(X(p, 0), chart->PaneTop(1) + p.YOf(1.25), 16, 16), QColor(220, 30, 30)), 20);
    // The second formula is valid, so no new message is emitted.
    EXPECT_EQ(spy.count(), 1);
}

TEST(PanePaint, MessageBoxOpensFromTheEventLoopNotFromThePaint)
{
    auto chart = PriceChart(Candles({{1.20, 1.24}, {1.26, 1.22}}), 400, 500);
    chart->SetShowMessages(true);
    SetFormula(*chart, 1, "X:C;DRAWTEXT(C>O,BAR,'x')");
    Render(*chart);
    // The chart owns the message boxes it opens, so they are found among its children.
    const auto boxes = [&] { return chart->findChildren<QMessageBox *>().size(); };
    EXPECT_EQ(boxes(), 0) << "nothing is shown during the paint";
    // The box appears only once the event loop runs after the paint.
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes(), 1);
    Render(*chart);
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes(), 1) << "reported once";
}

TEST(PanePaint, MissingValuesBreakLinesAndHugeValuesStayBounded)
{
    const Bars bars = RandomWalk(40, 1.2, 11);
    auto chart = PriceChart(bars, 500, 500);
    // Bar 10 has no value: the line stops before it and starts again after it.
    SetFormula(*chart, 1, "N:=REF(C,0-1000);X:IF(BARSCOUNT(C)=11,N,C)");
    QImage img = Render(*chart);
    const TChartPane &p = chart->Pane(1);
    const int top = chart->PaneTop(1);
    // White pixels in one column across pane 1's plot.
    const auto lineIn = [&](int x) { return Count(img, QRect(x, top + p.Plot.top(), 1, p.Plot.height()), kWhite); };
    // Slot centre plus half a slot is midway between two bars' centres, where a joining segment
    // would cross.
    EXPECT_EQ(lineIn(X(p, 9) + 3 + 3), 0) << "no segment into the missing bar";
    EXPECT_EQ(lineIn(X(p, 10) + 3 + 3), 0) << "no segment out of it";
    EXPECT_GT(lineIn(X(p, 5) + 3 + 3), 0);
    // The missing value adds nothing to the range, so the bottom stays near the closes of about
    // 1.2.
    EXPECT_GT(p.Bottom, 1.0) << "the marker is not part of the range";

    // Enormous and infinite values, with smooth lines: painting ends and stays inside.
    chart->SetHigh(true);
    // POW(10, 400) is beyond double range and becomes infinity; POW(10, 300) is finite but far
    // beyond any pixel.
    SetFormula(*chart, 1, "Y:C;X:IF(BARSCOUNT(C)=12,POW(10,300),IF(BARSCOUNT(C)=14,POW(10,400),C))");
    img = Render(*chart);
    EXPECT_TRUE(chart->Pane(1).HasRange);
    SetFormula(*chart, 1, "X:IF(BARSCOUNT(C)=12,0-POW(10,300),C)");
    img = Render(*chart);
    // With a negative value of 10^300 the top must still be a finite number.
    EXPECT_TRUE(std::isfinite(chart->Pane(1).Top));
}

TEST(PanePaint, DegenerateSizesPaintNothingHarmful)
{
    auto chart = PriceChart(RandomWalk(50, 1.2, 2), 400, 400);
    chart->SetShowBar3d(true);
    chart->SetHigh(true);
    // Empty sizes, sizes smaller than the axis strip and very short panes.
    for (QSize s : {QSize(0, 0), QSize(300, 0), QSize(0, 300), QSize(3, 3), QSize(56, 40), QSize(120, 30)}) {
        chart->resize(s);
        const QImage &img = chart->ChartImage();
        // For an empty size the check only requires that ChartImage returns; otherwise the image
        // matches the widget's size.
        EXPECT_EQ(img.size(), s.isEmpty() ? img.size() : s);
    }
    // A chart without bars: panes with formulas read no bar for their legends.
    auto empty = MakeChart(400, 400);
    // MACD is added to a chart with no bars at all.
    ASSERT_TRUE(empty->AddIndicator(QStringLiteral("MACD"), true));
    Render(*empty);
    EXPECT_TRUE(empty->Pane(1).Legends.empty());
}

TEST(PanePaint, ThreeDimensionalBodiesAndSmoothLines)
{
    auto chart = PriceChart(Candles({{1.20, 1.26}, {1.26, 1.21}, {1.21, 1.21}}), 400, 500);
    // Scale 14 gives a body width of 12.
    chart->SetScale(14);
    chart->SetShowBar3d(true);
    SetFormula(*chart, 1, "X:C");
    chart->SetHigh(true);
    const QImage img = Render(*chart);
    const TChartPane &p = chart->Pane(0);
    const int b = BodyWidth(14), y = (p.YOf(1.26) + p.YOf(1.20)) / 2, x = X(p, 0);
    // The left column of rising bar 0 is pure red; the middle is a darker red with no green.
    EXPECT_EQ(At(img, x, y), kRed) << "the gradient starts in the bar's colour";
    const QColor mid = At(img, x + b / 2, y);
    EXPECT_LT(mid.red(), 255);
    EXPECT_GT(mid.red(), 60);
    EXPECT_EQ(mid.green(), 0);
    // The falling bar's left column is cyan in 3D mode.
    EXPECT_EQ(At(img, X(p, 1), (p.YOf(1.26) + p.YOf(1.21)) / 2), QColor(0, 255, 255)) << "falling: cyan";
    // Smooth lines blend: some pixels of the line are neither black nor white.
    const TChartPane &q = chart->Pane(1);
    int blended = 0;
    for (int yy = chart->PaneTop(1) + q.Plot.top(); yy < chart->PaneTop(1) + q.Plot.bottom(); ++yy) {
        const QColor c = At(img, X(q, 0) + 10, yy);
        // Grey pixels with equal red and green come from the white line blended with the black
        // background.
        if (c != kBlack && c != kWhite && c.red() == c.green()) ++blended;
    }
    EXPECT_GT(blended, 0);
    testsupport::saveScreen(chart.get(), QStringLiteral("chart_paint_3d_smooth"));
}

// The panes are painted with solid rectangles written straight into the chart's RGB32
// image; through QPainter on an image of another format they must come out the same,
// pixel for pixel: candles, 3D bodies, gradient sticks, smooth lines, labels, axis.
TEST(PanePaint, DirectFillsMatchThePainter)
{
    // Both painting paths: flat bars with polylines, and 3D bars with smooth lines.
    for (const bool threeD : {false, true}) {
        SCOPED_TRACE(threeD ? "3D bars and smooth lines" : "flat bars and polylines");
        auto chart = PriceChart(RandomWalk(300, 1.2, 9), 900, 600);
        chart->SetScale(5);
        chart->SetShowBar3d(threeD);
        chart->SetHigh(threeD);
        SetFormula(*chart, 1, "DIFF:EMA(C,12)-EMA(C,26);DEA:EMA(DIFF,9);M:2*(DIFF-DEA),COLORSTICK;");
        SetFormula(*chart, 2, "X:C;STICKLINE(C>O,C,O,2,0);VOLSTICK(100*(H-L),O,C);");
        // The chart's own image, filled directly, converted so both sides compare as RGB32.
        const QImage direct = chart->ChartImage().convertToFormat(QImage::Format_RGB32);

        vantrel::chart::TPanePainter painter;
        // An image of another format makes the painter draw through QPainter, giving the result to
        // compare with.
        QImage through(chart->size(), QImage::Format_ARGB32_Premultiplied);
        // Each pane is painted with the same inputs the chart uses: clip to its rows, then shift
        // the origin to its top, so pane coordinates start at 0.
        for (int k = 0; k < chart->TechWindows(); ++k) {
            TChartPane &pane = chart->Pane(k);
            vantrel::chart::TPaneInput in;
            in.Width = chart->width();
            in.Height = pane.PaneHeight;
            in.ImageTop = chart->PaneTop(k);
            in.FirstBar = pane.FirstBar;
            in.Scale = pane.Scale;
            in.PriceDigits = chart->Digits();
            in.Background = chart->Color();
            in.LineColor = chart->LineColor();
            in.StkName = chart->StkName();
            in.StkLabel = chart->StkLabel();
            in.Week = chart->Week();
            in.Focused = chart->hasFocus();
            QPainter p(&through);
            p.setClipRect(0, in.ImageTop, in.Width, in.Height);
            p.translate(0, in.ImageTop);
            painter.Paint(p, through, pane, in);
        }
        const QImage expected = through.convertToFormat(QImage::Format_RGB32);
        int differing = 0;
        // Only rows down to the last pane's bottom are compared.
        const int rows = chart->PaneTop(chart->TechWindows() - 1) + chart->Pane(chart->TechWindows() - 1).PaneHeight;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < direct.width(); ++x)
                if (direct.pixel(x, y) != expected.pixel(x, y)) ++differing;
        EXPECT_EQ(differing, 0);
    }
}
