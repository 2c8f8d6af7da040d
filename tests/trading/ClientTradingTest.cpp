/*
 * Drives the trading facade against a scripted local peer and checks what it sends and how it
 * reads answers and pushed messages. Each test builds a Fixture whose handler decides the peer's
 * reply to each request it receives, and the peer's Log records every request with its code, tag
 * and body. Pushed messages go out through the three-argument Send, and the facade reads them only
 * after SetActive(true). Delivery runs through the Qt event loop, so spin() pumps events until a
 * condition holds. Receiver and EventSink take the places of the receipt dialog and the main
 * window.
 */
#include "foundation/SYSResources.h"
#include "trading/ClientTrading.h"
#include "records/CustBills.h"
#include "records/CustFunds.h"
#include "records/Customers.h"
#include "records/Products.h"
#include "support/TestSupport.h"
#include "support/TradingPeer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QtEndian>
#include <gtest/gtest.h>

using testsupport::hex;
using testsupport::TradingPeer;

namespace {

// Four little-endian bytes of v. This is the body the refusing peers send: Login and
// ChangePassword read 20005 and 20006 back from it.
QByteArray int32Body(qint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// Encodes a receipt as the peer sends it. Only these four fields are set, and the rest keep
// TOrderReceipt's defaults.
QByteArray receipt(const char *billId, double price, quint16 status, quint16 resultId)
{
    TOrderReceipt r;
    r.BillId = billId;
    r.Price = price;
    r.Status = status;
    r.ResultId = resultId;
    return r.Encode();
}

// Pumps events in 20 ms slices until done() holds or ms has passed. It returns nothing, so callers
// assert on the state afterwards. A condition that is always false makes it wait the full time,
// which shows that something did not happen.
void spin(const std::function<bool()> &done, int ms = 2000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A facade wired to the scripted peer, with texts and an account.
struct Fixture
{
    // Points the facade at the fixture's own texts, account and bill lists, and points the account
    // at the same lists, so account figures are computed from what the facade merges. The 1 s
    // timeouts keep the failing cases short.
    explicit Fixture(TradingPeer::Handler handler) : peer(std::move(handler))
    {
        trading.Resources = &texts;
        trading.Customer = &customer;
        trading.OpenBills = &open;
        trading.PendBills = &pending;
        trading.ResponseTimeout = 1000;
        customer.OpenBills = &open;
        customer.PendBills = &pending;
        trading.Channel().RemoteHost = "127.0.0.1";
        trading.Channel().RemotePort = peer.Port();
        trading.Channel().WaitTimeout = 1000;
    }
    // Declared first so the peer exists, and its port is known, when the constructor body runs.
    // Members are destroyed in reverse order, so trading goes before the lists it points at.
    TradingPeer peer;
    TSYSResources texts;
    TCustomerItem customer;
    TCustBills open{false}, pending{true};
    TClientTrading trading;
};

// Records every receipt handed to it, with its message code, in arrival order.
class Receiver : public TReceiptTarget
{
public:
    void OrderReceipt(qint16 code, const TOrderReceipt &r) override { got.append({code, r}); }
    QList<QPair<qint16, TOrderReceipt>> got;
};

class EventSink : public QObject
{
public:
    // Counts server-logout events and passes every event on to QObject.
    bool event(QEvent *e) override
    {
        if (e->type() == TClientTrading::ServerLogoutEvent)
            ++logouts;
        return QObject::event(e);
    }
    int logouts = 0;
};

} // namespace

TEST(OrderReceipt, LayoutIsTwentyFourBytes)
{
    // The byte comparison pins the 24-byte wire layout. A 23-byte prefix must be refused, and
    // status 5001 must count as done.
    const QByteArray bytes = receipt("B123", 1.5, 5001, 0);
    EXPECT_EQ(bytes, hex("42 31 32 33 00 00 00 00 00 00 00 00  00 00 00 00 00 00 F8 3F  89 13  00 00"));
    TOrderReceipt r;
    EXPECT_FALSE(TOrderReceipt::Decode(bytes.left(23), r));
    ASSERT_TRUE(TOrderReceipt::Decode(bytes, r));
    EXPECT_EQ(r.BillId, "B123");
    EXPECT_TRUE(r.Done());
}

TEST(ClientTrading, ListAnswersAndTheirAcceptedCodes)
{
    // Every request is answered with code 106 and an empty body. Funds accept this as an empty
    // list, and history refuses it.
    Fixture f([](TradingPeer &p, const TradingPeer::Received &m) { p.Send(m.client, m.tag, 106, {}); });
    TCustFund_Query fq;
    TCustFunds funds;
    // A leftover entry, so the zero count afterwards shows the list was cleared rather than left
    // untouched.
    funds.Add();
    EXPECT_TRUE(f.trading.QueryFunds(fq, funds));
    EXPECT_EQ(funds.Count(), 0);
    TCustBill_Query bq;
    TCustHistorys history;
    EXPECT_FALSE(f.trading.QueryHistory(bq, history)) << "history accepts only its own code";
}

TEST(ClientTrading, GetCustomerKeepsOnlineAndQueryBodiesAreIdBytes)
{
    // The peer echoes the request body as the customer id, so the CustId check also shows that the
    // body was the bare id bytes.
    Fixture f([](TradingPeer &p, const TradingPeer::Received &m) {
        TCustomerItem c;
        c.CustId = QString::fromLatin1(m.body);
        c.Balance = 10000;
        c.bOnline = 0;
        p.Send(m.client, m.tag, 301, c.Encode());
    });
    // Online before the call and offline in the reply. The check that it stays 1 shows that
    // GetCustomer keeps the local online flag.
    f.customer.bOnline = 1;
    QString msg;
    ASSERT_TRUE(f.trading.GetCustomer("D1001", f.customer, msg));
    EXPECT_EQ(f.peer.Log[0].body, "D1001");
    EXPECT_EQ(f.customer.CustId, "D1001");
    EXPECT_EQ(f.customer.Balance, 10000);
    EXPECT_EQ(f.customer.bOnline, 1);
    EXPECT_EQ(f.customer.Equity, 10000) << "figures recomputed from the empty bill lists";
}

TEST(ClientTrading, LoginRetriesOnlyWhileTheNetworkFails)
{
    {
        // A peer that never answers. With a 100 ms wait, Login gives up with 10002, and the log
        // shows three attempts.
        Fixture silent([](TradingPeer &, const TradingPeer::Received &) {});
        silent.trading.SetActive(true);
        silent.trading.Channel().WaitTimeout = 100;
        int errorId = 0;
        EXPECT_FALSE(silent.trading.Login(silent.customer, errorId));
        EXPECT_EQ(errorId, 10002);
        EXPECT_EQ(silent.peer.Log.size(), 3);
    }
    // A refusal, code 102 carrying error 20005, ends Login at the first attempt without a retry.
    Fixture refusing([](TradingPeer &p, const TradingPeer::Received &m) { p.Send(m.client, m.tag, 102, int32Body(20005)); });
    int errorId = 0;
    EXPECT_FALSE(refusing.trading.Login(refusing.customer, errorId));
    EXPECT_EQ(errorId, 20005);
    EXPECT_EQ(refusing.peer.Log.size(), 1);
    EXPECT_EQ(refusing.trading.MessageText(errorId, "x"), QString::fromUtf8("密码错误,登录失败"));
    // Stays 0 after a refused login. The relogin test shows 1 after a successful one.
    EXPECT_EQ(refusing.trading.LoggedInKind, 0);
}

TEST(ClientTrading, ChangePasswordBodyAndRefusal)
{
    Fixture f([](TradingPeer &p, const TradingPeer::Received &m) { p.Send(m.client, m.tag, 102, int32Body(20006)); });
    QString msg;
    EXPECT_FALSE(f.trading.ChangePassword("D1001", 0, msg, "0123456789abcdef"));
    EXPECT_EQ(msg, QString::fromUtf8("修改密码失败"));
    ASSERT_EQ(f.peer.Log.size(), 1);
    const QByteArray body = f.peer.Log[0].body;
    // 41 bytes: the id NUL-padded from offset 0, a zero byte at 20, and the 16-character string
    // with its NUL from 21.
    ASSERT_EQ(body.size(), 41);
    EXPECT_EQ(body.left(6), QByteArray("D1001\0", 6));
    EXPECT_EQ(body[20], '\0');
    EXPECT_EQ(body.mid(21, 17), QByteArray("0123456789abcdef\0", 17));
}

TEST(ClientTrading, CancelOrderOutcomes)
{
    // Each case is one reply to the cancel request, and the reply code and the receipt's ResultId
    // pick the message. A 10-byte body is too short to decode as a receipt and gives the generic
    // error.
    struct Case { qint16 code; QByteArray body; bool ok; const char *msg; } cases[] = {
        {101, receipt("B1", 0, 5001, 0), true, ""},
        {101, receipt("B1", 0, 5002, 30012), false, "该订单不能被取消."},
        {102, receipt("B1", 0, 5002, 30014), false, "该订单不能被删除."},
        {101, QByteArray(10, '\0'), false, "交易发生未知错误."},
    };
    for (const Case &c : cases) {
        // A fresh fixture per case, so each peer Log holds only that case's single request, code
        // 5203.
        Fixture f([&c](TradingPeer &p, const TradingPeer::Received &m) { p.Send(m.client, m.tag, c.code, c.body); });
        TCustBillItem bill;
        bill.BillId = "B1";
        QString msg;
        EXPECT_EQ(f.trading.CancelOrder(bill, msg), c.ok) << c.msg;
        EXPECT_EQ(msg, QString::fromUtf8(c.msg));
        ASSERT_EQ(f.peer.Log.size(), 1);
        EXPECT_EQ(f.peer.Log[0].code, 5203);
    }
}

TEST(ClientTrading, PushedReceiptsReachOnlyAWaitingDialog)
{
    Fixture f([](TradingPeer &, const TradingPeer::Received &) {});
    f.trading.SetActive(true);
    Receiver dialog;
    // Sent before ReceiptTarget is set, so the facade drops it and it must never reach the dialog
    // later.
    f.peer.Send(0, 5302, receipt("B9", 1.25, 5001, 0)); // nobody waits: ignored
    spin([] { return false; }, 100);
    f.trading.ReceiptTarget = &dialog;
    // Too short to decode, so it is dropped, and only the 5305 receipt arrives.
    f.peer.Send(0, 5302, receipt("B9", 1.25, 5001, 0).left(23));
    f.peer.Send(0, 5305, receipt("B9", 1.25, 5002, 30008));
    spin([&] { return !dialog.got.isEmpty(); });
    ASSERT_EQ(dialog.got.size(), 1);
    EXPECT_EQ(dialog.got[0].first, 5305);
    EXPECT_EQ(dialog.got[0].second.ResultId, 30008);
}

TEST(ClientTrading, PushedBillsMergeOnlyWhenTheyDecode)
{
    Fixture f([](TradingPeer &, const TradingPeer::Received &) {});
    int notified = 0;
    f.trading.OnBillsUpdated = [&](TClientTrading *) { ++notified; };
    f.trading.SetActive(true);

    TCustBillItem bill;
    bill.BillId = "B1";
    bill.CustId = "D1001";
    bill.State = 1;
    bill.Qty = 2;
    bill.Symbol = "EURUSD";
    QByteArray broken = bill.Encode();
    // Five bytes short, the bill cannot decode. Both the open list and the callback count must
    // stay untouched.
    broken.chop(5);
    f.peer.Send(0, 5105, broken);
    spin([] { return false; }, 150);
    EXPECT_EQ(f.open.Count(), 0);
    EXPECT_EQ(notified, 0);

    f.peer.Send(0, 5105, bill.Encode());
    spin([&] { return notified > 0; });
    EXPECT_EQ(notified, 1);
    ASSERT_EQ(f.open.Count(), 1);
    EXPECT_EQ(f.open.Items(0)->BillId, "B1");
}

TEST(ClientTrading, ServerLogoutNoticePostsOneEvent)
{
    Fixture f([](TradingPeer &, const TradingPeer::Received &) {});
    EventSink window;
    f.trading.MainWindow = &window;
    // Set beforehand so the last check shows that the logout notice leaves the account figures
    // alone.
    f.customer.Balance = 5;
    f.trading.SetActive(true);
    // Code 108 with an empty body must post exactly one ServerLogoutEvent to MainWindow.
    f.peer.Send(0, 108, {});
    spin([&] { return window.logouts > 0; });
    EXPECT_EQ(window.logouts, 1);
    EXPECT_EQ(f.customer.Balance, 5);
}

TEST(ClientTrading, ReloginAfterReconnect)
{
    int logins = 0;
    // Both login codes are answered with 103. The test then expects the second request, the one
    // after the reconnect, to be 307.
    Fixture f([&](TradingPeer &p, const TradingPeer::Received &m) {
        if (m.code == 306 || m.code == 307) {
            ++logins;
            p.Send(m.client, m.tag, 103, {});
        }
    });
    int errorId = 0;
    f.trading.SetActive(true);
    ASSERT_TRUE(f.trading.Login(f.customer, errorId));
    EXPECT_EQ(f.customer.bOnline, 1);
    EXPECT_EQ(f.trading.LoggedInKind, 1);
    // Drops the connection from the peer side. The facade must notice the loss, then reconnect and
    // log in again by itself, which can take several seconds, hence the 8 s wait.
    f.peer.CloseClients();
    spin([&] { return !f.trading.IsConnected(); });
    spin([&] { return f.peer.Log.size() >= 2; }, 8000); // the keep-alive timer reconnects
    ASSERT_GE(f.peer.Log.size(), 2);
    EXPECT_EQ(f.peer.Log[1].code, 307);
}

TEST(ClientTrading, PushedProductsPassTheCompanyFilterBeforeAnyoneSeesThem)
{
    Fixture f([](TradingPeer &, const TradingPeer::Received &) {});
    TCompParams params;
    // Company LV may not trade usoil. The pushed symbol is USOIL, so the filter matches the symbol
    // regardless of case.
    TCompParamItem *forbidden = params.Add();
    forbidden->CompId = "LV";
    forbidden->Symbol = "usoil";
    forbidden->CanTrade = 0;
    TProducts products;
    products.CompParams = &params;
    f.trading.Products = &products;
    f.customer.CompId = "LV";
    QStringList seen;
    // The callback reads the product list itself, so what it sees shows that filtering happens
    // before notification.
    f.trading.OnProductsUpdated = [&](TClientTrading *) {
        for (int i = 0; i < products.Count(); ++i)
            seen << products.Items(i)->Symbol;
    };
    f.trading.SetActive(true);
    TProducts pushed;
    for (const char *symbol : {"EURUSD", "USOIL", "XAUUSD"})
        pushed.Add()->Symbol = symbol;
    f.peer.Send(0, 2012, pushed.Encode());
    spin([&] { return !seen.isEmpty(); });
    EXPECT_EQ(seen, QStringList({"EURUSD", "XAUUSD"}));

    // Another company may trade it.
    seen.clear();
    // The same push for company DM keeps all three symbols, since the forbidden entry names LV
    // only.
    f.customer.CompId = "DM";
    f.peer.Send(0, 2012, pushed.Encode());
    spin([&] { return !seen.isEmpty(); });
    EXPECT_EQ(seen, QStringList({"EURUSD", "USOIL", "XAUUSD"}));
}
