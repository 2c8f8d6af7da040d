#pragma once
// A small scripted HTTP server on loopback for tests of web fetches: each GET is answered
// by the test's responder (status, body, or a hostile answer: a reply that stalls after
// its headers, a body without a length that goes on and on, a declared length that is
// far too large).
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <functional>

namespace testsupport {

class HttpPeer : public QObject
{
    Q_OBJECT
public:
    struct Reply
    {
        int status = 200;
        QByteArray contentType = "application/rss+xml; charset=utf-8";
        QByteArray body;
        // Headers are sent, then nothing more (the connection stays open).
        bool stall = false;
        // No Content-Length: the body is sent followed by filler until this many bytes
        // went out, then the connection closes.
        qint64 streamBytes = 0;
        // A Content-Length header with this value instead of the body's size.
        qint64 declaredLength = -1;
    };
    using Responder = std::function<Reply(const QByteArray &path)>;

    explicit HttpPeer(Responder responder, QObject *parent = nullptr);
    ~HttpPeer() override;

    quint16 Port() const { return m_server.serverPort(); }
    // "http://127.0.0.1:<port><path>".
    QString Url(const QString &path) const;
    int RequestCount() const { return m_requests.size(); }
    // The request heads received (request line and headers).
    const QList<QByteArray> &Requests() const { return m_requests; }

private:
    void accept();
    QTcpServer m_server;
    Responder m_responder;
    QList<QByteArray> m_requests;
};

} // namespace testsupport
