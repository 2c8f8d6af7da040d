// The desk against hostile and broken peers, as a separate process on loopback: what it
// writes to its log, how much it inflates, how many descriptors and how much memory a
// peer can make it hold, and whether a normal login still gets through meanwhile.
#include "WireTestSupport.h"
#include "support/DemoServerProcess.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>
#include <arpa/inet.h>
#include <gtest/gtest.h>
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
    ASSERT_TRUE(server.Start());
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
    QFile log(server.LogFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll().count("stayed behind for more than 2 s, disconnected"), 50);
    stalled.clear();
    pause(1000);
    EXPECT_GE(reader.ReadFrames(), 0);
    const qint64 afterKb = statusKb(server.Pid(), "VmRSS");
    EXPECT_LT(afterKb - idleKb, 12 * 1024) << "idle " << idleKb << " kB, after " << afterKb << " kB";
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
