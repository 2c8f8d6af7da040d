/*
 * Maps grid rows to the bills of a customer bill list: for each row it keeps the list position,
 * the bill's address and its symbol, and for each symbol key it keeps the rows showing that key.
 * It is rebuilt by Clear followed by one Add per row. Holds and Find check a row against the list
 * before trusting it, and RowsOf answers which rows a tick's symbol touches.
 */
#include "BillRowIndex.h"

#include "records/CustBills.h"

void TBillRowIndex::Clear()
{
    m_entries.clear();
    m_rowsOfKey.clear();
}

void TBillRowIndex::Add(int row, int listIndex, const TCustBillItem &bill)
{
    // Negative rows are ignored; rows skipped between adds stay as empty entries with no bill.
    if (row < 0)
        return;
    if (size_t(row) >= m_entries.size())
        m_entries.resize(size_t(row) + 1);
    TEntry &e = m_entries[size_t(row)];
    e.listIndex = listIndex;
    e.bill = &bill;
    e.key = SymbolKeyOf(bill.Symbol);
    e.symbol = bill.Symbol;
    // Rows whose key is NoSymbolKey stay out of the key map and are reached only by the scan in
    // RowsOf.
    if (e.key != NoSymbolKey)
        m_rowsOfKey[e.key].push_back(row);
}

bool TBillRowIndex::Holds(int row, int listIndex, const TCustBillItem &bill) const
{
    if (row < 0 || size_t(row) >= m_entries.size())
        return false;
    const TEntry &e = m_entries[size_t(row)];
    // The row counts as current only while the same list position holds the same bill with an
    // unchanged symbol.
    return e.listIndex == listIndex && e.bill == &bill && e.symbol == bill.Symbol;
}

TCustBillItem *TBillRowIndex::Find(const TCustBills &list, int row, const QString &billId) const
{
    if (billId.isEmpty())
        return nullptr;
    // The stored position is rechecked under the list's lock; a miss falls back to a search by
    // bill id.
    TCollectionLock lock(list);
    if (row >= 0 && size_t(row) < m_entries.size()) {
        const TEntry &e = m_entries[size_t(row)];
        if (e.listIndex >= 0 && e.listIndex < list.Count()) {
            TCustBillItem *candidate = list.Items(e.listIndex);
            if (candidate == e.bill && candidate->BillId.compare(billId, Qt::CaseInsensitive) == 0)
                return candidate;
        }
    }
    return list.FindBill(billId);
}

const std::vector<int> &TBillRowIndex::RowsOf(const TTickSymbol &symbol) const
{
    if (symbol.key != NoSymbolKey) {
        const auto it = m_rowsOfKey.constFind(symbol.key);
        if (it != m_rowsOfKey.constEnd())
            return it.value();
        // A known key with no rows answers an empty list.
        m_scan.clear();
        return m_scan;
    }
    // The returned reference to the scan buffer stays valid only until the next call.
    m_scan.clear();
    for (size_t r = 0; r < m_entries.size(); ++r)
        if (m_entries[r].bill && symbol.Matches(m_entries[r].symbol, m_entries[r].key))
            m_scan.push_back(int(r));
    return m_scan;
}
