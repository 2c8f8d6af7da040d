// The quote views against the real demo server: its ticks fill and recolour the quote
// list and the tiles, through the controller's tick path as the main window feeds them.
#include "grids/RateGrid.h"
#include "grids/RatePanel.h"
#include "support/DemoServerSuite.h"
#include "support/DeskFixture.h"
#include "support/Screens.h"

#include <QTest>
#include <gtest/gtest.h>

using testsupport::WaitFor;

class LiveGridsTest : public testsupport::DemoServerSuite
{
};

TEST_F(LiveGridsTest, TicksFillAndRecolourQuoteRowsAndTiles)
{
    auto dm = testsupport::LoginToDemo(*server);
    ASSERT_TRUE(dm);
    testsupport::DeskGrids desk(*dm);
    desk.resize(1000, 700);
    desk.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&desk));
    TQXRateGrid &quotes = *desk.quotes;
    ASSERT_GT(quotes.DataRowCount(), 10);

    // Every product row gets prices; some row shows a move in a trend colour.
    const QColor up(255, 0, 0), down(0, 128, 0);
    const auto colourOf = [&](int row) { return quotes.model()->data(quotes.model()->index(row, 2), Qt::ForegroundRole).value<QColor>(); };
    bool coloured = false;
    ASSERT_TRUE(WaitFor([&] {
        quotes.ApplyPendingRows();
        for (int r = 0; r < quotes.DataRowCount(); ++r)
            coloured = coloured || colourOf(r) == up || colourOf(r) == down;
        return coloured;
    }, 10000));
    const int eur = quotes.RowOfKey("EURUSD");
    ASSERT_GE(eur, 0);
    ASSERT_TRUE(WaitFor([&] { return !quotes.GetCell(2, eur).isEmpty(); }, 10000));
    EXPECT_EQ(quotes.GetCell(2, eur).size(), QString("1.0850").size()) << "bid with the product's four decimals";

    // The tiles follow the same ticks and repaint.
    TQXTickControl *tile = desk.tiles->TileOf("EURUSD");
    ASSERT_NE(tile, nullptr);
    ASSERT_TRUE(WaitFor([&] { return tile->Tick().Time != 0 && tile->PaintCount() > 1; }, 10000));
    EXPECT_NEAR(tile->Tick().Bid, dm->Products.FindProduct("EURUSD")->Bid, 0.01);
    QTest::qWait(300);
    testsupport::saveScreen(&quotes, "grid_quote_list_live");
    testsupport::saveScreen(desk.tiles, "grid_rate_panel_live");
    testsupport::saveScreen(&desk, "desk_grids_quotes_live");
}
