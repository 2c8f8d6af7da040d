// The scripted price path: lines quoted in order, waits kept, bad lines skipped, lines
// appended later followed.
#include "PricePath.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// One call of the callback as the test sees it, with `at` holding the milliseconds since the clock
// started, so the wait between two quoted lines can be measured.
struct TQuoted
{
    QString symbol;
    double bid, ask;
    qint64 at;
};

// Opens in append mode, so the first call creates the file and later calls add to its end, the way
// a growing path file would.
void append(const QString &file, const QByteArray &text)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(text);
}

} // namespace

TEST(PricePath, QuotesLinesInOrderKeepsWaitsSkipsBadLinesAndFollowsAppends)
{
    const QString file = testsupport::tempDir() + QStringLiteral("/path.txt");
    // Only the 1.1000 and 1.1010 lines reach the list: the others are a comment, a blank, a single
    // price, a non-number, a bid above its ask, a symbol the callback refuses, and a USDJPY line
    // with no newline yet.
    append(file, "# a comment\n\nEURUSD 1.1000 1.1002 300\nEURUSD 1.1001\nEURUSD x 1.1\nEURUSD 1.1005 1.1003\n"
                 "NOSUCH 1 2\nEURUSD 1.1010 1.1012\nUSDJPY 150.10");
    QList<TQuoted> quoted;
    QElapsedTimer clock;
    clock.start();
    TPricePath path(file, [&](const QString &symbol, double bid, double ask) {
        if (symbol == QLatin1String("NOSUCH"))
            return false;
        quoted.append({symbol, bid, ask, clock.elapsed()});
        return true;
    });
    path.Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return quoted.size() == 2; }, 3000));
    EXPECT_EQ(quoted[0].bid, 1.1000);
    EXPECT_EQ(quoted[1].bid, 1.1010);
    // 290 rather than 300 leaves slack for timer granularity on the wait written after the first
    // line.
    EXPECT_GE(quoted[1].at - quoted[0].at, 290);
    // The unfinished last line waits for its end; appended lines follow.
    QTest::qWait(100);
    EXPECT_EQ(quoted.size(), 2);
    // The leading " 150.13\n" finishes the pending "USDJPY 150.10" line, giving it ask 150.13.
    append(file, " 150.13\nUSDJPY 150.20 150.23\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return quoted.size() == 4; }, 3000));
    EXPECT_EQ(quoted[2].symbol, "USDJPY");
    EXPECT_EQ(quoted[2].ask, 150.13);
    EXPECT_EQ(quoted[3].bid, 150.20);
    // Four, not five: the NOSUCH line, refused by the callback, is not counted as applied.
    EXPECT_EQ(path.Applied(), 4);
}
