/*
 * A loopback test server that speaks the bar-history protocol: each accepted socket gets a Client
 * entry holding its frame splitter and, when Socks4GrantDelayMs is set, its SOCKS4 handshake
 * state. receive() first consumes the handshake, then splits frames, skips keep-alives and frames
 * that fail to decompress, and passes each payload to handle(). handle() parses and records the
 * request, then asks the OnRequest script for the bodies to send, which go out at once or after
 * DelayMs. Delayed writes hold a QPointer, so a socket that has gone meanwhile is skipped.
 */
#include "BarHistoryPeer.h"

#include "net/Framing.h"
#include "net/PayloadCompression.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>
#include <QCoreApplication>

namespace testsupport {

using namespace chartbars;

struct BarHistoryPeer::Client
{
    TFrameSplitter splitter;
    bool tunnelOpen = true;  // false while the SOCKS4 handshake is not granted
    QByteArray handshake;    // SOCKS4 request bytes received so far
};

BarHistoryPeer::BarHistoryPeer()
{
    // Installs the default script, which answers each request with its own header and no bars.
    AnswerWith({});
    // Port 0 lets the system pick a free port, which Port() then reports.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &BarHistoryPeer::accept);
}

BarHistoryPeer::~BarHistoryPeer()
{
    // Cuts each socket's connections to this peer, so signals the sockets emit while they are torn
    // down later cannot reach handlers that use m_clients.
    for (auto &[socket, client] : m_clients)
        socket->disconnect(this);
    m_clients.clear();
}

void BarHistoryPeer::AnswerWith(std::vector<TBarRecord> bars)
{
    OnRequest = [bars = std::move(bars)](const Request &request) {
        return std::vector<QByteArray>{Answer(request.record, bars)};
    };
}

QByteArray BarHistoryPeer::Answer(const QString &dataSymbol, int period, const std::vector<TBarRecord> &bars)
{
    // The header comes from BuildRequestRecord, as a client's request would carry it.
    return Answer(BuildRequestRecord(dataSymbol, period, 5, -5), bars);
}

QByteArray BarHistoryPeer::Answer(const QByteArray &record, const std::vector<TBarRecord> &bars)
{
    QByteArray body = record.left(kRecordBytes);
    // The header is exactly kRecordBytes long: a longer record is cut and a shorter one is padded
    // with zeros.
    body.resize(kRecordBytes, '\0');
    char rec[kBarBytes];
    for (const TBarRecord &bar : bars) {
        EncodeBarRecord(bar, rec);
        body.append(rec, kBarBytes);
    }
    return body;
}

void BarHistoryPeer::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        ++m_connections;
        Client &client = m_clients[socket];
        // The default of -1 means no handshake, so the first bytes are already frames.
        client.tunnelOpen = Socks4GrantDelayMs < 0;
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_clients.erase(socket);
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { receive(socket); });
    }
}

void BarHistoryPeer::receive(QTcpSocket *socket)
{
    auto it = m_clients.find(socket);
    if (it == m_clients.end())
        return;
    QByteArray bytes = socket->readAll();
    // Bytes that follow the terminator in the same read belong to the tunnel. For example, an
    // 8-byte header, "u" and a NUL take 10 bytes, so the tunnel data starts at index 10.
    if (!it->second.tunnelOpen) {
        // 04 01 port address user 00: grant once the whole request is in, after the delay.
        it->second.handshake += bytes;
        const QByteArray &h = it->second.handshake;
        if (h.size() < 9 || h.indexOf('\0', 8) < 0)
            return;
        bytes = h.mid(h.indexOf('\0', 8) + 1);
        it->second.handshake.clear();
        it->second.tunnelOpen = true; // later bytes are the tunnel's
        QPointer<QTcpSocket> guard(socket);
        // The socket counts as tunnelled at once, but the client sees the grant only after the
        // delay.
        QTimer::singleShot(Socks4GrantDelayMs, this, [guard] {
            if (guard)
                guard->write(QByteArray::fromHex("005a000000000000"));
        });
    }
    it->second.splitter.Append(bytes);
    QByteArray frame;
    while (it->second.splitter.Next(frame)) {
        if (IsKeepAlivePayload(frame))
            continue;
        QByteArray payload;
        if (!DecompressPayload(frame, payload))
            continue;
        handle(socket, payload);
        // The script may call DropClients, which erases this socket's entry, so the iterator is
        // looked up again.
        it = m_clients.find(socket);
        if (it == m_clients.end())
            return;
    }
}

void BarHistoryPeer::handle(QTcpSocket *socket, const QByteArray &payload)
{
    // Payloads of any other size or code are dropped without being recorded.
    if (payload.size() != kRequestBytes || qFromLittleEndian<qint32>(payload.constData()) != kRequestCode)
        return;
    Request r;
    r.body = payload;
    r.record = payload.mid(4);
    r.dataSymbol = RecordDataSymbol(r.record);
    r.period = RecordPeriod(r.record);
    r.digits = qFromLittleEndian<qint32>(r.record.constData() + kDigitsOffset);
    r.timeZone = qFromLittleEndian<qint32>(r.record.constData() + kTimeZoneOffset);
    // The request is recorded before the script runs, so unanswered requests still count for
    // WaitForRequests.
    m_requests.push_back(r);
    if (!OnRequest)
        return;
    const std::vector<QByteArray> bodies = OnRequest(r);
    QPointer<QTcpSocket> guard(socket);
    auto send = [guard, bodies] {
        if (!guard)
            return;
        for (const QByteArray &body : bodies)
            guard->write(BuildFrame(body, true));
    };
    // With a DelayMs of 0 or less, the bodies are written before handle returns.
    if (DelayMs > 0)
        QTimer::singleShot(DelayMs, this, send);
    else
        send();
}

void BarHistoryPeer::SendToAll(const QByteArray &body)
{
    for (auto &[socket, client] : m_clients)
        socket->write(BuildFrame(body, true));
}

void BarHistoryPeer::DropClients()
{
    // The sockets are copied first because abort() can emit disconnected, whose handler erases map
    // entries while the map is being walked.
    QList<QTcpSocket *> sockets;
    for (auto &[socket, client] : m_clients)
        sockets << socket;
    for (QTcpSocket *socket : sockets)
        socket->abort();
    for (QTcpSocket *socket : sockets) {
        // Erasing a socket the disconnected handler already removed does nothing.
        m_clients.erase(socket);
        socket->deleteLater();
    }
}

bool BarHistoryPeer::WaitForRequests(int n, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Each pass blocks for at most 20 ms while waiting for events, so the loop does not spin.
    while (int(m_requests.size()) < n && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return int(m_requests.size()) >= n;
}

} // namespace testsupport
