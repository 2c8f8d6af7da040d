/*
 * Runs the bar-history port. Each accepted socket is wrapped in a TFramedSession that uses this
 * port's small pending and inflated caps. The session may get a first-request deadline. Each
 * payload it delivers is parsed as a request and answered from the bar history at the local clock
 * time. Live sessions are kept in m_clients: a session's Closed signal takes it out and deletes it
 * later, and CloseAll dismisses whatever is left.
 */
#include "HistoryService.h"

#include "BarHistory.h"
#include "FramedSession.h"
#include "Listener.h"
#include "PeerText.h"

#include "foundation/Log.h"
#include "records/TickClock.h"

namespace {
// A request is one 152-byte record; nothing larger is ever needed on this port.
constexpr qsizetype kMaxPendingBytes = 16 * 1024;
constexpr qsizetype kMaxInflatedBytes = 4 * 1024;
} // namespace

THistoryService::THistoryService(const TBarHistory &bars, const TSessionLimits &limits, int firstRequestMs, QObject *parent)
    : QObject(parent), m_bars(bars), m_limits(limits), m_firstRequestMs(firstRequestMs)
{
    // These two values replace whatever the caller passed. Only the idle time, frame time, output
    // cap and kernel buffer come from the caller's limits.
    m_limits.maxPendingBytes = kMaxPendingBytes;
    m_limits.maxPayloadBytes = kMaxInflatedBytes;
}

THistoryService::~THistoryService()
{
    CloseAll();
}

void THistoryService::Attach(TListener &listener)
{
    connect(&listener, &TListener::Accepted, this, &THistoryService::accept);
}

void THistoryService::CloseAll()
{
    // Dismiss first detaches this service's handlers, so a session's Closed lambda cannot erase
    // from the set while this loop walks it.
    for (TFramedSession *link : m_clients)
        link->Dismiss(this);
    m_clients.clear();
}

void THistoryService::accept(QTcpSocket *socket)
{
    auto *link = new TFramedSession(socket, QStringLiteral("history"), m_limits, this);
    m_clients.insert(link);
    if (m_firstRequestMs > 0)
        link->SetDeadline(m_firstRequestMs, QStringLiteral("no request within %1 s, closing the link").arg(m_firstRequestMs / 1000.0));
    link->Log(QStringLiteral("connected"));
    connect(link, &TFramedSession::PayloadReceived, this, [this, link](const QByteArray &payload) {
        barhistory::TRequest request;
        QString error;
        if (!barhistory::ParseRequest(payload, request, &error)) {
            link->DropFrame(payload.size(), error);
            return;
        }
        // The deadline stops only once a request parses. Unusable requests count toward the
        // session's dropped-frame limit but leave the clock running.
        link->ClearDeadline();
        const QByteArray answer = m_bars.Answer(request, LocalClockSeconds());
        link->Log(QStringLiteral("%1 M%2, %3 bars")
                      .arg(PeerText(request.dataSymbol))
                      .arg(request.period)
                      .arg((answer.size() - chartbars::kRecordBytes) / chartbars::kBarBytes));
        link->SendPayload(answer);
    });
    connect(link, &TFramedSession::Closed, this, [this, link] {
        link->Log(QStringLiteral("disconnected"));
        // The session leaves the set before it is deleted, so a later CloseAll never dismisses one
        // that is already going.
        m_clients.erase(link);
        link->deleteLater();
    });
}
