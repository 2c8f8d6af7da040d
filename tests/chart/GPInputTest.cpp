// The chart control under the pointer and the keyboard: hit test, double-click, wheel,
// cross-hair and its labels, the keyboard cursor, the quick display and the intraday flag.
#include "ChartTestSupport.h"
#include "GPTestSupport.h"
#include "support/Screens.h"

#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace charttest;
using vantrel::chart::TGP;
using vantrel::chart::TWeiStyle;

namespace {

// Builds the chart most tests start from. MACD and then KDJ are added only while the template
// holds fewer than panes-1 names, so 1 pane adds none, 2 adds MACD and 3 adds both. The chart is
// then fed a seeded random walk, focused and painted once, so the layout fields the tests read
// (FirstBar, Plot, Scale) already exist.
std::unique_ptr<TGP> FocusedChart(int panes = 3, int bars = 300, int width = 805, int height = 400)
{
    auto chart = MakeChart(width, height);
    for (const char *name : {"MACD", "KDJ"})
        if (chart->Template().size() + 1 < panes) chart->AddIndicator(QLatin1String(name), false);
    // With bars set to 0 nothing is fed, which leaves an empty chart for the no-bars key test.
    if (bars > 0) Feed(*chart, RandomWalk(bars, 1.2, 9));
    chart->SetTechWindows(panes);
    Focus(*chart);
    Render(*chart);
    return chart;
}

} // namespace

TEST(GPInput, HitTestAreas)
{
    auto chart = FocusedChart(3, 50, 400, 400); // panes 200, 100, 100
    struct Case {
        QPoint pt;
        TWeiStyle area;
    };
    // Rows 199, 200 and 299 lie on the two borders and give the split area wsKSize, while rows 198
    // and 201 already belong to the panes. At x=30 a border row gives wsNone, and row 390 gives
    // wsGS3 rather than the tab strip. x=360 in the price pane gives wsNone while there are three
    // panes.
    const Case cases[] = {
        {{100, 50}, TWeiStyle::wsGS1},   {{100, 250}, TWeiStyle::wsGS2}, {{100, 350}, TWeiStyle::wsGS3},
        {{100, 199}, TWeiStyle::wsKSize}, {{100, 200}, TWeiStyle::wsKSize}, {{100, 299}, TWeiStyle::wsKSize},
        {{30, 200}, TWeiStyle::wsNone},   {{100, 390}, TWeiStyle::wsTab},  {{30, 390}, TWeiStyle::wsGS3},
        {{360, 50}, TWeiStyle::wsNone},   {{100, 201}, TWeiStyle::wsGS2}, {{100, 198}, TWeiStyle::wsGS1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(int(chart->HitTest(c.pt)), int(c.area)) << c.pt.x() << "," << c.pt.y();
    // With one pane the same points are read again: x=360 now counts as the price pane, and row
    // 390 at x=100 is still the tab strip.
    chart->SetTechWindows(1);
    EXPECT_EQ(int(chart->HitTest({100, 100})), int(TWeiStyle::wsGS1));
    EXPECT_EQ(int(chart->HitTest({360, 50})), int(TWeiStyle::wsGS1)) << "one pane: the whole control";
    EXPECT_EQ(int(chart->HitTest({100, 390})), int(TWeiStyle::wsTab));
    // The split cursor over a border.
    chart->SetTechWindows(3);
    // Row 200 is a border row of the three-pane layout, so the pointer shows the vertical split
    // cursor there; row 100 is inside the price pane and gives the arrow back.
    MoveTo(*chart, {100, 200});
    EXPECT_EQ(chart->cursor().shape(), Qt::SplitVCursor);
    MoveTo(*chart, {100, 100});
    EXPECT_EQ(chart->cursor().shape(), Qt::ArrowCursor);
}

TEST(GPInput, PressActivatesThePaneAndTakesTheFocus)
{
    auto chart = FocusedChart(3, 50, 400, 400);
    // Focus is cleared first, so hasFocus afterwards can only come from the press.
    chart->clearFocus();
    QTest::mousePress(chart.get(), Qt::LeftButton, {}, QPoint(100, 250));
    QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, QPoint(100, 250));
    EXPECT_TRUE(chart->hasFocus());
    // Row 250 falls in the second pane (rows 200 to 299), which is index 1.
    EXPECT_EQ(chart->ActivePane(), 1);
    EXPECT_TRUE(chart->Pane(1).Active);
    EXPECT_FALSE(chart->Pane(0).Active);
}

TEST(GPInput, DoubleClickTogglesTheCrossHairOnThePricePaneOnly)
{
    auto chart = FocusedChart(3, 50, 400, 400);
    // The spy counts every double-click, whatever the pane. Each emission carries the area that
    // was hit, so the second one (row 250) reports wsGS2.
    QSignalSpy spy(chart.get(), &TGP::ONGPDBClick);
    QTest::mouseDClick(chart.get(), Qt::LeftButton, {}, QPoint(100, 50));
    EXPECT_TRUE(chart->ShowCursor());
    QTest::mouseDClick(chart.get(), Qt::LeftButton, {}, QPoint(100, 250));
    EXPECT_TRUE(chart->ShowCursor()) << "not from an indicator pane";
    QTest::mouseDClick(chart.get(), Qt::LeftButton, {}, QPoint(100, 50));
    EXPECT_FALSE(chart->ShowCursor());
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(int(spy.at(1).at(0).value<TWeiStyle>()), int(TWeiStyle::wsGS2));
    // With ShowHint off, a double-click on the price pane no longer switches the cross-hair on.
    chart->SetShowHint(false);
    QTest::mouseDClick(chart.get(), Qt::LeftButton, {}, QPoint(100, 50));
    EXPECT_FALSE(chart->ShowCursor()) << "ShowHint off: no cross-hair command";
}

TEST(GPInput, WheelRaisesItsEvents)
{
    auto chart = FocusedChart(1, 50, 400, 300);
    QSignalSpy up(chart.get(), &TGP::ONMouseWheelUp), down(chart.get(), &TGP::ONMouseWheelDown);
    for (int delta : {120, -120, 120}) {
        // The wheel event is built by hand with the same point in local and global coordinates, an
        // empty pixel delta and a purely vertical angle delta of one notch (120 or -120).
        QWheelEvent e(QPointF(100, 100), QPointF(chart->mapToGlobal(QPoint(100, 100))), {}, QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(chart.get(), &e);
    }
    // The deltas +120, -120 and +120 give two ONMouseWheelUp emissions and one ONMouseWheelDown.
    EXPECT_EQ(up.count(), 2);
    EXPECT_EQ(down.count(), 1);
    // 7 is the bar width FocusedChart leaves, so an unchanged Scale shows that the wheel only
    // emits its signals.
    EXPECT_EQ(chart->Scale(), 7) << "the wheel itself does not zoom";
}

TEST(GPInput, CrossHairFollowsThePointerOnTheOverlayOnly)
{
    auto chart = FocusedChart(3);
    chart->SetShowCursor(true);
    // Draining the events first runs the paint that SetShowCursor asked for, so it stays out of
    // the render count baseline.
    QCoreApplication::processEvents();
    const int renders = chart->PaneRenderCount();
    MoveTo(*chart, {300, 120});
    // This first capture puts the cross-hair at (300,120) on screen, so the checks below can show
    // that its old lines were erased.
    QImage img = OnScreen(*chart);
    MoveTo(*chart, {420, 150});
    MoveTo(*chart, {500, 250});
    img = OnScreen(*chart);
    // Three moves and two captures left the pane render count unchanged, so the cross-hair is
    // drawn on an overlay only.
    EXPECT_EQ(chart->PaneRenderCount(), renders) << "no pane was painted again";
    const QColor white(255, 255, 255);
    // The pointer now sits at (500,250). Row 250 holds the horizontal line, and column 500 holds
    // the vertical line in the price pane (row 100) and in the last pane (row 350).
    EXPECT_EQ(img.pixelColor(10, 250), white) << "horizontal line at the pointer";
    EXPECT_EQ(img.pixelColor(500, 100), white) << "vertical line through the price pane";
    EXPECT_EQ(img.pixelColor(500, 350), white) << "and through the last pane";
    EXPECT_NE(img.pixelColor(10, 120), white) << "the old horizontal line is gone";
    EXPECT_NE(img.pixelColor(300, 60), white) << "the old vertical line is gone";
    testsupport::saveScreen(chart.get(), QStringLiteral("chart_crosshair"));

    // The price label is the price under the pointer, not a bar's.
    const auto price = chart->PriceAt(1, 250);
    ASSERT_TRUE(price.has_value());
    // PriceAt(1, 250) maps the pointer's row in pane 1 to a price, and the cursor price must equal
    // it exactly rather than a bar's close.
    EXPECT_DOUBLE_EQ(chart->Pane(1).CursorPrice, *price);
    // The legends show the bar under the pointer.
    const int bar = (500 - 0) / 7 + chart->Pane(0).FirstBar;
    EXPECT_EQ(chart->Pane(0).CursorBar, bar);
}

TEST(GPInput, PointerWithoutFocusNamesItsBarAndLeavingShowsTheNewest)
{
    auto chart = FocusedChart(1);
    chart->SetShowCursor(true);
    MoveTo(*chart, {400, 100});
    Render(*chart);
    const int first = chart->Pane(0).FirstBar;
    // At 7 pixels per bar, x=400 is bar 400/7 = 57 after FirstBar.
    EXPECT_EQ(chart->Pane(0).CursorBar, first + 400 / 7);
    chart->clearFocus();
    // With the focus gone, a Leave event makes the legends fall back to the newest visible bar,
    // EndBar-1.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(chart.get(), &leave);
    Render(*chart);
    EXPECT_EQ(chart->Pane(0).CursorBar, chart->Pane(0).EndBar - 1) << "no pointer: the newest bar shown";
    chart->SetShowCursor(false);
    // With the cross-hair off and no focus, the move alone sets CursorBar to 200/7 = 28 after
    // FirstBar, before any paint.
    MoveTo(*chart, {200, 100});
    EXPECT_EQ(chart->Pane(0).CursorBar, first + 200 / 7) << "without the focus the pointer names its bar at once";
    Render(*chart);
    EXPECT_EQ(chart->Pane(0).CursorBar, first + 200 / 7) << "and keeps it through paints";
    // The cross-hair follows the pointer without a click.
    chart->SetShowCursor(true);
    // With the cross-hair back on, x=300 gives bar 300/7 = 42 after FirstBar, with no click
    // needed.
    MoveTo(*chart, {300, 100});
    Render(*chart);
    EXPECT_EQ(chart->Pane(0).CursorBar, first + 300 / 7) << "the cross-hair follows without a click";
}

TEST(GPInput, QuickDisplayRaisedWithTheBarUnderTheCursor)
{
    auto chart = FocusedChart(1);
    QSignalSpy spy(chart.get(), &TGP::OnShowKLineEvent);
    chart->SetShowCursor(true);
    // x = 7*10+3 = 73 lies 3 pixels inside bar 10, whose pixels are 70 to 76 at 7 per bar, so the
    // quick display names FirstBar+10.
    MoveTo(*chart, {7 * 10 + 3, 100});
    Render(*chart);
    ASSERT_GE(spy.count(), 1);
    const int bar = chart->Pane(0).FirstBar + 10;
    const auto &engine = chart->Pane(0).Engine();
    // The last emission is checked: argument 0 is the open, argument 3 the close and argument 4
    // the bar's date and time.
    const QList<QVariant> args = spy.last();
    // The engine is bound as a const reference, so each FindVar call here goes through const_cast.
    EXPECT_DOUBLE_EQ(args.at(0).toDouble(), const_cast<vantrel::formula::TGS &>(engine).FindVar("open")->Values[size_t(bar)]);
    EXPECT_DOUBLE_EQ(args.at(3).toDouble(), const_cast<vantrel::formula::TGS &>(engine).FindVar("close")->Values[size_t(bar)]);
    const long date = long(const_cast<vantrel::formula::TGS &>(engine).FindVar("date")->Values[size_t(bar)]);
    const long time = long(const_cast<vantrel::formula::TGS &>(engine).FindVar("time")->Values[size_t(bar)]);
    const QDateTime dt = args.at(4).toDateTime();
    // The date column packs year*10000 + month*100 + day, and the time column packs hour*100 +
    // minute; for example 1435 becomes 14:35.
    EXPECT_EQ(dt.date(), QDate(int(date / 10000), int(date / 100 % 100), int(date % 100)));
    EXPECT_EQ(dt.time(), QTime(int(time / 100), int(time % 100)));
}

// Without the focus the pointer names the bar under it: the quick display is raised when
// it reaches another bar, not for every pixel of one bar's width.
TEST(GPInput, PointerAcrossOneBarRaisesTheQuickDisplayOnce)
{
    // The chart is built directly instead of with FocusedChart, and its focus is cleared, so
    // pointer moves name their bar at once.
    auto chart = MakeChart(805, 400);
    Feed(*chart, RandomWalk(300, 1.2, 9));
    Render(*chart);
    chart->clearFocus();
    ASSERT_FALSE(chart->hasFocus());
    const auto &pane = chart->Pane(0);
    // At least three pixels per bar lets the loop below make several moves inside one bar.
    ASSERT_GE(pane.Scale, 3);
    // x0 is the first pixel of bar 10 after FirstBar: Plot.left() + Scale*10.
    const int x0 = pane.Plot.left() + pane.Scale * 10;
    QSignalSpy spy(chart.get(), &TGP::OnShowKLineEvent);
    // Visiting every pixel of that bar must raise the quick display exactly once.
    for (int dx = 0; dx < pane.Scale; ++dx) MoveTo(*chart, {x0 + dx, 100});
    EXPECT_EQ(pane.CursorBar, pane.FirstBar + 10);
    EXPECT_EQ(spy.count(), 1);
    // One pixel further is the first pixel of bar 11, which raises the second emission.
    MoveTo(*chart, {x0 + pane.Scale, 100});
    EXPECT_EQ(pane.CursorBar, pane.FirstBar + 11);
    EXPECT_EQ(spy.count(), 2);
}

TEST(GPInput, KeyboardCursorWalksTheBars)
{
    auto chart = FocusedChart(2);
    const int N = chart->BarCount(), left = chart->LeftBar();
    ASSERT_EQ(N, 300);
    // The first Left press switches the cross-hair on and starts from the newest bar, N-1, so one
    // step lands on N-2 = 298.
    QTest::keyClick(chart.get(), Qt::Key_Left);
    EXPECT_TRUE(chart->ShowCursor()) << "the arrow switches the cross-hair on";
    Render(*chart);
    EXPECT_EQ(chart->Pane(0).CursorBar, N - 2) << "from the newest bar one to the left";
    // In keyboard mode the horizontal line and its label show the cursor bar's close.
    auto &engine = chart->Pane(0).Engine();
    const double close = engine.FindVar("close")->Values[size_t(N - 2)];
    const auto &pane = chart->Pane(0);
    // The allowed error is one pixel row's worth of price, (Top-Bottom)/Plot.height(), because the
    // cursor price can only be as exact as a pixel row.
    EXPECT_NEAR(pane.CursorPrice, close, (pane.Top - pane.Bottom) / pane.Plot.height());
    // From 298, the first Right reaches 299 and the second is held at the newest bar.
    QTest::keyClick(chart.get(), Qt::Key_Right);
    QTest::keyClick(chart.get(), Qt::Key_Right);
    Render(*chart);
    EXPECT_EQ(chart->Pane(0).CursorBar, N - 1) << "never past the newest bar";
    // Walking left past the first visible bar scrolls back one bar at a time.
    for (int k = 0; k < N - 1 - left + 1; ++k) QTest::keyClick(chart.get(), Qt::Key_Left);
    // The loop above pressed Left N-left times: N-1-left presses go from N-1 to left, and one more
    // crosses it, which scrolls LeftBar to left-1 with the cursor on it. With left at 200 that is
    // 100 presses.
    Render(*chart);
    EXPECT_EQ(chart->LeftBar(), left - 1);
    EXPECT_EQ(chart->Pane(0).CursorBar, left - 1);
    chart->SetLeftBar(0);
    Render(*chart);
    // 400 presses are more than the 300 bars, so both the cursor and LeftBar stop at 0.
    for (int k = 0; k < 400; ++k) QTest::keyClick(chart.get(), Qt::Key_Left);
    Render(*chart);
    EXPECT_EQ(chart->Pane(0).CursorBar, 0);
    EXPECT_EQ(chart->LeftBar(), 0);
    // Moving the pointer ends keyboard mode.
    MoveTo(*chart, {7 * 5 + 1, 100});
    Render(*chart);
    // With LeftBar at 0 and 7 pixels per bar, the move to x = 7*5+1 = 36 names bar 36/7 = 5, and
    // the keyboard cursor is dropped.
    EXPECT_EQ(chart->Pane(0).CursorBar, 5);
}

TEST(GPInput, EnterReportsTheCursorBarsDate)
{
    auto chart = FocusedChart(1);
    QSignalSpy spy(chart.get(), &TGP::OnGPDate);
    // Return with the cross-hair still off emits nothing.
    QTest::keyClick(chart.get(), Qt::Key_Return);
    EXPECT_EQ(spy.count(), 0) << "nothing without the cross-hair";
    // Left switches the cross-hair on at bar N-2, and Return then emits OnGPDate once with that
    // bar's date as an int and its close as a float.
    QTest::keyClick(chart.get(), Qt::Key_Left);
    QTest::keyClick(chart.get(), Qt::Key_Return);
    ASSERT_EQ(spy.count(), 1);
    auto &engine = chart->Pane(0).Engine();
    const int bar = chart->BarCount() - 2;
    EXPECT_EQ(spy.at(0).at(0).toInt(), int(engine.FindVar("date")->Values[size_t(bar)]));
    EXPECT_FLOAT_EQ(spy.at(0).at(1).toFloat(), float(engine.FindVar("close")->Values[size_t(bar)]));
}

TEST(GPInput, ArrowKeysDoNothingWithoutBars)
{
    // bars = 0 gives a chart with no data, so the arrows cannot switch the cross-hair on and
    // Return emits nothing.
    auto chart = FocusedChart(1, 0, 400, 300);
    QTest::keyClick(chart.get(), Qt::Key_Left);
    QTest::keyClick(chart.get(), Qt::Key_Right);
    EXPECT_FALSE(chart->ShowCursor());
    QSignalSpy spy(chart.get(), &TGP::OnGPDate);
    QTest::keyClick(chart.get(), Qt::Key_Return);
    EXPECT_EQ(spy.count(), 0);
}

TEST(GPInput, UpDownZoomAndF5TogglesTheIntradayFlag)
{
    auto chart = FocusedChart(2);
    // Up doubles the bar width from 7 to 14, and Down halves it back to 7.
    QTest::keyClick(chart.get(), Qt::Key_Up);
    EXPECT_EQ(chart->Scale(), 14);
    QTest::keyClick(chart.get(), Qt::Key_Down);
    EXPECT_EQ(chart->Scale(), 7);
    QTest::keyClick(chart.get(), Qt::Key_F5);
    EXPECT_TRUE(chart->ShowFs());
    QTest::keyClick(chart.get(), Qt::Key_Up);
    QTest::keyClick(chart.get(), Qt::Key_Down);
    EXPECT_EQ(chart->Scale(), 7) << "no zoom while the flag is set";
    // With the intraday flag set, the top of a two-pane layout (266/134 at 400 high) hits wsFS and
    // row 350 hits wsVol.
    EXPECT_EQ(int(chart->HitTest({100, 50})), int(TWeiStyle::wsFS));
    EXPECT_EQ(int(chart->HitTest({100, 350})), int(TWeiStyle::wsVol));
    Render(*chart);
    testsupport::saveScreen(chart.get(), QStringLiteral("chart_intraday_flag"));
    // Pending paints are drained so that the baseline count is stable before the update.
    QCoreApplication::processEvents();
    const int renders = chart->PaneRenderCount();
    // A tick on the close series while the flag is set must not repaint any pane.
    chart->UpdateSeries(QStringLiteral("close"), false, true, 1.3);
    QCoreApplication::processEvents();
    EXPECT_EQ(chart->PaneRenderCount(), renders) << "data updates do not repaint";
    // A second F5 clears the flag, and the price pane hits as wsGS1 again.
    QTest::keyClick(chart.get(), Qt::Key_F5);
    EXPECT_FALSE(chart->ShowFs());
    EXPECT_EQ(int(chart->HitTest({100, 50})), int(TWeiStyle::wsGS1));
}
