// Entry point of every Qt-based test executable: one QCoreApplication for the whole
// run (event loops, sockets and timers need it), the debug log redirected into a
// temporary folder, then GoogleTest.
#include "TestSupport.h"

#include "foundation/Log.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    SetLogFileName(testsupport::tempDir() + QStringLiteral("/test.log"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
