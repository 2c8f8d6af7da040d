/*
 * Turns an order request into a bill record and checks bills against the product's price bounds.
 * BuildOrder fills a market or pending bill, and ValidateOrder tests quantity, then entry, stop
 * and limit in that order, asking OrderCheckBound for each field's bound. The bound helpers round
 * to product.Digit, so a check and a dialog preset computed from the same bound agree.
 * BuildCloseRequest copies a position into an opposite-side "CT" request. QtyFromLots turns lots
 * into whole units for both builders.
 */
#include "OrderBuilder.h"

#include "records/Customers.h"
#include "records/Products.h"
#include "records/Valuation.h"

#include <cmath>

int QtyFromLots(double lots, double unitLots)
{
    // A zero or negative unit gives quantity 0, which ValidateOrder then reports as Quantity.
    if (unitLots <= 0)
        return 0;
    // Divided in extended precision, then rounded to a double before truncating, so that
    // 0.3 lots of 0.1 are 3 units (a plain double division gives 2.9999999999999996).
    const double quotient = double(static_cast<long double>(lots) / static_cast<long double>(unitLots));
    // Truncation drops a partial unit rather than rounding it: 0.25 lots of 0.1 is 2.5, so 2
    // units.
    return int(std::trunc(quotient));
}

void BuildOrder(const TOrderRequest &request, const TCustomerItem &customer, const TProductItem &product, TCustBillItem &bill)
{
    bill.Symbol = product.Symbol;
    bill.CustId = customer.CustId;
    bill.Leverage = customer.Leverage;
    // itype 0 is a sell and 1 a buy; OrderCheckBound and BuildCloseRequest read it the same way.
    bill.itype = request.sell ? 0 : 1;
    if (request.pending) {
        bill.OpenPrice = request.entry;
        // For a pending bill the entry goes in OpenPrice and Price holds the current market on the
        // order's side, against which PendingKindOf picks the kind.
        bill.Price = product.MarketPrice(request.sell);
        bill.stype = PendingKindOf(request.sell, bill.OpenPrice, product);
    } else {
        bill.stype = QStringLiteral("MO");
        // A market order opens at its side's price; ClosePrice is the opposite side's, the price
        // it would close at now.
        bill.OpenPrice = product.MarketPrice(request.sell);
        bill.ClosePrice = product.MarketPrice(!request.sell);
    }
    bill.dUnit = product.dUnit;
    // Units per quantity step, truncated: UnitLots 0.1 and DAmount 100000 give 10000.
    bill.UnitSize = int(std::trunc(customer.UnitLots() * product.DAmount));
    bill.Qty = QtyFromLots(request.lots, customer.UnitLots());
    // For example 3 × 10000 = 30000, the amount the margin estimate is taken from.
    bill.Amount = bill.Qty * bill.UnitSize;
    bill.Stop = request.stop;
    bill.Limit = request.limit;
    bill.usedMrg = MarginEstimate(bill.Amount, bill.Leverage, product);
    // State 1 is what ValidateOrder and OrderCheckBound treat as a market order; any other value
    // takes the pending checks.
    bill.State = request.pending ? 2 : 1;
}

namespace {
double roundTo(double value, int digits)
{
    // With 4 digits the scale is 10000: 1.19879999 becomes 11987.9999, rounds to 11988 and divides
    // back to 1.1988.
    const double scale = std::pow(10.0, digits);
    return std::round(value * scale) / scale;
}

TPriceBound rounded(TPriceBound bound, int digits)
{
    bound.Bound = roundTo(bound.Bound, digits);
    return bound;
}
} // namespace

TPriceBound MarketStopLimitBound(const TProductItem &product, bool sell, bool isStop)
{
    return rounded(product.StopLimitBound(sell, isStop), product.Digit);
}

TPriceBound EntryPriceBound(const TProductItem &product, bool sell, bool isStop)
{
    return rounded(product.PendingPriceBound(sell, isStop), product.Digit);
}

double EntryStopLimitDistance(const TProductItem &product, bool isStop)
{
    // For example Digit 4 and StopPips 15 give 0.0001 × 15 = 0.0015.
    return std::pow(10.0, -product.Digit) * (isStop ? product.StopPips : product.LimitPips);
}

TPriceBound EntryStopLimitBound(const TProductItem &product, bool sell, double entry, bool isStop)
{
    const double d = EntryStopLimitDistance(product, isStop);
    // A sell's stop lies above its entry and its limit below; a buy's the other way round.
    const bool above = sell == isStop;
    // Trace a buy stop at entry 1.2003, Digit 4, 15 pips: above is false, so the bound is 1.2003 -
    // 0.0015 = 1.1988.
    return {roundTo(above ? entry + d : entry - d, product.Digit), above};
}

TOrderField ValidateOrder(const TCustBillItem &bill, const TProductItem &product)
{
    // Quantity is tested first, so a bill with zero quantity and a bad stop reports Quantity.
    if (bill.Qty <= 0 || bill.UnitSize <= 0)
        return TOrderField::Quantity;
    // A price that is set and outside the bound of its field's check.
    const auto outside = [&](TOrderField field, double price) {
        // A price of 0 means the field is not set and always passes.
        return price != 0 && !OrderCheckBound(bill, product, field).Accepts(price);
    };
    // Only non-market bills have an entry to check; one without an entry price fails as Entry.
    if (bill.State != 1 && (bill.OpenPrice == 0 || outside(TOrderField::Entry, bill.OpenPrice)))
        return TOrderField::Entry;
    if (outside(TOrderField::Stop, bill.Stop))
        return TOrderField::Stop;
    if (outside(TOrderField::Limit, bill.Limit))
        return TOrderField::Limit;
    return TOrderField::None;
}

TPriceBound OrderCheckBound(const TCustBillItem &bill, const TProductItem &product, TOrderField field)
{
    const bool sell = bill.itype == 0;
    const bool market = bill.State == 1;
    switch (field) {
    case TOrderField::Stop:
    case TOrderField::Limit: {
        const bool isStop = field == TOrderField::Stop;
        // A market position's bound follows the current market; a pending order's follows its own
        // OpenPrice, so changing the entry moves its stop and limit bounds.
        return market ? MarketStopLimitBound(product, sell, isStop) : EntryStopLimitBound(product, sell, bill.OpenPrice, isStop);
    }
    case TOrderField::Entry:
        // "ES" takes the stop bound; any other kind, "EL" included, takes the limit bound.
        return EntryPriceBound(product, sell, bill.stype == QLatin1String("ES"));
    case TOrderField::None:
    case TOrderField::Quantity:
        break;
    }
    return {};
}

QString PendingKindOf(bool sell, double entry, const TProductItem &product)
{
    const bool above = entry > product.MarketPrice(sell);
    return above != sell ? QStringLiteral("ES") : QStringLiteral("EL");
}

void BuildCloseRequest(const TCustBillItem &position, double lots, double unitLots, int closeMode, TCustBillItem &request)
{
    // The request starts as a copy of the position; clearing FId and BillId makes it a new bill,
    // and RefBillId links it back.
    request.Assign(position);
    request.FId = 0;
    request.BillId.clear();
    request.stype = QStringLiteral("CT");
    request.reserved_1 = closeMode;
    // The close is on the other side: a sell (0) is closed by a buy (1).
    request.itype = position.itype == 0 ? 1 : 0;
    request.Qty = QtyFromLots(lots, unitLots);
    request.CloseQty = 0;
    // Uses the position's own UnitSize: 0.2 lots of 0.1 give Qty 2, and 2 × 10000 = 20000. The
    // close figures are zeroed so the position's closed amounts do not carry over.
    request.Amount = request.Qty * position.UnitSize;
    request.CloseAmount = 0;
    request.RefBillId = position.BillId;
}
