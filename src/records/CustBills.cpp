/*
 * Registers the published fields of bills, closed trades and the bill query, and implements the
 * valuation and bookkeeping of the bill lists. A bill is valued from a bid, an ask and a rate
 * through ValueAt. In a position list, a tick only notes the prices in a per-symbol slot
 * (reprice), appends the slot to a numbered journal and marks the symbol unsettled; SettleItems
 * revalues that symbol's bills later. A pending list writes the fill price into each order at
 * once. MergeBills and ValueBill apply server data and end in ContentChanged, which settles the
 * list and then empties the journal.
 */
#include "CustBills.h"

#include "foundation/DataSet.h"
#include "records/PriceMath.h"
#include "records/Products.h"

#include <algorithm>
#include <cmath>
#include <limits>

// VFIELD_AS with DateTime marks the double members that hold dates; every other member is
// published under its own name.
VANTREL_FIELDS(TCustBillItem,
               VFIELD(AlertAlias), VFIELD(AlertEmail), VFIELD(Amount), VFIELD(BillId), VFIELD(Checksum),
               VFIELD(CloseAmount), VFIELD(ClosePrice), VFIELD(CloseQty), VFIELD(Comm), VFIELD(CompId), VFIELD(CustId),
               VFIELD(CustName), VFIELD_AS(dtOpen, DateTime), VFIELD(dUnit), VFIELD(FId), VFIELD(itype),
               VFIELD(Leverage), VFIELD(Limit), VFIELD(MTMpl), VFIELD(OpenPrice), VFIELD(pips), VFIELD(Price),
               VFIELD(Prms), VFIELD(Qty), VFIELD(RefBillId), VFIELD_AS(ReOpenDt, DateTime), VFIELD(reserved_1),
               VFIELD(reserved_2), VFIELD(reserved_3), VFIELD(reserved_4), VFIELD(reserved_5), VFIELD(reserved_6),
               VFIELD(State), VFIELD(Stop), VFIELD(StopMPips), VFIELD(stype), VFIELD(Symbol), VFIELD(UnitSize),
               VFIELD(usedMrg), VFIELD_AS(validDt, DateTime))

VANTREL_FIELDS(TCustHistoryItem,
               VFIELD(AMOUNT), VFIELD(Checksum), VFIELD(CLOSEBILLID), VFIELD_AS(CLOSEDT, DateTime), VFIELD(CLOSEPRICE),
               VFIELD(Comm), VFIELD(CommSett), VFIELD(CompId), VFIELD(CUSTID), VFIELD(CustName), VFIELD(DUNIT),
               VFIELD(FID), VFIELD(ITYPE), VFIELD(LEVERAGE), VFIELD(Limit), VFIELD(MTMPL), VFIELD(Netpl),
               VFIELD(OPENBILLID), VFIELD_AS(OPENDT, DateTime), VFIELD(OPENPRICE), VFIELD(PIPS), VFIELD(Prms),
               VFIELD(QTY), VFIELD(reserved_1), VFIELD(reserved_2), VFIELD(reserved_3), VFIELD(reserved_4),
               VFIELD(reserved_5), VFIELD(reserved_6), VFIELD(STATE), VFIELD(Stop), VFIELD(SYMBOL), VFIELD(UNITSIZE))

VANTREL_FIELDS(TCustBill_Query,
               VFIELD(BillState), VFIELD(CompId), VFIELD(CustId), VFIELD(CustiType), VFIELD_AS(dtEnd, DateTime),
               VFIELD_AS(dtStart, DateTime), VFIELD(subCust), VFIELD(Symbol))

namespace {
// The price difference in whole pips, ties to even; 0 when there is no pip size.
int pipsOf(double diff, double unit)
{
    // A zero or non-finite pip size makes the division meaningless, so no pips are reported.
    if (unit == 0 || !std::isfinite(unit))
        return 0;
    // Example: diff 0.0025 with unit 0.0001 gives about 25.0, which rounds to 25.
    const double pips = RoundTo(diff / unit, 0);
    // A large diff over a tiny unit can overflow to infinity, which also yields 0.
    if (!std::isfinite(pips))
        return 0;
    constexpr double lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    // Clamping first keeps the conversion to int defined when the result is outside the int range.
    return int(std::clamp(pips, lo, hi));
}
} // namespace

QString TCustBillItem::OrderKindTextName() const
{
    // Any itype other than 0 counts as a buy here.
    const QString side = itype == 0 ? QStringLiteral("Sell") : QStringLiteral("Buy");
    if (stype == QLatin1String("MO"))
        return side;
    // Example: itype 1 with stype "CT" gives "BuyES", since every kind other than "MO" and "EL"
    // takes the ES suffix.
    return side + (stype == QLatin1String("EL") ? QStringLiteral("EL") : QStringLiteral("ES"));
}

bool TCustBillItem::BelongsTo(const QString &custId) const
{
    // Two strings count as the same when they share one buffer and one length. While both
    // identifiers still share the buffers seen last time, the remembered answer must still hold;
    // anything else recomputes.
    const auto same = [](const QString &a, const QString &b) { return a.constData() == b.constData() && a.size() == b.size(); };
    if (!same(CustId, m_ownerSeen) || !same(custId, m_custIdSeen)) {
        // The QString copies share the callers' buffers, which is what lets the next call
        // recognise them.
        m_ownerSeen = CustId;
        m_custIdSeen = custId;
        m_belongs = CustId.compare(custId, Qt::CaseInsensitive) == 0;
    }
    return m_belongs;
}

void TCustBillItem::ValueAt(const TProductItem &product)
{
    ValueAt(product.Bid, product.Ask, product.Rate);
}

void TCustBillItem::ValueAt(double bid, double ask, double rate)
{
    // A buy (itype 1) is valued at the bid and a sell at the ask.
    ClosePrice = itype == 1 ? bid : ask;
    // diff is positive when the position gains: a sell gains as the price falls, a buy as it
    // rises.
    const double diff = itype == 0 ? OpenPrice - ClosePrice : ClosePrice - OpenPrice;
    pips = pipsOf(diff, dUnit);
    // Only the amount not yet closed carries the result. Example: a buy opened at 1.1000 with bid
    // 1.1025, dUnit 0.0001, Amount 100000, CloseAmount 0 and rate 1 gives diff 0.0025, pips 25 and
    // MTMpl about 250.
    MTMpl = double(qint64(Amount) - CloseAmount) * rate * diff;
}

TCustBillItem *TCustBills::FindBill(const QString &billId) const
{
    TCollectionLock lock(*this);
    // Items receives -1 when no bill matches; MergeBills treats a null result as no such bill.
    return Items(IndexOfBill(billId));
}

int TCustBills::IndexOfBill(const QString &billId) const
{
    TCollectionLock lock(*this);
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->BillId.compare(billId, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void TCustBills::DeleteBill(const QString &billId)
{
    TCollectionLock lock(*this);
    // Scanning from the end removes the last of any duplicates, and only that one.
    for (int i = Count() - 1; i >= 0; --i) {
        if (Items(i)->BillId.compare(billId, Qt::CaseInsensitive) == 0) {
            Delete(i);
            return;
        }
    }
}

void TCustBills::MergeBills(const TCustBills &incoming)
{
    // This is checked before locking, since otherwise the list would be iterated while it adds and
    // deletes its own bills.
    if (&incoming == this) // a list merged into itself changes nothing
        return;
    TCollectionLock lock(*this);
    TCollectionLock incomingLock(incoming);
    for (const TCustBillItem *in : incoming) {
        // Example: in a position list, which expects State 1, a notice with State 2 deletes the
        // bill of that identifier, if it is present.
        if (in->State != ExpectedState()) {
            DeleteBill(in->BillId);
            continue;
        }
        TCustBillItem *bill = FindBill(in->BillId);
        // An unknown identifier is appended as a new bill, which Assign then fills.
        if (!bill)
            bill = Add();
        bill->Assign(*in);
        // Merged bills are revalued at the product's current prices instead of waiting for the
        // next tick.
        ValueBill(*bill);
    }
    // Assign may have changed a bill's symbol or figures.
    ContentChanged();
}

void TCustBills::ValueBill(TCustBillItem &bill)
{
    // Without a product list or a product for the symbol, the bill stays as received and Changed
    // is not touched.
    const TProductItem *product = Products ? Products->FindProduct(bill.Symbol) : nullptr;
    if (!product)
        return;
    bill.ValueAt(*product);
    // Only position lists note the prices, so the symbol's other positions follow at the next
    // settle.
    if (!m_pending)
        reprice(bill.Symbol, bill.SymbolKey(), *product);
    Changed = true;
    ContentChanged();
}

int TCustBills::PriceSlot(const QString &symbol, TSymbolKey key) const
{
    // try_emplace proposes the next free index, so a new key gets slot m_prices.size() and its
    // entry is appended at that index. Example: with slots 0 and 1 taken, a new key gets 2.
    if (key != NoSymbolKey) {
        const auto [it, added] = m_slotOfKey.try_emplace(key, int(m_prices.size()));
        if (added)
            m_prices.push_back({key, symbol});
        return it->second;
    }
    // A keyless symbol is matched by name, ignoring case, and only against other keyless slots.
    for (size_t i = 0; i < m_prices.size(); ++i)
        if (m_prices[i].key == NoSymbolKey && m_prices[i].symbol.compare(symbol, Qt::CaseInsensitive) == 0)
            return int(i);
    // Slots are only ever appended, so an index once handed out stays valid.
    m_prices.push_back({key, symbol});
    return int(m_prices.size() - 1);
}

int TCustBills::PriceSlot(const TCustBillItem &bill) const
{
    const TSymbolKey key = bill.SymbolKey();
    // The remembered slot is reused only for this same list and an unchanged real key; a keyless
    // bill always searches by name.
    if (bill.m_slotList == this && bill.m_slotKey == key && key != NoSymbolKey)
        return bill.m_slot;
    bill.m_slot = PriceSlot(bill.Symbol, key);
    bill.m_slotList = this;
    bill.m_slotKey = key;
    return bill.m_slot;
}

void TCustBills::reprice(const QString &symbol, TSymbolKey key, const TProductItem &product)
{
    const int slot = PriceSlot(symbol, key);
    TSymbolPrices &p = m_prices[size_t(slot)];
    p.bid = product.Bid;
    p.ask = product.Ask;
    p.rate = product.Rate;
    p.priced = true;
    // A journal nobody reads is dropped rather than kept growing.
    if (m_repriced.size() > 4096)
        DropRepriced(RepricedEnd());
    m_repriced.push_back(slot);
    // A slot appears at most once in the unsettled list, however many ticks arrive before a read.
    if (std::find(m_unsettledSlots.begin(), m_unsettledSlots.end(), slot) == m_unsettledSlots.end())
        m_unsettledSlots.push_back(slot);
    MarkUnsettled();
}

void TCustBills::SettleItems() const
{
    // Each unsettled symbol revalues all its bills once, at the last noted prices, so several
    // ticks cost one pass.
    for (int slot : m_unsettledSlots) {
        const TSymbolPrices &p = m_prices[size_t(slot)];
        for (const TEntry &e : ItemsOf(TTickSymbol(p.symbol, p.key)))
            e.item->ValueAt(p.bid, p.ask, p.rate);
    }
    m_unsettledSlots.clear();
}

void TCustBills::UpdateTick(const TTickRecord &tick, bool &changed)
{
    // Both flags describe only this tick, so they are reset before any early return.
    changed = false;
    Changed = false;
    if (!Products)
        return;
    const TTickSymbol symbol(tick);
    const TProductItem *product = Products->TickedProduct(symbol);
    if (!product)
        return;
    TCollectionLock lock(*this);
    // Pending lists bypass the slots and the journal, and changed stays false for them.
    if (m_pending) {
        // A pending order shows the price at which it would be filled.
        for (const TEntry &e : ItemsOf(symbol))
            e.item->ClosePrice = product->MarketPrice(e.item->itype == 0);
        return;
    }
    // A symbol with no bills in this list leaves the list untouched and unreported.
    if (!MayHaveItemsOf(symbol))
        return;
    reprice(product->Symbol, symbol.key, *product);
    changed = Changed = true;
}

void TCustBills::DropRepriced(quint64 upTo)
{
    if (upTo <= m_repricedBase)
        return;
    // Example: with base 10 and five entries (10 to 14), upTo 12 drops two, leaving entries 12 to
    // 14 and base 12. An upTo past the end drops all entries and moves the base to the old end.
    const size_t n = std::min<quint64>(upTo - m_repricedBase, m_repriced.size());
    m_repriced.erase(m_repriced.begin(), m_repriced.begin() + qsizetype(n));
    m_repricedBase += n;
}

bool TCustBills::ReadFromBuf(const char *buf, int len, bool clearFirst, bool insertAtFront)
{
    TCollectionLock lock(*this);
    const bool read = TSymbolIndexedList::ReadFromBuf(buf, len, clearFirst, insertAtFront);
    // Only a read that replaced the whole list decides Loaded; appending or inserting reads leave
    // it as it was.
    if (clearFirst)
        m_loaded = read;
    return read;
}

void TCustBills::Clear()
{
    TCollectionLock lock(*this);
    m_loaded = false;
    TSymbolIndexedList::Clear();
}

void TCustBills::ContentChanged()
{
    // The positions take their noted prices while the index still knows them.
    Settle();
    TSymbolIndexedList::ContentChanged();
    // Every journal entry is dropped after a content change, so a reader of Repriced starts afresh
    // instead of applying slots from before the change.
    DropRepriced(RepricedEnd());
}

bool TCustBills::SaveToDataSet(TDataSet &dataSet)
{
    TCollectionLock lock(*this);
    // The column is looked up once; a negative index means the dataset has no such column, and the
    // extra write is skipped.
    const int limitColumn = dataSet.FieldIndex(QStringLiteral("LIMIT_"));
    for (const TCustBillItem *bill : *this) {
        dataSet.Append();
        // A failed write or post stops the export at that bill and returns false.
        if (!WriteItemToDataSet(*bill, dataSet))
            return false;
        if (limitColumn >= 0)
            dataSet.SetValue(limitColumn, bill->Limit);
        if (!dataSet.Post())
            return false;
    }
    return true;
}

const TReportColumns &TCustBills::ReportColumns()
{
    using T = TReportColumnType;
    // The list is built on the first call. A third value gives a text column's width, for example
    // 20 for BillId.
    static const TReportColumns columns = {
        {"FId", T::Integer}, {"BillId", T::Text, 20}, {"CustId", T::Text, 20}, {"Symbol", T::Text, 20},
        {"itype", T::Integer}, {"stype", T::Text, 4}, {"Qty", T::Integer}, {"CloseQty", T::Integer},
        {"dUnit", T::Float}, {"UnitSize", T::Integer}, {"Amount", T::Integer}, {"CloseAmount", T::Integer},
        {"OpenPrice", T::Float}, {"Stop", T::Float}, {"ClosePrice", T::Float}, {"pips", T::Integer},
        {"Comm", T::Float}, {"Prms", T::Float}, {"MTMpl", T::Float}, {"Leverage", T::Integer},
        {"usedMrg", T::Float}, {"Price", T::Float}, {"dtOpen", T::DateTime}, {"StopMPips", T::Integer},
        {"AlertAlias", T::Text, 50}, {"AlertEmail", T::Text, 100}, {"ReOpenDt", T::DateTime},
        {"validDt", T::DateTime}, {"RefBillId", T::Text, 20}, {"State", T::Integer}, {"TradeNum", T::Float},
    };
    return columns;
}

const TReportColumns &TCustHistorys::ReportColumns()
{
    using T = TReportColumnType;
    static const TReportColumns columns = {
        {"FId", T::Integer}, {"OPENBILLID", T::Text, 20}, {"CLOSEBILLID", T::Text, 20}, {"CustId", T::Text, 20},
        {"Symbol", T::Text, 20}, {"itype", T::Integer}, {"Qty", T::Integer}, {"dUnit", T::Float},
        {"UnitSize", T::Integer}, {"Amount", T::Integer}, {"OpenPrice", T::Float}, {"OPENDT", T::DateTime},
        {"CLOSEPRICE", T::Float}, {"CLOSEDT", T::DateTime}, {"Stop", T::Float}, {"Limit", T::Float},
        {"pips", T::Integer}, {"MTMpl", T::Float}, {"Comm", T::Float}, {"Prms", T::Float}, {"Netpl", T::Float},
        {"LEVERAGE", T::Integer}, {"STATE", T::Integer}, {"TradeNum", T::Float},
    };
    return columns;
}
