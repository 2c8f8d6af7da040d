#pragma once
// One accepted connection speaking the framed protocol: bytes are cut at the "SendOK"
// marker, keep-alive frames are swallowed, every other frame is inflated and handed on
// as a payload; outgoing payloads are compressed and framed. A peer that sends a frame
// that does not inflate, or piles up more than the allowed bytes without a marker, is
// logged and the frame dropped (or the link closed for the pile-up).
#include "net/Framing.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QTcpSocket;

class TFramedSession : public QObject
{
    Q_OBJECT
public:
    // Takes ownership of the socket. kind names the service in log lines ("trade", ...).
    TFramedSession(QTcpSocket *socket, const QString &kind, qsizetype maxPendingBytes, QObject *parent = nullptr);
    ~TFramedSession() override;

    // "127.0.0.1:50312", for log lines.
    QString PeerText() const { return m_peer; }
    QTcpSocket *Socket() const { return m_socket; }
    bool IsOpen() const;

    // Compresses and frames one payload and queues it on the socket.
    void SendPayload(QByteArrayView payload);
    // Queues bytes that are already framed (one frame built once for many sessions).
    void SendFrame(const QByteArray &frame);
    // Bytes written to the socket but not yet handed to the network.
    qint64 PendingWriteBytes() const;
    void Close();
    // Ends the session at shutdown: detaches owner's handlers, closes, deletes later.
    void Dismiss(QObject *owner);

signals:
    void PayloadReceived(const QByteArray &payload);
    void Closed();

private:
    void onReadyRead();

    QTcpSocket *m_socket;
    TFrameSplitter m_splitter;
    QString m_kind;
    QString m_peer;
    qsizetype m_maxPendingBytes;
    bool m_closedSignalled = false;
};
