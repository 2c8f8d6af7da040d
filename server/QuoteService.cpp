#include "QuoteService.h"

#include "FramedSession.h"
#include "Listener.h"

#include "foundation/Log.h"
#include "net/Framing.h"

#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <malloc.h>

namespace {
// Clients send nothing but keep-alive frames on this port.
constexpr qsizetype kMaxPendingBytes = 16 * 1024;
constexpr qsizetype kMaxInflatedBytes = 1024;
// Under a second of the fastest feed (the kernel doubles it for its bookkeeping); a
// reader a continent away still gets several times the feed rate through it.
constexpr int kKernelSendBufferBytes = 64 * 1024;

bool sameSymbol(const TTickRecord &a, const TTickRecord &b)
{
    return std::memcmp(a.Symbol, b.Symbol, sizeof a.Symbol) == 0;
}
} // namespace

TQuoteService::TQuoteService(const TTimeouts &timeouts, QObject *parent) : QObject(parent), m_timeouts(timeouts)
{
    m_clock.start();
}

TQuoteService::~TQuoteService()
{
    CloseAll();
}

void TQuoteService::Attach(TListener &listener)
{
    connect(&listener, &TListener::Accepted, this, &TQuoteService::accept);
}

int TQuoteService::ClientsBehind() const
{
    int behind = 0;
    for (const auto &[link, client] : m_clients)
        behind += client.behindSinceMs >= 0 ? 1 : 0;
    return behind;
}

void TQuoteService::CloseAll()
{
    for (auto &[link, client] : m_clients)
        link->Dismiss(this);
    m_clients.clear();
}

void TQuoteService::accept(QTcpSocket *socket)
{
    // A bounded kernel buffer as well, so that a client that stops reading shows up in
    // our queue within a second or two instead of hiding megabytes in the kernel.
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kKernelSendBufferBytes);
    // Its unsent output is bounded here (see Broadcast), not by the session.
    TSessionLimits limits;
    limits.maxPendingBytes = kMaxPendingBytes;
    limits.maxPayloadBytes = kMaxInflatedBytes;
    limits.idleTimeoutMs = m_timeouts.idleMs;
    limits.frameTimeoutMs = m_timeouts.frameMs;
    auto *link = new TFramedSession(socket, QStringLiteral("quote"), limits, this);
    m_clients[link];
    link->Log(QStringLiteral("connected"));
    connect(link, &TFramedSession::Closed, this, [this, link] {
        link->Log(QStringLiteral("disconnected"));
        const auto it = m_clients.find(link);
        const bool wasBehind = it != m_clients.end() && it->second.behindSinceMs >= 0;
        m_clients.erase(link);
        link->deleteLater();
        // A client that was behind held a full queue: give that memory back.
        if (wasBehind)
            scheduleMemoryTrim();
    });
}

QByteArray TQuoteService::TickPayload(const TTickRecord *ticks, int count)
{
    QByteArray payload(kQuoteHeaderBytes + qsizetype(count) * qsizetype(sizeof(TTickRecord)), '\0');
    qToLittleEndian<quint16>(kTickPacket, payload.data());
    std::memcpy(payload.data() + kQuoteHeaderBytes, ticks, size_t(count) * sizeof(TTickRecord));
    return payload;
}

void TQuoteService::holdTicks(TClient &client, const std::vector<TTickRecord> &ticks)
{
    for (const TTickRecord &tick : ticks) {
        auto it = std::find_if(client.held.begin(), client.held.end(), [&](const TTickRecord &h) { return sameSymbol(h, tick); });
        if (it != client.held.end()) {
            *it = tick;
            ++m_ticksConflated;
        } else {
            client.held.push_back(tick);
        }
    }
}

std::vector<QByteArray> TQuoteService::tickFrames(const TTickRecord *ticks, size_t count)
{
    std::vector<QByteArray> frames;
    for (size_t at = 0; at < count; at += kMaxTicksPerPacket) {
        const int n = int(std::min<size_t>(kMaxTicksPerPacket, count - at));
        frames.push_back(BuildFrame(TickPayload(ticks + at, n), true, TCompression::Fast));
    }
    return frames;
}

void TQuoteService::sendFrames(TFramedSession *link, const std::vector<QByteArray> &frames)
{
    for (const QByteArray &frame : frames)
        link->SendFrame(frame);
    m_packetsSent += frames.size();
}

void TQuoteService::Broadcast(const std::vector<TTickRecord> &ticks)
{
    if (m_clients.empty() || ticks.empty())
        return;
    // The shared frames are built once, on first use.
    std::vector<QByteArray> frames;
    const auto sharedFrames = [&]() -> const std::vector<QByteArray> & {
        if (frames.empty())
            frames = tickFrames(ticks.data(), ticks.size());
        return frames;
    };
    const qint64 now = m_clock.elapsed();
    std::vector<TFramedSession *> tooSlow;
    for (auto &[link, client] : m_clients) {
        const qint64 queued = link->PendingWriteBytes();
        if (client.behindSinceMs < 0 && queued <= kQueueBytes) {
            sendFrames(link, sharedFrames());
            continue;
        }
        if (client.behindSinceMs < 0) {
            client.behindSinceMs = now;
            link->Log(QStringLiteral("client does not keep up, its ticks are conflated"));
        }
        holdTicks(client, ticks);
        if (queued <= kQueueBytes / 2) {
            // Caught up: the newest tick of every symbol it missed, in one go.
            sendFrames(link, tickFrames(client.held.data(), client.held.size()));
            client.held.clear();
            client.held.shrink_to_fit();
            client.behindSinceMs = -1;
        } else if (now - client.behindSinceMs > m_timeouts.maxBehindMs) {
            tooSlow.push_back(link);
        }
    }
    for (TFramedSession *link : tooSlow) {
        ++m_clientsDropped;
        link->Abort(QStringLiteral("client stayed behind for more than %1 s, disconnected").arg(m_timeouts.maxBehindMs / 1000.0));
    }
}

void TQuoteService::scheduleMemoryTrim()
{
    if (m_trimScheduled)
        return;
    m_trimScheduled = true;
    // Once the socket buffers of the departed clients are freed (they go with deleteLater).
    QTimer::singleShot(200, this, [this] {
        m_trimScheduled = false;
        ::malloc_trim(0);
    });
}
