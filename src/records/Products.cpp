/*
 * Keeps each product's prices and conversion rates current from ticks and answers symbol lookups
 * over the product list. UpdateTick finds the first product of a tick's symbol under the list lock
 * and records it for TickedProduct. It then has ApplyTick round the prices and derive Rate and
 * MRate, reading reference products through usdPrice and crossMidPrice. Company parameters,
 * matched by company and symbol ignoring case, decide which products FilterForCompany keeps.
 */
#include "Products.h"

#include "foundation/Log.h"
#include "records/PriceMath.h"
#include "records/TickClock.h"

#include <QThread>
#include <cmath>

VANTREL_FIELDS(TProductItem,
               VFIELD(Ask), VFIELD(bCanClose), VFIELD(bCanOpen), VFIELD(Bid), VFIELD(CanTrade), VFIELD(Comm),
               VFIELD(COMMCLOSE), VFIELD(Currency), VFIELD(CurrImgIdx), VFIELD(CurrRefSymbol), VFIELD(DAmount),
               VFIELD(DesCurency), VFIELD(DesImgIdx), VFIELD(Digit), VFIELD(DSymbol), VFIELD(dUnit),
               VFIELD(FCOMMCAL), VFIELD(FMarginInit), VFIELD(FMrgCal), VFIELD(FMrgRate), VFIELD(FPipValue),
               VFIELD(FProfitCal), VFIELD(HangPips), VFIELD(itype), VFIELD(LimitPips), VFIELD(MRate), VFIELD(Pips),
               VFIELD(PrmBuy), VFIELD(PRMCAL), VFIELD(PrmSell), VFIELD(Rate), VFIELD(RefSymbol), VFIELD(reserved_1),
               VFIELD(reserved_2), VFIELD(reserved_3), VFIELD(reserved_4), VFIELD(reserved_5), VFIELD(reserved_6),
               VFIELD(Seq), VFIELD(sName), VFIELD(State), VFIELD(StopPips), VFIELD(Symbol))

VANTREL_FIELDS(TCompParamItem,
               VFIELD(CanTrade), VFIELD(Comm), VFIELD(COMMCLOSE), VFIELD(CompId), VFIELD(FCOMMCAL), VFIELD(PrmBuy),
               VFIELD(PRMCAL), VFIELD(PrmSell), VFIELD(reserved_1), VFIELD(reserved_2), VFIELD(reserved_3),
               VFIELD(reserved_4), VFIELD(reserved_5), VFIELD(reserved_6), VFIELD(Symbol))

// ------------------------------------------------------------------ product

TPriceBound TProductItem::PendingPriceBound(bool isSell, bool isStop) const
{
    // Pending orders must stand HangPips away from the price that triggers them, sells from Bid
    // and buys from Ask: with Bid 1.2000, HangPips 5 and dUnit 0.0001, a sell stop must be at or
    // below 1.1995 and a sell limit at or above 1.2005.
    const double d = HangPips * dUnit;
    if (isSell)
        return isStop ? TPriceBound{Bid - d, false} : TPriceBound{Bid + d, true};
    return isStop ? TPriceBound{Ask + d, true} : TPriceBound{Ask - d, false};
}

TPriceBound TProductItem::StopLimitBound(bool isSell, bool isStop) const
{
    // An open position's stop and limit are measured the other way round: a sell's from Ask, a
    // buy's from Bid.
    const double s = StopPips * dUnit;
    const double l = LimitPips * dUnit;
    if (isSell)
        return isStop ? TPriceBound{Ask + s, true} : TPriceBound{Ask - l, false};
    return isStop ? TPriceBound{Bid - s, false} : TPriceBound{Bid + l, true};
}

void TProductItem::ApplyTick(const TTickRecord &tick, const TProducts &list, int now)
{
    LastTickTime = now;
    LastDirection = tick.Direction;
    // MRate below is taken from these rounded prices, not from the tick's raw ones.
    Bid = RoundTo(tick.Bid, Digit);
    Ask = RoundTo(tick.Ask, Digit);
    switch (itype) {
    case 1:
    case 4:
        Rate = 1;
        MRate = RoundTo((Ask + Bid) / 2, Digit);
        break;
    // Type 2 inverts the ask: Ask 1.2500 gives Rate 0.8.
    case 2:
        // An ask of 0 would divide by zero: the previous Rate stays.
        if (Ask != 0)
            Rate = RoundTo(1 / Ask, 4);
        MRate = 1;
        break;
    // Type 3 reads the current prices of its reference products in the same list.
    case 3:
        Rate = RoundTo(list.usdPrice(RefSymbol, RefSymbolKey()), 4);
        MRate = RoundTo(list.crossMidPrice(CurrRefSymbol, CurrRefSymbolKey()), Digit);
        break;
    // Other types get only the new Bid and Ask; Rate and MRate keep their values.
    default:
        break;
    }
}

// ------------------------------------------------------------------ product list

TProductItem *TProducts::FindProduct(const QString &symbol) const
{
    return FindTickProduct(TTickSymbol(symbol, SymbolKeyOf(symbol)));
}

TProductItem *TProducts::FindTickProduct(const TTickSymbol &symbol) const
{
    TCollectionLock lock(*this);
    return firstOf(symbol);
}

TProductItem *TProducts::TickedProduct(const TTickSymbol &symbol) const
{
    const TTicked &t = m_ticked;
    // The cached product is returned only when the list is unchanged since the tick set it (same
    // generation and count) and this is the same thread; otherwise the locked lookup runs.
    if (symbol.key != NoSymbolKey && symbol.key == t.key && t.generation == ContentGeneration() && t.count == Count()
        && t.thread == QThread::currentThreadId())
        return t.product;
    return FindTickProduct(symbol);
}

TProductItem *TProducts::firstOf(const TTickSymbol &symbol) const
{
    // Matches come in list order, so the front is the earliest product of the symbol.
    const TEntries &matches = ItemsOf(symbol);
    return matches.empty() ? nullptr : matches.front().item;
}

QString TProducts::SymbolName(const QString &symbol) const
{
    const TProductItem *p = FindProduct(symbol);
    return p ? p->sName : symbol;
}

double TProducts::LotsFromAmount(const QString &symbol, int amount) const
{
    const TProductItem *p = FindProduct(symbol);
    // For example, amount 50000 with DAmount 100000 gives 0.5.
    if (!p || p->DAmount == 0)
        return 0;
    return double(amount) / p->DAmount;
}

double TProducts::usdPrice(const QString &symbol, TSymbolKey key) const
{
    TCollectionLock lock(*this);
    double result = 0;
    // Each type 1 or 2 match overwrites result, so the last one wins; no match gives 0, and an ask
    // of 0 gives 1.
    for (const TEntry &match : ItemsOf(TTickSymbol(symbol, key))) {
        const TProductItem *p = match.item;
        if (p->itype == 1) {
            result = p->Bid;
        } else if (p->itype == 2) {
            result = p->Ask != 0 ? 1 / p->Ask : 1;
        } else {
            // A single match of any other type makes the whole answer 0.
            WriteLogFmt("Error, GetSymbolUSDPrice symbol:%s itype:%d", symbol.toUtf8().constData(), p->itype);
            return 0;
        }
    }
    return result;
}

double TProducts::crossMidPrice(const QString &symbol, TSymbolKey key) const
{
    TCollectionLock lock(*this);
    double result = 0;
    for (const TEntry &match : ItemsOf(TTickSymbol(symbol, key))) {
        const TProductItem *p = match.item;
        if (p->itype != 1) {
            WriteLogFmt("Error, GetCrossSymbolMUSDPrice symbol:%s itype:%d", symbol.toUtf8().constData(), p->itype);
            return 0;
        }
        // Bid 1.1000 and Ask 1.1003 give 1.10015, a tie at four decimals that rounds to even:
        // 1.1002.
        result = RoundTo((p->Ask + p->Bid) / 2, 4);
    }
    return result;
}

double TProducts::GetSymbolUSDPrice(const QString &symbol) const
{
    return usdPrice(symbol, SymbolKeyOf(symbol));
}

double TProducts::GetCrossSymbolMUSDPrice(const QString &symbol) const
{
    return crossMidPrice(symbol, SymbolKeyOf(symbol));
}

void TProducts::UpdateTick(const TTickRecord &tick, bool &changed)
{
    // Prices that are not finite numbers would spread into every account figure.
    if (!std::isfinite(tick.Bid) || !std::isfinite(tick.Ask))
        return;
    TCollectionLock lock(*this);
    const TTickSymbol symbol(tick);
    TProductItem *p = firstOf(symbol);
    if (!p)
        return;
    // Recorded before ApplyTick so that the bill lists handling this tick get the product from
    // TickedProduct; a tick for an unknown symbol leaves both this record and changed untouched.
    m_ticked = {symbol.key, p, ContentGeneration(), Count(), QThread::currentThreadId()};
    // The list and the product are stamped with the same second.
    LastTickTime = int(LocalClockSeconds());
    p->ApplyTick(tick, *this, LastTickTime);
    changed = true;
}

void TProducts::FilterForCompany(const QString &compId)
{
    if (!CompParams)
        return;
    TCollectionLock lock(*this);
    // Walking backwards keeps the indexes not yet visited valid across Delete, which also advances
    // the content generation and so ends TickedProduct's shortcut.
    for (int i = Count() - 1; i >= 0; --i)
        if (!CompParams->CanTradeSymbol(compId, Items(i)->Symbol))
            Delete(i);
}

// ------------------------------------------------------------------ company parameters

TCompParamItem *TCompParams::FindCompParam(const QString &compId, const QString &symbol) const
{
    TCollectionLock lock(*this);
    for (TCompParamItem *c : *this)
        if (c->Symbol.compare(symbol, Qt::CaseInsensitive) == 0 && c->CompId.compare(compId, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}

bool TCompParams::CanTradeSymbol(const QString &compId, const QString &symbol) const
{
    const TCompParamItem *c = FindCompParam(compId, symbol);
    return !c || c->CanTrade == 1;
}
