// Entry point of every Qt-based test executable: one application object for the whole
// run (event loops, sockets and timers need it), the debug log redirected into a
// temporary folder, then GoogleTest.
#include "TestSupport.h"

#include "foundation/Log.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#if defined(VANTREL_TEST_DESK)
// The desk's own application object: it stops exceptions at the event loop.
#include "desk/DeskApplication.h"
using TestApplication = TDeskApplication;
#elif defined(VANTREL_TEST_GUI)
#include <QApplication>
using TestApplication = QApplication;
#else
using TestApplication = QCoreApplication;
#endif

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Tests never touch the user's keyring.
    qputenv("VANTREL_NO_KEYRING", "1");
    TestApplication app(argc, argv);
    SetLogFileName(testsupport::tempDir() + QStringLiteral("/test.log"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
