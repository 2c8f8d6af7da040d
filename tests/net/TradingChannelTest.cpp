#include "foundation/Log.h"
#include "net/IPTrading.h"
#include "support/TestSupport.h"
#include "support/TradingPeer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSet>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

using testsupport::TradingPeer;

namespace {

// The outcome of one blocking request: whether it succeeded, plus the answer's code and its own
// copy of the body.
struct Answer { bool ok; qint16 code; QByteArray body; };

// Gives tests a value result in place of Request's output parameters.
Answer request(TIPClientTrading &channel, qint16 code, QByteArrayView body)
{
    // Starts at 0 so the Answer never holds an indeterminate code, even if Request does not write
    // it.
    qint16 respCode = 0;
    QByteArrayView respBody;
    const bool ok = channel.Request(code, body, respCode, respBody);
    // QByteArrayView does not own its bytes, so the body is copied here and the Answer stays valid
    // after later requests.
    return {ok, respCode, respBody.toByteArray()};
}

void connectTo(TIPClientTrading &channel, const TradingPeer &peer)
{
    channel.Compress = true;
    channel.RemoteHost = "127.0.0.1";
    channel.RemotePort = peer.Port();
    channel.SetActive(true);
    // A fatal assertion in a void helper only returns from this helper, so the calling test keeps
    // running even if the connection failed.
    ASSERT_TRUE(channel.IsConnected());
}

int logCount(const QByteArray &needle)
{
    QFile f(LogFileName());
    // Counts every occurrence in the whole file, and an unreadable file counts as 0. Callers
    // compare a count taken before with one taken after, so lines written by earlier runs do not
    // matter.
    return f.open(QIODevice::ReadOnly) ? int(f.readAll().count(needle)) : 0;
}

} // namespace

TEST(TradingChannel, AnswerCarriesCodeAndBody)
{
    // The peer replies with the request's own tag, the code plus one and the body with a prefix,
    // so code 306 with "login" must come back as 307 with "answer:login".
    TradingPeer peer([](TradingPeer &p, const TradingPeer::Received &m) {
        p.Send(m.client, m.tag, qint16(m.code + 1), "answer:" + m.body);
    });
    TIPClientTrading channel;
    connectTo(channel, peer);
    const Answer a = request(channel, 306, "login");
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.code, 307);
    EXPECT_EQ(a.body, "answer:login");
    ASSERT_EQ(peer.Log.size(), 1);
    // The tag must not be 0, because the peer uses tag 0 for messages nobody asked for.
    EXPECT_NE(peer.Log[0].tag, 0u);
    EXPECT_EQ(peer.Log[0].tag, channel.SlotTag(1)) << "the first request uses slot 1";
}

TEST(TradingChannel, NestedRequestsGetTheirOwnAnswersInEitherOrder)
{
    // Runs once with each answer order, to show that the channel matches answers by tag and not by
    // the order they arrive in.
    for (bool innerFirst : {true, false}) {
        SCOPED_TRACE(innerFirst ? "inner answered first" : "outer answered first");
        // Keeps the outer request's client and tag so the peer can answer it later, from inside
        // the inner request's handler.
        TradingPeer::Received outer{};
        TradingPeer peer([&](TradingPeer &p, const TradingPeer::Received &m) {
            if (m.code == 1) {
                outer = m;
                p.Send(m.client, 0, 900, "poke"); // makes the client start a second request
            } else if (m.code == 2) {
                if (innerFirst) {
                    p.Send(m.client, m.tag, 2, "inner");
                    p.Send(outer.client, outer.tag, 1, "outer");
                } else {
                    p.Send(outer.client, outer.tag, 1, "outer");
                    p.Send(m.client, m.tag, 2, "inner");
                }
            }
        });
        TIPClientTrading channel;
        Answer inner{};
        // Starts a second blocking Request on the same channel while the first one is still
        // waiting, so the two requests are nested.
        channel.OnMessage = [&](TIPClientTrading *sender, qint16 code, QByteArrayView) {
            if (code == 900)
                inner = request(*sender, 2, "second");
        };
        connectTo(channel, peer);
        const Answer first = request(channel, 1, "first");
        EXPECT_TRUE(first.ok);
        EXPECT_EQ(first.body, "outer");
        EXPECT_TRUE(inner.ok);
        EXPECT_EQ(inner.body, "inner");
        EXPECT_EQ(inner.code, 2);
    }
}

TEST(TradingChannel, UnaskedLateAndTagZeroPayloadsReachOnMessage)
{
    TradingPeer peer([](TradingPeer &p, const TradingPeer::Received &m) {
        p.Send(m.client, 0, 6600, "notice while waiting"); // tag 0 during a wait
        // The real answer comes after 400 ms, which is well past the 150 ms WaitTimeout, so the
        // request has already given up when it arrives.
        QTimer::singleShot(400, &p, [&p, m] { p.Send(m.client, m.tag, m.code, "late"); });
    });
    TIPClientTrading channel;
    channel.WaitTimeout = 150;
    QList<QPair<qint16, QByteArray>> messages;
    channel.OnMessage = [&](TIPClientTrading *, qint16 code, QByteArrayView body) { messages.append({code, body.toByteArray()}); };
    connectTo(channel, peer);

    QElapsedTimer clock;
    clock.start();
    const Answer a = request(channel, 6021, "q");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.code, 0);
    // A lower bound of 140 ms instead of 150 ms allows for timer slack. The request must have
    // waited out its time-out and not failed at once.
    EXPECT_GE(clock.elapsed(), 140);
    // The tag-0 notice that arrives during the wait is delivered to OnMessage straight away, not
    // held back until the wait ends.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].first, 6600);

    QElapsedTimer wait;
    wait.start();
    // Pumps events for up to 3 s so that the answer sent after 400 ms can arrive.
    while (messages.size() < 2 && wait.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(messages.size(), 2) << "the late answer is passed on as unasked";
    EXPECT_EQ(messages[1].first, 6021);
    EXPECT_EQ(messages[1].second, "late");
}

TEST(TradingChannel, SlotsWrapToZeroAfterNinetyNine)
{
    TradingPeer peer([](TradingPeer &p, const TradingPeer::Received &m) { p.Send(m.client, m.tag, m.code, {}); });
    TIPClientTrading channel;
    connectTo(channel, peer);
    // Slots are taken in turn from 1 to 99. The next request takes slot 0, and the one after that
    // takes slot 1 again.
    for (int i = 1; i <= 99; ++i) {
        ASSERT_TRUE(request(channel, 1, {}).ok);
        ASSERT_EQ(channel.LastSlot(), i);
    }
    ASSERT_TRUE(request(channel, 1, {}).ok);
    EXPECT_EQ(channel.LastSlot(), 0);
    EXPECT_EQ(peer.Log.last().tag, channel.SlotTag(0));
    ASSERT_TRUE(request(channel, 1, {}).ok);
    EXPECT_EQ(channel.LastSlot(), 1);

    // Every slot's tag is distinct and non-zero, so an answer's tag points to exactly one slot and
    // can never be mistaken for tag 0.
    QSet<quint32> tags;
    for (int i = 0; i < TIPClientTrading::PoolSize; ++i)
        tags.insert(channel.SlotTag(i));
    EXPECT_EQ(tags.size(), TIPClientTrading::PoolSize);
    EXPECT_FALSE(tags.contains(0));
}

TEST(TradingChannel, PoolExhaustionFailsTheHundredAndFirstRequest)
{
    // A peer with no handler never answers, so each request holds its slot until it times out.
    TradingPeer peer; // never answers
    TIPClientTrading channel;
    channel.WaitTimeout = 1500;
    connectTo(channel, peer);
    int started = 0;
    bool overflowResult = true;
    // Each call queues the next call on a zero-delay timer before it blocks in request. That timer
    // fires inside the wait's event loop, so all PoolSize requests end up pending at once, one
    // inside the other.
    std::function<void()> startNext = [&] {
        ++started;
        if (started <= TIPClientTrading::PoolSize) {
            QTimer::singleShot(0, [&] { startNext(); });
            request(channel, qint16(started), {});
        } else {
            // By now every slot is taken, so this extra request fails without being sent. After
            // that the pending requests unwind and each one times out.
            overflowResult = request(channel, 999, {}).ok;
        }
    };
    // Counts the error line before the run, so the test checks for exactly one new occurrence.
    const int before = logCount("!!! Error TIPClientTrading Message pool to small");
    startNext();
    EXPECT_FALSE(overflowResult);
    EXPECT_EQ(logCount("!!! Error TIPClientTrading Message pool to small"), before + 1);
    EXPECT_EQ(started, TIPClientTrading::PoolSize + 1);
}

TEST(TradingChannel, PostSendsTagZeroAndFailsWithoutAServer)
{
    TradingPeer peer;
    TIPClientTrading channel;
    connectTo(channel, peer);
    // Post does not wait for an answer. It returns true once the message has been handed over on a
    // connected channel.
    EXPECT_TRUE(channel.Post(6501, {}));
    QElapsedTimer wait;
    wait.start();
    // Pumps events until the posted message reaches the peer, with a 2 s limit.
    while (peer.Log.isEmpty() && wait.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(peer.Log.size(), 1);
    EXPECT_EQ(peer.Log[0].tag, 0u);
    EXPECT_EQ(peer.Log[0].code, 6501);

    // This channel is never activated, and freePort gives a port with no listener, so Post and
    // Request both fail.
    TIPClientTrading orphan;
    orphan.RemoteHost = "127.0.0.1";
    orphan.RemotePort = testsupport::freePort();
    EXPECT_FALSE(orphan.Post(6501, {}));
    // Starts at 5 so the test can see that a failed Request sets the code back to 0.
    qint16 code = 5;
    QByteArrayView body;
    EXPECT_FALSE(orphan.Request(1, {}, code, body));
    EXPECT_EQ(code, 0);
}

TEST(TradingChannel, ProbeServer)
{
    TradingPeer answering([](TradingPeer &p, const TradingPeer::Received &m) {
        // The peer answers only a message with code -1 and a 1024-byte body, which is what
        // ProbeServer is expected to send.
        if (m.code == -1 && m.body.size() == 1024)
            p.Send(m.client, m.tag, -1, {});
    });
    TradingPeer silent;
    TIPClientTrading probe;
    probe.Compress = true;
    probe.WaitTimeout = 1000;
    // Placeholder host and port values, checked afterwards to show that probing another address
    // does not overwrite them.
    probe.RemoteHost = "keep.me";
    probe.RemotePort = 7;
    qint64 elapsed = -1;

    // elapsed receives the round-trip time in milliseconds, which must be below the 1000 ms
    // WaitTimeout.
    EXPECT_TRUE(probe.ProbeServer("127.0.0.1", answering.Port(), elapsed));
    EXPECT_GE(elapsed, 0);
    EXPECT_LT(elapsed, 1000);
    EXPECT_FALSE(probe.IsConnected());
    EXPECT_EQ(probe.RemoteHost, "keep.me");
    EXPECT_EQ(probe.RemotePort, 7);

    QElapsedTimer clock;
    clock.start();
    // A silent peer makes the probe wait out the full WaitTimeout. The bounds of 900 ms and 3000
    // ms allow for timer slack.
    EXPECT_FALSE(probe.ProbeServer("127.0.0.1", silent.Port(), elapsed));
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_GE(elapsed, 900);

    // An empty host or port 0 fails the probe, and the saved host is still left unchanged.
    EXPECT_FALSE(probe.ProbeServer("", answering.Port(), elapsed));
    EXPECT_FALSE(probe.ProbeServer("127.0.0.1", 0, elapsed));
    EXPECT_EQ(probe.RemoteHost, "keep.me");
}

TEST(TradingChannel, ALostLinkEndsTheWaitAtOnce)
{
    // The peer drops every client connection as soon as any message arrives.
    TradingPeer peer([](TradingPeer &p, const TradingPeer::Received &) { p.CloseClients(); });
    TIPClientTrading channel;
    // Because the time-out is 20 s, finishing in under 5 s shows that the wait was ended by the
    // disconnect and not by the time-out.
    channel.WaitTimeout = 20000;
    connectTo(channel, peer);
    QElapsedTimer clock;
    clock.start();
    const Answer a = request(channel, 2041, {});
    EXPECT_FALSE(a.ok);
    EXPECT_LT(clock.elapsed(), 5000) << "the request must not wait out its time-out";
}
