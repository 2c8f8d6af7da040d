#pragma once
// The quote port: every connected client receives the feed as code-401 packets of 45-byte
// ticks. A packet is compressed and framed once and the same bytes go to every client
// that keeps up.
//
// A client that does not read falls behind: once its unsent bytes pass the queue limit it
// gets no more packets; instead its ticks are conflated to the newest tick per symbol and
// sent as one packet as soon as its queue has drained. A client that stays behind longer
// than the allowed time is disconnected. So a stalled client holds at most one queue and
// one tick per symbol, and never holds the others back.
#include "foundation/TickRecord.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <map>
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
    // Unsent bytes beyond which a client counts as behind (a few hundred milliseconds of
    // a fast feed); it catches up when its queue is down to half of this.
    static constexpr qint64 kQueueBytes = 64 * 1024;

    struct TTimeouts
    {
        int maxBehindMs = 10000; // a client behind for longer is disconnected
        int idleMs = 20000;      // a client that sends nothing (not even keep-alives) for this long is closed
        int frameMs = 10000;     // a frame once started must be complete within this time
    };

    explicit TQuoteService(const TTimeouts &timeouts, QObject *parent = nullptr);
    ~TQuoteService() override;

    void Attach(TListener &listener);
    int ClientCount() const { return int(m_clients.size()); }
    int ClientsBehind() const;
    void CloseAll();

    // Sends the ticks to every client (in packets of at most kMaxTicksPerPacket).
    void Broadcast(const std::vector<TTickRecord> &ticks);
    // The payload of one packet: code, three unused header bytes, the ticks.
    static QByteArray TickPayload(const TTickRecord *ticks, int count);

    quint64 PacketsSent() const { return m_packetsSent; }
    quint64 TicksConflated() const { return m_ticksConflated; }
    quint64 ClientsDropped() const { return m_clientsDropped; }

private:
    struct TClient
    {
        std::vector<TTickRecord> held; // newest unsent tick per symbol while behind
        qint64 behindSinceMs = -1;     // -1: keeping up
    };

    void accept(QTcpSocket *socket);
    void holdTicks(TClient &client, const std::vector<TTickRecord> &ticks);
    // The ticks as framed packets of at most kMaxTicksPerPacket ticks each.
    static std::vector<QByteArray> tickFrames(const TTickRecord *ticks, size_t count);
    void sendFrames(TFramedSession *link, const std::vector<QByteArray> &frames);
    void scheduleMemoryTrim();

    TTimeouts m_timeouts;
    std::map<TFramedSession *, TClient> m_clients;
    QElapsedTimer m_clock;
    quint64 m_packetsSent = 0;
    quint64 m_ticksConflated = 0;
    quint64 m_clientsDropped = 0;
    bool m_trimScheduled = false;
};
