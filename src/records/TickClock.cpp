#include "TickClock.h"

#include <QDateTime>
#include <cmath>
#include <ctime>

namespace {
// Milliseconds since 1970 (UTC). The coarse clock is a few milliseconds behind at most,
// which is nothing at the resolution of a second, and costs a fraction of a precise read.
qint64 utcMilliseconds()
{
#ifdef CLOCK_REALTIME_COARSE
    timespec ts;
    if (clock_gettime(CLOCK_REALTIME_COARSE, &ts) == 0)
        return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
#endif
    return QDateTime::currentMSecsSinceEpoch();
}
} // namespace

qint64 LocalClockSeconds()
{
    thread_local qint64 cachedSecond = -1;
    thread_local qint64 offsetMs = 0;
    const qint64 utcMs = utcMilliseconds();
    if (utcMs / 1000 != cachedSecond) {
        cachedSecond = utcMs / 1000;
        offsetMs = qint64(QDateTime::fromMSecsSinceEpoch(utcMs).offsetFromUtc()) * 1000;
    }
    return std::llround(double(utcMs + offsetMs) / 1000.0);
}
