#pragma once
// The small desk the server fuzz targets drive: one product and one account (FZ1,
// password "fuzz"), its seed written into a temporary folder, its state in memory,
// EURUSD quoted at 1.1000/1.1002. Practice accounts register under company FZ.
#include "DealingDesk.h"
#include "DemoSeed.h"
#include "StateStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstring>

namespace fuzzdesk {

inline const char kSeed[] = "[Desk]\nNewAccountCompany=FZ\nNewAccountBalance=5000\n"
                            "[Company.root]\n[Company.FZ]\nOrderIdPrefix=FZ\nCustIdPrefix=FZ\n"
                            "[Product.EURUSD]\nPrice=1.1\nitype=1\nDigit=4\ndUnit=0.0001\nPips=2\nDAmount=100000\n"
                            "StopPips=10\nLimitPips=10\nHangPips=10\nState=1\nCanTrade=1\n"
                            "[Account.f]\nCustId=FZ1\nPassword=fuzz\nCompId=FZ\nBalance=100000\nLeverage=100\nUnitSize=100000\n"
                            "bCanTrade=1\nState=1\n";

// Loads the desk into store and desk; returns the quote it was given. Aborts on failure.
inline TTickRecord Load(const QTemporaryDir &dir, TStateStore &store, TDealingDesk &desk)
{
    QFile seedFile(dir.filePath(QStringLiteral("seed.ini")));
    seedFile.open(QIODevice::WriteOnly);
    seedFile.write(kSeed);
    seedFile.close();
    TDemoSeed seed;
    QString error;
    if (!seed.Load(seedFile.fileName(), &error) || !store.Open(QStringLiteral(":memory:"), &error)
        || !desk.Load(seed, store, &error))
        qFatal("fuzz desk: %s", qPrintable(error));
    TTickRecord tick{};
    std::memcpy(tick.Symbol, "EURUSD", 6);
    tick.Bid = 1.1000;
    tick.Ask = 1.1002;
    desk.ApplyTick(tick);
    return tick;
}

} // namespace fuzzdesk
