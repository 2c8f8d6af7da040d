// Order load: N trading clients, each logged in to an account of its own, sending market
// orders as fast as the receipts come back: open one lot, close it when the receipt
// arrives, open again... for a fixed time (10 s; VANTREL_BENCH_SECONDS changes it) while
// the feed runs at its default rate. Reported:
//   orders_per_s   receipts per second over all clients
//   p50_ms, p99_ms time from sending an order to its receipt
//   refused        receipts that refused the order (expected 0)
//   server_cpu     CPU of the desk's thread as a share of one core
#include "LoadClients.h"
#include "ServerThread.h"

#include "net/Framing.h"
#include "net/PayloadCompression.h"
#include "records/CustBills.h"
#include "records/Customers.h"
#include "foundation/PasswordDigest.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <benchmark/benchmark.h>
#include <algorithm>

namespace {

QString accountId(int i)
{
    // Zero-pads the index to six digits after "BN", so client 7 logs in as "BN000007"; writeSeed
    // and every order frame use the same index, so a client's account matches its position in the
    // clients vector.
    return QStringLiteral("BN%1").arg(i, 6, 10, QLatin1Char('0'));
}

// The shipped demo desk plus one well-funded account per client.
bool writeSeed(const QString &file, int clients)
{
    // The shipped demo seed is copied whole, and one [Account.benchN] section per client is
    // appended with the CustId that accountId gives for N, so every client has a funded account
    // with trading on.
    QFile shipped(QStringLiteral(VANTREL_SOURCE_DIR "/data/demo/seed.ini"));
    QFile out(file);
    if (!shipped.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return false;
    out.write(shipped.readAll());
    for (int i = 0; i < clients; ++i)
        out.write(QStringLiteral("\n[Account.bench%1]\nCustId=%2\nPassword=bench\nitype=0\nCompId=DM\nFirstName=Bench\n"
                                 "Balance=100000000\nLeverage=100\nUnitSize=100000\nbCanTrade=1\nState=1\n")
                      .arg(i)
                      .arg(accountId(i))
                      .toLatin1());
    return true;
}


void OrderLoad(benchmark::State &state)
{
    loadbench::EnsureApplication();
    const int clientCount = int(state.range(0));
    QTemporaryDir dir;
    const TServerOptions options = loadbench::ServerOptions(dir.path(), 13);
    if (!writeSeed(options.seedFile, clientCount)) {
        state.SkipWithError("cannot write the seed file");
        return;
    }
    TServerThread server(options);
    QString error;
    if (!server.Start(&error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    std::vector<loadbench::TClient> clients;
    if (!loadbench::ConnectAll(clients, clientCount, server.TradePort())) {
        state.SkipWithError("cannot connect the trading clients");
        return;
    }
    // Log every client in.
    int loggedIn = 0;
    // Every client sends its login before any reply is read, and the replies are then taken from
    // all clients together.
    for (int i = 0; i < clientCount; ++i) {
        TCustomerItem customer;
        customer.CustId = accountId(i);
        customer.password = PasswordDigest(QStringLiteral("bench"));
        loadbench::SendAll(clients[size_t(i)], loadbench::RequestFrame(quint32(i + 1), 306, customer.Encode()));
    }
    QElapsedTimer wait;
    wait.start();
    // Each decoded frame with code 103 from any client counts toward loggedIn; waiting stops when
    // the count reaches clientCount or after 10 s, and a shortfall skips the benchmark.
    while (loggedIn < clientCount && wait.elapsed() < 10000)
        loadbench::Pump(clients, 50, [&](size_t, const QByteArray &frame) {
            QByteArray payload;
            TTradingPacket packet;
            if (DecompressPayload(frame, payload) && SplitTradingPayload(payload, packet) && packet.code == 103)
                ++loggedIn;
        });
    if (loggedIn < clientCount) {
        state.SkipWithError("not every client could log in");
        return;
    }

    for (auto _ : state) {
        std::vector<qint64> sentAt(clients.size(), 0);
        std::vector<double> latencies;
        latencies.reserve(1 << 20);
        quint64 refused = 0;
        QElapsedTimer clock;
        clock.start();
        double serverCpuStart = 0, serverCpuEnd = 0;
        // The call runs on the desk's thread, so this reads that thread's CPU time; the difference
        // taken after the run gives server_cpu.
        server.Call([&](TDemoServer &) { serverCpuStart = loadbench::ThreadCpuSeconds(); });
        // Each client keeps exactly one order in flight, so one send time per client is enough to
        // time its next receipt.
        for (size_t i = 0; i < clients.size(); ++i) {
            sentAt[i] = clock.nsecsElapsed();
            loadbench::SendAll(clients[i], loadbench::MarketBuyFrame(accountId(int(i))));
        }
        const qint64 duration = qint64(loadbench::BenchSeconds() * 1e9);
        bool stopping = false;
        size_t outstanding = clients.size();
        // After the set duration, up to 5 s more are allowed so that orders already in flight can
        // get their receipts.
        while (outstanding > 0 && clock.nsecsElapsed() < duration + qint64(5e9)) {
            // Once stopping is set, an accepted open still gets its close, so the client ends
            // flat. For example, an open sent at 9.99 s and accepted at 10.01 s sends a close, and
            // the close receipt then retires that client.
            stopping = clock.nsecsElapsed() >= duration;
            loadbench::Pump(clients, 20, [&](size_t i, const QByteArray &frame) {
                QByteArray payload;
                TTradingPacket packet;
                if (!DecompressPayload(frame, payload) || !SplitTradingPayload(payload, packet))
                    return;
                const bool opened = packet.code == 5302 || packet.code == 5303;
                const bool closed = packet.code == 5305 || packet.code == 5306;
                if (!opened && !closed)
                    return;
                // Both accepted and refused receipts count as orders and latencies, in
                // milliseconds since that client's last send.
                latencies.push_back(double(clock.nsecsElapsed() - sentAt[i]) / 1e6);
                const bool done = packet.code == 5302 || packet.code == 5305;
                refused += done ? 0 : 1;
                if (stopping && (closed || !done)) {
                    --outstanding;
                    return;
                }
                sentAt[i] = clock.nsecsElapsed();
                if (packet.code == 5302) {
                    // The first 12 bytes of the body carry the order number, padded with NULs. It
                    // is cut at the first NUL; with no NUL, indexOf gives -1 and left keeps all 12
                    // bytes.
                    const QByteArray number = packet.body.first(12).toByteArray();
                    loadbench::SendAll(clients[i], loadbench::CloseFrame(accountId(int(i)), QString::fromLatin1(number.left(number.indexOf('\0')))));
                } else {
                    // Any receipt other than an accepted open, whether a close or a refusal, leads
                    // to a fresh market buy.
                    loadbench::SendAll(clients[i], loadbench::MarketBuyFrame(accountId(int(i))));
                }
            });
        }
        // The wall time includes any grace period, so orders_per_s is averaged over that time as
        // well.
        const double wall = clock.nsecsElapsed() / 1e9;
        server.Call([&](TDemoServer &) { serverCpuEnd = loadbench::ThreadCpuSeconds(); });
        std::sort(latencies.begin(), latencies.end());
        // Takes index floor(p·n) in the sorted latencies, capped at n−1; with 200 receipts, p99 is
        // element 198 and p50 is element 100. With no receipts the result is 0.
        auto percentile = [&](double p) {
            return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, size_t(p * double(latencies.size())))];
        };
        state.counters["orders"] = double(latencies.size());
        state.counters["orders_per_s"] = double(latencies.size()) / wall;
        state.counters["p50_ms"] = percentile(0.50);
        state.counters["p99_ms"] = percentile(0.99);
        state.counters["refused"] = double(refused);
        state.counters["server_cpu"] = (serverCpuEnd - serverCpuStart) / wall;
    }
    loadbench::CloseAll(clients);
}

} // namespace

// Runs once with 50 clients and reports in seconds of real time.
BENCHMARK(OrderLoad)->Arg(50)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();
