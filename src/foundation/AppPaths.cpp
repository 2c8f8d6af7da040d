/*
 * Decides where the program's files are read and written. ForProgram looks for a share folder
 * beside the program. Without one, every folder is the program's own (InOneFolder); with one,
 * shipped data, user settings, user state and operator files each get their own place. Current
 * computes this once for the running executable, and the file helpers join a name to the right
 * folder, creating user folders on request. SafeFileNamePart and SaveFileAtomically are the shared
 * helpers for building file names from user data and writing files whole.
 */
#include "AppPaths.h"

#include "Indicators.h"
#include "ToolsUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {
const char *const kFolderName = "vantrel";

// The user's state folder: Qt 6.4 has no standard location for it, so the XDG rule is
// followed where there is XDG, and the local application data folder elsewhere.
QString userStateRoot()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    const QString xdg = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is ignored, as the XDG rule asks; an empty or unset one falls back
    // to ~/.local/state.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    return QDir::homePath() + QStringLiteral("/.local/state");
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#endif
}

QString inFolder(const QString &dir, const QString &name)
{
    return JoinPath({dir, name});
}

QString inMadeFolder(const QString &dir, const QString &name)
{
    // The folder is made before the path is returned, so the caller can write to it at once.
    QDir().mkpath(dir);
    return inFolder(dir, name);
}
} // namespace

TAppFolders TAppFolders::InOneFolder(const QString &dir)
{
    TAppFolders f;
    // All four folders are the same, so LayeredIndicatorLibrary is false and the indicator library
    // is read and written as one file.
    f.ProgramDir = f.DataDir = f.ConfigDir = f.StateDir = ExcludeTrailingBackslash(dir);
    f.OperatorDirs = {f.ProgramDir};
    return f;
}

TAppFolders TAppFolders::ForProgram(const QString &programDir)
{
    // Example: programDir "/opt/x/bin" gives "/opt/x/share/vantrel" once cleanPath removes the
    // "..".
    const QString shared = QDir::cleanPath(programDir + QStringLiteral("/../share/") + QLatin1String(kFolderName));
    if (!QFileInfo(shared).isDir())
        return InOneFolder(programDir);
    TAppFolders f;
    f.Installed = true;
    f.ProgramDir = ExcludeTrailingBackslash(programDir);
    f.DataDir = shared;
    f.ConfigDir = inFolder(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation), QLatin1String(kFolderName));
    f.StateDir = inFolder(userStateRoot(), QLatin1String(kFolderName));
#ifdef Q_OS_WIN
    f.OperatorDirs = {f.ProgramDir};
#else
    f.OperatorDirs = {f.ProgramDir, QStringLiteral("/etc/") + QLatin1String(kFolderName)};
#endif
    return f;
}

const TAppFolders &TAppFolders::Current()
{
    // A function-local static: ForProgram runs only on the first call, and every later call
    // returns the same object.
    static const TAppFolders current = ForProgram(ExeDir());
    return current;
}

QString TAppFolders::DataFile(const QString &name) const { return inFolder(DataDir, name); }
QString TAppFolders::UserConfigFile(const QString &name) const { return inMadeFolder(ConfigDir, name); }
QString TAppFolders::UserStateFile(const QString &name) const { return inMadeFolder(StateDir, name); }

QString TAppFolders::UserOrDataFile(const QString &name) const
{
    // Checked with inFolder, not inMadeFolder, so looking for a user copy never creates the
    // configuration folder.
    const QString own = inFolder(ConfigDir, name);
    return QFileInfo::exists(own) ? own : DataFile(name);
}

QString TAppFolders::OperatorFile(const QString &name) const
{
    for (const QString &dir : OperatorDirs)
        if (QFileInfo::exists(inFolder(dir, name)))
            return inFolder(dir, name);
    // When no folder holds the file, the last one is used; for an installed program outside
    // Windows that is /etc/vantrel.
    return inFolder(OperatorDirs.isEmpty() ? ProgramDir : OperatorDirs.last(), name);
}

QString TAppFolders::DistributionFile(const QString &chosen) const
{
    return chosen.isEmpty() ? OperatorFile(QStringLiteral("Distribution.dst")) : chosen;
}

bool TAppFolders::LayeredIndicatorLibrary() const
{
    // cleanPath makes "dir/" and "dir" compare equal, so a one-folder layout is not mistaken for a
    // layered one.
    return QDir::cleanPath(ConfigDir) != QDir::cleanPath(DataDir);
}

bool TAppFolders::LoadIndicatorLibrary(vantrel::formula::TIndicators &library, QString *error) const
{
    std::string message;
    const std::string shipped = QDir::toNativeSeparators(ShippedIndicatorLibrary()).toStdString();
    const bool ok = LayeredIndicatorLibrary()
        ? library.LoadLayered(shipped, QDir::toNativeSeparators(UserIndicatorLibrary()).toStdString(), &message)
        : library.LoadStore(shipped, &message);
    // error is written only on failure, so a caller's earlier text survives a successful load.
    if (!ok && error)
        *error = QString::fromStdString(message);
    return ok;
}

QString SafeFileNamePart(const QString &name)
{
    QString safe;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        // Only ASCII letters, digits, '-' and '_' pass; every other UTF-16 unit becomes '~' and
        // four hex digits, e.g. '.' gives "~002e" and '~' itself gives "~007e".
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '_')
            safe += c;
        else
            safe += QStringLiteral("~%1").arg(unsigned(u), 4, 16, QLatin1Char('0'));
    }
    return safe.isEmpty() ? QStringLiteral("none") : safe;
}

bool SaveFileAtomically(const QString &fileName, const QByteArray &data, QString *error)
{
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QSaveFile file(fileName);
    // Short-circuit order: commit, which renames the temporary file over fileName, runs only after
    // a full write; otherwise the QSaveFile is dropped uncommitted and the old file stays.
    if (file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit())
        return true;
    if (error)
        *error = QStringLiteral("%1: %2").arg(fileName, file.errorString());
    return false;
}
