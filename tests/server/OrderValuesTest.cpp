// Every value of every order request is checked: prices, stops, limits and expiries that
// are not finite or are negative are refused, and a close asked at a price far from the
// market is refused like an open, instead of being filled at the market.
#include "ServerFixture.h"

#include <limits>

using namespace wire;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
} // namespace

TEST_F(ServerFixture, OrderValuesThatAreNotFiniteOrNegativeAreRefused)
{
    auto link = One();
    // An open position and a pending order to aim the other requests at.
    link->Send(0, 5301, Order({{"OpenPrice", 1.1002}}));
    TMessage m;
    ASSERT_TRUE(link->WaitFor(5302, m));
    const QString positionId = QString::fromLatin1(Receipt(m.body).billId);
    TMessage positionPush;
    ASSERT_TRUE(link->WaitFor(5105, positionPush));
    const QVariantMap position = One(kBill, positionPush.body);
    link->Send(0, 5301, Order({{"stype", "EL"}, {"OpenPrice", 1.0990}, {"State", 2}}));
    ASSERT_TRUE(link->WaitFor(5302, m));
    const QString pendingId = QString::fromLatin1(Receipt(m.body).billId);

    struct Case { const char *what; qint16 code; QVariantMap fields; quint16 resultId; };
    const QVariantMap close{{"stype", "CT"}, {"itype", 0}, {"RefBillId", positionId}, {"Qty", 1}, {"Amount", 100000}};
    const auto with = [](QVariantMap base, const QVariantMap &more) {
        for (auto it = more.begin(); it != more.end(); ++it)
            base.insert(it.key(), it.value());
        return base;
    };
    const Case cases[] = {
        {"open: buy with a stop of -1", 5301, {{"Stop", -1.0}}, 30009},
        {"open: buy with a negative limit", 5301, {{"Limit", -1.2}}, 30009},
        {"open: infinite price", 5301, {{"OpenPrice", kInf}}, 30009},
        {"open: pending order with an expiry that is not a number", 5301,
         {{"stype", "EL"}, {"OpenPrice", 1.0990}, {"State", 2}, {"validDt", kNaN}}, 30009},
        {"open: pending order with a negative expiry", 5301,
         {{"stype", "ES"}, {"OpenPrice", 1.1020}, {"State", 2}, {"validDt", -5.0}}, 30009},
        {"close: price that is not a number", 5304, with(close, {{"ClosePrice", kNaN}}), 30009},
        {"close: infinite price", 5304, with(close, {{"ClosePrice", kInf}}), 30009},
        {"close: negative stop", 5304, with(close, {{"Stop", -1.0}}), 30009},
        {"close: price far from the market", 5304, with(close, {{"ClosePrice", 1.2000}}), 30015},
    };
    for (const Case &c : cases) {
        QVariantMap fields = c.fields;
        link->Send(0, c.code, c.code == 5301 ? Order(fields) : Encode(kBill, with(fields, {{"CustId", "DT000001"}})));
        ASSERT_TRUE(link->WaitFor(c.code == 5301 ? 5303 : 5306, m)) << c.what;
        const TReceipt r = Receipt(m.body);
        EXPECT_EQ(r.status, 5002) << c.what;
        EXPECT_EQ(r.resultId, c.resultId) << c.what;
    }

    // Changes of stop, limit, entry and expiry go through the same checks.
    const struct { const char *what; QString billId; QVariantMap fields; } changes[] = {
        {"position: stop of -1", positionId, {{"Stop", -1.0}}},
        {"position: limit that is not a number", positionId, {{"Limit", kNaN}}},
        {"pending: entry that is not a number", pendingId, {{"OpenPrice", kNaN}}},
        {"pending: infinite expiry", pendingId, {{"validDt", kInf}}},
        {"pending: negative entry", pendingId, {{"OpenPrice", -1.0990}}},
    };
    for (const auto &c : changes) {
        QVariantMap request = with(position, c.fields);
        request["BillId"] = c.billId;
        const TMessage answer = link->Request(5205, Encode(kBill, request));
        EXPECT_EQ(answer.code, 101) << c.what;
        EXPECT_EQ(Receipt(answer.body).status, 5002) << c.what;
        EXPECT_EQ(Receipt(answer.body).resultId, 30009) << c.what;
    }

    // Nothing of it reached the account: the position is whole and unchanged.
    const TMessage open = link->Request(6021, Encode(kBillQuery, {{"BillState", 1}, {"CustId", "DT000001"}}));
    const QVariantMap still = One(kBill, open.body);
    EXPECT_EQ(still["CloseQty"].toInt(), 0);
    EXPECT_DOUBLE_EQ(still["Stop"].toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(still["Limit"].toDouble(), 0.0);

    // A close at the price the client saw is still filled.
    link->Send(0, 5304, Encode(kBill, with(close, {{"CustId", "DT000001"}, {"ClosePrice", 1.1000}})));
    ASSERT_TRUE(link->WaitFor(5305, m));
    EXPECT_EQ(Receipt(m.body).status, 5001);
}
