#pragma once
// Small helpers used across the client: paths, text splitting, quantity lists,
// number and time formatting, validation, and the non-visual part of the desktop
// services (opening an address, processes, version texts, sounds).
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

// --- paths (the platform separator is "/") ---
QString ExeFileName();
QString ExeDir();
QString ExcludeTrailingBackslash(const QString &path);
QString NormalizePath(const QString &path);
QString JoinPath(const QStringList &parts);

// --- text ---
// Cuts text at every separator (which may be several characters long).
void SplitText(const QString &text, const QString &separator, QStringList &list, bool keepEmpty);
// Takes the trimmed text before the first separator out of source (source keeps the
// trimmed rest); without a separator the whole trimmed source is taken.
QString TakeBefore(QString &source, const QString &separator);
// Takes the trimmed text between the first startMarker and the next endMarker out of
// source; empty when a marker is missing (source then stays as it was).
QString TakeBetween(QString &source, const QString &startMarker, const QString &endMarker);
QString IfThenText(bool cond, const QString &a, const QString &b);

// --- quantity lists of the order dialogs ---
void QuantityList(const QString &text, const QString &separator, QStringList &list, int max, double factor, bool keepEmpty);
void QuantityListFromArray(const QVector<int> &values, QStringList &list, double factor, int max);
int QuantityIndex(const QStringList &list, double value);
QString QuantityText(double value);

// --- time ---
qint64 NowUnix();
QString UnixTimeText(qint64 seconds);
int LocalZoneHours();
double ShiftHours(int from, int to, double dateTime);
QString DateTimeText(const QString &format, const QString &separator, double dateTime);
QString DateTimeTextShort(const QString &format, const QString &separator, double dateTime);
QString UnixDateTimeText(const QString &format, const QString &separator, qint64 seconds);

// Day counts since 30 December 1899 with the time of day as fraction (the wire's DateTime).
double ToDelphiDateTime(const QDateTime &dt);
QDateTime FromDelphiDateTime(double value);
double UnixToDelphiDateTime(qint64 seconds);
qint64 DelphiDateTimeToUnix(double value);

// --- numbers ---
QString FormatAmount(int decimals, bool blankIfZero, const QString &prefix, double value);
QString FormatPrice(int decimals, bool blankIfZero, const QString &prefix, double value);
int DecimalsFor(double unit);
bool SameAt6(double a, double b);
int CompareAt4(double a, double b);
// Round half to even, the rounding of the server's price arithmetic.
double RoundBankers(double value, int decimals);

// --- files ---
bool IniReadBool(const QString &file, const QString &section, const QString &key, bool defaultValue);
QString FileVersionText(const QString &file);

// --- validation ---
bool IsIdCardNumber(const QString &text);
bool IsPhoneNumber(const QString &text);

// --- desktop services (non-visual parts) ---
// The address OpenUrl hands to the system: "http://" in front unless it contains "http"
// (in any letter case).
QString UrlForOpening(const QString &url);
// Whether url is a web address as written: an http or https scheme and a host.
bool IsWebAddress(const QString &url);
// The web address (http or https, with a host) that OpenUrl would open for url, encoded
// for handing on; empty when url is no such address (other schemes, files, garbage).
QString WebAddressForOpening(const QString &url);
// Opens a web address with the default handler (the opener hook when one is set); false
// and nothing opened for an empty address or anything that is not a web address.
bool OpenUrl(const QString &url);
// Replaces the system's opener (tests record instead of starting a browser); null: the
// system's opener again. It receives the address of WebAddressForOpening.
using OpenUrlHook = std::function<bool(const QString &address)>;
void SetOpenUrlHook(OpenUrlHook hook);
// Ends the first running process whose executable base name matches (ignoring case),
// after giving it up to 5000 ms to end by itself. True when one was found.
bool KillProcessByName(const QString &exeName);
// Plays a wave file without waiting, if it exists (through the system's player).
bool PlaySoundFile(const QString &file);

// Message boxes live in the user-interface layer; headless code reaches them through
// these hooks (unset: ShowInfo logs, AskYesNo answers false).
using ShowInfoHook = void (*)(void *owner, const QString &text);
using AskYesNoHook = bool (*)(void *owner, const QString &text);
void SetDialogHooks(ShowInfoHook info, AskYesNoHook ask);
void ShowInfo(void *owner, const QString &text);
bool AskYesNo(void *owner, const QString &text);
