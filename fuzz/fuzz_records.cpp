// Record bodies from the server: products, bills, customers and the other lists decode
// from any bytes without crashing; decoded bills and products then go through merges,
// a tick and the account recalculation, whose figures must stay finite.
#include "foundation/Log.h"
#include "foundation/TickRecord.h"
#include "records/Companys.h"
#include "records/CustBills.h"
#include "records/CustFunds.h"
#include "records/Customers.h"
#include "records/Mails.h"
#include "records/Products.h"
#include "records/SYSParams.h"

#include <QDir>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

void requireFinite(double v)
{
    if (!std::isfinite(v))
        __builtin_trap();
}

// Decodes the same body three ways, as products, notice bills and one customer. The notice bills
// are merged into empty open and pending lists, then a tick per decoded product drives the lists
// and the account.
void tickAndValue(const char *body, int len)
{
    TProducts products;
    TCustBills open(false), pending(true), notice(false);
    open.Products = pending.Products = &products;
    TCustomerItem customer;
    products.ReadFromBuf(body, len, true, false);
    notice.ReadFromBuf(body, len, true, false);
    // This receives the byte count the customer decode reports; nothing here reads it afterwards.
    int used = 0;
    customer.ReadObjectFromBuf(body, len, used);
    customer.OpenBills = &open;
    customer.PendBills = &pending;
    customer.PendingUsesMargin = true;
    // Both lists start empty, so the merge adds whatever bills the notice decode produced.
    open.MergeBills(notice);
    pending.MergeBills(notice);
    customer.RecalcAccount(false);
    for (const TProductItem *p : products) {
        TTickRecord t{};
        // left(8) caps the copy at eight bytes, and the rest of t.Symbol stays zero from t{}.
        const QByteArray symbol = p->Symbol.toLatin1().left(8);
        std::memcpy(t.Symbol, symbol.constData(), size_t(symbol.size()));
        t.Bid = 1.25;
        t.Ask = 1.2502;
        // The same flag is passed to all three updates, so it collects a change from any of them.
        bool changed = false;
        products.UpdateTick(t, changed);
        open.UpdateTick(t, changed);
        pending.UpdateTick(t, changed);
        customer.RecalcIfChanged(t);
    }
    // Checked once, after all products have ticked, on the final account figures including the
    // derived RiskRatio.
    for (double v : {customer.Equity, customer.MTMpl, customer.Netpl, customer.usedMrg, customer.usblMrg,
                     customer.usedMrgScale, customer.usblMrgScale, customer.RiskRatio()})
        requireFinite(v);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The comma expression calls SetLogFileName once, on the first input, through the static's
    // initialisation.
    static const bool logQuiet = (SetLogFileName(QDir::tempPath() + QStringLiteral("/vantrel_fuzz_records.log")), true);
    (void)logQuiet;
    if (size < 1)
        return 0;
    const char *body = reinterpret_cast<const char *>(data + 1);
    const int len = int(size - 1);
    // The first byte picks the decoder and the rest is the body. For example, 0x0B % 8 = 3 reads
    // system parameters and then asks them for the server time zone.
    switch (data[0] % 8) {
    case 0: tickAndValue(body, len); break;
    case 1: { TCompParams l; l.ReadFromBuf(body, len, true, false); break; }
    case 2: { TCompanys l; l.ReadFromBuf(body, len, true, false); break; }
    case 3: { TSYSParams l; l.ReadFromBuf(body, len, true, false); l.GetServerTimeZone(); break; }
    case 4: { TCustHistorys l; l.ReadFromBuf(body, len, true, false); break; }
    case 5: { TCustFunds l; l.ReadFromBuf(body, len, true, false); break; }
    case 6: { TCustFundSumms l; l.ReadFromBuf(body, len, true, false); break; }
    // The mail list alone is read with the flags reversed (false, true).
    case 7: { TMails l; l.ReadFromBuf(body, len, false, true); break; }
    }
    return 0;
}
