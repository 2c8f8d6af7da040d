#pragma once
// A test suite that shares one running demo server among its tests.
#include "support/DemoServerProcess.h"

#include <gtest/gtest.h>
#include <memory>

namespace testsupport {

class DemoServerSuite : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        server = std::make_unique<DemoServerProcess>();
        ASSERT_TRUE(server->Start()) << server->Output().toStdString();
    }
    static void TearDownTestSuite() { server.reset(); }

    static QString account(const char *name, const char *key)
    {
        return DemoServerProcess::SeedValue(QStringLiteral("Account.") + QLatin1String(name), QLatin1String(key));
    }

    static inline std::unique_ptr<DemoServerProcess> server;
};

} // namespace testsupport
