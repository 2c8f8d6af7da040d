// Product pricing on ticks (the four price types, cross rates, rounding), the order
// bounds, and the company filter.
#include "RecordsTestUtil.h"
#include "records/PriceMath.h"
#include "records/Products.h"
#include "records/SymbolKey.h"

#include <gtest/gtest.h>
#include <iomanip>
#include <random>

using namespace recordtest;

TEST(ProductTick, PriceTypesSetRatesFromTheRoundedPrices)
{
    TProducts products;
    TProductItem *eur = addProduct(products, "EURUSD", 1, 4);
    TProductItem *jpy = addProduct(products, "USDJPY", 2, 2);
    TProductItem *oil = addProduct(products, "OIL", 4, 2);
    TProductItem *odd = addProduct(products, "ODD", 7, 2);
    odd->Rate = 3;
    odd->MRate = 4;
    bool changed = false;

    // Type 1: the prices are rounded to 4 digits, Rate is 1, and MRate is the mid of the rounded
    // prices: (1.2346 + 1.2348) / 2 = 1.2347. The last argument is the tick direction.
    products.UpdateTick(tick("EURUSD", 1.234567, 1.234789, -1), changed);
    EXPECT_TRUE(changed);
    EXPECT_DOUBLE_EQ(eur->Bid, 1.2346);
    EXPECT_DOUBLE_EQ(eur->Ask, 1.2348);
    EXPECT_EQ(eur->Rate, 1);
    EXPECT_DOUBLE_EQ(eur->MRate, 1.2347);
    EXPECT_EQ(eur->LastDirection, -1);
    EXPECT_GT(eur->LastTickTime, 0);
    EXPECT_EQ(products.LastTickTime, eur->LastTickTime);

    products.UpdateTick(tick("usdjpy", 79.98, 80.00), changed); // symbols match ignoring case
    // Type 2: Rate is 1 / ask = 1 / 80.00 = 0.0125, and MRate is 1.
    EXPECT_DOUBLE_EQ(jpy->Rate, 0.0125);
    EXPECT_EQ(jpy->MRate, 1);

    products.UpdateTick(tick("OIL", 70.125, 70.135), changed);
    EXPECT_EQ(oil->Rate, 1);
    EXPECT_DOUBLE_EQ(oil->MRate, 70.13) << "mid 70.13 of prices already rounded to 70.12 / 70.14";

    // Type 7 is not a known price type: the prices are still taken, but the rates keep the values
    // 3 and 4 set above.
    products.UpdateTick(tick("ODD", 5, 6), changed);
    EXPECT_EQ(odd->Bid, 5);
    EXPECT_EQ(odd->Rate, 3) << "an unknown price type leaves the rates alone";
    EXPECT_EQ(odd->MRate, 4);
}

TEST(ProductTick, CrossProductTakesItsRatesFromTheReferenceProducts)
{
    TProducts products;
    addProduct(products, "USDJPY", 2, 2, 79.98, 80.00);
    addProduct(products, "EURUSD", 1, 4, 1.3000, 1.3002);
    TProductItem *cross = addProduct(products, "EURJPY", 3, 2);
    cross->RefSymbol = QStringLiteral("USDJPY");
    cross->CurrRefSymbol = QStringLiteral("EURUSD");
    bool changed = false;
    // Type 3: the prices are rounded to 2 digits. Rate is 1 / the USDJPY ask = 0.0125, and MRate
    // is the EURUSD mid (1.3000 + 1.3002) / 2.
    products.UpdateTick(tick("EURJPY", 103.987, 104.013), changed);
    EXPECT_DOUBLE_EQ(cross->Bid, 103.99);
    EXPECT_DOUBLE_EQ(cross->Ask, 104.01);
    EXPECT_DOUBLE_EQ(cross->Rate, 0.0125);
    EXPECT_DOUBLE_EQ(cross->MRate, 1.30) << "1.3001 rounded to the cross product's own 2 decimals";
}

TEST(ProductTick, RoundingTiesGoToEven)
{
    // Decimal ties round to the even digit even when their binary value lies slightly to one side
    // of the tie. For example, 0.125 gives 0.12 and 0.135 gives 0.14.
    const struct { double value; int digits; double expected; } cases[] = {
        {2.5, 0, 2}, {3.5, 0, 4}, {-2.5, 0, -2}, {1.00005, 4, 1.0}, {1.00015, 4, 1.0002}, {1.234567, 4, 1.2346},
        {0.125, 2, 0.12}, {0.135, 2, 0.14}, {103.987, 2, 103.99}, {1e300, 2, 1e300},
    };
    for (const auto &c : cases) {
        EXPECT_DOUBLE_EQ(RoundTo(c.value, c.digits), c.expected) << c.value << " to " << c.digits;
        EXPECT_EQ(RoundTo(c.value, c.digits), RoundBankers(c.value, c.digits)) << c.value;
    }

    // The fast rounding agrees with RoundBankers everywhere, ties and near-ties included.
    std::mt19937_64 rng(3);
    std::uniform_int_distribution<int> digits(0, 6);
    std::uniform_int_distribution<long long> units(-2000000000LL, 2000000000LL);
    std::uniform_real_distribution<double> any(-1e6, 1e6);
    for (int i = 0; i < 200000; ++i) {
        const int d = digits(rng);
        // (n + 0.5) / 10^d is the double nearest a decimal halfway point at d digits.
        const double tie = (double(units(rng)) + 0.5) / std::pow(10.0, d);
        // i % 3 - 1 cycles through -1, 0 and 1, moving the value just below, onto or just above
        // the tie by a relative 1e-13.
        const double near = tie + (i % 3 - 1) * 1e-13 * std::fabs(tie);
        const double j = double(int(rng() % 19) - 9); // straddles the 15th significant digit
        for (double v : {tie, near, tie * (1 + j * 1e-15), any(rng), (tie + tie * 1.0000001) / 2}) {
            ASSERT_EQ(RoundTo(v, d), RoundBankers(v, d)) << std::setprecision(17) << v << " to " << d;
        }
    }

    TProducts products;
    TProductItem *p = addProduct(products, "XAU", 1, 0);
    bool changed = false;
    // With 0 digits, the tick prices are rounded as they are stored: 2.5 becomes 2 and 3.5 becomes
    // 4.
    products.UpdateTick(tick("XAU", 2.5, 3.5), changed);
    EXPECT_EQ(p->Bid, 2);
    EXPECT_EQ(p->Ask, 4);
}

TEST(ProductTick, TypeTwoWithAskZeroKeepsTheRateButTakesThePrices)
{
    TProducts products;
    TProductItem *jpy = addProduct(products, "USDJPY", 2, 2);
    bool changed = false;
    products.UpdateTick(tick("USDJPY", 79.98, 80.00), changed);
    ASSERT_DOUBLE_EQ(jpy->Rate, 0.0125);
    // An ask of 0 would make 1 / ask infinite, so Rate keeps 0.0125 while the bid and the zero ask
    // are still stored.
    products.UpdateTick(tick("USDJPY", 79.50, 0), changed);
    EXPECT_DOUBLE_EQ(jpy->Rate, 0.0125);
    EXPECT_DOUBLE_EQ(jpy->Bid, 79.50);
    EXPECT_EQ(jpy->Ask, 0);
    EXPECT_TRUE(std::isfinite(jpy->Rate));
}

TEST(ProductTick, UnknownSymbolsAndBadPricesChangeNothing)
{
    TProducts products;
    TProductItem *eur = addProduct(products, "EURUSD", 1, 4, 1.1, 1.2);
    bool changed = false;
    products.UpdateTick(tick("GBPUSD", 1.5, 1.6), changed);
    // A tick with NaN or infinity in either price is dropped as a whole.
    products.UpdateTick(tick("EURUSD", std::nan(""), 1.6), changed);
    products.UpdateTick(tick("EURUSD", 1.5, INFINITY), changed);
    products.UpdateTick(tick("EURUSDX", 1.5, 1.6), changed); // a longer symbol is another product
    EXPECT_FALSE(changed);
    EXPECT_EQ(eur->Bid, 1.1);
    EXPECT_EQ(eur->Ask, 1.2);
    // LastTickTime stays 0, so none of these ticks was counted.
    EXPECT_EQ(products.LastTickTime, 0);
}

TEST(ProductTick, OnlyTheFirstOfTwoProductsWithOneSymbolIsUpdated)
{
    TProducts products;
    TProductItem *first = addProduct(products, "EURUSD", 1, 4);
    // The two symbols differ only in case, so they share a key. Ticks and lookups both stop at the
    // first product in the list.
    TProductItem *second = addProduct(products, "eurusd", 1, 4);
    bool changed = false;
    products.UpdateTick(tick("EURUSD", 1.1, 1.2), changed);
    EXPECT_EQ(first->Bid, 1.1);
    EXPECT_EQ(second->Bid, 0);
    EXPECT_EQ(products.FindProduct(QStringLiteral("EurUsd")), first);
}

TEST(ProductTick, LookupsFollowTheListWhenItChanges)
{
    TProducts products;
    addProduct(products, "EURUSD", 1, 4);
    TProductItem *jpy = addProduct(products, "USDJPY", 2, 2);
    bool changed = false;
    products.UpdateTick(tick("USDJPY", 80, 80.02), changed);
    ASSERT_EQ(jpy->Bid, 80);

    // The whole list replaced by decoding, with the same count and swapped symbols.
    TProducts fresh;
    addProduct(fresh, "USDJPY", 2, 2);
    addProduct(fresh, "EURUSD", 1, 4);
    const QByteArray bytes = fresh.Encode();
    // Decoding replaces the items, so the symbol lookup must be rebuilt. Otherwise EURUSD would
    // still resolve to index 0.
    ASSERT_TRUE(products.ReadFromBytes(bytes));
    products.UpdateTick(tick("EURUSD", 1.1, 1.2), changed);
    EXPECT_EQ(products.Items(1)->Bid, 1.1);
    EXPECT_EQ(products.Items(0)->Bid, 0);

    // A symbol edited in place is found after the index is told.
    products.Items(0)->Symbol = QStringLiteral("GBPUSD");
    // An in-place edit of Symbol is picked up by the lookup only after ContentChanged is called.
    products.ContentChanged();
    EXPECT_EQ(products.FindProduct(QStringLiteral("GBPUSD")), products.Items(0));
    EXPECT_EQ(products.FindProduct(QStringLiteral("USDJPY")), nullptr);

    // Deleting through the base class is noticed too.
    static_cast<TCollectionEx &>(products).Delete(0);
    EXPECT_EQ(products.FindProduct(QStringLiteral("GBPUSD")), nullptr);
    EXPECT_EQ(products.FindProduct(QStringLiteral("EURUSD")), products.Items(0));
}

TEST(ProductConversions, UsdAndCrossPricesFollowThePriceType)
{
    TProducts products;
    addProduct(products, "EURUSD", 1, 4, 1.3000, 1.3002);
    addProduct(products, "USDJPY", 2, 2, 79.98, 0);
    addProduct(products, "OIL", 4, 2, 70, 71);

    // For type 1 the USD price is the bid. For type 2 with an ask of 0 it is 1. An unknown symbol
    // gives 0.
    EXPECT_DOUBLE_EQ(products.GetSymbolUSDPrice(QStringLiteral("EURUSD")), 1.3000);
    EXPECT_EQ(products.GetSymbolUSDPrice(QStringLiteral("USDJPY")), 1) << "ask 0 gives 1";
    EXPECT_EQ(products.GetSymbolUSDPrice(QStringLiteral("NONE")), 0);
    EXPECT_DOUBLE_EQ(products.GetCrossSymbolMUSDPrice(QStringLiteral("EURUSD")), 1.3001);

    // Each unsupported price type returns 0 and writes exactly one error line, which the counts
    // before and after check.
    const int before = int(logLines().size());
    EXPECT_EQ(products.GetCrossSymbolMUSDPrice(QStringLiteral("USDJPY")), 0);
    EXPECT_EQ(products.GetSymbolUSDPrice(QStringLiteral("OIL")), 0);
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), before + 2);
    EXPECT_TRUE(lines[before].endsWith(QStringLiteral("Error, GetCrossSymbolMUSDPrice symbol:USDJPY itype:2")))
        << lines[before].toStdString();
    EXPECT_TRUE(lines[before + 1].endsWith(QStringLiteral("Error, GetSymbolUSDPrice symbol:OIL itype:4")));
}

TEST(ProductLookups, NamesAndLots)
{
    TProducts products;
    TProductItem *gold = addProduct(products, "XAUUSD", 1, 2);
    gold->sName = QString::fromUtf8("黄金");
    gold->DAmount = 100;
    addProduct(products, "ZERO", 1, 2)->DAmount = 0;
    EXPECT_EQ(products.SymbolName(QStringLiteral("xauusd")), QString::fromUtf8("黄金"));
    EXPECT_EQ(products.SymbolName(QStringLiteral("NONE")), QStringLiteral("NONE"));
    // Lots are the amount divided by DAmount: 250 / 100 = 2.5. A DAmount of 0 or an unknown symbol
    // gives 0 instead of a division.
    EXPECT_DOUBLE_EQ(products.LotsFromAmount(QStringLiteral("XAUUSD"), 250), 2.5);
    EXPECT_EQ(products.LotsFromAmount(QStringLiteral("ZERO"), 250), 0);
    EXPECT_EQ(products.LotsFromAmount(QStringLiteral("NONE"), 250), 0);
}

TEST(ProductBounds, PendingAndStopLimitBoundsByOrderKind)
{
    TProductItem p;
    p.Bid = 1.2000;
    p.Ask = 1.2003;
    p.dUnit = 0.0001;
    p.HangPips = 10;
    p.StopPips = 20;
    p.LimitPips = 30;
    // Pending orders are 10 pips from the market: a sell stop must be at or below 1.2000 - 0.0010,
    // and a buy limit at or below 1.2003 - 0.0010. Stops and limits use 20 and 30 pips from the
    // opposite price: a sell's stop must be at or above 1.2003 + 0.0020, and a buy's limit at or
    // above 1.2000 + 0.0030.
    const struct { bool pending, sell, stop; double bound; bool isMinimum; } cases[] = {
        {true, true, true, 1.1990, false},  {true, true, false, 1.2010, true},
        {true, false, true, 1.2013, true},  {true, false, false, 1.1993, false},
        {false, true, true, 1.2023, true},  {false, true, false, 1.1973, false},
        {false, false, true, 1.1980, false}, {false, false, false, 1.2030, true},
    };
    for (const auto &c : cases) {
        const TPriceBound b = c.pending ? p.PendingPriceBound(c.sell, c.stop) : p.StopLimitBound(c.sell, c.stop);
        EXPECT_NEAR(b.Bound, c.bound, 1e-12) << c.pending << c.sell << c.stop;
        EXPECT_EQ(b.IsMinimum, c.isMinimum) << c.pending << c.sell << c.stop;
        EXPECT_TRUE(b.Accepts(b.Bound)) << "a price equal to the bound is acceptable";
        // One pip past the bound is acceptable only for a minimum bound. For a maximum bound it
        // falls outside.
        EXPECT_EQ(b.Accepts(b.Bound + 0.0001), c.isMinimum);
    }
    // A sell trades at the bid and a buy at the ask.
    EXPECT_EQ(p.MarketPrice(true), 1.2000);
    EXPECT_EQ(p.MarketPrice(false), 1.2003);
}

TEST(CompanyFilter, ProductsTheCompanyMayNotTradeAreRemoved)
{
    TCompParams params;
    const struct { const char *comp, *symbol; int canTrade; } entries[] = {
        {"ACME", "EURUSD", 0}, {"acme", "USDJPY", 1}, {"OTHER", "XAUUSD", 0}, {"ACME", "OIL", 2},
    };
    for (const auto &e : entries) {
        TCompParamItem *c = params.Add();
        c->CompId = QString::fromLatin1(e.comp);
        c->Symbol = QString::fromLatin1(e.symbol);
        c->CanTrade = e.canTrade;
    }
    // Company and symbol are both matched ignoring case. Only a CanTrade value of 1 allows
    // trading, and a pair with no entry is allowed.
    EXPECT_FALSE(params.CanTradeSymbol(QStringLiteral("ACME"), QStringLiteral("eurusd")));
    EXPECT_TRUE(params.CanTradeSymbol(QStringLiteral("ACME"), QStringLiteral("USDJPY")));
    EXPECT_TRUE(params.CanTradeSymbol(QStringLiteral("ACME"), QStringLiteral("XAUUSD"))) << "no entry: allowed";
    EXPECT_FALSE(params.CanTradeSymbol(QStringLiteral("ACME"), QStringLiteral("OIL"))) << "only 1 allows";
    EXPECT_EQ(params.FindCompParam(QStringLiteral("Acme"), QStringLiteral("UsdJpy")), params.Items(1));

    TProducts products;
    products.CompParams = &params;
    for (const char *s : {"EURUSD", "USDJPY", "XAUUSD", "OIL"})
        addProduct(products, s, 1, 4);
    // EURUSD (0) and OIL (2) are removed. The rest keep their order, and the symbol lookup no
    // longer finds the removed products.
    products.FilterForCompany(QStringLiteral("ACME"));
    ASSERT_EQ(products.Count(), 2);
    EXPECT_EQ(products.Items(0)->Symbol, QStringLiteral("USDJPY"));
    EXPECT_EQ(products.Items(1)->Symbol, QStringLiteral("XAUUSD"));
    EXPECT_EQ(products.FindProduct(QStringLiteral("EURUSD")), nullptr);
}

TEST(SymbolKeys, FoldLettersOnlyAndStopAtTheFirstZero)
{
    EXPECT_EQ(SymbolKeyOf(QStringLiteral("eurusd")), SymbolKeyOf(QStringLiteral("EurUsd")));
    // The key stops at the first zero byte, so the "X" after it is ignored.
    EXPECT_EQ(SymbolKeyOf("EURUSD\0X", 8), SymbolKeyOf(QStringLiteral("EURUSD")));
    EXPECT_EQ(SymbolKeyOf("abcdefgh", 8), SymbolKeyOf(QStringLiteral("ABCDEFGH")));
    EXPECT_EQ(SymbolKeyOf("", 8), SymbolKeyOf(QString()));
    for (const char *distinct : {"@", "[", "`", "{", "_", "9"}) { // neighbours of the letters stay as they are
        // Clearing bit 0x20 turns a letter into its capital but turns some symbols into other
        // symbols, for example '`' (0x60) into '@' (0x40). For characters it leaves unchanged,
        // such as '@' and '_', the comparison is skipped.
        const char upper[2] = {char(distinct[0] & 0xDF), 0};
        if (upper[0] != distinct[0]) {
            EXPECT_NE(SymbolKeyOf(distinct, 8), SymbolKeyOf(upper, 8)) << distinct;
        }
    }
    // Nine characters, non-ASCII text or bytes above 0x7F give no key.
    EXPECT_EQ(SymbolKeyOf(QStringLiteral("ABCDEFGHI")), NoSymbolKey);
    EXPECT_EQ(SymbolKeyOf(QString::fromUtf8("黄金")), NoSymbolKey);
    EXPECT_EQ(SymbolKeyOf("\xBB\xC6\xBD\xF0", 8), NoSymbolKey);

    // A product whose symbol has no key is still found by its text, from a tick as well.
    TProducts products;
    TProductItem *gold = addProduct(products, "", 1, 2);
    gold->Symbol = QString::fromUtf8("黄金");
    // The product's symbol has no key, so the lookup falls back to comparing the symbol text.
    EXPECT_EQ(products.FindProduct(QString::fromUtf8("黄金")), gold);
    bool changed = false;
    products.UpdateTick(tick("\xBB\xC6\xBD\xF0", 1900.5, 1901), changed); // the same text in code page 936
    EXPECT_EQ(gold->Bid, 1900.5);
}
