#pragma once
// Runs the real vantrel-server as a child process on free loopback ports, with its own
// state file and distribution file in a temporary folder, for integration tests.
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport {

class DemoServerProcess
{
public:
    DemoServerProcess();
    ~DemoServerProcess();

    // Starts the server with this soft open-file limit (as a shell's ulimit -Sn would).
    void SetSoftOpenFileLimit(int limit) { m_softOpenFileLimit = limit; }
    // Starts the server (state kept across Restart) and waits until it accepts logins.
    bool Start(const QStringList &extraArgs = {});
    // Starts the server with its market frozen but for a scripted price path (the file
    // PricePathFile, empty at the start): MovePrice appends a quote the server applies.
    bool StartOnPricePath();
    QString PricePathFile() const { return m_dir + QStringLiteral("/price-path.txt"); }
    bool MovePrice(const char *symbol, double bid, double ask) const;
    bool OnPricePath() const { return m_extra.contains(QStringLiteral("--price-path")); }
    void Stop();
    // Ends the server at once (SIGKILL): nothing it has not written survives.
    void Kill();
    bool Restart();

    QString Dir() const { return m_dir; }
    QString DistributionFile() const { return m_dir + QStringLiteral("/Distribution.dst"); }
    QString StateFile() const { return m_dir + QStringLiteral("/demo.sqlite"); }
    // The server's own log (each server process of the tests writes its own).
    QString LogFile() const { return m_dir + QStringLiteral("/vantrel-server.log"); }
    // The process id while it runs (0 otherwise), to read its use of memory and processor.
    qint64 Pid() const { return m_process.processId(); }
    quint16 TradePort() const { return m_tradePort; }
    quint16 QuotePort() const { return m_quotePort; }
    quint16 HistoryPort() const { return m_historyPort; }
    quint16 NewsPort() const { return m_newsPort; }
    QString Output() const { return m_output; }

    // Demo credentials from the seed file: [section] User / Password.
    static QString SeedValue(const QString &section, const QString &key);
    static QString SeedFile();
    static QString ServerBinary();

private:
    // Starts the server on the ports chosen; false when it ended or did not answer.
    bool startOnPorts();
    QString m_dir;
    QProcess m_process;
    QString m_output;
    QStringList m_extra;
    int m_softOpenFileLimit = 0;
    quint16 m_tradePort = 0, m_quotePort = 0, m_historyPort = 0, m_newsPort = 0;
};

} // namespace testsupport
