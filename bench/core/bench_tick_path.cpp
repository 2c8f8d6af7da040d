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
#include "market/TickContainer.h"
#include "net/Framing.h"
#include "net/PayloadCompression.h"
#include "records/CustBills.h"
#include "records/Customers.h"
#include "records/Products.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>

namespace {

constexpr int kProducts = 60;
constexpr int kPendingOrders = 50;
constexpr int kPacketTicks = 4096; // ticks in the prepared stream

struct TProductSetup
{
    std::string symbol;
    int itype;
    double price;
};

// 60 products: dollar-quoted, dollar-based and crosses that refer to both.
std::vector<TProductSetup> productSetups()
{
    std::vector<TProductSetup> specs;
    for (int i = 0; i < kProducts; ++i) {
        char symbol[9];
        const int itype = i < 36 ? 1 : i < 50 ? 2 : 3;
        std::snprintf(symbol, sizeof symbol, "%s%03d", itype == 1 ? "XUS" : itype == 2 ? "USX" : "CRS", i);
        specs.push_back({symbol, itype, itype == 2 ? 80.0 + i : 1.0 + i * 0.01});
    }
    return specs;
}

// The framed bytes of a stream of quote packets holding ticksPerPacket ticks each.
QByteArray quoteStream(int ticksPerPacket)
{
    const std::vector<TProductSetup> specs = productSetups();
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> pick(0, kProducts - 1);
    std::normal_distribution<double> step(0.0, 0.0002);
    std::vector<double> mids;
    for (const TProductSetup &s : specs)
        mids.push_back(s.price);
    QByteArray stream;
    for (int n = 0; n < kPacketTicks; n += ticksPerPacket) {
        QByteArray body;
        for (int k = 0; k < ticksPerPacket; ++k) {
            const int i = pick(rng);
            mids[size_t(i)] *= 1 + step(rng);
            TTickRecord t{};
            std::memcpy(t.Symbol, specs[size_t(i)].symbol.data(), specs[size_t(i)].symbol.size());
            t.Bid = mids[size_t(i)] * 0.9999;
            t.Ask = mids[size_t(i)] * 1.0001;
            t.High = t.Ask * 1.01;
            t.Low = t.Bid * 0.99;
            t.Direction = 1;
            body.append(reinterpret_cast<const char *>(&t), sizeof t);
        }
        stream += BuildFrame(BuildQuotePayload(TTickContainer::kTickCode, body), true);
    }
    return stream;
}

// Cuts, inflates and splits the stream as the quote connection does (a frame viewed in
// place, a payload of its own); hands each packet on.
template <class Handler>
void decodeStream(TFrameSplitter &splitter, const QByteArray &stream, Handler &&handle)
{
    splitter.Append(stream);
    QByteArrayView frame;
    TQuotePacket packet;
    while (splitter.Next(frame)) {
        QByteArray payload;
        if (!DecompressPayload(frame, payload) || !SplitQuotePayload(payload, packet))
            continue;
        handle(packet);
    }
}

// A busy account: every product, positions and pending orders spread over them.
struct TAccount
{
    explicit TAccount(int positions) : open(false), pending(true)
    {
        const std::vector<TProductSetup> specs = productSetups();
        for (int i = 0; i < kProducts; ++i) {
            TProductItem *p = products.Add();
            p->Symbol = QString::fromStdString(specs[size_t(i)].symbol);
            p->itype = specs[size_t(i)].itype;
            p->Digit = p->itype == 2 ? 3 : 5;
            p->dUnit = p->itype == 2 ? 0.01 : 0.0001;
            p->Bid = specs[size_t(i)].price;
            p->Ask = specs[size_t(i)].price;
            if (p->itype == 3) {
                p->RefSymbol = QString::fromStdString(specs[size_t(36 + i % 14)].symbol);
                p->CurrRefSymbol = QString::fromStdString(specs[size_t(i % 36)].symbol);
            }
            ticks.AddSymbol(p->Symbol, p->Symbol, p->dUnit, 2);
        }
        open.Products = pending.Products = &products;
        auto addBills = [&](TCustBills &list, int count) {
            for (int n = 0; n < count; ++n) {
                const TProductItem *p = products.Items(n % kProducts);
                TCustBillItem *b = list.Add();
                b->BillId = QStringLiteral("B%1").arg(n);
                b->CustId = QStringLiteral("DEMO01");
                b->Symbol = p->Symbol;
                b->itype = n % 2;
                b->OpenPrice = p->Bid;
                b->Amount = 100000;
                b->Qty = 1;
                b->dUnit = p->dUnit;
                b->usedMrg = 1000;
                b->State = list.ExpectedState();
            }
        };
        addBills(open, positions);
        addBills(pending, kPendingOrders);
        customer.CustId = QStringLiteral("DEMO01");
        customer.Balance = 1e6;
        customer.OpenBills = &open;
        customer.PendBills = &pending;
        customer.PendingUsesMargin = true;

        window.OnTick = [this](TTickUpdateObserver &, const TTickRecord &tick) {
            if (open.Changed || pending.Changed)
                customer.RecalcIfChanged(tick);
            benchmark::DoNotOptimize(customer.Equity);
        };
        for (TCollectionEx *f : std::initializer_list<TCollectionEx *>{&products, &open, &pending, &window})
            ticks.AddFollower(f);
    }

    TTickReplay ticks;
    TProducts products;
    TCustBills open, pending;
    TCustomerItem customer;
    TTickUpdateObserver window;
};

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
class TTickPathReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // With --benchmark_repetitions the fastest run counts: on a shared machine the
        // slower ones measure the neighbours.
        for (const Run &r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred)
                continue;
            const double ns = r.GetAdjustedCPUTime() * 1e3 / kPacketTicks; // us -> ns
            const std::string name = r.run_name.str();
            const auto it = m_nsPerTick.find(name);
            if (it == m_nsPerTick.end() || ns < it->second)
                m_nsPerTick[name] = ns;
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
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
