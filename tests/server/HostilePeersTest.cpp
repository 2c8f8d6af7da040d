// The desk against hostile and broken peers, as a separate process on loopback: what it
// writes to its log, how much it inflates, how many descriptors and how much memory a
// peer can make it hold, and whether a normal login still gets through meanwhile.
#include "WireTestSupport.h"
#include "net/Framing.h"
#include "support/DemoServerProcess.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>
#include <arpa/inet.h>
#include <cerrno>
#include <gtest/gtest.h>
#include <array>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using testsupport::DemoServerProcess;
using namespace wire;

namespace {

QString practiceUser() { return DemoServerProcess::SeedValue("Account.practice", "CustId"); }
QString practicePassword() { return DemoServerProcess::SeedValue("Account.practice", "Password"); }

// One field of /proc/PID/status in kB ("VmRSS").
qint64 statusKb(qint64 pid, const char *field)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression re(QStringLiteral("^%1:\\s+(\\d+)").arg(QLatin1String(field)), QRegularExpression::MultilineOption);
    const auto m = re.match(QString::fromLatin1(f.readAll()));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

// Processor seconds (user + system) the process has used.
double cpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

qint64 logSize(const DemoServerProcess &server)
{
    return QFileInfo(server.LogFile()).size();
}

// Waits (processing nothing else) for the time to pass.
void pause(int ms)
{
    QThread::msleep(ulong(ms));
}

// A plain socket that connects from a chosen loopback address and never reads unless
// asked: the shape of a peer that holds the desk's resources.
class RawPeer
{
public:
    RawPeer(const char *from, quint16 port, int receiveBuffer = 0)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr *>(&remote), sizeof remote) == 0;
    }
    ~RawPeer() { ::close(m_fd); }
    bool Connected() const { return m_connected; }
    bool Send(const QByteArray &bytes) { return ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size(); }
    // Sends what the kernel takes within the time without blocking; the bytes sent.
    qint64 SendSome(const QByteArray &bytes, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        qint64 sent = 0;
        while (sent < bytes.size() && clock.elapsed() < timeoutMs) {
            const ssize_t n = ::send(m_fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                sent += n;
            else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                break;
            else
                QThread::msleep(5);
        }
        return sent;
    }
    // Waits until the desk has sent this many frames (-1: closed or timed out first).
    int WaitFrames(int count, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        int seen = 0;
        while (seen < count && clock.elapsed() < timeoutMs) {
            const int n = ReadFrames();
            if (n < 0)
                return -1;
            seen += n;
            if (seen < count)
                QThread::msleep(5);
        }
        return seen >= count ? seen : -1;
    }
    // True when the desk has closed the connection (reads and drops whatever came first).
    bool ClosedByPeer(int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        char buf[65536];
        while (clock.elapsed() <= timeoutMs) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) {
                const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
                if (n <= 0)
                    return true;
            }
        }
        return false;
    }
    // True when the desk has closed or reset the connection, without reading anything
    // (what it sent stays unread, as with a peer that never reads).
    bool HungUpWithoutReading(int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() <= timeoutMs) {
            pollfd p{m_fd, POLLRDHUP, 0};
            if (::poll(&p, 1, 20) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)))
                return true;
        }
        return false;
    }
    // Reads what is there; returns the number of frame markers seen (-1: closed).
    int ReadFrames()
    {
        char buf[65536];
        int frames = 0;
        while (true) {
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0)
                return -1;
            if (n < 0)
                return frames;
            m_tail.append(buf, n);
            qsizetype at;
            while ((at = m_tail.indexOf("SendOK")) >= 0) {
                ++frames;
                m_tail.remove(0, at + 6);
            }
            if (m_tail.size() > 8)
                m_tail.remove(0, m_tail.size() - 8);
        }
    }

private:
    int m_fd = -1;
    bool m_connected = false;
    QByteArray m_tail;
};

// Logs in the practice account on a fresh link; the time it took, or -1 on failure.
qint64 timedLogin(quint16 port, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    TLink link;
    if (!link.Connect("127.0.0.1", port))
        return -1;
    const qint16 code = link.Request(306, Encode(kCustomer, {{"CustId", practiceUser()}, {"password", Digest(practicePassword())},
                                                            {"itype", 0}}), timeoutMs).code;
    return code == 103 ? clock.elapsed() : -1;
}

// A bar-history request (code 100) for a symbol and period.
QByteArray historyRequest(const char *symbol, qint32 period)
{
    QByteArray record(148, '\0');
    record.replace(68, int(qstrlen(symbol)), symbol);
    record.replace(80, 4, I32(period));
    record.replace(84, 4, I32(4));
    record.replace(88, 4, I32(8));
    return I32(100) + record;
}

// The time one bar-history request takes on a fresh link, or -1.
qint64 timedHistory(quint16 port, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    TLink link;
    if (!link.Connect("127.0.0.1", port))
        return -1;
    link.SendRaw(Frame(historyRequest("EURUSD", 60)));
    QByteArray answer;
    return link.NextPayload(answer, timeoutMs) ? clock.elapsed() : -1;
}

// A login request whose frame declares (and truly inflates to) about 64 MiB: 65 KB on the wire.
const QByteArray &inflateBomb()
{
    static const QByteArray frame = [] {
        const QByteArray name(64 * 1024 * 1024 - 4096, 'A');
        return Frame(TradingPayload(7, 306, Encode(kCustomer, {{"CustId", name}, {"password", "x"}}))) + "SendOK";
    }();
    return frame;
}

} // namespace

TEST(HostilePeers, PeerValuesReachTheLogCutShort)
{
    DemoServerProcess server;
    // Failed logins neither close the link nor wait here.
    ASSERT_TRUE(server.Start({"--max-failed-logins", "0", "--failed-login-delay", "0"}));
    const qint64 before = logSize(server);
    TLink link;
    ASSERT_TRUE(link.Connect("127.0.0.1", server.TradePort()));
    // Refused logins with long names, one a line of its own in the log.
    const QString longName = QString(12 * 1024, QLatin1Char('N')) + QStringLiteral("\r\nforged log line");
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(link.Request(306, Encode(kCustomer, {{"CustId", longName}, {"password", "x"}})).code, 102);
    QFile log(server.LogFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    const qint64 grown = logSize(server) - before;
    EXPECT_LT(grown, 8 * 1024) << "20 refused logins wrote " << grown << " bytes";
    EXPECT_FALSE(text.contains(QByteArray(200, 'N')));
    EXPECT_FALSE(text.contains("\r\nforged log line"));
    EXPECT_TRUE(text.contains("(12305 chars)")) << "the full length is noted";
}

TEST(HostilePeers, InflateBombsAreRefusedBeforeInflatingAndLoginsStayFast)
{
    DemoServerProcess server;
    ASSERT_TRUE(server.Start());
    const QByteArray &bomb = inflateBomb();
    ASSERT_LT(bomb.size(), 80 * 1024);
    const qint64 logBefore = logSize(server);
    // A hundred bombs without logging in, over as many connections as it takes: each link
    // is cut off after a few unusable frames.
    std::vector<std::unique_ptr<RawPeer>> peers;
    int sent = 0;
    while (sent < 100) {
        peers.push_back(std::make_unique<RawPeer>("127.0.0.5", server.TradePort()));
        ASSERT_TRUE(peers.back()->Connected());
        for (int i = 0; i < 10 && sent < 100; ++i, ++sent)
            if (!peers.back()->Send(bomb))
                break;
    }
    const qint64 loginMs = timedLogin(server.TradePort());
    ASSERT_GE(loginMs, 0) << "the practice login failed during the flood";
    EXPECT_LT(loginMs, 3000) << "a normal login took " << loginMs << " ms";
    pause(300);
    EXPECT_LT(statusKb(server.Pid(), "VmHWM"), 200 * 1024) << "the desk inflated the bombs";
    QFile log(server.LogFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll().mid(logBefore);
    EXPECT_TRUE(text.contains("over the limit of 16384 bytes")) << text.left(2000).toStdString();
    EXPECT_TRUE(text.contains("unusable frames, closing the link"));
    EXPECT_LT(text.size(), 64 * 1024);
}

TEST(HostilePeers, ConnectionsPerAddressAreLimitedAndIdleOnesClosed)
{
    DemoServerProcess server;
    server.SetSoftOpenFileLimit(256);
    ASSERT_TRUE(server.Start({"--max-connections-per-address", "20", "--login-timeout", "2", "--idle-timeout", "4"}));
    // The soft open-file limit it was started with was raised to the hard one.
    QFile limits(QStringLiteral("/proc/%1/limits").arg(server.Pid()));
    ASSERT_TRUE(limits.open(QIODevice::ReadOnly));
    const auto m = QRegularExpression(R"(Max open files\s+(\d+)\s+(\d+))").match(QString::fromLatin1(limits.readAll()));
    ASSERT_TRUE(m.hasMatch());
    EXPECT_EQ(m.captured(1), m.captured(2));
    EXPECT_GT(m.captured(1).toLongLong(), 256);

    // A quote client that says nothing, not even keep-alives.
    RawPeer silent("127.0.0.7", server.QuotePort());
    ASSERT_TRUE(silent.Connected());
    std::vector<std::unique_ptr<RawPeer>> crowd;
    for (int i = 0; i < 60; ++i)
        crowd.push_back(std::make_unique<RawPeer>("127.0.0.3", server.TradePort()));
    pause(300);
    int closedAtOnce = 0;
    for (auto &peer : crowd)
        closedAtOnce += peer->ClosedByPeer(0) ? 1 : 0;
    EXPECT_EQ(closedAtOnce, 40) << "only 20 connections of one address may stay";
    // Another address logs in at once.
    const qint64 loginMs = timedLogin(server.TradePort());
    EXPECT_GE(loginMs, 0);
    EXPECT_LT(loginMs, 2000);
    // The 20 that stayed never log in: they are closed after the login time-out, and the
    // silent quote client after the idle time.
    int closedLater = 0;
    for (auto &peer : crowd)
        closedLater += peer->ClosedByPeer(3000) ? 1 : 0;
    EXPECT_EQ(closedLater, 60);
    EXPECT_TRUE(silent.ClosedByPeer(5000));
    QFile log(server.LogFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_EQ(text.count("no login within 2 s, closing the link"), 20);
    EXPECT_EQ(text.count("silent for 4 s, closing the link"), 1);
    EXPECT_EQ(text.count("20 connections from this address are open"), 1) << "refusals are logged once per address";
}

TEST(HostilePeers, AFullDeskWaitsForRoomInsteadOfSpinning)
{
    DemoServerProcess server;
    // 160 descriptors leave room for 96 connections.
    ASSERT_TRUE(server.Start({"--open-file-limit", "160", "--max-connections-per-address", "1000", "--login-timeout", "2"}));
    std::vector<std::unique_ptr<RawPeer>> crowd;
    // More than fit, but not more than the kernel queues for a paused port (so that
    // connecting does not block here).
    for (int i = 0; i < 140; ++i)
        crowd.push_back(std::make_unique<RawPeer>("127.0.0.4", server.TradePort()));
    pause(300);
    const double cpuBefore = cpuSeconds(server.Pid());
    pause(1000);
    const double cpuUsed = cpuSeconds(server.Pid()) - cpuBefore;
    EXPECT_LT(cpuUsed, 0.3) << "the desk used " << cpuUsed << " s of processor in one second while full";
    // Once the idle crowd is timed out, a login gets through.
    const qint64 loginMs = timedLogin(server.TradePort(), 15000);
    EXPECT_GE(loginMs, 0) << "no login while the desk was full";
    QFile log(server.LogFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("connections of the desk are in use"));
}

TEST(HostilePeers, QuoteClientsThatNeverReadHoldLittleMemoryAndAreDropped)
{
    DemoServerProcess server;
    ASSERT_TRUE(server.Start({"--tick-rate", "20000", "--max-behind", "2"}));
    RawPeer reader("127.0.0.1", server.QuotePort());
    ASSERT_TRUE(reader.Connected());
    pause(1000);
    reader.ReadFrames();
    const qint64 idleKb = statusKb(server.Pid(), "VmRSS");

    std::vector<std::unique_ptr<RawPeer>> stalled;
    for (int i = 0; i < 50; ++i) {
        stalled.push_back(std::make_unique<RawPeer>("127.0.0.6", server.QuotePort(), 4096));
        ASSERT_TRUE(stalled.back()->Connected());
    }
    // While they stall, the reader still gets the feed (about 50 packets a second).
    int frames = 0;
    qint64 peakKb = 0;
    for (int i = 0; i < 15; ++i) {
        pause(100);
        const int n = reader.ReadFrames();
        ASSERT_GE(n, 0) << "the reading client was disconnected";
        frames += n;
        peakKb = std::max(peakKb, statusKb(server.Pid(), "VmRSS"));
    }
    EXPECT_GT(frames, 30) << "the reader fell silent while others stalled";
    EXPECT_LT(peakKb - idleKb, 40 * 1024) << "50 stalled clients made the desk grow by " << (peakKb - idleKb) / 1024 << " MB";

    // After two seconds behind they are disconnected, and the memory is given back.
    pause(3500);
    reader.ReadFrames();
    int dropped = 0;
    for (auto &peer : stalled)
        dropped += peer->ClosedByPeer(1000) ? 1 : 0; // reads what was queued up to the close
    EXPECT_EQ(dropped, 50);
    QFile log(server.LogFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The lines about one address are rate-limited: some are summed up.
    EXPECT_GT(log.readAll().count("stayed behind for more than 2 s, disconnected"), 0);
    stalled.clear();
    pause(1000);
    EXPECT_GE(reader.ReadFrames(), 0);
    const qint64 afterKb = statusKb(server.Pid(), "VmRSS");
    EXPECT_LT(afterKb - idleKb, 12 * 1024) << "idle " << idleKb << " kB, after " << afterKb << " kB";
}

// Links that pipeline thousands of requests and never read their answers: a logged-in
// trading link asking for the products again and again, a bar-history link asking for
// bars. Every other link still gets its turn at once, the desk stops reading the flooders
// once their unsent answers pass the cap and drops them when they stay over it.
TEST(HostilePeers, PipelinedRequestsNeitherStallOthersNorGrowTheDesk)
{
    DemoServerProcess server;
    ASSERT_TRUE(server.Start({"--max-behind", "2", "--max-unsent-bytes", "262144"}));
    const qint64 quietLoginMs = timedLogin(server.TradePort());
    ASSERT_GE(quietLoginMs, 0);
    const qint64 idleKb = statusKb(server.Pid(), "VmRSS");

    RawPeer trader("127.0.0.8", server.TradePort(), 4096);
    ASSERT_TRUE(trader.Connected());
    // The live account floods; the practice account is the one that logs in meanwhile.
    const QString liveUser = DemoServerProcess::SeedValue("Account.live", "CustId");
    const QString livePassword = DemoServerProcess::SeedValue("Account.live", "Password");
    ASSERT_TRUE(trader.Send(Frame(TradingPayload(1, 306, Encode(kCustomer, {{"CustId", liveUser},
                                                                           {"password", Digest(livePassword)}, {"itype", 1}})))));
    ASSERT_GT(trader.WaitFrames(1, 5000), 0) << "the flooding link did not get its login answer";
    QByteArray products;
    for (int i = 0; i < 20000; ++i)
        products += Frame(TradingPayload(quint32(10 + i), 2012, {}));
    RawPeer charts("127.0.0.9", server.HistoryPort(), 4096);
    ASSERT_TRUE(charts.Connected());
    QByteArray bars;
    for (int i = 0; i < 5000; ++i)
        bars += Frame(historyRequest("EURUSD", std::array{1, 5, 15, 30, 60}[size_t(i % 5)]));
    const qint64 tradeSent = trader.SendSome(products, 1500);
    const qint64 barsSent = charts.SendSome(bars, 1500);
    EXPECT_GT(tradeSent, 64 * 1024);
    EXPECT_GT(barsSent, 64 * 1024);

    // Others are served at once meanwhile.
    const qint64 loginMs = timedLogin(server.TradePort());
    const qint64 historyMs = timedHistory(server.HistoryPort());
    RecordProperty("quiet_login_ms", int(quietLoginMs));
    RecordProperty("flooded_login_ms", int(loginMs));
    RecordProperty("flooded_history_ms", int(historyMs));
    EXPECT_GE(loginMs, 0);
    EXPECT_LT(loginMs, std::max<qint64>(500, 4 * quietLoginMs)) << "quiet " << quietLoginMs << " ms";
    EXPECT_GE(historyMs, 0);
    EXPECT_LT(historyMs, 1000);
    qint64 peakKb = 0;
    for (int i = 0; i < 10; ++i) {
        pause(100);
        peakKb = std::max(peakKb, statusKb(server.Pid(), "VmRSS"));
    }
    RecordProperty("flooded_growth_kb", int(peakKb - idleKb));
    EXPECT_LT(peakKb - idleKb, 60 * 1024) << "the flooders made the desk grow by " << (peakKb - idleKb) / 1024 << " MB";
    // Over the cap for longer than two seconds: both are dropped.
    EXPECT_TRUE(trader.HungUpWithoutReading(4000));
    EXPECT_TRUE(charts.HungUpWithoutReading(4000));
    QFile log(server.LogFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_EQ(text.count("over 262144 unsent bytes for more than 2 s, closing the link"), 2) << text.right(3000).toStdString();
}

// Commands before login are unusable frames: a link that keeps sending them is closed,
// and so is a session that keeps sending after a second login ended it. Links from one
// address that each stay below the limit still cannot flood the log: past a few lines a
// second per link and per address, lines are counted and summed up.
TEST(HostilePeers, CommandsBeforeLoginAreUnusableAndTheLogIsRateLimited)
{
    DemoServerProcess server;
    ASSERT_TRUE(server.Start());
    const qint64 before = logSize(server);
    RawPeer early("127.0.0.11", server.TradePort());
    ASSERT_TRUE(early.Connected());
    QByteArray commands;
    for (int i = 0; i < 5000; ++i)
        commands += Frame(TradingPayload(quint32(1 + i), 2012, {}));
    early.SendSome(commands, 1000);
    EXPECT_TRUE(early.ClosedByPeer(3000)) << "5000 commands before login did not close the link";

    TLink first, second;
    ASSERT_TRUE(first.Connect("127.0.0.1", server.TradePort()));
    ASSERT_EQ(Login(first, practiceUser(), practicePassword(), 0), 103);
    ASSERT_TRUE(second.Connect("127.0.0.1", server.TradePort()));
    ASSERT_EQ(Login(second, practiceUser(), practicePassword(), 0), 103);
    TMessage kicked;
    ASSERT_TRUE(first.WaitFor(108, kicked));
    for (int i = 0; i < 200 && first.IsConnected(); ++i)
        first.Send(quint32(100 + i), 2012);
    EXPECT_TRUE(first.WaitClosed(3000)) << "the session ended by another login kept being served";

    // 300 links of one address, each with 7 unusable commands (one short of the limit).
    QByteArray seven;
    for (int i = 0; i < 7; ++i)
        seven += Frame(TradingPayload(quint32(1 + i), 2012, {}));
    for (int i = 0; i < 300; ++i) {
        RawPeer peer("127.0.0.12", server.TradePort());
        ASSERT_TRUE(peer.Connected());
        peer.Send(seven);
        peer.WaitFrames(7, 2000);
    }
    pause(300);
    QFile log(server.LogFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll().mid(before);
    RecordProperty("log_growth_bytes", int(text.size()));
    EXPECT_LT(text.size(), 100 * 1024) << "the log grew by " << text.size() << " bytes";
    EXPECT_TRUE(text.contains("lines suppressed")) << text.right(2000).toStdString();
    EXPECT_GT(second.Request(301, practiceUser().toLatin1()).code, 0) << "the second session was not served";
}

// Descriptors: the trading port keeps room whatever the other ports hold; a history link
// that never asks is closed; a link that starts a frame and never ends it (a byte now and
// then) is closed on every port; quote links with keep-alives only and a chart's idle
// history link after its answer stay up.
TEST(HostilePeers, OtherPortsCannotTakeTheTradingPortsRoomAndSlowFramesAreClosed)
{
    DemoServerProcess server;
    // 200 descriptors leave 136 for connections.
    ASSERT_TRUE(server.Start({"--open-file-limit", "200", "--first-request-timeout", "2", "--frame-timeout", "1",
                              "--idle-timeout", "30"}));
    // A chart's history link: asks once, then only keep-alives. A quote link: keep-alives only.
    RawPeer chart("127.0.0.25", server.HistoryPort());
    RawPeer quotes("127.0.0.25", server.QuotePort());
    ASSERT_TRUE(chart.Send(Frame(historyRequest("EURUSD", 60))));
    ASSERT_GT(chart.WaitFrames(1, 5000), 0);
    // Slow frames on every port: four bytes of a frame, then one byte every 300 ms.
    std::vector<std::unique_ptr<RawPeer>> slow;
    for (quint16 port : {server.TradePort(), server.QuotePort(), server.HistoryPort()}) {
        slow.push_back(std::make_unique<RawPeer>("127.0.0.26", port));
        slow.back()->Send(I32(200));
    }
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 3500) {
        pause(300);
        for (auto &peer : slow)
            peer->Send("x");
        chart.Send(QByteArray(kKeepAliveFrame.data(), kKeepAliveFrame.size()));
        quotes.Send(QByteArray(kKeepAliveFrame.data(), kKeepAliveFrame.size()));
        chart.ReadFrames();
        quotes.ReadFrames();
    }
    for (auto &peer : slow)
        EXPECT_TRUE(peer->ClosedByPeer(500)) << "a slow frame kept its link open";
    EXPECT_FALSE(chart.ClosedByPeer(0)) << "the chart's idle history link was closed";
    EXPECT_FALSE(quotes.ClosedByPeer(0)) << "the quote link was closed";
    std::vector<std::unique_ptr<RawPeer>> crowd;
    for (const char *from : {"127.0.0.21", "127.0.0.22", "127.0.0.23", "127.0.0.24"})
        for (int i = 0; i < 40; ++i)
            crowd.push_back(std::make_unique<RawPeer>(from, server.HistoryPort()));
    pause(300);
    const qint64 loginMs = timedLogin(server.TradePort(), 3000);
    EXPECT_GE(loginMs, 0) << "no login while the history port held the descriptors";

    pause(2500);
    int crowdClosed = 0;
    for (auto &peer : crowd)
        crowdClosed += peer->ClosedByPeer(0) ? 1 : 0;
    EXPECT_EQ(crowdClosed, int(crowd.size())) << "history links that never asked stayed open";
}

// An order whose receipt was sent is on disk: killing the desk at once (no chance to
// flush anything) loses none of them.
TEST(Durability, OrdersWithAReceiptSurviveAKillRightAfterIt)
{
    DemoServerProcess server;
    ASSERT_TRUE(server.Start({"--tick-rate", "0"}));
    const QString user = practiceUser();
    QStringList confirmed;
    for (int round = 0; round < 5; ++round) {
        TLink link;
        ASSERT_TRUE(link.Connect("127.0.0.1", server.TradePort()));
        ASSERT_EQ(Login(link, user, practicePassword(), 0), 103);
        link.Send(0, 5301, Encode(kBill, {{"CustId", user}, {"Symbol", "EURUSD"}, {"stype", "MO"}, {"itype", 1}, {"Qty", 1}}));
        TMessage receipt;
        ASSERT_TRUE(link.WaitFor(5302, receipt));
        server.Kill(); // the very moment the receipt is read
        confirmed << QString::fromLatin1(receipt.body.left(12)).remove(QChar(0));
        ASSERT_TRUE(server.Start());
    }
    TLink link;
    ASSERT_TRUE(link.Connect("127.0.0.1", server.TradePort()));
    ASSERT_EQ(Login(link, user, practicePassword(), 0), 103);
    const TMessage open = link.Request(6021, Encode(kBillQuery, {{"BillState", 1}, {"CustId", user}}));
    bool exact = false;
    QStringList held;
    for (const QVariantMap &bill : DecodeAll(kBill, open.body, &exact))
        held << bill.value("BillId").toString();
    for (const QString &billId : confirmed)
        EXPECT_TRUE(held.contains(billId)) << billId.toStdString() << " was confirmed but is gone";
}
