#pragma once
// The tick path as the benchmarks drive it: a prepared stream of framed, compressed quote
// packets over 60 products, the decoding the quote connection does, and a busy account
// (products, positions, pending orders and a window-like observer) following the ticks.
#include "market/TickContainer.h"
#include "net/Framing.h"
#include "net/PayloadCompression.h"
#include "records/CustBills.h"
#include "records/Customers.h"
#include "records/Products.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace tickpath {

inline constexpr int kProducts = 60;
inline constexpr int kPendingOrders = 50;
inline constexpr int kPacketTicks = 4096; // ticks in the prepared stream

struct TProductSetup
{
    std::string symbol;
    int itype;
    double price;
};

// 60 products: dollar-quoted, dollar-based and crosses that refer to both.
inline std::vector<TProductSetup> productSetups()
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
inline QByteArray quoteStream(int ticksPerPacket)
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


// A console reporter that remembers the fastest run of every benchmark (its adjusted CPU
// time in the benchmark's unit): with --benchmark_repetitions on a shared machine the
// slower runs measure the neighbours.
class TFastestRunReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred)
                continue;
            const double t = r.GetAdjustedCPUTime();
            const auto it = m_fastest.find(r.run_name.str());
            if (it == m_fastest.end() || t < it->second)
                m_fastest[r.run_name.str()] = t;
        }
    }

protected:
    const std::map<std::string, double> &Fastest() const { return m_fastest; }

private:
    std::map<std::string, double> m_fastest;
};

} // namespace tickpath
