#include "Listener.h"

#include "Admission.h"

#include "foundation/Log.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {
// After a failed accept (out of descriptors, say) the port rests this long.
constexpr int kAcceptRetryMs = 250;
} // namespace

TListener::TListener(const QString &kind, TAdmission *admission, QObject *parent)
    : QObject(parent), m_kind(kind), m_admission(admission), m_retry(new QTimer(this))
{
    m_retry->setSingleShot(true);
    m_retry->setInterval(kAcceptRetryMs);
    connect(m_retry, &QTimer::timeout, this, &TListener::resume);
    if (m_admission)
        connect(m_admission, &TAdmission::RoomAgain, this, &TListener::resume);
}

bool TListener::Listen(const QList<QHostAddress> &addresses, quint16 port, QString *error)
{
    // With port 0 the system picks a port on the first address; another program may hold
    // that port on a later address, so a few picks are tried.
    const int attempts = port == 0 && addresses.size() > 1 ? 10 : 1;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (listenOnce(addresses, port, error))
            return true;
    }
    return false;
}

bool TListener::listenOnce(const QList<QHostAddress> &addresses, quint16 port, QString *error)
{
    Close();
    quint16 bound = port;
    for (const QHostAddress &address : addresses) {
        if (!address.isLoopback()) {
            *error = QStringLiteral("%1 port: %2 is not a loopback address").arg(m_kind, address.toString());
            Close();
            return false;
        }
        auto *server = new QTcpServer(this);
        server->setMaxPendingConnections(1024);
        // The first address fixes the port (possibly chosen by the system); the others share it.
        if (!server->listen(address, bound)) {
            *error = QStringLiteral("%1 port: cannot listen on %2:%3: %4")
                         .arg(m_kind, address.toString())
                         .arg(bound)
                         .arg(server->errorString());
            delete server;
            Close();
            return false;
        }
        bound = server->serverPort();
        connect(server, &QTcpServer::newConnection, this, [this, server] { takeConnections(server); });
        // Accepting failed (descriptors exhausted, say): rest instead of retrying at once.
        connect(server, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
            if (!m_retry->isActive())
                WriteLog(QStringLiteral("%1 port: accepting failed, pausing for %2 ms").arg(m_kind).arg(kAcceptRetryMs));
            pause();
            m_retry->start();
        });
        m_servers.append(server);
    }
    m_port = bound;
    return true;
}

void TListener::takeConnections(QTcpServer *server)
{
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        if (m_admission && !m_admission->Admit(socket, m_kind)) {
            socket->abort();
            delete socket;
            continue;
        }
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        emit Accepted(socket);
    }
    if (m_admission && m_admission->Full())
        pause();
}

void TListener::pause()
{
    for (QTcpServer *server : std::as_const(m_servers))
        server->pauseAccepting();
}

void TListener::resume()
{
    if (m_admission && m_admission->Full())
        return;
    for (QTcpServer *server : std::as_const(m_servers))
        server->resumeAccepting();
}

void TListener::Close()
{
    for (QTcpServer *server : std::as_const(m_servers)) {
        server->close();
        server->deleteLater();
    }
    m_servers.clear();
}
