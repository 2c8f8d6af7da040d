/*
 * Builds tick records, products and bills with fixed defaults for the trading-record tests, and
 * reads back the debug log. Products and bills are appended to the list passed in and returned, so
 * a test can set further fields on them.
 */
#pragma once
// Builders shared by the trading-record tests.
#include "foundation/Log.h"
#include "foundation/TickRecord.h"
#include "records/CustBills.h"
#include "records/Products.h"

#include <QFile>
#include <algorithm>
#include <cstring>

namespace recordtest {

inline TTickRecord tick(const char *symbol, double bid, double ask, qint8 direction = 0)
{
    TTickRecord t{};
    // Copies at most the array's size. A symbol that fills the array gets no terminating zero;
    // shorter ones are padded by the zero-initialisation above.
    std::memcpy(t.Symbol, symbol, std::min(std::strlen(symbol), sizeof t.Symbol));
    t.Bid = bid;
    t.Ask = ask;
    t.Direction = direction;
    return t;
}

inline TProductItem *addProduct(TProducts &products, const char *symbol, int itype, int digit,
                                double bid = 0, double ask = 0)
{
    TProductItem *p = products.Add();
    p->Symbol = QString::fromLatin1(symbol);
    p->itype = itype;
    p->Digit = digit;
    p->Bid = bid;
    p->Ask = ask;
    // Every product gets these pip and deal sizes whatever its digit count.
    p->dUnit = 0.0001;
    p->DAmount = 100000;
    return p;
}

inline TCustBillItem *addBill(TCustBills &bills, const char *billId, const char *symbol, int side, double openPrice,
                              int amount = 100000, const char *custId = "C1")
{
    TCustBillItem *b = bills.Add();
    b->BillId = QString::fromLatin1(billId);
    b->Symbol = QString::fromLatin1(symbol);
    b->CustId = QString::fromLatin1(custId);
    b->itype = side;
    b->OpenPrice = openPrice;
    b->Amount = amount;
    // Integer division: an amount of 250000 gives 2, and anything under 100000 gives 0.
    b->Qty = amount / 100000;
    b->dUnit = 0.0001;
    // Uses the state the list reports as expected for its bills.
    b->State = bills.ExpectedState();
    return b;
}

// The debug log's lines so far (the test main redirects it to a temporary file).
inline QStringList logLines()
{
    QFile f(LogFileName());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Lines end in CRLF and empty lines are dropped; a file that cannot be opened gives an empty
    // list.
    return QString::fromLocal8Bit(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

} // namespace recordtest
