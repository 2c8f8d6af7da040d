// Account figures: the recalculation, the risk ratio and its warning, the margin estimate.
#include "RecordsTestUtil.h"
#include "records/Customers.h"
#include "records/SYSParams.h"
#include "records/Valuation.h"

#include <gtest/gtest.h>
#include <random>

using namespace recordtest;

// Fixture: one EURUSD product, an open list and a pending list sharing it, and customer C1 with
// balance 10000. C1 holds buy B1 of 100000 at 1.2000 with margin 1200 and commission -10.
class Account : public ::testing::Test
{
protected:
    Account() : open(false), pending(true)
    {
        addProduct(products, "EURUSD", 1, 4);
        // Both bill lists value their bills against this product list; it is declared before them,
        // so it is destroyed after them.
        open.Products = &products;
        pending.Products = &products;
        customer.CustId = QStringLiteral("C1");
        customer.Balance = 10000;
        // The customer reads both lists by pointer; without both set it never recalculates.
        customer.OpenBills = &open;
        customer.PendBills = &pending;
        TCustBillItem *b = addBill(open, "B1", "EURUSD", 1, 1.2000);
        b->usedMrg = 1200;
        b->Comm = -10;
    }
    // The tick chain in follower order, then the main window's check.
    void tickAll(double bid, double ask)
    {
        const TTickRecord t = tick("EURUSD", bid, ask);
        bool changed = false;
        // changed is passed along the chain. The customer's check comes last, so it runs after the
        // product list and both bill lists have taken the tick.
        products.UpdateTick(t, changed);
        open.UpdateTick(t, changed);
        pending.UpdateTick(t, changed);
        customer.RecalcIfChanged(t);
    }

    TProducts products;
    TCustBills open, pending;
    TCustomerItem customer;
};

TEST_F(Account, OneBuyAfterATick)
{
    customer.MinMC = 5;
    customer.Mnmt = 6;
    // Traced: the buy closes at the bid, (1.2050 - 1.2000) x 100000 = 500. With commission -10,
    // Netpl is 490 and Equity 10000 + 490 = 10490. Usable margin is 10490 - 1200 = 9290, the used
    // scale is 1200 / 10490 = 11.44% and the usable scale 88.56%. The risk ratio is 10490 / 1200 =
    // 874.17%.
    tickAll(1.2050, 1.2052);
    EXPECT_TRUE(customer.Recalculated);
    EXPECT_NEAR(customer.MTMpl, 500, 1e-9);
    EXPECT_NEAR(customer.Netpl, 490, 1e-9);
    EXPECT_NEAR(customer.Equity, 10490, 1e-9);
    EXPECT_NEAR(customer.usblMrg, 9290, 1e-9);
    EXPECT_DOUBLE_EQ(customer.usedMrgScale, 11.44);
    EXPECT_DOUBLE_EQ(customer.usblMrgScale, 88.56);
    EXPECT_DOUBLE_EQ(customer.RiskRatio(), 874.17);
    EXPECT_EQ(customer.usedMrg, 1200);
    EXPECT_EQ(customer.Comm, -10);
    EXPECT_EQ(customer.OpenTrades, 1);
    EXPECT_EQ(customer.Qty, 1);
    EXPECT_EQ(customer.Amount, 100000);
    // The recalculation sets MinMC and Mnmt to 0 whatever they held before.
    EXPECT_EQ(customer.MinMC, 0);
    EXPECT_EQ(customer.Mnmt, 0);
}

TEST_F(Account, PendingOrdersCountWhenTheyTieUpMargin)
{
    // The pending buy P1 ties up 600, which counts only when PendingUsesMargin is set or
    // RecalcAccount is asked to include it.
    addBill(pending, "P1", "EURUSD", 1, 1.1000)->usedMrg = 600;
    tickAll(1.2050, 1.2052);
    EXPECT_EQ(customer.usedMrg, 1200) << "without the pending-margin flag";
    EXPECT_EQ(customer.OpenTrades, 1);

    customer.PendingUsesMargin = true;
    tickAll(1.2050, 1.2052);
    EXPECT_EQ(customer.usedMrg, 1800);
    EXPECT_EQ(customer.OpenTrades, 2);
    // 10490 / 1800 = 582.78%: the pending order adds margin but no floating result, so equity
    // stays 10490.
    EXPECT_DOUBLE_EQ(customer.RiskRatio(), 582.78);

    customer.PendingUsesMargin = false;
    // The true argument includes the pending margin although the flag is off again.
    customer.RecalcAccount(true);
    EXPECT_EQ(customer.usedMrg, 1800) << "asked for explicitly";
}

TEST_F(Account, RecalculatesOnlyWhenAPositionWasRevalued)
{
    tickAll(1.2050, 1.2052);
    ASSERT_TRUE(customer.Recalculated);
    // A sentinel that any recalculation would overwrite.
    customer.Equity = -1; // marks whether the next tick recalculates

    // No bill is on GBPUSD, so no position is revalued and the customer's check does nothing.
    const TTickRecord other = tick("GBPUSD", 1.5, 1.6);
    bool changed = false;
    products.UpdateTick(other, changed);
    open.UpdateTick(other, changed);
    pending.UpdateTick(other, changed);
    customer.RecalcIfChanged(other);
    EXPECT_FALSE(customer.Recalculated);
    EXPECT_EQ(customer.Equity, -1);

    // A merge sets the open list's flag; the window's next check recalculates.
    open.MergeBills(TCustBills());
    // B1 is revalued directly, and the following check recalculates even though the tick passed to
    // it is GBPUSD.
    open.ValueBill(*open.Items(0));
    customer.RecalcIfChanged(other);
    EXPECT_TRUE(customer.Recalculated);
    EXPECT_NEAR(customer.Equity, 10490, 1e-9);

    // Without both lists the customer never recalculates.
    TCustomerItem lonely;
    // lonely has open bills but no pending list, so neither the tick check nor the explicit
    // recalculation touches its figures.
    lonely.Balance = 5;
    lonely.OpenBills = &open;
    lonely.RecalcIfChanged(other);
    lonely.RecalcAccount(false);
    EXPECT_FALSE(lonely.Recalculated);
    EXPECT_EQ(lonely.Equity, 0);
}

TEST_F(Account, OtherAccountsAndEmptyAccounts)
{
    // B2 belongs to SOMEONE, and its margin 999 must not reach C1's totals. B1's owner is lowered
    // to "c1" and still counts.
    addBill(open, "B2", "EURUSD", 1, 1.0000, 100000, "SOMEONE")->usedMrg = 999;
    open.Items(0)->CustId = QStringLiteral("c1"); // ignoring case
    tickAll(1.2050, 1.2052);
    EXPECT_EQ(customer.OpenTrades, 1);
    EXPECT_EQ(customer.usedMrg, 1200);

    TCustBills none(false), nonePending(true);
    TCustomerItem fresh;
    fresh.Balance = 10000;
    fresh.MC = 250;
    fresh.OpenBills = &none;
    fresh.PendBills = &nonePending;
    fresh.RecalcAccount(false);
    // With no bills, Equity is balance minus MC: 10000 - 250 = 9750.
    EXPECT_EQ(fresh.Equity, 9750) << "balance less frozen funds";
    EXPECT_EQ(fresh.usedMrg, 0);
    // With no used margin the ratio is 0, and a ratio of 0 never warns.
    EXPECT_EQ(fresh.RiskRatio(), 0);
    EXPECT_FALSE(IsRiskWarning(fresh.RiskRatio(), 70));

    // Zero equity: margin scales 0 and 100, nothing infinite.
    fresh.MC = 10000;
    fresh.RecalcAccount(false);
    EXPECT_EQ(fresh.Equity, 0);
    EXPECT_EQ(fresh.usedMrgScale, 0);
    EXPECT_EQ(fresh.usblMrgScale, 100);
}

TEST_F(Account, FiguresStayFiniteWhateverTheServerSent)
{
    // NOSUCH has no product, so B2 keeps the NaN result and infinite margin it was given. With MC
    // also NaN, every figure must still come out finite.
    TCustBillItem *bad = addBill(open, "B2", "NOSUCH", 1, 1.0);
    bad->MTMpl = std::nan("");
    bad->usedMrg = INFINITY;
    customer.MC = std::nan("");
    tickAll(1.2050, 1.2052);
    for (double v : {customer.Equity, customer.Netpl, customer.MTMpl, customer.usedMrg, customer.usblMrg,
                     customer.usedMrgScale, customer.usblMrgScale, customer.RiskRatio()})
        EXPECT_TRUE(std::isfinite(v)) << v;
    // Equity matches the fixture's one-bill result, so the non-finite values add nothing to it.
    EXPECT_NEAR(customer.Equity, 10490, 1e-9);
    EXPECT_EQ(customer.OpenTrades, 2) << "a position without a product still counts";
}

TEST(RiskWarning, BelowTheForcedLevelPlusTwenty)
{
    // Warns when the ratio is below the level plus 20, so at level 70 the edge is 90 and at 30 it
    // is 50. A ratio of 0 is exempt, while a negative ratio warns.
    const struct { double ratio; int level; bool warn; } cases[] = {
        {89.99, 70, true}, {90.00, 70, false}, {0, 70, false}, {50, 30, false}, {49.99, 30, true}, {-5, 70, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsRiskWarning(c.ratio, c.level), c.warn) << c.ratio << " / " << c.level;

    TSYSParams params;
    // With no Account_ForceSell parameter the level is 70.
    EXPECT_EQ(ForceSellLevel(params), 70);
    TSYSParamItem *p = params.Add();
    p->ParamId = QStringLiteral("Account_ForceSell");
    p->ParamValue = QStringLiteral("50");
    p->State = 1;
    TCustomerItem c;
    c.Equity = 69.99;
    c.usedMrg = 100;
    // The parameter sets level 50, so the edge is 70: 69.99 / 100 = 69.99% warns, and 70% does
    // not.
    EXPECT_TRUE(IsRiskWarning(c, params));
    c.Equity = 70;
    EXPECT_FALSE(IsRiskWarning(c, params));
    // Formatted with two decimals and a percent sign.
    EXPECT_EQ(RiskRatioText(874.17), QStringLiteral("874.17%"));
    EXPECT_EQ(RiskRatioText(0), QStringLiteral("0.00%"));
}

TEST(MarginEstimate, AmountOverLeverageTimesMarginRate)
{
    TProductItem p;
    p.MRate = 1.3001;
    // 100000 / 100 x 1.3001 = 1300.1; a leverage of 0 gives 0 rather than a division by zero.
    EXPECT_DOUBLE_EQ(MarginEstimate(100000, 100, p), 1300.1);
    EXPECT_EQ(MarginEstimate(100000, 0, p), 0);
}

TEST(Customer, UnitLots)
{
    TCustomerItem c;
    c.UnitSize = 100000;
    // UnitLots is UnitSize in lots of 100000, so 10000 gives 0.1.
    EXPECT_EQ(c.UnitLots(), 1);
    c.UnitSize = 10000;
    EXPECT_DOUBLE_EQ(c.UnitLots(), 0.1);
}

// The tick path keeps running sums; a full recalculation after any tick gives the very
// same figures, also across merges, deletions and bills of other accounts.
TEST(AccountTickPath, EqualsAFullRecalculationAfterEveryTick)
{
    TProducts products;
    const char *symbols[] = {"EURUSD", "GBPUSD", "USDJPY", "EURJPY"};
    addProduct(products, "EURUSD", 1, 5, 1.2, 1.2);
    addProduct(products, "GBPUSD", 1, 5, 1.5, 1.5);
    addProduct(products, "USDJPY", 2, 3, 80, 80);
    // EURJPY names USDJPY and EURUSD as its reference symbols, so ticks on those symbols are part
    // of the mix.
    TProductItem *cross = addProduct(products, "EURJPY", 3, 3, 96, 96);
    cross->RefSymbol = QStringLiteral("USDJPY");
    cross->CurrRefSymbol = QStringLiteral("EURUSD");
    TCustBills open(false), pending(true);
    open.Products = pending.Products = &products;
    // A fixed seed makes the 3000 ticks the same on every run, so a failure at a given n can be
    // reproduced.
    std::mt19937 rng(11);
    for (int i = 0; i < 40; ++i) {
        // Bill i takes symbol i % 4, side i % 2 and an amount of 10000 to 50000. When i is a
        // multiple of 9 (0, 9, 18, 27, 36) the bill goes to the OTHER account; the rest are "c1",
        // matched to C1 ignoring case.
        TCustBillItem *b = addBill(open, qPrintable(QStringLiteral("B%1").arg(i)), symbols[i % 4], i % 2,
                                   products.Items(i % 4)->Bid, 10000 * (1 + i % 5), i % 9 == 0 ? "OTHER" : "c1");
        b->usedMrg = 100 + i;
        b->Comm = -0.7 * i;
        b->Prms = 0.01 * i;
    }
    addBill(pending, "P1", "EURUSD", 1, 1.1, 100000, "C1")->usedMrg = 333;
    TCustomerItem tickPath, fresh;
    for (TCustomerItem *c : {&tickPath, &fresh}) {
        c->CustId = QStringLiteral("C1");
        c->Balance = 25000;
        c->MC = 12.5;
        c->OpenBills = &open;
        c->PendBills = &pending;
        c->PendingUsesMargin = true;
    }
    // tickPath starts from one full calculation and afterwards changes only through
    // RecalcIfChanged, while fresh is fully recalculated at every step.
    tickPath.RecalcAccount(false);

    std::uniform_int_distribution<int> pick(0, 3);
    std::normal_distribution<double> move(0, 0.0005);
    for (int n = 0; n < 3000; ++n) {
        const int i = pick(rng);
        // Each tick scales the picked symbol's bid by a normal factor with standard deviation
        // 0.05%, and the ask sits 0.02% above it.
        const double mid = products.Items(i)->Bid * (1 + move(rng));
        // At n = 250, 750, 1250 and so on, a notice adds a new bill and carries B3 with State 0
        // before the tick; tickPath gets no call of its own for the merge.
        if (n % 500 == 250) { // a server notice; the account follows at the next tick
            TCustBills notice;
            addBill(notice, qPrintable(QStringLiteral("N%1").arg(n)), symbols[i], 1, mid, 20000, "C1")->State = 1;
            addBill(notice, "B3", symbols[3], 0, 90, 10000, "C1")->State = 0;
            open.MergeBills(notice);
        }
        const TTickRecord t = tick(symbols[i], mid, mid * 1.0002);
        bool changed = false;
        products.UpdateTick(t, changed);
        open.UpdateTick(t, changed);
        pending.UpdateTick(t, changed);
        tickPath.RecalcIfChanged(t);
        fresh.RecalcAccount(false);
        // Exact equality rather than a tolerance: any drift between the running sums and the full
        // recalculation fails at the first tick where it appears, and n names that tick.
        ASSERT_EQ(tickPath.MTMpl, fresh.MTMpl) << n;
        ASSERT_EQ(tickPath.Equity, fresh.Equity) << n;
        ASSERT_EQ(tickPath.Netpl, fresh.Netpl) << n;
        ASSERT_EQ(tickPath.usedMrg, fresh.usedMrg) << n;
        ASSERT_EQ(tickPath.usedMrgScale, fresh.usedMrgScale) << n;
        ASSERT_EQ(tickPath.OpenTrades, fresh.OpenTrades) << n;
        ASSERT_EQ(tickPath.Qty, fresh.Qty) << n;
    }
    // And the floating total is the sum of the account's positions.
    double sum = 0;
    // Only C1's bills, matched ignoring case, enter the sum, each with the MTMpl the list now
    // shows.
    for (const TCustBillItem *b : open)
        if (b->CustId.compare(QStringLiteral("C1"), Qt::CaseInsensitive) == 0)
            sum += b->MTMpl;
    EXPECT_NEAR(tickPath.MTMpl, sum, 1e-6);
}

// Positions are valued when read, at the prices their symbol's last tick left; the account
// follows the ticks without reading them, and a symbol that has not ticked yet counts with
// the positions' received results.
TEST(AccountTickPath, PositionsAreValuedWhenReadAndUntickedSymbolsCountAsReceived)
{
    TProducts products;
    addProduct(products, "EURUSD", 1, 4, 1.2, 1.2);
    addProduct(products, "GBPUSD", 1, 4, 1.5, 1.5);
    TCustBills open(false), pending(true);
    open.Products = pending.Products = &products;
    addBill(open, "E1", "EURUSD", 1, 1.2000, 100000, "C1");
    addBill(open, "E2", "EURUSD", 0, 1.2100, 50000, "C1");
    addBill(open, "G1", "GBPUSD", 1, 1.5000, 100000, "C1")->MTMpl = 77; // as received
    TCustomerItem customer;
    customer.CustId = QStringLiteral("C1");
    customer.Balance = 10000;
    customer.OpenBills = &open;
    customer.PendBills = &pending;
    // E1 and E2 were added with MTMpl 0, so before any tick only G1's 77 counts.
    customer.RecalcAccount(false);
    EXPECT_DOUBLE_EQ(customer.MTMpl, 77) << "nothing ticked: the received results";

    // The same chain as the Account fixture, on a symbol chosen per call.
    const auto tickAll = [&](const char *symbol, double bid, double ask) {
        const TTickRecord t = tick(symbol, bid, ask);
        bool changed = false;
        products.UpdateTick(t, changed);
        open.UpdateTick(t, changed);
        pending.UpdateTick(t, changed);
        customer.RecalcIfChanged(t);
    };
    tickAll("EURUSD", 1.2050, 1.2052);
    tickAll("EURUSD", 1.2060, 1.2062);
    // The buy gains 60 pips of 100000, the sell gains 38 pips of 50000; GBPUSD as received.
    EXPECT_NEAR(customer.MTMpl, 600 + 190 + 77, 1e-9);
    // Read through the list, the positions show the last tick's prices, each on its side.
    const TCustBillItem *buy = open.FindBill(QStringLiteral("E1"));
    // The buy shows the bid and the sell the ask (E2 shows 1.2062). pips is (1.2060 - 1.2000) /
    // dUnit 0.0001 = 60.
    EXPECT_EQ(buy->ClosePrice, 1.2060);
    EXPECT_NEAR(buy->MTMpl, 600, 1e-9);
    EXPECT_EQ(buy->pips, 60);
    EXPECT_EQ(open.FindBill(QStringLiteral("E2"))->ClosePrice, 1.2062);
    EXPECT_NEAR(open.FindBill(QStringLiteral("E2"))->MTMpl, 190, 1e-9);
    EXPECT_EQ(open.FindBill(QStringLiteral("G1"))->MTMpl, 77);

    // A deletion lets the others take their prices first; the account follows at once
    // (a full recalculation) and agrees with the sum of what the positions show.
    tickAll("GBPUSD", 1.5010, 1.5012);
    // After E2 goes, the total is E1's 600 plus G1's (1.5020 - 1.5000) x 100000 = 200, which
    // replaces G1's received 77.
    open.DeleteBill(QStringLiteral("E2"));
    tickAll("GBPUSD", 1.5020, 1.5022);
    double shown = 0;
    for (const TCustBillItem *b : open)
        shown += b->MTMpl;
    EXPECT_NEAR(shown, 600 + 200, 1e-9);
    EXPECT_NEAR(customer.MTMpl, shown, 1e-9);
    EXPECT_EQ(open.FindBill(QStringLiteral("G1"))->ClosePrice, 1.5020);
}
