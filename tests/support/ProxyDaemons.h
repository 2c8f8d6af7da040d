#pragma once
// Real proxy daemons on loopback for tests: tinyproxy (HTTP CONNECT) and dante (SOCKS4
// and SOCKS5), each started with a generated configuration on a free port and stopped
// (with its children) when the object dies.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

namespace testsupport {

class TDaemon
{
public:
    ~TDaemon();
    // Starts program and waits until 127.0.0.1:port accepts connections.
    bool start(const QString &program, const QStringList &args, quint16 port, int timeoutMs = 8000);
    QString output();

private:
    std::unique_ptr<QProcess> m_process;
};

inline const QString kTinyproxy = QStringLiteral("/usr/bin/tinyproxy");
inline const QString kDanted = QStringLiteral("/usr/sbin/danted");
bool HaveExecutable(const QString &path);

// tinyproxy on 127.0.0.1:port allowing CONNECT to the given ports only.
bool StartTinyproxy(TDaemon &daemon, quint16 port, const QList<quint16> &connectPorts);
// dante on 127.0.0.1:port; method is "none" or "username" (system accounts).
bool StartDante(TDaemon &daemon, quint16 port, const char *method);

// A throwaway system account (for dante's user/password check), removed again at the end.
// Needs root; created tells whether it exists.
class TSystemUser
{
public:
    TSystemUser();
    ~TSystemUser();
    QString name;
    QString password;
    bool created = false;
};

// Writes text into a new file under a fresh temporary directory and returns its path.
QString writeTempFile(const QString &name, const QByteArray &text);

} // namespace testsupport
