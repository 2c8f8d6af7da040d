// Chart bars.
//
//   BM_HistoryAnswer/bare        copies the 1500 44-byte records of an answer into six
//                                vectors and nothing else (the reference)
//   BM_HistoryAnswer/store       the same answer through the bar store (header check,
//                                decode, price and time checks, order) and its hand-over
//                                to a formula engine (the six chart series)
//   BM_Ticks/alone               the tick path of bench_tick_path (8 ticks a packet, 200
//                                positions): the reference
//   BM_Ticks/five_stores         the same with five open charts (M1, M5, H1, D1, W1 on five
//                                products) whose stores take every tick from the window
//                                observer (the main window hands ticks to its chart
//                                manager) and hand every bar change to their engines
//
// The summary gives each measured run against its reference (fastest of the repetitions
// with --benchmark_repetitions=N).
#include "../core/TickPathBench.h"

#include "FormulaEngine.h"
#include "market/ChartBars.h"
#include "market/ChartData.h"
#include "market/ChartSeries.h"
#include "records/TickClock.h"
#include "support/BarHistoryPeer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTest>
#include <array>
#include <cstdio>
#include <map>
#include <memory>

namespace {

using namespace tickpath;
using chartbars::TBarRecord;

constexpr int kAnswerBars = 1500;

testsupport::BarHistoryPeer &Peer()
{
    static testsupport::BarHistoryPeer peer;
    return peer;
}

// kAnswerBars bars of the period ending at the current bar.
std::vector<TBarRecord> RecentBars(int period)
{
    std::vector<TBarRecord> bars;
    qint64 start = chartbars::BarStart(period, LocalClockSeconds());
    double price = 1.1;
    for (int i = 0; i < kAnswerBars; ++i) {
        bars.push_back({quint32(start), price, price - 0.001, price + 0.002, price + 0.001, 100});
        start = chartbars::BarStart(period, start - 1);
        price *= 0.9999;
    }
    std::reverse(bars.begin(), bars.end());
    return bars;
}

// A store that asked the peer for the symbol's history and received it.
std::unique_ptr<TChartDataContainer> LoadedStore(const QString &symbol, int period)
{
    auto store = std::make_unique<TChartDataContainer>();
    store->Host = QStringLiteral("127.0.0.1");
    store->Port = Peer().Port();
    store->TickSymbol = symbol;
    Peer().AnswerWith(RecentBars(period));
    bool loaded = false;
    store->OnHistoryLoaded = [&loaded](TChartDataContainer *) { loaded = true; };
    store->SetRequest(symbol, period, 5, -5);
    if (!store->RequestHistory() || !QTest::qWaitFor([&] { return loaded; }, 5000))
        return nullptr;
    store->OnHistoryLoaded = nullptr;
    return store;
}

void BM_HistoryAnswerBare(benchmark::State &state)
{
    const QByteArray body = testsupport::BarHistoryPeer::Answer(QStringLiteral("EURUSD"), 1, RecentBars(1));
    std::array<std::vector<double>, 6> columns;
    for (auto _ : state) {
        const qsizetype count = (body.size() - chartbars::kRecordBytes) / chartbars::kBarBytes;
        for (auto &c : columns)
            c.resize(size_t(count));
        const char *p = body.constData() + chartbars::kRecordBytes;
        for (qsizetype i = 0; i < count; ++i, p += chartbars::kBarBytes) {
            quint32 start;
            std::memcpy(&start, p, 4);
            columns[0][size_t(i)] = start;
            for (int k = 1; k < 6; ++k)
                std::memcpy(&columns[size_t(k)][size_t(i)], p + 4 + 8 * (k - 1), 8);
        }
        benchmark::DoNotOptimize(columns[5].data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kAnswerBars);
}

void BM_HistoryAnswerStore(benchmark::State &state)
{
    auto store = LoadedStore(QStringLiteral("EURUSD"), 1);
    if (!store) {
        state.SkipWithError("the store did not load");
        return;
    }
    const QByteArray body = testsupport::BarHistoryPeer::Answer(store->RequestRecord(), RecentBars(1));
    vantrel::formula::TGS engine;
    for (auto _ : state) {
        store->ReceiveHistory(body);
        LoadChartSeries(*store, engine);
        benchmark::DoNotOptimize(engine.BarCount());
    }
    if (store->Count() != kAnswerBars || engine.BarCount() != kAnswerBars)
        state.SkipWithError("the answer was not taken whole");
    state.SetItemsProcessed(state.iterations() * kAnswerBars);
}

// Five open charts: their stores and engines, fed as the chart manager feeds them.
struct TCharts
{
    TCharts()
    {
        const std::vector<TProductSetup> specs = productSetups();
        const int periods[] = {1, 5, 60, 1440, 10080};
        for (int i = 0; i < 5; ++i) {
            auto store = LoadedStore(QString::fromStdString(specs[size_t(i)].symbol), periods[i]);
            if (!store)
                return;
            auto engine = std::make_unique<vantrel::formula::TGS>();
            LoadChartSeries(*store, *engine);
            store->OnBarUpdate = [e = engine.get()](TChartDataContainer *s, const TTickRecord &, bool isNew,
                                                    TChartData *bar) { UpdateChartSeries(*s, *e, *bar, isNew); };
            stores.push_back(std::move(store));
            engines.push_back(std::move(engine));
        }
    }
    bool Ready() const { return stores.size() == 5; }
    void ApplyTick(const TTickRecord &tick)
    {
        for (auto &store : stores)
            store->ApplyTick(tick);
    }

    std::vector<std::unique_ptr<TChartDataContainer>> stores;
    std::vector<std::unique_ptr<vantrel::formula::TGS>> engines;
};

void RunTicks(benchmark::State &state, bool withCharts)
{
    const QByteArray stream = quoteStream(8);
    TAccount account(200);
    std::unique_ptr<TCharts> charts;
    if (withCharts) {
        charts = std::make_unique<TCharts>();
        if (!charts->Ready()) {
            state.SkipWithError("the stores did not load");
            return;
        }
        // The window observer refreshes its views, the chart manager among them.
        account.window.OnTick = [window = account.window.OnTick, c = charts.get()](TTickUpdateObserver &o,
                                                                                  const TTickRecord &tick) {
            window(o, tick);
            c->ApplyTick(tick);
        };
    }
    TFrameSplitter splitter;
    for (auto _ : state) {
        decodeStream(splitter, stream, [&](const TQuotePacket &packet) {
            account.ticks.OnPacket(packet.code, packet.body.data(), int(packet.body.size()));
        });
    }
    state.SetItemsProcessed(state.iterations() * kPacketTicks);
    if (charts) {
        for (const auto &store : charts->stores)
            if (store->LastBar()->LastBid == 0)
                state.SkipWithError("a store saw no tick");
    }
}

void BM_TicksAlone(benchmark::State &state) { RunTicks(state, false); }
void BM_TicksFiveStores(benchmark::State &state) { RunTicks(state, true); }

BENCHMARK(BM_HistoryAnswerBare)->Name("BM_HistoryAnswer/bare")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HistoryAnswerStore)->Name("BM_HistoryAnswer/store")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TicksAlone)->Name("BM_Ticks/alone")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TicksFiveStores)->Name("BM_Ticks/five_stores")->Unit(benchmark::kMicrosecond);

class TRatioReporter : public TFastestRunReporter
{
public:
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const std::map<std::string, double> &best = Fastest();
        const struct { const char *run, *reference, *goal; } pairs[] = {
            {"BM_HistoryAnswer/store", "BM_HistoryAnswer/bare", "at most 1.5x"},
            {"BM_Ticks/five_stores", "BM_Ticks/alone", "at most 1.10x"},
        };
        std::printf("\n%-26s %-24s %10s %10s %8s  %s\n", "run", "reference", "us", "ref us", "ratio", "goal");
        for (const auto &p : pairs) {
            const auto run = best.find(p.run), ref = best.find(p.reference);
            if (run == best.end() || ref == best.end())
                continue;
            std::printf("%-26s %-24s %10.2f %10.2f %7.2fx  %s\n", p.run, p.reference, run->second, ref->second,
                        run->second / ref->second, p.goal);
        }
        const auto alone = best.find("BM_Ticks/alone"), charts = best.find("BM_Ticks/five_stores");
        if (alone != best.end() && charts != best.end())
            std::printf("ticks per second: %.0f alone, %.0f with five charts\n", kPacketTicks * 1e6 / alone->second,
                        kPacketTicks * 1e6 / charts->second);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv); // connections and the peer need the event loop
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
