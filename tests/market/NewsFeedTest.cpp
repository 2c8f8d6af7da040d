// The market news feed: the headline and date rules, the document parser with its bounds,
// and fetches against a scripted HTTP peer (hostile answers), through real proxies and
// from the real vantrel-server.
#include "foundation/ToolsUtils.h"
#include "market/NewsFeed.h"
#include "support/DemoServerSuite.h"
#include "support/HttpPeer.h"
#include "support/ProxyDaemons.h"
#include "support/TestSupport.h"

#include <QTest>
#include <gtest/gtest.h>

using testsupport::HttpPeer;

namespace {

// Builds an RSS 2.0 document with one item per title and date pair. Titles and the shared
// description are HTML-escaped, so markup in them arrives as text. The date goes in unescaped, so
// unreadable dates reach the parser exactly as written. An empty list still gives a well-formed
// channel with no items.
QByteArray feed(const QList<std::pair<QString, QString>> &items, const QString &description = QStringLiteral("<p>x</p>"))
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel><title>t</title>";
    for (const auto &[title, date] : items)
        xml += "<item><title>" + title.toHtmlEscaped().toUtf8() + "</title><pubDate>" + date.toUtf8()
               + "</pubDate><description>" + description.toHtmlEscaped().toUtf8() + "</description></item>";
    return xml + "</channel></rss>";
}

QString shown(const QString &pubDate)
{
    const std::optional<double> d = NewsPublicationDate(pubDate);
    return d ? DateTimeTextShort(QStringLiteral("yyyy.mm.dd hh:nn"), QStringLiteral("."), *d) : QStringLiteral("<none>");
}

// Runs one fetch to its end; the outcome.
bool fetchOnce(TMarketNewsFeed &feed)
{
    // Stays empty until OnFetched reports, which lets the wait below tell "not reported yet" apart
    // from a failed fetch.
    std::optional<bool> outcome;
    feed.OnFetched = [&](bool ok) { outcome = ok; };
    // Fetch can return false after it has already reported through OnFetched, for a refused
    // address for example; only a false return with no report skips the wait and counts as failure
    // at once.
    if (!feed.Fetch() && !outcome)
        return false;
    // The fetch completes on the event loop, so this spins it for up to 10 s; a timeout fails the
    // test and then reads as a false outcome through value_or.
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 10000));
    // The callback captures the local outcome by reference, so it is detached before that variable
    // goes out of scope.
    feed.OnFetched = nullptr;
    return outcome.value_or(false);
}

} // namespace

TEST(NewsHeadlines, SourceMarkGoesOnlyWhenItStandsAlone)
{
    // Going by these cases, the mark is removed only at the start, after surrounding spaces and an
    // optional asterisk, and only when no letter follows it. The rest is trimmed.
    struct Case { const char *title, *expected; };
    const Case cases[] = {
        {"DJ US Stocks Rise", "US Stocks Rise"},
        {"*DJ Gold steady in Asia", "Gold steady in Asia"},
        {"  DJ   Euro slips  ", "Euro slips"},
        {"DJ-Oil climbs", "-Oil climbs"},
        {"DJ", ""},
        {"ADJUSTS RATES", "ADJUSTS RATES"},        // DJ inside a word
        {"DJIA closes higher", "DJIA closes higher"}, // DJ followed by a letter
        {"Gold DJ rally", "Gold DJ rally"},        // DJ at the sixth character
        {"Fed:DJ wire", "Fed:DJ wire"},            // DJ at the fifth character
        {"  Yen firms  ", "Yen firms"},
        {"DJ 美元走强", "美元走强"},               // text stays Unicode
    };
    // Each failure prints its input title, so the failing row can be identified.
    for (const Case &c : cases)
        EXPECT_EQ(NewsHeadline(QString::fromUtf8(c.title)), QString::fromUtf8(c.expected)) << c.title;
}

TEST(NewsDates, WrittenDatesAndTheirFallBacks)
{
    struct Case { const char *text, *expected; };
    // Month-name dates with an optional AM/PM: 12 AM gives hour 00 and 12 PM gives hour 12. An
    // unreadable month, day or year falls back to January, day 1 or 2011. Impossible values such
    // as 30 February, hour 25 or 13 PM reject the whole date.
    const Case cases[] = {
        {"June 10, 2011 4:30:00 PM", "2011.06.10 16:30"},
        {"march 5, 2011 9:05:00", "2011.03.05 09:05"},
        {"  December 31, 2024 11:59:59 PM  ", "2024.12.31 23:59"},
        {"June 10, 2011 12:00:00 AM", "2011.06.10 00:00"},
        {"June 10, 2011 12:15 PM", "2011.06.10 12:15"},
        {"Juni 5, 2011 9:05:00", "2011.01.05 09:05"},   // unknown month: January
        {"June x, 2011 10:00", "2011.06.01 10:00"},     // day not a number: 1
        {"June 10, year 10:00", "2011.06.10 10:00"},    // year not a number: 2011
        {"February 30, 2011 10:00:00 AM", "<none>"},    // no such day
        {"June 10, 2011 25:00:00", "<none>"},           // no such hour
        {"June 10, 2011 13:00:00 PM", "<none>"},
        {"June 10, 2011 teatime", "<none>"},            // the time cannot be read
        {"June 10, 99999 10:00", "<none>"},
        {"", "<none>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shown(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.text;
    // Dates as the RSS standard writes them show in local time.
    const QDateTime utc(QDate(2011, 6, 10), QTime(16, 30), Qt::UTC);
    // The expected text comes from Qt's own UTC-to-local conversion, so the check holds in
    // whatever time zone the test machine uses.
    EXPECT_EQ(shown(QStringLiteral("Fri, 10 Jun 2011 16:30:00 +0000")),
              utc.toLocalTime().toString(QStringLiteral("yyyy.MM.dd HH:mm")));
}

TEST(NewsDocument, ParsesItemsWithinTheirBounds)
{
    std::vector<TNewsFeedItem> items;
    QString error;
    // The second item's date "x" is unreadable, yet the item is kept. The parser stores PubDate
    // and Title raw, "DJ" included, and leaves interpretation to NewsPublicationDate and
    // NewsHeadline.
    ASSERT_TRUE(TMarketNewsFeed::ParseDocument(feed({{"DJ One", "June 1, 2011 1:00:00 PM"}, {"Two", "x"}}), items, &error));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].Title, "DJ One");
    EXPECT_EQ(items[0].PubDate, "June 1, 2011 1:00:00 PM");
    // The description was escaped when the feed was built, so getting "<p>x</p>" back shows the
    // parser returns element text unescaped.
    EXPECT_EQ(items[1].Description, "<p>x</p>");

    // A valid feed without items, and RSS 1.0.
    EXPECT_TRUE(TMarketNewsFeed::ParseDocument(feed({}), items));
    EXPECT_TRUE(items.empty());
    // RSS 1.0 puts items under an RDF root in a default namespace. Content inside CDATA comes back
    // verbatim.
    EXPECT_TRUE(TMarketNewsFeed::ParseDocument(
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns=\"http://purl.org/rss/1.0/\">"
        "<item><title>A</title><description><![CDATA[<b>bold</b>]]></description></item></rdf:RDF>",
        items));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Description, "<b>bold</b>");

    // Broken documents fail whole, with a reason.
    for (const QByteArray &broken : {QByteArray("<rss><channel><item><title>x</title></item>"), QByteArray("not xml"),
                                     QByteArray("<html><body>502</body></html>"), QByteArray()}) {
        // A dummy item is added first, so the emptiness check shows a failed parse clears the
        // output rather than leaving it as it was.
        items.push_back({});
        EXPECT_FALSE(TMarketNewsFeed::ParseDocument(broken, items, &error)) << broken.toStdString();
        EXPECT_TRUE(items.empty());
        EXPECT_FALSE(error.isEmpty());
    }

    // At most 500 items; long texts are cut.
    QList<std::pair<QString, QString>> many;
    // 650 items is more than the limit. The last kept title being "T499" shows the first kMaxItems
    // items are kept in document order and later ones are dropped.
    for (int i = 0; i < 650; ++i)
        many.append({QStringLiteral("T%1").arg(i), QString()});
    ASSERT_TRUE(TMarketNewsFeed::ParseDocument(feed(many), items));
    EXPECT_EQ(int(items.size()), TMarketNewsFeed::kMaxItems);
    EXPECT_EQ(items.back().Title, "T499");
    // A 5000-character title and a 400000-character description exceed their limits. Their sizes
    // land exactly on the constants, so over-long text is cut to the limit and the item is still
    // kept.
    ASSERT_TRUE(TMarketNewsFeed::ParseDocument(feed({{QString(5000, u'x'), QString()}}, QString(400000, u'y')), items));
    EXPECT_EQ(items[0].Title.size(), TMarketNewsFeed::kMaxTitleChars);
    EXPECT_EQ(items[0].Description.size(), TMarketNewsFeed::kMaxDescriptionChars);
}

TEST(NewsFetch, NewListReplacesTheOldOnlyWhenAFetchSucceeds)
{
    // The peer captures next by reference, so each request gets whatever reply the test assigned
    // most recently.
    HttpPeer::Reply next;
    HttpPeer peer([&](const QByteArray &) { return next; });
    TMarketNewsFeed news;
    news.Url = peer.Url(QStringLiteral("/EN/news/content/xml/rss.xml"));
    // A short timeout keeps the stalled cases well inside the 10 s wait in fetchOnce; without it
    // the slow-reply case would time out the test instead of failing the fetch.
    news.TimeoutMs = 700;

    next.body = feed({{"DJ First", "June 10, 2011 4:30:00 PM"}, {"Second", "June 10, 2011 4:00:00 PM"}});
    ASSERT_TRUE(fetchOnce(news));
    ASSERT_EQ(news.Items().size(), 2u);

    // Every hostile reply must fail the fetch, keep the two items from the last good fetch, and
    // leave a non-empty LastError.
    struct Hostile { const char *what; HttpPeer::Reply reply; };
    std::vector<Hostile> hostile;
    hostile.push_back({"not found", {404, "text/plain", "gone"}});
    hostile.push_back({"malformed XML", {200, "application/rss+xml", "<rss><channel><item>"}});
    hostile.push_back({"not a feed", {200, "text/html", "<html><body>maintenance</body></html>"}});
    HttpPeer::Reply slow;
    slow.stall = true;
    hostile.push_back({"slow reply", slow});
    HttpPeer::Reply endless;
    // The body runs 512 KiB past kMaxDocumentBytes and declares no length, so the limit has to
    // apply to bytes as they arrive. The content opens a feed that never closes.
    endless.streamBytes = TMarketNewsFeed::kMaxDocumentBytes + 512 * 1024;
    endless.body = "<rss><channel>";
    hostile.push_back({"oversized body without length", endless});
    HttpPeer::Reply declared;
    declared.declaredLength = 50 * 1024 * 1024;
    declared.stall = true;
    hostile.push_back({"oversized declared length", declared});
    for (const Hostile &h : hostile) {
        next = h.reply;
        EXPECT_FALSE(fetchOnce(news)) << h.what;
        ASSERT_EQ(news.Items().size(), 2u) << h.what;
        EXPECT_EQ(news.Items()[0].Title, "DJ First") << h.what;
        EXPECT_FALSE(news.LastError().isEmpty()) << h.what;
    }

    // A good feed with no items empties the list.
    next = {};
    next.body = feed({});
    EXPECT_TRUE(fetchOnce(news));
    EXPECT_TRUE(news.Items().empty());
    // A good but empty feed counts as success: it empties the list and clears the error left by
    // the last hostile case.
    EXPECT_TRUE(news.LastError().isEmpty());
}

TEST(NewsFetch, AddressesThatAreNotFetched)
{
    int requests = 0;
    HttpPeer peer([&](const QByteArray &) {
        ++requests;
        return HttpPeer::Reply{};
    });
    TMarketNewsFeed news;
    // Without a Url nothing is started at all, so FetchCount stays 0.
    EXPECT_FALSE(news.Fetch()); // no address: nothing at all
    EXPECT_EQ(news.FetchCount(), 0);
    // A non-HTTP scheme and an address with no scheme must both fail. fetchOnce gives false
    // whether Fetch refuses at once or reports the failure through OnFetched.
    for (const QString &url : {QStringLiteral("file:///etc/passwd"), QStringLiteral("ftp://127.0.0.1/rss.xml"),
                               QStringLiteral("127.0.0.1/rss.xml")}) {
        news.Url = url;
        EXPECT_FALSE(fetchOnce(news)) << url.toStdString();
    }
    // A SOCKS4 proxy cannot carry it: nothing leaves the program.
    news.Url = peer.Url(QStringLiteral("/rss.xml"));
    // The proxy points at the peer itself, so if anything were sent despite the refusal it would
    // show up in requests.
    news.Proxy.ProxyType = 2;
    news.Proxy.ProxyHost = QStringLiteral("127.0.0.1");
    news.Proxy.ProxyPort = peer.Port();
    EXPECT_FALSE(fetchOnce(news));
    EXPECT_EQ(requests, 0);
}

TEST(NewsFetch, FirstFetchAtStartThenEveryPeriod)
{
    HttpPeer peer([&](const QByteArray &) {
        HttpPeer::Reply r;
        r.body = feed({{"DJ Tick", "June 10, 2011 4:30:00 PM"}});
        return r;
    });
    TMarketNewsFeed news;
    news.Url = peer.Url(QStringLiteral("/rss.xml"));
    // A 150 ms period lets three successful fetches finish well inside the 5 s wait.
    news.PeriodMs = 150;
    int fetched = 0;
    news.OnFetched = [&](bool ok) { fetched += ok; };
    news.Start();
    EXPECT_TRUE(news.IsFetching()); // at once, not after the first period
    EXPECT_TRUE(QTest::qWaitFor([&] { return fetched >= 3; }, 5000));
    news.Stop();
    EXPECT_FALSE(news.IsRunning());
    // Each fetch the feed counted reached the peer as exactly one request.
    EXPECT_EQ(news.FetchCount(), peer.RequestCount());
}

TEST(NewsFetch, ThroughTheConfiguredProxies)
{
    // Both proxy daemons are external executables; without them the test is skipped rather than
    // failed.
    if (!testsupport::HaveExecutable(testsupport::kTinyproxy) || !testsupport::HaveExecutable(testsupport::kDanted))
        GTEST_SKIP() << "tinyproxy or dante is not installed";
    HttpPeer peer([&](const QByteArray &) {
        HttpPeer::Reply r;
        r.body = feed({{"DJ Proxied", "June 10, 2011 4:30:00 PM"}});
        return r;
    });
    struct Case { int type; const char *name; };
    // Type 1 is the HTTP proxy and type 3 is SOCKS5. Each case gets a fresh daemon on its own free
    // port.
    for (const Case c : {Case{1, "HTTP"}, Case{3, "SOCKS5"}}) {
        testsupport::TDaemon daemon;
        const quint16 port = testsupport::freePort();
        ASSERT_TRUE(c.type == 1 ? testsupport::StartTinyproxy(daemon, port, {peer.Port()})
                                : testsupport::StartDante(daemon, port, "none"))
            << c.name << daemon.output().toStdString();
        TMarketNewsFeed news;
        news.Url = peer.Url(QStringLiteral("/EN/news/content/xml/rss.xml"));
        news.Proxy.ProxyType = c.type;
        news.Proxy.ProxyHost = QStringLiteral("127.0.0.1");
        news.Proxy.ProxyPort = port;
        const int before = peer.RequestCount();
        ASSERT_TRUE(fetchOnce(news)) << c.name << " " << news.LastError().toStdString();
        ASSERT_EQ(news.Items().size(), 1u);
        // Exactly one new request reached the peer, so the fetch went through the proxy once.
        ASSERT_EQ(peer.RequestCount(), before + 1);
        if (c.type == 1) { // the proxy forwarded the request (it names the whole address)
            // The forwarding header is accepted in either capitalisation.
            EXPECT_TRUE(peer.Requests().last().contains("Via:") || peer.Requests().last().contains("via"))
                << peer.Requests().last().toStdString();
        }
        // Without its proxy the fetch fails: it never goes around it.
        news.Proxy.ProxyPort = testsupport::freePort();
        EXPECT_FALSE(fetchOnce(news)) << c.name;
        EXPECT_EQ(peer.RequestCount(), before + 1) << c.name;
    }
}

class NewsFromDesk : public testsupport::DemoServerSuite
{
};

TEST_F(NewsFromDesk, BothFeedsOfTheDemoServer)
{
    for (const char *path : {"/EN/news/content/xml/rss.xml", "/CHS/news/content/xml/rss.xml"}) {
        TMarketNewsFeed news;
        // Each feed is fetched from the demo server's news port.
        news.Url = QStringLiteral("http://127.0.0.1:%1%2").arg(server->NewsPort()).arg(QLatin1String(path));
        ASSERT_TRUE(fetchOnce(news)) << path << news.LastError().toStdString();
        ASSERT_GE(news.Items().size(), 4u) << path;
        for (const TNewsFeedItem &item : news.Items())
            EXPECT_TRUE(NewsPublicationDate(item.PubDate).has_value()) << item.PubDate.toStdString();
        // The raw title keeps its source mark, and NewsHeadline removes it.
        EXPECT_TRUE(news.Items()[0].Title.startsWith(QLatin1String("DJ ")));
        EXPECT_FALSE(NewsHeadline(news.Items()[0].Title).startsWith(QLatin1String("DJ")));
    }
}
