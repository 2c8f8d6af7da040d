#pragma once
// Where the rows of a bill grid find their bills. A row knows the id of its bill; the
// position the bill had in the list when the rows were built is tried first (comparing
// addresses only, so a bill that is gone is never touched), then the list is searched
// by id. A list that changed since the rebuild therefore never makes a row act on
// another bill. Rows are also indexed by symbol for the tick updates.
#include "records/SymbolKey.h"

#include <QHash>
#include <QString>
#include <vector>

class TCustBills;
class TCustBillItem;

class TBillRowIndex
{
public:
    void Clear();
    // Row `row` shows the bill found at listIndex of the list.
    void Add(int row, int listIndex, const TCustBillItem &bill);
    // The bill of the row, or null when the list no longer holds a bill of that id.
    TCustBillItem *Find(const TCustBills &list, int row, const QString &billId) const;
    // Whether row `row` shows this very bill, found at listIndex, with the symbol it has now.
    bool Holds(int row, int listIndex, const TCustBillItem &bill) const;
    // The rows whose bills have the tick's symbol (ignoring case), in row order.
    const std::vector<int> &RowsOf(const TTickSymbol &symbol) const;

private:
    struct TEntry
    {
        int listIndex = -1;
        const TCustBillItem *bill = nullptr;
        TSymbolKey key = 0;
        QString symbol;
    };
    std::vector<TEntry> m_entries; // by row
    QHash<TSymbolKey, std::vector<int>> m_rowsOfKey;
    mutable std::vector<int> m_scan;
};
