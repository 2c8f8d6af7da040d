#pragma once
// What the desk remembers about peers it does not trust (an address, an account): one
// entry per key, forgotten once it has been quiet for the keep time, and a cap on how
// many keys it holds, so that no stream of new keys can grow it without bound. Looking a
// key up never adds it; an entry is made only when something is noted for its key. A
// full table is swept of quiet entries at most once per sweep interval; while it is still
// full, new keys are not tracked (Note returns null) instead of the whole table being
// scanned again for every one of them.
#include <QHash>
#include <QString>

#include <functional>
#include <limits>

template <typename T>
class TExpiringTable
{
public:
    // onForget runs for an entry just before a sweep forgets it.
    TExpiringTable(qint64 keepMs, int maxEntries, qint64 sweepEveryMs,
                   std::function<void(const QString &, T &)> onForget = {})
        : m_keepMs(keepMs), m_maxEntries(maxEntries), m_sweepEveryMs(sweepEveryMs), m_onForget(std::move(onForget))
    {
    }

    // The entry of key, or null when there is none or it has been quiet for too long.
    const T *Find(const QString &key, qint64 nowMs) const
    {
        const auto it = m_entries.constFind(key);
        return it == m_entries.constEnd() || expired(*it, nowMs) ? nullptr : &it->value;
    }

    // The entry of key to note something in at nowMs: made when there is none, started
    // afresh when it had been quiet for too long. Null when the table is full (the key
    // is not tracked then).
    T *Note(const QString &key, qint64 nowMs)
    {
        auto it = m_entries.find(key);
        if (it == m_entries.end()) {
            if (m_entries.size() >= m_maxEntries) {
                if (nowMs - m_lastSweepMs < m_sweepEveryMs)
                    return nullptr;
                Sweep(nowMs);
                if (m_entries.size() >= m_maxEntries)
                    return nullptr;
            }
            it = m_entries.insert(key, {});
        } else if (expired(*it, nowMs)) {
            if (m_onForget)
                m_onForget(it.key(), it->value);
            it->value = T{};
        }
        it->lastMs = nowMs;
        return &it->value;
    }

    void Remove(const QString &key) { m_entries.remove(key); }

    // Forgets every entry quiet for longer than the keep time.
    void Sweep(qint64 nowMs)
    {
        m_lastSweepMs = nowMs;
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (!expired(*it, nowMs)) {
                ++it;
                continue;
            }
            if (m_onForget)
                m_onForget(it.key(), it->value);
            it = m_entries.erase(it);
        }
    }

    // visit(key, entry) for every entry, quiet or not.
    template <typename Visit>
    void ForEach(Visit &&visit)
    {
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            visit(it.key(), it->value);
    }

    int Size() const { return int(m_entries.size()); }

private:
    struct TEntry
    {
        T value{};
        qint64 lastMs = 0;
    };
    bool expired(const TEntry &e, qint64 nowMs) const { return nowMs - e.lastMs > m_keepMs; }

    qint64 m_keepMs;
    int m_maxEntries;
    qint64 m_sweepEveryMs;
    std::function<void(const QString &, T &)> m_onForget;
    qint64 m_lastSweepMs = std::numeric_limits<qint64>::min() / 2;
    QHash<QString, TEntry> m_entries;
};
