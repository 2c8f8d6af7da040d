#pragma once
// Products (tradable contracts with their latest prices and conversion rates) and the
// company parameters that say which products a member company's accounts may trade.
#include "foundation/Records.h"
#include "records/SymbolIndex.h"
#include "records/SymbolKey.h"

class TCompParams;
class TProducts;

// A limit that an order price must respect; a price equal to Bound is acceptable.
struct TPriceBound
{
    double Bound = 0;
    bool IsMinimum = false; // true: price >= Bound; false: price <= Bound
    bool Accepts(double price) const { return IsMinimum ? price >= Bound : price <= Bound; }
};

class TProductItem : public TCollectionDBItem
{
    VANTREL_RECORD(TProductItem, TCollectionDBItem)
public:
    double Ask = 0;
    int bCanClose = 0;
    int bCanOpen = 0;
    double Bid = 0;
    int CanTrade = 0;
    double Comm = 0;
    double COMMCLOSE = 0;
    QString Currency;
    int CurrImgIdx = 0;
    QString CurrRefSymbol;
    int DAmount = 0;
    QString DesCurency;
    int DesImgIdx = 0;
    int Digit = 0;
    QString DSymbol;
    double dUnit = 0;
    int FCOMMCAL = 0;
    double FMarginInit = 0;
    int FMrgCal = 0;
    double FMrgRate = 0;
    double FPipValue = 0;
    int FProfitCal = 0;
    int HangPips = 0;
    int itype = 0;
    int LimitPips = 0;
    double MRate = 0;
    int Pips = 0;
    double PrmBuy = 0;
    int PRMCAL = 0;
    double PrmSell = 0;
    double Rate = 0;
    QString RefSymbol;
    int reserved_1 = 0;
    int reserved_2 = 0;
    QString reserved_3;
    QString reserved_4;
    double reserved_5 = 0;
    double reserved_6 = 0;
    int Seq = 0;
    QString sName;
    int State = 0;
    int StopPips = 0;
    QString Symbol;

    // Not published: the last tick's direction (1 up, 0 unchanged, -1 down) and arrival
    // time (seconds since 1970 on the local clock).
    qint8 LastDirection = 0;
    int LastTickTime = 0;

    // Bid when useBid, else Ask.
    double MarketPrice(bool useBid) const { return useBid ? Bid : Ask; }
    // The bound of a pending order's entry price.
    TPriceBound PendingPriceBound(bool isSell, bool isStop) const;
    // The bound of the stop (isStop) or limit of a position opened at the current price.
    TPriceBound StopLimitBound(bool isSell, bool isStop) const;

    TSymbolKey SymbolKey() const { return m_symbolKey.Get(Symbol); }
    TSymbolKey RefSymbolKey() const { return m_refKey.Get(RefSymbol); }
    TSymbolKey CurrRefSymbolKey() const { return m_currRefKey.Get(CurrRefSymbol); }

    // Applies a tick's prices and recomputes Rate and MRate (the list supplies the
    // reference prices of cross products).
    void ApplyTick(const TTickRecord &tick, const TProducts &list, int now);

private:
    TSymbolKeyCache m_symbolKey, m_refKey, m_currRefKey;
};

class TProducts : public TSymbolIndexedList<TProductItem>
{
public:
    const char *ClassName() const override { return "TProducts"; }

    // Not owned; used by FilterForCompany.
    TCompParams *CompParams = nullptr;
    // Arrival time of the last tick applied to any product (seconds since 1970, local).
    int LastTickTime = 0;

    // First product with that symbol (ignoring case), under the lock.
    TProductItem *FindProduct(const QString &symbol) const;
    // First product whose symbol matches a tick's.
    TProductItem *FindTickProduct(const TTickSymbol &symbol) const;
    // The same, answered without a lookup (or a lock) when it is the product that the
    // tick now being handled on this thread priced: the bill lists, which follow the
    // product list on every tick, ask for it right after.
    TProductItem *TickedProduct(const TTickSymbol &symbol) const;
    // sName of the product, or symbol itself when there is none.
    QString SymbolName(const QString &symbol) const;
    // amount / DAmount; 0 without a product or with DAmount 0.
    double LotsFromAmount(const QString &symbol, int amount) const;
    // Account money per unit of the product's quote currency (type 1: Bid, type 2: 1/Ask).
    double GetSymbolUSDPrice(const QString &symbol) const;
    // Mid price, 4 decimals, of a product of price type 1.
    double GetCrossSymbolMUSDPrice(const QString &symbol) const;

    // Reprices the first product of the tick's symbol; changed is set when there is one.
    void UpdateTick(const TTickRecord &tick, bool &changed) override;

    // Deletes, last to first, every product that company compId may not trade.
    void FilterForCompany(const QString &compId);

private:
    friend class TProductItem;
    // First product of the symbol; the caller holds the lock.
    TProductItem *firstOf(const TTickSymbol &symbol) const;
    double usdPrice(const QString &symbol, TSymbolKey key) const;
    double crossMidPrice(const QString &symbol, TSymbolKey key) const;

    // The product priced by the last tick, and the state of the list it was found in.
    struct TTicked
    {
        TSymbolKey key = NoSymbolKey;
        TProductItem *product = nullptr;
        quint64 generation = 0;
        int count = 0;
        Qt::HANDLE thread = nullptr;
    } m_ticked;
};

class TCompParamItem : public TCollectionDBItem
{
    VANTREL_RECORD(TCompParamItem, TCollectionDBItem)
public:
    int CanTrade = 0;
    double Comm = 0;
    double COMMCLOSE = 0;
    QString CompId;
    int FCOMMCAL = 0;
    double PrmBuy = 0;
    int PRMCAL = 0;
    double PrmSell = 0;
    int reserved_1 = 0;
    int reserved_2 = 0;
    QString reserved_3;
    QString reserved_4;
    double reserved_5 = 0;
    double reserved_6 = 0;
    QString Symbol;
};

class TCompParams : public TCollectionOf<TCompParamItem>
{
public:
    const char *ClassName() const override { return "TCompParams"; }

    // First entry with that company and symbol (ignoring case), under the lock.
    TCompParamItem *FindCompParam(const QString &compId, const QString &symbol) const;
    // Whether the entry's CanTrade is 1; true when there is no entry.
    bool CanTradeSymbol(const QString &compId, const QString &symbol) const;
};

// The decimals a price of the product is written with; a symbol no product has is
// written with five (the finest of the desk's currency pairs).
inline int DigitsOf(const TProductItem *product) { return product ? product->Digit : 5; }

