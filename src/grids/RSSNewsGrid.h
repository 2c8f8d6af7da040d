#pragma once
// The market news tab: a two-column grid (time, headline) over the operator's RSS feed,
// refreshed every fifteen minutes once started; a double-click on a headline opens its
// detail window. The grid owns the feed and the detail window.
#include "dialogs/FormNewsDetail.h"
#include "grids/ColGrid.h"
#include "market/NewsFeed.h"

#include <QPointer>


class TQXRSSNewsGrid : public TQXColGrid
{
    Q_OBJECT
public:
    explicit TQXRSSNewsGrid(QWidget *parent = nullptr);
    ~TQXRSSNewsGrid() override;

    // The feed's address (empty: nothing is fetched) and the proxy in front of it.
    void SetFeedUrl(const QString &url) { m_feed.Url = url; }
    QString FeedUrl() const { return m_feed.Url; }
    void SetProxy(const TConnectionSettings &proxy) { m_feed.Proxy = proxy; }
    TMarketNewsFeed &Feed() { return m_feed; }

    // Starts fetching: now, then every fifteen minutes.
    void StartNews();
    // Rebuilds the rows from the feed's items (after every successful fetch).
    void ShowItems();
    // Opens the detail window of a data row (nothing for a row without an item).
    void ShowNewsItem(int dataRow);
    // The detail window, once a headline has been opened.
    TFormNewsDetail *DetailWindow() const { return m_detail; }

    // The time column's text of a publication date ("yyyy.mm.dd hh:nn"; empty when the
    // date cannot be read).
    static QString TimeText(const QString &pubDate);

    void LoadTitles() override;
    void CellDoubleClicked(int dataRow, int dataCol) override;
    // No colouring of its own.
    std::optional<QColor> CellTextColor(int dataRow, int dataCol) override;

private:
    TMarketNewsFeed m_feed;
    std::vector<TNewsFeedItem> m_shown; // the items the rows show, row by row
    QPointer<TFormNewsDetail> m_detail;
};
