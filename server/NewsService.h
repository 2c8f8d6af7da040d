#pragma once
// The news host: a small HTTP/1.0-style server that answers GET requests for the two feed
// paths ("/CHS/news/content/xml/rss.xml", "/EN/news/content/xml/rss.xml") with an RSS
// 2.0 document, and for the desk's few web pages (home, fund, custody, registration).
// Publication dates are written the way the client reads them ("June 10, 2011 4:30:00
// PM"); market headlines carry the "DJ" source mark in front.
#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <vector>

class TListener;
class QTcpSocket;

struct TNewsItem
{
    QString title;
    QString description; // HTML
    QDateTime published;
};

class TNewsService : public QObject
{
    Q_OBJECT
public:
    // items supplies the current items (newest first) at each request.
    explicit TNewsService(std::function<std::vector<TNewsItem>()> items, QObject *parent = nullptr);

    void Attach(TListener &listener);

    static QString PublicationDate(const QDateTime &t);
    static QByteArray FeedXml(const QString &title, const std::vector<TNewsItem> &items);
    // The whole HTTP answer to one request head (status line, headers, body).
    QByteArray Respond(const QByteArray &requestHead) const;
    // The desk's small web pages that the client's menus open (the home page "/", the
    // fund page "/fund", the custody page "/custody", the registration page "/register";
    // the first two name the account of the query's "account"); empty for another path.
    static QByteArray Page(const QByteArray &path, const QByteArray &query);

private:
    void accept(QTcpSocket *socket);

    std::function<std::vector<TNewsItem>()> m_items;
};
