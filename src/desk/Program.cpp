/*
 * Starts the desk program. It reads the command line, answers --help and --version, and ends
 * silently without its start switch; otherwise it runs either the screenshot mode or the
 * interactive loop of login dialog and main window. One controller (TAppDM) is made and kept
 * across log-outs. Each round makes a fresh login dialog and, after a login, a fresh TfrmExplorer,
 * runs the application's event loop, and on a log-out drops the window and logs the controller out
 * before asking again. Exit codes: 0 done, 1 login failed, 2 bad options or password file, 3 no
 * screenshot made, or the window's code for a server log-out.
 */
#include "Program.h"

#include "DeskApplication.h"
#include "DeskArt.h"
#include "Explorer.h"
#include "LoginX.h"
#include "StartupTrace.h"
#include "StartupWarmUp.h"
#include "app/AppDM.h"
#include "chart/QXChartXMng.h"
#include "chart/StockChart.h"
#include "dialogs/MessageBoxes.h"
#include "foundation/AppPaths.h"
#include "foundation/Log.h"
#include "foundation/ToolsUtils.h"
#include "grids/OrderGridS.h"
#include "grids/RateGrid.h"
#include "uikit/SaveImage.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace {
const char *const kTitle = "Vantrel Trade System";

void printError(const QString &text)
{
    std::fprintf(stderr, "vantrel: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

// Calls back on every paint event of a widget.
class TPaintWatch : public QObject
{
public:
    // The filter returns false, so the widget still paints after the callback has run.
    TPaintWatch(QWidget *widget, std::function<void()> onPaint)
        : m_onPaint(std::move(onPaint))
    {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            m_onPaint();
        return false;
    }

private:
    std::function<void()> m_onPaint;
};

// The screenshot mode: log in without showing the login dialog, show the desk, wait until
// its quotes, positions and first chart are current, save it.
int runScreenshot(TDeskApplication &app, TAppDM &dm, TStartupWarmUp &warmUp, const TDeskOptions &options,
                  const QString &password)
{
    // The second hook answers every question with false.
    app.SetShowErrors(false);
    // Messages go to standard error; there is no one to answer a question.
    SetDialogHooks([](void *, const QString &text) { printError(text); }, [](void *, const QString &) { return false; });
    // trimmed: a password of only spaces counts as missing. The exit code 2 is the same as for a
    // bad option.
    if (options.user.isEmpty() || password.trimmed().isEmpty()) {
        printError(QStringLiteral("--screenshot needs --user and a password (--password-file)"));
        return 2;
    }
    {
        warmUp.WaitForFonts();
        // The dialog lives in its own scope, so it is destroyed before the main window is built.
        TfrmLoginX login(dm);
        login.Prefill(options.user, password, options.live);
        // Running the command accepts the market-entry agreement, if the operator has one.
        if (auto *agree = login.findChild<QCheckBox *>(QStringLiteral("chbConfirm")))
            agree->setChecked(true);
        StartupTrace::Mark("login dialog");
        // False when the checks, the login or the account load fail; the mode exits with 1.
        if (!login.Login())
            return 1;
    }
    TfrmExplorer explorer(dm);
    StartupTrace::Mark("main window");
    explorer.resize(options.size);
    explorer.show();
    StartupTrace::Mark("shown");
    // Current: the start-up ran, a tick arrived and was shown, the positions are listed,
    // the first chart has its history (when there is a product to chart).
    const auto current = [&] {
        const vantrel::chart::TfrmStockChart *chart = explorer.Charts()->ActiveChart();
        const bool chartReady = dm.Products.Count() == 0 || (chart && !chart->Symbol().isEmpty() && chart->Loaded());
        return explorer.StartupDone() && dm.Products.LastTickTime != 0 && chartReady
            && explorer.Positions()->DataRowCount() == dm.OpenBills.Count();
    };
    QElapsedTimer clock;
    clock.start();
    // A local event loop keeps ticks and receipts flowing while the 20 ms poll checks whether the
    // desk is current.
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(20);
    bool timedOut = false;
    // --timing: "ready" when the quote list paints with a tick applied (the first quotes
    // on screen), seen at the paint itself.
    bool ready = !options.timing;
    bool painted = false;
    TPaintWatch watch(explorer.Quotes()->viewport(), [&] {
        if (!painted) {
            painted = true;
            StartupTrace::Mark("quote list painted");
        }
        if (!ready && dm.Products.LastTickTime != 0) {
            ready = true;
            StartupTrace::Mark("ready");
            std::printf("ready\n");
            std::fflush(stdout);
        }
    });
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (current() && ready) {
            loop.quit();
        } else if (clock.elapsed() > options.timeoutSeconds * 1000) {
            timedOut = true;
            loop.quit();
        }
    });
    poll.start();
    loop.exec();
    // Checked after each wait, because the server can log the account out while the loop runs.
    if (explorer.Terminating()) {
        printError(QStringLiteral("the server logged the account out (it logged in elsewhere)"));
        return TfrmExplorer::kServerLogoutExitCode;
    }
    if (timedOut) {
        printError(QStringLiteral("the desk did not become current within %1 s (quotes %2, chart %3)")
                       .arg(options.timeoutSeconds)
                       .arg(dm.Products.LastTickTime != 0 ? QStringLiteral("yes") : QStringLiteral("no"))
                       .arg(explorer.Charts()->ActiveChart() && explorer.Charts()->ActiveChart()->Loaded()
                                ? QStringLiteral("loaded")
                                : QStringLiteral("not loaded")));
        return 3;
    }
    // Two refreshes of the grids and one of the chart, so the picture shows the last ticks.
    poll.stop();
    // The poll is stopped, so this loop ends only on the single shot, after three tick-refresh
    // intervals.
    QTimer::singleShot(3 * kTickRefreshMs, &loop, &QEventLoop::quit);
    loop.exec();
    if (explorer.Terminating()) {
        printError(QStringLiteral("the server logged the account out (it logged in elsewhere)"));
        return TfrmExplorer::kServerLogoutExitCode;
    }
    if (!SaveImageAtomically(explorer.grab().toImage(), options.screenshot, "PNG")) {
        printError(QStringLiteral("cannot write %1").arg(options.screenshot));
        return 3;
    }
    // On success the absolute path of the picture is the only line written to standard output
    // (besides "ready" with --timing).
    std::printf("%s\n", QFileInfo(options.screenshot).absoluteFilePath().toLocal8Bit().constData());
    return 0;
}
} // namespace

bool HasSwitch(const QStringList &args, const QString &name)
{
    for (const QString &arg : args) {
        // A one-character argument cannot be a switch. The lead may be -, / or \, and the rest is
        // compared without case: -debug, /DEBUG and \Debug all match DEBUG, but --DEBUG does not,
        // since its rest is "-DEBUG".
        if (arg.size() < 2)
            continue;
        const QChar lead = arg.front();
        if ((lead == QLatin1Char('-') || lead == QLatin1Char('/') || lead == QLatin1Char('\\'))
            && arg.mid(1).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

TDeskOptions ParseDeskOptions(const QStringList &args)
{
    TDeskOptions o;
    o.debug = HasSwitch(args, QStringLiteral("DEBUG"));
    // The debug switch starts the desk by itself.
    o.allowed = o.debug || HasSwitch(args, QStringLiteral("QRVUM"));
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // Takes the next argument as the value and moves i past it. At the end of the list it
        // records an error and leaves the target unchanged. Each error replaces the one before, so
        // only the last is reported.
        const auto value = [&](QString &into) {
            if (i + 1 >= args.size()) {
                o.error = QStringLiteral("%1 needs a value").arg(a);
                return;
            }
            into = args[++i];
        };
        if (a == QLatin1String("--user")) {
            value(o.user);
        } else if (a == QLatin1String("--password-file")) {
            value(o.passwordFile);
        } else if (a == QLatin1String("--dst")) {
            value(o.distributionFile);
        } else if (a == QLatin1String("--live")) {
            o.live = true;
        } else if (a == QLatin1String("--screenshot")) {
            value(o.screenshot);
        } else if (a == QLatin1String("--size")) {
            QString text;
            value(text);
            // "1600x960" gives 1600 and 960. "1600" alone gives one part and fails, and text that
            // is not a number becomes 0 and fails the lower bound. On failure o.size keeps its
            // default.
            const QStringList wh = text.split(QLatin1Char('x'));
            const int w = wh.value(0).toInt(), h = wh.value(1).toInt();
            if (wh.size() != 2 || w < 640 || h < 400 || w > 8000 || h > 8000)
                o.error = QStringLiteral("--size must be WxH, at least 640x400");
            else
                o.size = QSize(w, h);
        } else if (a == QLatin1String("--timing")) {
            o.timing = true;
        } else if (a == QLatin1String("--timeout")) {
            QString text;
            value(text);
            bool ok = false;
            // Rejects text that is not a number and zero or negative counts, for example "abc",
            // "0" or "-5".
            o.timeoutSeconds = text.toInt(&ok);
            if (!ok || o.timeoutSeconds <= 0)
                o.error = QStringLiteral("--timeout must be a number of seconds");
        }
        // Anything else (the switches, arguments of the platform) is not ours.
    }
    return o;
}

bool ReadPasswordFile(const QString &file, QString &password, QString &error)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(file, f.errorString());
        return false;
    }
    // Only the first line is read, with a length bound. Trailing CR and LF are removed, so
    // "secret\r\n" becomes "secret"; spaces are kept, and an empty file gives an empty password.
    QByteArray line = f.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    password = QString::fromUtf8(line);
    return true;
}

QString DeskHelpText()
{
    return QStringLiteral(
        "Usage: vantrel -QRVUM [OPTIONS]\n"
        "The Vantrel Trade System trading desk: quotes, charts, orders and positions of a\n"
        "dealing-desk account. It starts only with its start switch (as the desktop menu\n"
        "starts it); without it the program ends at once.\n"
        "\n"
        "Options:\n"
        "  -QRVUM                 start the desk\n"
        "  -DEBUG                 start the desk with the server addresses of CntConfig.ini\n"
        "  --dst FILE             the distribution file to use (default: beside the program,\n"
        "                         else /etc/vantrel/Distribution.dst)\n"
        "  --user ID              the account filled in at login\n"
        "  --password-file FILE   read the password from the first line of FILE (or a pipe)\n"
        "  --live                 the live account type (default: practice)\n"
        "  --screenshot PNG       log in, save the desk as a picture and exit\n"
        "  --size WxH             the desk's size for --screenshot (default 1600x960)\n"
        "  --timeout S            seconds --screenshot waits for the desk (default 60)\n"
        "  --timing               with --screenshot: print \"ready\" at the first quotes\n"
        "  --help                 show this text and exit\n"
        "  --version              show the version and exit\n"
        "\n"
        "Files: user.cfg, your indicator changes (Chart.ind) and chart template\n"
        "(chartind.dat) in ~/.config/vantrel; the log in ~/.local/state/vantrel.\n");
}

int VantrelMain(int argc, char **argv, const char *version)
{
    StartupTrace::Mark("main");
    QStringList args;
    // The program's own name, argv[0], is skipped.
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // --help and --version answer without the start switch.
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("--version"))) {
        // When both are given, the help text is printed.
        const QString text = args.contains(QLatin1String("--help"))
            ? DeskHelpText()
            : QStringLiteral("vantrel %1\n").arg(QLatin1String(version));
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return 0;
    }
    const TDeskOptions options = ParseDeskOptions(args);
    // Without its start switch the program ends at once: no window, nothing written.
    if (!options.allowed)
        return 0;
    if (!options.error.isEmpty()) {
        printError(options.error);
        return 2;
    }
    // The screenshot mode needs no screen.
    if (!options.screenshot.isEmpty() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
        && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // Loads the font configuration alongside the application's set-up.
    TStartupWarmUp warmUp;
    TDeskApplication app(argc, argv);
    StartupTrace::Mark("application");
    const QString icon = TAppFolders::Current().DataFile(QStringLiteral("qrv.ico"));
    // The icon file in the data folder wins; the built-in icon set is the fallback.
    QApplication::setWindowIcon(QFileInfo::exists(icon) ? QIcon(icon) : DeskArt::AppIconSet());
    QCoreApplication::setApplicationName(QLatin1String(kTitle));
    QCoreApplication::setApplicationVersion(QLatin1String(version));
    WriteStartLine(QLatin1String(kTitle));
    StartupTrace::Mark("icon");

    QString password;
    if (!options.passwordFile.isEmpty()) {
        QString error;
        if (!ReadPasswordFile(options.passwordFile, password, error)) {
            printError(error);
            return 2;
        }
    }

    TAppDM::TOptions dmOptions;
    dmOptions.debugMode = options.debug;
    dmOptions.distributionFile = options.distributionFile;
    TAppDM dm(dmOptions);
    StartupTrace::Mark("controller");
    // The screenshot mode returns here, so the message-box hooks and the preloaded login picture
    // below are used only by the interactive desk.
    if (!options.screenshot.isEmpty())
        return runScreenshot(app, dm, warmUp, options, password);

    InstallMessageBoxHooks(&dm.Resources);
    // The login dialog is shown: its picture is read meanwhile, and while it waits for its
    // user the main window's fonts and pictures are prepared.
    warmUp.PreloadPicture(dm.Folders().DataFile(QStringLiteral("login.png")));
    // A log-out brings the login dialog back (its language can be changed there); the
    // program ends when the login is cancelled or the desk is closed.
    for (bool first = true;; first = false) {
        std::unique_ptr<TfrmExplorer> explorer;
        {
            warmUp.WaitForFonts();
            TfrmLoginX login(dm);
            if (first) {
                warmUp.StartIdleWork();
                if (!options.user.isEmpty())
                    login.Prefill(options.user, password, options.live);
                // Only the first dialog gets the command line's account. The password is
                // overwritten and cleared here, so later rounds after a log-out start empty.
                password.fill(QLatin1Char(' '));
                password.clear();
            }
            const bool loggedIn = login.ShowLogin();
            // What is not prepared by now the main window does itself.
            if (first)
                warmUp.StopIdleWork();
            // The main window is built while the dialog still exists; the dialog is destroyed at
            // the end of this scope, before the window is shown.
            if (loggedIn)
                explorer = std::make_unique<TfrmExplorer>(dm);
        }
        // The login was cancelled or failed: the program ends.
        if (!explorer)
            return 0;
        // A log-out request leaves the event loop with 0, and LoggedOut then decides whether the
        // login dialog comes back.
        QObject::connect(explorer.get(), &TfrmExplorer::LogoutRequested, &app, [] { QCoreApplication::exit(0); });
        explorer->ShowAsLeft();
        const int status = app.exec();
        // Closing the desk without a log-out ends the program with the event loop's status.
        if (!explorer->LoggedOut())
            return status;
        // The window is destroyed before the controller logs out, so it no longer uses the
        // account's state.
        explorer.reset();
        dm.Logout();
    }
}
