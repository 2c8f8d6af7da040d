// The desk's handling of outside input: bar-history requests, change-password bodies and
// order records (open, close, change, cancel, login) decoded from arbitrary bytes and
// applied to a small desk whose state lives in memory. The first byte picks the handler.
#include "BarHistory.h"
#include "FuzzDesk.h"
#include "net/TradingProtocol.h"

#include "foundation/PasswordDigest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>

namespace {

// The fuzz desk (FuzzDesk.h), created once, with bar history of its product.
struct TFuzzDesk
{
    QTemporaryDir dir;
    TStateStore store;
    TDealingDesk desk;
    TBarHistory bars;
    TDealingDesk::TAccount *account = nullptr;

    TFuzzDesk()
    {
        const TTickRecord tick = fuzzdesk::Load(dir, store, desk);
        bars.AddSymbol(QStringLiteral("EURUSD"), QStringLiteral("EURUSD"), 4, 0.0001, tick.Bid);
        bars.ApplyTick(tick);
        account = desk.FindAccount(QStringLiteral("FZ1"));
    }
};

TFuzzDesk &fuzzDesk()
{
    static int argc = 1;
    static char name[] = "fuzz_server_requests";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static TFuzzDesk desk;
    return desk;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    TFuzzDesk &f = fuzzDesk();
    const QByteArray body(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    switch (data[0] % 7) {
    case 0: {
        barhistory::TRequest request;
        if (barhistory::ParseRequest(body, request, nullptr))
            (void)f.bars.Answer(request, 1700000000);
        break;
    }
    case 1: {
        trade::TChangePasswordRequest request;
        if (trade::ParseChangePassword(body, request))
            (void)IsPasswordDigest(request.digest);
        break;
    }
    case 2: {
        TCustomerItem login;
        TDealingDesk::TAccount *account = nullptr;
        if (trade::DecodeRecord(body, login))
            f.desk.CheckLogin(login, &account);
        break;
    }
    default: {
        TCustBillItem bill;
        if (!trade::DecodeRecord(body, bill))
            break;
        bill.CustId = QStringLiteral("FZ1"); // reach past the account check
        TDeskResult r;
        switch (data[0] % 7) {
        case 3: r = f.desk.OpenOrder(*f.account, bill); break;
        case 4: r = f.desk.CloseOrder(*f.account, bill); break;
        case 5: r = f.desk.ModifyOrder(*f.account, bill); break;
        default: r = f.desk.CancelOrder(*f.account, bill); break;
        }
        (void)trade::BuildReceipt(r.billId, r.price, r.Done() ? trade::kStatusDone : trade::kStatusRefused, r.resultId);
        break;
    }
    }
    return 0;
}
