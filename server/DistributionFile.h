#pragma once
// The Distribution.dst that points a client at this desk: servers 1 (practice) and 2
// (live) on line A and line B, the quote and chart-data ports, the branding texts and the
// two title images (from files named in the seed, or plain generated banners).
#include "foundation/SoftDistribution.h"

struct TDemoSeed;

struct TDeskAddresses
{
    QString hostA, hostB;
    quint16 tradePort = 0, quotePort = 0, historyPort = 0, newsPort = 0;
};

TSoftDistribution DemoDistribution(const TDemoSeed &seed, const TDeskAddresses &addresses);

// A 24-bit Windows bitmap of the given size filled with a left-to-right colour ramp.
QByteArray BannerBitmap(int width, int height, quint32 fromRgb, quint32 toRgb);
