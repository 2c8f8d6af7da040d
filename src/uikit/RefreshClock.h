#pragma once
// One beat for everything that shows ticks. The grids, the rate tiles, the charts and the
// desk's own lines ask for a refresh when ticks changed what they show; at the beat each
// of them that asked is refreshed, all in the same turn of the event loop, so the window
// is painted once per beat and not once for every part whose own timer happened to fire.
//
// A beat comes at most every kTickRefreshMs; the first request after a quiet spell is
// served at the next turn of the event loop (so the ticks of one packet are shown
// together). A steady stream is shown every kTickRefreshMs, a sparse one without delay.
// Lives in the GUI thread.
#include "uikit/TickRefresh.h"

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QObject>

#include <vector>

class TRefreshClient;

class TRefreshClock : public QObject
{
public:
    // The application's clock (made on first use, a child of the application object).
    static TRefreshClock &Instance();

    // Beats served so far (for tests).
    quint64 Beats() const { return m_beats; }

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    friend class TRefreshClient;
    TRefreshClock() = default;
    void Request(TRefreshClient *client, bool first);
    void Withdraw(TRefreshClient *client);

    std::vector<TRefreshClient *> m_due;    // asked for the next beat
    std::vector<TRefreshClient *> m_beat;   // being refreshed now (withdrawn ones are null)
    QBasicTimer m_timer;
    QElapsedTimer m_last;
    quint64 m_beats = 0;
    bool m_inBeat = false;
};

// A part of the screen that shows ticks: asks for the next beat with RequestRefresh and
// is refreshed in OnRefreshBeat. A request made during a beat is served at the next one.
class TRefreshClient
{
public:
    TRefreshClient() = default;
    TRefreshClient(const TRefreshClient &) = delete;
    TRefreshClient &operator=(const TRefreshClient &) = delete;
    virtual ~TRefreshClient();

    void RequestRefresh();
    // Asks to be refreshed before the parts that asked with RequestRefresh.
    void RequestRefreshFirst();
    // Takes a request back (the part refreshed itself in the meantime).
    void CancelRefresh();
    bool RefreshRequested() const { return m_requested; }

protected:
    virtual void OnRefreshBeat() = 0;

private:
    friend class TRefreshClock;
    bool m_requested = false;
    quint64 m_servedAt = 0; // the beat that last refreshed this part
};
