/*
 * Runs proxy daemons as child processes for tests. Each Start function writes a configuration file
 * into a fresh temporary folder and passes it to TDaemon::start. A daemon counts as ready only
 * once its port accepts a TCP connection. TSystemUser adds a system account for dante's username
 * check and removes it again.
 */
#include "ProxyDaemons.h"

#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QThread>

namespace testsupport {

TDaemon::~TDaemon()
{
    if (!m_process)
        return;
    // Terminates first and kills only if the process is still running after 5 s.
    m_process->terminate();
    if (!m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished(2000);
    }
}

bool TDaemon::start(const QString &program, const QStringList &args, quint16 port, int timeoutMs)
{
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->start(program, args);
    if (!m_process->waitForStarted(3000))
        return false;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // A daemon that exits, for example on a bad configuration, fails at once instead of
        // waiting out the deadline.
        if (m_process->state() != QProcess::Running)
            return false;
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        // Each probe waits up to 200 ms, then 100 ms pass before the next try, until timeoutMs
        // runs out.
        if (probe.waitForConnected(200)) {
            probe.abort();
            return true;
        }
        QThread::msleep(100);
    }
    return false;
}

QString TDaemon::output()
{
    // readAll consumes the text, so a second call returns only what arrived after the first.
    return m_process ? QString::fromLocal8Bit(m_process->readAll()) : QString();
}

bool HaveExecutable(const QString &path)
{
    return QFileInfo(path).isExecutable();
}

bool StartTinyproxy(TDaemon &daemon, quint16 port, const QList<quint16> &connectPorts)
{
    QByteArray conf = QByteArray("Port ") + QByteArray::number(port) + "\n"
        + "Listen 127.0.0.1\nTimeout 60\nAllow 127.0.0.1\nMaxClients 20\nLogLevel Info\n";
    for (quint16 p : connectPorts)
        conf += "ConnectPort " + QByteArray::number(p) + "\n";
    // -d keeps tinyproxy in the foreground, so the QProcess stays attached to the daemon itself.
    return daemon.start(kTinyproxy, {QStringLiteral("-d"), QStringLiteral("-c"), writeTempFile(QStringLiteral("tinyproxy.conf"), conf)}, port);
}

bool StartDante(TDaemon &daemon, quint16 port, const char *method)
{
    // SOCKS connects are allowed only from and to loopback addresses.
    const QByteArray conf = QByteArray("logoutput: stderr\n")
        + "internal: 127.0.0.1 port = " + QByteArray::number(port) + "\n"
        + "external: 127.0.0.1\n"
        + "socksmethod: " + method + "\n"
        + "clientmethod: none\n"
        + "user.privileged: root\n"
        + "user.unprivileged: nobody\n"
        + "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
        + "socks pass {\n  from: 127.0.0.0/8 to: 127.0.0.0/8\n  command: connect\n}\n";
    const QString path = writeTempFile(QStringLiteral("danted.conf"), conf);
    const QString pid = QFileInfo(path).absolutePath() + QStringLiteral("/danted.pid");
    return daemon.start(kDanted, {QStringLiteral("-f"), path, QStringLiteral("-N"), QStringLiteral("1"), QStringLiteral("-p"), pid}, port);
}

// The name is vtsnet followed by a six-digit number; the password is pw- followed by a random
// 32-bit value in hex.
TSystemUser::TSystemUser()
    : name(QStringLiteral("vtsnet%1").arg(QRandomGenerator::global()->bounded(100000, 999999)))
    , password(QStringLiteral("pw-%1").arg(QRandomGenerator::global()->generate(), 0, 16))
{
    // useradd -M creates no home directory; chpasswd then reads one name:password line from its
    // standard input.
    created = QProcess::execute(QStringLiteral("useradd"), {QStringLiteral("-M"), QStringLiteral("-s"), QStringLiteral("/usr/sbin/nologin"), name}) == 0;
    if (!created)
        return;
    QProcess chpasswd;
    chpasswd.start(QStringLiteral("chpasswd"));
    chpasswd.waitForStarted();
    chpasswd.write((name + QLatin1Char(':') + password + QLatin1Char('\n')).toUtf8());
    chpasswd.closeWriteChannel();
    created = chpasswd.waitForFinished(5000) && chpasswd.exitCode() == 0;
}

TSystemUser::~TSystemUser()
{
    if (created)
        QProcess::execute(QStringLiteral("userdel"), {name});
}

QString writeTempFile(const QString &name, const QByteArray &text)
{
    const QString path = tempDir() + QLatin1Char('/') + name;
    QFile f(path);
    // The path is returned even when the file could not be written.
    if (f.open(QIODevice::WriteOnly))
        f.write(text);
    return path;
}

} // namespace testsupport
