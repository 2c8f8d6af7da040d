// System parameter lookups and the server clock.
#include "foundation/ToolsUtils.h"
#include "records/SYSParams.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {
// Appends a parameter with the given id and value; state 1 puts it in force, and 0 leaves it out
// of force.
void addParam(TSYSParams &params, const char *id, const char *value, int state = 1)
{
    TSYSParamItem *p = params.Add();
    p->ParamId = QString::fromLatin1(id);
    p->ParamValue = QString::fromLatin1(value);
    p->State = state;
}
} // namespace

TEST(SYSParams, GettersReadOnlyParametersInForce)
{
    TSYSParams params;
    addParam(params, "DisablePendBill", "1");
    addParam(params, "Flag01", "01");
    addParam(params, "FlagTrue", "true");
    addParam(params, "Off", "1", 0);
    addParam(params, "Num", "42");
    addParam(params, "Bad", "4x2");
    addParam(params, "dup", "first", 0);
    addParam(params, "DUP", "second", 1);

    // Ids match ignoring case: the lower-case lookup finds "DisablePendBill".
    EXPECT_TRUE(params.GetParamBool(QStringLiteral("disablependbill"), false));
    // Only the exact text "1" reads as true, so "01" and "true" both give false even against a
    // true default.
    EXPECT_FALSE(params.GetParamBool(QStringLiteral("Flag01"), true)) << "only \"1\" is true";
    EXPECT_FALSE(params.GetParamBool(QStringLiteral("FlagTrue"), true));
    EXPECT_TRUE(params.GetParamBool(QStringLiteral("Off"), true)) << "state 0: the default";
    EXPECT_EQ(params.GetParamInt(QStringLiteral("Off"), 7), 7);
    EXPECT_EQ(params.GetParamStr(QStringLiteral("Off"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(params.GetParamInt(QStringLiteral("Num"), 0), 42);
    // "4x2" does not parse as a whole number, so the default comes back rather than a partial 4.
    EXPECT_EQ(params.GetParamInt(QStringLiteral("Bad"), -1), -1);
    EXPECT_EQ(params.GetParamInt(QStringLiteral("Missing"), 70), 70);
    EXPECT_EQ(params.GetParamStr(QStringLiteral("Num"), QString()), QStringLiteral("42"));
    // The lookup takes the first id that matches ignoring case. "dup" is found first and is out of
    // force, so the default comes back although "DUP" is in force.
    EXPECT_EQ(params.GetParamStr(QStringLiteral("dup"), QStringLiteral("d")), QStringLiteral("d"))
        << "the first match decides, even when out of force";
}

TEST(SYSParams, ServerTimeZoneAndServerTime)
{
    TSYSParams params;
    params.LocalTimeZone = 8;
    // With no ServerTimeZone parameter the zone is -5. The shift to server time is server zone
    // minus local zone, here -5 - 8 = -13 hours.
    EXPECT_EQ(params.GetServerTimeZone(), -5) << "absent: -5";
    const double local = 45000.75; // 18:00
    EXPECT_NEAR(params.ToServerTime(local), local - 13.0 / 24, 1e-9);

    TSYSParams named;
    named.LocalTimeZone = 0;
    addParam(named, "servertimezone", "3");
    // With local zone 0 and server zone 3 the shift is +3 hours; the lower-case id still matches.
    EXPECT_EQ(named.GetServerTimeZone(), 3);
    EXPECT_NEAR(named.ToServerTime(local), local + 3.0 / 24, 1e-9);

    // 0 is the marker of an unread zone: a server that publishes 0 is asked every time.
    TSYSParams zero;
    addParam(zero, "ServerTimeZone", "0");
    EXPECT_EQ(zero.GetServerTimeZone(), 0);
    // The changed value is seen on the next call because a zone of 0 is read again each time.
    zero.Items(0)->ParamValue = QStringLiteral("2");
    EXPECT_EQ(zero.GetServerTimeZone(), 2);

    const double before = ToDelphiDateTime(QDateTime::currentDateTime());
    const double now = params.ServerNow();
    // ServerNow must equal the current local time converted the same way, within 5 seconds.
    EXPECT_NEAR(now, params.ToServerTime(before), 1.0 / 86400 * 5);
    // A default-constructed list takes its local zone from StandardZoneHours.
    EXPECT_EQ(TSYSParams().LocalTimeZone, StandardZoneHours());
}
