// Quote load: N clients on the quote port while the desk's feed runs at R ticks per second
// in total, for a fixed time (10 s; VANTREL_BENCH_SECONDS changes it); S of the N clients
// never read (a small receive buffer, nothing taken from it). Reported, for the readers:
//   delivered    ticks received by all reading clients together
//   ratio        delivered / (readers x ticks generated): 1.0 means no reader missed a tick
//   lag_ms_avg   how far behind the feed the readers were, averaged over 100 ms samples
//   lag_ms_max   the worst sample of the slowest reader
//   server_cpu   CPU of the desk's thread as a share of one core
//   mem_ratio    resident memory at its peak during the run / before the feed started
//   dropped      clients the desk disconnected for staying behind
// One client's frames are also inflated and checked to be 401 packets of whole ticks.
#include "LoadClients.h"
#include "QuoteService.h"
#include "ServerThread.h"

#include "net/PayloadCompression.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtEndian>
#include <benchmark/benchmark.h>
#include <algorithm>

namespace {

void QuoteLoad(benchmark::State &state)
{
    loadbench::EnsureApplication();
    const int stalledCount = int(state.range(2));
    const int clientCount = int(state.range(0)) - stalledCount;
    const double rate = double(state.range(1));
    QTemporaryDir dir;
    TServerOptions options = loadbench::ServerOptions(dir.path(), 11);
    options.seedFile = QStringLiteral(VANTREL_SOURCE_DIR "/data/demo/seed.ini");
    options.tickRate = 0;
    TServerThread server(options);
    QString error;
    if (!server.Start(&error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    std::vector<loadbench::TClient> clients, stalled;
    if (!loadbench::ConnectAll(clients, clientCount, server.QuotePort())
        || !loadbench::ConnectAll(stalled, stalledCount, server.QuotePort(), 4096)) {
        state.SkipWithError("cannot connect the quote clients");
        return;
    }
    // Wait until the desk has taken every client on.
    for (int i = 0; i < 100; ++i) {
        int accepted = 0;
        server.Call([&](TDemoServer &s) { accepted = s.Quotes().ClientCount(); });
        if (accepted == clientCount + stalledCount)
            break;
        QThread::msleep(20);
    }
    const double idleMegabytes = loadbench::ResidentMegabytes();

    for (auto _ : state) {
        std::vector<quint64> received(clients.size(), 0);
        quint64 badPackets = 0;
        double lagSum = 0, lagMax = 0;
        int lagSamples = 0;
        quint64 startTicks = 0, endTicks = 0;
        double serverCpuStart = 0, serverCpuEnd = 0;
        server.Call([&](TDemoServer &s) {
            startTicks = s.TicksGenerated();
            serverCpuStart = loadbench::ThreadCpuSeconds();
            s.SetTickRate(rate);
        });
        const double processCpuStart = loadbench::ProcessCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        qint64 nextSample = 100;
        qint64 nextKeepAlive = 5000;
        double peakMegabytes = idleMegabytes;
        const qint64 duration = qint64(loadbench::BenchSeconds() * 1000);
        while (clock.elapsed() < duration) {
            loadbench::Pump(clients, 20, [&](size_t i, const QByteArray &frame) {
                if (frame.size() < 4)
                    return;
                const quint32 length = qFromLittleEndian<quint32>(frame.constData());
                received[i] += (length - 5) / 45;
                if (i == 0) {
                    QByteArray payload;
                    if (!DecompressPayload(frame, payload) || payload.size() != qsizetype(length)
                        || qFromLittleEndian<quint16>(payload.constData()) != 401 || (payload.size() - 5) % 45 != 0)
                        ++badPackets;
                }
            });
            if (clock.elapsed() >= nextKeepAlive) {
                nextKeepAlive += 5000;
                loadbench::SendKeepAlives(clients);
            }
            if (clock.elapsed() >= nextSample) {
                nextSample += 100;
                peakMegabytes = std::max(peakMegabytes, loadbench::ResidentMegabytes());
                quint64 generated = 0;
                server.Call([&](TDemoServer &s) { generated = s.TicksGenerated(); });
                const quint64 slowest = *std::min_element(received.begin(), received.end());
                const double lag = double(generated - startTicks - std::min(generated - startTicks, slowest)) / rate * 1000;
                lagSum += lag;
                lagMax = std::max(lagMax, lag);
                ++lagSamples;
            }
        }
        quint64 dropped = 0;
        server.Call([&](TDemoServer &s) {
            s.SetTickRate(0);
            endTicks = s.TicksGenerated();
            serverCpuEnd = loadbench::ThreadCpuSeconds();
            dropped = s.Quotes().ClientsDropped();
        });
        const double wall = clock.elapsed() / 1000.0;
        // Drain what is still on its way.
        QElapsedTimer drain;
        drain.start();
        while (drain.elapsed() < 1000)
            loadbench::Pump(clients, 20, [&](size_t i, const QByteArray &frame) {
                if (frame.size() >= 4)
                    received[i] += (qFromLittleEndian<quint32>(frame.constData()) - 5) / 45;
            });
        quint64 delivered = 0;
        for (quint64 r : received)
            delivered += r;
        const quint64 generated = endTicks - startTicks;
        state.counters["generated_ticks"] = double(generated);
        state.counters["tick_rate"] = double(generated) / wall;
        state.counters["delivered"] = double(delivered);
        state.counters["ratio"] = generated ? double(delivered) / (double(generated) * clientCount) : 0;
        state.counters["lag_ms_avg"] = lagSamples ? lagSum / lagSamples : 0;
        state.counters["lag_ms_max"] = lagMax;
        state.counters["server_cpu"] = (serverCpuEnd - serverCpuStart) / wall;
        state.counters["process_cpu"] = (loadbench::ProcessCpuSeconds() - processCpuStart) / wall;
        state.counters["bad_packets"] = double(badPackets);
        state.counters["stalled"] = double(stalledCount);
        state.counters["dropped"] = double(dropped);
        state.counters["mem_idle_mb"] = idleMegabytes;
        state.counters["mem_peak_mb"] = peakMegabytes;
        state.counters["mem_ratio"] = idleMegabytes > 0 ? peakMegabytes / idleMegabytes : 0;
    }
    loadbench::CloseAll(clients);
    loadbench::CloseAll(stalled);
}

} // namespace

BENCHMARK(QuoteLoad)->ArgNames({"clients", "rate", "stalled"})->Args({200, 20000, 0})->Args({200, 20000, 50})
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();
