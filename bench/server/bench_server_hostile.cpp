// A client's login and order round trip on a quiet desk, then with one hostile link of
// each kind running against it (VANTREL_BENCH_SECONDS, 10 s by default):
//   - a link pipelining wrong-password logins (reconnecting whenever it is closed),
//   - a link pipelining commands before login (likewise),
//   - a logged-in link asking for the products again and again, never reading,
//   - a link pipelining bar requests, never reading,
//   - 4 addresses x 50 bar-history links that never ask (keep-alives only),
//   - a slowloris on the trading, quote and bar-history ports (a byte every 200 ms),
//   - a quote client that never reads.
// Reported: login_ms and order_ms (median of the rounds) quiet and hostile, their ratios
// (hostile / quiet; the goal is at most 2) and peak_mb, the largest resident memory of
// the process (desk and benchmark) while the hostile links ran (goal: under 100 MB).
#include "LoadClients.h"
#include "ServerThread.h"

#include "foundation/PasswordDigest.h"
#include "net/Framing.h"
#include "net/PayloadCompression.h"
#include "records/CustBills.h"
#include "records/Customers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Login request with code 306 carrying the account id, the digest of the password (never the
// password itself) and the account type.
QByteArray loginFrame(const QString &custId, const QString &password, quint32 tag = 1, int type = 0)
{
    TCustomerItem customer;
    customer.CustId = custId;
    customer.itype = type;
    customer.password = PasswordDigest(password);
    return loadbench::RequestFrame(tag, 306, customer.Encode());
}

QByteArray historyRequest(const char *symbol, qint32 period)
{
    // A zeroed 152-byte record: a little-endian 100 at offset 0, the symbol at 72, the period at
    // 84 and the values 4 and 8 at 88 and 92. It is framed on its own, without the trading payload
    // wrapper.
    QByteArray record(152, '\0');
    qToLittleEndian<qint32>(100, record.data());
    std::memcpy(record.data() + 4 + 68, symbol, qstrlen(symbol));
    qToLittleEndian<qint32>(period, record.data() + 4 + 80);
    qToLittleEndian<qint32>(4, record.data() + 4 + 84);
    qToLittleEndian<qint32>(8, record.data() + 4 + 88);
    return BuildFrame(record, true);
}

// A blocking-free socket from a chosen loopback address.
int connectFrom(const char *from, quint16 port, int receiveBuffer = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    // Binding a chosen 127.0.0.x source address makes each kind of link appear to the desk as a
    // different client address. Port 0 lets the system pick the source port.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool closedByPeer(int fd)
{
    // Polls without waiting. Only hang-up and error bits count, so unread incoming data does not
    // look like a close.
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

// MSG_DONTWAIT drops whatever does not fit at once, and the result is ignored, so a flood write
// may end partway through a frame.
void sendSome(int fd, const QByteArray &bytes)
{
    (void)::send(fd, bytes.constData(), size_t(bytes.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
}

// One hostile link that floods the same bytes again, reconnecting when it is closed.
struct TFlooder
{
    const char *from;
    quint16 port;
    QByteArray hello; // sent once after connecting
    QByteArray flood; // sent again and again
    // A small receive buffer, so replies the link never reads back up quickly.
    int receiveBuffer = 4096;
    int fd = -1;
    // Each call either reconnects, sending hello, or sends the flood batch once; a reconnecting
    // call sends no flood.
    void Step()
    {
        if (fd >= 0 && closedByPeer(fd)) {
            ::close(fd);
            fd = -1;
        }
        if (fd < 0) {
            fd = connectFrom(from, port, receiveBuffer);
            if (fd >= 0 && !hello.isEmpty())
                sendSome(fd, hello);
            return;
        }
        sendSome(fd, flood);
    }
    ~TFlooder()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The legitimate client: a fresh link, a login, one market order to its receipt.
bool oneRound(quint16 port, double &loginMs, double &orderMs)
{
    // A fresh connection per round. The clock starts after connecting, so login time excludes the
    // TCP handshake.
    std::vector<loadbench::TClient> link;
    if (!loadbench::ConnectAll(link, 1, port))
        return false;
    QElapsedTimer clock;
    clock.start();
    loadbench::SendAll(link[0], loginFrame(QStringLiteral("BN000000"), QStringLiteral("bench")));
    // Frames with any other code are ignored. The first frame with code 103 ends the login timing
    // and triggers the order; the first with 5302 ends the order timing.
    qint16 awaited = 103;
    bool ok = false;
    // Each Pump waits at most 20 ms, and the whole round gives up after 20 s with ok false.
    while (!ok && clock.elapsed() < 20000) {
        loadbench::Pump(link, 20, [&](size_t, const QByteArray &frame) {
            QByteArray payload;
            TTradingPacket packet;
            if (!DecompressPayload(frame, payload) || !SplitTradingPayload(payload, packet) || packet.code != awaited)
                return;
            if (awaited == 103) {
                loginMs = double(clock.nsecsElapsed()) / 1e6;
                clock.restart();
                awaited = 5302;
                loadbench::SendAll(link[0], loadbench::MarketBuyFrame(QStringLiteral("BN000000")));
            } else {
                orderMs = double(clock.nsecsElapsed()) / 1e6;
                ok = true;
            }
        });
    }
    loadbench::CloseAll(link);
    return ok;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    // For an even count this is the upper middle value: 4 values give the third smallest. The
    // vector is taken by value, so sorting leaves the caller's data alone.
    return v[v.size() / 2];
}

void HostileLinks(benchmark::State &state)
{
    loadbench::EnsureApplication();
    QTemporaryDir dir;
    // Prices come from feed seed 13.
    TServerOptions options = loadbench::ServerOptions(dir.path(), 13);
    options.tickRate = 200;
    {
        QFile shipped(QStringLiteral(VANTREL_SOURCE_DIR "/data/demo/seed.ini"));
        QFile out(options.seedFile);
        if (!shipped.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the seed file");
            return;
        }
        out.write(shipped.readAll());
        // Appends the account BN000000 that every round logs in as, with a large balance and
        // trading enabled.
        out.write("\n[Account.bench]\nCustId=BN000000\nPassword=bench\nitype=0\nCompId=DM\nFirstName=Bench\n"
                  "Balance=100000000\nLeverage=100\nUnitSize=100000\nbCanTrade=1\nState=1\n");
    }
    TServerThread server(options);
    QString error;
    if (!server.Start(&error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    // The quiet rounds run before any hostile link exists, and failed quiet rounds are left out of
    // the quiet medians.
    const int rounds = 15;
    for (auto _ : state) {
        std::vector<double> quietLogin, quietOrder, hostileLogin, hostileOrder;
        for (int i = 0; i < rounds; ++i) {
            double l = 0, o = 0;
            if (oneRound(server.TradePort(), l, o)) {
                quietLogin.push_back(l);
                quietOrder.push_back(o);
            }
        }

        // Only the hostile thread writes peakMb, and the main thread reads it after join.
        std::atomic<bool> stop{false};
        std::atomic<double> peakMb{0};
        std::thread hostile([&] {
            // Each flood batch is built once, holding 200 frames, and the whole batch goes out on
            // every Step.
            QByteArray wrongLogins, commands, products, bars, keepAlive(kKeepAliveFrame.data(), kKeepAliveFrame.size());
            for (int i = 0; i < 200; ++i) {
                wrongLogins += loginFrame(QStringLiteral("DM000001"), QStringLiteral("guess%1").arg(i), quint32(i + 1));
                commands += loadbench::RequestFrame(quint32(i + 1), 2012, {});
                products += loadbench::RequestFrame(quint32(i + 1), 2012, {});
                bars += historyRequest("EURUSD", 60);
            }
            std::vector<std::unique_ptr<TFlooder>> flooders;
            flooders.push_back(std::make_unique<TFlooder>(TFlooder{"127.0.0.5", server.TradePort(), {}, wrongLogins}));
            flooders.push_back(std::make_unique<TFlooder>(TFlooder{"127.0.0.6", server.TradePort(), {}, commands}));
            // This link logs in with type 1 before repeating its batch, so its requests arrive
            // after a login.
            flooders.push_back(std::make_unique<TFlooder>(TFlooder{"127.0.0.7", server.TradePort(),
                                                                   loginFrame(QStringLiteral("LV000001"), QStringLiteral("live2026"), 1, 1),
                                                                   products}));
            flooders.push_back(std::make_unique<TFlooder>(TFlooder{"127.0.0.8", server.HistoryPort(), {}, bars}));
            flooders.push_back(std::make_unique<TFlooder>(TFlooder{"127.0.0.9", server.QuotePort(), {}, keepAlive}));
            // idle holds 200 history links from four addresses; slow holds one link per port from
            // one address.
            std::vector<int> idle, slow;
            for (const char *from : {"127.0.0.21", "127.0.0.22", "127.0.0.23", "127.0.0.24"})
                for (int i = 0; i < 50; ++i)
                    idle.push_back(connectFrom(from, server.HistoryPort()));
            for (quint16 port : {server.TradePort(), server.QuotePort(), server.HistoryPort()}) {
                slow.push_back(connectFrom("127.0.0.30", port));
                // Each slow link gets these 4 bytes once and then one byte every 200 ms.
                sendSome(slow.back(), QByteArray("\xC8\0\0\0", 4));
            }
            QElapsedTimer beat;
            beat.start();
            while (!stop) {
                for (auto &f : flooders)
                    f->Step();
                // The slow and idle links are served on a 200 ms beat, while the flooders step on
                // every 5 ms pass.
                if (beat.elapsed() >= 200) {
                    beat.restart();
                    for (int fd : slow)
                        sendSome(fd, "x");
                    for (int fd : idle)
                        sendSome(fd, keepAlive);
                }
                // Resident memory is sampled on every pass, so the peak includes the benchmark's
                // own buffers.
                peakMb = std::max<double>(peakMb, loadbench::ResidentMegabytes());
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            for (int fd : idle)
                ::close(fd);
            for (int fd : slow)
                ::close(fd);
        });
        // Gives the floods one second to build up before the hostile rounds are timed.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000)); // the floods take hold
        QElapsedTimer clock;
        clock.start();
        // Runs for BenchSeconds and for at least 5 rounds, whichever ends later, with a hard stop
        // after 120 s checked after each round.
        while (clock.elapsed() < qint64(loadbench::BenchSeconds() * 1000) || hostileLogin.size() < 5) {
            double l = 0, o = 0;
            if (oneRound(server.TradePort(), l, o)) {
                hostileLogin.push_back(l);
                hostileOrder.push_back(o);
            } else {
                // A failed round counts as the full 20 s limit, so a refused client raises the
                // median instead of disappearing from it.
                hostileLogin.push_back(20000);
                hostileOrder.push_back(20000);
            }
            if (clock.elapsed() > 120000)
                break;
        }
        // The flag ends the hostile loop. The thread closes its idle and slow sockets, and the
        // flooders' destructors close theirs when the thread's vector goes away.
        stop = true;
        hostile.join();
        const double ql = median(quietLogin), qo = median(quietOrder), hl = median(hostileLogin), ho = median(hostileOrder);
        state.counters["login_ms_quiet"] = ql;
        state.counters["login_ms_hostile"] = hl;
        // A ratio of 0 means no quiet round succeeded.
        state.counters["login_ratio"] = ql > 0 ? hl / ql : 0;
        state.counters["order_ms_quiet"] = qo;
        state.counters["order_ms_hostile"] = ho;
        state.counters["order_ratio"] = qo > 0 ? ho / qo : 0;
        state.counters["peak_mb"] = peakMb.load();
    }
}

} // namespace

// One iteration, because the body already repeats its rounds. Real time is used because most of
// the time is spent waiting on sockets and the other thread, not in CPU.
BENCHMARK(HostileLinks)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();
