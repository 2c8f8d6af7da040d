// Charts as a person sees them: saved under build/screens for review.
#include "ChartTestSupport.h"
#include "support/Screens.h"

#include <gtest/gtest.h>

using namespace charttest;

TEST(ChartScreens, PriceWithMovingAveragesMacdKdj)
{
    auto chart = MakeChart(1000, 640);
    for (const char *name : {"MA", "MACD", "KDJ"}) ASSERT_TRUE(chart->AddIndicator(QString::fromLatin1(name), false));
    Feed(*chart, RandomWalk(300, 1.0850, 7));
    EXPECT_EQ(chart->TechWindows(), 3);
    EXPECT_FALSE(testsupport::saveScreen(chart.get(), QStringLiteral("chart_candles_ma_macd_kdj")).isEmpty());
}
