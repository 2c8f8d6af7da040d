/*
 * Recomputes a customer's account figures from the open and pending bill collections.
 * RecalcAccount makes a full pass that builds per-price-slot positions and records a snapshot of
 * what it read. RecalcIfChanged checks that snapshot with sumsStillHold and then either rebuilds
 * the sums or only re-marks the slots listed as repriced. In both cases storeFigures writes the
 * results to the record's fields. The free functions derive margin estimates and the risk warning
 * from those fields.
 */
#include "Valuation.h"

#include "records/CustBills.h"
#include "records/Customers.h"
#include "records/PriceMath.h"
#include "records/Products.h"
#include "records/SYSParams.h"

// Marks a slot to market: bid x bought amount - buy cost + sell cost - ask x sold amount, times
// rate. Example: 10 bought for a cost of 50 with bid 5.5 and rate 1 gives 5. An unpriced slot
// falls back to the MTMpl the server sent for its bills.
double TCustomerItem::symbolResult(const TSymbolPositions &p, const TCustBills &open, int slot)
{
    const TCustBills::TSymbolPrices &prices = open.Prices(slot);
    if (!prices.priced)
        return p.received;
    TDoubleDouble d = TDoubleDouble::Product(prices.bid, double(p.buyAmount));
    d -= p.buyCost;
    d += p.sellCost;
    d -= TDoubleDouble::Product(prices.ask, double(p.sellAmount));
    return FiniteOr0(prices.rate * d.Value());
}

void TCustomerItem::RecalcAccount(bool includePending)
{
    if (!OpenBills || !PendBills)
        return;
    TAccountSums &s = m_sums;
    // Every sum starts from zero, so each call is a complete rebuild and never adds to an earlier
    // pass.
    s = TAccountSums();
    {
        TCollectionLock lock(*OpenBills);
        for (const TCustBillItem *bill : *OpenBills) {
            if (!bill->BelongsTo(CustId))
                continue;
            s.qty += qint64(bill->Qty) - bill->CloseQty;
            const qint64 open = qint64(bill->Amount) - bill->CloseAmount;
            s.amount += open;
            s.usedMrg += FiniteOr0(bill->usedMrg);
            s.comm += FiniteOr0(bill->Comm);
            s.prms += FiniteOr0(bill->Prms);
            ++s.count;
            // The slot vector grows on demand. Slots that no bill of this customer uses stay
            // unused and are skipped later.
            const size_t slot = size_t(OpenBills->PriceSlot(*bill));
            if (s.symbols.size() <= slot)
                s.symbols.resize(slot + 1);
            TSymbolPositions &p = s.symbols[slot];
            p.used = true;
            // The server's MTMpl is added before the finiteness check, so a bill with a non-finite
            // open price still counts toward the unpriced fallback.
            p.received += FiniteOr0(bill->MTMpl);
            if (!std::isfinite(bill->OpenPrice))
                continue; // its result is not a number, which counts as 0
            const TDoubleDouble cost = TDoubleDouble::Product(double(open), bill->OpenPrice);
            if (bill->IsBuy()) {
                p.buyAmount += open;
                p.buyCost += cost;
            } else {
                p.sellAmount += open;
                p.sellCost += cost;
            }
        }
        s.openCount = OpenBills->Count();
        for (size_t slot = 0; slot < s.symbols.size(); ++slot) {
            TSymbolPositions &p = s.symbols[slot];
            if (!p.used)
                continue;
            p.result = symbolResult(p, *OpenBills, int(slot));
            s.mtm.Add(p.result);
        }
    }
    // Pending margin is counted when asked for or when PendingUsesMargin is set. sumsStillHold
    // compares against PendingUsesMargin alone, so sums built with includePending but without the
    // flag get rebuilt at the next change.
    s.pendingIncluded = includePending || PendingUsesMargin;
    if (s.pendingIncluded) {
        TCollectionLock lock(*PendBills);
        for (const TCustBillItem *bill : *PendBills) {
            if (!bill->BelongsTo(CustId))
                continue;
            s.usedMrg += FiniteOr0(bill->usedMrg);
            ++s.count;
        }
    }
    s.pendingCount = PendBills->Count();
    s.open = OpenBills;
    s.pending = PendBills;
    s.openGeneration = OpenBills->ContentGeneration();
    s.pendingGeneration = PendBills->ContentGeneration();
    s.custId = CustId;
    // Repriced entries up to this cursor are already reflected in the slot results, so they are
    // dropped. takeRepricing resumes from here.
    s.nextRepriced = OpenBills->RepricedEnd();
    OpenBills->DropRepriced(s.nextRepriced);
    s.valid = true;
    storeFigures();
}

bool TCustomerItem::sumsStillHold() const
{
    const TAccountSums &s = m_sums;
    // The customer id is compared by data pointer and size, so any new or detached id string
    // forces a full rebuild.
    return s.valid && s.open == OpenBills && s.pending == PendBills
        && s.openGeneration == OpenBills->ContentGeneration() && s.pendingGeneration == PendBills->ContentGeneration()
        && s.openCount == OpenBills->Count() && s.pendingCount == PendBills->Count()
        && s.custId.constData() == CustId.constData() && s.custId.size() == CustId.size()
        && s.pendingIncluded == PendingUsesMargin && s.nextRepriced >= OpenBills->RepricedBegin();
}

void TCustomerItem::takeRepricing()
{
    TAccountSums &s = m_sums;
    const std::vector<int> &entries = OpenBills->Repriced();
    // Only entries added since the last pass are visited. Entries for slots this customer does not
    // hold are ignored.
    for (size_t i = size_t(s.nextRepriced - OpenBills->RepricedBegin()); i < entries.size(); ++i) {
        const size_t slot = size_t(entries[i]);
        if (slot >= s.symbols.size() || !s.symbols[slot].used)
            continue;
        TSymbolPositions &p = s.symbols[slot];
        const double now = symbolResult(p, *OpenBills, int(slot));
        if (now == p.result)
            continue;
        // The old result is swapped for the new one, so the total changes only for slots whose
        // result moved.
        s.mtm.Subtract(p.result);
        s.mtm.Add(now);
        p.result = now;
    }
    s.nextRepriced = OpenBills->RepricedEnd();
    OpenBills->DropRepriced(s.nextRepriced);
}

void TCustomerItem::storeFigures()
{
    const TAccountSums &s = m_sums;
    const double mtm = FiniteOr0(s.mtm.Value());
    const double netpl = mtm + s.comm + s.prms;
    const double equity = FiniteOr0(FiniteOr0(Balance) + netpl - FiniteOr0(MC));
    // Example: usedMrg 500 with equity 2000 gives 25.00, and usblMrgScale becomes 75. A zero
    // equity gives 0 rather than an infinite ratio.
    const double usedScale = equity != 0 ? FiniteOr0(RoundTo(s.usedMrg / equity * 100, 2)) : 0;

    Equity = equity;
    Qty = int(s.qty);
    Amount = int(s.amount);
    usedMrg = s.usedMrg;
    usedMrgScale = usedScale;
    usblMrg = FiniteOr0(equity - s.usedMrg);
    usblMrgScale = 100 - usedScale;
    MinMC = 0;
    Comm = s.comm;
    Mnmt = 0;
    Prms = s.prms;
    MTMpl = mtm;
    Netpl = netpl;
    OpenTrades = s.count;
    Recalculated = true;
}

void TCustomerItem::RecalcIfChanged(const TTickRecord &)
{
    // Recalculated stays false unless storeFigures runs in this call.
    Recalculated = false;
    if (!OpenBills || !PendBills || !(OpenBills->Changed || PendBills->Changed))
        return;
    if (!sumsStillHold()) {
        RecalcAccount(false);
        return;
    }
    takeRepricing();
    storeFigures();
}

double TCustomerItem::RiskRatio() const
{
    if (usedMrg == 0 || !std::isfinite(usedMrg))
        return 0;
    // Example: equity 1400 and usedMrg 1000 give 140.00.
    const double equity = RoundTo(Equity, 2);
    return FiniteOr0(RoundTo(equity / usedMrg * 100, 2));
}

double MarginEstimate(int amount, int leverage, const TProductItem &product)
{
    if (leverage == 0)
        return 0;
    // Example: amount 100 with leverage 10 gives 10 x MRate.
    return FiniteOr0(double(amount) / leverage * product.MRate);
}

int ForceSellLevel(const TSYSParams &params)
{
    return params.GetParamInt(QStringLiteral("Account_ForceSell"), 70);
}

bool IsRiskWarning(double riskRatio, int forceSellLevel)
{
    // With the default level 70 the warning shows below 90, so 85 warns, while 0 (no margin used)
    // never warns.
    return riskRatio != 0 && riskRatio < forceSellLevel + 20;
}

bool IsRiskWarning(const TCustomerItem &customer, const TSYSParams &params)
{
    return IsRiskWarning(customer.RiskRatio(), ForceSellLevel(params));
}

QString RiskRatioText(double riskRatio)
{
    return QString::number(riskRatio, 'f', 2) + u'%';
}
