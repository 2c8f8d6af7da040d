// The tick container: quote packets, the per-symbol tick lists, the followers, and a
// real quote feed over loopback.
#include "foundation/Log.h"
#include "market/TickContainer.h"
#include "net/Framing.h"
#include "net/IPServer.h"
#include "records/CustBills.h"
#include "records/Products.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// The record is value-initialised, so any unused symbol bytes are zero. The symbol is copied up to
// the field size, and a name that fills the field has no terminator. High and Low are set one unit
// above the ask and below the bid, so tests can tell them apart from the quote itself.
TTickRecord makeTick(const char *symbol, double bid, double ask, qint32 time = 12345)
{
    TTickRecord t{};
    std::memcpy(t.Symbol, symbol, std::min(std::strlen(symbol), sizeof t.Symbol));
    t.Bid = bid;
    t.Ask = ask;
    t.High = ask + 1;
    t.Low = bid - 1;
    t.Time = time;
    t.Direction = 1;
    return t;
}

// Puts the raw bytes of each record back to back with no header, which is the body layout OnPacket
// reads.
QByteArray tickBytes(std::initializer_list<TTickRecord> ticks)
{
    QByteArray body;
    for (const TTickRecord &t : ticks)
        body.append(reinterpret_cast<const char *>(&t), sizeof t);
    return body;
}

// Counts CRLF-ended lines in the log file, or 0 if it cannot be read. Tests compare counts before
// and after, so earlier content does not matter.
int logLineCount()
{
    QFile f(LogFileName());
    return f.open(QIODevice::ReadOnly) ? int(f.readAll().count("\r\n")) : 0;
}

// Returns the last non-blank line, trimmed, so a trailing CR does not spoil the endsWith checks.
QString lastLogLine()
{
    QFile f(LogFileName());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (!it->trimmed().isEmpty())
            return QString::fromLatin1(it->trimmed());
    return {};
}

// Follows ticks and keeps what it saw.
struct TRecorder
{
    // Copies each tick into seen in the order it was delivered.
    TRecorder() { observer.OnTick = [this](TTickUpdateObserver &, const TTickRecord &t) { seen.push_back(t); }; }
    QStringList symbols() const
    {
        QStringList out;
        for (const TTickRecord &t : seen)
            out << QString::fromLatin1(t.Symbol, int(strnlen(t.Symbol, 8)));
        return out;
    }
    TTickUpdateObserver observer;
    std::vector<TTickRecord> seen;
};

// A follower that fails on every tick.
class TFailingFollower : public TTickUpdateObserver
{
public:
    const char *ClassName() const override { return "TFailingFollower"; }
    // Throws on each tick, so tests can check the container catches a follower's exception, logs
    // it and goes on to the next follower.
    void UpdateTick(const TTickRecord &, bool &) override { throw std::runtime_error("broken follower"); }
};

class Container : public ::testing::Test
{
protected:
    Container()
    {
        // Only these two symbols are known to the fixture, so ticks for any other symbol, such as
        // GBPUSD, are rejected.
        ticks.AddSymbol(QStringLiteral("EURUSD"), QStringLiteral("EURUSD.FX"), 0.0001, 2);
        ticks.AddSymbol(QStringLiteral("USDJPY"), QStringLiteral("USDJPY"), 0.01, 3);
        ticks.AddFollower(&recorder.observer);
    }
    // Delivers a body as if it had arrived under that packet code.
    void packet(int code, const QByteArray &body) { ticks.OnPacket(code, body.constData(), int(body.size())); }

    TTickReplay ticks; // packets are fed by hand
    TRecorder recorder;
};

} // namespace

TEST(SymbolEntry, DigitFromPipSize)
{
    // From these cases: the digit count is the number of decimals in the pip size, capped at 4, so
    // 0.00001 also gives 4. Sizes of 1 or more, and 0, give 0.
    const struct { double unit; int digit; } cases[] = {
        {0.01, 2}, {1, 0}, {0.00001, 4}, {0.0001, 4}, {0.001, 3}, {0.1, 1}, {10, 0}, {0, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DigitFromUnit(c.unit), c.digit) << c.unit;

    TTickContainer ticks;
    TSymbolTicks *e = ticks.AddSymbol(QStringLiteral("XAUUSD"), QStringLiteral("GOLD"), 0.01, 5);
    EXPECT_EQ(e->Digit, 2);
    // A new entry takes the container's default bound of 30 ticks.
    EXPECT_EQ(e->MaxTicks, 30);
    // A product received again keeps its entry as it was.
    EXPECT_EQ(ticks.AddSymbol(QStringLiteral("xauusd"), QStringLiteral("OTHER"), 1, 9), e);
    EXPECT_EQ(e->DSymbol, QStringLiteral("GOLD"));
    EXPECT_EQ(ticks.Count(), 1);
    EXPECT_EQ(ticks.FindSymbol(QStringLiteral("XauUsd")), e);
    EXPECT_EQ(ticks.FindSymbol(QStringLiteral("NONE")), nullptr);

    // The product list registers its products in order, with their chart symbol, pip size and spread.
    TProducts products;
    for (const char *symbol : {"EURUSD", "XAUUSD", "USDJPY"}) {
        TProductItem *p = products.Add();
        p->Symbol = QString::fromLatin1(symbol);
        p->DSymbol = p->Symbol + QStringLiteral(".C");
        p->dUnit = 0.001;
        p->Pips = 3;
    }
    // XAUUSD is already known, so it keeps entry e at index 0. EURUSD and USDJPY are appended in
    // list order, at indexes 1 and 2.
    ticks.AddProductSymbols(products);
    ASSERT_EQ(ticks.Count(), 3);
    EXPECT_EQ(ticks.Items(1)->Symbol, QStringLiteral("EURUSD"));
    EXPECT_EQ(ticks.Items(1)->DSymbol, QStringLiteral("EURUSD.C"));
    // A pip size of 0.001 gives digit 3.
    EXPECT_EQ(ticks.Items(1)->Digit, 3);
    EXPECT_EQ(ticks.Items(1)->Pips, 3);
    EXPECT_EQ(ticks.Items(0), e) << "known products keep their entries";
}

TEST_F(Container, PacketOfTwoTicksDeliversBothInOrder)
{
    packet(401, tickBytes({makeTick("USDJPY", 80, 80.02), makeTick("EURUSD", 1.2, 1.2002)}));
    EXPECT_EQ(recorder.symbols(), (QStringList{"USDJPY", "EURUSD"}));
    TTickRecord last{};
    // A lower-case name finds the entry, because lookup ignores case.
    ASSERT_TRUE(ticks.GetLastTick(QStringLiteral("eurusd"), last));
    EXPECT_EQ(double(last.Bid), 1.2);
    // makeTick sets High to the ask plus 1, so 1.2002 gives 2.2002.
    EXPECT_DOUBLE_EQ(double(last.High), 2.2002);
    EXPECT_FALSE(ticks.GetLastTick(QStringLiteral("NONE"), last));
}

// Followers hear when a delivery's ticks are all passed on: once per packet that brought
// a tick, once per tick handed over alone, never for a packet of no quotes.
TEST_F(Container, EachDeliveryEndsWithOneTicksDone)
{
    std::vector<int> seenAtDone;
    // Records how many ticks the recorder had seen each time TicksDone fires.
    recorder.observer.OnTicksDone = [&](TTickUpdateObserver &) { seenAtDone.push_back(int(recorder.seen.size())); };
    packet(401, tickBytes({makeTick("USDJPY", 80, 80.02), makeTick("EURUSD", 1.2, 1.2002), makeTick("EURUSD", 1.3, 1.3002)}));
    EXPECT_EQ(seenAtDone, (std::vector<int>{3}));
    // A zero bid and an unknown symbol are both refused. With no tick taken, the packet brings no
    // TicksDone.
    packet(401, tickBytes({makeTick("EURUSD", 0, 1.3), makeTick("GBPUSD", 1.5, 1.6)}));
    EXPECT_EQ(seenAtDone, (std::vector<int>{3})) << "no tick was taken";
    // A tick handed over alone gets its own TicksDone right after it, so the count reads 4.
    ticks.AcceptTick(makeTick("EURUSD", 1.25, 1.2502));
    EXPECT_EQ(seenAtDone, (std::vector<int>{3, 4}));
}

TEST_F(Container, MalformedPacketsAreDropped)
{
    const int before = logLineCount();
    // Two records plus one stray byte make a length that no whole number of records fills, so the
    // whole packet is refused.
    QByteArray body91 = tickBytes({makeTick("EURUSD", 1.2, 1.3), makeTick("EURUSD", 1.2, 1.3)});
    body91.append('\0');
    packet(401, body91);
    EXPECT_EQ(logLineCount(), before + 1);
    EXPECT_TRUE(lastLogLine().endsWith(QStringLiteral(";TTickContainer.OnIPClientRecvDataX  Failed"))) << lastLogLine().toStdString();

    // These are an empty body, 44 bytes (short of one record), two code-442 bodies, an unknown
    // code, and a null pointer with a negative length.
    packet(401, QByteArray());
    packet(401, QByteArray(44, 'x'));
    packet(442, QByteArray(72, 'x'));
    packet(442, QByteArray(37, 'x'));
    packet(999, tickBytes({makeTick("EURUSD", 1.2, 1.3)}));
    ticks.OnPacket(401, nullptr, -45);
    EXPECT_EQ(logLineCount(), before + 2) << "only the 44-byte tick packet is logged besides the first";
    EXPECT_TRUE(recorder.seen.empty());
    // Besides nothing being delivered, nothing was stored for EURUSD.
    EXPECT_EQ(ticks.FindSymbol(QStringLiteral("EURUSD"))->TickCount(), 0);
}

TEST_F(Container, TicksThatAreNoQuotesAreNeitherStoredNorPassedOn)
{
    // A zero bid, an unknown symbol, a NaN bid and an infinite ask are all refused.
    packet(401, tickBytes({makeTick("EURUSD", 0, 1.3), makeTick("GBPUSD", 1.5, 1.6),
                           makeTick("EURUSD", std::nan(""), 1.3), makeTick("EURUSD", 1.2, INFINITY)}));
    EXPECT_TRUE(recorder.seen.empty());
    EXPECT_EQ(ticks.FindSymbol(QStringLiteral("EURUSD"))->TickCount(), 0);
}

TEST_F(Container, ThirtyFirstTickEvictsTheFirstAndTimesAreLocalArrivalTimes)
{
    for (int i = 1; i <= 31; ++i)
        packet(401, tickBytes({makeTick("EURUSD", i, i + 0.5, /*time*/ 7)}));
    const TSymbolTicks *e = ticks.FindSymbol(QStringLiteral("EURUSD"));
    ASSERT_EQ(e->TickCount(), 30);
    // With a bound of 30, the 31st tick evicts the oldest, bid 1. Storage then runs from bid 2 to
    // bid 31, oldest first.
    EXPECT_EQ(double(e->Tick(0).Bid), 2);
    EXPECT_EQ(double(e->Tick(29).Bid), 31);
    TTickRecord last{};
    ASSERT_TRUE(ticks.GetLastTick(QStringLiteral("EURUSD"), last));
    EXPECT_EQ(double(last.Bid), 31);

    // The local clock as seconds since 1970 (local time read as if it were UTC).
    const QDateTime now = QDateTime::currentDateTime();
    // Adding the UTC offset turns epoch seconds into local wall-clock seconds. The 2 s tolerance
    // covers a clock tick between arrival and this check.
    const qint64 local = now.toSecsSinceEpoch() + now.offsetFromUtc();
    EXPECT_NEAR(double(last.Time), double(local), 2.0);
    EXPECT_EQ(int(recorder.seen.back().Time), int(last.Time)) << "followers see the arrival time too";

    // Entries of a container with another bound keep that bound; 0 keeps everything.
    TTickContainer unbounded;
    // The container's MaxTicks is copied into entries it creates, and 0 removes the bound, so all
    // 40 ticks stay.
    unbounded.MaxTicks = 0;
    TSymbolTicks *all = unbounded.AddSymbol(QStringLiteral("X"), QString(), 1, 1);
    for (int i = 1; i <= 40; ++i)
        all->AddTick(makeTick("X", i, i));
    EXPECT_EQ(all->TickCount(), 40);
}

TEST_F(Container, FollowersRunInRegistrationOrderAndAFailureCostsOneLogLine)
{
    TProducts products;
    TProductItem *eur = products.Add();
    eur->Symbol = QStringLiteral("EURUSD");
    eur->itype = 1;
    eur->Digit = 4;
    TCustBills open(false), pending(true);
    open.Products = &products;
    pending.Products = &products;
    TCustBillItem *bill = open.Add();
    bill->Symbol = QStringLiteral("EURUSD");
    bill->itype = 1;
    bill->OpenPrice = 1.2;
    bill->Amount = 100000;
    // An open position of 100000 units bought at 1.2, with a pip size of 0.0001.
    bill->dUnit = 0.0001;

    TTickReplay chain;
    chain.AddSymbol(QStringLiteral("EURUSD"), QString(), 0.0001, 2);
    TFailingFollower failing;
    std::vector<std::string> order;
    TTickUpdateObserver window;
    window.OnTick = [&](TTickUpdateObserver &, const TTickRecord &) {
        order.push_back("window");
        // Products were priced and positions valued before the window runs.
        EXPECT_EQ(eur->Bid, 1.205);
        EXPECT_NEAR(open.Items(0)->MTMpl, 500, 1e-9);
        EXPECT_TRUE(open.Changed);
    };
    TTickUpdateObserver dialog;
    dialog.OnTick = [&](TTickUpdateObserver &, const TTickRecord &) { order.push_back("dialog"); };
    // window is added twice. The duplicate is ignored, so seven additions leave six followers.
    for (TCollectionEx *f : std::initializer_list<TCollectionEx *>{&products, &open, &pending, &failing, &window, &dialog, &window})
        chain.AddFollower(f);
    EXPECT_EQ(chain.FollowerCount(), 6) << "a follower is listed once";

    const int before = logLineCount();
    const QByteArray body = tickBytes({makeTick("EURUSD", 1.205, 1.2052), makeTick("EURUSD", 1.205, 1.2052)});
    chain.OnPacket(401, body.constData(), int(body.size()));
    // The failing follower throws before window and dialog on each tick, yet both still run. An
    // exception only costs the follower that raised it.
    EXPECT_EQ(order, (std::vector<std::string>{"window", "dialog", "window", "dialog"}));
    EXPECT_EQ(logLineCount(), before + 2) << "one line per tick";
    EXPECT_TRUE(lastLogLine().endsWith(QStringLiteral(";!!! Except TTickContainer.DoUpdateTick  TFailingFollower")))
        << lastLogLine().toStdString();

    // Once dialog and the failing follower are removed, only window answers.
    chain.RemoveFollower(&dialog);
    chain.RemoveFollower(&failing);
    order.clear();
    // Passes only the first kTickSize bytes, which is one tick.
    chain.OnPacket(401, body.constData(), int(TTickContainer::kTickSize));
    EXPECT_EQ(order, (std::vector<std::string>{"window"}));
}

TEST_F(Container, AfterStopTicksStillBeingDeliveredAreDropped)
{
    TTickUpdateObserver stopper;
    // Stop is called while the first tick is still being delivered.
    stopper.OnTick = [&](TTickUpdateObserver &, const TTickRecord &) { ticks.Stop(); };
    TRecorder after;
    ticks.AddFollower(&stopper);
    ticks.AddFollower(&after.observer);
    packet(401, tickBytes({makeTick("EURUSD", 1.1, 1.2), makeTick("EURUSD", 1.3, 1.4)}));
    // The recorder was added in the fixture, before stopper, so it saw the first tick. The second
    // tick is dropped entirely.
    EXPECT_EQ(recorder.seen.size(), 1u);
    EXPECT_TRUE(after.seen.empty()) << "followers after the stop see nothing";
    EXPECT_EQ(ticks.FindSymbol(QStringLiteral("EURUSD"))->TickCount(), 1) << "the second tick is not stored";
    EXPECT_FALSE(ticks.IsRunning());
}

TEST_F(Container, FollowersMayLeaveOrRemoveOthersWhileHandlingATick)
{
    std::vector<std::string> order;
    TTickUpdateObserver leaving, next, removedLater, last;
    leaving.OnTick = [&](TTickUpdateObserver &self, const TTickRecord &) {
        order.push_back("leaving");
        // A follower removing itself while its tick is being handled must not upset the walk over
        // the list.
        ticks.RemoveFollower(&self); // a dialog closing on a tick
    };
    next.OnTick = [&](TTickUpdateObserver &, const TTickRecord &) {
        order.push_back("next");
        // This removes a follower that has not been reached yet for this tick.
        ticks.RemoveFollower(&removedLater);
    };
    removedLater.OnTick = [&](TTickUpdateObserver &, const TTickRecord &) { order.push_back("removedLater"); };
    last.OnTick = [&](TTickUpdateObserver &, const TTickRecord &) { order.push_back("last"); };
    for (TTickUpdateObserver *o : {&leaving, &next, &removedLater, &last})
        ticks.AddFollower(o);
    packet(401, tickBytes({makeTick("EURUSD", 1.1, 1.2), makeTick("EURUSD", 1.1, 1.2)}));
    // removedLater never runs, not even for the first tick, because next removed it before its
    // turn. leaving runs only once.
    EXPECT_EQ(order, (std::vector<std::string>{"leaving", "next", "last", "next", "last"}));
    EXPECT_EQ(recorder.seen.size(), 2u);
}

TEST(TickObserver, WithoutCallbackDoesNothing)
{
    TTickUpdateObserver o;
    bool changed = false;
    o.UpdateTick(makeTick("A", 1, 1), changed);
    // An observer without an OnTick callback leaves the changed flag untouched.
    EXPECT_FALSE(changed);
}

// A quote server on loopback that sends framed, compressed packets.
class TQuotePeer
{
public:
    TQuotePeer()
    {
        // Port 0 lets the system pick a free port, which Port() then reports.
        server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            // Keeps the most recent accepted connection. The test expects the container to open
            // only one.
            while (QTcpSocket *s = server.nextPendingConnection())
                client = s;
        });
    }
    quint16 Port() const { return server.serverPort(); }
    bool WaitForClient() { return QTest::qWaitFor([this] { return client != nullptr; }, 5000); }
    void Send(quint16 code, const QByteArray &body)
    {
        // Each body is wrapped as a quote payload and then compressed into a frame, the form the
        // container reads from its connection.
        client->write(BuildFrame(BuildQuotePayload(code, body), /*compress*/ true));
        client->flush();
    }

    QTcpServer server;
    QTcpSocket *client = nullptr;
};

TEST(QuoteFeed, TicksArriveOverALoopbackConnection)
{
    TQuotePeer peer;
    ASSERT_TRUE(peer.server.isListening());
    TTickContainer ticks;
    ticks.AddSymbol(QStringLiteral("EURUSD"), QString(), 0.0001, 2);
    ticks.AddSymbol(QStringLiteral("XAUUSD"), QString(), 0.01, 50);
    TRecorder recorder;
    ticks.AddFollower(&recorder.observer);
    ticks.Host = QStringLiteral("127.0.0.1");
    ticks.Port = peer.Port();
    ticks.Start();
    ASSERT_TRUE(ticks.IsRunning());
    ASSERT_TRUE(peer.WaitForClient());

    const int logBefore = logLineCount();
    // Two good ticks come first. The malformed packet adds one log line, and the code-442 packet
    // delivers no tick.
    peer.Send(401, tickBytes({makeTick("EURUSD", 1.2, 1.2002), makeTick("XAUUSD", 1900.5, 1901)}));
    QByteArray bad = tickBytes({makeTick("EURUSD", 9, 9), makeTick("EURUSD", 9, 9)});
    bad.append('\0');
    peer.Send(401, bad);
    peer.Send(442, QByteArray(36, '\1'));
    // 31 gold ticks. Together with the two above, that makes 33 delivered ticks.
    for (int i = 0; i < 31; ++i)
        peer.Send(401, tickBytes({makeTick("XAUUSD", 1000 + i, 1001 + i)}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.seen.size() >= 33; }, 5000)) << recorder.seen.size();
    EXPECT_EQ(recorder.symbols().mid(0, 2), (QStringList{"EURUSD", "XAUUSD"}));
    EXPECT_EQ(logLineCount(), logBefore + 1) << "the 91-byte packet";
    const TSymbolTicks *gold = ticks.FindSymbol(QStringLiteral("XAUUSD"));
    ASSERT_EQ(gold->TickCount(), 30);
    // Gold got 32 ticks in all, so the two oldest, 1900.5 and 1000, were evicted. That leaves 1001
    // first and 1030 last.
    EXPECT_EQ(double(gold->Tick(0).Bid), 1001) << "the first two gold ticks were evicted";
    TTickRecord last{};
    ASSERT_TRUE(ticks.GetLastTick(QStringLiteral("XAUUSD"), last));
    EXPECT_EQ(double(last.Bid), 1030);

    // Stop: the connection closes and nothing more is taken.
    ticks.Stop();
    EXPECT_FALSE(ticks.IsRunning());
    EXPECT_TRUE(QTest::qWaitFor([&] { return peer.client->state() != QAbstractSocket::ConnectedState; }, 5000));
    EXPECT_FALSE(ticks.Connection().IsConnected());
    const size_t seen = recorder.seen.size();
    // After Stop, a packet handed in directly is still refused.
    ticks.OnPacket(401, tickBytes({makeTick("EURUSD", 2, 2)}).constData(), TTickContainer::kTickSize);
    EXPECT_EQ(recorder.seen.size(), seen);
}

TEST(QuoteFeed, StartWithoutAServerIsSwallowed)
{
    TTickContainer ticks;
    ticks.Host = QStringLiteral("127.0.0.1");
    ticks.Port = testsupport::freePort();
    // No listener is on this port. Start does not throw, and the container stays running with no
    // connection.
    ticks.Start();
    EXPECT_TRUE(ticks.IsRunning());
    EXPECT_FALSE(ticks.Connection().IsConnected());
    ticks.Stop();
}
