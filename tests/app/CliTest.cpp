// vantrel-cli as a user runs it, against the real demo server.
#include "support/DemoServerSuite.h"
#include "support/ProxyDaemons.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using testsupport::DemoServerProcess;

namespace {

// The exit status and the two output streams of one run of the command-line tool.
struct CliRun { int exit; QByteArray out; QByteArray err; };

class CliTest : public testsupport::DemoServerSuite
{
protected:

    // Runs the tool from the build directory and reads its output once it ends or the wait of
    // timeoutMs gives up.
    static CliRun cli(const QStringList &args, int timeoutMs = 60000)
    {
        QProcess p;
        p.start(QStringLiteral(VANTREL_BIN_DIR "/vantrel-cli"), args);
        p.waitForFinished(timeoutMs);
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }
    static QStringList practice(const QStringList &command)
    {
        // Prepends the distribution file and the practice account's id and password, so a command
        // reaches the suite's demo server as that account.
        return QStringList{"--dst", server->DistributionFile(), "--user", account("practice", "CustId"), "--password",
                           account("practice", "Password")}
            + command;
    }
};

} // namespace

TEST_F(CliTest, LoginPrintsTheAccountWithoutThePasswordDigest)
{
    const CliRun r = cli(practice({"login"}));
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    EXPECT_EQ(o.value("CustId").toString(), account("practice", "CustId"));
    EXPECT_TRUE(o.contains("Equity"));
    EXPECT_TRUE(o.contains("RiskRatio"));
    // The JSON must carry the account figures but no password field.
    EXPECT_FALSE(o.contains("password"));
}

TEST_F(CliTest, ExitStatusesAndMessages)
{
    // Exit 1 where the server turns a request down with the given message, 2 where the tool
    // rejects the arguments, and 3 where no server answers; an empty message checks only the
    // status.
    struct Case { QStringList args; int exit; const char *message; } cases[] = {
        {practice({"buy", "NOSUCH", "1"}), 1, "无效的商品品种."},
        {practice({"buy", "EURUSD", "0"}), 1, "无效的交易数量."},
        {practice({"sell", "GBPUSD", "1.13"}), 2, "the nearest allowed quantities are 1 or 2"},
        {practice({"buy", "GBPUSD", "0.5"}), 2, "the nearest allowed quantities are 1"},
        {practice({"close", "NOBILL", "1.5"}), 1, "无效的订单，操作失败."},
        {practice({"cancel", "NOBILL"}), 1, "无效的订单，操作失败."},
        {{"--dst", server->DistributionFile(), "--user", "DM000001", "--password", "wrong", "login"}, 1, "密码错误,登录失败"},
        {{"--host", "127.0.0.1", "--port", QString::number(testsupport::freePort()), "--user", "x", "--password", "y", "login"}, 3,
         "网络连接无效或操作超时"},
        {{"--user", "x", "login"}, 2, ""},
        {{"--dst", "/nonexistent/Distribution.dst", "--user", "x", "--password", "y", "login"}, 2, ""},
        {practice({"history", "--from", "2026-13-01", "--to", "2026-12-31"}), 2, ""},
        {practice({"frobnicate"}), 2, ""},
    };
    for (const Case &c : cases) {
        const CliRun r = cli(c.args);
        // The failing command line and its stderr are printed with the mismatch.
        EXPECT_EQ(r.exit, c.exit) << c.args.join(' ').toStdString() << "\n" << r.err.toStdString();
        if (*c.message) {
            // Every message is said once, not twice in a row.
            EXPECT_EQ(QString::fromUtf8(r.err).count(QString::fromUtf8(c.message)), 1) << r.err.toStdString();
        }
    }
}

TEST_F(CliTest, BuyListCloseAndQuotes)
{
    // Opens a GBPUSD position of quantity 1.
    const CliRun bought = cli(practice({"buy", "GBPUSD", "1"}));
    ASSERT_EQ(bought.exit, 0) << bought.err.toStdString();
    const QJsonObject receipt = QJsonDocument::fromJson(bought.out).object();
    // The receipt must report status 5001 and name the new position.
    EXPECT_EQ(receipt.value("Status").toInt(), 5001);
    const QString billId = receipt.value("BillId").toString();
    ASSERT_FALSE(billId.isEmpty());

    const CliRun listed = cli(practice({"positions"}));
    ASSERT_EQ(listed.exit, 0);
    bool found = false;
    for (const QJsonValue &v : QJsonDocument::fromJson(listed.out).array())
        found = found || v.toObject().value("BillId").toString() == billId;
    EXPECT_TRUE(found);

    // Closing the position leaves the account as the test found it.
    const CliRun closed = cli(practice({"close", billId}));
    EXPECT_EQ(closed.exit, 0) << closed.err.toStdString();

    const CliRun quotes = cli(practice({"quotes", "--count", "3"}));
    ASSERT_EQ(quotes.exit, 0);
    // quotes prints one JSON object per tick on its own line, and --count 3 stops after three
    // ticks.
    const QList<QByteArray> lines = quotes.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3);
    const QJsonObject tick = QJsonDocument::fromJson(lines[0]).object();
    for (const char *key : {"symbol", "bid", "ask", "high", "low", "time", "direction"})
        EXPECT_TRUE(tick.contains(key)) << key;
}

TEST_F(CliTest, MoneyIsPrintedInCentsAndPricesInTheProductsDigits)
{
    const CliRun bought = cli(practice({"buy", "USDJPY", "1"}));
    ASSERT_EQ(bought.exit, 0) << bought.err.toStdString();
    const QString billId = QJsonDocument::fromJson(bought.out).object().value("BillId").toString();
    // Decimals of a number as JSON writes it (the shortest text that reads back the same).
    const auto decimals = [](double v) {
        // Writes the value as a one-element compact array, such as [1.25], and strips the brackets
        // to keep the number's text.
        const QString shortest = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
        const qsizetype dot = shortest.indexOf('.');
        // Counts the digits after the dot: 1.25 gives 2, and a whole number gives 0.
        return dot < 0 ? 0 : int(shortest.size() - dot - 1);
    };
    const CliRun listed = cli(practice({"positions"}));
    ASSERT_EQ(listed.exit, 0);
    bool found = false;
    for (const QJsonValue &v : QJsonDocument::fromJson(listed.out).array()) {
        const QJsonObject p = v.toObject();
        for (const char *money : {"MTMpl", "usedMrg", "Comm"})
            EXPECT_LE(decimals(p.value(money).toDouble()), 2) << money << " " << p.value(money).toDouble();
        for (const char *price : {"OpenPrice", "ClosePrice"})
            EXPECT_LE(decimals(p.value(price).toDouble()), p.value("Symbol").toString() == "USDJPY" ? 3 : 5) << price;
        found = found || p.value("BillId").toString() == billId;
    }
    EXPECT_TRUE(found);
    const CliRun account = cli(practice({"login"}));
    const QJsonObject customer = QJsonDocument::fromJson(account.out).object();
    for (const char *money : {"Balance", "Equity", "MTMpl", "usedMrg", "usblMrg", "RiskRatio"})
        EXPECT_LE(decimals(customer.value(money).toDouble()), 2) << money;
    EXPECT_EQ(cli(practice({"close", billId})).exit, 0);
}

namespace {

// Starts `vantrel-cli quotes --seconds S` against the server and returns what it printed
// once the first tick is there.
QByteArray quotesUntilTheFirstTick(const DemoServerProcess &server, int seconds, QProcess &p)
{
    // Built from the seed values directly, because this helper is used without the suite's shared
    // server.
    p.start(QStringLiteral(VANTREL_BIN_DIR "/vantrel-cli"),
            {"--dst", server.DistributionFile(), "--user", DemoServerProcess::SeedValue("Account.practice", "CustId"),
             "--password", DemoServerProcess::SeedValue("Account.practice", "Password"), "quotes", "--seconds",
             QString::number(seconds)});
    QByteArray out;
    // Reads until a tick's bid is seen or ten seconds pass with no new output.
    while (!out.contains("\"bid\"") && p.waitForReadyRead(10000))
        out += p.readAllStandardOutput();
    return out;
}

} // namespace

TEST(CliLink, QuotesReportALostLinkAndEndWithStatus3)
{
    // The test runs a server of its own, because it stops that server.
    DemoServerProcess own;
    ASSERT_TRUE(own.Start({"--tick-rate", "200"}));
    QProcess p;
    QByteArray out = quotesUntilTheFirstTick(own, 3, p);
    ASSERT_TRUE(out.contains("\"bid\""));
    // Once ticks flow, the server goes away for good.
    own.Stop();
    // The tool must end by itself once the server is gone.
    ASSERT_TRUE(p.waitForFinished(20000));
    out += p.readAllStandardOutput();
    const QByteArray err = p.readAllStandardError();
    EXPECT_EQ(p.exitCode(), 3) << err.toStdString();
    // The loss is reported as an event on stdout and as a message on stderr.
    EXPECT_TRUE(out.contains(R"({"event":"link","state":"lost"})")) << out.right(300).toStdString();
    EXPECT_TRUE(err.contains("quote link lost")) << err.toStdString();
}

// --timeout counts the time without data, not the run time: quotes run their full time
// while ticks flow, and end with status 3 soon after the ticks stop.
TEST(CliLink, TimeoutCountsTimeWithoutData)
{
    DemoServerProcess own;
    ASSERT_TRUE(own.Start({"--tick-rate", "200"}));
    const QStringList login{"--dst", own.DistributionFile(), "--user", DemoServerProcess::SeedValue("Account.practice", "CustId"),
                            "--password", DemoServerProcess::SeedValue("Account.practice", "Password"), "--timeout", "1.5"};
    QProcess flowing;
    QElapsedTimer clock;
    clock.start();
    // Four seconds of quotes with a 1.5-second time-out; ticks keep arriving, so the run must last
    // close to its full time and end with status 0.
    flowing.start(QStringLiteral(VANTREL_BIN_DIR "/vantrel-cli"), login + QStringList{"quotes", "--seconds", "4"});
    ASSERT_TRUE(flowing.waitForFinished(20000));
    EXPECT_EQ(flowing.exitCode(), 0) << flowing.readAllStandardError().toStdString();
    // 3500 ms leaves half a second of slack below the four seconds.
    EXPECT_GE(clock.elapsed(), 3500) << "quotes ended before their time while ticks flowed";

    // Waiting for a million ticks from a feed that stops: status 3 after the time-out.
    QProcess waiting;
    waiting.start(QStringLiteral(VANTREL_BIN_DIR "/vantrel-cli"), login + QStringList{"quotes", "--count", "1000000"});
    QByteArray out;
    while (!out.contains("\"bid\"") && waiting.waitForReadyRead(10000))
        out += waiting.readAllStandardOutput();
    ASSERT_TRUE(out.contains("\"bid\""));
    // The server is killed after the first tick, so the million ticks never come.
    own.Kill();
    clock.restart();
    ASSERT_TRUE(waiting.waitForFinished(15000)) << "quotes --count kept waiting for a dead server";
    EXPECT_EQ(waiting.exitCode(), 3);
    // Ending within 8 seconds shows that the 1.5-second time-out ended the wait, not the 15-second
    // limit.
    EXPECT_LT(clock.elapsed(), 8000);
}

TEST(CliLink, QuotesReportARestoredLink)
{
    DemoServerProcess own;
    ASSERT_TRUE(own.Start({"--tick-rate", "200"}));
    QProcess p;
    // Fourteen seconds leave room for the restart and the reconnection within the run.
    QByteArray out = quotesUntilTheFirstTick(own, 14, p);
    ASSERT_TRUE(out.contains("\"bid\""));
    // The server restarts on the same ports; the quote link comes back by itself.
    ASSERT_TRUE(own.Restart());
    // The run ends when its seconds are up, with status 0 despite the loss.
    ASSERT_TRUE(p.waitForFinished(30000));
    out += p.readAllStandardOutput();
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // indexOf gives -1 when an event is missing, which the checks below catch.
    const qsizetype lost = out.indexOf(R"({"event":"link","state":"lost"})");
    const qsizetype restored = out.indexOf(R"({"event":"link","state":"restored"})");
    ASSERT_GE(lost, 0);
    // The loss must be reported before the restoration.
    ASSERT_GT(restored, lost);
    EXPECT_TRUE(out.mid(restored).contains("\"bid\"")) << "ticks flow again after the link came back";
}

TEST_F(CliTest, LoginAndQuotesThroughRealProxies)
{
    using namespace testsupport;
    // Skipped where the proxy daemons are not installed.
    if (!HaveExecutable(kTinyproxy) || !HaveExecutable(kDanted))
        GTEST_SKIP() << "tinyproxy or dante is not installed";
    const quint16 httpPort = freePort();
    TDaemon tinyproxy;
    // The HTTP proxy is started with the server's trade and quote ports; its output is shown on
    // failure.
    ASSERT_TRUE(StartTinyproxy(tinyproxy, httpPort, {server->TradePort(), server->QuotePort()})) << tinyproxy.output().toStdString();
    const quint16 socksPort = freePort();
    TDaemon dante;
    ASSERT_TRUE(StartDante(dante, socksPort, "none")) << dante.output().toStdString();

    // Each scheme must log in and deliver one tick; the SOCKS4 and SOCKS5 runs share one daemon.
    for (const QString &proxy : {QStringLiteral("http://127.0.0.1:%1").arg(httpPort), QStringLiteral("socks4://127.0.0.1:%1").arg(socksPort),
                                 QStringLiteral("socks5://127.0.0.1:%1").arg(socksPort)}) {
        const CliRun login = cli(practice({"--proxy", proxy, "login"}));
        EXPECT_EQ(login.exit, 0) << proxy.toStdString() << "\n" << login.err.toStdString();
        const CliRun quotes = cli(practice({"--proxy", proxy, "quotes", "--count", "1"}));
        EXPECT_EQ(quotes.exit, 0) << proxy.toStdString() << "\n" << quotes.err.toStdString();
        EXPECT_EQ(quotes.out.trimmed().split('\n').size(), 1);
    }
    // A free port has no proxy behind it, so the tool ends with status 3.
    const CliRun refused = cli(practice({"--proxy", QStringLiteral("socks5://127.0.0.1:%1").arg(freePort()), "login"}));
    EXPECT_EQ(refused.exit, 3) << "no proxy listening: no server answers";
    // An unknown proxy scheme is an argument error, status 2.
    const CliRun bad = cli(practice({"--proxy", "gopher://x:1", "login"}));
    EXPECT_EQ(bad.exit, 2);
}

TEST_F(CliTest, BarsAsJsonLinesAndAsCsvForTheFormulaTool)
{
    // Host and port are given in place of the distribution file.
    const QStringList direct{"--host", "127.0.0.1", "--port", QString::number(server->TradePort()), "--user",
                             account("practice", "CustId"), "--password", account("practice", "Password")};
    // Five hourly bars through an explicitly given chart-data port.
    const CliRun json = cli(direct + QStringList{"--history-port", QString::number(server->HistoryPort()), "bars",
                                                 "EURUSD", "60", "--count", "5"});
    ASSERT_EQ(json.exit, 0) << json.err.toStdString();
    const QList<QByteArray> lines = json.out.trimmed().split('\n');
    // --count 5 gives exactly five JSON lines.
    ASSERT_EQ(lines.size(), 5);
    double previous = 0;
    for (const QByteArray &line : lines) {
        ASSERT_TRUE(line.startsWith("{\"date\":")) << line.toStdString();
        EXPECT_NE(line.indexOf("\"time\":"), -1);
        // The time field comes before open, as the chart orders its fields.
        EXPECT_LT(line.indexOf("\"time\":"), line.indexOf("\"open\":")) << "fields in the chart's order";
        const QJsonObject bar = QJsonDocument::fromJson(line).object();
        // Time takes the four low decimal places of the stamp, so stamps compare by date and then
        // by time; each bar must be later than the one before it.
        const double stamp = bar.value("date").toDouble() * 10000 + bar.value("time").toDouble();
        EXPECT_GT(stamp, previous);
        previous = stamp;
        // Hourly bars have a time ending in 00.
        EXPECT_EQ(int(bar.value("time").toDouble()) % 100, 0) << "hourly bars start on the hour";
        EXPECT_LE(bar.value("low").toDouble(), bar.value("close").toDouble());
        EXPECT_GE(bar.value("high").toDouble(), bar.value("open").toDouble());
    }

    // The distribution file names the chart-data server; the bars follow live ticks.
    const CliRun csv = cli(practice({"bars", "EURUSD", "1", "--follow", "1", "--csv"}));
    ASSERT_EQ(csv.exit, 0) << csv.err.toStdString();
    const QList<QByteArray> rows = csv.out.trimmed().split('\n');
    // 1486 bars of history, and one more when a tick opened the next minute meanwhile.
    ASSERT_GE(rows.size(), 1 + 1486);
    ASSERT_LE(rows.size(), 1 + 1487);
    // The header names the six columns that each row holds.
    EXPECT_EQ(rows[0], "date,time,open,high,low,close");
    EXPECT_EQ(rows[1].split(',').size(), 6);

    const QString file = testsupport::tempDir() + QStringLiteral("/bars.csv");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The CSV is saved to a file for the formula tool.
    out.write(csv.out);
    out.close();
    QProcess formula;
    formula.start(QStringLiteral(VANTREL_BIN_DIR "/vantrel-formula"),
                  {"--bars", file, "--library", QStringLiteral(VANTREL_BIN_DIR "/Chart.ind"), "--indicator", "MACD", "--json"});
    ASSERT_TRUE(formula.waitForFinished(30000));
    EXPECT_EQ(formula.exitCode(), 0) << formula.readAll().toStdString();
    const QJsonObject result = QJsonDocument::fromJson(formula.readAllStandardOutput()).object();
    // The dif series must have one value per bar row, with the header excluded.
    EXPECT_EQ(result.value("variables").toObject().value("dif").toArray().size(), rows.size() - 1);

    // Exit 2 for a bad period or count, 1 where the server rejects the symbol, and 3, naming the
    // address tried, when the default chart-data port has no server.
    struct Case { QStringList args; int exit; QString message; } cases[] = {
        {practice({"bars", "EURUSD", "7"}), 2, "PERIOD must be one of"},
        {practice({"bars", "EURUSD", "60", "--count", "-1"}), 2, "must not be negative"},
        {practice({"bars", "NOSUCH", "60"}), 1, QStringLiteral("无效的商品品种.")},
        // Without --history-port the chart-data port is the trading port + 2.
        {direct + QStringList{"bars", "EURUSD", "60"}, 3,
         QStringLiteral("127.0.0.1:%1").arg(server->TradePort() + 2)},
    };
    for (const Case &c : cases) {
        // Skipped when trade port + 2 is the real chart-data port, since a server would then
        // answer.
        if (c.exit == 3 && server->TradePort() + 2 == server->HistoryPort())
            continue;
        const CliRun r = cli(c.args);
        EXPECT_EQ(r.exit, c.exit) << c.args.join(' ').toStdString() << "\n" << r.err.toStdString();
        // The expected text must appear in stderr.
        EXPECT_TRUE(QString::fromUtf8(r.err).contains(c.message)) << r.err.toStdString();
    }
}
