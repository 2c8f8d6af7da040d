#include "FramedSession.h"

#include "SendGate.h"

#include "foundation/Log.h"
#include "net/PayloadCompression.h"

#include <QTcpSocket>

TFramedSession::TFramedSession(QTcpSocket *socket, const QString &kind, const TSessionLimits &limits, QObject *parent)
    : QObject(parent), m_socket(socket), m_kind(kind)
{
    m_socket->setParent(this);
    m_peer = QStringLiteral("%1:%2").arg(m_socket->peerAddress().toString()).arg(m_socket->peerPort());
    connect(m_socket, &QTcpSocket::readyRead, this, &TFramedSession::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        m_idle.stop();
        m_deadline.stop();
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
        m_gate->Queue(this, frame, ifNotKept.isEmpty() ? QByteArray() : BuildFrame(ifNotKept, true, TCompression::Fast));
        return;
    }
    SendFrame(frame);
}

void TFramedSession::SendFrame(const QByteArray &frame)
{
    if (m_gate && m_gate->Holding())
        m_gate->Queue(this, frame);
    else if (IsOpen())
        m_socket->write(frame);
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
    WriteLog(QStringLiteral("%1 %2: %3").arg(m_kind, m_peer, why));
    m_splitter.Clear();
    m_socket->abort();
}

void TFramedSession::Dismiss(QObject *owner)
{
    disconnect(owner);
    Close();
    deleteLater();
}

void TFramedSession::DropFrame(qsizetype size, const QString &why)
{
    ++m_droppedFrames;
    WriteLog(QStringLiteral("%1 %2: dropped a frame of %3 bytes: %4").arg(m_kind, m_peer).arg(size).arg(why));
    if (m_droppedFrames >= kMaxDroppedFrames)
        Abort(QStringLiteral("%1 unusable frames, closing the link").arg(m_droppedFrames));
}

void TFramedSession::onReadyRead()
{
    if (m_limits.idleTimeoutMs > 0)
        m_idle.start(m_limits.idleTimeoutMs);
    m_splitter.Append(m_socket->readAll());
    QByteArray frame;
    QByteArray payload;
    while (m_splitter.Next(frame)) {
        if (IsKeepAlivePayload(frame))
            continue;
        QString error;
        if (!DecompressPayload(frame, payload, &error, m_limits.maxPayloadBytes)) {
            DropFrame(frame.size(), error);
            if (!IsOpen())
                return;
            continue;
        }
        emit PayloadReceived(payload);
        if (!IsOpen())
            return;
    }
    if (m_splitter.Buffered() > m_limits.maxPendingBytes)
        Abort(QStringLiteral("%1 bytes without a frame marker, closing the link").arg(m_splitter.Buffered()));
}
