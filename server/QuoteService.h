#pragma once
// The quote port: every connected client receives the feed as code-401 packets of 45-byte
// ticks. A packet is compressed and framed once and the same bytes go to every client;
// a client that does not read (its unsent bytes pass the limit) misses packets instead
// of holding the others back.
#include "foundation/TickRecord.h"

#include <QByteArray>
#include <QObject>
#include <set>
#include <vector>

class TFramedSession;
class TListener;
class QTcpSocket;

class TQuoteService : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 kTickPacket = 401;
    // Ticks per packet at most (a packet stays well below 64 KiB before compression).
    static constexpr int kMaxTicksPerPacket = 1400;
    // Unsent bytes beyond which a client misses packets (a few seconds of a fast feed;
    // it also bounds the memory a stalled client can hold).
    static constexpr qint64 kMaxBacklogBytes = 2 * 1024 * 1024;

    explicit TQuoteService(QObject *parent = nullptr);
    ~TQuoteService() override;

    void Attach(TListener &listener);
    int ClientCount() const { return int(m_clients.size()); }
    void CloseAll();

    // Sends the ticks to every client (in packets of at most kMaxTicksPerPacket).
    void Broadcast(const std::vector<TTickRecord> &ticks);
    // The payload of one packet: code, three unused header bytes, the ticks.
    static QByteArray TickPayload(const TTickRecord *ticks, int count);

    quint64 PacketsSent() const { return m_packetsSent; }
    quint64 PacketsSkipped() const { return m_packetsSkipped; }

private:
    void accept(QTcpSocket *socket);

    std::set<TFramedSession *> m_clients;
    std::set<TFramedSession *> m_lagging; // told once in the log
    quint64 m_packetsSent = 0;
    quint64 m_packetsSkipped = 0;
};
