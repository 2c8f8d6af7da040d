// The program itself: help text, refusal of bad options, the startup line, the
// distribution file, and a clean stop on SIGTERM.
#include "WireTestSupport.h"
#include "foundation/IniFile.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <csignal>

namespace {

// The path is built from the folder of the running test executable, not from the current
// directory.
QString program()
{
    // Programs are built into bin/ beside the tests/ folder of the build tree.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../../bin/vantrel-server");
}

} // namespace

// Checks the help text both ways against docs/server.md, and that a seed file which does not exist
// makes the program exit with a non-zero code.
TEST(ServerProcess, HelpAndBadOptions)
{
    ASSERT_TRUE(QFileInfo::exists(program())) << program().toStdString();
    QProcess help;
    help.start(program(), {"--help"});
    ASSERT_TRUE(help.waitForFinished(10000));
    EXPECT_EQ(help.exitCode(), 0);
    const QString text = QString::fromUtf8(help.readAllStandardOutput());
    for (const char *option : {"--state", "--seed", "--write-distribution", "--write-config", "--trade-port", "--quote-port", "--history-port",
                               "--news-port", "--host", "--tick-rate", "--mail", "--mail-every"})
        EXPECT_TRUE(text.contains(QLatin1String(option))) << option;
    // The help and the manual name the same switches, and say the same of the
    // per-address limit.
    QFile manual(QStringLiteral(VANTREL_SOURCE_DIR "/docs/server.md"));
    ASSERT_TRUE(manual.open(QIODevice::ReadOnly));
    const QString docs = QString::fromUtf8(manual.readAll());
    // Matches "--" followed by a lowercase letter and at least one more letter, digit or dash, so
    // each long switch name in the text is caught.
    const QRegularExpression switchName(QStringLiteral("(--[a-z][a-z0-9-]+)"));
    for (auto it = switchName.globalMatch(text); it.hasNext();) {
        const QString name = it.next().captured(1);
        EXPECT_TRUE(docs.contains(name)) << name.toStdString() << " is in the help but not in docs/server.md";
    }
    // section("```", 1, 1) takes the text between the first and second fence, the first code
    // block; only switches found there must also be in the help, while every switch in the help
    // must appear anywhere in the docs.
    const QString usage = docs.section(QStringLiteral("```"), 1, 1);
    for (auto it = switchName.globalMatch(usage); it.hasNext();) {
        const QString name = it.next().captured(1);
        EXPECT_TRUE(text.contains(name)) << name.toStdString() << " is in docs/server.md but not in the help";
    }
    // simplified() folds the help's line wrapping and repeated spaces, so the phrase matches even
    // when it is split across lines.
    EXPECT_TRUE(text.simplified().contains(QStringLiteral("connections one address may hold open on each port")));
    EXPECT_TRUE(docs.contains(QStringLiteral("(256) per address and port")));
    QProcess bad;
    bad.start(program(), {"--state", testsupport::tempDir() + "/s.sqlite", "--seed", "/no/such/seed.ini"});
    ASSERT_TRUE(bad.waitForFinished(10000));
    EXPECT_NE(bad.exitCode(), 0);
}

TEST(ServerProcess, StartsPrintsItsPortsAndStopsOnSigterm)
{
    const QString dir = testsupport::tempDir();
    QProcess server;
    server.start(program(), {"--state", dir + "/demo.sqlite", "--seed", QStringLiteral(VANTREL_SOURCE_DIR "/data/demo/seed.ini"),
                             "--write-distribution", dir + "/Distribution.dst", "--write-config", dir + "/CntConfig.ini",
                             "--trade-port", "0", "--quote-port", "0", "--history-port", "0", "--news-port", "0"});
    ASSERT_TRUE(server.waitForStarted(10000));
    QString out;
    // Reads standard output until text with "log file" has arrived or no output comes for 10 s;
    // the port line is expected to be among what was read by then.
    while (!out.contains("log file") && server.waitForReadyRead(10000))
        out += QString::fromUtf8(server.readAllStandardOutput());
    // Captures 1 to 4 are the trading, quote, history and news ports, reused below to check the
    // written config and to connect.
    const QRegularExpressionMatch m = QRegularExpression(R"(trading (\d+), quotes (\d+), bar history (\d+), news (\d+))").match(out);
    ASSERT_TRUE(m.hasMatch()) << out.toStdString();
    EXPECT_TRUE(out.contains(dir + "/Distribution.dst")) << out.toStdString();
    EXPECT_TRUE(QFileInfo::exists(dir + "/Distribution.dst"));
    // A client in debug mode finds every port, the chart-data port included.
    const TIniFile config(dir + "/CntConfig.ini");
    EXPECT_EQ(config.ReadString("SvrConfig", "QRV_Host"), "127.0.0.1");
    EXPECT_EQ(config.ReadInteger("SvrConfig", "Trade_Port"), m.captured(1).toInt());
    EXPECT_EQ(config.ReadInteger("SvrConfig", "Tick_Port"), m.captured(2).toInt());
    EXPECT_EQ(config.ReadString("SvrConfig", "TickCenter_Host"), "127.0.0.1");
    EXPECT_EQ(config.ReadInteger("SvrConfig", "TickCenter_Port"), m.captured(3).toInt());
    // The client's news host, read in any mode.
    EXPECT_EQ(config.ReadString("Client", "NewsHost"), "http://127.0.0.1:" + m.captured(4));

    // The demo accounts of the shipped seed log in.
    wire::TLink link;
    ASSERT_TRUE(link.Connect("127.0.0.1", quint16(m.captured(1).toUInt())));
    EXPECT_EQ(wire::Login(link, "DM000001", "demo2026", 0), 103);
    wire::TLink live;
    ASSERT_TRUE(live.Connect("127.0.0.2", quint16(m.captured(1).toUInt())));
    EXPECT_EQ(wire::Login(live, "LV000001", "live2026", 1), 103);

    ::kill(pid_t(server.processId()), SIGTERM);
    ASSERT_TRUE(server.waitForFinished(10000));
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(server.readAllStandardOutput()).contains("stopped"));
    EXPECT_TRUE(link.WaitClosed());
}
