#pragma once
// Loopback peers, log capture and proxy daemons for the connection tests.
#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>
#include "support/ProxyDaemons.h"
#include <memory>
#include <vector>

namespace nettest {

// A server on 127.0.0.1 that records what each accepted connection sent.
class TTestPeer
{
public:
    explicit TTestPeer(quint16 port = 0);
    ~TTestPeer();
    quint16 port() const { return m_port; }
    int accepted() const { return int(m_clients.size()); }
    // Bytes received on the most recent connection.
    QByteArray received() const;
    void send(const QByteArray &bytes);
    // Closes the most recent connection from this side.
    void closeClient();
    // Stops listening (later connects are refused) and closes all connections.
    void stop();
    bool waitAccepted(int count, int timeoutMs = 3000);
    bool waitReceived(qsizetype bytes, int timeoutMs = 3000);

private:
    struct Client
    {
        QTcpSocket *socket;
        std::shared_ptr<QByteArray> data;
    };
    QTcpServer m_server;
    quint16 m_port = 0;
    std::vector<Client> m_clients;
};

// A loopback listener whose accept queue is full: the kernel drops further SYNs, so a
// connect to it neither succeeds nor is refused.
class TSilentListener
{
public:
    TSilentListener();
    ~TSilentListener();
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
    std::vector<std::unique_ptr<QTcpSocket>> m_fillers;
};

// Redirects the debug log to a fresh file for the lifetime of the object.
class TLogCapture
{
public:
    TLogCapture();
    ~TLogCapture();
    // The messages (text after the first ';') of all lines written so far.
    QStringList messages() const;
    int count(const QString &needle) const;

private:
    QString m_file;
};

using testsupport::TDaemon;
using testsupport::writeTempFile;

} // namespace nettest
