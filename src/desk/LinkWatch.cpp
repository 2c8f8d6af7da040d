/*
 * Decides whether the link is stalled from two flags: quotes silent too long, and a trading
 * request that timed out. A one-second timer runs Check, which ages the silence and raises the
 * quote flag. RequestEnded sets or clears the request flag, and a quote arrival clears both. Only
 * setState changes the flags, and it signals when Stalled() flips.
 */
#include "LinkWatch.h"

#include "foundation/Log.h"

#include <algorithm>
#include <utility>

TLinkWatch::TLinkWatch(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(kCheckIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &TLinkWatch::Check);
}

void TLinkWatch::SetStallSeconds(int seconds)
{
    // Values of zero or less become one second, so SetStallSeconds(0) gives 1000 ms.
    m_stallMs = std::max(1, seconds) * 1000;
}

void TLinkWatch::Start()
{
    m_quoteArrived = false;
    m_sinceQuote.start();
    m_timer.start();
}

void TLinkWatch::RequestEnded(bool answered)
{
    // The quote flag keeps its value; only the request flag is set.
    if (!answered) {
        WriteLog(QStringLiteral("TLinkWatch: a trading request timed out on an open link"));
        setState(m_quotesStalled, true);
    } else if (m_requestTimedOut) {
        setState(m_quotesStalled, false);
    }
}

void TLinkWatch::Check()
{
    if (!m_sinceQuote.isValid())
        return;
    // A quote noted since the last check restarts the silence here, so the silence is measured to
    // check resolution.
    if (std::exchange(m_quoteArrived, false))
        m_sinceQuote.restart();
    const bool open = !QuoteLinkOpen || QuoteLinkOpen();
    if (!open) {
        // Closed: nothing to judge; the silence counts again from the reconnection.
        m_sinceQuote.restart();
        setState(false, m_requestTimedOut);
    } else if (!m_quotesStalled && m_sinceQuote.elapsed() >= m_stallMs) {
        WriteLog(QStringLiteral("TLinkWatch: no quote for %1 s on an open link").arg(m_sinceQuote.elapsed() / 1000));
        setState(true, m_requestTimedOut);
    }
    // StallTick fires at every check while either flag is set, including the check that caused the
    // stall.
    if (Stalled())
        emit StallTick();
}

void TLinkWatch::dataFlows()
{
    WriteLog(QStringLiteral("TLinkWatch: quotes flow again"));
    setState(false, false);
}

void TLinkWatch::setState(bool quotes, bool request)
{
    const bool before = Stalled();
    m_quotesStalled = quotes;
    m_requestTimedOut = request;
    if (before != Stalled())
        emit StallChanged(Stalled());
}
