#pragma once
// Builds and checks the bill records that open, close and change orders, the way the
// order dialogs do: quantities in lots of the account, prices and bounds from the product.
#include "records/CustBills.h"

class TCustomerItem;
class TProductItem;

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

// Fills a new market (stype "MO") or pending ("ES"/"EL") order for the customer.
void BuildOrder(const TOrderRequest &request, const TCustomerItem &customer, const TProductItem &product, TCustBillItem &bill);
// The dialog's checks of stops, limits and entry prices against the product's bounds.
TOrderField ValidateOrder(const TCustBillItem &bill, const TProductItem &product);
// The request that closes lots of a position (stype "CT", the opposite side).
void BuildCloseRequest(const TCustBillItem &position, double lots, double unitLots, int closeMode, TCustBillItem &request);
// Lots to a quantity of units: trunc(lots / unitLots), the quotient first rounded to a double.
int QtyFromLots(double lots, double unitLots);
