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
    qint64 q = 0, a = 0;
    double u = 0, c = 0, p = 0, m = 0;
    int n = 0;
    {
        TCollectionLock lock(*OpenBills);
        for (const TCustBillItem *bill : *OpenBills) {
            if (bill->CustId.compare(CustId, Qt::CaseInsensitive) != 0)
                continue;
            q += qint64(bill->Qty) - bill->CloseQty;
            a += qint64(bill->Amount) - bill->CloseAmount;
            u += FiniteOr0(bill->usedMrg);
            c += FiniteOr0(bill->Comm);
            p += FiniteOr0(bill->Prms);
            m += FiniteOr0(bill->MTMpl);
            ++n;
        }
    }
    if (includePending || PendingUsesMargin) {
        TCollectionLock lock(*PendBills);
        for (const TCustBillItem *bill : *PendBills) {
            if (bill->CustId.compare(CustId, Qt::CaseInsensitive) != 0)
                continue;
            u += FiniteOr0(bill->usedMrg);
            ++n;
        }
    }
    const double netpl = m + c + p;
    const double equity = FiniteOr0(FiniteOr0(Balance) + netpl - FiniteOr0(MC));
    const double usedScale = equity != 0 ? FiniteOr0(RoundTo(u / equity * 100, 2)) : 0;

    Equity = equity;
    Qty = int(q);
    Amount = int(a);
    usedMrg = u;
    usedMrgScale = usedScale;
    usblMrg = FiniteOr0(equity - u);
    usblMrgScale = 100 - usedScale;
    MinMC = 0;
    Comm = c;
    Mnmt = 0;
    Prms = p;
    MTMpl = m;
    Netpl = netpl;
    OpenTrades = n;
    Recalculated = true;
}

void TCustomerItem::RecalcIfChanged(const TTickRecord &)
{
    Recalculated = false;
    if (OpenBills && PendBills && (OpenBills->Changed || PendBills->Changed))
        RecalcAccount(false);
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
