#pragma once
// Where the program's files live; nothing else builds a path to a data or settings file.
//
// Running from a build tree (no installed data folder beside the program) every file is
// where it always was: beside the program. An installed program (bin/ with
// share/vantrel beside it) reads its own files from share/vantrel and never writes there;
// the user's files go to the user's configuration and state folders (Qt's standard
// locations: ~/.config/vantrel and ~/.local/state/vantrel on Linux), created on first use.
// The operator's files (the distribution file, CntConfig.ini) are looked for beside the
// program, then in /etc/vantrel; --dst names another distribution file.
#include <QString>
#include <QStringList>

namespace vantrel::formula {
class TIndicators;
}

class TAppFolders
{
public:
    QString ProgramDir; // the executable's folder
    QString DataDir;    // read-only data shipped with the program
    QString ConfigDir;  // the user's settings: user.cfg, indicator changes, templates
    QString StateDir;   // the user's state: logs
    QStringList OperatorDirs; // where the operator's files are looked for, in order
    bool Installed = false;

    // The folders of a program in programDir (see above).
    static TAppFolders ForProgram(const QString &programDir);
    // Everything in one folder: a build tree, or a folder handed over by tests and tools.
    static TAppFolders InOneFolder(const QString &dir);
    // The folders of the running program (ForProgram of its folder).
    static const TAppFolders &Current();

    // A file shipped with the program (read only).
    QString DataFile(const QString &name) const;
    // A file of the user's settings or state; its folder is created when missing.
    QString UserConfigFile(const QString &name) const;
    QString UserStateFile(const QString &name) const;
    // A file the user may have changed: the user's copy when there is one, else the shipped.
    QString UserOrDataFile(const QString &name) const;
    // An operator's file: the first folder that has it; when none has it, the path in the
    // last folder (where the operator is meant to put it: /etc/vantrel when installed).
    QString OperatorFile(const QString &name) const;
    // The distribution file: chosen (--dst) when not empty, else OperatorFile.
    QString DistributionFile(const QString &chosen = {}) const;

    // The shipped indicator library and the file of the user's changes to it; the same
    // file in one folder, where the library is read and written whole.
    QString ShippedIndicatorLibrary() const { return DataFile(QStringLiteral("Chart.ind")); }
    QString UserIndicatorLibrary() const { return UserConfigFile(QStringLiteral("Chart.ind")); }
    bool LayeredIndicatorLibrary() const;
    // Loads the indicator library: the shipped one with the user's changes laid over it
    // (its SaveStore then writes only the user's changes), or in one folder the library
    // file itself. False with the reason in error (the library then keeps what it had).
    bool LoadIndicatorLibrary(vantrel::formula::TIndicators &library, QString *error = nullptr) const;
};

// A name (an account id) made safe as part of a file name: ASCII letters, digits, '-' and
// '_' stay, anything else becomes '~' and its hex code, so no name can point elsewhere
// and two names never share a file; an empty name gives "none".
QString SafeFileNamePart(const QString &name);

// Writes data to fileName through a temporary file and a rename (QSaveFile), creating
// its folder when missing; false with
// the reason in error when it could not be written (the old file then stays as it was).
bool SaveFileAtomically(const QString &fileName, const QByteArray &data, QString *error = nullptr);
