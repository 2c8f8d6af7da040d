/*
 * Runs the server binary as a QProcess, with every path it writes under a temporary folder. Start
 * picks four loopback ports unless ports are already set, then polls until the trade port accepts
 * connections and the distribution file exists. Ports and extra arguments outlive Stop, so Restart
 * brings the server back on the same ports with the same options and state file. All process
 * output is gathered in m_output.
 */
#include "DemoServerProcess.h"

#include "TestSupport.h"
#include "foundation/IniFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QThread>
#include <sys/resource.h>

namespace testsupport {

DemoServerProcess::DemoServerProcess()
    : m_dir(tempDir())
{
    // Merging the channels lets m_output hold stderr along with stdout.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

DemoServerProcess::~DemoServerProcess()
{
    Stop();
}

QString DemoServerProcess::ServerBinary() { return QStringLiteral(VANTREL_BIN_DIR "/vantrel-server"); }
// Both paths are fixed at build time by the source and binary directory macros.
QString DemoServerProcess::SeedFile() { return QStringLiteral(VANTREL_SOURCE_DIR "/data/demo/seed.ini"); }

QString DemoServerProcess::SeedValue(const QString &section, const QString &key)
{
    return TIniFile(SeedFile()).ReadString(section, key);
}

bool DemoServerProcess::StartOnPricePath()
{
    // Opening the file write-only creates it or empties it, so the server starts with an empty
    // price path.
    QFile path(PricePathFile());
    if (!path.open(QIODevice::WriteOnly))
        return false;
    path.close();
    return Start({QStringLiteral("--tick-rate"), QStringLiteral("0"), QStringLiteral("--price-path"), PricePathFile()});
}

bool DemoServerProcess::MovePrice(const char *symbol, double bid, double ask) const
{
    QFile f(PricePathFile());
    if (!f.open(QIODevice::Append))
        return false;
    // Each call appends one line, for example "EURUSD 1.10000 1.10020". The result is false when
    // nothing was written.
    return f.write(QStringLiteral("%1 %2 %3\n").arg(QLatin1String(symbol)).arg(bid, 0, 'f', 5).arg(ask, 0, 'f', 5).toLatin1()) > 0;
}

bool DemoServerProcess::Start(const QStringList &extraArgs)
{
    // An empty list keeps the earlier arguments, so Restart() still passes --price-path.
    if (!extraArgs.isEmpty())
        m_extra = extraArgs;
    // Ports set by an earlier start are reused without retries.
    if (m_tradePort != 0)
        return startOnPorts();
    // Ports of our choosing: another test may take one between the choice and the
    // server's bind (the server then ends at once), so a few fresh choices are tried.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_tradePort = freePort();
        m_quotePort = freePort();
        m_historyPort = freePort();
        m_newsPort = freePort();
        if (startOnPorts())
            return true;
        if (m_process.state() != QProcess::NotRunning)
            return false; // running but not answering: not a port taken
    }
    return false;
}

bool DemoServerProcess::startOnPorts()
{
    QStringList args{QStringLiteral("--state"), StateFile(), QStringLiteral("--seed"), SeedFile(),
                     QStringLiteral("--write-distribution"), DistributionFile(),
                     QStringLiteral("--trade-port"), QString::number(m_tradePort),
                     QStringLiteral("--quote-port"), QString::number(m_quotePort),
                     QStringLiteral("--history-port"), QString::number(m_historyPort),
                     QStringLiteral("--news-port"), QString::number(m_newsPort),
                     QStringLiteral("--log"), LogFile()};
    args << m_extra;
    if (m_softOpenFileLimit > 0) {
        const int limit = m_softOpenFileLimit;
        // The modifier runs in the child before the server starts and lowers only the soft limit.
        // It stays installed for later starts.
        m_process.setChildProcessModifier([limit] {
            rlimit l{};
            if (::getrlimit(RLIMIT_NOFILE, &l) == 0) {
                l.rlim_cur = rlim_t(limit);
                ::setrlimit(RLIMIT_NOFILE, &l);
            }
        });
    }
    m_process.start(ServerBinary(), args);
    if (!m_process.waitForStarted(5000))
        return false;
    QElapsedTimer clock;
    clock.start();
    // The server counts as ready only when the trade port accepts a connection within 200 ms and
    // the distribution file exists, checked for up to 15 seconds. The loop gives up as soon as the
    // process has ended.
    while (clock.elapsed() < 15000) {
        m_process.waitForReadyRead(50);
        m_output += QString::fromLocal8Bit(m_process.readAll());
        if (m_process.state() != QProcess::Running)
            return false;
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), m_tradePort);
        if (probe.waitForConnected(200) && QFileInfo::exists(DistributionFile()))
            return true;
        QThread::msleep(50);
    }
    return false;
}

void DemoServerProcess::Stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The server is first asked to end, gets 5 seconds, and only then is killed.
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
    // Reads what the process wrote after the last poll.
    m_output += QString::fromLocal8Bit(m_process.readAll());
}

void DemoServerProcess::Kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
    m_output += QString::fromLocal8Bit(m_process.readAll());
}

bool DemoServerProcess::Restart()
{
    Stop();
    // Start() with no arguments reuses the earlier ports and extra arguments.
    return Start();
}

} // namespace testsupport
