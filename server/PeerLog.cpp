#include "PeerLog.h"

#include "foundation/Log.h"

QMutex TPeerLog::s_mutex;
QHash<QString, TPeerLog::TAddress> TPeerLog::s_addresses;

namespace {
// Addresses quiet for this long are forgotten (their summary written first).
constexpr qint64 kForgetAfterMs = 60 * 1000;
constexpr int kMaxAddresses = 4096;
} // namespace

bool TLogBudget::Take(qint64 nowMs)
{
    if (m_lastMs >= 0)
        m_tokens = std::min<double>(m_burst, m_tokens + double(nowMs - m_lastMs) * m_perSecond / 1000.0);
    m_lastMs = nowMs;
    if (m_tokens < 1)
        return false;
    m_tokens -= 1;
    return true;
}

qint64 TPeerLog::NowMs()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.elapsed();
}

void TPeerLog::writeSummary(const QString &address, TAddress &entry)
{
    if (entry.suppressed == 0)
        return;
    WriteLog(QStringLiteral("peer %1: %2 lines suppressed (too many for the log)").arg(address).arg(entry.suppressed));
    entry.suppressed = 0;
}

void TPeerLog::Write(TLogBudget *link, const QString &address, const QString &kind, const QString &peer, const QString &text)
{
    const qint64 now = NowMs();
    QMutexLocker lock(&s_mutex);
    if (s_addresses.size() > kMaxAddresses) {
        for (auto it = s_addresses.begin(); it != s_addresses.end();) {
            if (now - it->lastMs > kForgetAfterMs) {
                writeSummary(it.key(), *it);
                it = s_addresses.erase(it);
            } else {
                ++it;
            }
        }
    }
    TAddress &entry = s_addresses[address];
    entry.lastMs = now;
    if ((link && !link->Take(now)) || !entry.budget.Take(now)) {
        ++entry.suppressed;
        return;
    }
    writeSummary(address, entry);
    WriteLog(QStringLiteral("%1 %2: %3").arg(kind, peer, text));
}

void TPeerLog::Flush()
{
    const qint64 now = NowMs();
    QMutexLocker lock(&s_mutex);
    for (auto it = s_addresses.begin(); it != s_addresses.end();) {
        if (it->suppressed > 0 && it->budget.Take(now))
            writeSummary(it.key(), *it);
        if (it->suppressed == 0 && now - it->lastMs > kForgetAfterMs)
            it = s_addresses.erase(it);
        else
            ++it;
    }
}
