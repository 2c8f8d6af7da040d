// Quote packets from the network: any code and body reach the tick container, whose
// followers (products, positions, pending orders, the account) must never crash and
// never let a figure become NaN or infinite.
#include "foundation/Log.h"
#include "market/TickContainer.h"
#include "records/CustBills.h"
#include "records/Customers.h"
#include "records/Products.h"

#include <QDir>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Joins one tick replay to products, open and pending bill lists and an observer window whose
// ticks recalculate one customer. The chain is built once and kept, so state from earlier inputs
// carries into later ones.
struct TQuoteChain
{
    TQuoteChain() : open(false), pending(true)
    {
        SetLogFileName(QDir::tempPath() + QStringLiteral("/vantrel_fuzz_quote_packets.log"));
        // The last product has zero digits and a zero unit, so the followers also meet a product
        // whose unit is zero.
        const struct { const char *symbol; int itype; int digit; double unit; } specs[] = {
            {"EURUSD", 1, 5, 0.0001}, {"USDJPY", 2, 3, 0.01}, {"EURJPY", 3, 3, 0.01}, {"XAUUSD", 4, 2, 0.1}, {"ZERO", 1, 0, 0},
        };
        for (const auto &s : specs) {
            TProductItem *p = products.Add();
            p->Symbol = QString::fromLatin1(s.symbol);
            p->itype = s.itype;
            p->Digit = s.digit;
            p->dUnit = s.unit;
            p->RefSymbol = QStringLiteral("USDJPY");
            p->CurrRefSymbol = QStringLiteral("EURUSD");
            feed.AddSymbol(p->Symbol, p->Symbol, p->dUnit, 2);
            // Each product gets one bill per side (itype 0 and 1) in both lists: 5 products times
            // 2 sides gives 10 open and 10 pending bills.
            for (int side = 0; side < 2; ++side) {
                for (TCustBills *list : {&open, &pending}) {
                    TCustBillItem *b = list->Add();
                    b->Symbol = p->Symbol;
                    b->CustId = QStringLiteral("F1");
                    b->itype = side;
                    b->OpenPrice = 1.1;
                    b->Amount = 100000;
                    b->dUnit = s.unit;
                    b->usedMrg = 50;
                }
            }
        }
        open.Products = pending.Products = &products;
        customer.CustId = QStringLiteral("F1");
        customer.Balance = 1000;
        customer.OpenBills = &open;
        customer.PendBills = &pending;
        customer.PendingUsesMargin = true;
        // Every tick that reaches the window goes through RecalcIfChanged, so the account figures
        // checked after each packet follow the ticks.
        window.OnTick = [this](TTickUpdateObserver &, const TTickRecord &tick) { customer.RecalcIfChanged(tick); };
        for (TCollectionEx *f : std::initializer_list<TCollectionEx *>{&products, &open, &pending, &window})
            feed.AddFollower(f);
    }
    TTickReplay feed;
    TProducts products;
    TCustBills open, pending;
    TCustomerItem customer;
    TTickUpdateObserver window;
};

void requireFinite(double v)
{
    if (!std::isfinite(v))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Constructed on the first call only, then reused for every later input.
    static TQuoteChain chain;
    if (size < 1)
        return 0;
    // Mostly tick packets: the low bit of the first byte picks 401, else the next two bytes are the code.
    int code = 401;
    size_t offset = 1;
    // An even first byte with at least three bytes reads a little-endian code. For 0x02, 0xF5,
    // 0x01 the code is 0x01F5 = 501 and the body starts at offset 3. An odd first byte, or fewer
    // than three bytes, keeps 401 with the body from offset 1.
    if ((data[0] & 1) == 0 && size >= 3) {
        code = data[1] | (data[2] << 8);
        offset = 3;
    }
    chain.feed.OnPacket(code, reinterpret_cast<const char *>(data + offset), int(size - offset));
    const TCustomerItem &c = chain.customer;
    // RiskRatio is computed from the figures, so it is checked along with the stored ones.
    for (double v : {c.Equity, c.MTMpl, c.Netpl, c.usedMrg, c.usblMrg, c.usedMrgScale, c.usblMrgScale, c.RiskRatio()})
        requireFinite(v);
    return 0;
}
