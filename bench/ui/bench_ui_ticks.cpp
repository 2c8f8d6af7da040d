// The desk's quote views and position grid under a heavy quote stream. The demo desk runs
// on a thread of its own with 60 products and feeds 20,000 ticks per second; the client
// controller logs in over loopback, holds 200 open positions and takes the ticks through
// its real quote connection and tick path. Two phases of the same length (10 s, or
// VANTREL_BENCH_SECONDS):
//
//   BM_TickPath/headless  the controller alone, with a window-like observer that
//                         recomputes the account when positions moved (the reference)
//   BM_TickPath/windows   the same, plus the quote list (60 rows), the rate panel and the
//                         position grid (200 rows) shown offscreen and fed every tick the
//                         way the main window feeds them
//
// Reported per phase: ticks received, processor time of the client's thread per tick,
// repaints per second of each grid (the panel: of its busiest tile), and the longest gap
// of a 16 ms heartbeat timer (the longest stall of the event loop). The summary gives
// the windows' cost per tick as a ratio to the headless cost measured in the same run.
#include "BenchSeed.h"
#include "DemoServer.h"
#include "CounterReporter.h"
#include "DeskLoad.h"
#include "LoadClients.h"
#include "ServerThread.h"

#include "app/AppDM.h"
#include "grids/OrderGridS.h"
#include "grids/RateGrid.h"
#include "grids/RatePanel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>

namespace {

constexpr int kProducts = 60;
constexpr int kPositions = 200;
constexpr double kTickRate = 20000;

struct TRig
{
    QTemporaryDir dir;
    std::unique_ptr<TServerThread> server;
    std::unique_ptr<TAppDM> dm;
    QString error;

    bool Start()
    {
        TServerOptions options;
        options.stateFile = dir.filePath(QStringLiteral("state.sqlite"));
        options.seedFile = benchseed::WriteSeed(dir.path(), kProducts);
        options.distributionFile = dir.filePath(QStringLiteral("Distribution.dst"));
        options.hostB = options.hostA;
        options.tradePort = options.quotePort = options.historyPort = options.newsPort = 0;
        options.tickRate = 0;
        options.feedSeed = 7;
        server = std::make_unique<TServerThread>(options);
        if (!server->Start(&error))
            return false;
        TAppDM::TOptions o;
        o.baseDir = dir.path();
        o.debugMode = true;
        dm = std::make_unique<TAppDM>(o);
        dm->Config.QRV_Host = options.hostA;
        dm->Config.Trade_Port = server->TradePort();
        dm->Config.Tick_Port = server->QuotePort();
        int line = 0, serverNo = 0;
        if (!dm->Login(QStringLiteral("DM000001"), QStringLiteral("demo2026"), 0, line, serverNo, error) || !dm->LoadAccount(error))
            return false;
        if (dm->Products.Count() != kProducts) {
            error = QStringLiteral("%1 products instead of %2").arg(dm->Products.Count()).arg(kProducts);
            return false;
        }
        dm->RegisterTickObservers();
        dm->StartQuotes(true);
        return deskload::OpenPositions(*dm, kPositions, 30000, error);
    }
};

TRig *rig = nullptr;

// The windows of the desk that ticks reach, fed the way the main window feeds them.
struct TWindows
{
    explicit TWindows(TAppDM &dm)
    {
        window.setObjectName(QStringLiteral("BenchDesk"));
        auto *layout = new QHBoxLayout(&window);
        quotes = new TQXRateGrid(&window);
        tiles = new TQXRatePanel(&window);
        positions = new TQXOrderGridS(&window);
        quotes->ApplyStyle();
        positions->ApplyStyle();
        quotes->SetResources(&dm.Resources);
        positions->SetResources(&dm.Resources);
        tiles->SetResources(&dm.Resources);
        positions->Products = &dm.Products;
        quotes->LoadTitles();
        positions->LoadTitles();
        quotes->Bind(&dm.Products);
        tiles->Bind(&dm.Products);
        tiles->SetGroupActive(false);
        positions->Bind(&dm.OpenBills, &dm.Customer);
        layout->addWidget(quotes);
        layout->addWidget(tiles, 1);
        layout->addWidget(positions, 2);
        window.resize(1600, 900);
        window.show();
    }

    void ShowTick(const TTickRecord &tick, TAppDM &dm)
    {
        quotes->ShowTick(tick);
        tiles->ShowTick(tick);
        if (dm.OpenBills.Changed || dm.PendBills.Changed)
            positions->ShowTick(tick);
    }

    QWidget window;
    TQXRateGrid *quotes = nullptr;
    TQXRatePanel *tiles = nullptr;
    TQXOrderGridS *positions = nullptr;
};

void BM_TickPath(benchmark::State &state)
{
    if (!rig) {
        state.SkipWithError("no desk");
        return;
    }
    TAppDM &dm = *rig->dm;
    const bool withWindows = state.range(0) == 1;
    std::unique_ptr<TWindows> windows;
    if (withWindows)
        windows = std::make_unique<TWindows>(dm);
    quint64 ticks = 0;
    TTickUpdateObserver observer;
    observer.OnTick = [&](TTickUpdateObserver &, const TTickRecord &tick) {
        ++ticks;
        if (dm.OpenBills.Changed || dm.PendBills.Changed)
            dm.Customer.RecalcIfChanged(tick);
        if (windows)
            windows->ShowTick(tick, dm);
        benchmark::DoNotOptimize(dm.Customer.Equity);
    };
    dm.TickContainer.AddFollower(&observer);

    deskload::TStallMeter stalls;

    for (auto _ : state) {
        QCoreApplication::processEvents();
        const quint64 paintsQuotes = windows ? windows->quotes->PaintCount() : 0;
        const quint64 paintsTiles = windows ? windows->tiles->MaxTilePaintCount() : 0;
        const quint64 paintsPositions = windows ? windows->positions->PaintCount() : 0;
        rig->server->Call([](TDemoServer &s) { s.SetTickRate(kTickRate); });
        ticks = 0;
        const double cpuStart = loadbench::ThreadCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        stalls.Start();
        // The event loop sleeps between events, as the desk's does.
        QEventLoop loop;
        QTimer::singleShot(int(loadbench::BenchSeconds() * 1000), &loop, &QEventLoop::quit);
        loop.exec();
        stalls.Stop();
        const double cpu = loadbench::ThreadCpuSeconds() - cpuStart;
        const double wall = clock.elapsed() / 1000.0;
        rig->server->Call([](TDemoServer &s) { s.SetTickRate(0); });
        state.SetIterationTime(wall);
        state.counters["ticks"] = double(ticks);
        state.counters["ticks_per_s"] = double(ticks) / wall;
        state.counters["ns_per_tick"] = ticks ? cpu * 1e9 / double(ticks) : 0;
        state.counters["client_cpu"] = cpu / wall;
        state.counters["stall_ms"] = double(stalls.LongestMs());
        if (windows) {
            state.counters["paints_quotes_s"] = double(windows->quotes->PaintCount() - paintsQuotes) / wall;
            state.counters["paints_tile_s"] = double(windows->tiles->MaxTilePaintCount() - paintsTiles) / wall;
            state.counters["paints_positions_s"] = double(windows->positions->PaintCount() - paintsPositions) / wall;
        }
    }
    dm.TickContainer.RemoveFollower(&observer);
    // Let what is still on its way drain before the next phase.
    QEventLoop drain;
    QTimer::singleShot(500, &drain, &QEventLoop::quit);
    drain.exec();
}

BENCHMARK(BM_TickPath)->Arg(0)->Arg(1)->ArgName("windows")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The table, then the windows' cost per tick against the headless path of this run.
// The summary: the phases set against each other.
void summarize(const benchreport::TCountersByName &runs)
{
    const auto headless = runs.find("BM_TickPath/windows:0/iterations:1/manual_time");
    const auto windows = runs.find("BM_TickPath/windows:1/iterations:1/manual_time");
    if (headless == runs.end() || windows == runs.end())
        return;
    const double ref = headless->second.at("ns_per_tick").value;
    const double ui = windows->second.at("ns_per_tick").value;
    std::printf("\nprocessor time per tick: headless %.0f ns, with the windows %.0f ns: %.2fx the headless path (goal <= 1.5x)\n",
                ref, ui, ref > 0 ? ui / ref : 0);
    std::printf("repaints per second: quote list %.1f, busiest tile %.1f, position grid %.1f (goal <= 60)\n",
                windows->second.at("paints_quotes_s").value, windows->second.at("paints_tile_s").value,
                windows->second.at("paints_positions_s").value);
    std::printf("longest stall of the event loop: headless %.0f ms, with the windows %.0f ms (goal <= 50 ms)\n",
                headless->second.at("stall_ms").value, windows->second.at("stall_ms").value);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VANTREL_NO_KEYRING", "1");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    TRig desk;
    if (desk.Start())
        rig = &desk;
    else
        std::fprintf(stderr, "bench_ui_ticks: %s\n", qPrintable(desk.error));
    benchreport::TCounterReporter reporter(summarize);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    rig = nullptr;
    return 0;
}
