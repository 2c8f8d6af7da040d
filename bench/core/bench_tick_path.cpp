// The whole tick path without any user interface: framed, compressed quote packets are
// cut from the byte stream, inflated and split (as the quote connection does), then the
// tick container hands each tick to the product list, the open positions, the pending
// orders and a window-like observer that recalculates the account when positions moved.
//
//   BM_BareDecode/<ticks per packet>            framing + inflate + header + tick records
//   BM_FullPath/<ticks per packet>/<positions>  the same bytes through the whole chain
//
// The summary after the table gives ticks per second, the full path's cost relative to
// the bare decode of the same packets, and the cost per tick by number of positions
// (run with --benchmark_repetitions=N to take the fastest of N runs).
#include "TickPathBench.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>

namespace {

using namespace tickpath;

void BM_BareDecode(benchmark::State &state)
{
    const QByteArray stream = quoteStream(int(state.range(0)));
    TFrameSplitter splitter;
    for (auto _ : state) {
        decodeStream(splitter, stream, [](const TQuotePacket &packet) {
            for (qsizetype off = 0; off + TTickContainer::kTickSize <= packet.body.size(); off += TTickContainer::kTickSize) {
                TTickRecord t;
                std::memcpy(&t, packet.body.data() + off, sizeof t);
                benchmark::DoNotOptimize(t);
            }
        });
    }
    state.SetItemsProcessed(state.iterations() * kPacketTicks);
}

void BM_FullPath(benchmark::State &state)
{
    const QByteArray stream = quoteStream(int(state.range(0)));
    TAccount account(int(state.range(1)));
    TFrameSplitter splitter;
    for (auto _ : state) {
        decodeStream(splitter, stream, [&](const TQuotePacket &packet) {
            account.ticks.OnPacket(packet.code, packet.body.data(), int(packet.body.size()));
        });
    }
    state.SetItemsProcessed(state.iterations() * kPacketTicks);
    if (!std::isfinite(account.customer.Equity))
        state.SkipWithError("equity is not finite");
}

BENCHMARK(BM_BareDecode)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullPath)
    ->ArgsProduct({{1, 8}, {20, 200, 2000}})
    ->ArgNames({"ticks_per_packet", "positions"})
    ->Unit(benchmark::kMicrosecond);

// Prints, after the usual table, ticks per second and the ratios the tick path is held to.
class TTickPathReporter : public TFastestRunReporter
{
public:
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const auto &[name, us] : Fastest())
            m_nsPerTick[name] = us * 1e3 / kPacketTicks;
        std::printf("\n%-44s %12s %14s %12s\n", "run", "ns/tick", "ticks/s", "vs bare");
        for (const auto &[name, ns] : m_nsPerTick) {
            double bare = 0;
            const auto slash = name.find("/ticks_per_packet:");
            if (slash != std::string::npos) {
                const std::string per = name.substr(slash + 18, name.find('/', slash + 1) - slash - 18);
                const auto it = m_nsPerTick.find("BM_BareDecode/" + per);
                if (it != m_nsPerTick.end())
                    bare = it->second;
            }
            std::printf("%-44s %12.1f %14.0f", name.c_str(), ns, 1e9 / ns);
            if (bare > 0)
                std::printf(" %11.2fx", ns / bare);
            std::printf("\n");
        }
        for (const char *per : {"1", "8"}) {
            const auto small = m_nsPerTick.find(std::string("BM_FullPath/ticks_per_packet:") + per + "/positions:20");
            const auto large = m_nsPerTick.find(std::string("BM_FullPath/ticks_per_packet:") + per + "/positions:2000");
            if (small != m_nsPerTick.end() && large != m_nsPerTick.end())
                std::printf("cost per tick, 2000 vs 20 positions (%s tick(s)/packet): %.2fx\n", per,
                            large->second / small->second);
        }
    }

private:
    std::map<std::string, double> m_nsPerTick;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv); // the quote connection inside the container is a QObject
    benchmark::Initialize(&argc, argv);
    TTickPathReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
