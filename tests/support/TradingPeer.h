#pragma once
// A scripted trading-server peer on loopback for channel tests: it accepts connections,
// cuts the stream into frames, inflates them and hands each trading payload to a
// handler, which may answer, push or stay silent.
#include "net/Framing.h"

#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <map>

namespace testsupport {

class TradingPeer : public QObject
{
public:
    struct Received { QTcpSocket *client; quint32 tag; qint16 code; QByteArray body; };
    using Handler = std::function<void(TradingPeer &peer, const Received &msg)>;

    explicit TradingPeer(Handler handler = {}, bool compress = true);
    ~TradingPeer() override;
    quint16 Port() const { return m_server.serverPort(); }

    void Send(QTcpSocket *client, quint32 tag, qint16 code, QByteArrayView body);
    // Sends to the most recent client.
    void Send(quint32 tag, qint16 code, QByteArrayView body);
    void CloseClients();

    Handler OnReceive;
    int Connections() const { return m_connections; }
    int KeepAlives() const { return m_keepAlives; }
    QList<Received> Log;

private:
    void accept();
    QTcpServer m_server;
    std::map<QTcpSocket *, TFrameSplitter> m_splitters;
    QTcpSocket *m_last = nullptr;
    bool m_compress;
    int m_connections = 0;
    int m_keepAlives = 0;
};

} // namespace testsupport
