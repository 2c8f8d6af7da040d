// Orders through their lives on a frozen market: market orders and receipts, changes of
// stop and limit, partial and full closes with history and fund movements, pending orders
// placed, changed, cancelled and filled, stops and limits that trigger, and refusals.
#include "ServerFixture.h"

using namespace wire;

namespace {

// Waits for the next push of the code and decodes its single record.
QVariantMap pushed(TLink &link, qint16 code, const char *layout)
{
    // Waits for the next message with the code, decodes its body with the layout, and requires
    // exactly one record with no bytes left over. If no record decoded, value(0) gives an empty
    // map.
    TMessage m;
    EXPECT_TRUE(link.WaitFor(code, m)) << "no push " << code;
    bool exact = false;
    const QList<QVariantMap> records = DecodeAll(layout, m.body, &exact);
    EXPECT_TRUE(exact);
    EXPECT_EQ(records.size(), 1);
    return records.value(0);
}

} // namespace

TEST_F(ServerFixture, MarketOrderIsFilledAtTheMarketAndReportedInOrder)
{
    auto link = One();
    // A market buy of 3 lots at the ask 1.1002, with a stop at 1.0950 and a limit at 1.1100.
    link->Send(0, 5301, Order({{"OpenPrice", 1.1002}, {"Stop", 1.0950}, {"Limit", 1.1100}, {"Qty", 3}}));
    // The receipt comes first, byte for byte: number, price, status 5001, no result id.
    TMessage m;
    ASSERT_TRUE(link->Next(m));
    ASSERT_EQ(m.code, 5302);
    const TReceipt r = Receipt(m.body);
    // The receipt is 24 bytes: the bill id zero-padded to 12 bytes, the price as a double, the
    // status as two bytes and the result id as two bytes.
    EXPECT_EQ(m.body, [&] {
        QByteArray expected(12, '\0');
        expected.replace(0, r.billId.size(), r.billId);
        return expected + F64(1.1002) + U16(5001) + U16(0);
    }());
    EXPECT_TRUE(r.billId.startsWith("DT"));
    ASSERT_TRUE(link->Next(m));
    ASSERT_EQ(m.code, 5105);
    const QVariantMap bill = One(kBill, m.body);
    EXPECT_EQ(bill["BillId"].toByteArray(), r.billId);
    EXPECT_EQ(bill["State"].toInt(), 1);
    EXPECT_EQ(bill["Qty"].toInt(), 3);
    EXPECT_EQ(bill["UnitSize"].toInt(), 100000);
    // Amount = Qty x UnitSize = 3 x 100000 = 300000.
    EXPECT_EQ(bill["Amount"].toInt(), 300000);
    EXPECT_DOUBLE_EQ(bill["OpenPrice"].toDouble(), 1.1002);
    EXPECT_DOUBLE_EQ(bill["ClosePrice"].toDouble(), 1.1000);
    // The buy is valued at the bid 1.1000: 300000 x (1.1000 - 1.1002) = -60.
    EXPECT_NEAR(bill["MTMpl"].toDouble(), -60.0, 1e-6);
    EXPECT_DOUBLE_EQ(bill["usedMrg"].toDouble(), 3300.3); // 300000 / 100 x 1.1001
    // The commission is -5 per lot, so -15 for 3 lots; the one-lot close below books -5.
    EXPECT_DOUBLE_EQ(bill["Comm"].toDouble(), -15.0);
    ASSERT_TRUE(link->Next(m));
    ASSERT_EQ(m.code, 301);
    const QVariantMap customer = One(kCustomer, m.body);
    EXPECT_DOUBLE_EQ(customer["usedMrg"].toDouble(), 3300.3);
    // Equity = 10000 - 60 - 15 = 9925.
    EXPECT_DOUBLE_EQ(customer["Equity"].toDouble(), 10000.0 - 60 - 15);
    EXPECT_EQ(customer["OpenTrades"].toInt(), 1);
}

TEST_F(ServerFixture, PositionLifeCycleModifyPartialCloseAndClose)
{
    auto link = One();
    link->Send(0, 5301, Order({{"OpenPrice", 1.1002}, {"Qty", 3}}));
    TMessage m;
    ASSERT_TRUE(link->WaitFor(5302, m));
    const QByteArray billId = Receipt(m.body).billId;
    // The pushed position becomes the template for the change and close requests below.
    QVariantMap position = pushed(*link, 5105, kBill);

    // Change stop and limit: a stop closer than 10 pips to the bid is refused.
    position["Stop"] = 1.0995;
    TMessage answer = link->Request(5205, Encode(kBill, position));
    EXPECT_EQ(answer.code, 101);
    TReceipt refused = Receipt(answer.body);
    EXPECT_EQ(refused.status, 5002);
    EXPECT_EQ(refused.resultId, 30009);
    position["Stop"] = 1.0990;
    position["Limit"] = 1.1050;
    answer = link->Request(5205, Encode(kBill, position));
    EXPECT_EQ(Receipt(answer.body).status, 5001);
    const QVariantMap changed = pushed(*link, 5105, kBill);
    EXPECT_DOUBLE_EQ(changed["Stop"].toDouble(), 1.0990);
    EXPECT_DOUBLE_EQ(changed["Limit"].toDouble(), 1.1050);

    // Close one of three at the bid, after the market moved up 20 pips.
    ASSERT_TRUE(m_server->ApplyQuote("EURUSD", 1.1020, 1.1022));
    // The close form comes from the position: stype CT, RefBillId naming the open bill, and an
    // empty BillId so the close gets its own new id.
    QVariantMap close = position;
    close["stype"] = "CT";
    close["itype"] = 0;
    close["RefBillId"] = QString::fromLatin1(billId);
    close["BillId"] = "";
    close["FId"] = 0;
    close["Qty"] = 1;
    close["Amount"] = 100000;
    link->Send(0, 5304, Encode(kBill, close));
    ASSERT_TRUE(link->WaitFor(5305, m));
    const TReceipt closed = Receipt(m.body);
    EXPECT_EQ(closed.status, 5001);
    // One lot closed at the bid 1.1020: 100000 x (1.1020 - 1.1002) = 180, which is 18 pips.
    EXPECT_DOUBLE_EQ(closed.price, 1.1020);
    EXPECT_NE(closed.billId, billId);
    QVariantMap rest = pushed(*link, 5105, kBill);
    EXPECT_EQ(rest["State"].toInt(), 1);
    EXPECT_EQ(rest["CloseQty"].toInt(), 1);
    EXPECT_EQ(rest["CloseAmount"].toInt(), 100000);
    // The two lots still open keep -10 of commission; the closed lot's -5 moves to history, so
    // Netpl = 180 - 5 = 175 and the balance is 10175.
    EXPECT_DOUBLE_EQ(rest["Comm"].toDouble(), -10.0);
    const QVariantMap history = pushed(*link, 5108, kHistory);
    EXPECT_EQ(history["OPENBILLID"].toByteArray(), billId);
    EXPECT_EQ(history["CLOSEBILLID"].toByteArray(), closed.billId);
    EXPECT_EQ(history["QTY"].toInt(), 1);
    EXPECT_DOUBLE_EQ(history["MTMPL"].toDouble(), 180.0); // 100000 x 0.0018
    EXPECT_DOUBLE_EQ(history["Comm"].toDouble(), -5.0);
    EXPECT_DOUBLE_EQ(history["Netpl"].toDouble(), 175.0);
    EXPECT_EQ(history["PIPS"].toInt(), 18);
    QVariantMap customer = pushed(*link, 301, kCustomer);
    EXPECT_DOUBLE_EQ(customer["Balance"].toDouble(), 10175.0);

    // More than is open is refused; the rest closes completely.
    close["Qty"] = 3;
    link->Send(0, 5304, Encode(kBill, close));
    ASSERT_TRUE(link->WaitFor(5306, m));
    EXPECT_EQ(Receipt(m.body).resultId, 30007);
    close["Qty"] = 2;
    link->Send(0, 5304, Encode(kBill, close));
    ASSERT_TRUE(link->WaitFor(5305, m));
    EXPECT_EQ(pushed(*link, 5105, kBill)["State"].toInt(), 3);
    pushed(*link, 5108, kHistory);
    customer = pushed(*link, 301, kCustomer);
    EXPECT_DOUBLE_EQ(customer["Balance"].toDouble(), 10175.0 + 360 - 10);
    EXPECT_EQ(customer["OpenTrades"].toInt(), 0);
    // Closing it again: already closed.
    link->Send(0, 5304, Encode(kBill, close));
    ASSERT_TRUE(link->WaitFor(5306, m));
    EXPECT_EQ(Receipt(m.body).resultId, 30010);

    // The queries see the same story.
    EXPECT_TRUE(link->Request(6021, Encode(kBillQuery, {{"BillState", 1}, {"CustId", "DT000001"}})).body.isEmpty());
    const TMessage trades = link->Request(6022, Encode(kBillQuery, {{"BillState", -1}, {"CustId", "DT000001"}}));
    EXPECT_EQ(trades.code, 6022);
    EXPECT_EQ(All(kHistory, trades.body).size(), 2);
    const TMessage funds = link->Request(6003, Encode(kFundQuery, {{"CustId", "DT000001"}, {"SubCust", 1}}));
    EXPECT_EQ(funds.code, 6003);
    QStringList kinds;
    for (const QVariantMap &f : All(kFund, funds.body))
        kinds << f["FUNDTYPE"].toString();
    // Funds list in time order: the DP row first, then a PL and a CF row for each of the two
    // closes.
    EXPECT_EQ(kinds, QStringList({"DP", "PL", "CF", "PL", "CF"}));
    const TMessage onlyPl = link->Request(6003, Encode(kFundQuery, {{"CustId", "DT000001"}, {"stype", "PL"}}));
    EXPECT_EQ(All(kFund, onlyPl.body).size(), 2);
    const TMessage summary = link->Request(6001, Encode(kFundQuery, {{"CustId", "DT000001"}}));
    EXPECT_EQ(summary.code, 6001);
    const QVariantMap s = One(kFundSumm, summary.body);
    EXPECT_DOUBLE_EQ(s["Amount_DP"].toDouble(), 10000.0);
    // PL = 180 + 360 = 540, CF = -5 - 10 = -15, and the end balance is 10000 + 540 - 15 = 10525.
    // HBillQty counts the 1 + 2 lots closed.
    EXPECT_DOUBLE_EQ(s["Amount_PL"].toDouble(), 540.0);
    EXPECT_DOUBLE_EQ(s["Amount_CF"].toDouble(), -15.0);
    EXPECT_DOUBLE_EQ(s["Balance_Start"].toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(s["Balance_End"].toDouble(), 10525.0);
    EXPECT_EQ(s["HBillQty"].toInt(), 3);
}

TEST_F(ServerFixture, PendingOrderIsPlacedChangedCancelledAndFilled)
{
    auto link = One();
    // A buy limit must lie at least 10 pips below the ask.
    link->Send(0, 5301, Order({{"stype", "EL"}, {"OpenPrice", 1.0995}, {"State", 2}}));
    TMessage m;
    ASSERT_TRUE(link->WaitFor(5303, m));
    EXPECT_EQ(Receipt(m.body).resultId, 30009);
    link->Send(0, 5301, Order({{"stype", "EL"}, {"OpenPrice", 1.0990}, {"State", 2}}));
    ASSERT_TRUE(link->WaitFor(5302, m));
    const TReceipt placed = Receipt(m.body);
    EXPECT_DOUBLE_EQ(placed.price, 1.0990);
    QVariantMap order = pushed(*link, 5106, kBill);
    EXPECT_EQ(order["State"].toInt(), 2);
    EXPECT_EQ(order["stype"], "EL");

    // Change the entry and add a stop 10 pips below it.
    order["OpenPrice"] = 1.0980;
    order["Stop"] = 1.0970;
    TMessage answer = link->Request(5205, Encode(kBill, order));
    EXPECT_EQ(Receipt(answer.body).status, 5001);
    order = pushed(*link, 5106, kBill);
    EXPECT_DOUBLE_EQ(order["OpenPrice"].toDouble(), 1.0980);

    // Cancelled once, then it is gone.
    answer = link->Request(5203, Encode(kBill, order));
    EXPECT_EQ(answer.code, 101);
    EXPECT_EQ(Receipt(answer.body).status, 5001);
    EXPECT_EQ(pushed(*link, 5106, kBill)["State"].toInt(), 4);
    answer = link->Request(5203, Encode(kBill, order));
    EXPECT_EQ(Receipt(answer.body).status, 5002);
    EXPECT_EQ(Receipt(answer.body).resultId, 30011);

    // A buy stop above the market fills when the ask reaches it.
    link->Send(0, 5301, Order({{"stype", "ES"}, {"OpenPrice", 1.1020}, {"State", 2}}));
    ASSERT_TRUE(link->WaitFor(5302, m));
    const QByteArray stopId = Receipt(m.body).billId;
    pushed(*link, 5106, kBill);
    // Placing the order also pushes a customer record. Reading it here keeps the waits below aimed
    // at the pushes from the fill.
    pushed(*link, 301, kCustomer);
    // The ask 1.1021 passes the buy stop at 1.1020. The order leaves the pending list (5106, state
    // 1), comes back as a position with the same id opened at that ask (5105), and a 6600 notice
    // names it.
    ASSERT_TRUE(m_server->ApplyQuote("EURUSD", 1.1019, 1.1021));
    const QVariantMap leftPending = pushed(*link, 5106, kBill);
    EXPECT_EQ(leftPending["BillId"].toByteArray(), stopId);
    EXPECT_EQ(leftPending["State"].toInt(), 1);
    const QVariantMap position = pushed(*link, 5105, kBill);
    EXPECT_EQ(position["BillId"].toByteArray(), stopId);
    EXPECT_EQ(position["State"].toInt(), 1);
    EXPECT_DOUBLE_EQ(position["OpenPrice"].toDouble(), 1.1021);
    ASSERT_TRUE(link->WaitFor(6600, m));
    EXPECT_TRUE(m.body.contains(stopId));
    // A position cannot be cancelled.
    answer = link->Request(5203, Encode(kBill, position));
    EXPECT_EQ(Receipt(answer.body).resultId, 30012);
}

TEST_F(ServerFixture, StopsAndLimitsClosePositionsWhenReached)
{
    // Each case resets the quote to 1.1000/1.1002 and opens one order at it. Worked numbers: the
    // buy stopped at the bid 1.0979 makes 100000 x (1.0979 - 1.1002) = -230, and the buy limit at
    // 1.1030 makes +280. The sell opened at the bid 1.1000 and closed at the ask makes -200 at
    // 1.1020 and +200 at 1.0980.
    struct Case { int side; double stop, limit; double bid, ask; const char *reason; double pl; };
    const Case cases[] = {
        {1, 1.0980, 0, 1.0979, 1.0981, "Stop", -230.0},   // buy opened at 1.1002, closed at the bid
        {1, 0, 1.1030, 1.1030, 1.1032, "Limit", 280.0},
        {0, 1.1020, 0, 1.1018, 1.1020, "Stop", -200.0},   // sell opened at 1.1000, closed at the ask
        {0, 0, 1.0980, 1.0978, 1.0980, "Limit", 200.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        ASSERT_TRUE(m_server->ApplyQuote("EURUSD", 1.1000, 1.1002));
        auto link = One();
        link->Send(0, 5301, Order({{"itype", c.side}, {"Stop", c.stop}, {"Limit", c.limit}}));
        TMessage m;
        ASSERT_TRUE(link->WaitFor(5302, m));
        const QByteArray billId = Receipt(m.body).billId;
        pushed(*link, 5105, kBill);
        pushed(*link, 301, kCustomer);
        ASSERT_TRUE(m_server->ApplyQuote("EURUSD", c.bid, c.ask));
        const QVariantMap gone = pushed(*link, 5105, kBill);
        EXPECT_EQ(gone["BillId"].toByteArray(), billId);
        EXPECT_EQ(gone["State"].toInt(), 3);
        EXPECT_NEAR(pushed(*link, 5108, kHistory)["MTMPL"].toDouble(), c.pl, 1e-6);
        ASSERT_TRUE(link->WaitFor(6600, m));
        // The 6600 notice begins with the reason, Stop or Limit.
        EXPECT_TRUE(m.body.startsWith(c.reason));
    }
}

TEST_F(ServerFixture, OrdersThatBreakTheRulesAreRefusedWithTheirReason)
{
    auto link = One();
    struct Case { const char *what; QVariantMap fields; quint16 resultId; };
    // Each case changes one field of an otherwise valid order. For example, 100 lots need about
    // 100 x 1100.1 = 110010 of margin against the 10000 balance, so that order gets 30008.
    const Case cases[] = {
        {"margin", {{"Qty", 100}}, 30008},
        {"zero quantity", {{"Qty", 0}}, 30007},
        {"quantity over the limit", {{"Qty", 1001}}, 30007},
        {"price moved", {{"OpenPrice", 1.1040}}, 30015},
        {"other account", {{"CustId", "DT000002"}}, 30006},
        {"unknown product", {{"Symbol", "XXXYYY"}}, 30005},
        {"unknown order type", {{"stype", "ZZ"}}, 30002},
        {"stop on the wrong side", {{"Stop", 1.1100}}, 30009},
        {"side", {{"itype", 7}}, 30009},
    };
    for (const Case &c : cases) {
        link->Send(0, 5301, Order(c.fields));
        TMessage m;
        ASSERT_TRUE(link->WaitFor(5303, m)) << c.what;
        const TReceipt r = Receipt(m.body);
        EXPECT_EQ(r.status, 5002) << c.what;
        EXPECT_EQ(r.resultId, c.resultId) << c.what;
    }
    // Nothing was opened, and an undecodable order is refused too.
    link->Send(0, 5301, "garbage");
    TMessage m;
    ASSERT_TRUE(link->WaitFor(5303, m));
    EXPECT_EQ(Receipt(m.body).resultId, 30009);
    // An empty bill list shows that none of the refused orders opened anything.
    EXPECT_TRUE(link->Request(6021, Encode(kBillQuery, {{"BillState", -1}, {"CustId", "DT000001"}})).body.isEmpty());
}

TEST_F(ServerFixture, CrossProductsAreValuedThroughTheirLegs)
{
    auto link = One();
    ASSERT_TRUE(m_server->ApplyQuote("EURJPY", 165.00, 165.03));
    link->Send(0, 5301, Order({{"Symbol", "EURJPY"}, {"OpenPrice", 165.03}}));
    TMessage m;
    ASSERT_TRUE(link->WaitFor(5302, m));
    const QVariantMap bill = pushed(*link, 5105, kBill);
    // Margin: 100000 / 100 x the EUR/USD mid at the cross's two decimals; value: dollars
    // per yen from USD/JPY's ask.
    EXPECT_DOUBLE_EQ(bill["usedMrg"].toDouble(), 1100.0);
    EXPECT_NEAR(bill["MTMpl"].toDouble(), 100000 * 0.0067 * -0.03, 1e-6);
}

TEST_F(ServerFixture, AccountBelowTheForcedLiquidationLevelIsClosedOut)
{
    auto link = One();
    // The welcome mail is consumed first, so that the later wait for 6514 finds the liquidation
    // mail.
    link->Send(0, 6501);
    TMessage m;
    ASSERT_TRUE(link->WaitFor(6514, m)); // the welcome mail
    // Nine lots tie up 9900.90 of the 10000 balance.
    link->Send(0, 5301, Order({{"Qty", 9}}));
    ASSERT_TRUE(link->WaitFor(5302, m));
    const QByteArray billId = Receipt(m.body).billId;
    const QVariantMap customer = pushed(*link, 301, kCustomer);
    EXPECT_DOUBLE_EQ(customer["usedMrg"].toDouble(), 9900.9);
    // Clearing the seen list leaves only what follows the first fall. The test relies on the 6021
    // answer coming after any push that the quote caused.
    link->ClearSeen();
    // A fall that leaves equity above 70% of the margin (about 81%) changes nothing ...
    ASSERT_TRUE(m_server->ApplyQuote("EURUSD", 1.0980, 1.0982));
    EXPECT_EQ(link->Request(6021, Encode(kBillQuery, {{"BillState", 1}, {"CustId", "DT000001"}})).code, 6021);
    for (const TMessage &seen : link->Seen())
        EXPECT_NE(seen.code, 5105);
    // ... one below it (about 62%) closes the position, with a notice and a mail.
    ASSERT_TRUE(m_server->ApplyQuote("EURUSD", 1.0960, 1.0962));
    const QVariantMap closed = pushed(*link, 5105, kBill);
    EXPECT_EQ(closed["BillId"].toByteArray(), billId);
    EXPECT_EQ(closed["State"].toInt(), 3);
    EXPECT_NEAR(pushed(*link, 5108, kHistory)["MTMPL"].toDouble(), -900000 * 0.0042, 1e-6);
    ASSERT_TRUE(link->WaitFor(6600, m));
    EXPECT_TRUE(m.body.contains("risk ratio"));
    ASSERT_TRUE(link->WaitFor(6514, m));
    EXPECT_EQ(One(kMail, m.body)["subject"], "Forced liquidation");
}

TEST_F(ServerFixture, PendingOrderWithoutMarginIsCancelledWhenReached)
{
    auto link = One();
    // Five lots hold 5500 of margin; nine more would need another 9900 when filled.
    link->Send(0, 5301, Order({{"Qty", 5}}));
    TMessage m;
    ASSERT_TRUE(link->WaitFor(5302, m));
    link->Send(0, 5301, Order({{"stype", "ES"}, {"OpenPrice", 1.1020}, {"Qty", 9}}));
    ASSERT_TRUE(link->WaitFor(5302, m)); // placing it ties up nothing here
    const QByteArray orderId = Receipt(m.body).billId;
    pushed(*link, 5106, kBill);
    link->ClearSeen();
    ASSERT_TRUE(m_server->ApplyQuote("EURUSD", 1.1019, 1.1021));
    const QVariantMap cancelled = pushed(*link, 5106, kBill);
    EXPECT_EQ(cancelled["BillId"].toByteArray(), orderId);
    EXPECT_EQ(cancelled["State"].toInt(), 4);
    ASSERT_TRUE(link->WaitFor(6600, m));
    EXPECT_TRUE(m.body.contains("insufficient margin"));
    for (const TMessage &seen : link->Seen())
        EXPECT_NE(seen.code, 5105) << "no position may come of it";
    EXPECT_EQ(All(kBill, link->Request(6021, Encode(kBillQuery, {{"BillState", -1}, {"CustId", "DT000001"}})).body).size(), 1);
}
