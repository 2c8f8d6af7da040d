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

    // Starts the server (state kept across Restart) and waits until it accepts logins.
    bool Start(const QStringList &extraArgs = {});
    void Stop();
    bool Restart();

    QString Dir() const { return m_dir; }
    QString DistributionFile() const { return m_dir + QStringLiteral("/Distribution.dst"); }
    QString StateFile() const { return m_dir + QStringLiteral("/demo.sqlite"); }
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
    QString m_dir;
    QProcess m_process;
    QString m_output;
    QStringList m_extra;
    quint16 m_tradePort = 0, m_quotePort = 0, m_historyPort = 0, m_newsPort = 0;
};

} // namespace testsupport
