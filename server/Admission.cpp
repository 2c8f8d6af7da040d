#include "Admission.h"

#include "foundation/Log.h"

#include <QDateTime>
#include <QTcpSocket>
#include <sys/resource.h>

TAdmission::TAdmission(int maxPerAddress, int maxTotal, QObject *parent)
    : QObject(parent), m_maxPerAddress(qMax(1, maxPerAddress)), m_maxTotal(qMax(1, maxTotal))
{
}

int TAdmission::DescriptorBudget()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 65536;
    return qMax(16, int(qMin<rlim_t>(limit.rlim_cur, 1 << 20)) - kReservedDescriptors);
}

bool TAdmission::Admit(QTcpSocket *socket, const QString &kind)
{
    const QHostAddress address = socket->peerAddress();
    int &open = m_perAddress[address];
    const bool overAddress = open >= m_maxPerAddress;
    if (overAddress || Full()) {
        if (open == 0)
            m_perAddress.remove(address);
        // One line per address every ten seconds, however many connections come.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (m_lastRefusalLogged.size() > 4096)
            m_lastRefusalLogged.clear();
        qint64 &logged = m_lastRefusalLogged[address];
        if (now - logged >= 10000) {
            logged = now;
            WriteLog(QStringLiteral("%1 %2: connection refused: %3").arg(kind, address.toString(),
                         overAddress ? QStringLiteral("%1 connections from this address are open").arg(m_maxPerAddress)
                                     : QStringLiteral("all %1 connections of the desk are in use").arg(m_maxTotal)));
        }
        return false;
    }
    ++open;
    ++m_total;
    connect(socket, &QObject::destroyed, this, [this, address] { release(address); });
    return true;
}

void TAdmission::release(const QHostAddress &address)
{
    const bool wasFull = Full();
    --m_total;
    auto it = m_perAddress.find(address);
    if (it != m_perAddress.end() && --it.value() <= 0)
        m_perAddress.erase(it);
    if (wasFull && !Full())
        emit RoomAgain();
}
