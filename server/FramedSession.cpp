#include "FramedSession.h"

#include "foundation/Log.h"
#include "net/PayloadCompression.h"

#include <QTcpSocket>

TFramedSession::TFramedSession(QTcpSocket *socket, const QString &kind, qsizetype maxPendingBytes, QObject *parent)
    : QObject(parent), m_socket(socket), m_kind(kind), m_maxPendingBytes(maxPendingBytes)
{
    m_socket->setParent(this);
    m_peer = QStringLiteral("%1:%2").arg(m_socket->peerAddress().toString()).arg(m_socket->peerPort());
    connect(m_socket, &QTcpSocket::readyRead, this, &TFramedSession::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        if (!m_closedSignalled) {
            m_closedSignalled = true;
            emit Closed();
        }
    });
}

TFramedSession::~TFramedSession() = default;

bool TFramedSession::IsOpen() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

void TFramedSession::SendPayload(QByteArrayView payload)
{
    SendFrame(BuildFrame(payload, true));
}

void TFramedSession::SendFrame(const QByteArray &frame)
{
    if (IsOpen())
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

void TFramedSession::Dismiss(QObject *owner)
{
    disconnect(owner);
    Close();
    deleteLater();
}

void TFramedSession::onReadyRead()
{
    m_splitter.Append(m_socket->readAll());
    QByteArray frame;
    while (m_splitter.Next(frame)) {
        if (IsKeepAlivePayload(frame))
            continue;
        QByteArray payload;
        QString error;
        if (!DecompressPayload(frame, payload, &error)) {
            WriteLog(QStringLiteral("%1 %2: dropped a frame of %3 bytes: %4").arg(m_kind, m_peer).arg(frame.size()).arg(error));
            continue;
        }
        emit PayloadReceived(payload);
        if (!IsOpen())
            return;
    }
    if (m_splitter.Buffered() > m_maxPendingBytes) {
        WriteLog(QStringLiteral("%1 %2: %3 bytes without a frame marker, closing the link")
                     .arg(m_kind, m_peer).arg(m_splitter.Buffered()));
        m_splitter.Clear();
        m_socket->abort();
    }
}
