/*
 * Answers test HTTP requests on a loopback port chosen by the system. Each complete request head
 * is logged and its path is passed to the responder. The returned Reply is written as raw response
 * bytes, which may stall, stream filler or declare a false length.
 */
#include "HttpPeer.h"

#include <QPointer>
#include <QTcpSocket>

namespace testsupport {

HttpPeer::HttpPeer(Responder responder, QObject *parent)
    : QObject(parent)
    , m_responder(std::move(responder))
{
    connect(&m_server, &QTcpServer::newConnection, this, &HttpPeer::accept);
    m_server.listen(QHostAddress::LocalHost, 0);
}

HttpPeer::~HttpPeer()
{
    m_server.close();
}

QString HttpPeer::Url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(Port()).arg(path);
}

void HttpPeer::accept()
{
    // Sockets belong to the peer and are deleted once the client disconnects.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            const QByteArray pending = socket->peek(64 * 1024);
            const qsizetype end = pending.indexOf("\r\n\r\n");
            // Waits until the whole head has arrived; any request body is left unread.
            if (end < 0)
                return;
            const QByteArray head = socket->read(end + 4);
            m_requests << head;
            const QList<QByteArray> line = head.left(head.indexOf("\r\n")).split(' ');
            QByteArray path = line.size() > 1 ? line[1] : QByteArray("/");
            // Through an HTTP proxy the request line holds the whole address.
            if (path.startsWith("http://"))
                path = path.mid(path.indexOf('/', 7));
            const Reply r = m_responder(path);
            QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + (r.status == 200 ? " OK" : " Error") + "\r\n";
            out += "Content-Type: " + r.contentType + "\r\n";
            if (r.streamBytes <= 0)
                out += "Content-Length: " + QByteArray::number(r.declaredLength >= 0 ? r.declaredLength : r.body.size()) + "\r\n";
            out += "Connection: close\r\n\r\n";
            socket->write(out);
            if (r.stall)
                return;
            socket->write(r.body);
            if (r.streamBytes > 0) {
                const QByteArray filler(64 * 1024, ' ');
                // Filler goes out in 64 KiB blocks until the count reaches streamBytes, so up to
                // one block more may be sent.
                for (qint64 sent = r.body.size(); sent < r.streamBytes; sent += filler.size())
                    socket->write(filler);
            }
            // With a declared length, the connection is left open.
            if (r.declaredLength < 0)
                socket->disconnectFromHost();
        });
    }
}

} // namespace testsupport
