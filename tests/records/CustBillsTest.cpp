// Position valuation, merges of bill notices, the changed flags and the tick hooks of
// the two bill lists.
#include "RecordsTestUtil.h"
#include "records/CustBills.h"

#include <gtest/gtest.h>

using namespace recordtest;

// Fixture: EURUSD (price type 1, 4 digits) and USDJPY (type 2, 2 digits, priced at 80/80.02),
// shared by a list built with false and one built with true. The tests use these as the open-bill
// list and the pending-bill list.
class BillLists : public ::testing::Test
{
protected:
    BillLists() : open(false), pending(true)
    {
        eur = addProduct(products, "EURUSD", 1, 4);
        addProduct(products, "USDJPY", 2, 2, 80, 80.02);
        open.Products = &products;
        pending.Products = &products;
        bool changed = false;
        // Gives EURUSD a bid of 1.2050 and an ask of 1.2052, so bills have prices to be valued
        // against.
        products.UpdateTick(tick("EURUSD", 1.2050, 1.2052), changed);
    }
    // Bills of a server notice, all with the given state.
    static std::unique_ptr<TCustBills> notice(std::initializer_list<std::pair<const char *, int>> bills)
    {
        auto list = std::make_unique<TCustBills>();
        for (const auto &[id, state] : bills) {
            TCustBillItem *b = addBill(*list, id, "EURUSD", 1, 1.2000);
            b->State = state;
        }
        return list;
    }

    TProducts products;
    TProductItem *eur = nullptr;
    TCustBills open, pending;
};

TEST_F(BillLists, ValueBillOfABuyAndASell)
{
    // A buy (side 1) closes at the bid: (1.2050 - 1.2000) / 0.0001 = 50 pips, worth 500. A sell
    // closes at the ask: (1.2000 - 1.2052) / 0.0001 = -52 pips, worth -520.
    const struct { int side; double closePrice; int pips; double mtm; } cases[] = {
        {1, 1.2050, 50, 500},
        {0, 1.2052, -52, -520},
    };
    for (const auto &c : cases) {
        TCustBillItem *b = addBill(open, "B", "EURUSD", c.side, 1.2000);
        // The flag is cleared before each case, so every case shows ValueBill setting it again.
        open.Changed = false;
        open.ValueBill(*b);
        EXPECT_EQ(b->ClosePrice, c.closePrice);
        EXPECT_EQ(b->pips, c.pips);
        EXPECT_NEAR(b->MTMpl, c.mtm, 1e-9);
        EXPECT_TRUE(open.Changed);
    }
}

TEST_F(BillLists, ClosedPositionAndUnknownProductAndZeroPipSize)
{
    TCustBillItem *closed = addBill(open, "B1", "EURUSD", 1, 1.2000);
    // A bill whose whole amount is closed has no open position left, so it is valued at 0.
    closed->CloseAmount = closed->Amount;
    open.ValueBill(*closed);
    EXPECT_EQ(closed->MTMpl, 0);

    // When no product matches the symbol, ValueBill leaves the bill as it is and does not set
    // Changed.
    TCustBillItem *orphan = addBill(open, "B2", "NOSUCH", 1, 1.0);
    orphan->MTMpl = 77;
    orphan->ClosePrice = 1.5;
    open.Changed = false;
    open.ValueBill(*orphan);
    EXPECT_EQ(orphan->MTMpl, 77) << "keeps the figures it was received with";
    EXPECT_EQ(orphan->ClosePrice, 1.5);
    EXPECT_FALSE(open.Changed);

    TCustBillItem *noUnit = addBill(open, "B3", "EURUSD", 1, 1.2000);
    // With a pip unit of 0, pips come out as 0 but MTMpl is still 500, which shows that the result
    // is not derived from the pip count.
    noUnit->dUnit = 0;
    open.ValueBill(*noUnit);
    EXPECT_EQ(noUnit->pips, 0);
    EXPECT_NEAR(noUnit->MTMpl, 500, 1e-9);
}

TEST_F(BillLists, MergeUpdatesAddsAndRemovesByState)
{
    addBill(open, "B1", "EURUSD", 1, 1.1000);
    addBill(pending, "P1", "EURUSD", 1, 1.1000);

    // P1 was filled: it leaves the pending list and arrives in the open list.
    const auto filled = notice({{"P1", 1}});
    // A state of 1 means filled: the pending list drops P1 and the open list appends it after B1,
    // at index 1.
    pending.MergeBills(*filled);
    open.MergeBills(*filled);
    EXPECT_EQ(pending.Count(), 0);
    ASSERT_EQ(open.Count(), 2);
    EXPECT_EQ(open.Items(1)->BillId, QStringLiteral("P1"));
    // P1 was opened at 1.2000 and is valued against the 1.2050 bid, giving the same 500 as a
    // 50-pip buy.
    EXPECT_NEAR(open.Items(1)->MTMpl, 500, 1e-9) << "merged bills are valued at once";

    // Two bills with one identifier: one bill holding the second's fields.
    auto twice = notice({{"b1", 1}, {"B1", 1}});
    twice->Items(0)->Qty = 3;
    twice->Items(1)->Qty = 4;
    open.MergeBills(*twice);
    ASSERT_EQ(open.Count(), 2);
    EXPECT_EQ(open.Items(0)->Qty, 4);
    EXPECT_EQ(open.Items(0)->BillId, QStringLiteral("B1"));

    // Any other state closes: the last bill with that identifier goes.
    open.MergeBills(*notice({{"B1", 0}, {"NOSUCH", 3}}));
    ASSERT_EQ(open.Count(), 1);
    EXPECT_EQ(open.Items(0)->BillId, QStringLiteral("P1"));

    // State 0 would close P1 if the list treated itself as a notice. The check below shows that
    // merging a list into itself does nothing.
    open.Items(0)->State = 0;
    open.MergeBills(open);
    EXPECT_EQ(open.Count(), 1) << "a list merged into itself stays as it is";
}

TEST_F(BillLists, DeleteBillRemovesTheLastMatch)
{
    addBill(open, "X", "EURUSD", 1, 1.0)->Qty = 1;
    addBill(open, "Y", "EURUSD", 1, 1.0);
    addBill(open, "x", "EURUSD", 1, 1.0)->Qty = 3;
    // Matching ignores case, and the last match ("x", Qty 3) is the one removed. X with Qty 1
    // stays.
    open.DeleteBill(QStringLiteral("X"));
    ASSERT_EQ(open.Count(), 2);
    EXPECT_EQ(open.Items(0)->Qty, 1);
    EXPECT_EQ(open.IndexOfBill(QStringLiteral("y")), 1);
    EXPECT_EQ(open.FindBill(QStringLiteral("Z")), nullptr);
    // Deleting an id that is not in the list leaves the list unchanged.
    open.DeleteBill(QStringLiteral("Z"));
    EXPECT_EQ(open.Count(), 2);
}

// Bills are read through their list (which brings the ticked ones current first).
TEST_F(BillLists, TicksRevalueOnlyTheTickedSymbolAndSetTheChangedFlag)
{
    addBill(open, "B1", "EURUSD", 1, 1.2000);
    // B2 is on USDJPY, so an EURUSD tick must leave its MTMpl of 9 untouched.
    addBill(open, "B2", "USDJPY", 0, 81.00)->MTMpl = 9;
    bool changed = true;
    open.UpdateTick(tick("EURUSD", 1.2050, 1.2052), changed);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(open.Changed);
    EXPECT_NEAR(open.FindBill(QStringLiteral("B1"))->MTMpl, 500, 1e-9);
    EXPECT_EQ(open.FindBill(QStringLiteral("B2"))->MTMpl, 9);

    // A symbol without bills, and one without a product, clear both flags.
    for (const char *symbol : {"GBPUSD", "XAUUSD"}) {
        changed = true;
        open.Changed = true;
        open.UpdateTick(tick(symbol, 1, 2), changed);
        EXPECT_FALSE(changed) << symbol;
        EXPECT_FALSE(open.Changed) << symbol;
    }
    // GBPUSD now has a product, but no bill uses it, so the tick still changes nothing.
    addProduct(products, "GBPUSD", 1, 4, 1.5, 1.6);
    open.UpdateTick(tick("GBPUSD", 1.5, 1.6), changed);
    EXPECT_FALSE(open.Changed);

    // The list without products follows no ticks.
    TCustBills detached;
    addBill(detached, "B9", "EURUSD", 1, 1.2);
    detached.Changed = true;
    detached.UpdateTick(tick("EURUSD", 1.3, 1.4), changed);
    EXPECT_FALSE(detached.Changed);
    EXPECT_EQ(detached.Items(0)->MTMpl, 0);
}

TEST_F(BillLists, PendingOrdersShowTheFillingPriceAfterATick)
{
    TCustBillItem *buy = addBill(pending, "P1", "EURUSD", 1, 1.1000);
    TCustBillItem *sell = addBill(pending, "P2", "EURUSD", 0, 1.3000);
    // The empty notice merges no bills.
    pending.MergeBills(*notice({})); // nothing
    pending.ValueBill(*buy);
    // Valuing a buy uses the bid, 1.2050, as its closing price.
    EXPECT_EQ(buy->ClosePrice, 1.2050) << "after a merge: the closing-side price";
    EXPECT_TRUE(pending.Changed);

    const double valued = buy->MTMpl;
    bool changed = true;
    // On a tick, pending bills show the price they would be filled at: the ask for a buy and the
    // bid for a sell. Neither MTMpl is touched, and the change flags end up false.
    pending.UpdateTick(tick("EURUSD", 1.2050, 1.2052), changed);
    EXPECT_EQ(buy->ClosePrice, 1.2052);
    EXPECT_EQ(sell->ClosePrice, 1.2050);
    EXPECT_FALSE(changed);
    EXPECT_FALSE(pending.Changed);
    EXPECT_EQ(buy->MTMpl, valued) << "nothing else is recomputed";
    EXPECT_EQ(sell->MTMpl, 0);
}

TEST_F(BillLists, TickPathFollowsMergesAndDecodedLists)
{
    addBill(open, "B1", "EURUSD", 1, 1.2000);
    bool changed = false;
    open.UpdateTick(tick("EURUSD", 1.2050, 1.2052), changed);
    ASSERT_TRUE(changed);

    // A merge that moves a bill to another symbol.
    auto moved = notice({{"B1", 1}});
    moved->Items(0)->Symbol = QStringLiteral("USDJPY");
    moved->Items(0)->OpenPrice = 79;
    // The notice moves B1 to USDJPY at 79, so the list's link from symbols to bills must follow
    // the move.
    open.MergeBills(*moved);
    open.UpdateTick(tick("EURUSD", 1.2050, 1.2052), changed);
    EXPECT_FALSE(changed);
    open.UpdateTick(tick("USDJPY", 80, 80.02), changed);
    EXPECT_TRUE(changed);
    // (80 - 79) / the bill's own 0.0001 unit gives 10000 pips.
    EXPECT_EQ(open.Items(0)->pips, 10000);

    // The whole list replaced by decoding: the new bills are the ones revalued.
    TCustBills fresh;
    addBill(fresh, "N1", "EURUSD", 0, 1.2100);
    addBill(fresh, "N2", "EURUSD", 1, 1.2000);
    // Decoding replaces every bill, and the next tick must revalue the new bills.
    ASSERT_TRUE(open.ReadFromBytes(fresh.Encode()));
    open.UpdateTick(tick("EURUSD", 1.2050, 1.2052), changed);
    EXPECT_TRUE(changed);
    // N1 is a sell at 1.2100 closing at the ask: (1.2100 - 1.2052) / 0.0001 = 48 pips. N2 is a buy
    // at 1.2000 closing at the bid: 50 pips.
    EXPECT_EQ(open.Items(0)->pips, 48);
    EXPECT_EQ(open.Items(1)->pips, 50);
}

TEST(BillKinds, LanguageTextNamesBySideAndType)
{
    // Side 1 gives Buy and side 0 gives Sell. An EL or ES type adds its suffix and MO adds none.
    // An empty type gets the ES suffix.
    const struct { int side; const char *stype, *name; } cases[] = {
        {1, "MO", "Buy"}, {0, "MO", "Sell"}, {1, "EL", "BuyEL"}, {0, "EL", "SellEL"},
        {1, "ES", "BuyES"}, {0, "ES", "SellES"}, {0, "", "SellES"},
    };
    for (const auto &c : cases) {
        TCustBillItem b;
        b.itype = c.side;
        b.stype = QString::fromLatin1(c.stype);
        EXPECT_EQ(b.OrderKindTextName(), QString::fromLatin1(c.name)) << c.side << c.stype;
    }
}
