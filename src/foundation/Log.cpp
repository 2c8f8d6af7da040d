#include "Log.h"

#include "AppPaths.h"
#include "Codec.h"
#include "ToolsUtils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <cstdarg>

namespace {
QMutex logMutex;
QString &logOverride()
{
    static QString name;
    return name;
}
} // namespace

QString LogFileName()
{
    QMutexLocker lock(&logMutex);
    if (!logOverride().isEmpty())
        return logOverride();
    // Beside the program in a build tree, in the user's state folder when installed.
    static const QString standard =
        TAppFolders::Current().UserStateFile(QFileInfo(ExeFileName()).completeBaseName() + QStringLiteral(".log"));
    return standard;
}

void SetLogFileName(const QString &fileName)
{
    QMutexLocker lock(&logMutex);
    logOverride() = fileName;
}

void WriteLog(const QString &msg)
{
    const QString name = LogFileName();
    QLocale locale;
    const QDateTime now = QDateTime::currentDateTime();
    const QString stamp = locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + locale.toString(now.time(), QLocale::LongFormat);
    QByteArray line = Codec::ToCP936(stamp + QLatin1Char(';') + msg);
    line.append("\r\n");
    QMutexLocker lock(&logMutex);
    // The file stays open between lines (a busy server writes many); every line is handed
    // to the system at once, so a crash loses none.
    static QFile file;
    if (file.fileName() != name || !file.isOpen()) {
        file.close();
        file.setFileName(name);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
    }
    if (file.write(line) < 0 || !file.flush())
        file.close(); // tried again with the next line
}

void WriteStartLine(const QString &program)
{
    WriteLog(QStringLiteral("%1 %2 started").arg(program, QCoreApplication::applicationVersion()));
}

void WriteLogFmt(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const QString msg = QString::vasprintf(fmt, args);
    va_end(args);
    WriteLog(msg);
}
