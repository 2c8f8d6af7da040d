/*
 * Keeps one mutex-guarded, process-wide record per peer address: a token budget and a count of
 * lines held back, plus a shared record for addresses the table cannot hold. Write and WriteEvery
 * read the clock before taking the lock, then funnel into write, which charges the budgets and
 * either logs or counts. A held-back count is written as one summary line just before that
 * address's next allowed line, when Flush finds a token for it, or when the table's eviction
 * callback forgets the address.
 */
#include "PeerLog.h"

#include "foundation/Log.h"

namespace {
// Addresses quiet for this long are forgotten (their summary written first).
constexpr qint64 kForgetAfterMs = 60 * 1000;
constexpr int kMaxAddresses = 4096;
constexpr qint64 kSweepEveryMs = 5000;
const QString kUntracked = QStringLiteral("(untracked addresses)");
} // namespace

QMutex TPeerLog::s_mutex;
TExpiringTable<TPeerLog::TAddress> TPeerLog::s_addresses{kForgetAfterMs, kMaxAddresses, kSweepEveryMs,
                                                         [](const QString &address, TAddress &entry) {
                                                             writeSummary(address, entry);
                                                         }};
TPeerLog::TAddress TPeerLog::s_untracked;
TExpiringTable<TPeerLog::TRepeat> TPeerLog::s_repeats{kForgetAfterMs, kMaxAddresses, kSweepEveryMs};

bool TLogBudget::Take(qint64 nowMs)
{
    // The first call has no earlier time, so the bucket keeps its initial burst; later calls
    // refill at perSecond, capped at burst. Example: burst 20, 2 per second, empty bucket, 1500 ms
    // later holds 3 tokens.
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
    // Built once on first use, so every caller shares one monotonic origin and times are
    // milliseconds since that first call.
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
    // Reset so the same lines are never summed up twice.
    entry.suppressed = 0;
}

void TPeerLog::Write(TLogBudget *link, const QString &address, const QString &kind, const QString &peer, const QString &text)
{
    const qint64 now = NowMs();
    QMutexLocker lock(&s_mutex);
    write(link, address, kind, peer, text, now);
}

void TPeerLog::WriteEvery(qint64 everyMs, const QString &address, const QString &kind, const QString &text)
{
    const qint64 now = NowMs();
    QMutexLocker lock(&s_mutex);
    // When the repeat table cannot track the key, the line skips the once-per-everyMs check and is
    // limited only by the budgets.
    if (TRepeat *repeat = s_repeats.Note(kind + QLatin1Char(' ') + address, now)) {
        // writtenMs -1 means never written. Example: everyMs 1000, written at 5000; a call at 5600
        // is counted, one at 6000 is written.
        if (repeat->writtenMs >= 0 && now - repeat->writtenMs < everyMs) {
            TAddress *tracked = s_addresses.Note(address, now);
            ++(tracked ? *tracked : s_untracked).suppressed;
            return;
        }
        repeat->writtenMs = now;
    }
    write(nullptr, address, kind, address, text, now);
}

void TPeerLog::write(TLogBudget *link, const QString &address, const QString &kind, const QString &peer, const QString &text, qint64 now)
{
    TAddress *tracked = s_addresses.Note(address, now);
    TAddress &entry = tracked ? *tracked : s_untracked;
    // A refusal by the link budget short-circuits, so the address budget is not charged then; a
    // link token is spent even if the address then refuses.
    if ((link && !link->Take(now)) || !entry.budget.Take(now)) {
        ++entry.suppressed;
        return;
    }
    // The summary rides on the token just taken for this line, so it costs nothing extra.
    writeSummary(tracked ? address : kUntracked, entry);
    WriteLog(QStringLiteral("%1 %2: %3").arg(kind, peer, text));
}

void TPeerLog::Flush()
{
    const qint64 now = NowMs();
    QMutexLocker lock(&s_mutex);
    s_addresses.ForEach([now](const QString &address, TAddress &entry) {
        if (entry.suppressed > 0 && entry.budget.Take(now))
            writeSummary(address, entry);
    });
    if (s_untracked.suppressed > 0 && s_untracked.budget.Take(now))
        writeSummary(kUntracked, s_untracked);
    // Quiet ones go, a summary of what they still held written first.
    s_addresses.Sweep(now);
}
