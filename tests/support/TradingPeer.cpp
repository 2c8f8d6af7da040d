/*
 * Plays a trading server for tests, with one frame splitter per client. Each complete frame is
 * either counted as a keep-alive or inflated and split into tag, code and body. The message is
 * then logged and passed to OnReceive. Send builds frames the same way in the other direction.
 */
#include "TradingPeer.h"

#include "net/PayloadCompression.h"

namespace testsupport {

TradingPeer::TradingPeer(Handler handler, bool compress)
    : OnReceive(std::move(handler)), m_compress(compress)
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &TradingPeer::accept);
}

TradingPeer::~TradingPeer()
{
    // The server deletes its sockets after this object's members are gone: detach first.
    for (auto &[client, splitter] : m_splitters)
        client->disconnect(this);
    m_splitters.clear();
}

void TradingPeer::accept()
{
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        ++m_connections;
        m_last = client;
        m_splitters[client];
        // On disconnect the client's splitter is erased and m_last is cleared if it pointed here,
        // so Send without a client then writes nothing.
        connect(client, &QTcpSocket::disconnected, this, [this, client] {
            m_splitters.erase(client);
            if (m_last == client)
                m_last = nullptr;
            client->deleteLater();
        });
        connect(client, &QTcpSocket::readyRead, this, [this, client] {
            auto it = m_splitters.find(client);
            if (it == m_splitters.end())
                return;
            it->second.Append(client->readAll());
            QByteArray frame;
            while (it->second.Next(frame)) {
                // Keep-alives are only counted, never logged or handed to the handler.
                if (IsKeepAlivePayload(frame)) {
                    ++m_keepAlives;
                    continue;
                }
                QByteArray payload = frame;
                // Frames that fail to inflate or split are dropped without notice.
                if (m_compress && !DecompressPayload(frame, payload))
                    continue;
                TTradingPacket packet;
                if (!SplitTradingPayload(payload, packet))
                    continue;
                Received msg{client, packet.tag, packet.code, packet.body.toByteArray()};
                Log << msg;
                if (OnReceive)
                    OnReceive(*this, msg);
                // The handler may close clients, which can erase this entry at once, so the
                // iterator is looked up again and the loop ends if the client is gone.
                it = m_splitters.find(client);
                if (it == m_splitters.end())
                    return;
            }
        });
    }
}

void TradingPeer::Send(QTcpSocket *client, quint32 tag, qint16 code, QByteArrayView body)
{
    // A null client, as after the last one disconnected, sends nothing.
    if (client)
        client->write(BuildFrame(BuildTradingPayload(tag, code, body), m_compress));
}

void TradingPeer::Send(quint32 tag, qint16 code, QByteArrayView body)
{
    Send(m_last, tag, code, body);
}

void TradingPeer::CloseClients()
{
    // Closing may remove the client from the map at once: walk a copy.
    QList<QTcpSocket *> clients;
    for (auto &[client, splitter] : m_splitters)
        clients << client;
    for (QTcpSocket *client : clients)
        client->disconnectFromHost();
}

} // namespace testsupport
