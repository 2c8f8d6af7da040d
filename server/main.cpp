// vantrel-server: the demo dealing desk. Parses the command line, starts the desk in the
// Qt event loop and stops it cleanly on SIGINT or SIGTERM.
#include "DemoServer.h"

#include "foundation/Log.h"
#include "platform/Version.h"

#include <CLI/CLI.hpp>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Both ends of the signal pipe: the handler writes to [1] and the event loop watches [0]. Both
// stay -1 until installSignalPipe has created the pipe.
int g_signalPipe[2] = {-1, -1};

// Runs for SIGINT and SIGTERM. The write result is ignored because the write end is non-blocking:
// when the pipe is full the write fails instead of blocking inside the handler. The bytes already
// waiting in the pipe wake the loop anyway.
void onSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here: wake the event loop through the pipe.
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// Creates the pipe, makes both ends non-blocking, then installs the handler for both signals. It
// returns false when the pipe or either sigaction fails. It must run before the notifier is built
// on g_signalPipe[0].
bool installSignalPipe()
{
    if (::pipe(g_signalPipe) != 0)
        return false;
    // Non-blocking on both ends has two effects. The handler's write can never stall the process,
    // and the drain loop in the notifier stops when read returns -1 on an empty pipe instead of
    // waiting.
    for (int fd : g_signalPipe)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls that the signal interrupts, so they do not fail with EINTR.
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

// Many clients need many descriptors: the soft open-file limit is raised to the hard one
// (or set to the limit asked for, when it is lower).
void raiseOpenFileLimit(int wanted)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    // Worked example with a hard limit of 4096. When nothing is asked, the soft limit becomes
    // 4096. When --open-file-limit is 1024, it becomes 1024. When 8192 is asked, it stays 4096.
    // With an unlimited hard limit and nothing asked, the target is RLIM_INFINITY.
    rlim_t target = limit.rlim_max;
    if (wanted > 0 && (target == RLIM_INFINITY || rlim_t(wanted) < target))
        target = rlim_t(wanted);
    // Already at the target, so setrlimit is skipped.
    if (target == limit.rlim_cur)
        return;
    limit.rlim_cur = target;
    // A refusal is only reported; startup goes on with the old limit.
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        std::fprintf(stderr, "vantrel-server: cannot set the open-file limit to %llu\n", (unsigned long long)target);
}

} // namespace

// Order of steps: parse the command line, build the Qt application, copy the parsed values into
// options, raise the descriptor limit, set the log, install the signal pipe, start the server, run
// the loop, then stop the server.
int main(int argc, char **argv)
{
    TServerOptions options;
    // The host strings start from the option defaults, so capture_default_str shows them in the
    // help.
    std::string state, seed, distribution, config, host = options.hostA.toStdString(), hostB = options.hostB.toStdString();
    // -1 survives only when --tick-rate is absent, because the check refuses negative values. The
    // server then gets -1, for which the help text states the default rate.
    double tickRate = -1;

    CLI::App cli{"vantrel-server: the demo dealing desk for the Vantrel Trade System client.\n"
                 "Serves trading, quotes, bar history and news on loopback ports; keeps its state in a SQLite file."};
    cli.set_version_flag("--version", std::string("vantrel-server ") + vantrel::VersionText());
    cli.add_option("--state", state, "SQLite file holding accounts, bills, history, funds and mails (created when missing)")->required();
    cli.add_option("--seed", seed, "ini file with the desk's products, companies and demo accounts")->required()->check(CLI::ExistingFile);
    cli.add_option("--write-distribution", distribution, "write a Distribution.dst pointing at this server, then keep running");
    cli.add_option("--write-config", config, "write the server section of a client CntConfig.ini (debug mode) with these ports");
    cli.add_option("--trade-port", options.tradePort, "trading port")->capture_default_str();
    cli.add_option("--quote-port", options.quotePort, "quote port")->capture_default_str();
    cli.add_option("--history-port", options.historyPort, "bar-history port")->capture_default_str();
    cli.add_option("--news-port", options.newsPort, "HTTP news port")->capture_default_str();
    cli.add_option("--host", host, "loopback address of line A")->capture_default_str();
    cli.add_option("--host-b", hostB, "loopback address of line B (the same as --host for one line)")->capture_default_str();
    cli.add_option("--tick-rate", tickRate, "ticks per second over all products (default: 3 per product; 0 freezes the feed)")->check(CLI::NonNegativeNumber);
    cli.add_option("--feed-seed", options.feedSeed, "seed of the price walk (default: from the clock)");
    std::string pricePath;
    cli.add_option("--price-path", pricePath,
                   "follow this file of \"SYMBOL BID ASK [WAIT_MS]\" lines, quoting each in turn (for tests and demonstrations; "
                   "use with --tick-rate 0 for a market that moves only along it)");
    std::vector<std::string> mails;
    cli.add_option("--mail", mails, "mail this text to every account at start (first line: subject; \\n: new line); repeatable")
        ->allow_extra_args(false);
    cli.add_option("--mail-every", options.mailEverySeconds, "mail a desk notice with a few quotes every S seconds to the clients that are ready")
        ->check(CLI::Range(1, 86400));
    std::string logFile;
    cli.add_option("--log", logFile, "log file (default: vantrel-server.log beside the program, or in ~/.local/state/vantrel when installed)");
    int openFileLimit = 0;
    // Time limits are taken in seconds, seeded from the millisecond defaults, and turned back into
    // milliseconds after parsing.
    double loginTimeout = options.loginTimeoutMs / 1000.0, idleTimeout = options.idleTimeoutMs / 1000.0,
           maxBehind = options.maxBehindMs / 1000.0;
    cli.add_option("--open-file-limit", openFileLimit, "descriptors the desk may use (default: the hard limit of the process)")
        ->check(CLI::Range(64, 1 << 20));
    cli.add_option("--max-connections-per-address", options.maxConnectionsPerAddress,
                   "connections one address may hold open on each port")->capture_default_str()->check(CLI::Range(1, 1 << 20));
    cli.add_option("--max-connections-per-port", options.maxConnectionsPerPort,
                   "connections the quote, bar-history and news ports may each hold (default: a quarter of the descriptors, "
                   "so the trading port always keeps room)")->check(CLI::Range(1, 1 << 20));
    cli.add_option("--login-timeout", loginTimeout, "seconds a trading connection has to log in")
        ->capture_default_str()->check(CLI::Range(0.1, 3600.0));
    cli.add_option("--idle-timeout", idleTimeout, "seconds of silence after which a connection is closed (clients send a keep-alive every 5 s)")
        ->capture_default_str()->check(CLI::Range(1.0, 86400.0));
    cli.add_option("--max-behind", maxBehind, "seconds a quote client may stay behind the feed, and a trading or bar-history "
                   "connection over its unsent-output cap, before it is disconnected")
        ->capture_default_str()->check(CLI::Range(0.1, 3600.0));
    double firstRequestTimeout = options.firstRequestTimeoutMs / 1000.0, frameTimeout = options.frameTimeoutMs / 1000.0,
           failedLoginDelay = options.failedLoginDelayMs / 1000.0;
    cli.add_option("--first-request-timeout", firstRequestTimeout, "seconds a bar-history connection has to send its first request")
        ->capture_default_str()->check(CLI::Range(0.1, 3600.0));
    cli.add_option("--frame-timeout", frameTimeout, "seconds a connection has to finish a frame it has started (every port)")
        ->capture_default_str()->check(CLI::Range(0.1, 3600.0));
    cli.add_option("--max-unsent-bytes", options.maxUnsentBytes,
                   "unsent answers of a trading or bar-history connection over which it is no longer read")
        ->capture_default_str()->check(CLI::Range(qint64(64 * 1024), qint64(1) << 32));
    cli.add_option("--max-failed-logins", options.maxFailedLogins, "failed logins after which a trading connection is closed (0: no limit)")
        ->capture_default_str()->check(CLI::Range(0, 1000));
    cli.add_option("--failed-login-delay", failedLoginDelay,
                   "seconds a login waits after the third failure of its account or address in a row; it doubles with each "
                   "further failure, up to 16 times (0: no delay)")
        ->capture_default_str()->check(CLI::Range(0.0, 60.0));
    cli.add_option("--registrations-per-hour", options.registrationsPerHour,
                   "practice accounts one address may register per hour (0: no limit)")
        ->capture_default_str()->check(CLI::Range(0, 1000000));
    // On a parse error, --help or --version, this returns from main before any Qt object exists.
    CLI11_PARSE(cli, argc, argv);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QLatin1String(vantrel::VersionText()));
    options.stateFile = QString::fromStdString(state);
    options.seedFile = QString::fromStdString(seed);
    options.distributionFile = QString::fromStdString(distribution);
    options.configFile = QString::fromStdString(config);
    options.hostA = QString::fromStdString(host);
    options.hostB = QString::fromStdString(hostB);
    options.tickRate = tickRate;
    options.pricePathFile = QString::fromStdString(pricePath);
    for (const std::string &m : mails)
        options.mails << QString::fromStdString(m);
    // Truncating conversion: 0.1 s gives 100 ms and 2.5 s gives 2500 ms. The range checks keep
    // every value within int; the largest is 86400 s, which gives 86,400,000 ms.
    options.loginTimeoutMs = int(loginTimeout * 1000);
    options.idleTimeoutMs = int(idleTimeout * 1000);
    options.maxBehindMs = int(maxBehind * 1000);
    options.firstRequestTimeoutMs = int(firstRequestTimeout * 1000);
    options.frameTimeoutMs = int(frameTimeout * 1000);
    options.failedLoginDelayMs = int(failedLoginDelay * 1000);
    // Raised before the server opens any socket or file.
    raiseOpenFileLimit(openFileLimit);
    // Set before WriteStartLine, so the start line already goes to the chosen file.
    if (!logFile.empty())
        SetLogFileName(QString::fromStdString(logFile));
    WriteStartLine(QStringLiteral("vantrel-server"));

    // Installed before Start. A signal that arrives during startup leaves a byte in the pipe, and
    // the loop quits as soon as exec begins.
    if (!installSignalPipe()) {
        std::fprintf(stderr, "vantrel-server: cannot install the signal handlers\n");
        return 1;
    }
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&app] {
        char buf[16];
        // Draining every byte turns several signals into one quit and keeps the notifier from
        // firing again for bytes already handled.
        while (::read(g_signalPipe[0], buf, sizeof buf) > 0) {
        }
        std::fprintf(stdout, "vantrel-server: stopping\n");
        std::fflush(stdout);
        // quit makes exec return. server.Stop then runs while the server object still exists.
        app.quit();
    });

    TDemoServer server(options);
    QString error;
    // When startup fails, its error text is printed and the process exits with 1, before the event
    // loop runs.
    if (!server.Start(&error)) {
        std::fprintf(stderr, "vantrel-server: %s\n", qPrintable(error));
        return 1;
    }
    std::fprintf(stdout, "%s\n", qPrintable(server.StartupLine()));
    std::fprintf(stdout, "vantrel-server: log file %s\n", qPrintable(LogFileName()));
    std::fflush(stdout);
    // The loop's exit code becomes the process status, after the server has stopped.
    const int rc = app.exec();
    server.Stop();
    std::fprintf(stdout, "vantrel-server: stopped\n");
    return rc;
}
