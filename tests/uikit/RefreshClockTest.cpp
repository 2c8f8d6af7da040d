#include "uikit/RefreshClock.h"

#include <QElapsedTimer>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The test's clock: when each refresh happened, read inside the refresh.
QElapsedTimer &testClock()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock;
}

// A part that records the beats it was refreshed at (and when) and may act during its
// refresh.
struct TProbe : TRefreshClient
{
    std::vector<quint64> beats;
    std::vector<qint64> at;
    std::function<void()> during;
    void OnRefreshBeat() override
    {
        beats.push_back(TRefreshClock::Instance().Beats());
        at.push_back(testClock().elapsed());
        if (during)
            during();
    }
};

bool waitForBeat(const TProbe &probe, size_t count, int ms = 2000)
{
    QElapsedTimer clock;
    clock.start();
    while (probe.beats.size() < count && clock.elapsed() < ms)
        QTest::qWait(1);
    return probe.beats.size() >= count;
}

} // namespace

TEST(RefreshClock, PartsAskingInTheSameTurnAreRefreshedTogetherAndAStreamIsPaced)
{
    TProbe grid, chart, tiles;
    QTest::qWait(2 * kTickRefreshMs); // a quiet spell
    const qint64 asked = testClock().elapsed();
    for (int tick = 0; tick < 50; ++tick)
        for (TProbe *p : {&grid, &chart, &tiles})
            p->RequestRefresh();
    ASSERT_TRUE(waitForBeat(grid, 1));
    EXPECT_LT(grid.at[0] - asked, kTickRefreshMs) << "the first change after a quiet spell is shown at once";
    ASSERT_EQ(chart.beats.size(), 1u) << "fifty requests, one refresh";
    ASSERT_EQ(tiles.beats.size(), 1u);
    EXPECT_EQ(chart.beats[0], grid.beats[0]);
    EXPECT_EQ(tiles.beats[0], grid.beats[0]) << "one beat for all";

    // A steady stream: the next refresh waits for the rest of the interval.
    chart.RequestRefresh();
    ASSERT_TRUE(waitForBeat(chart, 2));
    EXPECT_GE(chart.at[1] - chart.at[0], kTickRefreshMs - 10) << "not at once: paced";
    EXPECT_EQ(grid.beats.size(), 1u) << "only the parts that asked are refreshed";
}

TEST(RefreshClock, ARequestDuringABeatWaitsForTheNextAndAClosedPartIsSkipped)
{
    TProbe first;
    auto second = std::make_unique<TProbe>();
    auto third = std::make_unique<TProbe>();
    bool again = true;
    // The first part asks again while refreshed (as a rebuild marking rows does) and
    // closes the third one, whose request was already taken for this beat.
    first.during = [&] {
        if (again)
            first.RequestRefresh();
        again = false;
        third.reset();
    };
    first.RequestRefresh();
    second->RequestRefresh();
    third->RequestRefresh();
    ASSERT_TRUE(waitForBeat(first, 1));
    EXPECT_EQ(second->beats.size(), 1u);
    EXPECT_TRUE(first.RefreshRequested()) << "asked again during the beat: served at the next";
    ASSERT_TRUE(waitForBeat(first, 2));
    EXPECT_GT(first.beats[1], first.beats[0]);
    EXPECT_EQ(second->beats.size(), 1u);

    // A part that refreshed itself takes its request back.
    second->RequestRefresh();
    second->CancelRefresh();
    QTest::qWait(2 * kTickRefreshMs);
    EXPECT_EQ(second->beats.size(), 1u);
}

TEST(RefreshClock, APartThatFeedsOthersGoesFirstAndWhatItFeedsIsShownInTheSameBeat)
{
    // The grid and the chart ask first (a pointer move, a new bar); the desk asks first at
    // the end of a delivery and, at the beat, hands them its ticks: they ask again then.
    TProbe grid, chart, desk, late;
    desk.during = [&] {
        grid.RequestRefresh();
        chart.RequestRefresh();
        late.RequestRefresh();
    };
    std::vector<const TProbe *> order;
    for (TProbe *p : {&grid, &chart, &late})
        p->during = [&order, p] { order.push_back(p); };
    grid.RequestRefresh();
    chart.RequestRefresh();
    desk.RequestRefreshFirst();
    desk.RequestRefreshFirst(); // asking twice keeps one place
    ASSERT_TRUE(waitForBeat(desk, 1));
    ASSERT_EQ(grid.beats.size(), 1u) << "asked before and during the beat: refreshed once";
    ASSERT_EQ(chart.beats.size(), 1u);
    ASSERT_EQ(late.beats.size(), 1u) << "asked during the beat before its turn: refreshed in it";
    EXPECT_EQ(grid.beats[0], desk.beats[0]);
    EXPECT_EQ(late.beats[0], desk.beats[0]);
    EXPECT_EQ(order, (std::vector<const TProbe *>{&grid, &chart, &late})) << "the feeding part first";
    EXPECT_FALSE(grid.RefreshRequested());
    EXPECT_FALSE(late.RefreshRequested());

    // A part already due moves ahead of the others when it asks first.
    order.clear();
    desk.during = nullptr;
    grid.RequestRefresh();
    desk.during = [&] { order.push_back(&desk); };
    desk.RequestRefresh();
    desk.RequestRefreshFirst();
    ASSERT_TRUE(waitForBeat(desk, 2));
    EXPECT_EQ(order, (std::vector<const TProbe *>{&desk, &grid}));
}
