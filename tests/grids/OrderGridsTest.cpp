// The position, pending-order, history and account grids on an offline desk: row
// formats, type texts and arrows, tick refreshes, double-clicks and selections that find
// their bills by id, the merged account header.
#include "foundation/SYSResources.h"
#include "foundation/ToolsUtils.h"
#include "grids/AccountInfoGrid.h"
#include "grids/GridFormat.h"
#include "grids/HistOrderGrid.h"
#include "grids/OrderGridS.h"
#include "grids/PendOrderGridS.h"
#include "grids/TemplateLineView.h"
#include "support/DeskFixture.h"
#include "support/Screens.h"
#include "support/UiDriving.h"

#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using testsupport::DoubleClickCell;
using testsupport::OfflineDesk;

namespace {

// Each handler turns one grid event into a line of text. A test can then compare the whole order
// of events, or their absence, with one expected list.
struct TBillEvents
{
    QStringList log;
    void bind(TQXOrderGridS &grid)
    {
        grid.OnBillCloseTradeEvent = [this](QObject *, const QString &id) { log << "close " + id; };
        grid.OnBillStopLimit = [this](QObject *, const QString &id, TTradePendType t) {
            // The pending type picks the word: tpStop logs "stop", and any other type logs
            // "limit".
            log << QString("%1 %2").arg(t == tpStop ? "stop" : "limit", id);
        };
        grid.OnBillSelected = [this](QObject *, const QString &id, const QString &stype) { log << "select " + id + " " + stype; };
    }
};

// The tenth value matches the lot size that the lot texts assume. For EURUSD, 5000 / 100000 shows
// as 0.05 lots. For gold, 1200 / 100 shows as 12.0.
void addProducts(OfflineDesk &desk)
{
    desk.AddProduct({"EURUSD", 1.2000, 1.2003, 4, 0.0001, 10, 15, 20, 1, 100000, "EUR/USD"});
    desk.AddProduct({"XAUUSD", 2345.10, 2345.60, 2, 0.01, 10, 10, 10, 1, 100, "Gold"});
}

// Two euro positions (a buy and a sell) with a gold buy between them.
TCustBills &addThreePositions(OfflineDesk &desk)
{
    // The products must exist before the bills, because the rows look up their products by symbol.
    addProducts(desk);
    TCustBills &open = desk.dm().OpenBills;
    // The insertion order fixes the rows: B1 is row 0, gold B2 is row 1 and the euro sell B3 is
    // row 2. Later tests depend on these row numbers.
    desk.AddBill(open, "B1", "EURUSD", true, 1, 1.1950);
    desk.AddBill(open, "B2", "XAUUSD", true, 1, 2340.0);
    desk.AddBill(open, "B3", "EURUSD", false, 1, 1.2050);
    return open;
}

// A position grid bound to the three positions, its events recorded.
class OrderGridOfThree : public ::testing::Test
{
protected:
    // Products and the event handlers are set before Bind. The build that Bind starts then finds
    // the products, and the first-row selection it raises ("select B1 MO") reaches the log.
    void SetUp() override
    {
        grid.Products = &desk.dm().Products;
        events.bind(grid);
        grid.Bind(&open, &desk.dm().Customer);
    }
    OfflineDesk desk;
    // This initializer relies on member order: desk is declared above it, so it is constructed
    // first. The grid is declared after open and binds to it in SetUp.
    TCustBills &open = addThreePositions(desk);
    TQXOrderGridS grid;
    TBillEvents events;
};

// DataColCount bounds the loop, so a row compares as one list of texts.
QStringList rowTexts(TQXColGrid &grid, int row)
{
    QStringList out;
    for (int c = 0; c < grid.DataColCount(); ++c)
        out << grid.GetCell(c, row);
    return out;
}

} // namespace

TEST(OrderGrid, RowsInTheirFormats)
{
    OfflineDesk desk;
    addProducts(desk);
    TCustBills &open = desk.dm().OpenBills;
    TCustBillItem &buy = desk.AddBill(open, "B1", "EURUSD", true, 2, 1.1950);
    buy.Stop = 1.1900;
    buy.Comm = -10;
    buy.Prms = 1.5;
    buy.usedMrg = 2400;
    TCustBillItem &gold = desk.AddBill(open, "B2", "XAUUSD", false, 12, 2350.0);
    gold.Amount = 1200; // 12 lots of 100 ounces
    gold.usedMrg = 1234567.891;
    TCustBillItem &small = desk.AddBill(open, "B3", "EURUSD", true, 1, 1.2001);
    small.Amount = 5000; // 0.05 lots
    TCustBillItem &part = desk.AddBill(open, "B4", "EURUSD", false, 1, 1.2010);
    part.Amount = 15000; // 0.15 lots
    desk.AddBill(open, "B5", "NOSUCH", true, 1, 1.0);
    TQXOrderGridS grid;
    grid.ApplyStyle();
    grid.SetResources(&desk.dm().Resources);
    grid.Products = &desk.dm().Products;
    grid.LoadTitles();
    TBillEvents events;
    events.bind(grid);
    grid.Bind(&open, &desk.dm().Customer);
    // The unknown product's bill still gets a row; only its texts stay empty.
    ASSERT_EQ(grid.DataRowCount(), 5) << "a bill of an unknown product is counted";
    // Worked numbers for B1: a 2-lot buy at 1.1950 closes at the bid 1.2000. The gain is 0.0050 ×
    // 2 × 100000 = 1,000.00. Commission -10 and Prms 1.5 show with two decimals.
    EXPECT_EQ(rowTexts(grid, 0), (QStringList{"B1", "EUR/USD", "买入", "2.0", "1.1950", "1.2000", "1.1900", "", "2,400.00", "1,000.00",
                                              "-10.00", "1.50", "2025.12.09 12:00"}));
    // Row 1 is the gold sell: 12 lots, with its margin grouped by thousands.
    EXPECT_EQ(grid.GetCell(2, 1), "卖出");
    EXPECT_EQ(grid.GetCell(3, 1), "12.0");
    // 1234567.891 rounds to two decimals, giving 1,234,567.89.
    EXPECT_EQ(grid.GetCell(8, 1), "1,234,567.89");
    // Whole lot counts show one decimal ("2.0", "12.0"). Fractions such as 0.05 and 0.15 keep two.
    EXPECT_EQ(grid.GetCell(3, 2), "0.05");
    EXPECT_EQ(grid.GetCell(3, 3), "0.15") << "lots show two decimals where they need them";
    EXPECT_EQ(rowTexts(grid, 4), QStringList(13, QString())) << "the row of an unknown product stays blank";
    EXPECT_EQ(grid.model()->headerData(5, Qt::Horizontal).toString(), "平仓价");
    EXPECT_EQ(grid.model()->data(grid.model()->index(0, 3), Qt::ForegroundRole).value<QColor>(), QColor(Qt::white));
    EXPECT_EQ(events.log, QStringList{"select B1 MO"}) << "a rebuild selects the first position";
    grid.resize(800, 170);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    testsupport::saveScreen(&grid, "grid_positions_offline");
}

TEST(OrderGrid, TicksRefreshThePositionsOfTheirSymbol)
{
    OfflineDesk desk;
    TCustBills &open = addThreePositions(desk);
    TQXOrderGridS grid;
    grid.Products = &desk.dm().Products;
    grid.Bind(&open, &desk.dm().Customer);
    // This snapshot of the gold row lets both the EURUSD tick and the AUDUSD tick prove that the
    // row stayed the same.
    const QString gold = rowTexts(grid, 1).join('|');
    // Feed moves the desk's prices; ShowTick then tells the grid. Both are done so that the rows
    // and their profits agree.
    desk.Feed("EURUSD", 1.2100, 1.2103);
    grid.ShowTick(testsupport::MakeTick("EURUSD", 1.2100, 1.2103));
    EXPECT_EQ(grid.GetCell(5, 0), "1.2100");
    // B1 is a 1-lot buy at 1.1950, closed at the bid 1.2100. That gives 0.0150 × 100000 =
    // 1,500.00.
    EXPECT_EQ(grid.GetCell(9, 0), "1,500.00");
    // B3 is a sell, so it closes at the ask 1.2103. Its result is (1.2050 − 1.2103) × 100000 =
    // −530.00.
    EXPECT_EQ(grid.GetCell(5, 2), "1.2103");
    EXPECT_EQ(grid.GetCell(9, 2), "-530.00");
    EXPECT_EQ(rowTexts(grid, 1).join('|'), gold) << "another symbol's tick changes nothing";
    grid.ShowTick(testsupport::MakeTick("AUDUSD", 0.6, 0.61));
    EXPECT_EQ(rowTexts(grid, 1).join('|'), gold);
}

// A notice that leaves the positions as they were but for a moved stop (a trail moved
// it) rewrites that row alone, without resetting the grid or moving the selection; a text
// that no longer fits widens its column; a new position rebuilds the grid.
TEST_F(OrderGridOfThree, AMovedStopRewritesItsRowWithoutAReset)
{
    // The selection is moved before the spies are made and the log is copied. The spies and the
    // copy therefore see only what Rebuild does.
    grid.SetCurrentDataRow(2);
    const QStringList selected = events.log;
    QSignalSpy resets(grid.model(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(grid.model(), &QAbstractItemModel::dataChanged);

    open.Items(0)->Stop = 1.1900;
    grid.Rebuild();
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(grid.GetCell(6, 0), "1.1900");
    ASSERT_GE(changes.count(), 1);
    // The first argument of dataChanged is the top-left index. Every change must start on row 0.
    for (const QList<QVariant> &change : changes)
        EXPECT_EQ(change.at(0).toModelIndex().row(), 0) << "only the moved stop's row is written";
    EXPECT_EQ(grid.CurrentDataRow(), 2);
    EXPECT_EQ(events.log, selected) << "the selection is not raised again";

    const int narrow = grid.columnWidth(6);
    // StopMark adds a trail mark to B1's stop cell. The long repeated text is meant to overflow
    // column 6 as it is now sized.
    grid.StopMark = [](const TCustBillItem &b) { return b.BillId == "B1" ? QString("跟踪 25 跟踪 25 跟踪 25") : QString(); };
    grid.Rebuild();
    EXPECT_TRUE(grid.GetCell(6, 0).endsWith("跟踪 25"));
    EXPECT_GT(grid.columnWidth(6), narrow);
    EXPECT_EQ(resets.count(), 0);

    // A bill that was not in the grid before forces a full build. The spy then counts exactly one
    // reset.
    desk.AddBill(open, "B4", "EURUSD", true, 1, 1.2000);
    grid.Rebuild();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(grid.DataRowCount(), 4);
    EXPECT_EQ(grid.GetCell(0, 3), "B4");
}

// Closed positions (a stop hit, a trail's stop reached) leave the list: their rows go
// without a reset, the others keep their texts and the highlight; a new one rebuilds.
TEST_F(OrderGridOfThree, ClosedPositionsLeaveTheirRowsWithoutAReset)
{
    grid.SetCurrentDataRow(2);
    QSignalSpy resets(grid.model(), &QAbstractItemModel::modelReset);
    QSignalSpy removed(grid.model(), &QAbstractItemModel::rowsRemoved);

    // The bill is deleted from the list before Rebuild, the way a close notice would arrive.
    desk.dm().OpenBills.DeleteBill("B2");
    // The log is cleared after the deletion, so only the selection that Rebuild raises is
    // compared.
    events.log.clear();
    grid.Rebuild();
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(removed.count(), 1);
    // rowsRemoved passes (parent, first, last), so at(1) is the first removed row.
    EXPECT_EQ(removed.at(0).at(1).toInt(), 1) << "the gold position's row";
    ASSERT_EQ(grid.DataRowCount(), 2);
    EXPECT_EQ(rowTexts(grid, 0).first(), "B1");
    EXPECT_EQ(rowTexts(grid, 1).first(), "B3");
    // The key lookups move with the rows: B3 shifts from row 2 to row 1, and B2 is no longer
    // found.
    EXPECT_EQ(grid.RowOfKey("B3"), 1);
    EXPECT_EQ(grid.RowOfKey("B2"), -1);
    ASSERT_NE(grid.BillOfRow(1), nullptr);
    EXPECT_EQ(grid.BillOfRow(1)->BillId, "B3");
    // The highlight follows B3 to its new row. The selection event is raised once and names B3.
    EXPECT_EQ(grid.CurrentDataRow(), 1) << "the highlighted position stays highlighted";
    EXPECT_EQ(events.log, QStringList{"select B3 MO"});
    // Ticks reach the rows where they now are.
    desk.Feed("EURUSD", 1.2010, 1.2013);
    grid.ShowTick(testsupport::MakeTick("EURUSD", 1.2010, 1.2013));
    // After the shift, row 1 is the sell B3 and shows the ask. Row 0 is the buy B1 and shows the
    // bid.
    EXPECT_EQ(grid.GetCell(5, 1), "1.2013");
    EXPECT_EQ(grid.GetCell(5, 0), "1.2010");

    // The highlighted one closes: the first is highlighted, as after a rebuild.
    desk.dm().OpenBills.DeleteBill("B3");
    events.log.clear();
    grid.Rebuild();
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(grid.DataRowCount(), 1);
    EXPECT_EQ(grid.CurrentDataRow(), 0);
    EXPECT_EQ(events.log, QStringList{"select B1 MO"}) << "raised once";

    // The last one closes, or a position opens: the grid is built again.
    desk.dm().OpenBills.DeleteBill("B1");
    grid.Rebuild();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(grid.DataRowCount(), 0);
}

TEST(OrderGrid, TotalsLineFollowsTicks)
{
    OfflineDesk desk;
    TCustBills &open = addThreePositions(desk);
    // Giving every bill a margin of 1000 makes the margin total exactly 3000.
    for (TCustBillItem *b : open)
        b->usedMrg = 1000;
    TQXOrderGridS grid;
    grid.ApplyStyle();
    grid.Products = &desk.dm().Products;
    grid.Bind(&open, &desk.dm().Customer);
    EXPECT_EQ(grid.DataRowCount(), 3) << "the totals are no row";
    // The price is fed before Totals is read, so the totals and the sums below use the same MTMpl.
    desk.Feed("EURUSD", 1.2100, 1.2103);
    const TQXOrderGridS::TTotals t = grid.Totals();
    EXPECT_EQ(t.count, 3);
    double profit = 0, lots = 0;
    for (const TCustBillItem *b : open) {
        profit += b->MTMpl;
        // The lots are summed through the same OpenLotsOf that the grid uses, so partial closes
        // count the same way in both.
        lots += OpenLotsOf(*b, *desk.dm().Products.FindProduct(b->Symbol));
    }
    // Each of the three bills holds 1 lot, so a sum above 2 shows that all three were counted.
    EXPECT_GT(lots, 2);
    EXPECT_DOUBLE_EQ(t.lots, lots);
    EXPECT_DOUBLE_EQ(t.margin, 3000);
    EXPECT_DOUBLE_EQ(t.profit, profit);
    // A non-zero profit makes the comparison with the totals meaningful.
    EXPECT_NE(profit, 0);
    grid.ShowTick(testsupport::MakeTick("EURUSD", 1.2100, 1.2103));
    const QString expected = QString::fromUtf8("合计 %1 手    浮动盈亏 %2    保证金 3,000.00")
                                 .arg(GridLotsText(lots, true), FormatAmount(2, false, {}, profit));
    // The totals text is polled, because ShowTick does not update it at once.
    EXPECT_TRUE(testsupport::WaitFor([&] { return grid.TotalsText() == expected; }, 2000)) << grid.TotalsText().toStdString();
    grid.resize(900, 160);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    EXPECT_TRUE(grid.TotalsLine()->isVisible());
    // The totals line must sit below the viewport's rows and still inside the grid.
    EXPECT_GE(grid.TotalsLine()->geometry().top(), grid.viewport()->geometry().bottom()) << "below the rows";
    EXPECT_LE(grid.TotalsLine()->geometry().bottom(), grid.height()) << "inside the grid";
    testsupport::saveScreen(&grid, "grid_positions_totals");

    // A tick that moves only the floating result (gold) repaints the line from that figure on.
    struct TPaints : QObject
    {
        QRegion painted;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                painted += static_cast<QPaintEvent *>(e)->region();
            return false;
        }
    } paints;
    // Pending paints are flushed before the filter is installed, so earlier repaints are not
    // counted.
    QCoreApplication::processEvents();
    grid.TotalsLine()->installEventFilter(&paints);
    // A gold move changes only the floating result. The lots and the margin stay the same.
    desk.Feed("XAUUSD", 2350.0, 2350.5);
    grid.ShowTick(testsupport::MakeTick("XAUUSD", 2350.0, 2350.5));
    const QString lead = QString::fromUtf8("合计 %1 手    浮动盈亏 ").arg(GridLotsText(lots, true));
    ASSERT_TRUE(testsupport::WaitFor([&] { return !paints.painted.isEmpty(); }, 2000));
    EXPECT_TRUE(grid.TotalsText().startsWith(lead)) << grid.TotalsText().toStdString();
    EXPECT_NE(grid.TotalsText(), expected);
    const QFont bold = grid.TotalsLine()->font();
    // The repainted area must start at or after the width of the unchanged text before the figure.
    // There is a 2-pixel allowance.
    EXPECT_GE(paints.painted.boundingRect().left(), QFontMetrics(bold).horizontalAdvance(lead) - 2)
        << "the lots and the label before the figure are not painted again";
    grid.TotalsLine()->removeEventFilter(&paints);

    // A position partly closed (a bill notice, then the grid's rebuild): the lots follow,
    // at once and at the next ticks.
    TCustBillItem &first = *open.Items(0);
    const TProductItem &product = *desk.dm().Products.FindProduct(first.Symbol);
    const double before = OpenLotsOf(first, product);
    // Closing half the amount lowers this bill's open lots.
    first.CloseAmount = first.Amount / 2;
    // The expected total swaps this bill's old open lots for its new ones and keeps the others.
    const double after = lots - before + OpenLotsOf(first, product);
    ASSERT_NE(after, lots);
    grid.Rebuild();
    EXPECT_DOUBLE_EQ(grid.Totals().lots, after);
    EXPECT_TRUE(grid.TotalsText().startsWith(QString::fromUtf8("合计 %1 手").arg(GridLotsText(after, true))))
        << grid.TotalsText().toStdString();
    desk.Feed("XAUUSD", 2351.0, 2351.5);
    grid.ShowTick(testsupport::MakeTick("XAUUSD", 2351.0, 2351.5));
    // This wait gives the grid's timed updates a chance to run. The later checks then show that a
    // tick does not restore the old lot total.
    QTest::qWait(300); // the grid's next frames
    EXPECT_DOUBLE_EQ(grid.Totals().lots, after);
    EXPECT_TRUE(grid.TotalsText().startsWith(QString::fromUtf8("合计 %1 手").arg(GridLotsText(after, true))))
        << grid.TotalsText().toStdString();
}

TEST_F(OrderGridOfThree, DoubleClicksAndSelectionsFindTheirBillById)
{
    grid.resize(800, 200);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    // Each case lists a cell and the events its double-click raises. Row 0 raises no select,
    // because the fixture's Bind already selected B1. Row 1 first selects B2 and then asks to
    // close it.
    struct Case { int row, col; QStringList expected; } cases[] = {
        {0, 6, {"stop B1"}}, {0, 7, {"limit B1"}}, {0, 3, {"close B1"}}, {1, 0, {"select B2 MO", "close B2"}},
    };
    for (const Case &c : cases) {
        events.log.clear();
        DoubleClickCell(grid, c.row, c.col);
        EXPECT_EQ(events.log, c.expected) << c.row << "," << c.col;
    }

    // The list changes behind the grid (a notice not yet shown): B2 goes, B4 comes at its
    // place. The rows still name their own bills: B2's row finds nothing.
    open.DeleteBill("B2");
    desk.AddBill(open, "B4", "XAUUSD", false, 3, 2341.0);
    open.Insert(1)->Assign(*open.FindBill("B4"));
    open.Delete(open.Count() - 1);
    ASSERT_EQ(open.Items(1)->BillId, "B4");
    events.log.clear();
    // Row 1 still holds the key B2. That bill is gone, so the lookup by id finds nothing and no
    // event is raised.
    DoubleClickCell(grid, 1, 3);
    EXPECT_TRUE(events.log.isEmpty()) << events.log.join(", ").toStdString();
    // Row 2 keeps the key B3, which is still in the list, so its double-click both selects and
    // closes B3.
    DoubleClickCell(grid, 2, 3);
    EXPECT_EQ(events.log, (QStringList{"select B3 MO", "close B3"}));

    // A rebuild keeps B3 highlighted and names it as the selection.
    events.log.clear();
    // The list is now B1, B4, B3, so the rebuild finds B3 at row 2 again.
    grid.Rebuild();
    EXPECT_EQ(grid.CurrentDataRow(), 2);
    EXPECT_EQ(grid.RowKey(2), "B3");
    EXPECT_EQ(events.log, QStringList{"select B3 MO"});

    // An empty list: one blank row; a double-click raises nothing, nor does the rebuild.
    open.Clear();
    events.log.clear();
    grid.Rebuild();
    EXPECT_EQ(grid.DataRowCount(), 0);
    // There are no data rows, yet the grid reports two rows.
    EXPECT_EQ(grid.GridRowCount(), 2);
    DoubleClickCell(grid, 0, 0);
    EXPECT_TRUE(events.log.isEmpty());
}

TEST(PendingGrid, TypeTextsAndRequests)
{
    OfflineDesk desk;
    addProducts(desk);
    TCustBills &pending = desk.dm().PendBills;
    // Only the exact codes "ES" and "EL" get a type text. The unknown "XX" and the lower-case "es"
    // stay blank.
    struct Case { const char *id; bool buy; const char *stype; const char *text; } cases[] = {
        {"P1", true, "ES", "买入止损"}, {"P2", true, "EL", "买入限价"}, {"P3", false, "ES", "卖出止损"},
        {"P4", false, "EL", "卖出限价"}, {"P5", true, "XX", ""}, {"P6", false, "es", ""},
    };
    for (const Case &c : cases)
        desk.AddBill(pending, c.id, "EURUSD", c.buy, 1, 1.2100, c.stype).Stop = c.buy ? 1.2000 : 1.2200;
    TQXPendOrderGridS grid;
    grid.ApplyStyle();
    grid.SetResources(&desk.dm().Resources);
    grid.Products = &desk.dm().Products;
    grid.LoadTitles();
    QStringList views;
    grid.OnBillPendViewEvent = [&](QObject *, const QString &id) { views << id; };
    grid.Bind(&pending);
    ASSERT_EQ(grid.DataRowCount(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(grid.GetCell(2, i), cases[i].text) << cases[i].id << " " << cases[i].stype;
    // A pending row has no close price, profit, margin or fees. Those cells stay empty and only
    // the stop is filled.
    EXPECT_EQ(rowTexts(grid, 0), (QStringList{"P1", "EUR/USD", "买入止损", "1.0", "1.2100", "", "1.2000", "", "", "", "", "",
                                              "2025.12.09 12:00"}));
    EXPECT_EQ(grid.CurrentDataRow(), -1) << "no row is selected after a rebuild";
    grid.resize(800, 200);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    // Row 3 is P4, so the double-click asks to view P4.
    DoubleClickCell(grid, 3, 9);
    EXPECT_EQ(views, QStringList{"P4"});
    testsupport::saveScreen(&grid, "grid_pending_offline");
}

TEST(HistoryGrid, ClosedTradesWithArrows)
{
    OfflineDesk desk;
    addProducts(desk);
    TCustHistorys &history = desk.dm().History;
    // The times are day counts with a fraction. For H1, 0.5 and 0.5 + 0.25 show as 12:00 and
    // 18:00. A whole part of zero shows the time alone, while a full day count shows date and
    // time.
    struct Row { const char *id; const char *symbol; int itype; int amount; double mtm; double open; } rows[] = {
        {"H1", "EURUSD", 1, 250000, 0, 0.5}, {"H2", "XAUUSD", 0, 1200, -15.5, 46001.25}, {"H3", "EURUSD", 0, 5000, 1234.5, 46002.75},
    };
    for (const Row &r : rows) {
        TCustHistoryItem *h = history.Add();
        h->OPENBILLID = r.id;
        h->SYMBOL = r.symbol;
        h->ITYPE = r.itype;
        h->AMOUNT = r.amount;
        h->MTMPL = r.mtm;
        h->OPENDT = r.open;
        h->CLOSEDT = r.open + 0.25;
        h->OPENPRICE = QString(r.symbol) == "EURUSD" ? 1.2345 : 2345.5;
        h->CLOSEPRICE = QString(r.symbol) == "EURUSD" ? 1.2399 : 2346.25;
    }
    TQXHistOrderGrid grid;
    grid.ApplyStyle();
    grid.SetResources(&desk.dm().Resources);
    grid.Products = &desk.dm().Products;
    grid.LoadTitles();
    grid.Bind(&history);
    ASSERT_EQ(grid.DataRowCount(), 3);
    // The amount 250000 over EURUSD's 100000 gives 2.5 lots, and a result of 0 shows as 0.00.
    EXPECT_EQ(rowTexts(grid, 0), (QStringList{"H1", "EUR/USD", "买入", "2.5", "12:00", "1.2345", "", "", "18:00", "1.2399", "0.00", "", ""}));
    EXPECT_EQ(grid.GetCell(3, 1), "12.0");
    EXPECT_EQ(grid.GetCell(4, 1), "2025.12.10 06:00");
    EXPECT_EQ(grid.GetCell(5, 1), "2,345.50");
    EXPECT_EQ(grid.GetCell(10, 2), "1,234.50");
    EXPECT_EQ(grid.GetCell(3, 2), "0.05");
    const auto arrow = [&](int row) { return grid.model()->data(grid.model()->index(row, 0), Qt::DecorationRole).value<QPixmap>(); };
    const QPixmap up(":/pictures/ARROW_UP3.png"), down(":/pictures/ARROW_DOWN3.png");
    ASSERT_FALSE(up.isNull());
    // The arrow depends on the sign of the result. Zero counts with the gains.
    EXPECT_EQ(arrow(0).toImage(), up.toImage()) << "a result of 0 shows the up arrow";
    EXPECT_EQ(arrow(1).toImage(), down.toImage());
    EXPECT_EQ(arrow(2).toImage(), up.toImage());
    // Only column 0 carries an arrow.
    EXPECT_FALSE(grid.model()->data(grid.model()->index(0, 1), Qt::DecorationRole).isValid());
    grid.resize(840, 120);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    testsupport::saveScreen(&grid, "grid_history_offline");
}

TEST(AccountGrid, FiguresUnderAMergedHeader)
{
    OfflineDesk desk;
    TQXAccountInfoGrid grid;
    grid.ApplyStyle();
    grid.SetResources(&desk.dm().Resources);
    grid.LoadTitles();
    // Binding nullptr still fills the labels, but every value cell is empty.
    grid.Bind(nullptr);
    EXPECT_EQ(grid.HeaderText(), "基本信息资料");
    EXPECT_EQ(grid.GetCell(0, 3), "冻结");
    EXPECT_EQ(grid.GetCell(1, 1), "") << "no customer: empty values";
    // The grid's width is its two column widths, 105 and 110, plus 2.
    EXPECT_EQ(grid.width(), 105 + 110 + 2);

    TCustomerItem &c = desk.dm().Customer;
    c.Balance = 1234567.891;
    c.Equity = 1000;
    c.usedMrg = 0;
    grid.Bind(&c);
    EXPECT_EQ(grid.GetCell(0, 0), "DM000042");
    EXPECT_EQ(grid.GetCell(1, 0), "Test Trader");
    EXPECT_EQ(grid.GetCell(1, 1), "1,234,567.89");
    // With no margin in use, the level shows 0.00% rather than a division by zero.
    EXPECT_EQ(grid.GetCell(1, 7), "0.00%") << "no margin in use";
    c.usedMrg = 1000;
    c.Equity = 1505;
    c.CustId = "CHANGED";
    grid.UpdateValues();
    // Equity 1505 over a used margin of 1000 gives 150.50%.
    EXPECT_EQ(grid.GetCell(1, 7), "150.50%");
    EXPECT_EQ(grid.GetCell(1, 5), "1,000.00");
    // UpdateValues rewrites the figures but leaves the account cell as it is, so the changed
    // CustId does not show.
    EXPECT_EQ(grid.GetCell(0, 0), "DM000042") << "UpdateValues leaves the account cell";
    // Labels in column 0 are bold; the values in column 1 are not.
    EXPECT_TRUE(grid.model()->data(grid.model()->index(3, 0), Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(grid.model()->data(grid.model()->index(3, 1), Qt::FontRole).value<QFont>().bold());
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    testsupport::saveScreen(&grid, "grid_account_offline");

    // On a page wider than its two columns the caption stays over them.
    grid.resize(900, 220);
    QCoreApplication::processEvents();
    const QImage header = grid.horizontalHeader()->grab().toImage();
    const int columns = grid.columnWidth(0) + grid.columnWidth(1);
    int textLeft = header.width(), textRight = -1;
    // Bright pixels (grey above 200) inside the two columns mark the caption text. Their span
    // gives its left and right edges.
    for (int x = 0; x < header.width(); ++x)
        for (int y = 0; y < header.height(); ++y)
            if (qGray(header.pixel(x, y)) > 200 && x < columns) {
                textLeft = std::min(textLeft, x);
                textRight = std::max(textRight, x);
            }
    ASSERT_GE(textRight, 0) << "the caption is drawn";
    // The centre of the text must lie within 6 pixels of the middle of the two columns.
    EXPECT_NEAR((textLeft + textRight) / 2.0, columns / 2.0, 6) << "centred over the two columns";
    // The header's background colour must stop at the columns' edge, even though the page is
    // wider.
    EXPECT_NE(header.pixelColor(columns + 20, header.height() / 2), QColor(0x34, 0x49, 0x5e)) << "not beyond them";
    EXPECT_EQ(header.pixelColor(columns - 3, header.height() / 2), QColor(0x34, 0x49, 0x5e));
    testsupport::saveScreen(&grid, "grid_account_wide");

    // A language text of the grid's group replaces a label.
    TSYSResources texts;
    // The key names the grid's group and the label index 3. That index is the cell that held "冻结"
    // above.
    texts.SetText("TQXAccountInfoGrid", "TQXAccountInfoGrid_GridTitle(3)", true, "Frozen");
    grid.SetResources(&texts);
    grid.LoadTitles();
    EXPECT_EQ(grid.GetCell(0, 3), "Frozen");
}

TEST(Grids, ServerTextIsShownAsPlainText)
{
    OfflineDesk desk;
    // The product name carries markup, to check that the grid does not interpret it.
    desk.AddProduct({"EURUSD", 1.2, 1.2003, 4, 0.0001, 10, 15, 20, 1, 100000, "<b>EUR</b><img src=x>"});
    desk.AddBill(desk.dm().OpenBills, "<i>B1</i>", "EURUSD", true, 1, 1.19);
    TQXOrderGridS grid;
    grid.Products = &desk.dm().Products;
    grid.Bind(&desk.dm().OpenBills, &desk.dm().Customer);
    const QModelIndex name = grid.model()->index(0, 1);
    // The model returns the markup as text, exactly as it arrived.
    EXPECT_EQ(grid.model()->data(name).toString(), "<b>EUR</b><img src=x>");
    EXPECT_FALSE(grid.model()->data(name, Qt::ToolTipRole).isValid()) << "no tool tip that could render markup";
    EXPECT_EQ(grid.GetCell(0, 0), "<i>B1</i>");
}
