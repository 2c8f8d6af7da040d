#pragma once
// A demo server whose market a test moves: vantrel-server --tick-rate 0 --price-path FILE
// quotes nothing but the lines appended to FILE ("SYMBOL BID ASK [WAIT_MS]"), each as the
// next tick of its product. Header-only.
#include "market/TickContainer.h"
#include "support/DemoServerProcess.h"

#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace testsupport {

// Moves the market along the server's path and waits until quotes has the tick.
inline bool MoveMarket(const DemoServerProcess &server, TTickContainer &quotes, const char *symbol, double bid,
                       double ask, int timeoutMs = 5000)
{
    if (!server.MovePrice(symbol, bid, ask))
        return false;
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
        ASSERT_TRUE(server->StartOnPricePath()) << server->Output().toStdString();
    }
    static void TearDownTestSuite() { server.reset(); }

    static inline std::unique_ptr<DemoServerProcess> server;
};

} // namespace testsupport
