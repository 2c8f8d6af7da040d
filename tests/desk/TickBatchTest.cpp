#include "desk/TickBatch.h"
#include "support/DeskFixture.h"

#include <gtest/gtest.h>

using testsupport::MakeTick;

// A delivery's ticks come out as the latest of each product, in the order the products
// first came, with "moved" kept when any of a product's ticks moved a position; a symbol
// without a key (not ASCII) is not merged.
TEST(TickBatch, TheLatestTickOfEachProductOnce)
{
    TTickBatch batch;
    batch.Add(MakeTick(QStringLiteral("EURUSD"), 1.1, 1.1002), true);
    batch.Add(MakeTick(QStringLiteral("USDJPY"), 150.1, 150.12), false);
    batch.Add(MakeTick(QStringLiteral("EURUSD"), 1.2, 1.2002), false);
    batch.Add(MakeTick(QStringLiteral("GOLD\u00C4"), 2300, 2300.5), false);
    batch.Add(MakeTick(QStringLiteral("GOLD\u00C4"), 2301, 2301.5), false);
    batch.Add(MakeTick(QStringLiteral("USDJPY"), 150.3, 150.32), true);
    struct TSeen {
        QString symbol;
        double bid;
        bool moved;
    };
    std::vector<TSeen> seen;
    batch.Drain([&](const TTickBatch::TEntry &e) { seen.push_back({TTickSymbol::Text(e.tick), e.tick.Bid, e.moved}); });
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].symbol, QStringLiteral("EURUSD"));
    EXPECT_DOUBLE_EQ(seen[0].bid, 1.2);
    EXPECT_TRUE(seen[0].moved);
    EXPECT_EQ(seen[1].symbol, QStringLiteral("USDJPY"));
    EXPECT_NEAR(seen[1].bid, 150.3, 1e-4);
    EXPECT_TRUE(seen[1].moved);
    EXPECT_DOUBLE_EQ(seen[2].bid, 2300);
    EXPECT_DOUBLE_EQ(seen[3].bid, 2301);
    EXPECT_TRUE(batch.Empty());
    batch.Add(MakeTick(QStringLiteral("EURUSD"), 1.3, 1.3002), false);
    seen.clear();
    batch.Drain([&](const TTickBatch::TEntry &e) { seen.push_back({TTickSymbol::Text(e.tick), e.tick.Bid, e.moved}); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].moved) << "a drained batch starts afresh";
}
