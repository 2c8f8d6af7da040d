#include "uikit/RefreshClock.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimerEvent>

#include <algorithm>

namespace {
QPointer<TRefreshClock> s_clock;
}

TRefreshClock &TRefreshClock::Instance()
{
    if (!s_clock) {
        s_clock = new TRefreshClock;
        s_clock->setParent(QCoreApplication::instance());
    }
    return *s_clock;
}

void TRefreshClock::Request(TRefreshClient *client, bool first)
{
    if (client->m_requested) {
        // Already due: a part that feeds the others moves ahead of them.
        const auto at = std::find(m_due.begin(), m_due.end(), client);
        if (first && at != m_due.end())
            std::rotate(m_due.begin(), at, at + 1);
        return;
    }
    client->m_requested = true;
    if (m_inBeat && client->m_servedAt != m_beats) {
        m_beat.push_back(client); // its turn in this beat is still to come
        return;
    }
    if (first)
        m_due.insert(m_due.begin(), client);
    else
        m_due.push_back(client);
    if (m_timer.isActive())
        return;
    const qint64 since = m_last.isValid() ? m_last.elapsed() : kTickRefreshMs;
    m_timer.start(since >= kTickRefreshMs ? 0 : int(kTickRefreshMs - since), Qt::PreciseTimer, this);
}

void TRefreshClock::Withdraw(TRefreshClient *client)
{
    client->m_requested = false;
    m_due.erase(std::remove(m_due.begin(), m_due.end(), client), m_due.end());
    std::replace(m_beat.begin(), m_beat.end(), client, static_cast<TRefreshClient *>(nullptr));
    if (m_due.empty())
        m_timer.stop();
}

void TRefreshClock::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    m_timer.stop();
    m_last.start();
    ++m_beats;
    // A client may withdraw another (closing it) or ask again while the beat runs: the
    // first is skipped, the second waits for the next beat.
    m_beat.swap(m_due);
    m_inBeat = true;
    // Parts asked during the beat before their turn join its end (m_beat grows).
    for (size_t i = 0; i < m_beat.size(); ++i)
        if (TRefreshClient *c = std::exchange(m_beat[i], nullptr)) {
            c->m_requested = false;
            c->m_servedAt = m_beats;
            c->OnRefreshBeat();
        }
    m_inBeat = false;
    m_beat.clear();
}

void TRefreshClient::RequestRefresh()
{
    if (!m_requested)
        TRefreshClock::Instance().Request(this, false);
}

void TRefreshClient::RequestRefreshFirst()
{
    TRefreshClock::Instance().Request(this, true);
}

void TRefreshClient::CancelRefresh()
{
    if (m_requested && s_clock)
        s_clock->Withdraw(this);
}

TRefreshClient::~TRefreshClient()
{
    // Also out of a beat that is running (its request already taken).
    if (s_clock)
        s_clock->Withdraw(this);
}
