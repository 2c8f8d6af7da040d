#pragma once
// The market news feed: an RSS document fetched over HTTP from the operator's news host
// with Qt's asynchronous networking on the thread that owns the feed (the user-interface
// thread), first when started and then every fifteen minutes. A fetch parses into a new
// list that replaces the held one in one step; a failed fetch keeps the held list.
#include "net/ConnectionSettings.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

struct TNewsFeedItem
{
    QString Title;       // as the feed wrote it (Unicode)
    QString PubDate;     // the publication date's text as written
    QString Description; // HTML
};

class TMarketNewsFeed : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 15000;
    static constexpr int kPeriodMs = 15 * 60 * 1000;
    // Bounds on what one fetch may bring: the document, the items kept and each text.
    static constexpr qint64 kMaxDocumentBytes = 4 * 1024 * 1024;
    static constexpr int kMaxItems = 500;
    static constexpr int kMaxTitleChars = 1000;
    static constexpr int kMaxDescriptionChars = 256 * 1024;

    explicit TMarketNewsFeed(QObject *parent = nullptr);
    ~TMarketNewsFeed() override;

    // The feed's address; empty: nothing is fetched.
    QString Url;
    // The proxy in front of the news host (HTTP and SOCKS5 apply; SOCKS4 cannot carry
    // the fetch, which is then not made). Host and Port of the settings are not used.
    TConnectionSettings Proxy;
    int TimeoutMs = kTimeoutMs;
    int PeriodMs = kPeriodMs;

    // Fetches now and then every PeriodMs. Calling it again restarts the period.
    void Start();
    void Stop();
    bool IsRunning() const { return m_timer.isActive(); }
    // Starts one fetch unless one is under way (false then, or without an address).
    bool Fetch();
    bool IsFetching() const;

    // The items of the last successful fetch (at most kMaxItems).
    const std::vector<TNewsFeedItem> &Items() const { return m_items; }
    int FetchCount() const { return m_fetches; }
    int FailureCount() const { return m_failures; }
    // Why the last fetch failed (empty after a success).
    QString LastError() const { return m_lastError; }

    // Called after every finished fetch: ok with the new list in Items(), else the held
    // list unchanged.
    std::function<void(bool ok)> OnFetched;

    // Parses an RSS document; false with the reason when it is not a readable feed.
    static bool ParseDocument(const QByteArray &xml, std::vector<TNewsFeedItem> &items, QString *error = nullptr);

private:
    void onReadyRead();
    void onFinished();
    void finish(bool ok, const QString &error, std::vector<TNewsFeedItem> items = {});
    void applyProxy();

    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_body;
    bool m_tooLarge = false;
    QTimer m_timer;
    std::vector<TNewsFeedItem> m_items;
    int m_fetches = 0;
    int m_failures = 0;
    QString m_lastError;
};

// A headline as the news grid shows it: a leading source mark "DJ" (within the first four
// characters, after nothing but blanks or punctuation, and followed by a blank,
// punctuation or the end) is removed, then the text is trimmed. Any other "DJ" stays.
QString NewsHeadline(const QString &title);

// The publication date of a feed item ("June 10, 2011 4:30:00 PM", also RFC 2822) as
// the wire's local date-time (days since 30 December 1899); nothing when the text gives
// no possible date and time. An unknown month name counts as January, a day that is not a
// number as 1, a year that is not a number as 2011.
std::optional<double> NewsPublicationDate(const QString &text);
