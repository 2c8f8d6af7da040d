#include "FramedSession.h"

#include "SendGate.h"

#include "foundation/Log.h"
#include "net/PayloadCompression.h"

#include <QTcpSocket>

TFramedSession::TFramedSession(QTcpSocket *socket, const QString &kind, const TSessionLimits &limits, QObject *parent)
    : QObject(parent), m_socket(socket), m_kind(kind)
{
    m_socket->setParent(this);
    m_address = m_socket->peerAddress().toString();
    m_peer = QStringLiteral("%1:%2").arg(m_address).arg(m_socket->peerPort());
    // The socket keeps no more than a turn or two of input: beyond that the kernel holds
    // it, and a peer that sends faster than it is served is slowed down by TCP itself.
    m_socket->setReadBufferSize(4 * kBytesPerTurn);
    // A bounded kernel buffer as well, so that output a peer does not read shows up in
    // the session's own queue, where the cap sees it, instead of hiding megabytes there.
    if (limits.kernelSendBufferBytes > 0)
        m_socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, limits.kernelSendBufferBytes);
    connect(m_socket, &QTcpSocket::readyRead, this, &TFramedSession::scheduleInput);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &TFramedSession::onBytesWritten);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        m_idle.stop();
        m_deadline.stop();
        m_frameDeadline.stop();
        m_overCap.stop();
        if (!m_closedSignalled) {
            m_closedSignalled = true;
            emit Closed();
        }
    });
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, [this] {
        Abort(QStringLiteral("silent for %1 s, closing the link").arg(m_limits.idleTimeoutMs / 1000.0));
    });
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] { Abort(m_deadlineWhy); });
    m_frameDeadline.setSingleShot(true);
    connect(&m_frameDeadline, &QTimer::timeout, this, [this] {
        Abort(QStringLiteral("a frame not finished within %1 s, closing the link").arg(m_limits.frameTimeoutMs / 1000.0));
    });
    m_overCap.setSingleShot(true);
    connect(&m_overCap, &QTimer::timeout, this, [this] {
        Abort(QStringLiteral("over %1 unsent bytes for more than %2 s, closing the link")
                  .arg(m_limits.maxUnsentBytes)
                  .arg(m_limits.maxOverMs / 1000.0));
    });
    SetLimits(limits);
}

TFramedSession::~TFramedSession() = default;

bool TFramedSession::IsOpen() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

void TFramedSession::SetLimits(const TSessionLimits &limits)
{
    m_limits = limits;
    if (m_limits.idleTimeoutMs > 0)
        m_idle.start(m_limits.idleTimeoutMs);
    else
        m_idle.stop();
}

void TFramedSession::SetDeadline(int ms, const QString &why)
{
    m_deadlineWhy = why;
    m_deadline.start(ms);
}

void TFramedSession::ClearDeadline()
{
    m_deadline.stop();
}

void TFramedSession::SendPayload(QByteArrayView payload, QByteArrayView ifNotKept)
{
    // zlib's fastest level: a third of the work of its default for a few more bytes.
    QByteArray frame = BuildFrame(payload, true, TCompression::Fast);
    if (m_gate && m_gate->Holding()) {
        // The fallback is framed only should the commit fail; the same bytes share the frame.
        TSendGate::TIfNotKept fallback;
        fallback.sameFrame = !ifNotKept.isEmpty() && ifNotKept == payload;
        if (!fallback.sameFrame)
            fallback.payload = ifNotKept.toByteArray();
        m_gate->Queue(this, frame, std::move(fallback));
        return;
    }
    SendFrame(frame);
}

void TFramedSession::SendFrame(const QByteArray &frame)
{
    if (m_gate && m_gate->Holding()) {
        m_gate->Queue(this, frame);
        return;
    }
    if (!IsOpen())
        return;
    m_socket->write(frame);
    if (!m_overCapNow && outputOverCap()) {
        m_overCapNow = true;
        m_frameDeadline.stop(); // the desk stopped reading: the peer's frame waits on us
        if (m_limits.maxOverMs > 0)
            m_overCap.start(m_limits.maxOverMs);
    }
}

bool TFramedSession::outputOverCap() const
{
    return m_limits.maxUnsentBytes > 0 && m_socket->bytesToWrite() > m_limits.maxUnsentBytes;
}

void TFramedSession::onBytesWritten()
{
    // Reading resumes once the output is down to half of its cap.
    if (!m_overCapNow || m_socket->bytesToWrite() > m_limits.maxUnsentBytes / 2)
        return;
    m_overCapNow = false;
    m_overCap.stop();
    scheduleInput();
}

qint64 TFramedSession::PendingWriteBytes() const
{
    return m_socket->bytesToWrite();
}

void TFramedSession::Close()
{
    m_socket->disconnectFromHost();
}

void TFramedSession::Abort(const QString &why)
{
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        return;
    // Once per link: only the address's share of the log holds it back.
    TPeerLog::Write(nullptr, m_address, m_kind, m_peer, why);
    m_splitter.Clear();
    m_socket->abort();
}

void TFramedSession::Dismiss(QObject *owner)
{
    disconnect(owner);
    Close();
    deleteLater();
}

void TFramedSession::Log(const QString &text)
{
    TPeerLog::Write(&m_logBudget, m_address, m_kind, m_peer, text);
}

void TFramedSession::DropFrame(qsizetype size, const QString &why)
{
    ++m_droppedFrames;
    Log(QStringLiteral("dropped a frame of %1 bytes: %2").arg(size).arg(why));
    if (m_droppedFrames >= kMaxDroppedFrames)
        Abort(QStringLiteral("%1 unusable frames, closing the link").arg(m_droppedFrames));
}

void TFramedSession::PauseInput()
{
    m_inputPaused = true;
    m_frameDeadline.stop();
}

void TFramedSession::ResumeInput()
{
    m_inputPaused = false;
    scheduleInput();
}

void TFramedSession::scheduleInput()
{
    if (m_inputScheduled)
        return;
    m_inputScheduled = true;
    // Queued: the other links' events of this turn come first.
    QMetaObject::invokeMethod(this, &TFramedSession::processInput, Qt::QueuedConnection);
}

void TFramedSession::processInput()
{
    m_inputScheduled = false;
    if (!IsOpen() || m_inputPaused || m_overCapNow)
        return;
    if (m_limits.idleTimeoutMs > 0 && m_socket->bytesAvailable() > 0)
        m_idle.start(m_limits.idleTimeoutMs);
    int frames = 0;
    qint64 bytes = 0;
    QByteArray frame;
    QByteArray payload;
    while (frames < kFramesPerTurn) {
        if (!m_splitter.Next(frame)) {
            if (m_splitter.Buffered() > m_limits.maxPendingBytes) {
                Abort(QStringLiteral("%1 bytes without a frame marker, closing the link").arg(m_splitter.Buffered()));
                return;
            }
            if (bytes >= kBytesPerTurn || m_socket->bytesAvailable() <= 0)
                break;
            const QByteArray chunk = m_socket->read(kBytesPerTurn - bytes);
            if (chunk.isEmpty())
                break;
            bytes += chunk.size();
            m_splitter.Append(chunk);
            continue;
        }
        // A frame is complete: the next one starts its own clock.
        m_frameDeadline.stop();
        if (IsKeepAlivePayload(frame))
            continue;
        ++frames;
        QString error;
        if (!DecompressPayload(frame, payload, &error, m_limits.maxPayloadBytes)) {
            DropFrame(frame.size(), error);
        } else {
            emit PayloadReceived(payload);
        }
        if (!IsOpen() || m_inputPaused || m_overCapNow)
            return;
    }
    if (m_splitter.Buffered() > 0 && m_limits.frameTimeoutMs > 0 && !m_frameDeadline.isActive())
        m_frameDeadline.start(m_limits.frameTimeoutMs);
    else if (m_splitter.Buffered() == 0)
        m_frameDeadline.stop();
    // More is waiting: another turn, after everyone else's.
    if (m_socket->bytesAvailable() > 0 || frames >= kFramesPerTurn)
        scheduleInput();
}
