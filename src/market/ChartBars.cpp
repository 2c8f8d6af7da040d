/*
 * Implements the chart-bar helpers: calendar arithmetic on plain seconds since 1970, each chart
 * period's bar-start and bar-membership rules, and the byte layout of the bar-history request and
 * of the bar records. Floor division keeps times before 1970 or before the week origin in the
 * right day, week and bar. The day-count pair turns days into year, month and day and back, which
 * the daily, weekly and monthly rules need. A request is built as a record first and then wrapped
 * into a body with the request code in front.
 */
#include "ChartBars.h"

#include "foundation/Codec.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace chartbars {

namespace {

// Rounds toward negative infinity, where C++ division truncates toward zero: -1 / 86400 gives q =
// 0, the remainder is nonzero and the signs differ, so the result is -1. b must not be zero.
qint64 FloorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Days since 1970-01-01 of a civil date, and back (H. Hinnant's algorithms).
qint64 DaysFromCivil(qint64 y, int m, int d)
{
    // January and February count as the end of the previous year, so a leap day falls last in the
    // counted year.
    y -= m <= 2;
    const qint64 era = FloorDiv(y, 400);
    const qint64 yoe = y - era * 400;
    // The day of a year that starts on 1 March: 1 March gives (0 + 2) / 5 + 1 - 1 = 0.
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The constant makes 1970-01-01 day 0: y = 1969, era 4, yoe 369, doy 306, doe 135080, and 4 *
    // 146097 + 135080 = 719468.
    return era * 146097 + doe - 719468;
}

void CivilFromDays(qint64 z, int &year, int &month, int &day)
{
    z += 719468;
    const qint64 era = FloorDiv(z, 146097);
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    // Months 1 and 2 belong to the next civil year, the reverse of the shift in DaysFromCivil.
    year = int(yoe + era * 400 + (month <= 2));
}

qint64 DayStart(qint64 t)
{
    return FloorDiv(t, kDaySeconds) * kDaySeconds;
}

qint64 MonthStart(qint64 t)
{
    int y, m, d;
    CivilFromDays(FloorDiv(t, kDaySeconds), y, m, d);
    return DaysFromCivil(y, m, 1) * kDaySeconds;
}

} // namespace

bool IsChartPeriod(int minutes)
{
    return std::find(std::begin(kPeriods), std::end(kPeriods), minutes) != std::end(kPeriods);
}

QString PeriodCaption(int minutes)
{
    switch (minutes) {
    case 1: return QStringLiteral("M1");
    case 5: return QStringLiteral("M5");
    case 15: return QStringLiteral("M15");
    case 30: return QStringLiteral("M30");
    case 60: return QStringLiteral("H1");
    case 240: return QStringLiteral("H4");
    case 1440: return QStringLiteral("D1");
    case 10080: return QStringLiteral("W1");
    case 43200: return QStringLiteral("MN");
    default: return {};
    }
}

qint64 WeekNumber(qint64 t)
{
    // The inner division counts whole days since the origin, the outer one groups them by seven:
    // one second before kWeekOrigin is day -1, so week -1.
    return FloorDiv(FloorDiv(t - kWeekOrigin, kDaySeconds), 7);
}

qint64 BarStart(int minutes, qint64 t)
{
    switch (minutes) {
    case 1440: return DayStart(t);
    case 10080: return kWeekOrigin + WeekNumber(t) * 7 * kDaySeconds;
    case 43200: return MonthStart(t);
    default: break;
    }
    // Also keeps the division below from a zero span.
    if (minutes <= 0)
        return t;
    // The minute and hour periods divide a day, so their bars start at multiples of them.
    const qint64 span = qint64(minutes) * 60;
    // For M15 the span is 900 s, so t = 1000 gives 900.
    return FloorDiv(t, span) * span;
}

bool SameBar(int minutes, qint64 barStart, qint64 t, double dayCutOff)
{
    switch (minutes) {
    case 1440:
        // The window runs past midnight of the next date by dayCutOff of a day: 0.25 gives 21600
        // s, so a tick at 05:59 of the next date still belongs.
        return barStart <= t && t < DayStart(barStart) + kDaySeconds + std::llround(dayCutOff * kDaySeconds);
    case 10080: return WeekNumber(barStart) == WeekNumber(t);
    case 43200: return MonthStart(barStart) == MonthStart(t);
    // For periods of zero or less BarStart returns t itself, so the guard makes them never match.
    default: return minutes > 0 && BarStart(minutes, barStart) == BarStart(minutes, t);
    }
}

TCivil CivilOf(qint64 t)
{
    TCivil c{};
    const qint64 days = FloorDiv(t, kDaySeconds);
    CivilFromDays(days, c.year, c.month, c.day);
    // secs stays within 0 to 86399 even before 1970, because days was floored.
    const qint64 secs = t - days * kDaySeconds;
    c.hour = int(secs / 3600);
    c.minute = int(secs % 3600 / 60);
    c.second = int(secs % 60);
    return c;
}

qint64 SecondsOf(int year, int month, int day)
{
    return DaysFromCivil(year, month, day) * kDaySeconds;
}

double ChartDate(qint64 t)
{
    const TCivil c = CivilOf(t);
    // 4 March 2012 gives 20120304.
    return double(c.year) * 10000 + c.month * 100 + c.day;
}

double ChartTime(qint64 t)
{
    const TCivil c = CivilOf(t);
    return double(c.hour * 100 + c.minute);
}

QByteArray DataSymbolBytes(const QString &dataSymbol)
{
    const QByteArray bytes = Codec::ToCP936(dataSymbol);
    qsizetype end = 0;
    while (end < bytes.size()) {
        const auto b = quint8(bytes[end]);
        if (b == 0)
            break;
        // A byte from 0x81 on leads a two-byte character: never keep half of one.
        const qsizetype len = b >= 0x81 && b <= 0xFE ? 2 : 1;
        // Stops rather than splitting: with 10 bytes kept and a two-byte character next, 12 > 11,
        // so 10 bytes stay. A lead byte at the very end is dropped too.
        if (end + len > kMaxSymbolBytes || end + len > bytes.size())
            break;
        end += len;
    }
    return bytes.left(end);
}

QString RecordDataSymbol(QByteArrayView record)
{
    if (record.size() < kSymbolOffset + kSymbolBytes)
        return {};
    const QByteArrayView field = record.sliced(kSymbolOffset, kSymbolBytes);
    const qsizetype end = field.indexOf('\0');
    // Without a zero byte all 12 bytes are decoded.
    return Codec::FromCP936(field.data(), end < 0 ? field.size() : end);
}

qint32 RecordPeriod(QByteArrayView record)
{
    // A record too short gives 0, a period SetRequestRecord refuses.
    if (record.size() < kPeriodOffset + 4)
        return 0;
    return qFromLittleEndian<qint32>(record.data() + kPeriodOffset);
}

QByteArray BuildRequestRecord(const QString &dataSymbol, int period, int digits, int timeZone)
{
    // The symbol takes at most 11 bytes, so the last byte of its field stays zero.
    QByteArray record(kRecordBytes, '\0');
    const QByteArray symbol = DataSymbolBytes(dataSymbol);
    std::memcpy(record.data() + kSymbolOffset, symbol.constData(), size_t(symbol.size()));
    qToLittleEndian<qint32>(period, record.data() + kPeriodOffset);
    qToLittleEndian<qint32>(digits, record.data() + kDigitsOffset);
    qToLittleEndian<qint32>(timeZone, record.data() + kTimeZoneOffset);
    return record;
}

QByteArray BuildRequestBody(QByteArrayView record)
{
    QByteArray body(kRequestBytes, '\0');
    qToLittleEndian<qint32>(kRequestCode, body.data());
    // A longer record is cut to 148 bytes, and a shorter one leaves zeros after it.
    std::memcpy(body.data() + 4, record.data(), size_t(std::min<qsizetype>(record.size(), kRecordBytes)));
    // The 4 accounts for the request code ahead of the record.
    std::memset(body.data() + 4 + kClearedOffset, 0, kClearedBytes);
    return body;
}

void EncodeBarRecord(const TBarRecord &bar, char *out)
{
    // Fields at 0, 4, 12, 20, 28 and 36, 44 bytes in all, the layout DecodeBarRecord reads.
    qToLittleEndian<quint32>(bar.start, out);
    qToLittleEndian(bar.open, out + 4);
    qToLittleEndian(bar.low, out + 12);
    qToLittleEndian(bar.high, out + 20);
    qToLittleEndian(bar.close, out + 28);
    qToLittleEndian(bar.extra, out + 36);
}

} // namespace chartbars
