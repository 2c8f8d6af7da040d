#include "Valuation.h"

#include "records/CustBills.h"
#include "records/Customers.h"
#include "records/PriceMath.h"
#include "records/Products.h"
#include "records/SYSParams.h"

void TCustomerItem::RecalcAccount(bool includePending)
{
    if (!OpenBills || !PendBills)
        return;
    TAccountSums &s = m_sums;
    s = TAccountSums();
    {
        TCollectionLock lock(*OpenBills);
        for (const TCustBillItem *bill : *OpenBills) {
            if (!bill->BelongsTo(CustId))
                continue;
            s.qty += qint64(bill->Qty) - bill->CloseQty;
            s.amount += qint64(bill->Amount) - bill->CloseAmount;
            s.usedMrg += FiniteOr0(bill->usedMrg);
            s.comm += FiniteOr0(bill->Comm);
            s.prms += FiniteOr0(bill->Prms);
            s.mtm.Add(FiniteOr0(bill->MTMpl));
            ++s.count;
        }
        s.openCount = OpenBills->Count();
    }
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
    s.nextRevaluation = OpenBills->RevaluationsEnd();
    OpenBills->DropRevaluations(s.nextRevaluation);
    s.valid = true;
    storeFigures();
}

bool TCustomerItem::sumsStillHold() const
{
    const TAccountSums &s = m_sums;
    return s.valid && s.open == OpenBills && s.pending == PendBills
        && s.openGeneration == OpenBills->ContentGeneration() && s.pendingGeneration == PendBills->ContentGeneration()
        && s.openCount == OpenBills->Count() && s.pendingCount == PendBills->Count()
        && s.custId.constData() == CustId.constData() && s.custId.size() == CustId.size()
        && s.pendingIncluded == PendingUsesMargin && s.nextRevaluation >= OpenBills->RevaluationsBegin();
}

void TCustomerItem::takeRevaluations()
{
    TAccountSums &s = m_sums;
    TCollectionLock lock(*OpenBills);
    const auto &entries = OpenBills->Revaluations();
    for (size_t i = size_t(s.nextRevaluation - OpenBills->RevaluationsBegin()); i < entries.size(); ++i) {
        const TCustBills::TRevaluation &r = entries[i];
        if (!r.bill->BelongsTo(CustId))
            continue;
        s.mtm.Subtract(FiniteOr0(r.before));
        s.mtm.Add(FiniteOr0(r.after));
    }
    s.nextRevaluation = OpenBills->RevaluationsEnd();
    OpenBills->DropRevaluations(s.nextRevaluation);
}

void TCustomerItem::storeFigures()
{
    const TAccountSums &s = m_sums;
    const double mtm = FiniteOr0(s.mtm.Value());
    const double netpl = mtm + s.comm + s.prms;
    const double equity = FiniteOr0(FiniteOr0(Balance) + netpl - FiniteOr0(MC));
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
    Recalculated = false;
    if (!OpenBills || !PendBills || !(OpenBills->Changed || PendBills->Changed))
        return;
    if (!sumsStillHold()) {
        RecalcAccount(false);
        return;
    }
    takeRevaluations();
    storeFigures();
}

double TCustomerItem::RiskRatio() const
{
    if (usedMrg == 0 || !std::isfinite(usedMrg))
        return 0;
    const double equity = RoundTo(Equity, 2);
    return FiniteOr0(RoundTo(equity / usedMrg * 100, 2));
}

double MarginEstimate(int amount, int leverage, const TProductItem &product)
{
    if (leverage == 0)
        return 0;
    return FiniteOr0(double(amount) / leverage * product.MRate);
}

int ForceSellLevel(const TSYSParams &params)
{
    return params.GetParamInt(QStringLiteral("Account_ForceSell"), 70);
}

bool IsRiskWarning(double riskRatio, int forceSellLevel)
{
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
