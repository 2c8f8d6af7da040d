#pragma once
// Small per-account settings files of our own (trailing stops, price alerts): one JSON
// object with the kind of file and a version number, written whole through a temporary
// file and a rename. A file that cannot be read, is not JSON, or is of another kind or a
// newer version is ignored with one log line: the feature then starts empty.
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

class TAppFolders;

// The file of a kind of settings of one account in the user's configuration folder:
// "<kind>-<account>.json", the account made safe by SafeFileNamePart (the account name
// comes from the user and the server, never a path).
QString AccountFileName(const TAppFolders &folders, const QString &kind, const QString &custId);

// No settings file of ours comes near this; a larger one is not read.
constexpr qint64 kMaxAccountFileBytes = 4 * 1024 * 1024;

// Reads the object of a settings file of this kind written with a version up to this
// one. False when the file is missing (silently) or unusable (one log line).
bool ReadAccountFile(const QString &fileName, const QString &kind, int version, QJsonObject &root);
// Writes root with "kind" and "version" added; false with the reason in error.
bool WriteAccountFile(const QString &fileName, const QString &kind, int version, QJsonObject root, QString *error = nullptr);

// A settings file that holds one list under key (trailing stops, price alerts): the list,
// empty when the file is missing or unusable (ReadAccountFile).
QJsonArray ReadAccountList(const QString &fileName, const QString &kind, int version, const QString &key);
// Writes the list under key (WriteAccountFile); a failure is logged with its reason.
bool WriteAccountList(const QString &fileName, const QString &kind, int version, const QString &key, const QJsonArray &list);
