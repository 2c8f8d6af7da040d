#pragma once
// The local clock in whole seconds since 1970-01-01 00:00 (local time taken as if it
// were UTC), rounded as NowUnix rounds it; cheap enough to read for every tick (the
// zone offset is looked up again only when the second changes).
#include <QtGlobal>

qint64 LocalClockSeconds();
