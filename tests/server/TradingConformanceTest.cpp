// The trading port against bytes built in the test: probe, login and relogin, the nine
// loading requests, registration, password change and the access rules around them.
#include "ServerFixture.h"

#include <QTest>

using namespace wire;

namespace {

// One system-parameter record: id string, value string, then I32(1); the 2041 answer is these
// records placed one after another.
QByteArray param(const char *id, const char *value)
{
    return Str(id) + Str(value) + I32(1);
}

} // namespace

// A probe (code -1) gets back the same tag and code with an empty body on both loopback addresses,
// whatever body it carried.
TEST_F(ServerFixture, ProbeEchoesTagAndCodeOnBothLines)
{
    for (const char *host : {"127.0.0.1", "127.0.0.2"}) {
        TLink link;
        ASSERT_TRUE(link.Connect(QString::fromLatin1(host), m_server->TradePort())) << host;
        link.Send(0x01020304, -1, QByteArray(1024, 'x'));
        TMessage m;
        ASSERT_TRUE(link.Next(m));
        EXPECT_EQ(m.tag, 0x01020304u);
        EXPECT_EQ(m.code, -1);
        EXPECT_TRUE(m.body.isEmpty());
    }
}

// Code 103 means accepted with an empty body; 102 means refused with the error id as an I32 body.
TEST_F(ServerFixture, LoginChecksAccountTypeAndDigest)
{
    struct Case { const char *custId; const char *password; int type; qint16 code; qint32 errorId; };
    const Case cases[] = {
        {"DT000001", "pass-one", 0, 103, 0},
        {"dt000001", "PASS-ONE", 0, 103, 0},   // ids ignore case; the digest upper-cases the password
        {"DT000001", "wrong", 0, 102, 20005},
        {"DT000001", "pass-one", 1, 102, 20003}, // a practice account is unknown to a live login
        {"LV000001", "pass-live", 1, 103, 0},
        {"NOBODY", "x", 0, 102, 20003},
        {"", "x", 0, 102, 20002},
    };
    for (const Case &c : cases) {
        TLink link;
        ASSERT_TRUE(link.Connect(QStringLiteral("127.0.0.1"), m_server->TradePort()));
        // The login is built by hand instead of through Login(), so the refusal body can be
        // compared.
        const TMessage m = link.Request(306, Encode(kCustomer, {{"CustId", c.custId}, {"password", Digest(c.password)}, {"itype", c.type}}));
        EXPECT_EQ(m.code, c.code) << c.custId << " / " << c.password;
        if (c.code == 102)
            EXPECT_EQ(m.body, I32(c.errorId)) << c.custId;
        else
            EXPECT_TRUE(m.body.isEmpty());
    }
}

TEST_F(ServerFixture, RequestsBeforeLoginAreRefusedAndRevealNothing)
{
    // Each is refused, and counted as unusable: the eighth closes the link.
    const qint16 codes[] = {301, 2001, 2012, 2041, 2501, 6021, 6003, 20, 5203};
    // On this link seven refusals come first, then a probe that must not count, then a 5301 order
    // that is the eighth unusable request and closes the link.
    TLink link;
    ASSERT_TRUE(link.Connect(QStringLiteral("127.0.0.1"), m_server->TradePort()));
    for (int i = 0; i < 7; ++i) {
        const TMessage m = link.Request(codes[i], "DT000001");
        EXPECT_EQ(m.code, 102) << codes[i];
        EXPECT_EQ(m.body, I32(30006)) << codes[i];
    }
    EXPECT_EQ(link.Request(-1).code, -1) << "a probe is not unusable";
    link.Send(0, 5301, Order({}));
    EXPECT_TRUE(link.WaitClosed(3000));

    // A second link is needed for codes 20 and 5203 because the first one is already closed; here
    // the count stays well below eight, so the probe below is still answered.
    TLink other;
    ASSERT_TRUE(other.Connect(QStringLiteral("127.0.0.1"), m_server->TradePort()));
    for (int i = 7; i < 9; ++i) {
        const TMessage m = other.Request(codes[i], "DT000001");
        EXPECT_EQ(m.code, 102) << codes[i];
        EXPECT_EQ(m.body, I32(30006)) << codes[i];
    }
    // One-way orders before login are dropped without any answer.
    other.Send(0, 5301, Order({}));
    // The probe round trip leaves time for any answer to the 5301 order to arrive before Seen() is
    // checked.
    const TMessage probe = other.Request(-1);
    EXPECT_EQ(probe.code, -1);
    EXPECT_TRUE(other.Seen().isEmpty());
}

TEST_F(ServerFixture, NineLoadingStepsAnswerWithTheirRecords)
{
    auto link = One();
    // 1. system parameters, byte for byte.
    TMessage m = link->Request(2041);
    EXPECT_EQ(m.code, 2041);
    // The four parameters must come byte for byte and in this order.
    EXPECT_EQ(m.body, param("ServerTimeZone", "8") + param("PendBillUseMrg", "0") + param("DisablePendBill", "0")
                          + param("Account_ForceSell", "70"));
    // 2. root company.
    m = link->Request(2001, "root");
    ASSERT_EQ(m.code, 2001);
    QVariantMap company = One(kCompany, m.body);
    EXPECT_EQ(company["CompId"], "root");
    EXPECT_EQ(company["CName"], "Test Holdings");
    // 3. the customer: figures valued, online, its digest echoed for the relogin.
    m = link->Request(301, "DT000001");
    ASSERT_EQ(m.code, 301);
    const QVariantMap customer = One(kCustomer, m.body);
    EXPECT_EQ(customer["CustId"], "DT000001");
    EXPECT_EQ(customer["CompId"], "DT");
    EXPECT_EQ(customer["Balance"].toDouble(), 10000.0);
    EXPECT_EQ(customer["Equity"].toDouble(), 10000.0);
    EXPECT_EQ(customer["bOnline"].toInt(), 1);
    EXPECT_EQ(customer["Leverage"].toInt(), 100);
    EXPECT_EQ(customer["password"], Digest("pass-one"));
    // 4. the member company.
    m = link->Request(2001, "DT");
    ASSERT_EQ(m.code, 2001);
    company = One(kCompany, m.body);
    EXPECT_EQ(company["QtyList"], "1;2;5");
    EXPECT_EQ(company["OrderIdPrefix"], "DT");
    // 5. products with current prices and rates.
    m = link->Request(2012);
    ASSERT_EQ(m.code, 2012);
    const QList<QVariantMap> products = All(kProduct, m.body);
    // Four products, in the order the test seed lists them.
    ASSERT_EQ(products.size(), 4);
    EXPECT_EQ(products[0]["Symbol"], "EURUSD");
    EXPECT_DOUBLE_EQ(products[0]["Bid"].toDouble(), 1.1000);
    EXPECT_DOUBLE_EQ(products[0]["Ask"].toDouble(), 1.1002);
    EXPECT_DOUBLE_EQ(products[0]["MRate"].toDouble(), 1.1001);
    EXPECT_DOUBLE_EQ(products[1]["Rate"].toDouble(), 0.0067); // 1 / 150.02, 4 decimals
    EXPECT_EQ(products[2]["itype"].toInt(), 3);
    EXPECT_EQ(products[3]["DSymbol"], "CL");
    // 6. company parameters: none for this company.
    m = link->Request(2501, "DT");
    EXPECT_EQ(m.code, 2501);
    EXPECT_TRUE(m.body.isEmpty());
    // 7 and 8. open positions and pending orders: none yet.
    for (int state : {1, 2}) {
        // Both states are asked with the fields a client sends while loading; neither may return a
        // record yet.
        m = link->Request(6021, Encode(kBillQuery, {{"BillState", state}, {"CustId", "DT000001"}, {"CustiType", -1}, {"subCust", 1}}));
        EXPECT_EQ(m.code, 6021);
        EXPECT_TRUE(m.body.isEmpty());
    }
}

TEST_F(ServerFixture, CompanyParametersForbidOneProductForTheLiveCompany)
{
    auto link = LoggedIn(QStringLiteral("LV000001"), QStringLiteral("pass-live"), 1);
    const TMessage m = link->Request(2501, "LV");
    ASSERT_EQ(m.code, 2501);
    // One company-parameter record in which only the company id "LV" and the last string "USOIL"
    // are not zero or empty.
    const QByteArray expected = I32(0) + F64(0) + F64(0) + Str("LV") + I32(0) + F64(0) + I32(0) + F64(0) + I32(0) + I32(0)
                                + Str("") + Str("") + F64(0) + F64(0) + Str("USOIL");
    EXPECT_EQ(m.body, expected);
    // ... and the desk holds to it.
    link->Send(0, 5301, Order({{"CustId", "LV000001"}, {"Symbol", "USOIL"}, {"OpenPrice", 78.52}}));
    TMessage receipt;
    ASSERT_TRUE(link->WaitFor(5303, receipt));
    // The order for the product named in the company parameters is refused with result id 30005 in
    // its 5303 receipt.
    EXPECT_EQ(Receipt(receipt.body).resultId, 30005);
}

TEST_F(ServerFixture, OtherAccountsAndCompaniesAreRefused)
{
    auto link = One();
    // Another customer's data is refused with 30006, another company's with 30013, and a code the
    // desk does not know with 30002.
    EXPECT_EQ(ErrorId(link->Request(301, "DT000002")), 30006);
    EXPECT_EQ(ErrorId(link->Request(2001, "LV")), 30013);
    EXPECT_EQ(ErrorId(link->Request(2501, "LV")), 30013);
    EXPECT_EQ(ErrorId(link->Request(6021, Encode(kBillQuery, {{"BillState", 1}, {"CustId", "DT000002"}}))), 30006);
    EXPECT_EQ(ErrorId(link->Request(6003, Encode(kFundQuery, {{"CustId", "LV000001"}}))), 30006);
    const TMessage unknown = link->Request(4242);
    EXPECT_EQ(unknown.code, 102);
    EXPECT_EQ(ErrorId(unknown), 30002);
}

TEST_F(ServerFixture, RegistrationCreatesAPracticeAccountWhosePasswordIsItsId)
{
    TLink link;
    ASSERT_TRUE(link.Connect(QStringLiteral("127.0.0.1"), m_server->TradePort()));
    // A first name of spaces only counts as missing and is refused with 20101.
    EXPECT_EQ(ErrorId(link.Request(303, Encode(kCustomer, {{"FirstName", "  "}}))), 20101);
    // The request asks for account type 1 and a balance of 1e9; the created account keeps neither,
    // as the checks below show.
    const TMessage m = link.Request(303, Encode(kCustomer, {{"FirstName", "New Trader"}, {"itype", 1}, {"Balance", 1e9},
                                                            {"Email", "n@example.invalid"}, {"bCanFund", 1}, {"bCanTrade", 1}}));
    ASSERT_EQ(m.code, 101);
    const QVariantMap created = One(kCustomer, m.body);
    const QString id = created["CustId"].toString();
    EXPECT_TRUE(id.startsWith("DT")) << id.toStdString();
    EXPECT_EQ(created["itype"].toInt(), 0);                 // always practice
    EXPECT_EQ(created["Balance"].toDouble(), 5000.0);       // the desk's amount, not the request's
    EXPECT_EQ(created["Email"], "n@example.invalid");
    EXPECT_TRUE(created["password"].toString().isEmpty());  // no digest goes back
    // The new account logs in with its own id as the password.
    EXPECT_EQ(Login(link, id, id, 0), 103);
}

TEST_F(ServerFixture, PasswordChangeTakesEffectAndIsCheckedForTheAccount)
{
    auto link = One();
    // A 41-byte password-change body: account id from byte 0, a kind byte at 20 and the digest
    // from byte 21.
    auto body = [](const QByteArray &custId, const QByteArray &digest, char kind = 0) {
        QByteArray b(41, '\0');
        b.replace(0, custId.size(), custId);
        b[20] = kind;
        b.replace(21, digest.size(), digest);
        return b;
    };
    const QByteArray fresh = Digest("new-secret").toLatin1();
    // Each bad case gets 20006: another account, text that is not a digest, kind 1, and a body cut
    // to 30 bytes.
    EXPECT_EQ(ErrorId(link->Request(20, body("DT000002", fresh))), 20006);     // another account
    EXPECT_EQ(ErrorId(link->Request(20, body("DT000001", "not-a-digest"))), 20006);
    EXPECT_EQ(ErrorId(link->Request(20, body("DT000001", fresh, 1))), 20006);   // unknown kind
    EXPECT_EQ(ErrorId(link->Request(20, body("DT000001", fresh).left(30))), 20006);
    const TMessage ok = link->Request(20, body("DT000001", fresh));
    EXPECT_EQ(ok.code, 101);
    TLink other;
    ASSERT_TRUE(other.Connect(QStringLiteral("127.0.0.1"), m_server->TradePort()));
    // A fresh link proves the change is held by the desk: the old password now fails and the new
    // one logs in.
    EXPECT_EQ(Login(other, "DT000001", "pass-one", 0), 102);
    EXPECT_EQ(Login(other, "DT000001", "new-secret", 0), 103);
}

TEST_F(ServerFixture, MailsOnDemandAndDeskNoticesReachReadyClients)
{
    // A second desk with its own state file, one configured mail and a desk notice every second.
    TServerOptions o = Options();
    o.stateFile = m_dir + "/mails.sqlite";
    // "\\n" puts a literal backslash and n into the option; the desk sends it as CRLF, as checked
    // below.
    o.mails = QStringList{"Maintenance tonight\\nThe desk <b>closes</b> at 22:00"};
    o.mailEverySeconds = 1;
    TServerThread desk(o);
    QString error;
    ASSERT_TRUE(desk.Start(&error)) << error.toStdString();
    TLink link;
    ASSERT_TRUE(link.Connect("127.0.0.1", desk.TradePort()));
    ASSERT_EQ(Login(link, "DT000001", "pass-one", 0), 103);
    // 1.3 s is longer than the 1 s notice period, so a notice pushed to a client that is not ready
    // would already have arrived.
    QTest::qWait(1300);
    EXPECT_TRUE(link.Seen().isEmpty()) << "no notice for a client that is not ready";
    // Only after 6501 is sent do mails come, as 6514 pushes.
    link.Send(0, 6501);
    QList<QVariantMap> mails;
    const auto has = [&](const QString &prefix) {
        for (const QVariantMap &m : mails)
            if (m["subject"].toString().startsWith(prefix))
                return true;
        return false;
    };
    // At most ten waits of 2 s each, gathering mail records from every 6514 push until both
    // subjects have been seen, since they may arrive in separate messages.
    for (int i = 0; i < 10 && !(has("Maintenance tonight") && has("Desk notice")); ++i) {
        TMessage m;
        // nullptr skips the whole-records check that One and All make.
        if (link.WaitFor(6514, m, 2000))
            mails += DecodeAll(kMail, m.body, nullptr);
    }
    ASSERT_TRUE(has("Maintenance tonight"));
    ASSERT_TRUE(has("Desk notice"));
    for (const QVariantMap &m : mails) {
        if (m["subject"] == "Maintenance tonight") {
            EXPECT_EQ(m["content"], "Maintenance tonight\r\nThe desk <b>closes</b> at 22:00");
        }
        if (m["subject"].toString().startsWith("Desk notice")) {
            EXPECT_TRUE(m["content"].toString().startsWith("Prices on the demo desk now:"));
        }
    }
}

TEST_F(ServerFixture, ReloginAnswersLikeLoginAndMailsWaitForTheReadyClient)
{
    auto link = One();
    // A relogin (307) with the account's digest is answered with 103, the same code as a login.
    const TMessage relogin = link->Request(307, Encode(kCustomer, {{"CustId", "DT000001"}, {"password", Digest("pass-one")}}));
    EXPECT_EQ(relogin.code, 103);
    EXPECT_TRUE(link->Seen().isEmpty()); // nothing is pushed before the client is ready
    link->Send(0, 6501);
    TMessage mail;
    ASSERT_TRUE(link->WaitFor(6514, mail));
    const QVariantMap m = One(kMail, mail.body);
    EXPECT_EQ(m["subject"], "Welcome");
    // The seed's welcome mail arrives with its line break as CRLF.
    EXPECT_EQ(m["content"], "Line one\r\nLine two");
    EXPECT_EQ(m["mailto"], "DT000001");
    // Delivered once only.
    link->Send(0, 6501);
    // The probe round trip is a barrier: a second 6514 sent before it would already be in Seen().
    EXPECT_EQ(link->Request(-1).code, -1);
    for (const TMessage &seen : link->Seen())
        EXPECT_NE(seen.code, 6514);
}
