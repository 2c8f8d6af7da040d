#include "Listener.h"

#include <QTcpServer>
#include <QTcpSocket>

TListener::TListener(const QString &kind, QObject *parent) : QObject(parent), m_kind(kind) {}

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
        connect(server, &QTcpServer::newConnection, this, [this, server] {
            while (QTcpSocket *socket = server->nextPendingConnection()) {
                socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                emit Accepted(socket);
            }
        });
        m_servers.append(server);
    }
    m_port = bound;
    return true;
}

void TListener::Close()
{
    for (QTcpServer *server : std::as_const(m_servers)) {
        server->close();
        server->deleteLater();
    }
    m_servers.clear();
}
