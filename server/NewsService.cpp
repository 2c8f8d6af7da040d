/*
 * Answers plain HTTP on the news port, one request per connection. Each accepted socket gets an
 * idle timer. Its request head is peeked until the blank line arrives, then Respond builds one
 * answer and the socket is closed. Respond serves an RSS feed for the feed paths, fetching the
 * items from the callback on every request, or an HTML page from Page. Other paths get 404, and
 * methods other than GET and HEAD get 405.
 */
#include "NewsService.h"

#include "Listener.h"
#include "PeerText.h"

#include "foundation/Log.h"

#include <QLocale>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QXmlStreamWriter>

namespace {
// Upper bound on a request head that has not yet reached its blank line; longer ones get a 431.
constexpr qsizetype kMaxHeadBytes = 8 * 1024;
// Counted from accept and never restarted, so the whole exchange must end within this time.
constexpr int kIdleTimeoutMs = 15000;

// Content-Length always gives the body's size. "Connection: close" matches accept, which closes
// the socket after every answer.
QByteArray httpAnswer(const QByteArray &status, const QByteArray &type, const QByteArray &body)
{
    QByteArray out = "HTTP/1.1 " + status + "\r\n";
    out += "Content-Type: " + type + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += body;
    return out;
}
} // namespace

TNewsService::TNewsService(std::function<std::vector<TNewsItem>()> items, QObject *parent)
    : QObject(parent), m_items(std::move(items))
{
}

void TNewsService::Attach(TListener &listener)
{
    connect(&listener, &TListener::Accepted, this, &TNewsService::accept);
}

QString TNewsService::PublicationDate(const QDateTime &t)
{
    // The C locale keeps month names and the AM/PM marker in English whatever the system locale
    // is.
    return QLocale::c().toString(t, QStringLiteral("MMMM d, yyyy h:mm:ss AP"));
}

QByteArray TNewsService::FeedXml(const QString &title, const std::vector<TNewsItem> &items)
{
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("rss"));
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("2.0"));
    w.writeStartElement(QStringLiteral("channel"));
    w.writeTextElement(QStringLiteral("title"), title);
    w.writeTextElement(QStringLiteral("link"), QStringLiteral("http://127.0.0.1/"));
    w.writeTextElement(QStringLiteral("description"), title);
    for (const TNewsItem &item : items) {
        w.writeStartElement(QStringLiteral("item"));
        w.writeTextElement(QStringLiteral("title"), item.title);
        w.writeTextElement(QStringLiteral("pubDate"), PublicationDate(item.published));
        w.writeTextElement(QStringLiteral("description"), item.description);
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return xml;
}

QByteArray TNewsService::Respond(const QByteArray &requestHead) const
{
    const QByteArray line = requestHead.left(requestHead.indexOf("\r\n"));
    const QList<QByteArray> parts = line.split(' ');
    // "GET /rss.xml HTTP/1.1" splits into three parts. A line with fewer than two parts, or any
    // other method, gets 405.
    if (parts.size() < 2 || (parts[0] != "GET" && parts[0] != "HEAD"))
        return httpAnswer("405 Method Not Allowed", "text/plain", "only GET is served\n");
    QByteArray path = parts[1];
    QByteArray query;
    // The path is cut at the first '?': "/fund?account=12" gives path "/fund" and query
    // "account=12".
    if (const qsizetype q = path.indexOf('?'); q >= 0) {
        query = path.mid(q + 1);
        path.truncate(q);
    }
    QString title;
    QByteArray type = "application/rss+xml; charset=utf-8";
    QByteArray body;
    // Paths are compared exactly; anything that is not a feed path falls through to Page.
    if (path == "/CHS/news/content/xml/rss.xml")
        title = QStringLiteral("市场新闻");
    else if (path == "/EN/news/content/xml/rss.xml" || path == "/rss.xml")
        title = QStringLiteral("Market news");
    if (!title.isEmpty()) {
        // The items are fetched fresh for each feed request.
        body = FeedXml(title, m_items());
    } else {
        body = Page(path, query);
        if (body.isEmpty())
            return httpAnswer("404 Not Found", "text/plain", "no such page\n");
        type = "text/html; charset=utf-8";
    }
    // HEAD sends the same headers, including the Content-Length of the body GET would send. The
    // body is cut off the end of the full answer.
    if (parts[0] == "HEAD") {
        QByteArray head = httpAnswer("200 OK", type, body);
        return head.left(head.size() - body.size());
    }
    return httpAnswer("200 OK", type, body);
}

QByteArray TNewsService::Page(const QByteArray &path, const QByteArray &query)
{
    // The account named in the address, as text: never markup.
    const QString account = QUrlQuery(QString::fromUtf8(query)).queryItemValue(QStringLiteral("account"), QUrl::FullyDecoded)
                                .left(40)
                                .toHtmlEscaped();
    QString heading, text;
    if (path == "/") {
        heading = QStringLiteral("Vantrel demo desk");
        text = QStringLiteral("<p>This desk quotes simulated prices for practice and testing. Market news: "
                              "<a href=\"/EN/news/content/xml/rss.xml\">English feed</a>, "
                              "<a href=\"/CHS/news/content/xml/rss.xml\">中文新闻</a>.</p>");
    } else if (path == "/fund") {
        heading = QStringLiteral("客户出入金 · Deposits and withdrawals");
        text = QStringLiteral("<p>Account <b>%1</b>.</p><p>On the demo desk no money moves: deposits and withdrawals "
                              "of a real operator's bank page would be made here.</p>")
                   .arg(account);
    } else if (path == "/custody") {
        heading = QStringLiteral("农行托管 · Bank custody");
        text = QStringLiteral("<p>Account <b>%1</b>.</p><p>The demo desk has no custody bank; an operator's custody "
                              "page would show the account's custody balance and transfers here.</p>")
                   .arg(account);
    } else if (path == "/register") {
        heading = QStringLiteral("开设账户 · Open an account");
        text = QStringLiteral("<p>Practice accounts of the demo desk are opened from the client's login window "
                              "(registration). Live accounts are not opened on the demo desk.</p>");
    } else {
        // An empty body tells Respond the path is unknown, which becomes a 404.
        return {};
    }
    // The two-argument arg fills %1 and %2 in one pass, so a marker inside the page text is not
    // substituted again.
    return QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1</title>"
                          "<style>body{font-family:sans-serif;margin:3em;color:#1b2733}h1{color:#34495e}</style>"
                          "</head><body><h1>%1</h1>%2</body></html>\n")
        .arg(heading, text)
        .toUtf8();
}

void TNewsService::accept(QTcpSocket *socket)
{
    // The service owns the socket; the disconnected handler deletes it later.
    socket->setParent(this);
    // A child of the socket, so the timer goes away with it.
    auto *idle = new QTimer(socket);
    idle->setSingleShot(true);
    idle->start(kIdleTimeoutMs);
    connect(idle, &QTimer::timeout, socket, &QTcpSocket::abort);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        // The request head is kept in the socket until it is complete.
        const QByteArray pending = socket->peek(kMaxHeadBytes + 1);
        const qsizetype end = pending.indexOf("\r\n\r\n");
        if (end < 0) {
            // A head still within the cap simply waits for the next readyRead.
            if (pending.size() > kMaxHeadBytes) {
                WriteLog(QStringLiteral("news %1: request head too long").arg(socket->peerAddress().toString()));
                socket->write(httpAnswer("431 Request Header Fields Too Large", "text/plain", "request too long\n"));
                socket->disconnectFromHost();
            }
            return;
        }
        // Takes the head with its blank line; readAll then discards anything sent after it.
        const QByteArray head = socket->read(end + 4);
        socket->readAll();
        const QByteArray answer = Respond(head);
        WriteLog(QStringLiteral("news %1: %2 -> %3")
                     .arg(socket->peerAddress().toString(), PeerText(head.left(head.indexOf("\r\n")), 120),
                          QString::fromLatin1(answer.left(answer.indexOf("\r\n")))));
        socket->write(answer);
        // disconnectFromHost lets the written answer drain before closing; the disconnected signal
        // then deletes the socket.
        socket->disconnectFromHost();
    });
}
