#pragma once
// Builds and checks the bill records that open, close and change orders, the way the
// order dialogs do: quantities in lots of the account, prices and bounds from the product.
#include "records/CustBills.h"
#include "records/Products.h"

class TCustomerItem;

struct TOrderRequest
{
    bool sell = false;
    double lots = 0;        // quantity in lots of the account (UnitLots)
    double stop = 0;        // 0: none
    double limit = 0;       // 0: none
    double entry = 0;       // pending orders: the entry price
    bool pending = false;
};

// Which field of an order failed its check (None: valid).
enum class TOrderField { None, Quantity, Stop, Limit, Entry };
// Quantity covers a quantity of 0 and a unit size of 0 (a product without contract size).

// The bounds the order checks enforce, rounded to the product's digits (a bound computed
// as 1.2003 - 0.0015 is 1.1988, not 1.19879999...). Dialogs preset and guide prices with
// the same bounds, so a preset never fails its own check.
// A position's stop or limit at the current market (distance StopPips/LimitPips x dUnit).
TPriceBound MarketStopLimitBound(const TProductItem &product, bool sell, bool isStop);
// A pending order's entry price (distance HangPips x dUnit from the market).
TPriceBound EntryPriceBound(const TProductItem &product, bool sell, bool isStop);
// A pending order's stop or limit, from its entry price (distance pips x 10^-Digit).
TPriceBound EntryStopLimitBound(const TProductItem &product, bool sell, double entry, bool isStop);
// The distance of a pending order's stop (or limit) from its entry: pips x 10^-Digit.
double EntryStopLimitDistance(const TProductItem &product, bool isStop);

// Fills a new market (stype "MO") or pending ("ES"/"EL") order for the customer.
void BuildOrder(const TOrderRequest &request, const TCustomerItem &customer, const TProductItem &product, TCustBillItem &bill);
// The dialog's checks of stops, limits and entry prices against the product's bounds.
TOrderField ValidateOrder(const TCustBillItem &bill, const TProductItem &product);
// The bound that the field's check holds the order's price to (the failed field of
// ValidateOrder), for a message that names it; Bound 0 for Quantity and None.
TPriceBound OrderCheckBound(const TCustBillItem &bill, const TProductItem &product, TOrderField field);
// The pending kind ("ES" or "EL") an entry price gives against the market: a buy above
// the ask is a stop, at or below it a limit; a sell above the bid a limit, else a stop.
QString PendingKindOf(bool sell, double entry, const TProductItem &product);
// The request that closes lots of a position (stype "CT", the opposite side).
void BuildCloseRequest(const TCustBillItem &position, double lots, double unitLots, int closeMode, TCustBillItem &request);
// Lots to a quantity of units: trunc(lots / unitLots), the quotient first rounded to a double.
int QtyFromLots(double lots, double unitLots);
