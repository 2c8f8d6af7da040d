#include "NewsService.h"

#include "Listener.h"
#include "PeerText.h"

#include "foundation/Log.h"

#include <QLocale>
#include <QTcpSocket>
#include <QTimer>
#include <QXmlStreamWriter>

namespace {
constexpr qsizetype kMaxHeadBytes = 8 * 1024;
constexpr int kIdleTimeoutMs = 15000;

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
    if (parts.size() < 2 || (parts[0] != "GET" && parts[0] != "HEAD"))
        return httpAnswer("405 Method Not Allowed", "text/plain", "only GET is served\n");
    QByteArray path = parts[1];
    if (const qsizetype q = path.indexOf('?'); q >= 0)
        path.truncate(q);
    QString title;
    if (path == "/CHS/news/content/xml/rss.xml")
        title = QStringLiteral("市场新闻");
    else if (path == "/EN/news/content/xml/rss.xml" || path == "/" || path == "/rss.xml")
        title = QStringLiteral("Market news");
    else
        return httpAnswer("404 Not Found", "text/plain", "no such feed\n");
    QByteArray body = FeedXml(title, m_items());
    if (parts[0] == "HEAD") {
        QByteArray head = httpAnswer("200 OK", "application/rss+xml; charset=utf-8", body);
        return head.left(head.size() - body.size());
    }
    return httpAnswer("200 OK", "application/rss+xml; charset=utf-8", body);
}

void TNewsService::accept(QTcpSocket *socket)
{
    socket->setParent(this);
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
            if (pending.size() > kMaxHeadBytes) {
                WriteLog(QStringLiteral("news %1: request head too long").arg(socket->peerAddress().toString()));
                socket->write(httpAnswer("431 Request Header Fields Too Large", "text/plain", "request too long\n"));
                socket->disconnectFromHost();
            }
            return;
        }
        const QByteArray head = socket->read(end + 4);
        socket->readAll();
        const QByteArray answer = Respond(head);
        WriteLog(QStringLiteral("news %1: %2 -> %3")
                     .arg(socket->peerAddress().toString(), PeerText(head.left(head.indexOf("\r\n")), 120),
                          QString::fromLatin1(answer.left(answer.indexOf("\r\n")))));
        socket->write(answer);
        socket->disconnectFromHost();
    });
}
