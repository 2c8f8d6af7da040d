// The chart control's layout: pane heights, the visible range with its free right margin,
// zoom, scrolling by drag, border drag, and the state a first paint sets up.
#include "ChartTestSupport.h"
#include "GPTestSupport.h"

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

using namespace charttest;
using vantrel::chart::TGP;

namespace {

// Collects PaneHeight for each pane from 0 to TechWindows()-1, so a whole layout can be compared
// as one vector.
std::vector<int> Heights(TGP &chart)
{
    std::vector<int> h;
    for (int k = 0; k < chart.TechWindows(); ++k) h.push_back(chart.PaneHeight(k));
    return h;
}

} // namespace

TEST(GPLayout, DefaultPaneHeights)
{
    struct Case {
        int panes, height;
        std::vector<int> heights;
    };
    // The price pane gets two shares and every other pane one, and any leftover pixels go to the
    // last pane. For 2 panes at 400: 400*2/3 = 266, leaving 134. For 4 panes at 401: 5 shares of
    // 80 give 160, 80, 80, and the last pane takes 81. For 10 panes at 550: 11 shares of 50.
    const Case cases[] = {
        {1, 400, {400}},
        {3, 400, {200, 100, 100}},
        {2, 400, {266, 134}},
        {4, 401, {160, 80, 80, 81}},
        {10, 550, {100, 50, 50, 50, 50, 50, 50, 50, 50, 50}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.panes);
        auto chart = MakeChart(400, c.height);
        chart->SetTechWindows(c.panes);
        EXPECT_EQ(Heights(*chart), c.heights);
        // Only the last pane draws the bottom strip.
        for (int k = 0; k < c.panes; ++k) EXPECT_EQ(chart->Pane(k).ShowBottom, k == c.panes - 1) << k;
    }
}

TEST(GPLayout, PaneCountIsClampedAndAltDigitsSetIt)
{
    auto chart = MakeChart(400, 400);
    // The pane count is held between 1 and 10, so 0 and -3 give 1 and 11 gives 10.
    chart->SetTechWindows(0);
    EXPECT_EQ(chart->TechWindows(), 1);
    chart->SetTechWindows(11);
    EXPECT_EQ(chart->TechWindows(), 10);
    chart->SetTechWindows(-3);
    EXPECT_EQ(chart->TechWindows(), 1);
    // Alt plus a digit sets the pane count, and Alt+0 stands for ten.
    QTest::keyClick(chart.get(), Qt::Key_0, Qt::AltModifier);
    EXPECT_EQ(chart->TechWindows(), 10) << "Alt + 0 gives ten panes";
    QTest::keyClick(chart.get(), Qt::Key_3, Qt::AltModifier);
    EXPECT_EQ(chart->TechWindows(), 3);
    // After shrinking from ten panes to three, Pane(9) can still be read, and only pane 2, now the
    // last, shows the bottom strip.
    EXPECT_FALSE(chart->Pane(0).ShowBottom);
    EXPECT_TRUE(chart->Pane(2).ShowBottom);
    EXPECT_FALSE(chart->Pane(9).ShowBottom);
}

TEST(GPLayout, ResizeScalesHeightsAndStartsAfreshFromZero)
{
    auto chart = MakeChart(400, 400);
    chart->SetTechWindows(3);
    // Resizing scales the current heights, so doubling the height to 800 doubles 200/100/100.
    chart->resize(400, 800);
    EXPECT_EQ(Heights(*chart), (std::vector<int>{400, 200, 200}));
    // At 401 rows the scaled heights fall one pixel short of the total, and that pixel goes to the
    // last pane.
    chart->resize(400, 401);
    EXPECT_EQ(Heights(*chart), (std::vector<int>{200, 100, 101})) << "a small shortfall goes to the last pane";
    chart->resize(400, 0);
    // After a zero height there is nothing to scale from, so the default split is rebuilt.
    chart->resize(400, 400);
    EXPECT_EQ(Heights(*chart), (std::vector<int>{200, 100, 100})) << "from a zero height: the default layout";
}

TEST(GPLayout, FewBarsStartAtTheLeftEdge)
{
    // The test treats 55 pixels of the width as lying outside the plot, so the plot is 750 wide:
    // 50 free pixels plus 100 bars at 7 pixels.
    auto chart = MakeChart(55 + 50 + 7 * 100, 300); // room for 100 bars
    Feed(*chart, RandomWalk(30, 1.2, 1));
    const QImage img = Render(*chart);
    EXPECT_EQ(chart->LeftBar(), 0);
    EXPECT_EQ(chart->Pane(0).FirstBar, 0);
    // Only 30 bars are fed, so all of them show from bar 0.
    EXPECT_EQ(chart->Pane(0).EndBar, 30);
}

TEST(GPLayout, NewestBarsShowWithFiftyPixelsFree)
{
    auto chart = MakeChart(55 + 50 + 7 * 100, 300);
    Feed(*chart, RandomWalk(300, 1.2, 1));
    Render(*chart);
    const auto &pane = chart->Pane(0);
    // The newest 100 of 300 bars fill 700 pixels, so LeftBar is 200. Below, P = 750 and
    // 7*(299-200)+7 = 700, which leaves the 50 free pixels.
    EXPECT_EQ(chart->LeftBar(), 200);
    EXPECT_EQ(pane.EndBar, 300);
    const int P = chart->width() - 55;
    EXPECT_EQ(P - (7 * (299 - pane.FirstBar) + 7), 50);
}

TEST(GPLayout, ZoomSequencesAndRefusals)
{
    auto chart = MakeChart(805, 300);
    Feed(*chart, RandomWalk(300, 1.2, 1));
    Render(*chart);
    std::vector<int> seen{chart->Scale()};
    for (int k = 0; k < 3; ++k) {
        chart->ZoomOut();
        seen.push_back(chart->Scale());
    }
    // ZoomOut halves with integer division: 7, 3, 1, and it stays at 1.
    EXPECT_EQ(seen, (std::vector<int>{7, 3, 1, 1})) << "zooming out at 1 does nothing";
    seen.clear();
    for (int k = 0; k < 3; ++k) {
        chart->ZoomIn();
        seen.push_back(chart->Scale());
    }
    // ZoomIn doubles: 1, 2, 4, 8.
    EXPECT_EQ(seen, (std::vector<int>{2, 4, 8}));
    chart->SetScale(7);
    seen.clear();
    for (int k = 0; k < 7; ++k) {
        chart->ZoomIn();
        seen.push_back(chart->Scale());
    }
    // From 7 it doubles to 224. 112*6 = 672 is under the 750-pixel plot, so 224 is still allowed,
    // but 224*6 = 1344 reaches it and later calls change nothing.
    EXPECT_EQ(seen, (std::vector<int>{14, 28, 56, 112, 224, 224, 224})) << "stops once Scale x 6 reaches the width";
    Render(*chart);
    // At 224 only 750/224 = 3 bars fit, fewer than four, so the next paint halves the width to
    // 112.
    EXPECT_EQ(chart->Scale(), 112) << "fewer than four bars fit: the paint halves the width";
}

TEST(GPLayout, ZoomKeepsTheNewestBarInPlace)
{
    auto chart = MakeChart(805, 300);
    Feed(*chart, RandomWalk(300, 1.2, 1));
    // freeRight paints, checks that the newest bar is shown, and returns the plot width minus the
    // pixels that FirstBar..299 use, for example 750 - 700 = 50 at 7 pixels per bar.
    const auto freeRight = [&] {
        Render(*chart);
        const auto &pane = chart->Pane(0);
        EXPECT_EQ(pane.EndBar, 300);
        return (chart->width() - 55) - (pane.Scale * (299 - pane.FirstBar) + pane.Scale);
    };
    EXPECT_EQ(freeRight(), 50);
    chart->ZoomIn();
    EXPECT_EQ(freeRight(), 50);
    chart->ZoomOut();
    chart->ZoomOut();
    // Two zoom-outs give 14, 7 and then 3. 700 pixels is not a whole number of 3-pixel bars, so
    // the margin may differ from 50 by up to one bar.
    EXPECT_NEAR(freeRight(), 50, 3);
}

TEST(GPLayout, DragMovesOneBarPerBarWidthNeverBelowZero)
{
    auto chart = MakeChart(805, 300);
    Feed(*chart, RandomWalk(300, 1.2, 1));
    Render(*chart);
    ASSERT_TRUE(chart->hasFocus());
    // A 70-pixel drag to the right at 7 pixels per bar moves the view 10 bars older: 200 becomes
    // 190.
    QTest::mousePress(chart.get(), Qt::LeftButton, {}, QPoint(300, 100));
    MoveWithButton(*chart, QPoint(370, 100));
    QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, QPoint(370, 100));
    EXPECT_EQ(chart->LeftBar(), 190) << "dragging right 70 pixels shows ten bars older";
    // Three drags of 700 pixels (100 bars each) stop at the first bar.
    for (int k = 0; k < 3; ++k) {
        // Each 700-pixel drag moves 100 bars: 190, 90, then 0, where it stops.
        QTest::mousePress(chart.get(), Qt::LeftButton, {}, QPoint(100, 100));
        MoveWithButton(*chart, QPoint(800, 100));
        QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, QPoint(800, 100));
    }
    EXPECT_EQ(chart->LeftBar(), 0);
}

TEST(GPLayout, BorderDragKeepsBothPanesAboveTwentyPixels)
{
    auto chart = MakeChart(400, 400);
    Feed(*chart, RandomWalk(50, 1.2, 1));
    chart->SetTechWindows(3);
    Render(*chart);
    // The border between panes 0 and 1 lies at rows 199 and 200.
    QTest::mousePress(chart.get(), Qt::LeftButton, {}, QPoint(100, 200));
    // Pressing on border row 200 and dragging to 279 gives pane 0 279 rows and leaves pane 1 with
    // 300-279 = 21. Dragging one row further would leave 20, so the move is refused and the
    // heights stay. Pane 2 is never touched.
    MoveWithButton(*chart, QPoint(100, 279));
    EXPECT_EQ(Heights(*chart), (std::vector<int>{279, 21, 100}));
    MoveWithButton(*chart, QPoint(100, 280));
    EXPECT_EQ(Heights(*chart), (std::vector<int>{279, 21, 100})) << "20 pixels is too small";
    QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, QPoint(100, 280));
    QTest::mousePress(chart.get(), Qt::LeftButton, {}, QPoint(100, 279));
    // The border now lies at row 279. Dragging it up to 21 swaps the sizes to 21/279, and row 20
    // is refused the same way.
    MoveWithButton(*chart, QPoint(100, 21));
    EXPECT_EQ(Heights(*chart), (std::vector<int>{21, 279, 100}));
    MoveWithButton(*chart, QPoint(100, 20));
    EXPECT_EQ(Heights(*chart), (std::vector<int>{21, 279, 100}));
    QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, QPoint(100, 20));
}

TEST(GPLayout, ATickLeavesAScrolledBackViewAndFollowsTheNewestBars)
{
    auto chart = MakeChart(805, 300);
    Feed(*chart, RandomWalk(300, 1.2, 1));
    // The view is scrolled back to bar 50, and a tick on the close series leaves it there.
    chart->SetLeftBar(50);
    Render(*chart);
    EXPECT_EQ(chart->LeftBar(), 50);
    chart->UpdateSeries(QStringLiteral("close"), false, true, 1.25);
    Render(*chart);
    EXPECT_EQ(chart->LeftBar(), 50) << "the view holds still";
    // After ScrollToNewest the next tick shows the newest 100 bars again: LeftBar 200 and EndBar
    // 300.
    chart->ScrollToNewest();
    chart->UpdateSeries(QStringLiteral("close"), false, true, 1.26);
    Render(*chart);
    EXPECT_EQ(chart->LeftBar(), 200);
    EXPECT_EQ(chart->Pane(0).EndBar, 300);
}

TEST(GPLayout, LoadTakesTheNewestBarsUpToItsCapacity)
{
    auto chart = MakeChart(805, 300);
    const Bars b = RandomWalk(2000, 1.2, 4);
    Feed(*chart, b);
    // 2000 bars are fed but only the newest 1500 are kept, so index 0 holds input bar 500 and
    // index 1499 holds input bar 1999.
    EXPECT_EQ(chart->BarCount(), 1500);
    const auto *close = chart->Pane(0).Engine().FindVar("close");
    EXPECT_EQ(close->Values[1499], b.close[1999]);
    EXPECT_EQ(close->Values[0], b.close[500]);
}

TEST(GPLayout, FirstPaintStartsFromTheCurrentScaleAndWidth)
{
    // Built on the stack instead of with MakeChart, so the chart has never been painted; the scale
    // and left bar set before its first paint must survive that paint.
    TGP chart0; // never painted yet
    TGP *chart = &chart0;
    chart->resize(805, 300);
    Feed(*chart, RandomWalk(300, 1.2, 1));
    chart->SetScale(14);
    chart->SetLeftBar(20);
    Render(*chart);
    EXPECT_EQ(chart->Scale(), 14);
    EXPECT_EQ(chart->LeftBar(), 20) << "no right-edge correction against a scale that was never painted";
}

TEST(GPLayout, PricesAtThePointerOnlyAfterAPaint)
{
    auto chart = MakeChart(400, 400);
    Feed(*chart, RandomWalk(50, 1.2, 1));
    // Before any paint there is no mapping from rows to prices, so PriceAt returns nothing.
    EXPECT_FALSE(chart->PriceAt(0, 100).has_value());
    Render(*chart);
    const auto price = chart->PriceAt(0, 100);
    ASSERT_TRUE(price.has_value());
    const auto &pane = chart->Pane(0);
    // The price falls linearly from Top at Plot.top() by (Top-Bottom)/Plot.height() per row, and
    // YOf maps it back to within one row.
    EXPECT_NEAR(*price, pane.Top - (100 - pane.Plot.top()) * (pane.Top - pane.Bottom) / pane.Plot.height(), 1e-12);
    EXPECT_NEAR(pane.YOf(*price), 100, 1);
}

TEST(GPLayout, NarrowControlHalvesTheBarWidthAtEachPaint)
{
    TGP chart0; // never painted yet
    TGP *chart = &chart0;
    // The control is only 100 pixels wide. Each forced paint halves the bar width once: 3, then 1,
    // and it stays at 1.
    chart->resize(100, 300);
    Feed(*chart, RandomWalk(50, 1.2, 1));
    Render(*chart);
    EXPECT_EQ(chart->Scale(), 3);
    chart->Invalidate();
    Render(*chart);
    EXPECT_EQ(chart->Scale(), 1);
    chart->Invalidate();
    Render(*chart);
    EXPECT_EQ(chart->Scale(), 1);
}

// Ticks are painted as the grids show them: the first after a quiet spell at once, a
// steady stream at most every 100 ms (not at every display frame).
TEST(GPLayout, TicksArePaintedAtOnceThenEveryHundredMilliseconds)
{
    auto chart = MakeChart(600, 400);
    Feed(*chart, RandomWalk(200, 1.2, 4));
    Render(*chart);
    // Waiting 150 ms, longer than the 100 ms interval, makes the next tick the first one after a
    // quiet spell.
    QTest::qWait(150); // a quiet spell
    const double last = chart->Pane(0).Engine().FindVar("close")->Values[199];
    int renders = chart->PaneRenderCount();
    chart->UpdateSeries(QStringLiteral("close"), false, true, last + 0.001);
    // 90 ms is shorter than the interval, so a paint within it shows the first tick was not held
    // back.
    EXPECT_TRUE(QTest::qWaitFor([&] { return chart->PaneRenderCount() > renders; }, 90))
        << "the first tick after a quiet spell is painted without waiting for the interval";

    renders = chart->PaneRenderCount();
    QElapsedTimer clock;
    clock.start();
    // For 600 ms, close updates are sent about every 2 ms. The values cycle through nine small
    // offsets, so successive updates keep changing the close.
    for (int i = 0; clock.elapsed() < 600; ++i) {
        chart->UpdateSeries(QStringLiteral("close"), false, true, last + 0.0001 * (i % 9));
        QTest::qWait(2);
    }
    const int painted = chart->PaneRenderCount() - renders;
    EXPECT_GE(painted, 3) << "a steady stream keeps being shown";
    // At most one paint per 100 ms, plus one: for 600 ms that is at most 7.
    EXPECT_LE(painted, int(clock.elapsed() / 100) + 1) << "at most one paint per 100 ms";
}
