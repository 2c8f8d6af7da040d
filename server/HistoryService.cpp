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

THistoryService::THistoryService(const TBarHistory &bars, int idleTimeoutMs, QObject *parent)
    : QObject(parent), m_bars(bars), m_idleTimeoutMs(idleTimeoutMs)
{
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
    for (TFramedSession *link : m_clients)
        link->Dismiss(this);
    m_clients.clear();
}

void THistoryService::accept(QTcpSocket *socket)
{
    auto *link = new TFramedSession(socket, QStringLiteral("history"), {kMaxPendingBytes, kMaxInflatedBytes, m_idleTimeoutMs}, this);
    m_clients.insert(link);
    WriteLog(QStringLiteral("history %1: connected").arg(link->PeerText()));
    connect(link, &TFramedSession::PayloadReceived, this, [this, link](const QByteArray &payload) {
        barhistory::TRequest request;
        QString error;
        if (!barhistory::ParseRequest(payload, request, &error)) {
            link->DropFrame(payload.size(), error);
            return;
        }
        const QByteArray answer = m_bars.Answer(request, LocalClockSeconds());
        WriteLog(QStringLiteral("history %1: %2 M%3, %4 bars")
                     .arg(link->PeerText(), PeerText(request.dataSymbol))
                     .arg(request.period)
                     .arg((answer.size() - chartbars::kRecordBytes) / chartbars::kBarBytes));
        link->SendPayload(answer);
    });
    connect(link, &TFramedSession::Closed, this, [this, link] {
        WriteLog(QStringLiteral("history %1: disconnected").arg(link->PeerText()));
        m_clients.erase(link);
        link->deleteLater();
    });
}
