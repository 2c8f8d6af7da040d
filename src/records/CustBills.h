#pragma once
// Bills (open positions, pending orders and the requests built from them), closed
// trades and the queries that ask for them.
#include "foundation/Records.h"
#include "records/ReportColumns.h"
#include "records/SymbolIndex.h"
#include "records/SymbolKey.h"

#include <unordered_map>

class TProducts;
class TCustBills;
class TProductItem;
class TSYSParams;

class TCustBillItem : public TCollectionDBItem
{
    VANTREL_RECORD(TCustBillItem, TCollectionDBItem)
public:
    QString AlertAlias;
    QString AlertEmail;
    int Amount = 0;
    QString BillId;
    QString Checksum;
    int CloseAmount = 0;
    double ClosePrice = 0;
    int CloseQty = 0;
    double Comm = 0;
    QString CompId;
    QString CustId;
    QString CustName;
    double dtOpen = 0;
    double dUnit = 0;
    int FId = 0;
    int itype = 0; // 1 buy, 0 sell
    int Leverage = 0;
    double Limit = 0;
    double MTMpl = 0;
    double OpenPrice = 0;
    int pips = 0;
    double Price = 0;
    double Prms = 0;
    int Qty = 0;
    QString RefBillId;
    double ReOpenDt = 0;
    int reserved_1 = 0;
    int reserved_2 = 0;
    QString reserved_3;
    QString reserved_4;
    double reserved_5 = 0;
    double reserved_6 = 0;
    int State = 0; // 1 open position, 2 pending order
    double Stop = 0;
    int StopMPips = 0;
    QString stype; // "MO", "ES", "EL", "CT"
    QString Symbol;
    int UnitSize = 0;
    double usedMrg = 0;
    double validDt = 0;

    bool IsBuy() const { return itype == 1; }
    // Name of the language text that shows the order kind: "Buy"/"Sell" for "MO",
    // "BuyEL"/"SellEL" for "EL", "BuyES"/"SellES" otherwise.
    QString OrderKindTextName() const;
    TSymbolKey SymbolKey() const { return m_symbolKey.Get(Symbol); }
    // Whether the bill is of account custId (ignoring case), remembered until either
    // identifier changes.
    bool BelongsTo(const QString &custId) const;
    // Revalues an open position at the product's current prices (ClosePrice, pips, MTMpl).
    void ValueAt(const TProductItem &product);
    // The same at given prices: the bid, the ask and the product's Rate.
    void ValueAt(double bid, double ask, double rate);

private:
    friend class TCustBills;
    TSymbolKeyCache m_symbolKey;
    mutable QString m_ownerSeen, m_custIdSeen;
    mutable bool m_belongs = false;
    // The price slot of the bill's symbol in the list that last asked (see PriceSlot).
    mutable const TCustBills *m_slotList = nullptr;
    mutable TSymbolKey m_slotKey = NoSymbolKey;
    mutable int m_slot = -1;
};

// The list of open positions or of pending orders.
//
// A tick in a symbol costs the same however many positions the list holds: the list notes
// the prices the tick left (bid, ask and the product's Rate, per symbol) and marks itself
// unsettled; the positions of that symbol are revalued at those prices the next time
// anybody reads an item (every read goes through Item, which settles first). The account
// follows the ticks through the same noted prices (see TCustomerItem), without reading
// the positions. Pending orders only show a price and are updated at once.
class TCustBills : public TSymbolIndexedList<TCustBillItem>
{
public:
    explicit TCustBills(bool pending = false) : m_pending(pending) {}
    const char *ClassName() const override { return "TCustBills"; }

    bool IsPending() const { return m_pending; }
    // The State that merges keep in this list: 1 for positions, 2 for pending orders.
    int ExpectedState() const { return m_pending ? 2 : 1; }

    // Set when a tick (or merge) gave bills of the list new prices since the last tick.
    bool Changed = false;
    // Whether the list holds the whole list the server last sent (an answer to a query or
    // a refresh, read in full); false before the first one and after Clear. Until then a
    // bill missing from the list says nothing about whether it is still open.
    bool Loaded() const { return m_loaded; }

    bool ReadFromBuf(const char *buf, int len, bool clearFirst, bool insertAtFront) override;
    void Clear();
    // Not owned; set by the controller.
    TProducts *Products = nullptr;
    TSYSParams *SYSParams = nullptr;

    TCustBillItem *FindBill(const QString &billId) const;
    int IndexOfBill(const QString &billId) const;
    // Deletes the last bill with that identifier, if any.
    void DeleteBill(const QString &billId);
    // Applies a server notice: bills in this list's state are updated or added and
    // revalued, any other state removes the bill.
    void MergeBills(const TCustBills &incoming);
    // Recomputes one bill's figures from its product; nothing without a product. The
    // symbol's noted prices become the product's current ones (its other positions follow
    // at the next read).
    void ValueBill(TCustBillItem &bill);

    void UpdateTick(const TTickRecord &tick, bool &changed) override;
    // Exports like every list, and also fills a column named "LIMIT_" with Limit.
    bool SaveToDataSet(TDataSet &dataSet) override;

    // The prices the positions of one symbol are valued at: those of its last tick or
    // merge. Slots are numbered from 0 and last as long as the list.
    struct TSymbolPrices
    {
        TSymbolKey key = NoSymbolKey;
        QString symbol;       // as first seen; compared ignoring case when there is no key
        double bid = 0, ask = 0, rate = 0;
        bool priced = false;  // false until the first tick or merge of the symbol
    };
    // The slot of a symbol, made on first use.
    int PriceSlot(const QString &symbol, TSymbolKey key) const;
    // The slot of a bill's symbol (remembered by the bill while its symbol stays).
    int PriceSlot(const TCustBillItem &bill) const;
    const TSymbolPrices &Prices(int slot) const { return m_prices[size_t(slot)]; }
    // The slots whose prices changed, in order; entries are numbered from 0 for the life
    // of the list. A reader that finds its next entry dropped starts afresh.
    const std::vector<int> &Repriced() const { return m_repriced; }
    quint64 RepricedBegin() const { return m_repricedBase; }
    quint64 RepricedEnd() const { return m_repricedBase + m_repriced.size(); }
    // Drops the entries numbered below upTo.
    void DropRepriced(quint64 upTo);

    void ContentChanged() override;

    // Columns of the report datasets "DBCustBills" and "DBCustPendBills".
    static const TReportColumns &ReportColumns();

protected:
    void SettleItems() const override;

private:
    // Notes the symbol's new prices and leaves its positions to be revalued at the next read.
    void reprice(const QString &symbol, TSymbolKey key, const TProductItem &product);

    const bool m_pending;
    bool m_loaded = false;
    mutable std::vector<TSymbolPrices> m_prices;
    mutable std::unordered_map<TSymbolKey, int> m_slotOfKey;
    std::vector<int> m_repriced;
    quint64 m_repricedBase = 0;
    mutable std::vector<int> m_unsettledSlots; // repriced since the last settling
};

class TCustHistoryItem : public TCollectionDBItem
{
    VANTREL_RECORD(TCustHistoryItem, TCollectionDBItem)
public:
    int AMOUNT = 0;
    QString Checksum;
    QString CLOSEBILLID;
    double CLOSEDT = 0;
    double CLOSEPRICE = 0;
    double Comm = 0;
    int CommSett = 0;
    QString CompId;
    QString CUSTID;
    QString CustName;
    double DUNIT = 0;
    int FID = 0;
    int ITYPE = 0;
    int LEVERAGE = 0;
    double Limit = 0;
    double MTMPL = 0;
    double Netpl = 0;
    QString OPENBILLID;
    double OPENDT = 0;
    double OPENPRICE = 0;
    int PIPS = 0;
    double Prms = 0;
    int QTY = 0;
    int reserved_1 = 0;
    int reserved_2 = 0;
    QString reserved_3;
    QString reserved_4;
    double reserved_5 = 0;
    double reserved_6 = 0;
    int STATE = 0;
    double Stop = 0;
    QString SYMBOL;
    int UNITSIZE = 0;
};

class TCustHistorys : public TCollectionOf<TCustHistoryItem>
{
public:
    const char *ClassName() const override { return "TCustHistorys"; }
    // Columns of the report dataset "DBHistoryList".
    static const TReportColumns &ReportColumns();
};

// The body of the requests that ask for bills or closed trades.
class TCustBill_Query : public TCollectionDBItem
{
    VANTREL_RECORD(TCustBill_Query, TCollectionDBItem)
public:
    int BillState = 0; // 1 open, 2 pending, -1 all
    QString CompId;
    QString CustId;
    int CustiType = -1;
    double dtEnd = 0;
    double dtStart = 0;
    int subCust = 1;
    QString Symbol;
};
