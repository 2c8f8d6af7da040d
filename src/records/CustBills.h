#pragma once
// Bills (open positions, pending orders and the requests built from them), closed
// trades and the queries that ask for them.
#include "foundation/Records.h"
#include "records/ReportColumns.h"
#include "records/SymbolIndex.h"
#include "records/SymbolKey.h"

class TProducts;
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

private:
    TSymbolKeyCache m_symbolKey;
    mutable QString m_ownerSeen, m_custIdSeen;
    mutable bool m_belongs = false;
};

// The list of open positions or of pending orders. Ticks revalue only the bills of the
// ticked symbol, found through the list's symbol index.
class TCustBills : public TSymbolIndexedList<TCustBillItem>
{
public:
    explicit TCustBills(bool pending = false) : m_pending(pending) {}
    const char *ClassName() const override { return "TCustBills"; }

    bool IsPending() const { return m_pending; }
    // The State that merges keep in this list: 1 for positions, 2 for pending orders.
    int ExpectedState() const { return m_pending ? 2 : 1; }

    // Set when a bill's figures were recomputed since the last tick.
    bool Changed = false;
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
    // Recomputes one bill's figures from its product; nothing without a product.
    void ValueBill(TCustBillItem &bill);

    void UpdateTick(const TTickRecord &tick, bool &changed) override;
    // Exports like every list, and also fills a column named "LIMIT_" with Limit.
    bool SaveToDataSet(TDataSet &dataSet) override;

    // The revaluations made by ticks, in order, so that a reader can follow the floating
    // result without summing every bill again. Entries are numbered from 0 for the life
    // of the list; any other content change drops them (readers then start afresh).
    struct TRevaluation
    {
        const TCustBillItem *bill;
        double before; // MTMpl before the tick
        double after;
    };
    const std::vector<TRevaluation> &Revaluations() const { return m_revaluations; }
    // Number of the first entry held, and one past the last.
    quint64 RevaluationsBegin() const { return m_revaluationBase; }
    quint64 RevaluationsEnd() const { return m_revaluationBase + m_revaluations.size(); }
    // Drops the entries numbered below upTo.
    void DropRevaluations(quint64 upTo);

    void ContentChanged() override;

    // Columns of the report datasets "DBCustBills" and "DBCustPendBills".
    static const TReportColumns &ReportColumns();

private:
    const bool m_pending;
    std::vector<TRevaluation> m_revaluations;
    quint64 m_revaluationBase = 0;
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
