/*
 * Shared helpers of the client: path text with "/" separators, cutting and taking apart text, the
 * quantity lists of the order dialogs, day-count date-times and their texts, rounded and
 * locale-marked number texts, and a few desktop services. The formatters work as chains: a
 * day-count value goes through delphiDateTime and qtFormatFrom, and a number goes through
 * decimalRound, scaledIntegerText and localized. Per-thread caches keep the last converted date
 * format and the default locale's marks. Hooks set from outside replace the opener, the info box
 * and the yes/no question; while unset, these fall back to xdg-open, the log and "no".
 */
#include "ToolsUtils.h"

#include "IniFile.h"
#include "Log.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QTimeZone>
#include <QUrl>
#include <QVersionNumber>
#include <cmath>

// ---------------------------------------------------------------- paths

QString ExeFileName()
{
    // Falls back to the link the kernel keeps for the running executable when no application
    // object exists yet or Qt gives no path.
    QString path = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    if (path.isEmpty())
        path = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    // The result is cut to at most 260 characters.
    return path.left(260);
}

QString ExeDir()
{
    return ExcludeTrailingBackslash(QFileInfo(ExeFileName()).absolutePath());
}

QString ExcludeTrailingBackslash(const QString &path)
{
    // A lone "/" is kept so the root stays a path; only one trailing "/" is dropped, so "a//"
    // gives "a/".
    if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        return path.left(path.size() - 1);
    return path;
}

QString NormalizePath(const QString &path)
{
    QString p = path;
    // Backslashes become "/" first so that mixed separators collapse below; one replace pass
    // halves a run of slashes, so "a////b" comes out as "a//b".
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    p.replace(QLatin1String("//"), QLatin1String("/"));
    return p;
}

QString JoinPath(const QStringList &parts)
{
    QString joined;
    for (const QString &part : parts)
        joined += part + QLatin1Char('/');
    // Two passes bring a run of up to four slashes down to one: "a/" and "/b" join to "a//b/",
    // which becomes "a/b/", and the trailing "/" is removed last.
    return ExcludeTrailingBackslash(NormalizePath(NormalizePath(joined)));
}

// ---------------------------------------------------------------- text

void SplitText(const QString &text, const QString &separator, QStringList &list, bool keepEmpty)
{
    // An empty separator fails the assertion in debug builds; in release builds the text stays one
    // piece.
    Q_ASSERT(!separator.isEmpty());
    if (separator.isEmpty()) {
        if (!text.isEmpty() || keepEmpty)
            list << text;
        return;
    }
    qsizetype start = 0;
    for (;;) {
        const qsizetype at = text.indexOf(separator, start);
        if (at < 0)
            break;
        // A run of separators yields empty pieces that only keepEmpty keeps: "a,,b," cut at ","
        // gives a, (empty), b with keepEmpty and a, b without it.
        const QString piece = text.mid(start, at - start);
        if (!piece.isEmpty() || keepEmpty)
            list << piece;
        start = at + separator.size();
    }
    // Only a non-empty tail is appended, so a trailing separator never adds an empty piece and an
    // empty text adds nothing, whatever keepEmpty says.
    if (start < text.size())
        list << text.mid(start);
}

QString TakeBefore(QString &source, const QString &separator)
{
    // An empty separator counts as not found, so the whole source is taken.
    const qsizetype at = separator.isEmpty() ? -1 : source.indexOf(separator);
    if (at < 0) {
        const QString all = source.trimmed();
        source.clear();
        return all;
    }
    // "  key = value " cut at "=" returns "key" and leaves "value" in source.
    const QString taken = source.left(at).trimmed();
    source = source.mid(at + separator.size()).trimmed();
    return taken;
}

QString TakeBetween(QString &source, const QString &startMarker, const QString &endMarker)
{
    const qsizetype from = source.indexOf(startMarker);
    if (from < 0)
        return QString();
    const qsizetype inner = from + startMarker.size();
    // The end marker is searched only after the start marker, so "[a]b]" between "[" and "]" takes
    // "a".
    const qsizetype to = source.indexOf(endMarker, inner);
    if (to < 0)
        return QString();
    const QString taken = source.mid(inner, to - inner).trimmed();
    // The markers leave with the taken text: "x[1]y" leaves "xy".
    source = (source.left(from) + source.mid(to + endMarker.size())).trimmed();
    return taken;
}

QString IfThenText(bool cond, const QString &a, const QString &b)
{
    return cond ? a : b;
}

// ---------------------------------------------------------------- quantity lists

QString QuantityText(double value)
{
    // Two decimals below 0.1, none above 9 and one in between: 0.05 gives "0.05", 2.5 gives "2.5"
    // and 12 gives "12"; any negative value counts as below 0.1.
    int decimals = 1;
    if (value < 0.1)
        decimals = 2;
    else if (value > 9)
        decimals = 0;
    return QString::number(value, 'f', decimals);
}

namespace {
// Values come by copy because they are cut and extended here. With a non-zero max, the list keeps
// its leading run of values up to max, stops at the first larger one, and puts max in front unless
// it is already present: {1, 5, 10, 20} with max 8 becomes {8, 1, 5}. Each value is then
// multiplied by factor and written by QuantityText.
void finishQuantityList(QVector<int> values, QStringList &list, double factor, int max)
{
    if (max != 0) {
        qsizetype keep = 0;
        while (keep < values.size() && values[keep] <= max)
            ++keep;
        values.resize(keep);
        if (!values.contains(max))
            values.prepend(max);
    }
    for (int v : values)
        list << QuantityText(v * factor);
}
} // namespace

void QuantityList(const QString &text, const QString &separator, QStringList &list, int max, double factor, bool keepEmpty)
{
    QStringList pieces;
    SplitText(text, separator, pieces, keepEmpty);
    QVector<int> values;
    for (const QString &p : pieces)
        values << p.trimmed().toInt();
    finishQuantityList(values, list, factor, max);
}

void QuantityListFromArray(const QVector<int> &values, QStringList &list, double factor, int max)
{
    finishQuantityList(values, list, factor, max);
}

int QuantityIndex(const QStringList &list, double value)
{
    // -1 is returned only for an empty list.
    if (list.isEmpty())
        return -1;
    for (int i = 0; i < list.size(); ++i) {
        const double item = list[i].toDouble();
        // Items are compared as numbers within a relative and an absolute tolerance of 1e-12, so
        // "5.0" matches 5.
        if (std::fabs(item - value) <= std::max(std::fabs(item), std::fabs(value)) * 1e-12 + 1e-12)
            return i;
    }
    // A value absent from the list selects the first entry.
    return 0;
}

// ---------------------------------------------------------------- time

namespace {
constexpr double kUnixEpochDays = 25569.0; // 1970-01-01 as a day count since 1899-12-30
const QDate kDelphiEpoch(1899, 12, 30);

// Delphi-style date-time format ("yyyy-mm-dd hh:nn:ss") to Qt's; "/" becomes dateSep.
QString qtFormatFrom(const QString &format, const QString &dateSep)
{
    QString out;
    // This flag records whether the last field was an hour: an "m" run right after hours, with
    // only ":" or " " between, means minutes; anywhere else it means the month.
    bool afterHour = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i].toLower();
        qsizetype run = 1;
        // Letters are matched without case, and a whole run of one letter is handled at once.
        while (i + run < format.size() && format[i + run].toLower() == c)
            ++run;
        auto repeat = [&](QChar ch, qsizetype n) { out += QString(n, ch); };
        // Quoted text in either quote style passes through as a Qt literal; an unclosed quote runs
        // to the end of the format.
        if (format[i] == QLatin1Char('"') || format[i] == QLatin1Char('\'')) {
            const QChar quote = format[i];
            const qsizetype end = format.indexOf(quote, i + 1);
            const QString literal = format.mid(i + 1, (end < 0 ? format.size() : end) - i - 1);
            out += QLatin1Char('\'') + literal + QLatin1Char('\'');
            i = end < 0 ? format.size() : end + 1;
            continue;
        }
        switch (c.unicode()) {
        // Three or more y give the four-digit year; fewer give the two-digit one.
        case 'y': repeat(QLatin1Char('y'), run >= 3 ? 4 : 2); afterHour = false; break;
        // "yyyy-mm-dd hh:nn:ss" becomes "yyyy-MM-dd HH:mm:ss", and "hh:mm" becomes "HH:mm".
        case 'm': repeat(afterHour ? QLatin1Char('m') : QLatin1Char('M'), std::min<qsizetype>(run, 4)); afterHour = false; break;
        case 'd': repeat(QLatin1Char('d'), std::min<qsizetype>(run, 4)); afterHour = false; break;
        case 'h': repeat(QLatin1Char('H'), std::min<qsizetype>(run, 2)); afterHour = true; break;
        case 'n': repeat(QLatin1Char('m'), std::min<qsizetype>(run, 2)); afterHour = false; break;
        case 's': repeat(QLatin1Char('s'), std::min<qsizetype>(run, 2)); afterHour = false; break;
        // Any z run gives milliseconds with three digits.
        case 'z': repeat(QLatin1Char('z'), 3); afterHour = false; break;
        // Each "/" becomes the separator the caller passed.
        case '/': for (qsizetype k = 0; k < run; ++k) out += dateSep; break;
        default:
            // Other letters are quoted so that Qt prints them as they stand instead of reading
            // them as fields.
            if (c.isLetter())
                out += QLatin1Char('\'') + format.mid(i, run) + QLatin1Char('\'');
            else
                out += format.mid(i, run);
            if (c != QLatin1Char(':') && c != QLatin1Char(' '))
                afterHour = false;
        }
        i += run;
    }
    return out;
}
} // namespace

double ToDelphiDateTime(const QDateTime &dt)
{
    // Whole days since the epoch plus the time of day as a fraction: 1970-01-01 12:00 gives
    // 25569.5. The fields are read as they are, with no zone conversion.
    const qint64 days = kDelphiEpoch.daysTo(dt.date());
    const double fraction = dt.time().msecsSinceStartOfDay() / 86400000.0;
    return double(days) + fraction;
}

namespace {
// The calendar day and the time of day a Delphi date-time value names, in the time spec
// given: the local time of a QDateTime, or UTC where only its fields are wanted (a text:
// no time-zone look-up, which costs a file check per call).
QDateTime delphiDateTime(double value, Qt::TimeSpec spec)
{
    // NaN and infinities give an invalid date-time.
    if (!std::isfinite(value))
        return QDateTime();
    // floor keeps the fraction non-negative for values before the epoch: -0.25 names 29 December
    // 1899, 18:00.
    const double dayPart = std::floor(value);
    qint64 msecs = std::llround((value - dayPart) * 86400000.0);
    qint64 days = qint64(dayPart);
    // Rounding to milliseconds can reach a full day (for example, a fraction of 0.9999999999),
    // which is carried into the next day at 00:00.
    if (msecs >= 86400000) { msecs -= 86400000; ++days; }
    return QDateTime(kDelphiEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(int(msecs)), spec);
}
} // namespace

QDateTime FromDelphiDateTime(double value)
{
    return delphiDateTime(value, Qt::LocalTime);
}

double UnixToDelphiDateTime(qint64 seconds)
{
    // 86400 seconds make one day: 0 gives 25569 and 43200 gives 25569.5.
    return kUnixEpochDays + double(seconds) / 86400.0;
}

qint64 DelphiDateTimeToUnix(double value)
{
    // The result is rounded to the nearest second.
    return std::llround((value - kUnixEpochDays) * 86400.0);
}

qint64 NowUnix()
{
    // The value goes through the local wall clock, so the result counts local time as if it were
    // UTC; UnixTimeText reads it back the same way.
    return DelphiDateTimeToUnix(ToDelphiDateTime(QDateTime::currentDateTime()));
}

QString UnixTimeText(qint64 seconds)
{
    return FromDelphiDateTime(UnixToDelphiDateTime(seconds)).toString(QStringLiteral("HH:mm:ss"));
}

int LocalZoneHours()
{
    // Integer division truncates toward zero: +05:30 gives 5 and -03:30 gives -3.
    const int offsetMinutes = QDateTime::currentDateTime().offsetFromUtc() / 60;
    return offsetMinutes / 60;
}

double ShiftHours(int from, int to, double dateTime)
{
    // Hours become a day fraction: shifting from 0 to 8 adds 8/24, about 0.333.
    return dateTime + double(to - from) / 24.0;
}

namespace {
QString dateTimeText(const QString &format, const QString &separator, double dateTime, const char *timeOnly)
{
    // Zero means no time and writes nothing.
    if (dateTime == 0)
        return QString();
    // The value's own fields are written, as the wall clock that sent it reads.
    if (dateTime < 1)
        return delphiDateTime(dateTime, Qt::UTC).time().toString(QLatin1String(timeOnly));
    // An empty separator writes "-" between date fields.
    const QString sep = separator.isEmpty() ? QStringLiteral("-") : separator;
    // The desk writes many times a second in one format: its Qt form is kept.
    static thread_local QString lastFormat, lastSep, lastQtFormat;
    // The empty check rebuilds the format on each thread's first call; any change of format or
    // separator rebuilds it too.
    if (format != lastFormat || sep != lastSep || lastQtFormat.isEmpty()) {
        lastFormat = format;
        lastSep = sep;
        lastQtFormat = qtFormatFrom(format, sep);
    }
    return delphiDateTime(dateTime, Qt::UTC).toString(lastQtFormat);
}
} // namespace

QString DateTimeText(const QString &format, const QString &separator, double dateTime)
{
    return dateTimeText(format, separator, dateTime, "HH:mm:ss");
}

QString DateTimeTextShort(const QString &format, const QString &separator, double dateTime)
{
    // Same as DateTimeText, except that values below 1 show hours and minutes only.
    return dateTimeText(format, separator, dateTime, "HH:mm");
}

QString UnixDateTimeText(const QString &format, const QString &separator, qint64 seconds)
{
    return DateTimeText(format, separator, UnixToDelphiDateTime(seconds));
}

// ---------------------------------------------------------------- numbers

namespace {
// The text of n / 10^decimals with exactly that many decimals ("-12.50" for -1250, 2).
QString scaledIntegerText(qint64 n, int decimals)
{
    // 32 characters hold a 20-digit magnitude, the point and the sign; decimalRound passes at most
    // 7 decimals.
    char buf[32];
    char *end = buf + sizeof buf, *p = end;
    // Negating in unsigned arithmetic gives the magnitude even for the smallest qint64.
    quint64 u = n < 0 ? quint64(0) - quint64(n) : quint64(n);
    // Digits are written from the right: first exactly `decimals` fraction digits, zero-filled,
    // then the whole part, so 5 with 2 decimals gives "0.05".
    for (int i = 0; i < decimals; ++i) {
        *--p = char('0' + u % 10);
        u /= 10;
    }
    if (decimals > 0)
        *--p = '.';
    // The do-while writes at least one whole digit, which is the leading 0 of "0.05".
    do {
        *--p = char('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (n < 0)
        *--p = '-';
    return QString::fromLatin1(p, end - p);
}

// Rounds half away from zero on the value's 15-significant-digit decimal form, the way
// the desk's printed figures round (2.675 -> 2.68), not on its binary approximation.
QString decimalRound(double value, int decimals)
{
    // Decimals outside 0..7 are clamped to fit the scale table; NaN and infinities print as zero.
    decimals = std::clamp(decimals, 0, 7);
    if (!std::isfinite(value))
        return QString::number(0.0, 'f', decimals);
    // Away from a tie the binary value rounds as its 15-digit decimal form does, and the
    // digits come straight from the rounded integer (the quick path of every tick). Near a
    // tie the decimal form decides, below.
    static constexpr double kScales[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7};
    const double scaledValue = value * kScales[decimals];
    // Beyond 1e12 the scaled value has too few fraction bits for the quick test, so the decimal
    // path decides.
    if (std::fabs(scaledValue) < 1e12) {
        const double whole = std::floor(scaledValue);
        const double fraction = scaledValue - whole;
        // 1.234 with 2 decimals scales to 123.4, away from the tie, and gives "1.23"; -1.236
        // scales to -123.6, floors to -124 with fraction 0.4, and gives "-1.24".
        const double tieWindow = std::max(1e-9, std::fabs(scaledValue) * 1e-13);
        if (std::fabs(fraction - 0.5) > tieWindow)
            return scaledIntegerText(qint64(fraction < 0.5 ? whole : whole + 1), decimals);
    }
    // 2.675 is stored just under 2.675, but its 15-digit form "2.675" times 100 reads as 267.5,
    // which std::round takes away from zero to 268, giving "2.68".
    const double shortest = QString::number(value, 'g', 15).toDouble();
    const double scale = std::pow(10.0, decimals);
    const double scaled = QString::number(shortest * scale, 'g', 15).toDouble();
    const double rounded = std::round(scaled) / scale;
    // A result of negative zero prints without a minus sign.
    return QString::number(rounded == 0 ? 0.0 : rounded, 'f', decimals);
}

// The default locale's decimal point and group separator, taken again only when the
// default locale changes (every price on the desk passes through here).
struct TNumberMarks {
    QChar decimalPoint;
    QString group;
};
const TNumberMarks &numberMarks()
{
    // Each thread has its own copy; the default locale is compared on every call, and its marks
    // are read again only when it differs.
    static thread_local QLocale seen;
    static thread_local TNumberMarks marks;
    static thread_local bool taken = false;
    const QLocale locale;
    if (!taken || locale != seen) {
        seen = locale;
        // A locale with no decimal point or group separator falls back to "." and ",".
        marks.decimalPoint = locale.decimalPoint().isEmpty() ? QLatin1Char('.') : locale.decimalPoint().at(0);
        marks.group = locale.groupSeparator().isEmpty() ? QStringLiteral(",") : locale.groupSeparator();
        taken = true;
    }
    return marks;
}

QString localized(const QString &plain, bool grouping)
{
    const auto &[decimalPoint, group] = numberMarks();
    const bool negative = plain.startsWith(QLatin1Char('-'));
    // A figure that needs no group separator and keeps its point reads as it is.
    if (decimalPoint == QLatin1Char('.')) {
        const qsizetype dot = plain.indexOf(QLatin1Char('.'));
        // Only digits before the point count here, not the sign: "-1234.5" has 4.
        const qsizetype wholeDigits = (dot < 0 ? plain.size() : dot) - (negative ? 1 : 0);
        if (!grouping || wholeDigits <= 3)
            return plain;
    }
    // "-1234567.50" with "," becomes "-1,234,567.50"; separators go in every third digit from the
    // right end leftwards, so each insert leaves the positions still to come valid.
    const QString body = negative ? plain.mid(1) : plain;
    const qsizetype dot = body.indexOf(QLatin1Char('.'));
    QString whole = dot < 0 ? body : body.left(dot);
    const QString fraction = dot < 0 ? QString() : body.mid(dot + 1);
    if (grouping)
        for (qsizetype at = whole.size() - 3; at > 0; at -= 3)
            whole.insert(at, group);
    QString out = (negative ? QStringLiteral("-") : QString()) + whole;
    if (!fraction.isEmpty())
        out += decimalPoint + fraction;
    return out;
}
} // namespace

QString FormatAmount(int decimals, bool blankIfZero, const QString &prefix, double value)
{
    // Negative zero also counts as zero here.
    if (blankIfZero && value == 0)
        return QString();
    // Amounts get group separators; prices, below, do not.
    const QString figure = localized(decimalRound(value, decimals), true);
    return prefix.isEmpty() ? figure : prefix + figure;
}

QString FormatPrice(int decimals, bool blankIfZero, const QString &prefix, double value)
{
    if (blankIfZero && value == 0)
        return QString();
    const QString figure = localized(decimalRound(value, decimals), false);
    return prefix.isEmpty() ? figure : prefix + figure;
}

int DecimalsFor(double unit)
{
    // The small addend keeps a product that lands a hair under a boundary on the upper side. A
    // unit of 0.01 scales to 100 and gives 2 decimals; 1 and above give 0; anything below 0.001
    // gives 4.
    const double scaled = unit * 10000 + 1e-7;
    if (scaled >= 10000) return 0;
    if (scaled >= 1000) return 1;
    if (scaled >= 100) return 2;
    if (scaled >= 10) return 3;
    return 4;
}

bool SameAt6(double a, double b)
{
    // Both values are rounded to millionths with the current rounding mode (ties to even by
    // default) before comparing, so 1.0000004 and 1.0000001 are the same.
    return std::nearbyint(a * 1e6) == std::nearbyint(b * 1e6);
}

int CompareAt4(double a, double b)
{
    const double x = std::nearbyint(a * 1e4), y = std::nearbyint(b * 1e4);
    // Returns -1, 0 or 1 for less, equal or greater at four decimals.
    return x < y ? -1 : (x > y ? 1 : 0);
}

double RoundBankers(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    // Decide ties on the decimal value, not on its binary neighbour.
    const double scaled = QString::number(value * scale, 'g', 15).toDouble();
    // Ties go to the even neighbour: 2.5 with 0 decimals gives 2, and 1.005 with 2 gives 1.00,
    // because its product 100.49999999999999 reads back as 100.5.
    return std::nearbyint(scaled) / scale;
}

// ---------------------------------------------------------------- files

bool IniReadBool(const QString &file, const QString &section, const QString &key, bool defaultValue)
{
    // The file is opened again for every read.
    return TIniFile(file).ReadBool(section, key, defaultValue);
}

QString FileVersionText(const QString &file)
{
    QFileInfo info(file);
    // "-1" stands for a file that is missing or unreadable.
    if (!info.exists() || !info.isReadable())
        return QStringLiteral("-1");
    // Executables of this platform carry no version resource; the running program
    // knows its own version.
    if (QCoreApplication::instance() && info.canonicalFilePath() == QFileInfo(ExeFileName()).canonicalFilePath()) {
        const QVersionNumber v = QVersionNumber::fromString(QCoreApplication::applicationVersion());
        // An application version that does not parse gives an empty text.
        if (v.isNull())
            return QString();
        return QStringLiteral("%1.%2.%3.%4").arg(v.segmentAt(0)).arg(v.segmentAt(1)).arg(v.segmentAt(2)).arg(v.segmentAt(3));
    }
    return QString();
}

// ---------------------------------------------------------------- validation

bool IsIdCardNumber(const QString &text)
{
    // The text must be exactly 18 characters, each an ASCII digit or a letter from A to X in
    // either case.
    if (text.size() != 18)
        return false;
    for (QChar c : text) {
        const char16_t u = c.toUpper().unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'A' && u <= 'X')))
            return false;
    }
    return true;
}

bool IsPhoneNumber(const QString &text)
{
    // The text needs more than 6 characters, all ASCII digits or "-": "123-4567" passes and
    // "123456" does not; digits from other scripts fail the code-point check.
    if (text.size() <= 6)
        return false;
    for (QChar c : text)
        if (!(c.isDigit() && c.unicode() < 128) && c != QLatin1Char('-'))
            return false;
    return true;
}

// ---------------------------------------------------------------- desktop services

QString UrlForOpening(const QString &url)
{
    if (url.contains(QLatin1String("http")))
        return url;
    return QStringLiteral("http://") + url;
}

namespace {
bool isWebUrl(const QUrl &address)
{
    const QString scheme = address.scheme().toLower();
    // The URL must be valid, have an http or https scheme in any letter case, and have a non-empty
    // host.
    return address.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
           && !address.host().isEmpty();
}
} // namespace

bool IsWebAddress(const QString &url)
{
    return isWebUrl(QUrl(url.trimmed()));
}

QString WebAddressForOpening(const QString &url)
{
    const QString trimmed = url.trimmed();
    if (trimmed.isEmpty())
        return {};
    // A text that names its own scheme ("file:", "javascript:", ...; not a host followed
    // by a port) must name http or https: "http://" in front would only disguise it.
    static const QRegularExpression ownScheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):(?!\\d+(/|$))"));
    const QRegularExpressionMatch m = ownScheme.match(trimmed);
    if (m.hasMatch()) {
        const QString scheme = m.captured(1).toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            return {};
    }
    const QUrl address(m.hasMatch() ? trimmed : UrlForOpening(trimmed));
    // toEncoded gives an ASCII form with percent escapes, which reads back unchanged as Latin-1.
    return isWebUrl(address) ? QString::fromLatin1(address.toEncoded()) : QString();
}

namespace {
// An empty function means the system opener is used.
OpenUrlHook openUrlHook;
} // namespace

void SetOpenUrlHook(OpenUrlHook hook)
{
    openUrlHook = std::move(hook);
}

bool OpenUrl(const QString &url)
{
    const QString address = WebAddressForOpening(url);
    if (address.isEmpty()) {
        // A rejected text that is not blank is logged, cut to 80 characters; a blank one is
        // refused without a log entry.
        if (!url.trimmed().isEmpty())
            WriteLog(QStringLiteral("OpenUrl: not a web address, not opened: %1").arg(url.left(80)));
        return false;
    }
    // The hook's answer becomes the result.
    if (openUrlHook)
        return openUrlHook(address);
    // The address is one argument of the opener; no shell sees it.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {address});
}

bool KillProcessByName(const QString &exeName)
{
    // Only the base name counts, so a path given by the caller matches any process with that
    // executable name.
    const QString wanted = QFileInfo(exeName).fileName();
    const QDir proc(QStringLiteral("/proc"));
    int seen = 0;
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        // Non-numeric entries of /proc are not processes, and the calling process is never a
        // candidate.
        if (!isPid || pid == QCoreApplication::applicationPid())
            continue;
        // At most 1025 process entries are examined.
        if (++seen > 1025)
            break;
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        if (QFileInfo(exe).fileName().compare(wanted, Qt::CaseInsensitive) != 0)
            continue;
        // The calling thread blocks while it polls every 50 ms for up to 5000 ms; a process still
        // running after that is killed.
        QElapsedTimer waited;
        waited.start();
        while (vantrel::platform::ProcessRunning(pid) && waited.elapsed() < 5000)
            QThread::msleep(50);
        if (vantrel::platform::ProcessRunning(pid))
            vantrel::platform::KillProcess(pid);
        // Returns true once the first match is handled, whether it ended by itself or was killed;
        // later matches are left running.
        return true;
    }
    return false;
}

bool PlaySoundFile(const QString &file)
{
    if (!QFileInfo::exists(file))
        return false;
    // True means the player was started, not that the sound played.
    return QProcess::startDetached(QStringLiteral("aplay"), {QStringLiteral("-q"), file});
}

namespace {
// These are plain function pointers, null until SetDialogHooks sets them; either may be set back
// to null on its own.
ShowInfoHook showInfoHook = nullptr;
AskYesNoHook askYesNoHook = nullptr;
} // namespace

void SetDialogHooks(ShowInfoHook info, AskYesNoHook ask)
{
    showInfoHook = info;
    askYesNoHook = ask;
}

void ShowInfo(void *owner, const QString &text)
{
    if (showInfoHook)
        showInfoHook(owner, text);
    else
        WriteLog(QStringLiteral("信息: ") + text);
}

bool AskYesNo(void *owner, const QString &text)
{
    // Without a hook, every question is answered no.
    return askYesNoHook ? askYesNoHook(owner, text) : false;
}
