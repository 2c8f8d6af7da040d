#pragma once
// Chart bars on the wire and on the calendar, shared by the client's bar store and the
// demo server: the bar-history request (code 100 and a 148-byte record) and answer (the
// 148-byte header and 44-byte bars), the nine chart periods and their bar rules, and the
// date and time numbers the chart series hold.
//
// Times are seconds since 1970-01-01 00:00 read as a plain date-time (no zone applied).
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtEndian>
#include <QtGlobal>

namespace chartbars {

inline constexpr qint32 kRequestCode = 100;
inline constexpr int kRecordBytes = 148;
inline constexpr int kRequestBytes = 4 + kRecordBytes;
inline constexpr int kBarBytes = 44;
inline constexpr int kSymbolOffset = 68;
inline constexpr int kSymbolBytes = 12;
// The data symbol keeps at least one terminating zero byte.
inline constexpr int kMaxSymbolBytes = kSymbolBytes - 1;
inline constexpr int kPeriodOffset = 80;
inline constexpr int kDigitsOffset = 84;
inline constexpr int kTimeZoneOffset = 88;
// Bytes 96 to 103 of the record are zeroed on every send.
inline constexpr int kClearedOffset = 96;
inline constexpr int kClearedBytes = 8;
// The most bars an answer of the original format could carry (a body below 64 KiB).
inline constexpr int kMaxAnswerBars = 1486;

inline constexpr qint64 kDaySeconds = 86400;
// Sunday 4 March 2012 00:00, where weekly bars are counted from.
inline constexpr qint64 kWeekOrigin = 1330819200;
inline constexpr int kPeriods[] = {1, 5, 15, 30, 60, 240, 1440, 10080, 43200};

bool IsChartPeriod(int minutes);
// "M1", "M5", "M15", "M30", "H1", "H4", "D1", "W1", "MN"; "" for other periods.
QString PeriodCaption(int minutes);

// Start of the bar of the period that holds time t: the minute, hour and four-hour bars
// start at multiples of the period within the day, a daily bar at 00:00, a weekly bar on
// the Sunday counted from kWeekOrigin (floor division, also before it), a monthly bar on
// the first of the month. Other positive periods start at multiples of the period since
// 1970. Periods of zero or less give t.
qint64 BarStart(int minutes, qint64 t);
// True when a tick at t belongs to the bar that starts at barStart: the same bar by the
// rules of BarStart, except for the daily bar, which takes ticks from its start until
// dayCutOff (a day fraction) of the next date.
bool SameBar(int minutes, qint64 barStart, qint64 t, double dayCutOff);
// Week number counted from kWeekOrigin (floor division).
qint64 WeekNumber(qint64 t);

// The chart's date (YYYYMMDD) and time (hhmm) numbers of a time.
double ChartDate(qint64 t);
double ChartTime(qint64 t);
// Calendar fields of a time (proleptic Gregorian).
struct TCivil
{
    int year, month, day, hour, minute, second;
};
TCivil CivilOf(qint64 t);
qint64 SecondsOf(int year, int month, int day);

// The data symbol as the record carries it: code page 936, cut on a character boundary to
// at most kMaxSymbolBytes bytes.
QByteArray DataSymbolBytes(const QString &dataSymbol);
// The data symbol of a record or answer header: the bytes at kSymbolOffset up to the first
// zero byte or kSymbolBytes bytes, decoded.
QString RecordDataSymbol(QByteArrayView record);
qint32 RecordPeriod(QByteArrayView record);
// A request record for a symbol (cut as DataSymbolBytes cuts it), period, price decimals
// and server time zone; every other byte zero.
QByteArray BuildRequestRecord(const QString &dataSymbol, int period, int digits, int timeZone);
// The body sent for a record: the code 100, then the record with bytes 96 to 103 zeroed.
QByteArray BuildRequestBody(QByteArrayView record);

// One 44-byte bar record.
struct TBarRecord
{
    quint32 start = 0;
    double open = 0, low = 0, high = 0, close = 0;
    double extra = 0;
};
void EncodeBarRecord(const TBarRecord &bar, char *out);
inline TBarRecord DecodeBarRecord(const char *in)
{
    TBarRecord bar;
    bar.start = qFromLittleEndian<quint32>(in);
    bar.open = qFromLittleEndian<double>(in + 4);
    bar.low = qFromLittleEndian<double>(in + 12);
    bar.high = qFromLittleEndian<double>(in + 20);
    bar.close = qFromLittleEndian<double>(in + 28);
    bar.extra = qFromLittleEndian<double>(in + 36);
    return bar;
}

} // namespace chartbars
