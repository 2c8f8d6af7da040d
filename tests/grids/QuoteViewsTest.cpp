// The quote list and the rate panel on an offline desk whose ticks the test feeds: rows
// and tiles, trend colours and their fading, triangles, clicks, layout, rebinding.
#include "grids/GridFormat.h"
#include "grids/RateGrid.h"
#include "grids/RatePanel.h"
#include "support/DeskFixture.h"
#include "support/Screens.h"
#include "support/UiDriving.h"

#include <QApplication>
#include <QImage>
#include <array>
#include <QTest>
#include <gtest/gtest.h>

using testsupport::DoubleClickCell;
using testsupport::OfflineDesk;

namespace {

// Ticks that move up show red, and moves down show green.
const QColor kUp(255, 0, 0), kDown(0, 128, 0), kWhite(Qt::white);

struct TEvents
{
    QStringList log;
    void bind(TOnSymbolTradeEvent &trade, TOnSymbolEvent &selected, TOnSymbolEvent &chart)
    {
        // The trade type is logged as its number: 0 for the bid column or left half, 1 for the
        // ask, 2 for the name.
        trade = [this](QObject *, const QString &s, TTradeType t) { log << QString("trade %1 %2").arg(s).arg(int(t)); };
        selected = [this](QObject *, const QString &s) { log << "select " + s; };
        chart = [this](QObject *, const QString &s) { log << "chart " + s; };
    }
};

// Four products: two tradable, the dollar index (no chart) and a halted one.
void addProducts(OfflineDesk &desk)
{
    // The ninth value is 1 for the tradable products and 0 for the halted GBPJPY.
    desk.AddProduct({"EURUSD", 1.0850, 1.0852, 4, 0.0001, 10, 10, 10, 1, 100000, "EUR/USD"});
    desk.AddProduct({"XAUUSD", 2345.10, 2345.60, 2, 0.01, 10, 10, 10, 1, 100, "Gold"});
    desk.AddProduct({"usdx", 104.20, 104.25, 2, 0.01, 10, 10, 10, 1, 1000, "Dollar index"});
    desk.AddProduct({"GBPJPY", 190.10, 190.15, 2, 0.01, 10, 10, 10, 0, 100000, "GBP/JPY halted"});
}

QColor textColour(TQXRateGrid &grid, int row, int col)
{
    return grid.model()->data(grid.model()->index(row, col), Qt::ForegroundRole).value<QColor>();
}

// The colour at the centre of a quote list cell as painted.
QColor paintedCentre(TQXRateGrid &grid, int row, int col)
{
    const QImage image = grid.viewport()->grab().toImage();
    return image.pixelColor(grid.visualRect(grid.model()->index(row, col)).center() + QPoint(0, 1));
}

} // namespace

TEST(RateGrid, RowsColumnsAndTitles)
{
    OfflineDesk desk;
    addProducts(desk);
    TQXRateGrid grid;
    grid.ApplyStyle();
    grid.SetResources(&desk.dm().Resources);
    grid.LoadTitles();
    TEvents events;
    events.bind(grid.OnSymbolTrade, grid.OnSymbolSelected, grid.OnSymbolNewChart);
    grid.Bind(&desk.dm().Products);
    ASSERT_EQ(grid.DataRowCount(), 4);
    int columns = 0;
    for (int c = 0; c < TQXRateGrid::kColumns; ++c) {
        // Each column must be at least as wide as its minimum. The sum of all columns then gives
        // the expected grid width.
        EXPECT_GE(grid.columnWidth(c), (std::array{16, 90, 50, 50, 34, 25}[size_t(c)])) << c;
        columns += grid.columnWidth(c);
    }
    EXPECT_EQ(grid.width(), columns + 2) << "as wide as its columns";
    EXPECT_EQ(grid.GetCell(1, 0), "EUR/USD");
    EXPECT_EQ(grid.GetCell(5, 0), "图表");
    // The dollar index is entered as "usdx" and still gets no chart text.
    EXPECT_EQ(grid.GetCell(5, 2), "") << "the dollar index has no chart, whatever its letter case";
    EXPECT_EQ(grid.model()->headerData(4, Qt::Horizontal).toString(), "点差");
    EXPECT_EQ(grid.GetCell(2, 0), "") << "prices come with the first tick";
    EXPECT_EQ(grid.model()->headerData(2, Qt::Horizontal).toString(), "卖价");
    EXPECT_TRUE(grid.FlickerActive);
    EXPECT_TRUE(grid.FadeTimer().isActive());
    EXPECT_EQ(grid.SelectedSymbol(), "EURUSD");
    EXPECT_EQ(events.log, QStringList{"select EURUSD"}) << "a rebuild selects the first product";

    // A halted product's name and chart cells are grey; prices stay white.
    const QColor grey = QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
    EXPECT_EQ(textColour(grid, 3, 1), grey);
    EXPECT_EQ(textColour(grid, 3, 5), grey);
    EXPECT_EQ(textColour(grid, 3, 2), kWhite);
    EXPECT_EQ(textColour(grid, 0, 1), kWhite);
}

TEST(RateGrid, TicksColourPricesUntilTheyFade)
{
    OfflineDesk desk;
    addProducts(desk);
    TQXRateGrid grid;
    grid.ApplyStyle();
    grid.Bind(&desk.dm().Products);
    // The timer is stopped so that each FadeStep is one known step. The fade runs 1200 → 700 →
    // 200.
    grid.FadeTimer().stop(); // the test steps the fade itself
    grid.resize(grid.width(), 200);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));

    // The lower-case symbol still finds the EURUSD row.
    grid.ShowTick(testsupport::MakeTick("eurusd", 1.08512, 1.08534, 1));
    // The prices round to 4 digits: 1.08512 becomes 1.0851 and 1.08534 becomes 1.0853.
    EXPECT_EQ(grid.GetCell(2, 0), "1.0851");
    EXPECT_EQ(grid.GetCell(3, 0), "1.0853");
    // (1.08534 − 1.08512) / 0.0001 = 2.2.
    EXPECT_EQ(grid.GetCell(4, 0), "2.2") << "the spread in points of 0.0001";
    EXPECT_EQ(textColour(grid, 0, 2), kUp);
    EXPECT_EQ(textColour(grid, 0, 1), kWhite);
    grid.FadeStep(); // 1200 -> 700: still coloured
    EXPECT_EQ(textColour(grid, 0, 3), kUp);
    grid.FadeStep(); // 700 -> 200: white
    EXPECT_EQ(textColour(grid, 0, 3), kWhite);

    // A tick without a move shows the down colour until the next timer event.
    grid.ShowTick(testsupport::MakeTick("XAUUSD", 2345.2, 2345.7, 0));
    EXPECT_EQ(textColour(grid, 1, 2), kDown);
    grid.FadeStep();
    EXPECT_EQ(textColour(grid, 1, 2), kWhite);

    // (2345.7 − 2345.2) / 0.01 = 50.
    EXPECT_EQ(grid.GetCell(4, 1), "50") << "gold: points of 0.01";
    // 0.03 / 0.01 gives "3" and 0.00015 / 0.0001 gives "1.5". A zero bid or a zero unit gives an
    // empty text instead of a figure.
    struct Spread { double bid, ask, unit; const char *text; } spreads[] = {
        {1.0850, 1.0852, 0.0001, "2"}, {150.00, 150.03, 0.01, "3"}, {1.08501, 1.08516, 0.0001, "1.5"},
        {0, 1.0852, 0.0001, ""}, {1.0850, 1.0852, 0, ""},
    };
    for (const Spread &c : spreads)
        EXPECT_EQ(TQXRateGrid::SpreadText(c.bid, c.ask, c.unit), c.text) << c.bid << " " << c.ask;

    // The triangle of the last move, painted in column 0.
    grid.ShowTick(testsupport::MakeTick("EURUSD", 1.0855, 1.0857, 1));
    grid.ShowTick(testsupport::MakeTick("XAUUSD", 2345.0, 2345.5, -1));
    // Tick rows are applied later. ApplyPendingRows writes them now, so the triangles can be read
    // from the painted image.
    grid.ApplyPendingRows();
    EXPECT_EQ(paintedCentre(grid, 0, 0), kUp);
    EXPECT_EQ(paintedCentre(grid, 1, 0), kDown);
    testsupport::saveScreen(&grid, "grid_quote_list_offline");

    // A tick for a symbol without a row changes nothing.
    const QString before = grid.GetCell(2, 0) + grid.GetCell(2, 1) + grid.GetCell(2, 2);
    grid.ShowTick(testsupport::MakeTick("NOSUCH", 1, 2, 1));
    EXPECT_EQ(grid.GetCell(2, 0) + grid.GetCell(2, 1) + grid.GetCell(2, 2), before);
}

TEST(RateGrid, DoubleClicksAskForTradesAndCharts)
{
    OfflineDesk desk;
    addProducts(desk);
    TQXRateGrid grid;
    grid.ApplyStyle();
    TEvents events;
    events.bind(grid.OnSymbolTrade, grid.OnSymbolSelected, grid.OnSymbolNewChart);
    grid.Bind(&desk.dm().Products);
    grid.resize(grid.width(), 200);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    // The bid column asks for trade 0, the ask column for 1 and the name for 2; the chart column
    // asks for a chart. The halted row and usdx's chart cell only select.
    struct Case { int row, col; QStringList expected; } cases[] = {
        {0, 2, {"trade EURUSD 0"}}, {0, 3, {"trade EURUSD 1"}}, {0, 1, {"trade EURUSD 2"}}, {0, 5, {"chart EURUSD"}},
        {2, 5, {"select usdx"}},              // the dollar index: no chart
        {3, 2, {"select GBPJPY"}},            // halted: selected, but no trade request
        {1, 0, {"select XAUUSD", "trade XAUUSD 2"}},
    };
    for (const Case &c : cases) {
        events.log.clear();
        DoubleClickCell(grid, c.row, c.col);
        // The EURUSD select is dropped because a click on a later row can select EURUSD again.
        // Dropping it keeps each case's list to the events that the case names.
        events.log.removeAll("select EURUSD");
        EXPECT_EQ(events.log, c.expected) << c.row << "," << c.col;
    }
    EXPECT_EQ(grid.SelectedSymbol(), "XAUUSD");

    // A rebuild keeps the highlighted symbol highlighted.
    events.log.clear();
    // The rebuild keeps XAUUSD highlighted at row 1 and raises one select naming it.
    grid.Rebuild();
    EXPECT_EQ(grid.SelectedSymbol(), "XAUUSD");
    EXPECT_EQ(grid.CurrentDataRow(), 1);
    EXPECT_EQ(events.log, QStringList{"select XAUUSD"});
}

TEST(RatePanel, TilesOnePerSymbolLaidOutByWidth)
{
    OfflineDesk desk;
    addProducts(desk);
    // A second EURUSD record does not add a tile, so four tiles remain.
    desk.AddProduct({"EURUSD", 1.1, 1.2, 4, 0.0001, 10, 10, 10, 1, 100000, "EUR/USD again"});
    TQXRatePanel panel;
    panel.setFrameShape(QFrame::NoFrame);
    panel.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panel.Bind(&desk.dm().Products);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    ASSERT_EQ(panel.Tiles().size(), 4u) << "one tile per symbol";
    EXPECT_EQ(panel.SelectedSymbol(), "EURUSD");
    const auto positions = [&] {
        QList<QPoint> out;
        for (const TQXTickControl *t : panel.Tiles())
            out << t->pos();
        return out;
    };
    // The tiles step 199 pixels across and 115 down from a 3-pixel margin. A width of 450 fits two
    // columns, 300 or less fits one, and 1000 fits four.
    struct Case { int width; bool group; QList<QPoint> expected; } cases[] = {
        // Two columns grouped: active tiles on the left, the halted one on the right.
        {450, true, {{3, 3}, {3, 118}, {3, 233}, {202, 3}}},
        // Two columns, not grouped: row by row.
        {450, false, {{3, 3}, {202, 3}, {3, 118}, {202, 118}}},
        // One column: active tiles first.
        {300, false, {{3, 3}, {3, 118}, {3, 233}, {3, 348}}},
        // Narrower than a tile: still one column.
        {120, false, {{3, 3}, {3, 118}, {3, 233}, {3, 348}}},
        {1000, false, {{3, 3}, {202, 3}, {401, 3}, {600, 3}}},
    };
    for (const Case &c : cases) {
        // The width is set before Layout is called directly, so each case is laid out from its own
        // width.
        panel.SetGroupActive(c.group);
        panel.resize(c.width, 400);
        QApplication::processEvents();
        panel.Layout();
        // The check on the viewport width shows that the case's width really took effect.
        ASSERT_EQ(panel.viewport()->width(), c.width);
        EXPECT_EQ(positions(), c.expected) << c.width << (c.group ? " grouped" : "");
    }
}

TEST(RatePanel, TicksAndClicks)
{
    OfflineDesk desk;
    addProducts(desk);
    TQXRatePanel panel;
    panel.SetResources(&desk.dm().Resources);
    TEvents events;
    events.bind(panel.OnSymbolTrade, panel.OnSymbolSelected, panel.OnSymbolNewChart);
    panel.Bind(&desk.dm().Products);
    panel.SetGroupActive(false);
    panel.resize(420, 260);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

    TQXTickControl *eur = panel.TileOf("EURUSD");
    ASSERT_NE(eur, nullptr);
    // Before any tick, a new tile's bid and high come from the product's bid.
    EXPECT_EQ(eur->Tick().Bid, 1.0850) << "a new tile shows the product's prices";
    EXPECT_EQ(eur->Tick().High, 1.0850);
    // The mixed-case symbol still reaches the EURUSD tile. The tick's high and low replace the
    // tile's own values.
    TTickRecord tick = testsupport::MakeTick("EurUsd", 1.08601, 1.08623, 1);
    tick.High = 1.0899;
    tick.Low = 1.0801;
    tick.Time = 1700000000;
    panel.ShowTick(tick);
    EXPECT_EQ(eur->Tick().Bid, 1.08601);
    EXPECT_EQ(eur->Tick().High, 1.0899);
    panel.ShowTick(testsupport::MakeTick("XAUUSD", 2346.55, 2347.05, -1));
    // The test waits until the tile has painted at least once, so the saved images show its
    // prices.
    ASSERT_TRUE(testsupport::WaitFor([&] { return eur->PaintCount() > 0; }, 2000));
    testsupport::saveScreen(&panel, "grid_rate_panel_offline");
    testsupport::saveScreen(eur, "grid_rate_tile_up");
    testsupport::saveScreen(panel.TileOf("GBPJPY"), "grid_rate_tile_halted");

    // Clicks by area: trade halves (only on an active tile), chart box, title.
    const int w = TQXTickControl::kWidth;
    // The click points follow the tile's areas: bid and ask halves in the middle band, the chart
    // box at the top right, the title at the top left, and the low and high line near the bottom.
    struct Case { const char *symbol; QPoint at; QStringList expected; } cases[] = {
        {"EURUSD", {30, 50}, {"trade EURUSD 0"}},
        {"EURUSD", {w - 30, 50}, {"trade EURUSD 1"}},
        {"EURUSD", {w - 10, 10}, {"chart EURUSD"}},
        {"EURUSD", {40, 10}, {"select EURUSD"}},
        {"GBPJPY", {30, 50}, {}},
        {"GBPJPY", {40, 10}, {"select GBPJPY"}},
        {"usdx", {w - 10, 10}, {}}, // no chart, whatever the letter case
        {"EURUSD", {30, 90}, {}},   // the low and high line does nothing
    };
    for (const Case &c : cases) {
        events.log.clear();
        QTest::mouseClick(panel.TileOf(c.symbol), Qt::LeftButton, {}, c.at);
        EXPECT_EQ(events.log, c.expected) << c.symbol << " at " << c.at.x() << "," << c.at.y();
    }
    // The halted tile's title click was the last selection.
    EXPECT_EQ(panel.SelectedSymbol(), "GBPJPY");
}

TEST(RatePanel, PriceTextsSplitForTheEnlargedDigits)
{
    // The last digit of the price is small and the two before it are large. Texts shorter than
    // that put everything in large, and with 0 digits there is no small part.
    struct Case { QString text; int digits; const char *head, *large, *small; } cases[] = {
        {"1.08534", 5, "1.08", "53", "4"}, {"1.0853", 4, "1.0", "85", "3"}, {"2345.6", 1, "2345", ".6", ""},
        {"104", 0, "1", "04", ""},  {"5", 0, "", "5", ""}, {"", 4, "", "", ""}, {"12", 3, "", "12", ""},
    };
    for (const Case &c : cases) {
        const TPriceParts parts = SplitPriceText(c.text, c.digits);
        EXPECT_EQ(parts.head, c.head) << c.text.toStdString();
        EXPECT_EQ(parts.large, c.large) << c.text.toStdString();
        EXPECT_EQ(parts.small, c.small) << c.text.toStdString();
        // However a text is split, the three parts join back into it.
        EXPECT_EQ(parts.head + parts.large + parts.small, c.text);
    }
}

TEST(RatePanel, BindsAgainWhenTheProductListIsReplaced)
{
    OfflineDesk desk;
    addProducts(desk);
    TQXRatePanel panel;
    panel.Bind(&desk.dm().Products);
    ASSERT_EQ(panel.Tiles().size(), 4u);
    // The server replaces the list: the old records are gone.
    const QByteArray replacement = [&] {
        OfflineDesk other;
        other.AddProduct({"AUDUSD", 0.65, 0.6502, 4, 0.0001, 10, 10, 10, 1, 100000, "AUD/USD"});
        other.AddProduct({"EURUSD", 1.09, 1.0902, 4, 0.0001, 10, 10, 10, 0, 100000, "EUR/USD closed"});
        return other.dm().Products.Encode();
    }();
    ASSERT_TRUE(desk.dm().Products.ReadFromBytes(replacement));
    // The tick arrives after the replacement. The tiles are checked against the new list by
    // polling.
    panel.ShowTick(testsupport::MakeTick("EURUSD", 1.0901, 1.0903, 1));
    ASSERT_TRUE(testsupport::WaitFor([&] { return panel.Tiles().size() == 2; }, 2000));
    EXPECT_EQ(panel.Tiles()[0]->Symbol(), "AUDUSD");
    // EURUSD's tile now takes its inactive state from the new record.
    EXPECT_FALSE(panel.TileOf("EURUSD")->Active()) << "the new records' state";
    EXPECT_EQ(panel.TileOf("XAUUSD"), nullptr);
}
