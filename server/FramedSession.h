#pragma once
// One accepted connection speaking the framed protocol: bytes are cut at the "SendOK"
// marker, keep-alive frames are swallowed, every other frame is inflated and handed on
// as a payload; outgoing payloads are compressed and framed.
//
// Every session is bounded: a frame may not inflate past its limit (refused before
// inflating), a peer may not pile up bytes without a marker, a peer that keeps sending
// frames that do not inflate is cut off, a peer silent for longer than the idle time
// (the clients send a keep-alive every 5 s) is closed, and so is one that starts a frame
// and does not finish it in time. An owner can also set a deadline (the trading port
// closes a session that has not logged in by then).
//
// One session never holds the desk up: each event-loop turn it handles at most a few
// frames and reads at most a few KiB, then lets every other link have its turn. Its
// unsent output is capped: over the cap the session stops reading (the peer's own sends
// back up), and a session that stays over it for too long is closed.
#include "PeerLog.h"
#include "net/Framing.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class QTcpSocket;
class TSendGate;

struct TSessionLimits
{
    // The kernel's share of a trading or history session's unsent answers (the rest waits
    // in the session's own capped queue).
    static constexpr int kAnswerSendBufferBytes = 256 * 1024;

    qsizetype maxPendingBytes = 64 * 1024;  // bytes without a frame marker
    qsizetype maxPayloadBytes = 64 * 1024;  // inflated size of one frame
    int idleTimeoutMs = 20000;              // 0: never
    int frameTimeoutMs = 10000;             // a frame once started must be complete by then (0: never)
    qint64 maxUnsentBytes = 0;              // unsent output over which reading stops (0: no cap)
    int maxOverMs = 10000;                  // longer over the cap closes the session
    int kernelSendBufferBytes = 0;          // the socket's send buffer in the kernel (0: the system's)
};

class TFramedSession : public QObject
{
    Q_OBJECT
public:
    // A peer that sends this many frames that cannot be used is disconnected.
    static constexpr int kMaxDroppedFrames = 8;
    // What one session may take of one event-loop turn.
    static constexpr int kFramesPerTurn = 4;
    static constexpr qint64 kBytesPerTurn = 16 * 1024;

    // Takes ownership of the socket. kind names the service in log lines ("trade", ...).
    TFramedSession(QTcpSocket *socket, const QString &kind, const TSessionLimits &limits, QObject *parent = nullptr);
    ~TFramedSession() override;

    // "127.0.0.1:50312", for log lines.
    QString PeerText() const { return m_peer; }
    QTcpSocket *Socket() const { return m_socket; }
    // The peer's address, as the log and the per-address limits name it.
    const QString &Address() const { return m_address; }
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
    // A log line about this peer ("kind peer: text"), within the link's and the address's
    // share of the log.
    void Log(const QString &text);
    // Stops handling received frames (they wait, and so does the peer) until ResumeInput.
    void PauseInput();
    void ResumeInput();

signals:
    void PayloadReceived(const QByteArray &payload);
    void Closed();

private:
    // Handles what was received, within the turn's budget; schedules the rest.
    void processInput();
    void scheduleInput();
    bool outputOverCap() const;
    void onBytesWritten();

    QTcpSocket *m_socket;
    TFrameSplitter m_splitter;
    QString m_kind;
    QString m_peer;
    TSessionLimits m_limits;
    TSendGate *m_gate = nullptr;
    QTimer m_idle;
    QTimer m_deadline;
    QTimer m_frameDeadline;
    QTimer m_overCap;
    QString m_deadlineWhy;
    QString m_address;
    TLogBudget m_logBudget{TPeerLog::kLinkBurst, TPeerLog::kLinkPerSecond};
    int m_droppedFrames = 0;
    bool m_closedSignalled = false;
    bool m_inputScheduled = false;
    bool m_inputPaused = false;
    bool m_overCapNow = false;
};
