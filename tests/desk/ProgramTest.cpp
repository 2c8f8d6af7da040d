// The program entry: its switches, the screenshot mode against vantrel-server, and the
// desk's application object that stops exceptions at the event loop. The vantrel program
// runs from a folder laid out like an installation.
#include "DeskTestSupport.h"
#include "desk/DeskApplication.h"
#include "desk/Program.h"
#include "foundation/Log.h"
#include "support/DemoServerSuite.h"

#include <QImage>
#include <QMessageBox>
#include <QProcess>
#include <QTcpServer>
#include <stdexcept>

using desktest::MakeInstallDir;
using desktest::Seed;
using testsupport::WaitFor;

TEST(ProgramSwitches, AnyLeadCharacterAnyCase)
{
    // A switch counts when its first character is any single lead character and the rest equals
    // DEBUG or QRVUM in any case. Either switch sets allowed, and only DEBUG sets debug.
    const struct
    {
        QStringList args;
        bool debug, allowed;
    } cases[] = {
        {{}, false, false},
        {{"DEBUG"}, false, false},             // no switch character
        {{"QRVUM", "debug"}, false, false},
        {{"/qrvum"}, false, true},
        {{"-DEBUG", "-QRVUM"}, true, true},
        {{"\\Debug"}, true, true},             // DEBUG alone also starts the program
        {{"/DeBuG", "x"}, true, true},
        {{"--debug"}, false, false},           // the rest must be the name itself
        {{"-QRVUMX", "/"}, false, false},
        {{"--user", "DM1", "-qrvum"}, false, true},
    };
    // Each argument list is parsed alone.
    for (const auto &c : cases) {
        const TDeskOptions o = ParseDeskOptions(c.args);
        EXPECT_EQ(o.debug, c.debug) << c.args.join(' ').toStdString();
        EXPECT_EQ(o.allowed, c.allowed) << c.args.join(' ').toStdString();
    }
    // The named options are parsed next to the switch. The size text "1280x800" becomes
    // QSize(1280, 800).
    const TDeskOptions o = ParseDeskOptions({"-QRVUM", "--user", "LV000001", "--live", "--screenshot", "a.png", "--size", "1280x800"});
    EXPECT_EQ(o.user, "LV000001");
    EXPECT_TRUE(o.live);
    EXPECT_EQ(o.screenshot, "a.png");
    EXPECT_EQ(o.size, QSize(1280, 800));
    EXPECT_TRUE(o.error.isEmpty());
    // Bad values come back as text in error: a size of 10x10, --user with no value, and a timeout
    // that is no number.
    EXPECT_FALSE(ParseDeskOptions({"-QRVUM", "--size", "10x10"}).error.isEmpty());
    EXPECT_FALSE(ParseDeskOptions({"-QRVUM", "--user"}).error.isEmpty());
    EXPECT_FALSE(ParseDeskOptions({"-QRVUM", "--timeout", "soon"}).error.isEmpty());
}

TEST(ProgramSwitches, PasswordFromTheFirstLineOfAFile)
{
    const QString file = testsupport::tempDir() + "/pw.txt";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The CRLF line end is stripped and the second line is ignored.
    f.write("demo2026\r\nsecond line\n");
    f.close();
    QString password, error;
    ASSERT_TRUE(ReadPasswordFile(file, password, error));
    EXPECT_EQ(password, "demo2026");
    EXPECT_FALSE(ReadPasswordFile(file + ".missing", password, error));
    EXPECT_TRUE(error.contains("missing"));
}

// An exception that escapes a handler stops at the application object: it is logged
// and shown once.
TEST(DeskApplication, ExceptionsStopAtTheEventLoopLoggedAndShownOnce)
{
    // The test needs the runner's application object to be a TDeskApplication.
    auto *app = qobject_cast<TDeskApplication *>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    // Thrower throws on every QEvent::User it receives.
    struct Thrower : QObject
    {
        bool event(QEvent *e) override
        {
            if (e->type() == QEvent::User)
                throw std::runtime_error("order book out of range");
            return QObject::event(e);
        }
    } thrower;
    const QString log = testsupport::tempDir() + "/app.log";
    // The log goes to a temporary file so its lines can be counted. It is set back to test.log at
    // the end.
    SetLogFileName(log);
    // Two direct sends and one posted event make three throws in total. Each send returns false
    // when the exception was stopped.
    QEvent e1(QEvent::User), e2(QEvent::User);
    EXPECT_FALSE(QCoreApplication::sendEvent(&thrower, &e1));
    // The posted event is delivered through the event loop by processEvents.
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    EXPECT_FALSE(QCoreApplication::sendEvent(&thrower, &e2));
    QStringList boxes;
    // The error box is shown later. WaitFor polls for up to 3000 ms, collecting and closing each
    // visible box.
    ASSERT_TRUE(WaitFor([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == "ApplicationErrorBox" && w->isVisible()) {
                boxes << static_cast<QMessageBox *>(w)->text();
                w->close();
            }
        return !boxes.isEmpty();
    }, 3000));
    // After a further wait no box is visible, so the three throws of the same text gave only one
    // box.
    QCoreApplication::processEvents();
    QTest::qWait(50);
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->objectName() == "ApplicationErrorBox" && w->isVisible()) << "the same error is shown once";
    EXPECT_EQ(boxes, QStringList({"order book out of range"}));
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Each of the three throws wrote its own log line.
    EXPECT_EQ(f.readAll().count("Application Error: order book out of range"), 3) << "every occurrence is logged";
    SetLogFileName(testsupport::tempDir() + "/test.log");
}

namespace {

class ProgramTest : public testsupport::DemoServerSuite
{
protected:
    // exitCode stays -1 until the process has run. finished is false when the wait timed out.
    struct TRun
    {
        int exitCode = -1;
        QString out, err;
        bool finished = false;
    };
    // Runs the program of an installation folder with the given arguments.
    static TRun run(const QString &dir, const QStringList &args, int timeoutMs = 60000, const QString &platform = "offscreen",
                    const QStringList &extraEnv = {})
    {
        QProcess p;
        // The program runs inside the installation folder.
        p.setWorkingDirectory(dir);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // An empty platform removes QT_QPA_PLATFORM entirely. DISPLAY and WAYLAND_DISPLAY are
        // always removed, so the program cannot reach a real display.
        if (platform.isEmpty())
            env.remove("QT_QPA_PLATFORM");
        else
            env.insert("QT_QPA_PLATFORM", platform);
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.insert("VANTREL_NO_KEYRING", "1");
        // The trace variable is removed and is turned on only when a test names it in extraEnv.
        env.remove("VANTREL_STARTUP_TRACE");
        // Each name in extraEnv is set to "1".
        for (const QString &name : extraEnv)
            env.insert(name, "1");
        p.setProcessEnvironment(env);
        p.start(dir + "/vantrel", args);
        TRun r;
        r.finished = p.waitForFinished(timeoutMs);
        // On timeout the process is killed and waited for, and its exit code is read afterwards
        // all the same.
        if (!r.finished) {
            p.kill();
            p.waitForFinished(3000);
        }
        r.exitCode = p.exitCode();
        r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }
    // Every call writes to the same file, with no line end. QFile closes it on return, so the
    // content is on disk before the program reads it.
    static QString passwordFile(const char *account)
    {
        const QString file = testsupport::tempDir() + "/pw";
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(Seed(account, "Password").toUtf8());
        return file;
    }
    // The names are sorted, so comparing the listings before and after does not depend on
    // directory order.
    static QStringList filesIn(const QString &dir) { return QDir(dir).entryList(QDir::Files, QDir::Name); }
};

} // namespace

TEST_F(ProgramTest, WithoutItsSwitchTheProgramEndsAtOnceAndWritesNothing)
{
    const QString dir = MakeInstallDir(server.get(), true);
    const QStringList before = filesIn(dir);
    // None of these lists has a switch with a lead character.
    for (const QStringList &args : {QStringList{}, QStringList{"DEBUG"}, QStringList{"qrvum", "--user", "DM000001"}}) {
        // No platform is needed either: not even a display connection is tried.
        const TRun r = run(dir, args, 10000, QString());
        EXPECT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 0) << args.join(' ').toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    }
    // The folder holds the same files as before the runs.
    EXPECT_EQ(filesIn(dir), before) << "no log, no user.cfg";
}

TEST_F(ProgramTest, WithItsSwitchTheLoginDialogWaitsForTheUser)
{
    const QString dir = MakeInstallDir(server.get(), true);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VANTREL_NO_KEYRING", "1");
    p.setProcessEnvironment(env);
    p.start(dir + "/vantrel", {"/qrvum"});
    ASSERT_TRUE(p.waitForStarted(5000));
    // Still running after 1500 ms: the login dialog is waiting for the user. The process is then
    // killed.
    EXPECT_FALSE(p.waitForFinished(1500)) << "the login dialog is up, waiting";
    p.kill();
    p.waitForFinished(3000);
}

TEST_F(ProgramTest, ScreenshotOfTheLiveDeskAndItsFailures)
{
    const QString dir = MakeInstallDir(server.get(), true);
    const QString png = dir + "/desk.png";
    TRun r = run(dir, {"-QRVUM", "--user", Seed("practice", "CustId"), "--password-file", passwordFile("practice"),
                       "--screenshot", png, "--size", "1280x800"});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // On success stdout carries only the absolute path of the screenshot.
    EXPECT_EQ(r.out.trimmed(), QFileInfo(png).absoluteFilePath());
    const QImage image(png);
    EXPECT_EQ(image.size(), QSize(1280, 800));
    EXPECT_TRUE(QFileInfo::exists(dir + "/user.cfg")) << "a successful login saves the user's choices";
    EXPECT_FALSE(r.err.contains("startup ")) << "the start-up milestones are off by default";

    // --timing prints "ready" once the quotes are painted; VANTREL_STARTUP_TRACE lists the
    // milestones of the start in their order, in milliseconds that never go back.
    r = run(dir, {"-QRVUM", "--user", Seed("practice", "CustId"), "--password-file", passwordFile("practice"),
                  "--screenshot", png, "--timing"}, 60000, "offscreen", {"VANTREL_STARTUP_TRACE"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.split('\n').first(), "ready");
    QStringList steps;
    double last = 0;
    // Each trace line has the form "startup <step words> <ms>". For "startup login dialog 123.4",
    // the step is "login dialog" and the time is 123.4, which must not be smaller than the
    // previous line's time.
    for (const QString &line : r.err.split('\n')) {
        if (!line.startsWith("startup "))
            continue;
        const QStringList parts = line.split(' ', Qt::SkipEmptyParts);
        const double ms = parts.last().toDouble();
        EXPECT_GE(ms, last) << line.toStdString();
        last = ms;
        steps << parts.mid(1, parts.size() - 2).join(' ');
    }
    // The paints come whenever the event loop turns, between the start-up's own steps.
    const int painted = steps.indexOf("quote list painted"), ready = steps.indexOf("ready");
    EXPECT_TRUE(painted > steps.indexOf("shown") && ready >= painted) << r.err.toStdString();
    // The paint and ready steps are removed because their place depends on when the event loop
    // turns. The remaining steps must appear in this fixed order.
    steps.removeAll("quote list painted");
    steps.removeAll("ready");
    EXPECT_EQ(steps, QStringList({"main", "application", "icon", "controller", "login dialog", "logged in",
                                  "account loaded", "main window", "shown", "start-up sequence", "quotes started",
                                  "chart requested"}))
        << r.err.toStdString();

    // A wrong password: the login's message and a failing status.
    QFile::remove(png);
    const QString wrong = testsupport::tempDir() + "/wrong";
    QFile f(wrong);
    f.open(QIODevice::WriteOnly);
    f.write("not-the-password\n");
    f.close();
    r = run(dir, {"-QRVUM", "--user", Seed("practice", "CustId"), "--password-file", wrong, "--screenshot", png});
    // A refused login ends with status 1 and the server's message on stderr.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QString::fromUtf8("密码错误"))) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(png));

    // A missing password file is a bad argument.
    r = run(dir, {"-QRVUM", "--user", "DM000001", "--password-file", dir + "/none", "--screenshot", png});
    // Status 2 stands for a bad argument, here a password file that does not exist.
    EXPECT_EQ(r.exitCode, 2);
}

TEST_F(ProgramTest, DebugTakesTheServerFromCntConfigIni)
{
    // The distribution file points at a port nobody listens on; CntConfig.ini at the server.
    const QString dir = MakeInstallDir(server.get(), true);
    TSoftDistribution dst;
    ASSERT_TRUE(dst.LoadFromFile(dir + "/Distribution.dst"));
    const quint16 silent = testsupport::freePort();
    // Both trade ports are silent, and TradeHostB is set to TradeHost, so either line fails
    // without the DEBUG switch.
    dst.TradePort = dst.TradePort2 = silent;
    dst.TradeHostB = dst.TradeHost;
    ASSERT_TRUE(dst.SaveToFile(dir + "/Distribution.dst"));
    // --timeout 30 bounds how long each run may wait for the silent server.
    const QStringList common{"--user", Seed("practice", "CustId"), "--password-file", passwordFile("practice"),
                             "--screenshot", dir + "/desk.png", "--timeout", "30"};

    TRun r = run(dir, QStringList{"-QRVUM"} + common);
    EXPECT_EQ(r.exitCode, 1) << "without DEBUG the distribution file's silent server is used";
    EXPECT_FALSE(r.err.isEmpty());

    // A backslash lead and lower case still count as the DEBUG switch.
    r = run(dir, QStringList{"\\debug", "/QRVUM"} + common);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(dir + "/desk.png"));
}

TEST_F(ProgramTest, ScreenshotModeEndsWithStatus4WhenTheAccountLogsInElsewhere)
{
    // The chart's history server accepts and never answers, so the screenshot keeps
    // waiting for the chart while the account logs in elsewhere.
    const QString dir = MakeInstallDir(server.get(), true);
    QTcpServer silentHistory;
    // The listener takes a free local port, accepts connections, and never replies.
    ASSERT_TRUE(silentHistory.listen(QHostAddress::LocalHost));
    QFile ini(dir + "/CntConfig.ini");
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    QString text = QString::fromLatin1(ini.readAll());
    ini.close();
    // Only the TickCenter_Port line is rewritten, so trading still uses the demo server while
    // chart history goes to the silent listener.
    text.replace(QString("TickCenter_Port=%1").arg(server->HistoryPort()), QString("TickCenter_Port=%1").arg(silentHistory.serverPort()));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(text.toLatin1());
    ini.close();

    QProcess p;
    p.setWorkingDirectory(dir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VANTREL_NO_KEYRING", "1");
    env.insert("VANTREL_STARTUP_TRACE", "1"); // tells when the desk waits for its chart
    p.setProcessEnvironment(env);
    p.start(dir + "/vantrel", {"DEBUG", "-QRVUM", "--user", Seed("practice", "CustId"), "--password-file",
                               passwordFile("practice"), "--screenshot", dir + "/desk.png", "--timeout", "40"});
    ASSERT_TRUE(p.waitForStarted(5000));
    // The desk is up and waits for its chart; then the same account logs in from here.
    QByteArray errors;
    // Each read drains stderr, so everything read is kept in errors and joined with the rest after
    // the process ends.
    ASSERT_TRUE(WaitFor([&] {
        errors += p.readAllStandardError();
        return errors.contains("startup chart requested");
    }, 20000)) << errors.toStdString();
    auto other = desktest::MakeController(dir);
    int line = 0, serverNo = 0;
    QString msg;
    // A second controller logs in the same account. The server then logs the running desk out.
    ASSERT_TRUE(other->Login(Seed("practice", "CustId"), Seed("practice", "Password"), 0, line, serverNo, msg)) << msg.toStdString();
    ASSERT_TRUE(p.waitForFinished(20000)) << "the desk ends when the server logs it out";
    // Being logged out elsewhere ends the screenshot mode with status 4 and no screenshot.
    EXPECT_EQ(p.exitCode(), 4);
    const QString err = QString::fromLocal8Bit(errors + p.readAllStandardError());
    EXPECT_TRUE(err.contains(QString::fromUtf8("您的账户已在别处登录"))) << err.toStdString();
    EXPECT_TRUE(err.contains("logged the account out")) << err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir + "/desk.png"));
    QFile log(dir + "/vantrel.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("the server logged the account out")) << "the log line";
}
