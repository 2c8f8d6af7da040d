// Login plus the nine-step account load against a local vantrel-server, against the
// same requests sent as bare round trips (no decoding, no controller) on one connection.
#include "app/AppDM.h"
#include "foundation/Codec.h"
#include "foundation/Log.h"
#include "support/DemoServerProcess.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

testsupport::DemoServerProcess *server = nullptr;

QString seed(const char *key) { return testsupport::DemoServerProcess::SeedValue("Account.practice", key); }

// Times the whole client path per iteration: a fresh TAppDM, login with the seeded practice
// account, then LoadAccount. The per-iteration time is what the bare round-trip benchmark is set
// against.
void BM_LoginAndLoad(benchmark::State &state)
{
    TAppDM::TOptions o;
    o.baseDir = testsupport::tempDir();
    o.distributionFile = server->DistributionFile();
    // Each iteration builds its own TAppDM, so the timing covers construction, login and the full
    // account load, with no session carried over.
    for (auto _ : state) {
        TAppDM dm(o);
        int line = 0, serverNo = 0;
        QString msg;
        // If either step fails, it leaves its reason in msg, and that becomes the skip message.
        // The break stops further iterations from timing a session that never loaded.
        if (!dm.Login(seed("CustId"), seed("Password"), 0, line, serverNo, msg) || !dm.LoadAccount(msg)) {
            state.SkipWithError(msg.toStdString().c_str());
            break;
        }
        // Reading the product count keeps the loaded account observable, so the load is not
        // treated as unused work.
        benchmark::DoNotOptimize(dm.Products.Count());
    }
}

// The same round trips: connect, 306 login, then the eight requests of the load.
void BM_BareRoundTrips(benchmark::State &state)
{
    TAppDM::TOptions o;
    o.baseDir = testsupport::tempDir();
    o.distributionFile = server->DistributionFile();
    // The one full login here runs before timing starts. It supplies the customer record, the ids
    // and the host and port that the bare requests reuse.
    TAppDM dm(o);
    int line = 0, serverNo = 0;
    QString msg;
    if (!dm.Login(seed("CustId"), seed("Password"), 0, line, serverNo, msg) || !dm.LoadAccount(msg)) {
        state.SkipWithError("login failed");
        return;
    }
    // Request bodies are encoded once, outside the timed loop, so each iteration pays only for
    // sending and receiving. The two bill queries differ only in BillState, 1 and then 2.
    QByteArray loginBody, openQuery, pendQuery;
    EncodeRequestRecord(dm.Customer, loginBody);
    TCustBill_Query q;
    q.CustId = dm.Customer.CustId;
    q.BillState = 1;
    EncodeRequestRecord(q, openQuery);
    q.BillState = 2;
    EncodeRequestRecord(q, pendQuery);
    const QByteArray custId = Codec::ToCP936(dm.Customer.CustId), compId = Codec::ToCP936(dm.Customer.CompId);
    // Each pair is a request code and its body, sent in this order after the login request; an
    // empty body is sent where the pair gives none.
    const std::pair<qint16, QByteArray> requests[] = {
        {2041, {}}, {2001, "root"}, {301, custId}, {2001, compId}, {2012, {}}, {2501, compId}, {6021, openQuery}, {6021, pendQuery},
    };
    // Each iteration opens its own connection and closes it at the end, so connecting is timed, as
    // it is in the login benchmark.
    for (auto _ : state) {
        TIPClientTrading channel;
        channel.Compress = true;
        channel.WaitTimeout = 5000;
        channel.RemoteHost = dm.Config.QRV_Host;
        channel.RemotePort = dm.Config.Trade_Port;
        channel.SetActive(true);
        qint16 code = 0;
        QByteArrayView body;
        bool ok = channel.Request(306, loginBody, code, body);
        for (const auto &[c, b] : requests)
            ok = ok && channel.Request(c, b, code, body);
        if (!ok) {
            state.SkipWithError("request failed");
            break;
        }
        channel.SetActive(false);
    }
}

// The median statistic sorts a copy and takes index size/2; with four repetitions it takes index
// 2, the upper of the two middle values.
BENCHMARK(BM_LoginAndLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime()->ComputeStatistics("median", [](const std::vector<double> &v) {
    std::vector<double> s = v;
    std::sort(s.begin(), s.end());
    return s[s.size() / 2];
});
BENCHMARK(BM_BareRoundTrips)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    SetLogFileName(testsupport::tempDir() + QStringLiteral("/bench.log"));
    testsupport::DemoServerProcess demo;
    // If the demo server does not start, its output is printed and the process exits with 1 before
    // any benchmark runs.
    if (!demo.Start({QStringLiteral("--tick-rate"), QStringLiteral("0")})) {
        std::fprintf(stderr, "bench_login: the demo server did not start\n%s\n", qPrintable(demo.Output()));
        return 1;
    }
    // Set only after a successful start and before the benchmarks run, since both of them
    // dereference server.
    server = &demo;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
