// The whole desk under a heavy quote stream: vantrel-server (its own process, 60
// products, 20,000 ticks a second) and, in this process, the controller logged in with
// 200 open positions. Two phases of the same length (30 s, or VANTREL_BENCH_SECONDS):
//
//   BM_Desk/headless  the controller alone: its tick path with an observer that
//                     recomputes the account when positions moved (the reference)
//   BM_Desk/desk:1    the main window shown offscreen at 1920 x 1080 after its start-up,
//                     with five chart tabs of four panes (MA on the price pane, MACD,
//                     KDJ, RSI) and 1500 bars each, fed every tick as the desk is
//   BM_Desk/desk:2    the same desk with the charts painting every pane whole at each
//                     tick and taking their ranges afresh (how they painted before a tick
//                     repainted only the newest bars), for the before/after figure
//   BM_Desk/desk:3    the desk again (partial repaints), with 200 more positions, each
//                     with a stop and a limit, in the shown chart's symbol, and no order
//                     lines: the reference of the next phase
//   BM_Desk/desk:4    the same desk with the account's orders and alerts on the charts
//                     (600 order lines on the shown chart) and 50 active alerts of that
//                     symbol
//   BM_Desk/desk:5    and besides 50 trailing stops on positions of that symbol (each
//                     stop they move is a change request and a notice of the server)
//
// Reported per phase: ticks received, processor time of this process per tick, the
// longest gap of a 16 ms heartbeat timer (the longest stall of the event loop), the
// resident memory at the end, and the main thread's processor time per second in the
// window's paints, the refresh beats and the tick deliveries (deskload::TEventTimes). The
// summary sets the desk against the headless path of the same run.
#include "BenchSeed.h"
#include "CounterReporter.h"
#include "DeskLoad.h"
#include "LoadClients.h"

#include "app/AppDM.h"
#include "app/OrderBuilder.h"
#include "app/TradingTools.h"
#include "desk/ChartOrderLines.h"
#include "records/PriceMath.h"
#include "trading/PriceAlerts.h"
#include "trading/TrailingStops.h"
#include "chart/QXChartXMng.h"
#include "chart/GP.h"
#include "chart/StockChart.h"
#include "desk/Explorer.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>

namespace {

constexpr int kProducts = 60;
constexpr int kPositions = 200;
constexpr int kCharts = 5;
constexpr int kTickRate = 20000;
constexpr int kLinedPositions = 200;
constexpr int kAlerts = 50;
constexpr int kTrails = 50;
constexpr int kRefreshWaitMs = 2 * TChartOrderLines::kRefreshMs;

double phaseSeconds()
{
    return qEnvironmentVariableIsSet("VANTREL_BENCH_SECONDS") ? loadbench::BenchSeconds() : 30.0;
}

void pause(int ms)
{
    QEventLoop wait;
    QTimer::singleShot(ms, &wait, &QEventLoop::quit);
    wait.exec();
}

bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        pause(20);
    return done();
}

struct TRig
{
    QString dir = testsupport::tempDir();
    QProcess server;
    std::unique_ptr<TAppDM> dm;
    QString error;

    ~TRig()
    {
        dm.reset();
        server.terminate();
        server.waitForFinished(5000);
    }

    bool Start()
    {
        // The desk's files: the indicator library and a four-pane chart template.
        QFile::copy(QStringLiteral(VANTREL_BIN_DIR "/Chart.ind"), dir + QStringLiteral("/Chart.ind"));
        QFile::copy(QStringLiteral(VANTREL_BIN_DIR "/Simplified.lng"), dir + QStringLiteral("/Simplified.lng"));
        QFile tpl(dir + QStringLiteral("/chartind.dat"));
        if (!tpl.open(QIODevice::WriteOnly))
            return false;
        tpl.write("MA\r\nMACD\r\nKDJ\r\nRSI\r\n");
        tpl.close();
        const quint16 trade = testsupport::freePort(), quote = testsupport::freePort(),
                      history = testsupport::freePort(), news = testsupport::freePort();
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start(QStringLiteral(VANTREL_BIN_DIR "/vantrel-server"),
                     {QStringLiteral("--state"), dir + QStringLiteral("/state.sqlite"), QStringLiteral("--seed"),
                      benchseed::WriteSeed(dir, kProducts), QStringLiteral("--trade-port"), QString::number(trade),
                      QStringLiteral("--quote-port"), QString::number(quote), QStringLiteral("--history-port"),
                      QString::number(history), QStringLiteral("--news-port"), QString::number(news),
                      QStringLiteral("--tick-rate"), QString::number(kTickRate), QStringLiteral("--feed-seed"),
                      QStringLiteral("7"), QStringLiteral("--log"), dir + QStringLiteral("/server.log")});
        if (!server.waitForStarted(5000))
            return false;
        TAppDM::TOptions o;
        o.baseDir = dir;
        o.debugMode = true;
        dm = std::make_unique<TAppDM>(o);
        dm->Config.QRV_Host = QStringLiteral("127.0.0.1");
        dm->Config.Trade_Port = trade;
        dm->Config.Tick_Port = quote;
        dm->Config.TickCenter_Host = QStringLiteral("127.0.0.1");
        dm->Config.TickCenter_Port = history;
        int line = 0, serverNo = 0;
        bool loggedIn = false;
        for (int attempt = 0; attempt < 50 && !loggedIn; ++attempt) {
            loggedIn = dm->Login(QStringLiteral("DM000001"), QStringLiteral("demo2026"), 0, line, serverNo, error);
            if (!loggedIn)
                pause(100);
        }
        if (!loggedIn || !dm->LoadAccount(error))
            return false;
        if (dm->Products.Count() != kProducts) {
            error = QStringLiteral("%1 products instead of %2").arg(dm->Products.Count()).arg(kProducts);
            return false;
        }
        return deskload::OpenPositions(*dm, kPositions, 60000, error);
    }
};

TRig *rig = nullptr;
std::unique_ptr<TfrmExplorer> desk;

// One phase: ticks, processor time per tick, the longest stall, the memory.
void measure(benchmark::State &state, TAppDM &dm, bool recalc)
{
    quint64 ticks = 0;
    TTickUpdateObserver counter;
    counter.OnTick = [&](TTickUpdateObserver &, const TTickRecord &tick) {
        ++ticks;
        if (recalc && (dm.OpenBills.Changed || dm.PendBills.Changed))
            dm.Customer.RecalcIfChanged(tick);
        benchmark::DoNotOptimize(dm.Customer.Equity);
    };
    dm.TickContainer.AddFollower(&counter);
    deskload::TStallMeter stalls;
    deskload::TEventTimes events;
    for (auto _ : state) {
        pause(1000); // settle
        ticks = 0;
        const double cpuStart = loadbench::ProcessCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        stalls.Start();
        events.Start();
        pause(int(phaseSeconds() * 1000));
        events.Stop();
        stalls.Stop();
        const double cpu = loadbench::ProcessCpuSeconds() - cpuStart;
        const double wall = clock.elapsed() / 1000.0;
        state.counters["paint_ms_s"] = events.MsPerSecond(deskload::TEventTimes::Paint, wall);
        state.counters["beat_ms_s"] = events.MsPerSecond(deskload::TEventTimes::Beat, wall);
        state.counters["ticks_ms_s"] = events.MsPerSecond(deskload::TEventTimes::Ticks, wall);
        state.SetIterationTime(wall);
        state.counters["ticks_per_s"] = double(ticks) / wall;
        state.counters["ns_per_tick"] = ticks ? cpu * 1e9 / double(ticks) : 0;
        state.counters["cpu"] = cpu / wall;
        state.counters["stall_ms"] = double(stalls.LongestMs());
        state.counters["rss_mb"] = loadbench::ResidentMegabytes();
    }
    dm.TickContainer.RemoveFollower(&counter);
}

// A desk phase, with the paints of the shown chart's panes (whole and partial) per second.
void measureCharts(benchmark::State &state, TAppDM &dm)
{
    vantrel::chart::TQXChartXMng &charts = *desk->Charts();
    const auto count = [&](bool partial) {
        int n = 0;
        for (int i = 0; i < charts.count(); ++i) {
            const vantrel::chart::TGP &chart = *charts.Sheet(i)->Frame()->Chart;
            n += partial ? chart.PartialRenderCount() : chart.PaneRenderCount();
        }
        return n;
    };
    const int paints = count(false), partials = count(true);
    measure(state, dm, false);
    state.counters["chart_paints"] = double(count(false) - paints);
    state.counters["partial_paints"] = double(count(true) - partials);
}

// The positions of a symbol.
QStringList positionsOf(TAppDM &dm, const QString &symbol)
{
    QStringList ids;
    for (const TCustBillItem *b : dm.OpenBills)
        if (b->Symbol == symbol)
            ids << b->BillId;
    return ids;
}

// Opens positions in the shown chart's symbol until it has kLinedPositions more than it
// had, each with a stop and a limit 20 to 120 pips away; the charts lose their lines
// and the desk its order-line bridge.
bool prepareLinedPositions(TAppDM &dm, const QString &symbol, QString &error)
{
    const TProductItem *product = dm.Products.FindProduct(symbol);
    if (!product)
        return false;
    const int wanted = int(positionsOf(dm, symbol).size()) + kLinedPositions;
    for (int attempt = 0; attempt < 5 && positionsOf(dm, symbol).size() < wanted; ++attempt) {
        for (int i = int(positionsOf(dm, symbol).size()); i < wanted; ++i) {
            TOrderRequest request;
            request.sell = i % 2 == 0;
            request.lots = dm.Customer.UnitLots();
            TCustBillItem bill;
            BuildOrder(request, dm.Customer, *product, bill);
            if (!dm.Trading.OpenOrder(bill, error))
                return false;
        }
        waitFor([&] { return positionsOf(dm, symbol).size() >= wanted; }, 20000);
    }
    const QStringList ids = positionsOf(dm, symbol);
    if (ids.size() < wanted) {
        error = QStringLiteral("only %1 positions in %2").arg(ids.size()).arg(symbol);
        return false;
    }
    int k = 0;
    for (const QString &id : ids) {
        const TCustBillItem *position = dm.OpenBills.FindBill(id);
        if (!position || position->Stop != 0)
            continue;
        const double away = (20 + k++ % 100 + product->StopPips + product->LimitPips) * product->dUnit;
        TCustBillItem change;
        change.Assign(*position);
        change.Stop = RoundTo(position->IsBuy() ? product->Bid - away : product->Ask + away, product->Digit);
        change.Limit = RoundTo(position->IsBuy() ? product->Bid + away : product->Ask - away, product->Digit);
        QString msg;
        dm.Trading.ModifyOrder(change, msg); // a refusal (the market ran) leaves a position without them
    }
    return true;
}

void BM_Desk(benchmark::State &state)
{
    if (!rig) {
        state.SkipWithError("no desk");
        return;
    }
    TAppDM &dm = *rig->dm;
    if (state.range(0) == 0) {
        dm.RegisterTickObservers();
        dm.StartQuotes(true);
        measure(state, dm, true);
        // The desk's start-up registers the followers and starts the quotes itself.
        dm.StartQuotes(false);
        for (TCollectionEx *f : std::initializer_list<TCollectionEx *>{&dm.Products, &dm.OpenBills, &dm.PendBills})
            dm.TickContainer.RemoveFollower(f);
        return;
    }
    if (desk) {
        // Phase 2: the same desk, its charts painting whole at every tick.
        vantrel::chart::TQXChartXMng &charts = *desk->Charts();
        for (int i = 0; i < charts.count(); ++i)
            charts.Sheet(i)->Frame()->Chart->SetPartialRepaint(state.range(0) != 2);
        const QString symbol = charts.ActiveChart()->Symbol();
        if (state.range(0) == 3) {
            QString error;
            if (!prepareLinedPositions(dm, symbol, error)) {
                state.SkipWithError(qPrintable(error));
                return;
            }
            delete desk->OrderLines();
            for (int i = 0; i < charts.count(); ++i)
                charts.Sheet(i)->Frame()->Chart->SetPriceLines({});
        }
        if (state.range(0) >= 4) {
            TTradingTools &tools = *desk->Tools();
            const TProductItem *product = dm.Products.FindProduct(symbol);
            QString msg;
            if (state.range(0) == 4) {
                new TChartOrderLines(dm, tools, charts, desk.get());
                for (int k = 0; k < kAlerts; ++k) {
                    const double away = (30 + 4 * k) * product->dUnit;
                    const bool above = k % 2 == 0;
                    tools.Alerts().Add(symbol, TAlertPrice::Bid, above ? TAlertDirection::Above : TAlertDirection::Below,
                                       RoundTo(above ? product->Bid + away : product->Bid - away, product->Digit), QString(),
                                       msg);
                }
            } else {
                const QStringList ids = positionsOf(dm, symbol);
                for (int k = 0; k < kTrails && k < ids.size(); ++k)
                    tools.Trails().SetTrail(ids[k], product->StopPips + 5, msg);
            }
            pause(kRefreshWaitMs);
            const int sent = tools.Trails().ChangesSent();
            state.counters["alerts_active"] = tools.Alerts().ActiveCount();
            state.counters["order_lines"] = double(charts.ActiveChart()->Chart->PriceLines().size());
            QElapsedTimer clock;
            clock.start();
            measureCharts(state, dm);
            state.counters["trail_changes_per_s"] =
                double(tools.Trails().ChangesSent() - sent) / (clock.elapsed() / 1000.0) / kTrails;
            state.counters["alerts_active_end"] = tools.Alerts().ActiveCount();
            return;
        }
        measureCharts(state, dm);
        return;
    }
    desk = std::make_unique<TfrmExplorer>(dm);
    desk->resize(1920, 1080);
    desk->show();
    if (!waitFor([&] { return desk->StartupDone(); }, 10000)) {
        state.SkipWithError("the desk did not start");
        return;
    }
    for (int i = 1; i < kCharts; ++i)
        desk->OpenChartOf(dm.Products.Items(i)->Symbol);
    vantrel::chart::TQXChartXMng &charts = *desk->Charts();
    const auto loaded = [&] {
        if (charts.count() != kCharts)
            return false;
        for (int i = 0; i < charts.count(); ++i)
            if (!charts.Sheet(i)->Frame()->Loaded())
                return false;
        return true;
    };
    if (!waitFor(loaded, 30000)) {
        state.SkipWithError("the five charts did not load");
        return;
    }
    measureCharts(state, dm);
}
BENCHMARK(BM_Desk)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(5)->ArgName("desk")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The order lines, alerts and trails against the same desk without them.
void summarizeTools(const benchreport::TCountersByName &runs)
{
    const auto plain = runs.find("BM_Desk/desk:3/iterations:1/manual_time");
    const auto lined = runs.find("BM_Desk/desk:4/iterations:1/manual_time");
    const auto trailed = runs.find("BM_Desk/desk:5/iterations:1/manual_time");
    if (plain != runs.end() && lined != runs.end()) {
        const double without = plain->second.at("ns_per_tick").value, with = lined->second.at("ns_per_tick").value;
        std::printf("200 lined positions in the shown chart's symbol: %.0f ns per tick without order lines; with %.0f "
                    "lines on the shown chart and %.0f active alerts %.0f ns: %.2fx",
                    without, lined->second.at("order_lines").value, lined->second.at("alerts_active").value, with,
                    without > 0 ? with / without : 0);
        if (trailed != runs.end()) {
            const double all = trailed->second.at("ns_per_tick").value;
            std::printf("; with 50 trails besides %.0f ns: %.2fx (goal <= 1.2x), %.3f changes per trailing position per "
                        "second (at most 1)",
                        all, without > 0 ? all / without : 0, trailed->second.at("trail_changes_per_s").value);
        }
        std::printf("\n");
    }
}

// The summary: the phases set against each other.
void summarize(const benchreport::TCountersByName &runs)
{
    const auto headless = runs.find("BM_Desk/desk:0/iterations:1/manual_time");
    const auto full = runs.find("BM_Desk/desk:1/iterations:1/manual_time");
    summarizeTools(runs);
    if (headless == runs.end() || full == runs.end())
        return;
    const double ref = headless->second.at("ns_per_tick").value, ui = full->second.at("ns_per_tick").value;
    std::printf("\nprocessor time per tick: headless %.0f ns, the whole desk %.0f ns: %.2fx (goal <= 2x)\n", ref, ui,
                ref > 0 ? ui / ref : 0);
    if (const auto before = runs.find("BM_Desk/desk:2/iterations:1/manual_time"); before != runs.end()) {
        const double whole = before->second.at("ns_per_tick").value;
        std::printf("the same desk painting every chart pane whole at each tick: %.0f ns: %.2fx; partial repaints "
                    "take it from %.2fx to %.2fx of the headless path\n",
                    whole, ref > 0 ? whole / ref : 0, ref > 0 ? whole / ref : 0, ref > 0 ? ui / ref : 0);
    }
    std::printf("longest stall of the event loop: headless %.0f ms, the whole desk %.0f ms (goal <= 50 ms)\n",
                headless->second.at("stall_ms").value, full->second.at("stall_ms").value);
    std::printf("resident memory: headless %.0f MB, the whole desk %.0f MB (goal <= 150 MB)\n",
                headless->second.at("rss_mb").value, full->second.at("rss_mb").value);
    const auto &h = headless->second, &d = full->second;
    std::printf("main thread, ms per second: tick deliveries headless %.1f, the whole desk %.1f; the desk's window "
                "paints %.1f, refresh beats %.1f\n",
                h.at("ticks_ms_s").value, d.at("ticks_ms_s").value, d.at("paint_ms_s").value, d.at("beat_ms_s").value);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VANTREL_NO_KEYRING", "1");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    {
        TRig r;
        if (r.Start())
            rig = &r;
        else
            std::fprintf(stderr, "bench_desk_load: %s\n", qPrintable(r.error));
        benchreport::TCounterReporter reporter(summarize);
        benchmark::RunSpecifiedBenchmarks(&reporter);
        desk.reset();
        rig = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
