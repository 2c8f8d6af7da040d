// The market news tab: rows from a hostile feed (titles, impossible dates, markup), the
// detail window that loads nothing and opens only web links, failed and empty fetches.
#include "ServiceTestSupport.h"

#include "dialogs/FormNewsDetail.h"
#include "grids/RSSNewsGrid.h"
#include "support/HttpPeer.h"
#include "support/Screens.h"
#include "support/UiDriving.h"

#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

using servicetest::TRecorder;
using testsupport::HttpPeer;

namespace {

// Title and description are HTML-escaped, so any markup in them travels as entity text inside the
// XML elements. The date is inserted as is.
QByteArray item(const QString &title, const QString &date, const QString &description)
{
    return "<item><title>" + title.toHtmlEscaped().toUtf8() + "</title><pubDate>" + date.toUtf8() + "</pubDate><description>"
           + description.toHtmlEscaped().toUtf8() + "</description></item>";
}

// Wraps the items in a minimal RSS 2.0 document with one channel. An empty argument gives a
// channel with no items, which the empty-feed check relies on.
QByteArray rss(const QByteArray &items)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel><title>News</title>" + items
           + "</channel></rss>";
}

// Each test installs the recorder first, so links the detail window hands out land in
// TRecorder::opened. It is removed again afterwards.
class NewsGrid : public ::testing::Test
{
protected:
    void SetUp() override { TRecorder::Install(); }
    void TearDown() override { TRecorder::Remove(); }

    // The grid on a page the size of the desk's news tab, fetching from the peer.
    void makeGrid(const QString &url)
    {
        // The page owns the grid through Qt parenting. The raw grid pointer is only valid while
        // page lives.
        page = std::make_unique<QWidget>();
        page->resize(760, 260);
        auto *layout = new QVBoxLayout(page.get());
        layout->setContentsMargins(0, 0, 0, 0);
        grid = new TQXRSSNewsGrid(page.get());
        grid->ApplyStyle();
        // The header columns exist before any fetch, which the first test checks before StartNews
        // is called.
        grid->LoadTitles();
        grid->SetFeedUrl(url);
        layout->addWidget(grid);
        page->show();
        // ASSERT_TRUE inside this void helper returns only from makeGrid, not from the test. If
        // exposure fails, the test body still continues with the grid already built.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    }
    // Waits until at least n fetches have been counted and none is in progress, so the rows
    // reflect the n-th reply. Gives up after 10 seconds.
    bool waitFetches(int n) { return QTest::qWaitFor([&] { return grid->Feed().FetchCount() >= n && !grid->Feed().IsFetching(); }, 10000); }

    HttpPeer::Reply reply;
    // Answers every request with whatever reply holds at that moment. A test changes the served
    // feed by assigning reply before triggering a fetch.
    HttpPeer peer{[this](const QByteArray &) { return reply; }};
    std::unique_ptr<QWidget> page;
    TQXRSSNewsGrid *grid = nullptr;
};

} // namespace

TEST_F(NewsGrid, RowsFromAHostileFeedAndTheirDetails)
{
    // Mixes a local-file image, a remote image, a script link, a file link, a web link and a
    // remote style sheet. Only the web link may leave the program.
    const QString hostileBody = QStringLiteral(
        "<p>Spot gold rose <b>1.2%</b>.</p><img src=\"file:///etc/hostname\"><img src=\"http://127.0.0.1:9/track.png\">"
        "<p><a href=\"javascript:alert(1)\">script</a> <a href=\"file:///etc/passwd\">file</a> "
        "<a href=\"https://news.example.test/gold?id=7\">more</a></p><link rel=\"stylesheet\" href=\"http://127.0.0.1:9/x.css\">");
    // The four items cover a valid date with a DJ-prefixed title, an impossible 30 February, a
    // lower-case month with no AM/PM, and a non-Latin title.
    reply.body = rss(item(QStringLiteral("DJ Gold rallies"), QStringLiteral("June 10, 2011 4:30:00 PM"), hostileBody)
                     + item(QStringLiteral("ADJUSTS RATES"), QStringLiteral("February 30, 2011 10:00:00 AM"), QStringLiteral("<p>b</p>"))
                     + item(QStringLiteral("<b>Bold</b> & \"quoted\""), QStringLiteral("march 5, 2011 9:05:00"), QStringLiteral("c"))
                     + item(QStringLiteral("DJ 美元走强"), QStringLiteral("June 11, 2011 8:00:00 AM"), QStringLiteral("<p>d</p>")));
    makeGrid(peer.Url(QStringLiteral("/EN/news/content/xml/rss.xml")));
    EXPECT_EQ(grid->DataRowCount(), 0);
    EXPECT_EQ(grid->GridRowCount(), 2); // the header and one blank row before the first fetch
    EXPECT_EQ(grid->Column(0).Title, "时间");
    EXPECT_EQ(grid->Column(1).Title, "标题");
    EXPECT_EQ(grid->Column(0).TitleAlignment, Qt::AlignHCenter);
    EXPECT_EQ(grid->Column(0).Width, 100);
    EXPECT_EQ(grid->Column(1).Width, 400);
    EXPECT_EQ(grid->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    grid->StartNews();
    ASSERT_TRUE(waitFetches(1));
    ASSERT_EQ(grid->DataRowCount(), 4);
    // Dates come out as year.month.day and 24-hour time, so 4:30:00 PM becomes 16:30. The leading
    // "DJ " is dropped from the title.
    EXPECT_EQ(grid->GetCell(0, 0), "2011.06.10 16:30");
    EXPECT_EQ(grid->GetCell(1, 0), "Gold rallies");
    EXPECT_EQ(grid->GetCell(0, 1), "") << "an impossible date leaves only its own time empty";
    EXPECT_EQ(grid->GetCell(1, 1), "ADJUSTS RATES");
    // A lower-case month name and a time without AM/PM still parse, giving 09:05.
    EXPECT_EQ(grid->GetCell(0, 2), "2011.03.05 09:05");
    // The escaped title is shown verbatim, so its tags appear as characters and not as formatting.
    EXPECT_EQ(grid->GetCell(1, 2), "<b>Bold</b> & \"quoted\"");
    EXPECT_EQ(grid->GetCell(1, 3), "美元走强");
    // The row with the impossible date gets no special text colour.
    EXPECT_FALSE(grid->CellTextColor(0, 1).has_value());
    testsupport::saveScreen(page.get(), QStringLiteral("news-grid"));

    // A double-click on a headline opens its detail.
    testsupport::DoubleClickCell(*grid, 0, 1);
    TFormNewsDetail *detail = grid->DetailWindow();
    ASSERT_NE(detail, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(detail));
    EXPECT_EQ(detail->windowTitle(), "市场新闻");
    EXPECT_EQ(detail->HeaderText(), "2011.06.10 16:30  Gold rallies");
    EXPECT_TRUE(detail->Viewer()->toPlainText().contains("Spot gold rose 1.2%."));
    EXPECT_TRUE(detail->Viewer()->toPlainText().contains("script file more"));
    detail->resize(620, 300);
    QTest::qWait(50);
    testsupport::saveScreen(detail, QStringLiteral("news-window"));

    // Nothing was loaded for it, and only the web link leaves the program.
    EXPECT_GE(detail->Viewer()->RefusedResources(), 2);
    // The single counted request is the feed itself.
    EXPECT_EQ(peer.RequestCount(), 1) << "no picture or style sheet was fetched";
    // Emitting anchorClicked directly exercises the viewer's link handling without clicking at
    // positions in the text.
    emit detail->Viewer()->anchorClicked(QUrl(QStringLiteral("javascript:alert(1)")));
    emit detail->Viewer()->anchorClicked(QUrl(QStringLiteral("file:///etc/passwd")));
    EXPECT_TRUE(TRecorder::opened.isEmpty());
    emit detail->Viewer()->anchorClicked(QUrl(QStringLiteral("https://news.example.test/gold?id=7")));
    EXPECT_EQ(TRecorder::opened, QStringList{"https://news.example.test/gold?id=7"});

    // Markup in a title stays text in the header; a double-click on the text hides the window.
    testsupport::DoubleClickCell(*grid, 2, 0);
    EXPECT_EQ(detail->HeaderText(), "2011.03.05 09:05  <b>Bold</b> & \"quoted\"");
    EXPECT_EQ(detail->findChild<QLabel *>("lblHeader")->textFormat(), Qt::PlainText);
    testsupport::DoubleClick(detail->Viewer()->viewport(), QPoint(20, 20));
    EXPECT_TRUE(detail->isHidden());
    // Reopening after a hide reuses the same window. The impossible date leaves the header's time
    // part empty, so only two spaces come before the title.
    testsupport::DoubleClickCell(*grid, 1, 1);
    EXPECT_TRUE(detail->isVisible());
    EXPECT_EQ(detail->HeaderText(), "  ADJUSTS RATES");
    detail->close();
    EXPECT_TRUE(detail->isHidden());
    EXPECT_EQ(grid->DetailWindow(), detail) << "closing only hides the window";
}

TEST_F(NewsGrid, FailedFetchesKeepTheRowsAndAnEmptyFeedLeavesOneBlankRow)
{
    reply.body = rss(item(QStringLiteral("DJ One"), QStringLiteral("June 10, 2011 4:30:00 PM"), QStringLiteral("a"))
                     + item(QStringLiteral("Two"), QStringLiteral("June 10, 2011 4:31:00 PM"), QStringLiteral("b")));
    makeGrid(peer.Url(QStringLiteral("/rss.xml")));
    grid->StartNews();
    ASSERT_TRUE(waitFetches(1));
    ASSERT_EQ(grid->DataRowCount(), 2);
    grid->SetCurrentDataRow(1);

    // A server error and a truncated document each count as a completed fetch. Neither may replace
    // the current rows or move the selection.
    for (const HttpPeer::Reply &bad : {HttpPeer::Reply{500, "text/plain", "oops"}, HttpPeer::Reply{200, "text/xml", "<rss><chan"}}) {
        reply = bad;
        const int before = grid->Feed().FetchCount();
        ASSERT_TRUE(grid->Feed().Fetch());
        ASSERT_TRUE(waitFetches(before + 1));
        EXPECT_EQ(grid->DataRowCount(), 2);
        EXPECT_EQ(grid->GetCell(1, 1), "Two");
    }
    EXPECT_EQ(grid->CurrentDataRow(), 1);

    // Resetting reply first means nothing of the last bad reply carries over except what is
    // assigned next.
    reply = {};
    reply.body = rss({});
    const int before = grid->Feed().FetchCount();
    ASSERT_TRUE(grid->Feed().Fetch());
    ASSERT_TRUE(waitFetches(before + 1));
    // Unlike a failed fetch, a valid but empty feed does clear the rows, leaving the header and
    // one blank row.
    EXPECT_EQ(grid->DataRowCount(), 0);
    EXPECT_EQ(grid->GridRowCount(), 2);
    testsupport::DoubleClickCell(*grid, 0, 1);
    EXPECT_EQ(grid->DetailWindow(), nullptr) << "no detail to open";
}

TEST_F(NewsGrid, WithoutAnAddressNothingIsFetched)
{
    // With an empty address, StartNews must neither contact the peer nor count a fetch. The 100 ms
    // wait gives any timer-driven fetch a chance to show up.
    makeGrid(QString());
    grid->StartNews();
    QTest::qWait(100);
    EXPECT_EQ(peer.RequestCount(), 0);
    EXPECT_EQ(grid->Feed().FetchCount(), 0);
    EXPECT_EQ(grid->DataRowCount(), 0);
    EXPECT_EQ(grid->GridRowCount(), 2);
}
