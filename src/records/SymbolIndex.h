#pragma once
// Record lists indexed by symbol for the tick path: the items of one symbol, in list
// order, without walking the whole list. The index is rebuilt lazily when the content
// changed through the list's own class (decoding included), when the list's count
// changed, or when an indexed entry no longer holds the same item with the same symbol,
// so items deleted behind its back are never used. Every such change also advances the
// content generation, which lets readers keep figures derived from the items.
// Code that edits items in place (outside the tick path) calls ContentChanged().
#include "foundation/Records.h"
#include "records/SymbolKey.h"

#include <memory>
#include <vector>

template <class ItemT, class BaseT = TCollectionDBEx>
class TSymbolIndexedList : public TCollectionOf<ItemT, BaseT>
{
    using List = TCollectionOf<ItemT, BaseT>;

public:
    struct TEntry
    {
        int index;
        ItemT *item;
    };
    using TEntries = std::vector<TEntry>;

    bool ReadFromBuf(const char *buf, int len, bool clearFirst, bool insertAtFront) override
    {
        TCollectionLock lock(*this);
        ContentChanged();
        return List::ReadFromBuf(buf, len, clearFirst, insertAtFront);
    }
    ItemT *Add() { ContentChanged(); return List::Add(); }
    ItemT *Insert(int index) { ContentChanged(); return List::Insert(index); }
    void Delete(int index) { ContentChanged(); List::Delete(index); }
    void Clear() { ContentChanged(); List::Clear(); }
    std::unique_ptr<TCollectionItemEx> Extract(int index) { ContentChanged(); return List::Extract(index); }
    TCollectionItemEx *Adopt(std::unique_ptr<TCollectionItemEx> item, int index = -1)
    {
        ContentChanged();
        return List::Adopt(std::move(item), index);
    }

    virtual void ContentChanged()
    {
        m_valid = false;
        ++m_generation;
    }
    quint64 ContentGeneration() const { return m_generation; }

protected:
    // The items whose symbol matches the tick's, in list order. Call under the lock; the
    // result stays valid until the list changes.
    const TEntries &ItemsOf(const TTickSymbol &symbol) const
    {
        if (symbol.key == NoSymbolKey) {
            m_scan.clear();
            for (int i = 0; i < this->Count(); ++i) {
                ItemT *item = this->RawItems(i);
                if (symbol.Matches(item->Symbol, item->SymbolKey()))
                    m_scan.push_back({i, item});
            }
            return m_scan;
        }
        if (!m_valid || this->Count() != m_count)
            rebuild();
        // One tick looks its symbol up several times in a row (products, positions, orders).
        const TEntries *entries = symbol.key == m_lastKey ? m_lastEntries : find(symbol.key);
        m_lastKey = symbol.key;
        m_lastEntries = entries;
        if (entries && !holds(*entries, symbol.key)) {
            rebuild();
            entries = m_lastEntries = find(symbol.key);
        }
        return entries ? *entries : m_none;
    }

    // Whether the list holds items of the symbol, as far as the index knows: items removed
    // behind the list's back may still be counted (ItemsOf checks them; this does not).
    bool MayHaveItemsOf(const TTickSymbol &symbol) const
    {
        if (symbol.key == NoSymbolKey)
            return !ItemsOf(symbol).empty();
        if (!m_valid || this->Count() != m_count)
            rebuild();
        return find(symbol.key) != nullptr;
    }

private:
    // An open-addressing table of symbol keys (linear probing, at most half full).
    size_t slotOf(TSymbolKey key) const { return size_t((key * 0x9E3779B97F4A7C15ULL) >> m_shift); }

    const TEntries *find(TSymbolKey key) const
    {
        if (m_keys.empty())
            return nullptr;
        for (size_t i = slotOf(key);; i = (i + 1) & (m_keys.size() - 1)) {
            if (m_keys[i] == key)
                return &m_groups[m_slots[i]];
            if (m_keys[i] == NoSymbolKey)
                return nullptr;
        }
    }

    TEntries &groupFor(TSymbolKey key) const
    {
        size_t i = slotOf(key);
        while (m_keys[i] != key && m_keys[i] != NoSymbolKey)
            i = (i + 1) & (m_keys.size() - 1);
        if (m_keys[i] == NoSymbolKey) {
            m_keys[i] = key;
            m_slots[i] = m_groups.size();
            m_groups.emplace_back();
        }
        return m_groups[m_slots[i]];
    }

    bool holds(const TEntries &entries, TSymbolKey key) const
    {
        for (const TEntry &e : entries)
            if (this->RawItem(e.index) != e.item || e.item->SymbolKey() != key)
                return false;
        return true;
    }

    void rebuild() const
    {
        m_lastKey = NoSymbolKey;
        m_lastEntries = nullptr;
        m_count = this->Count();
        size_t capacity = 16;
        m_shift = 60;
        while (capacity < 2 * size_t(m_count)) {
            capacity *= 2;
            --m_shift;
        }
        m_keys.assign(capacity, NoSymbolKey);
        m_slots.assign(capacity, 0);
        m_groups.clear();
        m_groups.reserve(size_t(m_count));
        for (int i = 0; i < m_count; ++i) {
            ItemT *item = this->RawItems(i);
            const TSymbolKey key = item->SymbolKey();
            if (key != NoSymbolKey)
                groupFor(key).push_back({i, item});
        }
        m_valid = true;
    }

    quint64 m_generation = 0;
    mutable bool m_valid = false;
    mutable int m_count = 0;
    mutable std::vector<TSymbolKey> m_keys;  // NoSymbolKey marks a free slot
    mutable std::vector<size_t> m_slots;     // slot -> group
    mutable std::vector<TEntries> m_groups;  // the items of one symbol, in list order
    mutable int m_shift = 60;
    mutable TSymbolKey m_lastKey = NoSymbolKey;
    mutable const TEntries *m_lastEntries = nullptr;
    mutable TEntries m_scan;
    const TEntries m_none{};
};
