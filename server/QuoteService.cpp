#include "QuoteService.h"

#include "FramedSession.h"
#include "Listener.h"

#include "foundation/Log.h"
#include "net/Framing.h"

#include <QtEndian>
#include <cstring>

namespace {
// Clients send nothing but keep-alive frames on this port.
constexpr qsizetype kMaxPendingBytes = 64 * 1024;
} // namespace

TQuoteService::TQuoteService(QObject *parent) : QObject(parent) {}

TQuoteService::~TQuoteService()
{
    CloseAll();
}

void TQuoteService::Attach(TListener &listener)
{
    connect(&listener, &TListener::Accepted, this, &TQuoteService::accept);
}

void TQuoteService::CloseAll()
{
    for (TFramedSession *link : m_clients)
        link->Dismiss(this);
    m_clients.clear();
    m_lagging.clear();
}

void TQuoteService::accept(QTcpSocket *socket)
{
    auto *link = new TFramedSession(socket, QStringLiteral("quote"), kMaxPendingBytes, this);
    m_clients.insert(link);
    WriteLog(QStringLiteral("quote %1: connected").arg(link->PeerText()));
    connect(link, &TFramedSession::Closed, this, [this, link] {
        WriteLog(QStringLiteral("quote %1: disconnected").arg(link->PeerText()));
        m_clients.erase(link);
        m_lagging.erase(link);
        link->deleteLater();
    });
}

QByteArray TQuoteService::TickPayload(const TTickRecord *ticks, int count)
{
    QByteArray payload(kQuoteHeaderBytes + qsizetype(count) * qsizetype(sizeof(TTickRecord)), '\0');
    qToLittleEndian<quint16>(kTickPacket, payload.data());
    std::memcpy(payload.data() + kQuoteHeaderBytes, ticks, size_t(count) * sizeof(TTickRecord));
    return payload;
}

void TQuoteService::Broadcast(const std::vector<TTickRecord> &ticks)
{
    if (m_clients.empty() || ticks.empty())
        return;
    for (size_t at = 0; at < ticks.size(); at += kMaxTicksPerPacket) {
        const int count = int(std::min<size_t>(kMaxTicksPerPacket, ticks.size() - at));
        const QByteArray frame = BuildFrame(TickPayload(ticks.data() + at, count), true);
        for (TFramedSession *link : m_clients) {
            if (link->PendingWriteBytes() > kMaxBacklogBytes) {
                ++m_packetsSkipped;
                if (m_lagging.insert(link).second)
                    WriteLog(QStringLiteral("quote %1: client does not keep up, packets skipped").arg(link->PeerText()));
                continue;
            }
            m_lagging.erase(link);
            link->SendFrame(frame);
            ++m_packetsSent;
        }
    }
}
