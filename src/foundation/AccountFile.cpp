/*
 * Reads and writes a small versioned JSON settings file for each account and kind. AccountFileName
 * places the file in the user's configuration folder. ReadAccountFile checks its size, JSON shape,
 * kind and version before handing back the object, and WriteAccountFile stamps kind and version
 * and saves through SaveFileAtomically. The list helpers wrap these two for files that hold one
 * array under a key, turning any read failure into an empty list.
 */
#include "AccountFile.h"

#include "foundation/AppPaths.h"
#include "foundation/Log.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

QString AccountFileName(const TAppFolders &folders, const QString &kind, const QString &custId)
{
    // Example: kind "alerts" and account " a.b " trim to "a.b", which becomes
    // "alerts-a~002eb.json"; UserConfigFile also creates the configuration folder.
    return folders.UserConfigFile(kind + QLatin1Char('-') + SafeFileNamePart(custId.trimmed()) + QStringLiteral(".json"));
}

bool ReadAccountFile(const QString &fileName, const QString &kind, int version, QJsonObject &root)
{
    QFile file(fileName);
    if (!file.exists())
        return false;
    // The size is checked before reading, so an oversized file is never loaded into memory.
    if (file.size() > kMaxAccountFileBytes) {
        WriteLog(QStringLiteral("%1: %2 is larger than %3 bytes, ignored").arg(kind, fileName).arg(kMaxAccountFileBytes));
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        WriteLog(QStringLiteral("%1: cannot read %2 (%3), ignored").arg(kind, fileName, file.errorString()));
        return false;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        const QString why = error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not a JSON object");
        WriteLog(QStringLiteral("%1: %2 is not a settings file (%3), ignored").arg(kind, fileName, why));
        return false;
    }
    const QJsonObject object = doc.object();
    // A missing or non-numeric "version" reads as 0 and so fails the check below; with version 2,
    // file versions 1 and 2 pass and 3 is ignored as newer.
    const int fileVersion = object.value(QStringLiteral("version")).toInt(0);
    if (object.value(QStringLiteral("kind")).toString() != kind || fileVersion < 1 || fileVersion > version) {
        WriteLog(QStringLiteral("%1: %2 is of kind '%3' version %4, ignored")
                     .arg(kind, fileName, object.value(QStringLiteral("kind")).toString())
                     .arg(fileVersion));
        return false;
    }
    // root is assigned only on success, so on false the caller's object keeps what it had.
    root = object;
    return true;
}

bool WriteAccountFile(const QString &fileName, const QString &kind, int version, QJsonObject root, QString *error)
{
    // root is a by-value copy, so the caller's object is unchanged; these keys are inserted last,
    // so any "kind" or "version" already in root is overwritten.
    root.insert(QStringLiteral("kind"), kind);
    root.insert(QStringLiteral("version"), version);
    return SaveFileAtomically(fileName, QJsonDocument(root).toJson(QJsonDocument::Indented), error);
}

QJsonArray ReadAccountList(const QString &fileName, const QString &kind, int version, const QString &key)
{
    QJsonObject root;
    // A missing key, or a value that is not an array, also gives an empty array.
    return ReadAccountFile(fileName, kind, version, root) ? root.value(key).toArray() : QJsonArray();
}

bool WriteAccountList(const QString &fileName, const QString &kind, int version, const QString &key, const QJsonArray &list)
{
    QString error;
    if (WriteAccountFile(fileName, kind, version, QJsonObject{{key, list}}, &error))
        return true;
    WriteLog(QStringLiteral("%1: cannot write %2").arg(kind, error));
    return false;
}
