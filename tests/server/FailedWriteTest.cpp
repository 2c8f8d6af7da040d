// A desk whose state cannot be written: every request whose changes were not kept is
// refused at once with 40001, memory goes back to what the file holds, and no bill number
// handed out is ever handed out again.
#include "ServerFixture.h"
#include <QtEndian>

#include "StateStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <set>
#include <sys/mount.h>

using namespace wire;

namespace {

QList<QVariantMap> openBills(TLink &link)
{
    bool exact = false;
    return DecodeAll(kBill, link.Request(6021, Encode(kBillQuery, {{"BillState", 1}, {"CustId", "DT000001"}})).body, &exact);
}

struct TOrderOutcome
{
    qint16 code = 0; // 5302 receipt, 5303 refusal, 0 nothing (the link closed or timed out)
    QByteArray billId;
    quint16 resultId = 0;
    qint64 ms = 0;
};

TOrderOutcome buy(TLink &link)
{
    QElapsedTimer clock;
    clock.start();
    link.Send(0, 5301, Encode(kBill, {{"CustId", "DT000001"}, {"Symbol", "EURUSD"}, {"stype", "MO"}, {"itype", 1}, {"Qty", 1}}));
    TOrderOutcome out;
    TMessage m;
    while (link.Next(m, 8000)) {
        if (m.code != 5302 && m.code != 5303)
            continue;
        out.code = m.code;
        out.billId = m.body.left(12).left(m.body.left(12).indexOf('\0'));
        out.resultId = qFromLittleEndian<quint16>(m.body.constData() + 22);
        break;
    }
    out.ms = clock.elapsed();
    return out;
}

} // namespace

TEST_F(ServerFixture, AFailedCommitRefusesTheOrdersAndMemoryFollowsTheFile)
{
    auto link = One();
    const TOrderOutcome first = buy(*link);
    ASSERT_EQ(first.code, 5302);
    std::set<QByteArray> ids{first.billId};

    m_server->Call([](TDemoServer &s) { s.Store().FailNextCommits(3); });
    for (int i = 0; i < 3; ++i) {
        if (!link->IsConnected())
            link = One();
        const TOrderOutcome failed = buy(*link);
        EXPECT_EQ(failed.code, 5303) << "try " << i << ": no refusal (link open: " << link->IsConnected() << ")";
        EXPECT_EQ(failed.resultId, 40001);
        EXPECT_LT(failed.ms, 2000);
    }
    if (!link->IsConnected())
        link = One();
    // Memory equals the file: the one order that was kept, nothing of the failed ones.
    const QList<QVariantMap> held = openBills(*link);
    EXPECT_EQ(held.size(), 1);
    for (const QVariantMap &b : held)
        ids.insert(b["BillId"].toByteArray());
    EXPECT_EQ(One(kCustomer, link->Request(301, "DT000001").body)["OpenTrades"].toInt(), 1);

    // The next order gets a number never handed out before, and closing the first
    // position closes exactly that one.
    const TOrderOutcome next = buy(*link);
    ASSERT_EQ(next.code, 5302);
    EXPECT_TRUE(ids.insert(next.billId).second) << next.billId.toStdString() << " was handed out before";
    link->Send(0, 5304, Encode(kBill, {{"CustId", "DT000001"}, {"RefBillId", QString::fromLatin1(first.billId)},
                                       {"stype", "CT"}, {"itype", 1}, {"Qty", 1}}));
    TMessage closed;
    ASSERT_TRUE(link->WaitFor(5305, closed));
    link.reset();

    RestartServer();
    auto again = One();
    const QList<QVariantMap> kept = openBills(*again);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0]["BillId"].toByteArray(), next.billId) << "the receipted order is gone after a restart";
}

TEST_F(ServerFixture, AFailedCommitOfARegistrationForgetsTheAccountAndItsNumber)
{
    TLink link;
    ASSERT_TRUE(link.Connect("127.0.0.1", m_server->TradePort()));
    const QByteArray form = Encode(kCustomer, {{"FirstName", "New Tester"}});
    m_server->Call([](TDemoServer &s) { s.Store().FailNextCommits(1); });
    const TMessage refused = link.Request(303, form);
    EXPECT_EQ(refused.code, 102);
    EXPECT_EQ(ErrorId(refused), 40001);
    const TMessage made = link.Request(303, form);
    ASSERT_EQ(made.code, 101);
    const QString custId = One(kCustomer, made.body)["CustId"].toString();
    // The account of the refused registration does not exist; the new one logs in.
    TLink check;
    ASSERT_TRUE(check.Connect("127.0.0.1", m_server->TradePort()));
    EXPECT_EQ(Login(check, custId, custId, 0), 103);
}

// The same on a real file system that is full: a small tmpfs, filled up.
TEST_F(ServerFixture, AFullFileSystemRefusesOrdersUntilThereIsRoomAgain)
{
    const QString mountPoint = m_dir + QStringLiteral("/small");
    QDir().mkpath(mountPoint);
    if (::mount("tmpfs", mountPoint.toLocal8Bit().constData(), "tmpfs", 0, "size=2m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    struct TUnmount { QString path; ~TUnmount() { ::umount2(path.toLocal8Bit().constData(), MNT_DETACH); } } unmount{mountPoint};
    m_server.reset();
    TServerOptions options = Options();
    options.stateFile = mountPoint + QStringLiteral("/state.sqlite");
    m_server = std::make_unique<TServerThread>(options);
    QString error;
    ASSERT_TRUE(m_server->Start(&error)) << error.toStdString();
    ASSERT_TRUE(m_server->ApplyQuote(QStringLiteral("EURUSD"), 1.1000, 1.1002));

    auto link = One();
    const TOrderOutcome first = buy(*link);
    ASSERT_EQ(first.code, 5302);
    // Fill what is left of the file system.
    QFile filler(mountPoint + QStringLiteral("/filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();
    int refused = 0;
    for (int i = 0; i < 4; ++i) {
        if (!link->IsConnected())
            link = One();
        const TOrderOutcome failed = buy(*link);
        refused += failed.code == 5303 && failed.resultId == 40001 ? 1 : 0;
        EXPECT_NE(failed.code, 5302) << "an order was receipted on a full disk";
    }
    EXPECT_EQ(refused, 4);
    QFile::remove(filler.fileName());
    if (!link->IsConnected())
        link = One();
    EXPECT_EQ(openBills(*link).size(), 1);
    const TOrderOutcome next = buy(*link);
    ASSERT_EQ(next.code, 5302);
    EXPECT_NE(next.billId, first.billId);
    link.reset();
    m_server.reset();
    m_server = std::make_unique<TServerThread>(options);
    ASSERT_TRUE(m_server->Start(&error)) << error.toStdString();
    auto again = One();
    const QList<QVariantMap> kept = openBills(*again);
    std::set<QByteArray> keptIds;
    for (const QVariantMap &b : kept)
        keptIds.insert(b["BillId"].toByteArray());
    EXPECT_EQ(keptIds, (std::set<QByteArray>{first.billId, next.billId}));
    again.reset();
    m_server.reset();
}
