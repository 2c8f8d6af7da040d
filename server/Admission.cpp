/*
 * Decides whether each accepted socket may stay, counting open connections per port-and-address
 * pair, per port and in total, and gives the counts back when the socket is destroyed. Admit
 * checks the three limits in order and, on success, ties a release to the socket's destroyed
 * signal. release lowers the counts and emits RoomAgain when the total drops from full.
 */
#include "Admission.h"
#include "PeerLog.h"

#include <QTcpSocket>
#include <sys/resource.h>

TAdmission::TAdmission(int maxPerAddress, int maxTotal, QObject *parent)
    : QObject(parent), m_maxPerAddress(qMax(1, maxPerAddress)), m_maxTotal(qMax(1, maxTotal))
{
}

// Example: a soft limit of 1024 gives min(1024, 1048576) - 64 = 960, and a limit of 70 gives 6,
// lifted to the floor of 16. A failed query or an unlimited soft limit yields 65536.
int TAdmission::DescriptorBudget()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 65536;
    return qMax(16, int(qMin<rlim_t>(limit.rlim_cur, 1 << 20)) - kReservedDescriptors);
}

void TAdmission::SetPortShare(const QString &kind, int maxConnections)
{
    m_portShare[kind] = qMax(1, maxConnections);
}

bool TAdmission::Admit(QTcpSocket *socket, const QString &kind)
{
    const QString address = socket->peerAddress().toString();
    // Prefixing the port kind keeps the same address counted separately on each port.
    const QString addressKey = kind + QLatin1Char(' ') + address;
    const int onAddress = m_perAddress.value(addressKey);
    const int onPort = m_perPort.value(kind);
    const auto share = m_portShare.constFind(kind);
    QString why;
    if (onAddress >= m_maxPerAddress)
        why = QStringLiteral("%1 connections from this address are open").arg(m_maxPerAddress);
    else if (share != m_portShare.constEnd() && onPort >= *share)
        why = QStringLiteral("all %1 connections of this port are in use").arg(*share);
    else if (Full())
        why = QStringLiteral("all %1 connections of the desk are in use").arg(m_maxTotal);
    if (!why.isEmpty()) {
        // One line per address and port every ten seconds, however many connections come.
        TPeerLog::WriteEvery(10000, address, kind, QStringLiteral("connection refused: %1").arg(why));
        return false;
    }
    ++m_perAddress[addressKey];
    ++m_perPort[kind];
    ++m_total;
    connect(socket, &QObject::destroyed, this, [this, addressKey, kind] { release(addressKey, kind); });
    return true;
}

void TAdmission::release(const QString &addressKey, const QString &kind)
{
    // Read before the decrement so RoomAgain fires only on the step from full to not full, not on
    // every close.
    const bool wasFull = Full();
    --m_total;
    auto it = m_perAddress.find(addressKey);
    if (it != m_perAddress.end() && --it.value() <= 0)
        m_perAddress.erase(it);
    auto port = m_perPort.find(kind);
    if (port != m_perPort.end() && --port.value() <= 0)
        m_perPort.erase(port);
    if (wasFull && !Full())
        emit RoomAgain();
}
