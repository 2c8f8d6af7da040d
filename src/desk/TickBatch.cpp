#include "desk/TickBatch.h"

void TTickBatch::Add(const TTickRecord &tick, bool moved)
{
    const TSymbolKey key = TTickSymbol(tick).key;
    if (key != NoSymbolKey) {
        const auto at = m_index.constFind(key);
        if (at != m_index.cend()) {
            TEntry &e = m_entries[size_t(at.value())];
            e.tick = tick;
            e.moved = e.moved || moved;
            return;
        }
        m_index.insert(key, qsizetype(m_entries.size()));
    }
    m_entries.push_back({tick, moved});
}
