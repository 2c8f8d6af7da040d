// The drawing tools: figures placed with a press, a drag and a release of the left button
// on the price pane, stored in bar and price coordinates, painted on the pane, previewed
// while the pointer moves, and the ways a figure in the making is cancelled.
#include "ChartTestSupport.h"
#include "GPTestSupport.h"
#include "ModalScript.h"
#include "chart/AddString.h"
#include "chart/FigurePainter.h"
#include "chart/FlatGP.h"
#include "support/Screens.h"

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

using namespace charttest;
using vantrel::chart::TFigureFrame;
using vantrel::chart::TGP;
using vantrel::chart::XXLine;
namespace tools = vantrel::chart::tools;

namespace {

const QColor kGrey = tools::Color;

// n bars swinging between 1.21 and 1.29, with the lowest low 1.2000 at bar 10 and the
// highest high 1.3000 at bar 60: the price pane's range is 1.2000 to 1.3065.
Bars BarsBetween(int n)
{
    Bars b;
    for (int i = 0; i < n; ++i) {
        const double mid = 1.25 + 0.035 * std::sin(i / 7.0);
        const double o = mid - 0.002, c = mid + (i % 2 ? 0.003 : -0.003);
        double h = std::max(o, c) + 0.001, l = std::min(o, c) - 0.001;
        if (i == 10) l = 1.2;
        if (i == 60) h = 1.3;
        b.Add(20240304 + i / 48, (i % 48) / 2 * 100 + (i % 2) * 30, o, h, l, c);
    }
    return b;
}

std::unique_ptr<TGP> PriceChart(int width = 800, int height = 460, int bars = 100)
{
    auto chart = MakeChart(width, height);
    Feed(*chart, BarsBetween(bars));
    Render(*chart);
    return chart;
}

TFigureFrame Frame(TGP &chart) { return TFigureFrame::Of(chart.Pane(0)); }

void Drag(TGP &chart, QPoint from, QPoint to)
{
    QTest::mousePress(&chart, Qt::LeftButton, {}, from);
    MoveWithButton(chart, (from + to) / 2);
    MoveWithButton(chart, to);
    QTest::mouseRelease(&chart, Qt::LeftButton, {}, to);
}

bool IsGrey(const QImage &img, int x, int y)
{
    return x >= 0 && y >= 0 && x < img.width() && y < img.height() && img.pixelColor(x, y) == kGrey;
}

// Grey within one pixel of (x, y).
bool NearGrey(const QImage &img, int x, int y)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (IsGrey(img, x + dx, y + dy)) return true;
    return false;
}

// Share of the points of the segment from a to b that have grey within one pixel.
double GreyShare(const QImage &img, QPointF a, QPointF b)
{
    const int n = int(std::max(std::abs(b.x() - a.x()), std::abs(b.y() - a.y())));
    if (n == 0) return 0;
    int hits = 0;
    for (int k = 0; k <= n; ++k) {
        const QPointF p = a + (b - a) * (double(k) / n);
        hits += NearGrey(img, int(std::lround(p.x())), int(std::lround(p.y())));
    }
    return double(hits) / (n + 1);
}

int GreyCount(const QImage &img, const QRect &r)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) n += IsGrey(img, x, y);
    return n;
}

// Rows of the plot that hold a long grey line: (row, grey pixels in it).
std::vector<int> GreyRows(const QImage &img, const TFigureFrame &f, int minimum)
{
    std::vector<int> rows;
    for (int y = f.T; y <= f.B; ++y)
        if (GreyCount(img, QRect(f.L, y, f.R - f.L + 1, 1)) >= minimum) rows.push_back(y);
    return rows;
}

} // namespace

// Every tool stores one figure in bar and price coordinates (prices as doubles, from the
// rows of the last paint), is disarmed, and paints its figure on the price pane.
TEST(DrawingTools, EveryToolPlacesAndPaintsItsFigure)
{
    struct Case {
        int code;
        const char *screen;
        QPoint from, to; // pixels in the price pane
        int minimumGrey; // grey pixels its figure leaves at least
    } cases[] = {
        {tools::LineTrend, "drawing_trend_line", {150, 300}, {400, 150}, 300},
        {tools::Arc, "drawing_arc", {200, 120}, {330, 260}, 200},
        {tools::GoldenSection, "drawing_golden_section", {300, 380}, {360, 120}, 2000},
        {tools::Percentage, "drawing_percentage_lines", {300, 350}, {360, 200}, 1500},
        {tools::FibonacciTime, "drawing_fibonacci_time", {120, 300}, {120, 300}, 1500},
        {tools::SpeedResistance, "drawing_speed_resistance", {150, 350}, {350, 200}, 400},
        {tools::GannFan, "drawing_gann_fan", {150, 350}, {350, 200}, 600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.screen);
        auto chart = PriceChart();
        const TFigureFrame f = Frame(*chart);
        const int axisGrey = GreyCount(chart->ChartImage(), QRect(f.R + 1, 0, chart->width() - f.R - 1, chart->height()));
        chart->StartDrawing(c.code, tools::Color);
        ASSERT_TRUE(chart->DrawingTool().Armed);
        Drag(*chart, c.from, c.to);
        EXPECT_FALSE(chart->DrawingTool().Armed);
        ASSERT_EQ(chart->Pane(0).Drawings.size(), 1u);
        const XXLine &line = chart->Pane(0).Drawings[0];
        EXPECT_EQ(line.ToolCode, c.code);
        EXPECT_EQ(line.Color, kGrey);
        EXPECT_EQ(line.PenWidth, 1);
        EXPECT_EQ(line.Bar[0], f.BarAt(c.from.x()));
        EXPECT_EQ(line.Bar[1], f.BarAt(c.to.x()));
        EXPECT_EQ(line.Price[0], f.PriceAt(c.from.y()));
        EXPECT_EQ(line.Price[1], f.PriceAt(c.to.y()));
        EXPECT_EQ(line.Bar[2], f.BarAt(0)) << "point 2 holds the control's origin";
        const QImage img = chart->ChartImage();
        EXPECT_GE(GreyCount(img, QRect(0, 0, f.R + 1, f.B + 1)), c.minimumGrey);
        const QRect axis(f.R + 1, 0, chart->width() - f.R - 1, chart->height());
        EXPECT_EQ(GreyCount(img, axis), axisGrey) << "figures stay off the price axis";
        testsupport::saveScreen(chart.get(), QLatin1String(c.screen));
    }
}

// A figure is drawn through the centres of its bars at its prices, wherever the chart is
// scrolled or zoomed.
TEST(DrawingTools, FigureKeepsItsBarsAcrossScrollAndZoom)
{
    auto chart = MakeChart(800, 460);
    Feed(*chart, RandomWalk(400, 1.25, 7));
    chart->SetLeftBar(150); // scrolled back into history
    Render(*chart);
    ASSERT_EQ(chart->LeftBar(), 150);
    chart->StartDrawing(tools::LineTrend, tools::Color);
    Drag(*chart, {203, 320}, {413, 140});
    ASSERT_EQ(chart->Pane(0).Drawings.size(), 1u);
    const XXLine line = chart->Pane(0).Drawings[0];
    EXPECT_EQ(line.Bar[0], 150 + 203 / 7);
    const auto throughItsPoints = [&] {
        const QImage img = Render(*chart);
        const TFigureFrame f = Frame(*chart);
        for (int k = 0; k < 2; ++k) {
            const QPoint p = f.PointOf(line.Bar[k], line.Price[k]);
            if (p.x() < f.L || p.x() > f.R || p.y() < f.T || p.y() > f.B) continue;
            EXPECT_TRUE(NearGrey(img, p.x(), p.y())) << "point " << k << " at " << p.x() << "," << p.y();
        }
    };
    throughItsPoints();
    chart->SetLeftBar(130);
    throughItsPoints();
    QTest::keyClick(chart.get(), Qt::Key_Up); // zoom in
    EXPECT_EQ(chart->Scale(), 14);
    throughItsPoints();
    QTest::keyClick(chart.get(), Qt::Key_Down);
    QTest::keyClick(chart.get(), Qt::Key_Down);
    EXPECT_EQ(chart->Scale(), 3);
    throughItsPoints();
    testsupport::saveScreen(chart.get(), QStringLiteral("drawing_trend_line_zoomed_out"));
    EXPECT_EQ(chart->Pane(0).Drawings[0].Bar[0], line.Bar[0]) << "stored in bars and prices";
    EXPECT_EQ(chart->Pane(0).Drawings[0].Price[0], line.Price[0]);
}

// Dragged from a low at 1.2000 to a high at 1.3000, read back from the pixels: the base
// and 100 % lines at those prices, 61.8 % near 1.262, and nothing beyond 100 % (those
// levels do not fit). Dragged over a small range, every level beyond 100 % shows.
TEST(DrawingTools, GoldenSectionLevelsReadBackFromPixels)
{
    // With an indicator pane below, the price pane's bottom row lies in the pane (with a
    // single pane it is the time axis strip).
    auto chart = MakeChart(800, 560);
    chart->AddIndicator(QStringLiteral("MACD"), false);
    Feed(*chart, BarsBetween(100));
    Render(*chart);
    TFigureFrame f = Frame(*chart);
    ASSERT_NEAR(f.Pbottom, 1.2 - 0.1 * 0.05, 1e-9);
    ASSERT_NEAR(f.Ptop, 1.3 + 0.1 * 0.05, 1e-9);
    const int yLow = f.PointOf(10, 1.2).y(), yHigh = f.PointOf(60, 1.3).y();
    chart->StartDrawing(tools::GoldenSection, tools::Color);
    Drag(*chart, {200, yLow}, {330, yHigh});
    QImage img = chart->ChartImage();
    const double pixel = (f.Ptop - f.Pbottom) / (f.B - f.T);
    std::vector<int> rows = GreyRows(img, f, 150);
    ASSERT_FALSE(rows.empty());
    const auto price = [&](int row) { return f.PriceAt(row); };
    EXPECT_NEAR(price(rows.back()), 1.2, pixel) << "the base line";
    EXPECT_NEAR(price(rows.front()), 1.3, pixel) << "the 100 % line, the highest: no level beyond it fits";
    bool found618 = false;
    for (int row : rows) found618 |= std::abs(price(row) - 1.2618) <= pixel;
    EXPECT_TRUE(found618) << "the 61.8 % line near 1.262";
    EXPECT_EQ(rows.size(), 7u) << "base, 23.6, 38.2, 50, 61.8, 80.9 and 100 %";
    testsupport::saveScreen(chart.get(), QStringLiteral("drawing_golden_section_1200_1300"));

    chart->ClearDrawings();
    const int y125 = f.PointOf(0, 1.25).y(), y126 = f.PointOf(0, 1.26).y();
    chart->StartDrawing(tools::GoldenSection, tools::Color);
    Drag(*chart, {200, y125}, {330, y126});
    img = chart->ChartImage();
    rows = GreyRows(img, f, 150);
    EXPECT_EQ(rows.size(), 12u) << "every level fits: base, 100 % and ten levels";
    const XXLine &line = chart->Pane(0).Drawings.at(0);
    EXPECT_NEAR(price(rows.front()), line.Price[0] + (line.Price[1] - line.Price[0]) * 2.618, pixel)
        << "261.8 % lies beyond the 100 % line";
    testsupport::saveScreen(chart.get(), QStringLiteral("drawing_golden_section_all_levels"));
}

// Fibonacci time lines from bar n stand at n, n+1, n+2, n+4, n+7, n+12, n+20, ...
TEST(DrawingTools, FibonacciTimeLinesStandAtFibonacciBars)
{
    auto chart = PriceChart(900, 460, 120);
    const TFigureFrame f = Frame(*chart);
    const int n = f.FirstBar + 5, s = f.Scale;
    const QPoint at = f.PointOf(n, 1.25);
    chart->StartDrawing(tools::FibonacciTime, tools::Color);
    Drag(*chart, at, at);
    const QImage img = chart->ChartImage();
    const int mid = (f.T + f.B) / 2;
    const auto lineAtBar = [&](int bar) {
        const int x = (bar - f.FirstBar) * s + s / 2 + f.L - 1;
        return GreyCount(img, QRect(x, f.T + 20, 1, f.B - f.T - 20)) >= f.B - f.T - 22 && IsGrey(img, x, mid);
    };
    for (int offset : {0, 1, 2, 4, 7, 12, 20, 33, 54, 88}) EXPECT_TRUE(lineAtBar(n + offset)) << "bar n+" << offset;
    for (int offset : {3, 5, 6, 8, 13, 21}) EXPECT_FALSE(lineAtBar(n + offset)) << "bar n+" << offset;
    testsupport::saveScreen(chart.get(), QStringLiteral("drawing_fibonacci_time_from_bar_5"));
}

// A Gann fan from p0 to a p1 100 pixels right and 100 pixels up: the solid ray at 45
// degrees, dotted rays through (x1, y0-50), (x1, y0-33), (x1, y0-25), (x1, y0-12) and
// (x0+50, y1), (x0+33, y1), (x0+25, y1), (x0+12, y1).
TEST(DrawingTools, GannFanOfTheHundredByHundredExample)
{
    auto chart = MakeChart(800, 460);
    Feed(*chart, BarsBetween(100));
    chart->SetScale(10); // 100 pixels are ten bars
    Render(*chart);
    const TFigureFrame f = Frame(*chart);
    const QPoint p0 = f.PointOf(f.FirstBar + 10, 1.23);
    const QPoint p1(p0.x() + 100, p0.y() - 100);
    chart->StartDrawing(tools::GannFan, tools::Color);
    Drag(*chart, p0, p1);
    ASSERT_EQ(chart->Pane(0).Drawings.size(), 1u);
    const XXLine &line = chart->Pane(0).Drawings[0];
    EXPECT_EQ(f.PointOf(line.Bar[0], line.Price[0]), p0);
    EXPECT_EQ(f.PointOf(line.Bar[1], line.Price[1]), p1) << "a stored point gives its pixels back";
    const QImage img = chart->ChartImage();
    const int x0 = p0.x(), y0 = p0.y(), x1 = p1.x(), y1 = p1.y();
    EXPECT_GE(GreyShare(img, p0, p1), 0.98) << "the solid ray at 45 degrees";
    EXPECT_GE(GreyShare(img, p0, QPoint(x0, f.T)), 0.98) << "the vertical line up to the top";
    EXPECT_GE(GreyShare(img, p0, QPoint(f.R, y0)), 0.98) << "the horizontal line to the right edge";
    for (int d : {50, 33, 25, 12}) {
        EXPECT_GE(GreyShare(img, p0, QPoint(x1, y0 - d)), 0.5) << "dotted ray through (x1, y0-" << d << ")";
        EXPECT_GE(GreyShare(img, p0, QPoint(x0 + d, y1)), 0.5) << "dotted ray through (x0+" << d << ", y1)";
    }
    EXPECT_LT(GreyShare(img, p0, QPoint(x1, y0 - 40)), 0.5) << "no ray through (x1, y0-40)";
    testsupport::saveScreen(chart.get(), QStringLiteral("drawing_gann_fan_100_by_100"));
}

// Fans and speed-resistance lines dragged to the left, and a level trend line, stay in
// the list but draw nothing.
TEST(DrawingTools, DegenerateFiguresAreKeptButNotDrawn)
{
    const struct {
        int code;
        QPoint from, to;
    } cases[] = {
        {tools::GannFan, {350, 300}, {200, 200}},
        {tools::SpeedResistance, {350, 300}, {350, 150}},
        {tools::LineTrend, {150, 250}, {400, 250}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        auto chart = PriceChart();
        const int before = GreyCount(chart->ChartImage(), chart->rect());
        chart->StartDrawing(c.code, tools::Color);
        Drag(*chart, c.from, c.to);
        EXPECT_EQ(chart->Pane(0).Drawings.size(), 1u);
        EXPECT_EQ(GreyCount(chart->ChartImage(), chart->rect()), before);
    }
}

// While the pointer moves, the figure follows it on the overlay: the panes are not
// painted again. Ratio labels and the text wait for the release.
TEST(DrawingTools, FigureBeingPlacedIsPreviewedOverThePanes)
{
    auto chart = PriceChart();
    const int before = GreyCount(chart->ChartImage(), chart->rect());
    chart->StartDrawing(tools::GannFan, tools::Color);
    QTest::mousePress(chart.get(), Qt::LeftButton, {}, {150, 350});
    QCoreApplication::processEvents();
    const int renders = chart->PaneRenderCount();
    MoveWithButton(*chart, {250, 280});
    MoveWithButton(*chart, {350, 200});
    QImage shown = chart->grab().toImage();
    EXPECT_EQ(chart->PaneRenderCount(), renders) << "moves repaint the overlay only";
    EXPECT_GE(GreyShare(shown, QPoint(150, 350), QPoint(350, 200)), 0.95);
    EXPECT_EQ(GreyCount(chart->ChartImage(), chart->rect()), before) << "nothing stored yet";
    testsupport::saveScreen(chart.get(), QStringLiteral("drawing_preview_gann_fan"));
    QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, {350, 200});
    EXPECT_EQ(chart->Pane(0).Drawings.size(), 1u);
}

// The text tool asks for its text, colour and size after the release; cancelling still
// stores the figure, with the tool's colour and no text.
TEST(DrawingTools, TextToolTakesTheTextDialog)
{
    auto chart = PriceChart();
    ModalScript script;
    script.Then([](QWidget *w) {
        auto *dialog = qobject_cast<vantrel::chart::TAddStr *>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("添加文字"));
        EXPECT_EQ(dialog->FontSize(), 8);
        dialog->Memo()->setPlainText(QStringLiteral("支撑 1.2050\nSupport"));
        dialog->SizeEdit()->setValue(12);
        dialog->SetTextColor(QColor(255, 255, 0));
        testsupport::saveScreen(dialog, QStringLiteral("drawing_text_dialog"));
        QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    });
    chart->StartDrawing(tools::Text, tools::Color);
    Drag(*chart, {200, 150}, {200, 150});
    ASSERT_EQ(chart->Pane(0).Drawings.size(), 1u);
    const XXLine &line = chart->Pane(0).Drawings[0];
    EXPECT_EQ(line.Text, QStringLiteral("支撑 1.2050\nSupport"));
    EXPECT_EQ(line.FontSize, 12);
    EXPECT_EQ(line.Color, QColor(255, 255, 0));
    const QImage img = chart->ChartImage();
    int yellow = 0;
    for (int y = 150; y < 200; ++y)
        for (int x = 200; x < 320; ++x) yellow += img.pixelColor(x, y) == QColor(255, 255, 0);
    EXPECT_GT(yellow, 40) << "the text, top left at the press";
    testsupport::saveScreen(chart.get(), QStringLiteral("drawing_text"));

    script.Then([](QWidget *w) { qobject_cast<QDialog *>(w)->reject(); });
    chart->StartDrawing(tools::Text, tools::Color);
    Drag(*chart, {300, 250}, {300, 250});
    ASSERT_EQ(chart->Pane(0).Drawings.size(), 2u);
    EXPECT_TRUE(chart->Pane(0).Drawings[1].Text.isEmpty());
    EXPECT_EQ(chart->Pane(0).Drawings[1].Color, kGrey);
    EXPECT_TRUE(script.Unexpected.isEmpty());
}

// Only the left button places a figure; a press outside the price pane is ignored and
// the tool stays armed; the pointer is kept inside the plot.
TEST(DrawingTools, LeftButtonInThePricePaneOnlyAndPointerKeptInThePlot)
{
    auto chart = MakeChart(800, 500);
    chart->AddIndicator(QStringLiteral("MACD"), false);
    Feed(*chart, BarsBetween(100));
    Render(*chart);
    ASSERT_EQ(chart->TechWindows(), 2);
    const TFigureFrame f = Frame(*chart);
    chart->StartDrawing(tools::LineTrend, tools::Color);

    QTest::mousePress(chart.get(), Qt::RightButton, {}, {200, 200});
    QTest::mouseRelease(chart.get(), Qt::RightButton, {}, {300, 100});
    EXPECT_TRUE(chart->DrawingTool().Armed);
    EXPECT_EQ(chart->DrawingTool().Points, 0);

    const QPoint inMacd(200, chart->PaneTop(1) + 40);
    const int active = chart->ActivePane();
    QTest::mousePress(chart.get(), Qt::LeftButton, {}, inMacd);
    EXPECT_TRUE(chart->DrawingTool().Armed) << "a press in another pane leaves the tool armed";
    EXPECT_EQ(chart->DrawingTool().Points, 0);
    EXPECT_EQ(chart->ActivePane(), active) << "and does nothing else";
    QTest::mousePress(chart.get(), Qt::LeftButton, {}, {200, chart->height() - 5});
    EXPECT_EQ(chart->DrawingTool().Points, 0) << "nor does one on the time axis strip";
    QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, inMacd);
    EXPECT_TRUE(chart->Pane(0).Drawings.empty());

    // Dragged down into the MACD pane and right onto the axis: the end stays in the plot.
    QTest::mousePress(chart.get(), Qt::LeftButton, {}, {150, 100});
    MoveWithButton(*chart, {780, chart->PaneTop(1) + 60});
    EXPECT_EQ(chart->DrawingTool().Pos[1], QPoint(f.R, f.B));
    QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, {790, chart->height() - 2});
    ASSERT_EQ(chart->Pane(0).Drawings.size(), 1u);
    EXPECT_EQ(chart->Pane(0).Drawings[0].Bar[1], f.BarAt(f.R));
    EXPECT_DOUBLE_EQ(chart->Pane(0).Drawings[0].Price[1], f.Pbottom);
}

// Escape, a loss of the focus, or a move that shows the release was lost drop the figure
// being placed and disarm the tool; nothing stays stuck.
TEST(DrawingTools, EscapeFocusLossAndLostReleaseCancel)
{
    auto chart = PriceChart();
    const auto start = [&] {
        Focus(*chart);
        chart->StartDrawing(tools::LineTrend, tools::Color);
        QTest::mousePress(chart.get(), Qt::LeftButton, {}, {200, 300});
        MoveWithButton(*chart, {260, 200});
        ASSERT_EQ(chart->DrawingTool().Points, 1);
        ASSERT_GT(GreyShare(chart->grab().toImage(), QPoint(200, 300), QPoint(260, 200)), 0.9) << "the preview";
    };
    const auto cancelled = [&] {
        EXPECT_FALSE(chart->DrawingTool().Armed);
        EXPECT_EQ(chart->DrawingTool().Points, 0);
        QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, {260, 200});
        EXPECT_TRUE(chart->Pane(0).Drawings.empty());
        EXPECT_LT(GreyShare(chart->grab().toImage(), QPoint(200, 300), QPoint(260, 200)), 0.2) << "no preview left";
    };
    start();
    QTest::keyClick(chart.get(), Qt::Key_Escape);
    cancelled();

    start();
    chart->clearFocus();
    cancelled();

    start();
    MoveTo(*chart, {280, 180}); // no button held: the release went elsewhere
    cancelled();

    chart->StartDrawing(tools::LineTrend, tools::Color);
    QTest::keyClick(chart.get(), Qt::Key_Escape);
    EXPECT_FALSE(chart->DrawingTool().Armed) << "Escape also disarms a tool that has no point yet";
}

// "删除画线" and ClearDrawings remove every figure.
TEST(DrawingTools, DeleteDrawingsMenuRemovesEveryFigure)
{
    auto chart = PriceChart();
    const int before = GreyCount(chart->ChartImage(), chart->rect());
    for (int code : {tools::LineTrend, tools::GannFan}) {
        chart->StartDrawing(code, tools::Color);
        Drag(*chart, {150, 300}, {350, 200});
    }
    ASSERT_EQ(chart->Pane(0).Drawings.size(), 2u);
    chart->PreparePopupMenu({300, 200});
    chart->PopupMenu()->findChild<QAction *>(QStringLiteral("mnuDelLine"))->trigger();
    EXPECT_TRUE(chart->Pane(0).Drawings.empty());
    EXPECT_EQ(GreyCount(chart->ChartImage(), chart->rect()), before);
}
