#pragma once
// A demo server whose market a test moves: vantrel-server --tick-rate 0 --price-path FILE
// quotes nothing but the lines appended to FILE ("SYMBOL BID ASK [WAIT_MS]"), each as the
// next tick of its product. Header-only.
#include "market/TickContainer.h"
#include "support/DemoServerProcess.h"

#include <QFile>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace testsupport {

// Starts the server on an empty path in its folder; the path file in pathFile.
inline bool StartOnPricePath(DemoServerProcess &server, QString &pathFile)
{
    pathFile = server.Dir() + QStringLiteral("/price-path.txt");
    QFile(pathFile).open(QIODevice::WriteOnly);
    return server.Start({"--tick-rate", "0", "--price-path", pathFile});
}

// Moves the market along the path and waits until quotes has the tick.
inline bool MoveMarket(const QString &pathFile, TTickContainer &quotes, const char *symbol, double bid, double ask,
                       int timeoutMs = 5000)
{
    QFile f(pathFile);
    if (!f.open(QIODevice::Append))
        return false;
    f.write(QStringLiteral("%1 %2 %3\n").arg(symbol).arg(bid, 0, 'f', 5).arg(ask, 0, 'f', 5).toLatin1());
    f.close();
    return QTest::qWaitFor([&] {
        TTickRecord t{};
        return quotes.GetLastTick(QLatin1String(symbol), t) && std::abs(t.Bid - bid) < 1e-9 && std::abs(t.Ask - ask) < 1e-9;
    }, timeoutMs);
}

// A test suite sharing one such server; quote() moves its market for a controller's quotes.
class PricePathSuite : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        server = std::make_unique<DemoServerProcess>();
        ASSERT_TRUE(StartOnPricePath(*server, pathFile)) << server->Output().toStdString();
    }
    static void TearDownTestSuite() { server.reset(); }

    static inline std::unique_ptr<DemoServerProcess> server;
    static inline QString pathFile;
};

} // namespace testsupport
