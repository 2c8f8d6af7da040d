// The owner's price lines over the price pane: dragged with the left button (and never
// confused with a figure's drag), kept through a new list during a drag, arrows for lines
// out of view, no pane painted again for them, and the buy/sell box's clicks.
#include "ChartTestSupport.h"
#include "GPTestSupport.h"
#include "chart/FigurePainter.h"
#include "support/Screens.h"

#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

using namespace charttest;
using vantrel::chart::TGP;
using vantrel::chart::TPriceLine;
using vantrel::chart::XXLine;
namespace tools = vantrel::chart::tools;

namespace {

std::unique_ptr<TGP> PriceChart()
{
    auto chart = MakeChart(800, 460);
    Feed(*chart, RandomWalk(200, 1.2000, 11));
    chart->SetDigits(4);
    Render(*chart);
    return chart;
}

double PriceOfFraction(TGP &chart, double fraction)
{
    const auto &pane = chart.Pane(0);
    return std::round((pane.Top - fraction * (pane.Top - pane.Bottom)) * 1e4) / 1e4;
}

TPriceLine Line(int id, double price, bool draggable, QColor color = QColor(230, 60, 60))
{
    TPriceLine l;
    l.Id = id;
    l.Price = price;
    l.Color = color;
    l.Label = QStringLiteral("#%1").arg(id);
    l.Draggable = draggable;
    return l;
}

void Drag(TGP &chart, QPoint from, QPoint to)
{
    QTest::mousePress(&chart, Qt::LeftButton, {}, from);
    MoveWithButton(chart, (from + to) / 2);
    MoveWithButton(chart, to);
    QTest::mouseRelease(&chart, Qt::LeftButton, {}, to);
}

} // namespace

TEST(PriceLines, LineAndFigureDragsKeepApart)
{
    auto chart = PriceChart();
    Focus(*chart);
    const int x = chart->Pane(0).Plot.center().x();
    // A horizontal-line figure at a quarter of the plot, a draggable line at the middle,
    // a fixed one at three quarters.
    const double figurePrice = PriceOfFraction(*chart, 0.25), linePrice = PriceOfFraction(*chart, 0.5),
                 fixedPrice = PriceOfFraction(*chart, 0.75);
    XXLine figure;
    figure.ToolCode = tools::HorizontalLine;
    figure.Color = tools::Color;
    figure.PointCount = 2;
    figure.Bar[0] = figure.Bar[1] = 50;
    figure.Price[0] = figure.Price[1] = figurePrice;
    chart->SetDrawings({figure});
    chart->SetPriceLines({Line(7, linePrice, true), Line(8, fixedPrice, false)});
    Render(*chart);
    QSignalSpy moved(chart.get(), &TGP::PriceLineMoved);
    QSignalSpy drawings(chart.get(), &TGP::DrawingsChanged);

    // The line follows the drag; the figure stays put and unselected.
    const int y = chart->RowOfPrice(linePrice);
    ASSERT_GE(y, 0);
    QTest::mousePress(chart.get(), Qt::LeftButton, {}, QPoint(x, y + 2)); // within the grab distance
    MoveWithButton(*chart, QPoint(x, y + 30));
    ASSERT_TRUE(chart->DraggedLine());
    EXPECT_EQ(*chart->DraggedLine(), 7);
    // By the pointer's way since the press: no jump to the pointer's row at the grab.
    const double target = linePrice + *chart->PriceAt(0, y + 30) - *chart->PriceAt(0, y + 2);
    EXPECT_NEAR(chart->DragPrice(), target, 0.6e-4);
    QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, QPoint(x, y + 30));
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved[0][0].toInt(), 7);
    EXPECT_DOUBLE_EQ(moved[0][1].toDouble(), linePrice);
    EXPECT_DOUBLE_EQ(moved[0][2].toDouble(), chart->DragPrice());
    EXPECT_NEAR(std::round(moved[0][2].toDouble() * 1e4), moved[0][2].toDouble() * 1e4, 1e-6) << "at the chart's digits";
    EXPECT_DOUBLE_EQ(chart->PriceLines()[0].Price, moved[0][2].toDouble()) << "stays where dropped";
    EXPECT_FALSE(chart->DraggedLine());
    EXPECT_EQ(chart->SelectedDrawing(), -1);
    EXPECT_DOUBLE_EQ(chart->Pane(0).Drawings[0].Price[0], figurePrice);
    EXPECT_EQ(drawings.count(), 0);

    // The figure's drag moves the figure alone.
    const int fy = chart->RowOfPrice(figurePrice);
    Drag(*chart, QPoint(x, fy), QPoint(x, fy - 20));
    EXPECT_EQ(drawings.count(), 1);
    EXPECT_GT(chart->Pane(0).Drawings[0].Price[0], figurePrice);
    EXPECT_EQ(moved.count(), 1);

    // A fixed line is not dragged: the press scrolls the chart as anywhere else.
    const int fixedY = chart->RowOfPrice(fixedPrice);
    QTest::mousePress(chart.get(), Qt::LeftButton, {}, QPoint(x, fixedY));
    EXPECT_FALSE(chart->DraggedLine());
    QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, QPoint(x, fixedY));
    EXPECT_EQ(moved.count(), 1);

    // A drop at the same price is no move.
    const int again = chart->RowOfPrice(chart->PriceLines()[0].Price);
    Drag(*chart, QPoint(x, again), QPoint(x + 40, again));
    EXPECT_EQ(moved.count(), 1);
}

TEST(PriceLines, ANewListDuringADragKeepsItsLineAndEscapeOrALostLinePutsItBack)
{
    auto chart = PriceChart();
    Focus(*chart);
    const int x = chart->Pane(0).Plot.center().x();
    const double price = PriceOfFraction(*chart, 0.5);
    chart->SetPriceLines({Line(1, price, true)});
    Render(*chart);
    QSignalSpy moved(chart.get(), &TGP::PriceLineMoved);
    const int y = chart->RowOfPrice(price);

    // The owner rebuilds its list (a new label) in the middle of the drag: the drag goes on.
    QTest::mousePress(chart.get(), Qt::LeftButton, {}, QPoint(x, y));
    MoveWithButton(*chart, QPoint(x, y + 25));
    TPriceLine relabelled = Line(1, price, true);
    relabelled.Label = QStringLiteral("#1 +12.00");
    chart->SetPriceLines({Line(2, price + 0.001, false), relabelled});
    ASSERT_TRUE(chart->DraggedLine());
    QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, QPoint(x, y + 25));
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved[0][0].toInt(), 1);

    // The line gone from the owner's list: the drag ends without a move.
    chart->SetPriceLines({Line(1, price, true)});
    QTest::mousePress(chart.get(), Qt::LeftButton, {}, QPoint(x, y));
    MoveWithButton(*chart, QPoint(x, y + 25));
    chart->SetPriceLines({});
    EXPECT_FALSE(chart->DraggedLine());
    QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, QPoint(x, y + 25));
    EXPECT_EQ(moved.count(), 1);

    // Escape puts a line being dragged back.
    chart->SetPriceLines({Line(1, price, true)});
    QTest::mousePress(chart.get(), Qt::LeftButton, {}, QPoint(x, y));
    MoveWithButton(*chart, QPoint(x, y + 25));
    QTest::keyClick(chart.get(), Qt::Key_Escape);
    EXPECT_FALSE(chart->DraggedLine());
    QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, QPoint(x, y + 25));
    EXPECT_EQ(moved.count(), 1);
    EXPECT_DOUBLE_EQ(chart->PriceLines()[0].Price, price);
}

TEST(PriceLines, PaintedOverTheCachedPanesWithArrowsForLinesOutOfView)
{
    auto chart = PriceChart();
    const QColor above(255, 0, 255), below(0, 255, 255), inside(230, 60, 60);
    const auto &pane = chart->Pane(0);
    const double span = pane.Top - pane.Bottom;
    const int renders = chart->PaneRenderCount();
    chart->SetPriceLines({Line(1, pane.Top + span, false, above), Line(2, pane.Bottom - span, false, below),
                          Line(3, PriceOfFraction(*chart, 0.5), true, inside)});
    const QImage img = chart->Picture();
    EXPECT_EQ(chart->PaneRenderCount(), renders) << "lines are drawn over the cached panes";
    testsupport::saveScreen(chart.get(), QStringLiteral("chart_price_lines"));
    const int top = chart->PaneTop(0), arrowX = pane.Plot.right() - 8;
    EXPECT_EQ(img.pixelColor(arrowX, top + pane.Plot.top() + 3), above);
    EXPECT_EQ(img.pixelColor(arrowX, top + pane.Plot.bottom() - 3), below);
    // The line inside: its label box at the plot's right edge, left of the axis.
    const int y = chart->RowOfPrice(PriceOfFraction(*chart, 0.5));
    EXPECT_EQ(img.pixelColor(pane.Plot.right() - 2, y), inside);
    EXPECT_NE(img.pixelColor(pane.Plot.right() + 4, y), inside);
    EXPECT_EQ(img.pixelColor(pane.Plot.left() + 5, y), inside);

    chart->SetPriceLinesShown(false);
    const QImage hidden = chart->Picture();
    EXPECT_NE(hidden.pixelColor(pane.Plot.right() - 2, y), inside);
    EXPECT_NE(hidden.pixelColor(arrowX, top + pane.Plot.top() + 3), above);
}

// Lines a few pixels apart stand their labels left of each other, further than the label
// column that label changes repaint; when the first goes, the others move back: the screen
// shows no trace of where they stood.
TEST(PriceLines, LabelsMovingBackLeaveNoTraceOnTheScreen)
{
    auto chart = PriceChart();
    chart->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(chart.get()));
    const double price = PriceOfFraction(*chart, 0.5);
    const double pixel = (chart->Pane(0).Top - chart->Pane(0).Bottom) / chart->Pane(0).Plot.height();
    std::vector<TPriceLine> lines;
    for (int id = 1; id <= 4; ++id) {
        TPriceLine l = Line(id, std::round((price - 3 * (id - 1) * pixel) * 1e4) / 1e4, false, QColor(60, 140, 230));
        l.Label = QStringLiteral("#DM0000000%1 买入 1.00 手").arg(id);
        l.Value = QStringLiteral("-30.00");
        lines.push_back(l);
    }
    chart->SetPriceLines(lines);
    OnScreen(*chart);
    // Under a stream of ticks: one painted at once, the next waiting for the refresh beat
    // when the lines change. What the change repaints before the beat (the labels moving
    // back included) leaves the panes to the beat's partial paint.
    const auto *close = chart->Pane(0).Engine().FindVar("close");
    const double last = close->Values[size_t(close->Count - 1)];
    const int partialsBefore = chart->PartialRenderCount();
    chart->UpdateSeries(QStringLiteral("close"), false, true, last + 0.0001);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chart->PartialRenderCount() > partialsBefore; }, 1000));
    chart->UpdateSeries(QStringLiteral("close"), false, true, last);
    const int renders = chart->PaneRenderCount(), partials = chart->PartialRenderCount();
    lines.erase(lines.begin());
    chart->SetPriceLines(lines);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chart->PartialRenderCount() > partials; }, 1000));
    OnScreen(*chart);
    EXPECT_EQ(chart->PaneRenderCount() - renders, chart->PartialRenderCount() - partials)
        << "a paint before the beat painted the panes whole";
    const QRect pane(0, chart->PaneTop(0), chart->width(), chart->Pane(0).PaneHeight);
    int differing = -1;
    const bool clean = QTest::qWaitFor([&] {
        const QImage shown = OnScreen(*chart), whole = Render(*chart);
        differing = 0;
        for (int r = pane.top(); r <= pane.bottom(); ++r)
            for (int c = pane.left(); c <= pane.right(); ++c)
                differing += shown.pixel(c, r) != whole.pixel(c, r);
        return differing == 0;
    }, 2000);
    EXPECT_TRUE(clean) << differing << " pixels differ";
}

// The last-price line moves with every tick across the whole width. A paint the lines ask
// for before the refresh beat draws it at the new price within its own rows only; the
// beat's partial paint then clears every row it was drawn at since, not only the last.
TEST(PriceLines, ALinesPaintBetweenBeatsLeavesNoOldLastPriceLine)
{
    auto chart = PriceChart();
    chart->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(chart.get()));
    const auto &price = chart->Pane(0);
    TPriceLine line = Line(1, PriceOfFraction(*chart, 0.15), false, QColor(60, 140, 230));
    line.Value = QStringLiteral("-30.00");
    chart->SetPriceLines({line});
    OnScreen(*chart);
    const auto *close = chart->Pane(0).Engine().FindVar("close");
    const double last = close->Values[size_t(close->Count - 1)];
    const double pixel = (price.Top - price.Bottom) / price.Plot.height();
    // One tick painted at once, moving the line 20 pixels up; the next one (20 pixels
    // down) waits for the beat while the line's value changes.
    int partials = chart->PartialRenderCount();
    chart->UpdateSeries(QStringLiteral("close"), false, true, last + 20 * pixel);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chart->PartialRenderCount() > partials; }, 1000));
    OnScreen(*chart);
    partials = chart->PartialRenderCount();
    chart->UpdateSeries(QStringLiteral("close"), false, true, last - 20 * pixel);
    line.Value = QStringLiteral("-31.00");
    chart->SetPriceLines({line});
    OnScreen(*chart); // the lines' paint, before the beat
    ASSERT_EQ(chart->PartialRenderCount(), partials) << "the beat came first";
    ASSERT_TRUE(QTest::qWaitFor([&] { return chart->PartialRenderCount() > partials; }, 1000));
    const QImage shown = OnScreen(*chart), whole = Render(*chart);
    const QRect pane(0, chart->PaneTop(0), chart->width(), price.PaneHeight);
    int differing = 0;
    for (int r = pane.top(); r <= pane.bottom(); ++r)
        for (int c = pane.left(); c <= pane.right(); ++c)
            differing += shown.pixel(c, r) != whole.pixel(c, r);
    EXPECT_EQ(differing, 0) << "pixels of an old last-price line are left";
}

TEST(PriceLines, TheBuySellBoxShowsTheLastTickAndReportsClicks)
{
    auto chart = PriceChart();
    Focus(*chart);
    QSignalSpy clicks(chart.get(), &TGP::TradeBoxClicked);
    EXPECT_TRUE(chart->TradeBoxRect().isEmpty());
    chart->SetTradeBoxShown(true);
    TTickRecord tick{};
    tick.Bid = 1.2345;
    tick.Ask = 1.2347;
    chart->SetLastTick(tick);
    const QRect box = chart->TradeBoxRect();
    ASSERT_FALSE(box.isEmpty());
    EXPECT_GE(box.top(), chart->PaneTop(0) + chart->Pane(0).Plot.top());
    // A press on the box neither drags the chart nor starts a figure; a click counts once.
    QTest::mouseClick(chart.get(), Qt::LeftButton, {}, QPoint(box.left() + 10, box.center().y()));
    QTest::mouseClick(chart.get(), Qt::LeftButton, {}, QPoint(box.right() - 10, box.center().y()));
    // Pressed on one half, released elsewhere: no click.
    QTest::mousePress(chart.get(), Qt::LeftButton, {}, QPoint(box.left() + 10, box.center().y()));
    QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, QPoint(box.left() + 10, box.bottom() + 40));
    ASSERT_EQ(clicks.count(), 2);
    EXPECT_FALSE(clicks[0][0].toBool());
    EXPECT_TRUE(clicks[1][0].toBool());
    chart->SetTradeBoxShown(false);
    EXPECT_TRUE(chart->TradeBoxRect().isEmpty());
}

// A line moved by a few rows (its new rows overlap its old ones) and another gone: the
// lines' layer keeps nothing of where they stood (a chart given only the line where it now
// stands shows the same picture).
TEST(PriceLines, LinesMovedOrGoneLeaveNothingBehind)
{
    auto chart = PriceChart();
    chart->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(chart.get()));
    TPriceLine moving = Line(1, PriceOfFraction(*chart, 0.3), false, QColor(60, 140, 230));
    moving.Label = QStringLiteral("#DM00000001 买入 1.00 手");
    moving.Value = QStringLiteral("-30.00");
    chart->SetPriceLines({moving, Line(2, PriceOfFraction(*chart, 0.7), false)});
    OnScreen(*chart);
    const double pixel = (chart->Pane(0).Top - chart->Pane(0).Bottom) / chart->Pane(0).Plot.height();
    const int row = chart->RowOfPrice(moving.Price);
    moving.Price = std::round((moving.Price - 3 * pixel) * 1e4) / 1e4;
    ASSERT_GT(chart->RowOfPrice(moving.Price), row);
    ASSERT_LE(chart->RowOfPrice(moving.Price), row + 4);
    moving.Value = QStringLiteral("12.50");
    chart->SetPriceLines({moving});
    auto reference = PriceChart();
    reference->SetPriceLines({moving});
    // Below the title (the shown chart's has the focus colour).
    const int T = chart->Painter().TitleHeight() + 4;
    const auto plot = [&](const QImage &image) { return image.copy(0, T, image.width(), image.height() - T); };
    const QImage expected = plot(Render(*reference));
    EXPECT_EQ(plot(Render(*chart)), expected);
    EXPECT_TRUE(QTest::qWaitFor([&] { return plot(OnScreen(*chart)) == expected; }, 2000)) << "the screen";
}
