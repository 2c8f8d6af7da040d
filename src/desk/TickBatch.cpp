/*
 * Keeps the latest tick per product key in first-arrival order. An entry's moved flag is the OR of
 * all its merged ticks, and ticks without a key are appended and never merged.
 */
#include "desk/TickBatch.h"

#include <algorithm>

void TTickBatch::Add(const TTickRecord &tick, const TTickSymbol &symbol, bool moved)
{
    const TSymbolKey key = symbol.key;
    if (key != NoSymbolKey) {
        const auto at = std::find(m_keys.begin(), m_keys.end(), key);
        if (at != m_keys.end()) {
            TEntry &e = m_entries[size_t(at - m_keys.begin())];
            e.tick = tick;
            e.moved = e.moved || moved;
            return;
        }
    }
    m_keys.push_back(key);
    m_entries.push_back({tick, moved});
}
