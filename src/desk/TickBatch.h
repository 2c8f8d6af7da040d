#pragma once
// The ticks of one delivery, the latest per product. A quote packet carries a few hundred
// ticks of some sixty products; the quote list, the rate tiles and the order grids show
// the latest of each at the next refresh beat, so they are told of each product once per
// delivery instead of once per tick.
#include "foundation/TickRecord.h"
#include "records/SymbolKey.h"

#include <vector>

class TTickBatch
{
public:
    struct TEntry
    {
        TTickRecord tick;
        bool moved = false; // a tick of the delivery moved a position or an order
    };

    // The tick (of the product symbol), in place of an earlier one of its product in this
    // delivery.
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
