// vantrel-cli: a headless trading client over the desk's own controller.
#include "CliSession.h"

#include "foundation/Log.h"
#include "platform/Version.h"

#include <CLI/CLI.hpp>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <memory>

// Reads the command line with CLI11, creates the Qt application and checks and converts the
// options into a TCliOptions. It then hands that TCliOptions to TCliSession, and the value Run
// returns becomes the process exit status.
int main(int argc, char **argv)
{
    CLI::App cli{"Vantrel Trade System command-line client"};
    // Asks for exactly one subcommand, so once parsing succeeds, get_subcommands().front() below
    // always names the command to run.
    cli.require_subcommand(1);
    cli.set_version_flag("--version", std::string("vantrel-cli ") + vantrel::VersionText());
    // Options are first read into std::string locals and turned into QString only after parsing,
    // when the rest of the checks can run.
    std::string dst, host, proxy, user, password, passwordFile;
    int port = 0, tickPort = 0;
    bool live = false;
    cli.add_option("--dst", dst, "distribution file (servers are probed as the desk does)");
    cli.add_option("--host", host, "trading server address (direct connection)");
    cli.add_option("--port", port, "trading port (direct connection)");
    // When no quote port is given, the default (port + 1) is worked out below, not by CLI11.
    cli.add_option("--tick-port", tickPort, "quote port (direct connection; default port + 1)");
    std::string historyHost;
    int historyPort = 0;
    cli.add_option("--history-host", historyHost, "chart-data server address (default: the trading host, or the distribution's)");
    cli.add_option("--history-port", historyPort, "chart-data port (default: port + 2, or the distribution's)");
    cli.add_option("--proxy", proxy, "http|socks4|socks5://[user[:pass]@]host:port");
    cli.add_option("--user", user, "account")->required();
    auto *pw = cli.add_option("--password", password, "password");
    auto *pwFile = cli.add_option("--password-file", passwordFile, "file whose first line is the password");
    // Passing both password options is a parse error, so the process exits with status 2.
    pw->excludes(pwFile);
    cli.add_flag("--live", live, "live account (default: practice)");
    double timeoutSeconds = 60;
    // The value is in seconds and is range-checked here. It becomes milliseconds further down,
    // where the maximum of 86400 s gives 86,400,000, which still fits in an int.
    cli.add_option("--timeout", timeoutSeconds,
                   "seconds any command waits without an answer or data before it gives up with status 3 "
                   "(watch, quotes and bars --follow run as long as data flows)")
        ->capture_default_str()->check(CLI::Range(0.1, 86400.0));

    // Some command arguments are bound straight into o. Those shared by several subcommands with
    // different meanings go through the locals below.
    TCliOptions o;
    // One set of locals serves every subcommand, since only one subcommand can run per call.
    std::string symbol, billId, from, to;
    double qty = 0;
    cli.add_subcommand("login", "log in, load the account and print the customer");
    cli.add_subcommand("positions", "print the open positions");
    cli.add_subcommand("pending", "print the pending orders");
    cli.add_subcommand("products", "print the products offered");
    auto *hist = cli.add_subcommand("history", "print the closed trades of a period");
    hist->add_option("--from", from, "YYYY-MM-DD")->required();
    hist->add_option("--to", to, "YYYY-MM-DD")->required();
    auto *q = cli.add_subcommand("quotes", "print ticks as JSON lines");
    q->add_option("--count", o.count, "stop after N ticks");
    q->add_option("--seconds", o.seconds, "stop after S seconds");
    // Registers buy and sell with the same arguments. Only the subcommand name, copied into
    // o.command, tells them apart.
    for (const char *side : {"buy", "sell"}) {
        auto *s = cli.add_subcommand(side, std::string(side) + " at market, or place a pending order with --entry");
        s->add_option("symbol", symbol, "product")->required();
        s->add_option("qty", qty, "quantity in lots")->required();
        s->add_option("--stop", o.stop, "stop price");
        s->add_option("--limit", o.limit, "limit price");
        s->add_option("--entry", o.entry, "entry price of a pending order");
        auto *so = s->add_flag("--stop-order", o.stopOrder, "pending stop order");
        auto *lo = s->add_flag("--limit-order", o.limitOrder, "pending limit order");
        // A pending order is either a stop or a limit order, never both.
        so->excludes(lo);
    }
    auto *c = cli.add_subcommand("close", "close a position, wholly or QTY lots");
    c->add_option("billid", billId, "position")->required();
    // qty is optional for close and stays 0 when left out.
    c->add_option("qty", qty, "lots to close (default: all)");
    auto *m = cli.add_subcommand("modify", "change a position's stop/limit or a pending order's price");
    m->add_option("billid", billId, "bill")->required();
    m->add_option("--stop", o.stop, "new stop");
    m->add_option("--limit", o.limit, "new limit");
    m->add_option("--price", o.price, "new entry price (pending orders)");
    auto *x = cli.add_subcommand("cancel", "delete a pending order");
    x->add_option("billid", billId, "pending order")->required();
    auto *tr = cli.add_subcommand("trail", "trail a position's stop PIPS behind the market while this runs (the desk's trailing stop)");
    tr->add_option("billid", billId, "position")->required();
    tr->add_option("pips", o.pips, "distance in pips, at least the product's minimum stop distance")->required();
    tr->add_option("--seconds", o.seconds, "stop after S seconds (default: until interrupted or the position is closed)");
    auto *ca = cli.add_subcommand("close-all", "close every open position, or those of SYMBOL, each by its own request");
    ca->add_option("symbol", symbol, "only the positions of this product");
    cli.add_subcommand("watch", "print every pushed notice as a JSON line until interrupted");
    auto *b = cli.add_subcommand("bars", "print the chart bars of a product (JSON lines, or CSV for vantrel-formula)");
    b->add_option("symbol", symbol, "product")->required();
    b->add_option("period", o.period, "minutes: 1, 5, 15, 30, 60, 240, 1440, 10080 or 43200")->required();
    b->add_option("--count", o.count, "print the newest N bars (default 1500, what a chart loads)");
    b->add_option("--follow", o.follow, "extend the bars by live ticks for SECONDS before printing");
    b->add_flag("--csv", o.csv, "print date,time,open,high,low,close as CSV");
    std::string png, size, templateNames, style = "candle", library;
    auto *ch = cli.add_subcommand("chart", "draw the chart of a product and period (minutes) into a PNG picture");
    ch->add_option("symbol", symbol, "product")->required();
    ch->add_option("period", o.period, "minutes: 1, 5, 15, 30, 60, 240, 1440, 10080 or 43200")->required();
    ch->add_option("--png", png, "picture to write")->required();
    ch->add_option("--size", size, "WxH in pixels (default 1200x800)");
    // The option pointer is kept so that later code can tell "--template not given" apart from
    // "--template given with an empty value".
    auto *templateOption =
        ch->add_option("--template", templateNames, "indicators separated by ';' (default: chartind.dat, else MA)");
    ch->add_option("--bars", o.bars, "show the newest N bars, as wide as they fit");
    ch->add_option("--style", style, "candle, bar (open-high-low-close) or line (closes)")->check(CLI::IsMember({"candle", "bar", "line"}));
    ch->add_option("--library", library, "indicator library (default: the installed Chart.ind with your changes)");

    // For --help, --version and real errors, cli.exit prints the text and returns a code. 0 (help
    // or version) passes through, and any other code becomes ExitBadArguments.
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        const int rc = cli.exit(e);
        return rc == 0 ? 0 : ExitBadArguments;
    }

    // The chart command lays out real widgets: it runs offscreen unless told otherwise.
    const bool widgets = cli.get_subcommands().front()->get_name() == "chart";
    if (widgets && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Only chart needs a widget-capable QApplication. Every other command runs on a plain
    // QCoreApplication.
    std::unique_ptr<QCoreApplication> app = widgets ? std::make_unique<QApplication>(argc, argv)
                                                    : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vantrel-cli"));
    QCoreApplication::setApplicationVersion(QLatin1String(vantrel::VersionText()));
    WriteStartLine(QStringLiteral("vantrel-cli"));

    // "1024x768" splits into two parts and both parse as integers. A value like "1024" gives a
    // single part, so width stays 0 and the check fails. Either side outside 200..8000 (width) or
    // 150..8000 (height) also gives status 2.
    if (!size.empty()) {
        const QStringList wh = QString::fromStdString(size).split(QLatin1Char('x'));
        bool okW = false, okH = false;
        o.width = wh.size() == 2 ? wh[0].toInt(&okW) : 0;
        o.height = wh.size() == 2 ? wh[1].toInt(&okH) : 0;
        if (!okW || !okH || o.width < 200 || o.height < 150 || o.width > 8000 || o.height > 8000) {
            std::fprintf(stderr, "vantrel-cli: --size wants WxH between 200x150 and 8000x8000\n");
            return ExitBadArguments;
        }
    }
    // 0 is allowed and means "as many bars as fit". Only negative values are refused.
    if (o.bars < 0) {
        std::fprintf(stderr, "vantrel-cli: --bars wants a positive count\n");
        return ExitBadArguments;
    }
    o.png = QString::fromStdString(png);
    // If --template is absent, the string stays null and the session falls back to chartind.dat.
    // If it is given, the text is used as it is.
    o.templateNames = templateOption->count() > 0 ? QString::fromStdString(templateNames) : QString();
    // An empty --template value is forced to a non-null empty string, so it still counts as given
    // and does not fall back the way a missing option does.
    if (templateOption->count() > 0 && o.templateNames.isNull()) o.templateNames = QLatin1String("");
    o.style = QString::fromStdString(style);
    o.library = QString::fromStdString(library);

    // Only the first line of the file is used. trimmed() strips the newline and surrounding
    // spaces, and an empty file gives an empty password.
    if (!passwordFile.empty()) {
        QFile f(QString::fromStdString(passwordFile));
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "vantrel-cli: cannot read the password file %s\n", passwordFile.c_str());
            return ExitBadArguments;
        }
        o.password = QString::fromUtf8(f.readLine()).trimmed();
    } else {
        o.password = QString::fromStdString(password);
    }
    // The two connection modes are mutually exclusive. Giving both --dst and --host, or neither,
    // is an argument error.
    if (dst.empty() == host.empty()) {
        std::fprintf(stderr, "vantrel-cli: give either --dst FILE or --host H --port P\n");
        return ExitBadArguments;
    }
    // A direct connection has no default trading port, so --host alone is refused.
    if (!host.empty() && port <= 0) {
        std::fprintf(stderr, "vantrel-cli: --host needs --port\n");
        return ExitBadArguments;
    }
    o.dst = QString::fromStdString(dst);
    o.host = QString::fromStdString(host);
    o.port = port;
    // Example for a direct connection: --port 5000 with no --tick-port gives a quote port of 5001.
    o.tickPort = tickPort > 0 ? tickPort : port + 1;
    o.historyHost = QString::fromStdString(historyHost);
    // With --host and --port 5000, the chart-data port defaults to 5002. With --dst it stays 0,
    // which TCliOptions treats as "use the distribution's port".
    o.historyPort = historyPort > 0 ? historyPort : (host.empty() ? 0 : port + 2);
    o.proxy = QString::fromStdString(proxy);
    o.user = QString::fromStdString(user);
    o.live = live;
    // The subcommand name, such as "close-all", becomes the command the session dispatches on.
    o.command = QString::fromStdString(cli.get_subcommands().front()->get_name());
    o.symbol = QString::fromStdString(symbol);
    o.billId = QString::fromStdString(billId);
    o.qty = qty;
    o.from = QString::fromStdString(from);
    // Example: --timeout 2.5 becomes 2500 ms, the longest any single wait may go without an answer
    // or data.
    o.timeoutMs = int(timeoutSeconds * 1000);
    o.to = QString::fromStdString(to);
    // The session keeps its own copy of the options. Run returns one of the TExit values, or 0 on
    // success.
    TCliSession session(o);
    return session.Run();
}
