#pragma once
// Whether the server link is stalled: open, but silent. The servers answer no keep-alive,
// so the judgement rests on traffic that flows anyway: quote frames (a server sends them
// many times a second) and the answers to trading requests. The link counts as stalled
// when no quote frame came for StallSeconds (judged at the checks, every second) while
// the quote link is open, or when a trading request timed out on an open link; it is
// current again as soon as a quote frame arrives (or, for a timed-out request alone, the
// next request is answered).
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

class TLinkWatch : public QObject
{
    Q_OBJECT
public:
    static constexpr int kCheckIntervalMs = 1000;

    explicit TLinkWatch(QObject *parent = nullptr);

    void SetStallSeconds(int seconds);
    int StallSeconds() const { return m_stallMs / 1000; }
    // Asked at every check: is the quote link open (a closed link is not a stall: the
    // link-lost message covers it)?
    std::function<bool()> QuoteLinkOpen;

    // Starts judging (the quote stream was started); the silence counts from now.
    void Start();
    // A quote frame arrived (called for every tick, so it only takes note: the silence
    // counts from the check that finds the note, up to a check interval late).
    void QuoteArrived()
    {
        m_quoteArrived = true;
        if (m_quotesStalled || m_requestTimedOut)
            dataFlows();
    }
    // A trading request ended: answered, or timed out on an open link.
    void RequestEnded(bool answered);

    bool Stalled() const { return m_quotesStalled || m_requestTimedOut; }
    bool QuotesStalled() const { return m_quotesStalled; }
    bool RequestTimedOut() const { return m_requestTimedOut; }
    // Milliseconds since the last quote frame (or since Start), as of the last check.
    qint64 QuietMs() const { return m_sinceQuote.isValid() && !m_quoteArrived ? m_sinceQuote.elapsed() : 0; }
    // One check (the timer runs it every second; public for tests).
    void Check();

signals:
    // The stalled state changed.
    void StallChanged(bool stalled);
    // Every second while stalled: the ages shown move on.
    void StallTick();

private:
    void dataFlows();
    void setState(bool quotes, bool request);

    int m_stallMs = 20000;
    QElapsedTimer m_sinceQuote;
    bool m_quoteArrived = false;
    QTimer m_timer;
    bool m_quotesStalled = false;
    bool m_requestTimedOut = false;
};
