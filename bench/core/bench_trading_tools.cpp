// The tick path of a busy account (200 positions, 50 pending orders, 60 products) with
// and without the trading tools following it: 50 price alerts (none reached) and 50
// trailed positions. Events are processed after every packet in both runs, so the
// trailing class's zero-timer work would be counted. The link is not connected: every
// tick runs the trails' filter (the trails have no trigger yet, so each tick of a trailed
// symbol is due) and stops there, before the check and the change that a connected desk
// runs once the price has moved a pip: what is measured is what every tick costs.
//
//   BM_TickPath/tools:0   the account alone
//   BM_TickPath/tools:1   the same with the alerts and the trails
//
// The summary after the table gives the cost per tick with the tools relative to without.
#include "TickPathBench.h"
#include "trading/ClientTrading.h"
#include "trading/PriceAlerts.h"
#include "trading/TrailingStops.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

using namespace tickpath;

constexpr int kPositions = 200;
constexpr int kAlerts = 50;
constexpr int kTrails = 50;

void BM_TickPath(benchmark::State &state)
{
    const QByteArray stream = quoteStream(1);
    TAccount account(kPositions);
    TClientTrading trading;
    trading.Products = &account.products;
    trading.OpenBills = &account.open;
    trading.Customer = &account.customer;
    trading.TickContainer = &account.ticks;
    std::unique_ptr<TPriceAlerts> alerts;
    std::unique_ptr<TTrailingStops> trails;
    if (state.range(0) == 1) {
        for (int i = 0; i < kProducts; ++i)
            account.products.Items(i)->StopPips = 10;
        alerts = std::make_unique<TPriceAlerts>(account.ticks, &account.products);
        trails = std::make_unique<TTrailingStops>(trading);
        QString msg;
        for (int i = 0; i < kAlerts; ++i) {
            const TProductItem *p = account.products.Items(i % kProducts);
            if (!alerts->Add(p->Symbol, TAlertPrice::Bid, TAlertDirection::Above, p->Bid * 10, {}, msg))
                state.SkipWithError(msg.toStdString().c_str());
        }
        for (int i = 0; i < kTrails; ++i)
            if (!trails->SetTrail(account.open.Items(i)->BillId, 20, msg))
                state.SkipWithError(msg.toStdString().c_str());
    }
    TFrameSplitter splitter;
    for (auto _ : state) {
        decodeStream(splitter, stream, [&](const TQuotePacket &packet) {
            account.ticks.OnPacket(packet.code, packet.body.data(), int(packet.body.size()));
            QCoreApplication::processEvents();
        });
    }
    state.SetItemsProcessed(state.iterations() * kPacketTicks);
    if (alerts && alerts->ActiveCount() != kAlerts)
        state.SkipWithError("an alert fired");
}

BENCHMARK(BM_TickPath)->Arg(0)->Arg(1)->ArgName("tools")->Unit(benchmark::kMicrosecond);

class TToolsReporter : public TFastestRunReporter
{
public:
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto without = Fastest().find("BM_TickPath/tools:0");
        const auto with = Fastest().find("BM_TickPath/tools:1");
        if (without == Fastest().end() || with == Fastest().end())
            return;
        std::printf("\nns per tick: %.1f without the tools, %.1f with 50 alerts and 50 trails: %.2fx\n",
                    without->second * 1e3 / kPacketTicks, with->second * 1e3 / kPacketTicks, with->second / without->second);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    TToolsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
