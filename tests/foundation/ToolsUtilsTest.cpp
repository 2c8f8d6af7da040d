/*
 * Tests the shared helpers: the debug log, password digest, paths, text splitting, quantity lists,
 * number formatting and rounding, day-count times, input and address checks, and INI booleans.
 * Most are free functions checked with fixed cases or case tables. Tests that change process-wide
 * state, such as the log file name, the default locale, the TZ variable and the URL-opening hook,
 * restore it before ending so later tests see the usual setup.
 */
#include "foundation/Log.h"
#include "foundation/PasswordDigest.h"
#include "foundation/ToolsUtils.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <cmath>
#include <ctime>
#include <random>

TEST(DebugLog, AppendsStampedLinesEndingInCrLf)
{
    const QString file = testsupport::tempDir() + "/app.log";
    const QString previous = LogFileName();
    // The log file name is global, so it is swapped for a temporary file and restored right after
    // writing.
    SetLogFileName(file);
    WriteLog(QString::fromUtf8("第一 line"));
    WriteLogFmt("%s %d", "second", 2);
    SetLogFileName(previous);

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The file ends in a line break, so splitting on LF gives two lines and an empty tail, and
    // each line keeps the CR of its CRLF.
    const QList<QByteArray> lines = bytes.split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[2].isEmpty());
    EXPECT_TRUE(lines[0].endsWith("\xB5\xDA\xD2\xBB line\r")) << "code page 936 text";
    EXPECT_TRUE(lines[1].endsWith(";second 2\r"));
    // Each line starts with a stamp containing digits, with a semicolon before the text.
    EXPECT_TRUE(QRegularExpression("^\\S.*\\d.*;").match(QString::fromLatin1(lines[1])).hasMatch());
}

TEST(DebugLog, UnwritableLogLosesTheLineQuietly)
{
    const QString previous = LogFileName();
    SetLogFileName("/nonexistent-dir/x/app.log");
    WriteLog("lost");
    SetLogFileName(previous);
    // Passing only shows that the write neither threw nor crashed.
    SUCCEED();
}

TEST(PasswordDigest, TrimsUpperCasesAndKeepsSixteenHexDigits)
{
    // Spaces are trimmed and letters upper-cased before hashing, so both calls digest SECRET1.
    EXPECT_EQ(PasswordDigest("  secret1 "), PasswordDigest("SECRET1"));
    // The digest is the first 16 of MD5's 32 lowercase hex digits.
    EXPECT_EQ(PasswordDigest("SECRET1"), Md5Hex("SECRET1").left(16));
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{16}$").match(PasswordDigest("abc")).hasMatch());
    EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72"); // RFC 1321 test suite
    EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Paths, JoinAndNormalizeUseTheSlashSeparator)
{
    // A separator already ending a part is not doubled.
    EXPECT_EQ(JoinPath({"/opt/vantrel/", "user.cfg"}), "/opt/vantrel/user.cfg");
    EXPECT_EQ(JoinPath({"/opt", "data", "Chart.ind"}), "/opt/data/Chart.ind");
    EXPECT_EQ(NormalizePath("a\\b//c"), "a/b/c");
    EXPECT_EQ(ExcludeTrailingBackslash("/opt/x/"), "/opt/x");
    // A lone root keeps its slash.
    EXPECT_EQ(ExcludeTrailingBackslash("/"), "/");
    EXPECT_FALSE(ExeDir().endsWith('/'));
}

TEST(Text, SplitTakeBeforeAndBetween)
{
    struct Case { const char *text, *sep; bool keepEmpty; QStringList expected; } cases[] = {
        {"a,b,,c", ",", false, {"a", "b", "c"}},
        {"a,b,,c", ",", true, {"a", "b", "", "c"}},
        {"a::b::", "::", true, {"a", "b"}},
        {"", ",", true, {}},
    };
    // A trailing separator adds no empty last item even when empty items are kept, and empty text
    // gives an empty list.
    for (const Case &c : cases) {
        QStringList list;
        SplitText(c.text, c.sep, list, c.keepEmpty);
        EXPECT_EQ(list, c.expected) << c.text;
    }

    QString src = "  NAME = value ; rest ";
    // TakeBefore returns the trimmed text before the separator and leaves the trimmed remainder in
    // src.
    EXPECT_EQ(TakeBefore(src, "="), "NAME");
    EXPECT_EQ(src, "value ; rest");
    // Without the separator, the whole remainder is taken and src is emptied.
    EXPECT_EQ(TakeBefore(src, "|"), "value ; rest");
    EXPECT_TRUE(src.isEmpty());

    QString tagged = "head <b> inner </b> tail";
    EXPECT_EQ(TakeBetween(tagged, "<b>", "</b>"), "inner");
    // The tags and the text between them are removed, leaving both surrounding spaces.
    EXPECT_EQ(tagged, "head  tail");
}

TEST(QuantityLists, MaxFactorAndFormatting)
{
    QStringList list;
    // With 3 passed, 3 heads the list and only 1 and 2, which do not exceed it, remain.
    QuantityList("1,2,5,10", ",", list, 3, 1, false);
    EXPECT_EQ(list, (QStringList{"3.0", "1.0", "2.0"}));

    list.clear();
    // With 0 passed, every value is kept, each multiplied by 0.01.
    QuantityList("1,2,5,10,20", ",", list, 0, 0.01, false);
    EXPECT_EQ(list, (QStringList{"0.01", "0.02", "0.05", "0.1", "0.2"}));

    list.clear();
    // Of the array, 50 is left out, and 10 is written without decimals.
    QuantityListFromArray({1, 5, 10, 50}, list, 1, 10);
    EXPECT_EQ(list, (QStringList{"1.0", "5.0", "10"}));

    EXPECT_EQ(QuantityIndex({}, 1), -1);
    EXPECT_EQ(QuantityIndex(list, 5), 1);
    // A quantity not in the list gives index 0, while an empty list gives -1.
    EXPECT_EQ(QuantityIndex(list, 7), 0);
}

TEST(Numbers, FormattingAndComparisons)
{
    EXPECT_EQ(FormatAmount(2, false, "", 1234567.891), "1,234,567.89");
    // The currency symbol goes before the minus sign.
    EXPECT_EQ(FormatAmount(2, false, "$", -1234.5), "$-1,234.50");
    // Rounding can carry into a new group: 999.5 becomes 1,000.
    EXPECT_EQ(FormatAmount(0, false, "", 999.5), "1,000");
    // With the flag set, zero is written as an empty string.
    EXPECT_EQ(FormatAmount(2, true, "", 0), "");
    EXPECT_EQ(FormatAmount(2, false, "", 2.675), "2.68") << "half away from zero on the decimal value";
    EXPECT_EQ(FormatPrice(5, false, "", 1.234565), "1.23457");
    // Prices get no thousands grouping.
    EXPECT_EQ(FormatPrice(2, false, "", 109876.5), "109876.50");
    EXPECT_EQ(FormatPrice(0, true, "", 0), "");

    // The figures follow a change of the default locale (its marks are kept between calls).
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Both the grouping and decimal marks follow the new default locale, and switching back brings
    // the usual marks back.
    EXPECT_EQ(FormatAmount(2, false, "", 1234567.891), "1.234.567,89");
    EXPECT_EQ(FormatPrice(5, false, "", 1.234565), "1,23457");
    QLocale::setDefault(before);
    EXPECT_EQ(FormatAmount(2, false, "", 1234567.891), "1,234,567.89");
    EXPECT_EQ(FormatPrice(5, false, "", 1.234565), "1.23457");

    // The count of decimals in a step: 0.0001 gives 4.
    EXPECT_EQ(DecimalsFor(0.0001), 4);
    EXPECT_EQ(DecimalsFor(0.001), 3);
    EXPECT_EQ(DecimalsFor(0.01), 2);
    EXPECT_EQ(DecimalsFor(0.1), 1);
    EXPECT_EQ(DecimalsFor(1), 0);

    // Both values round to 1.123456 at six decimals.
    EXPECT_TRUE(SameAt6(1.1234561, 1.1234564));
    EXPECT_FALSE(SameAt6(1.123456, 1.123457));
    // 1.23454 and 1.2345 agree at four decimals, so the result is 0.
    EXPECT_EQ(CompareAt4(1.23454, 1.2345), 0);
    EXPECT_EQ(CompareAt4(1.2346, 1.2345), 1);
    EXPECT_EQ(CompareAt4(1.2344, 1.2345), -1);
    // Ties go to the even last digit, 2 in 1.12 and 4 in 1.14.
    EXPECT_EQ(RoundBankers(1.125, 2), 1.12);
    EXPECT_EQ(RoundBankers(1.135, 2), 1.14);
}

// The rounding of the desk's figures stated plainly: half away from zero on the value's
// 15-significant-digit decimal form. The formatter's quick path must agree with it.
TEST(Numbers, FormattingRoundsTheDecimalFormOnEveryValue)
{
    // Cuts the value to 15 significant digits and scales it, then cuts the product again so the
    // multiply's binary error drops out. std::round rounds half away from zero, and a zero result
    // is written as 0 so -0.00 never appears.
    const auto reference = [](int decimals, double value) {
        const double shortest = QString::number(value, 'g', 15).toDouble();
        const double scale = std::pow(10.0, decimals);
        const double rounded = std::round(QString::number(shortest * scale, 'g', 15).toDouble()) / scale;
        return QString::number(rounded == 0 ? 0.0 : rounded, 'f', decimals);
    };
    // A fixed seed makes every run check the same values.
    std::mt19937_64 rng(20261213);
    std::uniform_real_distribution<double> unit(0, 1);
    int checked = 0;
    for (int decimals = 0; decimals <= 7; ++decimals) {
        const double step = std::pow(10.0, -decimals);
        for (int i = 0; i < 1500; ++i) {
            // Plain values of every size, and values on, just off and around the ties.
            const double magnitude = std::pow(10.0, unit(rng) * 12 - 4);
            const double plain = (unit(rng) < 0.5 ? -1 : 1) * magnitude * unit(rng);
            // A tie lies at k + 0.5 steps of 10^-decimals, with a sign that alternates by i.
            const double tie = (std::floor(unit(rng) * 1e6) + 0.5) * step * (i % 2 ? -1 : 1);
            // Each draw checks seven values: the plain one, the tie, its neighbours one ulp
            // towards zero and towards 1e300, the tie moved a billionth of a step either way, and
            // the plain value narrowed to float.
            for (const double v : {plain, tie, std::nextafter(tie, 0.0), std::nextafter(tie, 1e300), tie + step * 1e-9,
                                   tie - step * 1e-9, double(float(plain))}) {
                ASSERT_EQ(FormatPrice(decimals, false, "", v), reference(decimals, v)) << v << " with " << decimals;
                ++checked;
            }
        }
    }
    // 8 decimal settings × 1500 draws × 7 values gives 84000 checks.
    EXPECT_GT(checked, 80000);
    EXPECT_EQ(FormatPrice(2, false, "", -0.004), "0.00") << "no negative zero";
    EXPECT_EQ(FormatAmount(2, false, "", -1234567.891), "-1,234,567.89");
}

TEST(Time, DayCountsAndTexts)
{
    const QDateTime t(QDate(2026, 12, 12), QTime(13, 45, 30));
    const double d = ToDelphiDateTime(t);
    // A whole day count plus the time as a fraction: 13:45:30 is 49530 / 86400 ≈ 0.5732638889.
    EXPECT_NEAR(d, 46368.5732638889, 1e-9);
    EXPECT_EQ(FromDelphiDateTime(d), t);
    // Unix time 0 maps to day 25569, so 25570.5 is one and a half days, or 129600 seconds, after
    // it.
    EXPECT_EQ(UnixToDelphiDateTime(0), 25569.0);
    EXPECT_EQ(DelphiDateTimeToUnix(25570.5), 86400 + 43200);
    EXPECT_EQ(UnixTimeText(3661), "01:01:01");

    // Zero gives an empty text, and a value under one day shows only the time.
    EXPECT_EQ(DateTimeText("yyyy-mm-dd hh:nn:ss", "-", 0), "");
    EXPECT_EQ(DateTimeText("yyyy-mm-dd hh:nn:ss", "-", 0.5), "12:00:00");
    EXPECT_EQ(DateTimeTextShort("yyyy-mm-dd hh:nn", "-", 0.25), "06:00");
    // The separator argument replaces the slashes, and mm after hh is read as minutes.
    EXPECT_EQ(DateTimeText("yyyy/mm/dd hh:mm:ss", ".", d), "2026.12.12 13:45:30");
    EXPECT_EQ(UnixDateTimeText("yyyy-mm-dd hh:nn", "-", 86400), "1970-01-02 00:00");
    // A time is written as the server's clock gave it, even one this machine's zone skips
    // (02:30 on the morning Berlin's clocks go from 02:00 to 03:00).
    {
        // TZ is saved and restored, and tzset follows each change so the C library rereads it.
        const QByteArray zone = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        tzset();
        // Midnight plus two and a half hours lands in the skipped hour, and the text must still
        // say 02:30.
        const double skipped = ToDelphiDateTime(QDateTime(QDate(2026, 3, 29), QTime(0, 0))) + 2.5 / 24;
        EXPECT_EQ(DateTimeTextShort("yyyy-mm-dd hh:nn", "-", skipped), "2026-03-29 02:30");
        if (zone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", zone);
        tzset();
    }
    // The result fits 1.5 − (8 − 2) / 24 = 1.25, a six-hour shift between the two offsets.
    EXPECT_DOUBLE_EQ(ShiftHours(8, 2, 1.5), 1.25);
    // NowUnix gives local wall-clock seconds, UTC plus the zone offset, within one second.
    const qint64 drift = NowUnix() - (QDateTime::currentSecsSinceEpoch() + QDateTime::currentDateTime().offsetFromUtc());
    EXPECT_LE(std::abs(drift), 1);
}

TEST(Validation, IdCardsPhonesAndUrls)
{
    // Eighteen characters are required, with X in either case allowed only as the last; other
    // letters and other lengths fail.
    EXPECT_TRUE(IsIdCardNumber("11010519491231002X"));
    EXPECT_TRUE(IsIdCardNumber("11010519491231002x"));
    EXPECT_FALSE(IsIdCardNumber("11010519491231002"));
    EXPECT_FALSE(IsIdCardNumber("11010519491231002XX"));
    EXPECT_FALSE(IsIdCardNumber("11010519491231002Y"));
    EXPECT_FALSE(IsIdCardNumber("11010519491231002z"));
    // Digits with a dash pass, while six digits or any letter fail.
    EXPECT_TRUE(IsPhoneNumber("010-1234"));
    EXPECT_FALSE(IsPhoneNumber("123456"));
    EXPECT_FALSE(IsPhoneNumber("12345a7"));

    EXPECT_EQ(UrlForOpening("www.example.com"), "http://www.example.com");
    EXPECT_EQ(UrlForOpening("https://x.test"), "https://x.test");
    // This address has no scheme yet comes back unchanged, unlike the bare www host above.
    EXPECT_EQ(UrlForOpening("x.test/?q=http"), "x.test/?q=http");
    EXPECT_FALSE(OpenUrl(""));

    // Only http(s) addresses with a host are ever opened; "http://" goes in front of a
    // bare host, never in front of another scheme.
    const struct { const char *url; const char *opened; } addresses[] = {
        {"www.example.com", "http://www.example.com"},
        {"HTTPS://x.test/pay", "https://x.test/pay"},
        {"http://127.0.0.1:4794/", "http://127.0.0.1:4794/"},
        {"localhost:8080/pay", "http://localhost:8080/pay"},
        {"x.test/?q=http", ""},
        {"file:///etc/passwd", ""},
        {"javascript:alert('http')", ""},
        {"httpx://x.test", ""},
        {"http://", ""},
        {"smb://host/http", ""},
        {"mailto:desk@example.invalid?http", ""},
        {"data:text/html,x", ""},
    };
    for (const auto &a : addresses) {
        EXPECT_EQ(WebAddressForOpening(QString::fromUtf8(a.url)), QString::fromUtf8(a.opened)) << a.url;
        if (!*a.opened) {
            EXPECT_FALSE(OpenUrl(QString::fromUtf8(a.url))) << a.url;
        }
    }
}

TEST(Validation, OnlyWebAddressesAreOpened)
{
    QStringList opened;
    // The hook records each address in place of opening it, and it is cleared at the end.
    SetOpenUrlHook([&](const QString &address) {
        opened << address;
        return true;
    });
    struct Case { const char *url, *opened; bool written; };
    const Case cases[] = {
        {"https://bank.test/pay?acct=DM1", "https://bank.test/pay?acct=DM1", true},
        {"HTTP://Bank.test/a b", "http://bank.test/a%20b", true},
        {" www.example.com/x ", "http://www.example.com/x", false}, // no scheme: http in front, as before
        {"javascript:alert('http')", "", false},
        {"file:///etc/passwd?http", "", false},
        {"ftp://files.test/http", "", false},
        {"http://", "", false},
        {"x.test/?q=http", "", false},
        {"", "", false},
    };
    for (const Case &c : cases) {
        opened.clear();
        const bool expected = *c.opened != 0;
        // OpenUrl returns true only when the address reached the hook, once and normalised, with
        // scheme and host lower-cased, a space as %20 and outer spaces trimmed.
        EXPECT_EQ(OpenUrl(QString::fromUtf8(c.url)), expected) << c.url;
        EXPECT_EQ(opened, expected ? QStringList{QString::fromUtf8(c.opened)} : QStringList()) << c.url;
        // IsWebAddress is true only when an http or https scheme is written, so the www address is
        // opened but not counted.
        EXPECT_EQ(IsWebAddress(QString::fromUtf8(c.url)), c.written) << c.url;
    }
    SetOpenUrlHook(nullptr);
}

TEST(Files, FileVersionTextAndIniBool)
{
    // A file that cannot be read gives -1.
    EXPECT_EQ(FileVersionText("/nonexistent/file"), "-1");
    const QString ini = testsupport::tempDir() + "/b.ini";
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[S]\nOn=2\nOff=0\nBad=x\n");
    f.close();
    // Section and key match ignoring case, and 2 counts as true.
    EXPECT_TRUE(IniReadBool(ini, "s", "on", false));
    EXPECT_FALSE(IniReadBool(ini, "S", "Off", true));
    EXPECT_TRUE(IniReadBool(ini, "S", "Bad", true));
    // A missing key gives the default.
    EXPECT_FALSE(IniReadBool(ini, "S", "Missing", false));
}
