#pragma once
// The ticks since the last refresh beat, the latest per product. A quote packet carries a
// few hundred ticks of some sixty products, some fifty packets a second under a heavy
// stream; the quote list, the rate tiles and the order grids show the latest of each at
// the refresh beat, so they are told of each product once per beat instead of once per
// tick or per delivery.
#include "foundation/TickRecord.h"
#include "records/SymbolKey.h"

#include <vector>

class TTickBatch
{
public:
    struct TEntry
    {
        TTickRecord tick;
        bool moved = false; // a tick of the batch moved a position or an order
    };

    // The tick (of the product symbol), in place of an earlier one of its product in the
    // batch.
    void Add(const TTickRecord &tick, const TTickSymbol &symbol, bool moved);
    void Add(const TTickRecord &tick, bool moved) { Add(tick, TTickSymbol(tick), moved); }
    // Calls f with each product's latest tick, in the order the products first came, and
    // empties the batch.
    template <class F>
    void Drain(F &&f)
    {
        for (const TEntry &e : m_entries)
            f(e);
        m_entries.clear();
        m_keys.clear();
    }
    bool Empty() const { return m_entries.empty(); }

private:
    std::vector<TEntry> m_entries;
    // The entries' product keys side by side (a delivery brings some tens of products:
    // a scan of them is quicker than a hash); a product without a key is not merged.
    std::vector<TSymbolKey> m_keys;
};
