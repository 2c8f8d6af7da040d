#include "OrderBuilder.h"

#include "records/Customers.h"
#include "records/Products.h"
#include "records/Valuation.h"

#include <cmath>

int QtyFromLots(double lots, double unitLots)
{
    if (unitLots <= 0)
        return 0;
    // Divided in extended precision, then rounded to a double before truncating, so that
    // 0.3 lots of 0.1 are 3 units (a plain double division gives 2.9999999999999996).
    const double quotient = double(static_cast<long double>(lots) / static_cast<long double>(unitLots));
    return int(std::trunc(quotient));
}

void BuildOrder(const TOrderRequest &request, const TCustomerItem &customer, const TProductItem &product, TCustBillItem &bill)
{
    bill.Symbol = product.Symbol;
    bill.CustId = customer.CustId;
    bill.Leverage = customer.Leverage;
    bill.itype = request.sell ? 0 : 1;
    if (request.pending) {
        bill.OpenPrice = request.entry;
        bill.Price = product.MarketPrice(request.sell);
        if (request.sell)
            bill.stype = bill.OpenPrice > bill.Price ? QStringLiteral("EL") : QStringLiteral("ES");
        else
            bill.stype = bill.OpenPrice > bill.Price ? QStringLiteral("ES") : QStringLiteral("EL");
    } else {
        bill.stype = QStringLiteral("MO");
        bill.OpenPrice = product.MarketPrice(request.sell);
        bill.ClosePrice = product.MarketPrice(!request.sell);
    }
    bill.dUnit = product.dUnit;
    bill.UnitSize = int(std::trunc(customer.UnitLots() * product.DAmount));
    bill.Qty = QtyFromLots(request.lots, customer.UnitLots());
    bill.Amount = bill.Qty * bill.UnitSize;
    bill.Stop = request.stop;
    bill.Limit = request.limit;
    bill.usedMrg = MarginEstimate(bill.Amount, bill.Leverage, product);
    bill.State = request.pending ? 2 : 1;
}

namespace {
double roundTo(double value, int digits)
{
    const double scale = std::pow(10.0, digits);
    return std::round(value * scale) / scale;
}
} // namespace

TOrderField ValidateOrder(const TCustBillItem &bill, const TProductItem &product)
{
    if (bill.Qty <= 0)
        return TOrderField::Quantity;
    const bool sell = bill.itype == 0;
    if (bill.State == 1) {
        if (bill.Stop != 0 && !product.StopLimitBound(sell, true).Accepts(bill.Stop))
            return TOrderField::Stop;
        if (bill.Limit != 0 && !product.StopLimitBound(sell, false).Accepts(bill.Limit))
            return TOrderField::Limit;
        return TOrderField::None;
    }
    if (bill.OpenPrice == 0 || !product.PendingPriceBound(sell, bill.stype == QLatin1String("ES")).Accepts(bill.OpenPrice))
        return TOrderField::Entry;
    const double step = std::pow(10.0, -product.Digit);
    if (bill.Stop != 0) {
        const double s = step * product.StopPips;
        const double bound = roundTo(sell ? bill.OpenPrice + s : bill.OpenPrice - s, product.Digit);
        if (sell ? bill.Stop < bound : bill.Stop > bound)
            return TOrderField::Stop;
    }
    if (bill.Limit != 0) {
        const double l = step * product.LimitPips;
        const double bound = roundTo(sell ? bill.OpenPrice - l : bill.OpenPrice + l, product.Digit);
        if (sell ? bill.Limit > bound : bill.Limit < bound)
            return TOrderField::Limit;
    }
    return TOrderField::None;
}

void BuildCloseRequest(const TCustBillItem &position, double lots, double unitLots, int closeMode, TCustBillItem &request)
{
    request.Assign(position);
    request.FId = 0;
    request.BillId.clear();
    request.stype = QStringLiteral("CT");
    request.reserved_1 = closeMode;
    request.itype = position.itype == 0 ? 1 : 0;
    request.Qty = QtyFromLots(lots, unitLots);
    request.CloseQty = 0;
    request.Amount = request.Qty * position.UnitSize;
    request.CloseAmount = 0;
    request.RefBillId = position.BillId;
}
