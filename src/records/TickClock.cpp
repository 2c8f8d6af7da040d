#include "TickClock.h"

#include <QDateTime>
#include <cmath>

qint64 LocalClockSeconds()
{
    thread_local qint64 cachedSecond = -1;
    thread_local qint64 offsetMs = 0;
    const qint64 utcMs = QDateTime::currentMSecsSinceEpoch();
    if (utcMs / 1000 != cachedSecond) {
        cachedSecond = utcMs / 1000;
        offsetMs = qint64(QDateTime::fromMSecsSinceEpoch(utcMs).offsetFromUtc()) * 1000;
    }
    return std::llround(double(utcMs + offsetMs) / 1000.0);
}
