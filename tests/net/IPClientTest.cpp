// The framed connection against a loopback peer: framing across TCP segments,
// compression on the wire, quote headers, bad frames, connect time-out, keep-alive,
// reconnect and the error log lines.
#include "NetTestSupport.h"
#include "net/IPServer.h"
#include "net/PayloadCompression.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <stdexcept>

using nettest::TLogCapture;
using nettest::TSilentListener;
using nettest::TTestPeer;
using testsupport::hex;

namespace {

// Exposes the keep-alive send so its bytes can be checked without waiting for the timer.
class TProbeClient : public TIPClientBase
{
public:
    using TIPClientBase::SendKeepAlive;
};

// Collects what the connection callbacks report: a copy of each received payload and counts of the
// connect and disconnect notifications.
struct TRecorder
{
    QList<QByteArray> payloads;
    int connected = 0;
    int disconnected = 0;

    void attach(TIPClientBase &client)
    {
        // The view is turned into an owned copy so the list stays valid after the callback
        // returns.
        client.OnRecvData = [this](TIPClientBase *, const QString &, int, QByteArrayView data) { payloads << data.toByteArray(); };
        client.OnConnected = [this](TIPClientBase *, const QString &, int) { ++connected; };
        client.OnDisconnected = [this](TIPClientBase *, const QString &, int) { ++disconnected; };
    }
};

class IPClientTest : public ::testing::Test
{
protected:
    // Connects client to the peer and waits until the peer has accepted it.
    void connectTo(TIPClientBase &client, TTestPeer &peer)
    {
        // The peer may already have accepted earlier links, so the wait is for one more than
        // before.
        const int before = peer.accepted();
        client.RemoteHost = QStringLiteral("127.0.0.1");
        client.RemotePort = peer.port();
        // SetActive(true) returns only after the connect attempt has ended, so IsConnected is
        // checked right after it.
        client.SetActive(true);
        ASSERT_TRUE(client.IsConnected());
        ASSERT_TRUE(peer.waitAccepted(before + 1));
    }

    // The log capture is declared first, so it is in place before the peer exists and is still
    // there while the peer shuts down.
    TLogCapture log;
    TTestPeer peer;
};

} // namespace

TEST_F(IPClientTest, FrameSplitAcrossSegmentsIsDeliveredOnce)
{
    TIPClientBase client;
    TRecorder rec;
    rec.attach(client);
    connectTo(client, peer);
    EXPECT_TRUE(client.Connected());
    EXPECT_EQ(rec.connected, 1);

    // The payload is 24 bytes, so the second send covers bytes 5 to 26. That is the rest of the
    // payload plus "Sen", stopping inside the marker, and the third send carries "dOK".
    const QByteArray frame = QByteArray("a payload in three parts") + "SendOK";
    peer.send(frame.left(5));
    // The pauses give each piece a chance to be read on its own instead of being merged with the
    // next one.
    QTest::qWait(50);
    peer.send(frame.mid(5, 22)); // ends inside the marker
    QTest::qWait(50);
    // Nothing may be delivered while the marker is still incomplete.
    EXPECT_TRUE(rec.payloads.isEmpty());
    peer.send(frame.mid(27));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rec.payloads.isEmpty(); }, 2000));
    // The extra wait would catch a second delivery of the same frame.
    QTest::qWait(100);
    EXPECT_EQ(rec.payloads, QList<QByteArray>{"a payload in three parts"});
}

TEST_F(IPClientTest, SeveralFramesInOneSegmentAreDeliveredInOrder)
{
    TIPClientBase client;
    client.Compress = true;
    TRecorder rec;
    rec.attach(client);
    connectTo(client, peer);

    // Three compressed frames, one of them empty, go out in a single write and must be split and
    // inflated in order.
    peer.send(BuildFrame("one", true) + BuildFrame({}, true) + BuildFrame(QByteArray(5000, 'q'), true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.payloads.size() >= 3; }, 2000));
    EXPECT_EQ(rec.payloads, (QList<QByteArray>{"one", "", QByteArray(5000, 'q')}));
}

TEST_F(IPClientTest, CompressedPayloadOnTheWireAndBack)
{
    TIPClientBase client;
    client.Compress = true;
    TRecorder rec;
    rec.attach(client);
    connectTo(client, peer);

    const QByteArray zeros(1000, '\0');
    client.SendData(zeros);
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.received().endsWith("SendOK"); }, 2000));
    const QByteArray wire = peer.received();
    // On the wire: the 4-byte little-endian length of 1000, then the default-level zlib header.
    EXPECT_EQ(wire.left(6), hex("E8 03 00 00 78 9C"));
    QByteArray inflated;
    // chopped(6) strips the marker before decompressing.
    ASSERT_TRUE(DecompressPayload(QByteArrayView(wire).chopped(6), inflated));
    EXPECT_EQ(inflated, zeros);

    peer.send(wire); // echo: the client must get exactly the 1000 bytes back
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rec.payloads.isEmpty(); }, 2000));
    EXPECT_EQ(rec.payloads.front(), zeros);
}

TEST_F(IPClientTest, KeepAliveBytesDoNotDependOnCompression)
{
    for (bool compress : {false, true}) {
        // A fresh peer each round, so received() holds only this link's bytes.
        TTestPeer own;
        TProbeClient client;
        client.Compress = compress;
        connectTo(client, own);
        client.SendKeepAlive();
        ASSERT_TRUE(own.waitReceived(7));
        // The short wait after the first seven bytes would expose any bytes sent after them.
        QTest::qWait(50);
        EXPECT_EQ(own.received(), hex("0D 53 65 6E 64 4F 4B")) << "compress " << compress;
    }
}

TEST_F(IPClientTest, QuotePacketsNeedTheirFiveByteHeader)
{
    // TIPClientX hands each frame to OnRecvDataX as a code and a body, and OnRecvData must stay
    // silent.
    TIPClientX client;
    client.Compress = true;
    struct Packet
    {
        quint16 code;
        QByteArray body;
    };
    QList<Packet> packets;
    int plainRaised = 0;
    client.OnRecvData = [&](TIPClientBase *, const QString &, int, QByteArrayView) { ++plainRaised; };
    client.OnRecvDataX = [&](TIPClientBase *, const QString &, int, quint16 code, QByteArrayView body) {
        packets << Packet{code, body.toByteArray()};
    };
    connectTo(client, peer);

    // Each frame is compressed, so the header check applies to the inflated payload.
    peer.send(BuildFrame(hex("91 01 00 00"), true));          // 4 bytes: dropped
    peer.send(BuildFrame(hex("91 01 AA BB CC"), true));       // 5 bytes: empty body
    peer.send(BuildFrame(hex("BA 01 00 00 00 41 42"), true)); // code 442, body "AB"
    ASSERT_TRUE(QTest::qWaitFor([&] { return packets.size() >= 2; }, 2000));
    // The extra wait makes sure the dropped frame does not turn into a late third packet.
    QTest::qWait(100);
    ASSERT_EQ(packets.size(), 2);
    EXPECT_EQ(packets[0].code, 401);
    EXPECT_TRUE(packets[0].body.isEmpty());
    EXPECT_EQ(packets[1].code, 442);
    EXPECT_EQ(packets[1].body, QByteArray("AB"));
    EXPECT_EQ(plainRaised, 0);
    // The too-short packet is logged once, with its size.
    EXPECT_EQ(log.count(QStringLiteral("Quote packet of 4 bytes")), 1);
}

TEST_F(IPClientTest, ErrorEscapingTheQuoteHandlerIsLoggedAndTheLinkGoesOn)
{
    TIPClientX client;
    QList<quint16> codes;
    client.OnRecvDataX = [&](TIPClientBase *, const QString &, int, quint16 code, QByteArrayView) {
        codes << code;
        // The exception from the first packet is caught and logged with its message, and the
        // second frame from the same segment is still delivered.
        if (code == 1)
            throw std::runtime_error("bad tick");
    };
    connectTo(client, peer);
    peer.send(BuildFrame(hex("01 00 00 00 00"), false) + BuildFrame(hex("02 00 00 00 00"), false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return codes.size() >= 2; }, 2000));
    EXPECT_EQ(codes, (QList<quint16>{1, 2}));
    EXPECT_EQ(log.messages().filter(QStringLiteral("TIPClientX.DoClientRevData Failed ")),
              QStringList{QStringLiteral("TIPClientX.DoClientRevData Failed bad tick")});
}

TEST_F(IPClientTest, CorruptFramesAreDroppedWithOneLineEachAndTheNextFrameArrives)
{
    TIPClientBase client;
    client.Compress = true;
    TRecorder rec;
    rec.attach(client);
    connectTo(client, peer);

    QByteArray badStream = CompressPayload("hello");
    // Byte 6 is the first byte after the two-byte zlib header, so flipping it breaks the stream
    // while the prefix stays valid.
    badStream[6] = char(badStream[6] ^ 0x55);
    QByteArray badLength = CompressPayload("hello");
    badLength[0] = char(0xFF);
    badLength[1] = char(0xFF);
    badLength[2] = char(0xFF);
    // The prefix becomes FF FF FF 7F, which is 0x7FFFFFFF read little-endian: the same over-cap
    // length the framing tests reject.
    badLength[3] = char(0x7F);
    // "xy" is shorter than a length prefix. With the two corrupt frames that makes three drops,
    // each logged once, before the good frame.
    peer.send(badStream + "SendOK" + badLength + "SendOK" + "xySendOK" + BuildFrame("after", true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rec.payloads.isEmpty(); }, 2000));
    QTest::qWait(100);
    EXPECT_EQ(rec.payloads, QList<QByteArray>{"after"});
    EXPECT_EQ(log.count(QStringLiteral("dropped")), 3) << log.messages().join('\n').toStdString();
    // Dropped frames do not close the link.
    EXPECT_TRUE(client.IsConnected());
}

TEST_F(IPClientTest, ConnectToSilentServerGivesUpAfterFiveSeconds)
{
    // The listener's full accept queue leaves the connect hanging until the client's own time-out
    // ends it.
    TSilentListener silent;
    TIPClientBase client;
    TRecorder rec;
    rec.attach(client);
    int timerTicks = 0;
    // The timer shows that events keep being processed while SetActive waits; 30 ticks at 100 ms
    // mean at least 3 seconds of a running loop.
    QTimer ui; // the event loop keeps running while the connect waits
    QObject::connect(&ui, &QTimer::timeout, [&] { ++timerTicks; });
    ui.start(100);
    client.RemoteHost = QStringLiteral("127.0.0.1");
    client.RemotePort = silent.port();
    QElapsedTimer elapsed;
    elapsed.start();
    client.SetActive(true);
    const qint64 ms = elapsed.elapsed();

    EXPECT_FALSE(client.IsConnected());
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(rec.connected, 0);
    // The wait ends near five seconds, with room for scheduling delays.
    EXPECT_GE(ms, 4500);
    EXPECT_LE(ms, 7000);
    EXPECT_GE(timerTicks, 30);
    // The time-out is logged once as 10060, the code that SocketTimeoutError maps to.
    EXPECT_EQ(log.count(QStringLiteral("!!Error: 10060")), 1);
}

TEST_F(IPClientTest, CloseFromAHandlerEndsAWaitingConnectQuietly)
{
    TSilentListener silent;
    TIPClientBase client;
    client.RemoteHost = QStringLiteral("127.0.0.1");
    client.RemotePort = silent.port();
    // Runs from the event loop that SetActive(true) keeps spinning, so the client is closed while
    // its connect is still waiting.
    QTimer::singleShot(500, [&] { client.SetActive(false); });
    QElapsedTimer elapsed;
    elapsed.start();
    client.SetActive(true);
    EXPECT_LT(elapsed.elapsed(), 2500);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_FALSE(client.Connected());
    // A close cuts the wait short without logging an error.
    EXPECT_EQ(log.count(QStringLiteral("!!Error")), 0);
}

TEST_F(IPClientTest, ReconnectsAtTheNextTickAndEveryFiveSecondsWhileFailing)
{
    TIPClientBase client;
    client.Compress = true;
    client.AutoReconnect = true;
    TRecorder rec;
    rec.attach(client);
    connectTo(client, peer);

    // A live link gets keep-alive frames, uncompressed.
    ASSERT_TRUE(peer.waitReceived(7, 6000));
    // Keep-alive frames arrive within six seconds and are sent uncompressed even though Compress
    // is on.
    EXPECT_EQ(peer.received().left(7), hex("0D 53 65 6E 64 4F 4B"));

    QElapsedTimer sinceClose;
    sinceClose.start();
    peer.closeClient();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.disconnected == 1; }, 2000));
    EXPECT_FALSE(client.IsConnected());
    // IsConnected reflects the live socket, while Connected reflects what was requested; after an
    // explicit close both are false.
    EXPECT_TRUE(client.Connected()); // a lost link keeps the flag
    // The second accept must come within 5.5 seconds of the close.
    ASSERT_TRUE(peer.waitAccepted(2, 6000));
    EXPECT_LE(sinceClose.elapsed(), 5500);
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.IsConnected() && rec.connected == 2; }, 2000));

    // Server gone: each tick tries once and is refused.
    const quint16 port = peer.port();
    peer.stop();
    QList<qint64> attempts;
    QElapsedTimer clock;
    clock.start();
    int seen = log.count(QStringLiteral("!!Error: 10061"));
    // Each refused attempt logs one 10061 line. Its time is recorded when the line is first seen,
    // polling every 50 ms.
    while (clock.elapsed() < 11500) {
        QTest::qWait(50);
        const int now = log.count(QStringLiteral("!!Error: 10061"));
        for (; seen < now; ++seen)
            attempts << clock.elapsed();
    }
    ASSERT_GE(attempts.size(), 2) << "port " << port;
    EXPECT_LE(attempts.size(), 3);
    // The first retry falls within one interval of the server going away, and consecutive retries
    // come about five seconds apart, so 11.5 seconds hold two or three of them.
    EXPECT_LE(attempts[0], 5600);
    EXPECT_GE(attempts[1] - attempts[0], 4500);
    EXPECT_LE(attempts[1] - attempts[0], 6000);
    EXPECT_FALSE(client.IsConnected());
}

TEST_F(IPClientTest, ExplicitCloseOfALostLinkStopsReconnecting)
{
    TIPClientBase client;
    client.AutoReconnect = true;
    TRecorder rec;
    rec.attach(client);
    connectTo(client, peer);
    peer.closeClient();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.disconnected == 1; }, 2000));
    // SetActive(false) on a lost link clears Connected(), and no new connect reaches the peer in
    // the following six seconds.
    client.SetActive(false);
    EXPECT_FALSE(client.Connected());
    QTest::qWait(6000);
    EXPECT_EQ(peer.accepted(), 1);
    EXPECT_FALSE(client.IsConnected());
}

TEST_F(IPClientTest, CloseAndReconnectRaiseEachNotificationOncePerLink)
{
    TIPClientBase client;
    TRecorder rec;
    rec.attach(client);
    connectTo(client, peer);
    // Closing from this side clears both flags at once. The disconnect notification may come
    // later, so it is waited for.
    client.SetActive(false);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_FALSE(client.Connected());
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.disconnected == 1; }, 2000));
    connectTo(client, peer);
    peer.send("againSendOK");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rec.payloads.isEmpty(); }, 2000));
    // The same client object connects again. Each link raises one connect notification, and the
    // client's own close raised exactly one disconnect.
    EXPECT_EQ(rec.connected, 2);
    EXPECT_EQ(rec.disconnected, 1);
    EXPECT_EQ(rec.payloads, QList<QByteArray>{"again"});
}

TEST_F(IPClientTest, NotConnectedErrorIsSilentOtherErrorsLogOneLine)
{
    TIPClientBase client;
    // Sending with no link logs a plain failure line and no "!!Error" line.
    client.SendData("nobody listens"); // error 10057 internally
    EXPECT_EQ(log.count(QStringLiteral("!!Error")), 0);
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Send Data failed")});

    const quint16 port = peer.port();
    peer.stop();
    client.RemoteHost = QStringLiteral("127.0.0.1");
    client.RemotePort = port;
    // With the server stopped, the connect is refused and logged once.
    client.SetActive(true);
    EXPECT_FALSE(client.IsConnected());
    const QStringList errors = log.messages().filter(QStringLiteral("!!Error: "));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("!!Error: 10061"))) << errors[0].toStdString();
    // The code runs straight into the rest of the text, with no space between them.
    EXPECT_FALSE(errors[0].startsWith(QStringLiteral("!!Error: 10061 "))); // no separator
}

TEST_F(IPClientTest, HandlerMayWaitForMoreDataOnTheSameLink)
{
    // A handler that blocks in a nested wait (as a request does) still receives the
    // frames that arrive meanwhile.
    TIPClientBase client;
    QList<QByteArray> seen;
    bool nestedGotReply = false;
    client.OnRecvData = [&](TIPClientBase *, const QString &, int, QByteArrayView data) {
        seen << data.toByteArray();
        if (data == "question") {
            peer.send("replySendOK");
            // qWaitFor inside the handler runs the event loop, so the reply frame is delivered
            // re-entrantly while the first handler call is still on the stack.
            nestedGotReply = QTest::qWaitFor([&] { return seen.contains("reply"); }, 3000);
        }
    };
    connectTo(client, peer);
    peer.send("questionSendOK");
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() >= 2; }, 4000));
    EXPECT_TRUE(nestedGotReply);
    EXPECT_EQ(seen, (QList<QByteArray>{"question", "reply"}));
}

TEST_F(IPClientTest, HandlerMayDeleteTheConnection)
{
    auto *client = new TIPClientBase;
    int calls = 0;
    client->OnRecvData = [&](TIPClientBase *sender, const QString &, int, QByteArrayView) {
        ++calls;
        // Deleting the sender inside the handler must stop delivery, so the second frame from the
        // same segment never reaches a handler.
        delete sender;
    };
    connectTo(*client, peer);
    peer.send("oneSendOKtwoSendOK");
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, 2000));
    QTest::qWait(100);
    EXPECT_EQ(calls, 1);
}
