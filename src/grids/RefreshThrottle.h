#pragma once
// When a window shows what ticks changed: at most once every kTickRefreshMs, but the
// first change after a quiet spell at once (at the next turn of the event loop, so the
// ticks of one packet are shown together). A steady stream is shown every kTickRefreshMs
// as before; a sparse one (the first quote, a slow market) is shown without delay.
#include "grids/GridEvents.h"

#include <QElapsedTimer>

class TRefreshThrottle
{
public:
    // The delay to arm the window's refresh timer with now.
    int Delay() const
    {
        if (!m_last.isValid())
            return 0;
        const qint64 since = m_last.elapsed();
        return since >= kTickRefreshMs ? 0 : int(kTickRefreshMs - since);
    }
    // The window has just refreshed.
    void Refreshed() { m_last.start(); }

private:
    QElapsedTimer m_last;
};
