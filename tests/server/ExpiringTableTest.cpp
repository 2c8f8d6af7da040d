// The expiring table behind the failed-login, registration and peer-log records: a
// lookup never adds, quiet entries are forgotten (their owner told first), and a full
// table tracks no new key until a sweep, which runs at most once per interval, makes room.
#include "ExpiringTable.h"

#include <gtest/gtest.h>

namespace {

struct TCount
{
    int n = 0;
};

} // namespace

TEST(ExpiringTable, LookupsNeverAddAndQuietEntriesStartAfresh)
{
    QStringList forgotten;
    TExpiringTable<TCount> table(1000, 8, 100, [&](const QString &key, TCount &) { forgotten << key; });
    EXPECT_EQ(table.Find(QStringLiteral("a"), 0), nullptr);
    EXPECT_EQ(table.Size(), 0) << "a lookup added an entry";
    ++table.Note(QStringLiteral("a"), 0)->n;
    ++table.Note(QStringLiteral("a"), 900)->n;
    ASSERT_NE(table.Find(QStringLiteral("a"), 1800), nullptr) << "noted at 900, kept for 1000";
    EXPECT_EQ(table.Find(QStringLiteral("a"), 1800)->n, 2);
    EXPECT_EQ(table.Find(QStringLiteral("a"), 1901), nullptr) << "quiet for longer than the keep time";
    EXPECT_EQ(table.Note(QStringLiteral("a"), 1901)->n, 0) << "noted again: a fresh entry";
    EXPECT_EQ(forgotten, QStringList{QStringLiteral("a")});
}

TEST(ExpiringTable, AFullTableTracksNoNewKeyUntilASweepMakesRoom)
{
    QStringList forgotten;
    TExpiringTable<TCount> table(1000, 3, 500, [&](const QString &key, TCount &) { forgotten << key; });
    table.Note(QStringLiteral("old"), 0);
    table.Note(QStringLiteral("b"), 800);
    table.Note(QStringLiteral("c"), 800);
    // Full, nothing quiet yet: the sweep finds no room, and the next one waits its interval.
    EXPECT_EQ(table.Note(QStringLiteral("d"), 900), nullptr);
    EXPECT_EQ(table.Size(), 3);
    EXPECT_NE(table.Note(QStringLiteral("b"), 1200), nullptr) << "a tracked key is still noted";
    EXPECT_EQ(table.Note(QStringLiteral("d"), 1300), nullptr) << "'old' is quiet, but the last sweep was at 900";
    EXPECT_TRUE(forgotten.isEmpty());
    // At 1400 a sweep may run again: "old" goes (its owner told), "d" takes its place.
    EXPECT_NE(table.Note(QStringLiteral("d"), 1400), nullptr);
    EXPECT_EQ(forgotten, QStringList{QStringLiteral("old")});
    EXPECT_EQ(table.Size(), 3);
    // A sweep forgets every quiet entry.
    table.Sweep(2500);
    EXPECT_EQ(table.Size(), 0);
    EXPECT_EQ(forgotten.size(), 4);
}
