// Quote packets, bar history and the news feed, against layouts built in the test; the
// bar periods and the seed checks as plain functions.
#include "ServerFixture.h"

#include "BarHistory.h"
#include "DealingDesk.h"
#include "DemoSeed.h"
#include "NewsService.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>
#include <cstring>
#include <limits>

using namespace wire;

namespace {

// Builds the 45-byte tick record the quote feed sends. The symbol is padded with zeros to 8 bytes,
// then come bid, ask, high and low as 8-byte doubles (32 bytes), a 4-byte time and a 1-byte
// direction: 8 + 32 + 4 + 1 = 45. The symbol must fit in 8 bytes, or the record grows past 45.
QByteArray tickBytes(const char *symbol, double bid, double ask, double high, double low, qint32 time, qint8 direction)
{
    QByteArray sym(8, '\0');
    sym.replace(0, int(qstrlen(symbol)), symbol);
    return sym + F64(bid) + F64(ask) + F64(high) + F64(low) + I32(time) + QByteArray(1, char(direction));
}

// Builds a history request: a 4-byte code (100 unless given) followed by a 148-byte record of
// zeros, with the symbol at offset 68 and the period at offset 80. The answers below echo the same
// 148-byte record before their bars, so the tests read the symbol and the period back at those
// offsets.
QByteArray historyRequest(const char *symbol, qint32 period, qint32 code = 100)
{
    QByteArray record(148, '\0');
    record.replace(68, int(qstrlen(symbol)), symbol);
    record.replace(80, 4, I32(period));
    record.replace(84, 4, I32(4));
    record.replace(88, 4, I32(8));
    return I32(code) + record;
}

} // namespace

// A hand-applied quote reaches a connected quote client as one payload: a 5-byte head (401 as two
// bytes, then three zero bytes) and exactly one 45-byte tick.
TEST_F(ServerFixture, QuoteClientsReceiveTicksOfFortyFiveBytes)
{
    TLink quotes;
    ASSERT_TRUE(quotes.Connect("127.0.0.2", m_server->QuotePort()));
    QThread::msleep(100); // let the desk take the client on
    ASSERT_TRUE(m_server->ApplyQuote("EURUSD", 1.1010, 1.1012));
    QByteArray payload;
    ASSERT_TRUE(quotes.NextPayload(payload));
    ASSERT_EQ(payload.size(), 5 + 45);
    EXPECT_EQ(payload.left(5), U16(401) + QByteArray(3, '\0'));
    // The time sits at offset 40 of the tick, after the 8-byte symbol and the four doubles. It is
    // compared with local wall-clock seconds (epoch seconds plus the UTC offset), with 5 seconds
    // of slack.
    const qint32 time = qFromLittleEndian<qint32>(payload.constData() + 5 + 40);
    EXPECT_NEAR(time, qint32(QDateTime::currentDateTime().toSecsSinceEpoch() + QDateTime::currentDateTime().offsetFromUtc()), 5);
    // The desk started at 1.1000 (high of the day 1.1010 now), bid up: direction 1.
    EXPECT_EQ(payload.mid(5), tickBytes("EURUSD", 1.1010, 1.1012, 1.1010, 1.1000, time, 1));
}

// Counts the ticks a running feed sends in about one second at a rate of 200. The bounds of 50 and
// 400 leave room for timer jitter.
TEST_F(ServerFixture, RunningFeedSendsAboutItsRate)
{
    TLink quotes;
    ASSERT_TRUE(quotes.Connect("127.0.0.1", m_server->QuotePort()));
    m_server->Call([](TDemoServer &s) { s.SetTickRate(200); });
    int ticks = 0;
    QByteArray payload;
    QElapsedTimer clock;
    clock.start();
    // The loop stops after one second, or when no payload comes within one second.
    while (clock.elapsed() < 1000 && quotes.NextPayload(payload, 1000)) {
        ASSERT_EQ((payload.size() - 5) % 45, 0);
        // One payload can carry several ticks behind its 5-byte head. For example, 95 bytes hold
        // (95 - 5) / 45 = 2 ticks.
        ticks += int((payload.size() - 5) / 45);
    }
    EXPECT_GT(ticks, 50);
    EXPECT_LT(ticks, 400);
}

// For every chart period, the answer is the echoed 148-byte record followed by 44-byte bars. Each
// bar holds a 4-byte start, then open, low, high and close as doubles at offsets 4, 12, 20 and 28.
TEST_F(ServerFixture, BarHistoryEndsWhereTheTicksAre)
{
    ASSERT_TRUE(m_server->ApplyQuote("EURUSD", 1.1030, 1.1032));
    TLink history;
    ASSERT_TRUE(history.Connect("127.0.0.1", m_server->HistoryPort()));
    for (qint32 period : {1, 5, 15, 30, 60, 240, 1440, 10080, 43200}) {
        SCOPED_TRACE(period);
        history.SendRaw(Frame(historyRequest("EURUSD", period)));
        QByteArray answer;
        ASSERT_TRUE(history.NextPayload(answer));
        // There must be at least one bar, and no partial bar.
        ASSERT_GE(answer.size(), 148 + 44);
        ASSERT_EQ((answer.size() - 148) % 44, 0);
        EXPECT_EQ(answer.mid(68, 12), QByteArray("EURUSD").leftJustified(12, '\0'));
        EXPECT_EQ(qFromLittleEndian<qint32>(answer.constData() + 80), period);
        const int bars = int((answer.size() - 148) / 44);
        // 1486 bars is the cap. Periods up to 60 minutes reach it exactly. Longer periods can have
        // fewer, because every bar must start within five years: weekly bars, for example, fit
        // only about 260 in that span.
        EXPECT_LE(bars, 1486);
        if (period <= 60) {
            EXPECT_EQ(bars, 1486);
        }
        quint32 previous = 0;
        // Five years counted as 5 x 365 days = 157,680,000 seconds, with leap days ignored.
        const qint64 fiveYears = 5 * 365 * 86400;
        const qint64 now = QDateTime::currentDateTime().toSecsSinceEpoch() + QDateTime::currentDateTime().offsetFromUtc();
        for (int i = 0; i < bars; ++i) {
            const char *bar = answer.constData() + 148 + 44 * i;
            const quint32 start = qFromLittleEndian<quint32>(bar);
            const double open = qFromLittleEndian<double>(bar + 4), low = qFromLittleEndian<double>(bar + 12);
            const double high = qFromLittleEndian<double>(bar + 20), close = qFromLittleEndian<double>(bar + 28);
            // Bar starts must rise strictly, and each bar must hold a positive open with the low
            // at or under, and the high at or over, both open and close.
            ASSERT_GT(start, previous) << "bar " << i;
            ASSERT_GE(qint64(start), now - fiveYears);
            ASSERT_GT(open, 0);
            ASSERT_LE(low, std::min(open, close));
            ASSERT_GE(high, std::max(open, close));
            previous = start;
        }
        // The newest bar closes at the bid 1.1030 applied above, and starts where BarStart puts
        // the current local time for this period.
        const char *last = answer.constData() + answer.size() - 44;
        EXPECT_DOUBLE_EQ(qFromLittleEndian<double>(last + 28), 1.1030);
        EXPECT_EQ(qFromLittleEndian<quint32>(last), quint32(chartbars::BarStart(period, now)));
    }
    // A chart symbol is the product's DSymbol; an unknown one gets the header alone.
    history.SendRaw(Frame(historyRequest("CL", 60)));
    QByteArray answer;
    ASSERT_TRUE(history.NextPayload(answer));
    // More than the bare header means at least one bar came back.
    EXPECT_GT(answer.size(), 148);
    history.SendRaw(Frame(historyRequest("NOPE", 60)));
    ASSERT_TRUE(history.NextPayload(answer));
    EXPECT_EQ(answer.size(), 148);
    // Malformed requests are dropped; the link keeps working.
    history.SendRaw(Frame(historyRequest("EURUSD", 7)));
    history.SendRaw(Frame(historyRequest("EURUSD", 60, 99)));
    history.SendRaw(Frame("short"));
    history.SendRaw(Frame(historyRequest("EURUSD", 1)));
    // The period 7, the code 99 and the short frame got no answer. This next answer carries period
    // 1, so those three were dropped and the link stayed open.
    ASSERT_TRUE(history.NextPayload(answer));
    EXPECT_EQ(qFromLittleEndian<qint32>(answer.constData() + 80), 1);
}

// From the first second the history reaches up to the product's price; the newest bar
// closes at the last bid the quote stream sent.
TEST_F(ServerFixture, BarHistoryStartsAtThePriceAndFollowsTheQuoteStream)
{
    TLink history, quotes;
    ASSERT_TRUE(history.Connect("127.0.0.1", m_server->HistoryPort()));
    // Requests bars and returns the start and close of the newest bar, or {0, 0} when only the
    // header came back. If asked, it also stores the number of bars.
    auto lastBar = [&](const char *symbol, int period, int *count = nullptr) {
        history.SendRaw(Frame(historyRequest(symbol, period)));
        QByteArray answer;
        EXPECT_TRUE(history.NextPayload(answer));
        if (count)
            *count = int((answer.size() - 148) / 44);
        std::pair<quint32, double> bar{0, 0};
        if (answer.size() >= 148 + 44) {
            const char *last = answer.constData() + answer.size() - 44;
            bar = {qFromLittleEndian<quint32>(last), qFromLittleEndian<double>(last + 28)};
        }
        return bar;
    };
    // EURJPY was never quoted by hand and the feed is frozen: its price is where it started.
    double bid = 0;
    // Reads the product's current bid on the server's side through Call, so the expected close
    // comes from the desk itself.
    m_server->Call([&](TDemoServer &s) { bid = s.Desk().Products().FindProduct(QStringLiteral("EURJPY"))->Bid; });
    ASSERT_GT(bid, 0);
    int count = 0;
    EXPECT_DOUBLE_EQ(lastBar("EURJPY", 1, &count).second, bid);
    EXPECT_EQ(count, 1486);

    ASSERT_TRUE(quotes.Connect("127.0.0.1", m_server->QuotePort()));
    QThread::msleep(100); // let the desk take the client on
    for (double quote : {1.1041, 1.1043, 1.1039}) {
        ASSERT_TRUE(m_server->ApplyQuote("EURUSD", quote, quote + 0.0002));
        QByteArray payload;
        ASSERT_TRUE(quotes.NextPayload(payload));
        ASSERT_EQ(payload.size(), 5 + 45);
        // The bid the feed actually sent sits 8 bytes into the tick, right after the symbol. Every
        // chart period's newest bar must close at it.
        const double sent = qFromLittleEndian<double>(payload.constData() + 5 + 8);
        for (int period : chartbars::kPeriods)
            EXPECT_DOUBLE_EQ(lastBar("EURUSD", period).second, sent) << period;
    }
}

// Uses a bar store alone, with no server. The product LONG gets the 16-character chart symbol
// ABCDEFGHIJKLMNOP and a price of 100.004 with 2 decimals. A request that names only its first 11
// characters finds it, while the full symbol finds nothing.
TEST(BarHistoryStore, AnswersUnderTheCutChartSymbolAndFromThePriceBeforeAnyTick)
{
    TBarHistory bars;
    bars.AddSymbol(QStringLiteral("LONG"), QStringLiteral("ABCDEFGHIJKLMNOP"), 2, 0.0005, 100.004);
    // A fixed second keeps the expected bar start independent of the clock.
    const qint64 now = 1700000000;
    const std::vector<barhistory::TBar> answer = bars.Bars(QStringLiteral("ABCDEFGHIJK"), 60, now);
    ASSERT_EQ(answer.size(), size_t(barhistory::kMaxBars)) << "the request carries 11 bytes of the symbol";
    EXPECT_EQ(answer.back().start, chartbars::BarStart(60, now));
    // 100.004 at 2 decimals gives 100.0, even though no tick has arrived yet.
    EXPECT_DOUBLE_EQ(answer.back().close, 100.0) << "the price in the product's decimals";
    EXPECT_TRUE(bars.Bars(QStringLiteral("ABCDEFGHIJKLMNOP"), 60, now).empty());

    // Ticks that are no prices change nothing.
    TTickRecord tick{};
    // The tick names the product LONG, not the chart symbol, and still moves the bars that are
    // asked for under the cut chart symbol.
    std::memcpy(tick.Symbol, "LONG", 4);
    tick.Time = qint32(now);
    // A zero, negative, NaN or infinite bid must leave the last close at 100.0. The valid 101.5
    // that follows must replace it.
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        tick.Bid = bad;
        bars.ApplyTick(tick);
    }
    EXPECT_DOUBLE_EQ(bars.Bars(QStringLiteral("ABCDEFGHIJK"), 1, now).back().close, 100.0);
    tick.Bid = 101.5;
    bars.ApplyTick(tick);
    EXPECT_DOUBLE_EQ(bars.Bars(QStringLiteral("ABCDEFGHIJK"), 1, now).back().close, 101.5);
}

TEST(BarHistoryPeriods, BarStartsFollowTheChartRules)
{
    // Parses ISO text ending in Z as UTC epoch seconds.
    auto at = [](const char *text) { return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toSecsSinceEpoch(); };
    struct Case { int period; const char *time; const char *start; };
    // A 15-minute bar floors to the quarter hour, and a 240-minute bar to a multiple of four hours
    // from midnight (11:59 gives 08:00). A daily bar floors to midnight and a monthly bar to the
    // first of the month. A weekly bar floors to Sunday 00:00: Saturday 2012-03-10 falls in the
    // week from Sunday 2012-03-04, and Sunday 2012-03-11 starts its own.
    const Case cases[] = {
        {15, "2012-03-05T10:14:59Z", "2012-03-05T10:00:00Z"},
        {15, "2012-03-05T10:15:00Z", "2012-03-05T10:15:00Z"},
        {240, "2012-03-05T11:59:00Z", "2012-03-05T08:00:00Z"},
        {240, "2012-03-05T12:00:00Z", "2012-03-05T12:00:00Z"},
        {1440, "2012-03-06T05:59:00Z", "2012-03-06T00:00:00Z"},
        {10080, "2012-03-10T12:00:00Z", "2012-03-04T00:00:00Z"},
        {10080, "2012-03-11T00:00:00Z", "2012-03-11T00:00:00Z"},
        {43200, "2012-01-31T23:59:59Z", "2012-01-01T00:00:00Z"},
        {43200, "2012-02-01T00:00:00Z", "2012-02-01T00:00:00Z"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(chartbars::BarStart(c.period, at(c.time)), at(c.start)) << c.period << " " << c.time;
    // 10 is not a chart period, but 43200 is.
    EXPECT_FALSE(chartbars::IsChartPeriod(10));
    EXPECT_TRUE(chartbars::IsChartPeriod(43200));
}

TEST_F(ServerFixture, NewsFeedServesRssWithClientDates)
{
    // Sends one raw request over a fresh socket and gathers everything that arrives until 5
    // seconds pass with no data.
    auto get = [&](const QByteArray &request) {
        QTcpSocket s;
        s.connectToHost("127.0.0.1", m_server->NewsPort());
        EXPECT_TRUE(s.waitForConnected(5000));
        s.write(request);
        QByteArray answer;
        while (s.waitForReadyRead(5000))
            answer += s.readAll();
        return answer;
    };
    const QByteArray en = get("GET /EN/news/content/xml/rss.xml HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(en.startsWith("HTTP/1.1 200 OK\r\n"));
    // The body starts after the first blank line that ends the headers.
    const QString body = QString::fromUtf8(en.mid(en.indexOf("\r\n\r\n") + 4));
    EXPECT_TRUE(body.contains("<rss version=\"2.0\">"));
    EXPECT_TRUE(body.contains("<title>DJ EUR/USD quoted at 1.1000</title>"));
    // Dates use a 12-hour clock with the full month name and no leading zero on the hour, as in
    // "June 10, 2011 4:30:00 PM". The feed must contain at least four of them.
    const QRegularExpression date(R"(<pubDate>(January|February|March|April|May|June|July|August|September|October|November|December) \d{1,2}, \d{4} \d{1,2}:\d{2}:\d{2} (AM|PM)</pubDate>)");
    EXPECT_GE(body.count(date), 4);
    EXPECT_TRUE(get("GET /CHS/news/content/xml/rss.xml HTTP/1.0\r\n\r\n").startsWith("HTTP/1.1 200 OK"));
    // A path outside the known pages gets a 404.
    EXPECT_TRUE(get("GET /etc/passwd HTTP/1.0\r\n\r\n").startsWith("HTTP/1.1 404"));
    // The desk's pages name the account of the address as text.
    const QByteArray fund = get("GET /fund?account=DM000001 HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(fund.startsWith("HTTP/1.1 200 OK")) << fund.toStdString();
    EXPECT_TRUE(fund.contains("Content-Type: text/html; charset=utf-8"));
    EXPECT_TRUE(fund.contains("<b>DM000001</b>"));
    // The account parameter is URL-decoded and then HTML-escaped, so an injected tag comes back
    // only as text.
    const QByteArray custody = get("GET /custody?account=%3Cscript%3Ex%3C%2Fscript%3E HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(custody.contains("&lt;script&gt;x&lt;/script&gt;"));
    EXPECT_FALSE(custody.contains("<script>"));
    for (const char *page : {"GET / HTTP/1.0\r\n\r\n", "GET /register HTTP/1.0\r\n\r\n"})
        EXPECT_TRUE(get(page).startsWith("HTTP/1.1 200 OK")) << page;
    // Any method other than GET gets a 405. A 9000-byte request with no line end gets a 431.
    EXPECT_TRUE(get("POST / HTTP/1.0\r\n\r\n").startsWith("HTTP/1.1 405"));
    EXPECT_TRUE(get(QByteArray(9000, 'a')).startsWith("HTTP/1.1 431"));
    // Worked example: 16:30 on 2011-06-10 becomes 4:30:00 PM.
    EXPECT_EQ(TNewsService::PublicationDate(QDateTime(QDate(2011, 6, 10), QTime(16, 30))), "June 10, 2011 4:30:00 PM");
}

// The shipped seed must have at least 15 products, at least 3 of them with itype 3, and exactly
// two accounts, with itype 0 and 1 in that order.
TEST(DemoSeedFile, ShippedSeedLoadsAndBrokenSeedsAreRefused)
{
    TDemoSeed shipped;
    QString error;
    ASSERT_TRUE(shipped.Load(QStringLiteral(VANTREL_SOURCE_DIR "/data/demo/seed.ini"), &error)) << error.toStdString();
    EXPECT_GE(shipped.products.size(), 15u);
    int crosses = 0;
    for (const TSeedProduct &p : shipped.products)
        crosses += p.product.itype == 3;
    EXPECT_GE(crosses, 3);
    ASSERT_EQ(shipped.accounts.size(), 2u);
    EXPECT_EQ(shipped.accounts[0].customer.itype, 0);
    EXPECT_EQ(shipped.accounts[1].customer.itype, 1);

    const QString dir = testsupport::tempDir();
    struct Case { const char *text; const char *reason; };
    // Each broken seed must fail, with the reason word in the error. The cases are a missing root
    // company, a dUnit of zero, a cross whose reference symbols do not exist, an account naming an
    // unknown company, and no product at all.
    const Case cases[] = {
        {"[Product.A]\nPrice=1\ndUnit=0.1\nDAmount=1\n", "root"},
        {"[Company.root]\n[Product.A]\nPrice=1\ndUnit=0\nDAmount=1\n", "dUnit"},
        {"[Company.root]\n[Product.AB]\nitype=3\nRefSymbol=X\nCurrRefSymbol=Y\ndUnit=0.1\nDAmount=1\n", "cross"},
        {"[Company.root]\n[Product.A]\nPrice=1\ndUnit=0.1\nDAmount=1\n[Account.x]\nCustId=X\nPassword=p\nCompId=NOPE\n", "unknown company"},
        {"[Company.root]\n", "no product"},
    };
    for (const Case &c : cases) {
        QFile f(dir + "/seed.ini");
        // Truncate makes sure no text from the previous case is left in the file.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.text);
        f.close();
        TDemoSeed seed;
        QString why;
        EXPECT_FALSE(seed.Load(dir + "/seed.ini", &why)) << c.text;
        EXPECT_TRUE(why.contains(c.reason)) << why.toStdString();
    }
}
