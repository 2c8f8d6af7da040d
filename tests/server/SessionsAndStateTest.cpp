// Sessions side by side, bad input, and a desk that restarts from its state file.
#include "ServerFixture.h"

#include "foundation/SoftDistribution.h"

#include <QFile>

using namespace wire;

TEST_F(ServerFixture, TwoClientsSeeOnlyTheirOwnAccounts)
{
    auto one = One();
    auto two = LoggedIn("DT000002", "pass-two");
    one->Send(0, 5301, Order({{"OpenPrice", 1.1002}}));
    TMessage m;
    ASSERT_TRUE(one->WaitFor(301, m));
    // The second client hears nothing of it and still gets its own answers.
    const TMessage own = two->Request(301, "DT000002");
    EXPECT_EQ(own.code, 301);
    EXPECT_EQ(One(kCustomer, own.body)["OpenTrades"].toInt(), 0);
    EXPECT_TRUE(two->Seen().isEmpty());
    EXPECT_EQ(All(kBill, two->Request(6021, Encode(kBillQuery, {{"BillState", -1}, {"CustId", "DT000002"}})).body).size(), 0);
}

TEST_F(ServerFixture, LoginElsewhereEndsTheFirstSession)
{
    auto first = One();
    auto second = LoggedIn("DT000001", "pass-one", 0, "127.0.0.2");
    TMessage m;
    ASSERT_TRUE(first->WaitFor(108, m));
    EXPECT_EQ(m.tag, 0u);
    EXPECT_TRUE(m.body.isEmpty());
    // The first session is logged out; the second one works.
    EXPECT_EQ(ErrorId(first->Request(301, "DT000001")), 30006);
    EXPECT_EQ(second->Request(301, "DT000001").code, 301);
}

TEST_F(ServerFixture, MalformedFramesAreDroppedAndOthersKeepBeingServed)
{
    auto bystander = One();
    TLink bad;
    ASSERT_TRUE(bad.Connect("127.0.0.1", m_server->TradePort()));
    bad.SendRaw("\rSendOK");                                      // keep-alive: ignored
    bad.SendRaw(I32(50) + "not a zlib stream" + "SendOK");        // does not inflate
    bad.SendRaw(I32(1 << 30) + QByteArray(20, 'x') + "SendOK");   // impossible length
    bad.SendRaw(Frame("abc"));                                    // shorter than the header
    bad.Send(5, 306, "\xFF\xFF\xFF\x7F");                         // a record that does not decode
    TMessage m;
    ASSERT_TRUE(bad.Next(m));
    EXPECT_EQ(m.tag, 5u);
    EXPECT_EQ(m.code, 102);
    EXPECT_EQ(m.body, I32(10003));
    EXPECT_EQ(bad.Request(-1).code, -1); // the link still works
    // A peer that streams bytes without ever ending a frame is cut off.
    const QByteArray junk(256 * 1024, 'j');
    for (int i = 0; i < 6 && bad.IsConnected(); ++i)
        bad.SendRaw(junk);
    EXPECT_TRUE(bad.WaitClosed());
    EXPECT_EQ(bystander->Request(301, "DT000001").code, 301);
}

TEST_F(ServerFixture, ClientLeavingMidRequestLosesNothing)
{
    {
        auto link = One();
        link->Send(0, 5301, Order({{"OpenPrice", 1.1002}, {"Qty", 2}}));
        link->Socket().disconnectFromHost(); // gone before any answer is read
    }
    auto again = One();
    TMessage bills;
    for (int i = 0; i < 50; ++i) { // the order may still be on its way
        bills = again->Request(6021, Encode(kBillQuery, {{"BillState", 1}, {"CustId", "DT000001"}}));
        if (!bills.body.isEmpty())
            break;
        QThread::msleep(20);
    }
    ASSERT_EQ(All(kBill, bills.body).size(), 1);
    EXPECT_EQ(All(kBill, bills.body)[0]["Qty"].toInt(), 2);
}

TEST_F(ServerFixture, RestartKeepsAccountsBillsHistoryFundsMailsAndPasswords)
{
    QByteArray positionId;
    {
        auto link = One();
        link->Send(0, 5301, Order({{"OpenPrice", 1.1002}, {"Qty", 2}, {"Stop", 1.0900}}));
        TMessage m;
        ASSERT_TRUE(link->WaitFor(5302, m));
        positionId = Receipt(m.body).billId;
        QVariantMap close{{"CustId", "DT000001"}, {"stype", "CT"}, {"RefBillId", QString::fromLatin1(positionId)}, {"Qty", 1}, {"itype", 0}};
        link->Send(0, 5304, Encode(kBill, close));
        ASSERT_TRUE(link->WaitFor(5305, m));
        link->Send(0, 5301, Order({{"stype", "EL"}, {"OpenPrice", 1.0950}}));
        ASSERT_TRUE(link->WaitFor(5302, m));
        QByteArray change(41, '\0');
        change.replace(0, 8, "DT000001");
        change.replace(21, 16, Digest("after-restart").toLatin1());
        ASSERT_EQ(link->Request(20, change).code, 101);
    }
    RestartServer();
    TLink link;
    ASSERT_TRUE(link.Connect("127.0.0.1", m_server->TradePort()));
    EXPECT_EQ(Login(link, "DT000001", "pass-one", 0), 102);
    ASSERT_EQ(Login(link, "DT000001", "after-restart", 0), 103);
    const QList<QVariantMap> open = All(kBill, link.Request(6021, Encode(kBillQuery, {{"BillState", 1}, {"CustId", "DT000001"}})).body);
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(open[0]["BillId"].toByteArray(), positionId);
    EXPECT_EQ(open[0]["CloseQty"].toInt(), 1);
    EXPECT_DOUBLE_EQ(open[0]["Stop"].toDouble(), 1.0900);
    EXPECT_EQ(All(kBill, link.Request(6021, Encode(kBillQuery, {{"BillState", 2}, {"CustId", "DT000001"}})).body).size(), 1);
    EXPECT_EQ(All(kHistory, link.Request(6022, Encode(kBillQuery, {{"CustId", "DT000001"}})).body).size(), 1);
    EXPECT_EQ(All(kFund, link.Request(6003, Encode(kFundQuery, {{"CustId", "DT000001"}})).body).size(), 3);
    const QVariantMap customer = One(kCustomer, link.Request(301, "DT000001").body);
    // Closing one of two lots at 1.1000: -20 of price, -5 of its commission.
    EXPECT_DOUBLE_EQ(customer["Balance"].toDouble(), 9975.0);
    // New bill numbers continue after the old ones.
    link.Send(0, 5301, Order({{"OpenPrice", 1.1002}}));
    TMessage m;
    ASSERT_TRUE(link.WaitFor(5302, m));
    EXPECT_GT(Receipt(m.body).billId, positionId);
    // The state file never holds a password digest.
    QFile state(m_dir + "/state.sqlite");
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    const QByteArray raw = state.readAll();
    EXPECT_FALSE(raw.contains(Digest("after-restart").toLatin1()));
    EXPECT_FALSE(raw.contains(Digest("pass-one").toLatin1()));
}

TEST_F(ServerFixture, DistributionFilePointsAtBothLinesWithTitleImages)
{
    TServerOptions o = Options();
    o.stateFile = m_dir + "/second.sqlite";
    o.distributionFile = m_dir + "/Distribution.dst";
    TServerThread second(o);
    QString error;
    ASSERT_TRUE(second.Start(&error)) << error.toStdString();
    TSoftDistribution d;
    ASSERT_TRUE(d.LoadFromFile(o.distributionFile, &error)) << error.toStdString();
    EXPECT_EQ(d.TradeHost, "127.0.0.1");
    EXPECT_EQ(d.TradeHostB, "127.0.0.2");
    EXPECT_EQ(d.TradeHost2, "127.0.0.1");
    EXPECT_EQ(d.TradeHost2B, "127.0.0.2");
    EXPECT_EQ(d.TradePort, second.TradePort());
    EXPECT_EQ(d.TradePort2, second.TradePort());
    EXPECT_EQ(d.TickPort, second.QuotePort());
    EXPECT_EQ(d.DataHost2, "127.0.0.2");
    EXPECT_EQ(d.DataPort, second.HistoryPort());
    EXPECT_FALSE(d.TradeHostName.isEmpty());
    EXPECT_EQ(d.ImgSoftTitleClassName, "TBitmap");
    EXPECT_TRUE(d.SoftTitleImage.startsWith("BM"));
    EXPECT_TRUE(d.CompTitleImage.startsWith("BM"));
    // The desk's web pages on its news port: deposits in the fund dialog, custody opened
    // directly, registration.
    const QString web = QStringLiteral("http://127.0.0.1:%1").arg(second.NewsPort());
    EXPECT_EQ(d.CustPayType, 0);
    EXPECT_EQ(d.CustPayUrl, web + "/fund?account=%s");
    EXPECT_EQ(d.TradeHost5, "1");
    EXPECT_EQ(d.TradeHost5B, web + "/custody?account=%s");
    EXPECT_EQ(d.UserRegUrl, web + "/register");
    // Line B answers the probe of server 2.
    TLink b;
    ASSERT_TRUE(b.Connect(d.TradeHost2B, quint16(d.TradePort2)));
    EXPECT_EQ(b.Request(-1).code, -1);
}
