#pragma once
// One accepted connection speaking the framed protocol: bytes are cut at the "SendOK"
// marker, keep-alive frames are swallowed, every other frame is inflated and handed on
// as a payload; outgoing payloads are compressed and framed.
//
// Every session is bounded: a frame may not inflate past its limit (refused before
// inflating), a peer may not pile up bytes without a marker, a peer that keeps sending
// frames that do not inflate is cut off, and a peer silent for longer than the idle time
// (the clients send a keep-alive every 5 s) is closed. An owner can also set a deadline
// (the trading port closes a session that has not logged in by then).
#include "net/Framing.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class QTcpSocket;
class TSendGate;

struct TSessionLimits
{
    qsizetype maxPendingBytes = 64 * 1024;  // bytes without a frame marker
    qsizetype maxPayloadBytes = 64 * 1024;  // inflated size of one frame
    int idleTimeoutMs = 20000;              // 0: never
};

class TFramedSession : public QObject
{
    Q_OBJECT
public:
    // A peer that sends this many frames that cannot be used is disconnected.
    static constexpr int kMaxDroppedFrames = 8;

    // Takes ownership of the socket. kind names the service in log lines ("trade", ...).
    TFramedSession(QTcpSocket *socket, const QString &kind, const TSessionLimits &limits, QObject *parent = nullptr);
    ~TFramedSession() override;

    // "127.0.0.1:50312", for log lines.
    QString PeerText() const { return m_peer; }
    QTcpSocket *Socket() const { return m_socket; }
    bool IsOpen() const;

    void SetLimits(const TSessionLimits &limits);
    // What this session sends waits at the gate while it is holding (not owned).
    void SetGate(TSendGate *gate) { m_gate = gate; }
    const TSessionLimits &Limits() const { return m_limits; }
    // Closes the session (with a log line naming why) unless ClearDeadline comes first.
    void SetDeadline(int ms, const QString &why);
    void ClearDeadline();

    // Compresses and frames one payload and queues it on the socket. While the gate holds,
    // ifNotKept is what goes out instead should the writes the payload tells of not be
    // kept (nothing when empty).
    void SendPayload(QByteArrayView payload, QByteArrayView ifNotKept = {});
    // Queues bytes that are already framed (one frame built once for many sessions).
    void SendFrame(const QByteArray &frame);
    // Bytes written to the socket but not yet handed to the network.
    qint64 PendingWriteBytes() const;
    void Close();
    // Closes at once, dropping unsent bytes, with one log line.
    void Abort(const QString &why);
    // Ends the session at shutdown: detaches owner's handlers, closes, deletes later.
    void Dismiss(QObject *owner);
    // Logs a frame or request of size bytes that could not be used; too many of them
    // close the link.
    void DropFrame(qsizetype size, const QString &why);

signals:
    void PayloadReceived(const QByteArray &payload);
    void Closed();

private:
    void onReadyRead();

    QTcpSocket *m_socket;
    TFrameSplitter m_splitter;
    QString m_kind;
    QString m_peer;
    TSessionLimits m_limits;
    TSendGate *m_gate = nullptr;
    QTimer m_idle;
    QTimer m_deadline;
    QString m_deadlineWhy;
    int m_droppedFrames = 0;
    bool m_closedSignalled = false;
};
