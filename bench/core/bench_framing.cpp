// Framing throughput on quote-sized payloads (a 5-byte header and two 45-byte ticks,
// about 100 bytes), against bare zlib:
//   Receive:   splitter + inflate + quote header  vs  memcpy + uncompress
//   RoundTrip: frame (compress) + split + inflate  vs  compress2 + uncompress
// The ratio table at the end divides each pair's time (engine / plain).
#include "../formula/RatioReporter.h"
#include "net/Framing.h"
#include "net/PayloadCompression.h"

#include <QtEndian>
#include <benchmark/benchmark.h>
#include <cstring>
#include <random>
#include <vector>
#include <zlib.h>

namespace {

// Every benchmark reports iterations times kPackets items, so changing this changes both the
// payload set and the items per second of all four runs.
constexpr int kPackets = 256;

// Quote packets with two ticks each: symbol, bid, ask, high, low, time, direction.
std::vector<QByteArray> quotePayloads()
{
    // The fixed seed gives every run the same prices, and so the same payload bytes and compressed
    // sizes.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> move(-0.0005, 0.0005);
    const char *symbols[] = {"EURUSD", "USDJPY", "XAUUSD", "GBPUSD"};
    double price[] = {1.0850, 151.20, 2031.5, 1.2710};
    std::vector<QByteArray> out;
    for (int p = 0; p < kPackets; ++p) {
        // The header is five zero bytes, and its first two take the code 401 in little-endian
        // order. Each payload ends up 5 + 2 × 45 = 95 bytes.
        QByteArray payload(5, '\0');
        qToLittleEndian<quint16>(401, payload.data());
        for (int t = 0; t < 2; ++t) {
            // Packet 0 takes symbols 0 and 1 and packet 1 takes 2 and 3, so each symbol recurs
            // every second packet and its price walks on from where it stopped.
            const int s = (p * 2 + t) % 4;
            price[s] *= 1 + move(rng);
            QByteArray tick(45, '\0');
            // The symbol is copied without its terminator into the zeroed first 8 bytes, and the
            // longest name is 6 bytes.
            std::memcpy(tick.data(), symbols[s], std::strlen(symbols[s]));
            const double values[] = {price[s], price[s] * 1.0002, price[s] * 1.01, price[s] * 0.99};
            // The four doubles fill offsets 8 to 39 in the machine's own byte order, since memcpy
            // does no conversion.
            std::memcpy(tick.data() + 8, values, sizeof values);
            qToLittleEndian<qint32>(1700000000 + p, tick.data() + 40);
            // The byte at offset 44 cycles through -1, 0 and 1 as p goes 0, 1, 2.
            tick[44] = char(p % 3 - 1);
            payload += tick;
        }
        out.push_back(payload);
    }
    return out;
}

const std::vector<QByteArray> &payloads()
{
    // The static local builds the payloads once, and every benchmark shares them, so both sides of
    // each pair work on identical bytes.
    static const std::vector<QByteArray> all = quotePayloads();
    return all;
}

void Receive_engine(benchmark::State &state)
{
    // All 256 compressed frames are built before the timed loop, so framing and compression stay
    // outside the Receive/engine time.
    QByteArray stream;
    for (const QByteArray &p : payloads())
        stream += BuildFrame(p, true);
    TFrameSplitter splitter;
    QByteArrayView frame;
    QByteArray payload;
    for (auto _ : state) {
        // Each iteration appends the whole stream again, and Next is called until it returns
        // false, so the frames of one pass are taken before the next Append.
        splitter.Append(stream);
        while (splitter.Next(frame)) {
            DecompressPayload(frame, payload);
            TQuotePacket packet;
            benchmark::DoNotOptimize(SplitQuotePayload(payload, packet));
        }
    }
    state.SetItemsProcessed(state.iterations() * kPackets);
}

void Receive_plain(benchmark::State &state)
{
    std::vector<QByteArray> streams;
    for (const QByteArray &p : payloads())
        streams.push_back(CompressPayload(p).mid(4));
    // The 4096-byte buffers are far larger than a 95-byte payload or its compressed form.
    // uncompress receives out.size() as its capacity through len.
    QByteArray copy(4096, '\0'), out(4096, '\0');
    for (auto _ : state) {
        for (const QByteArray &s : streams) {
            // Copying each stream first matches the engine side, which moves the bytes into the
            // splitter before inflating.
            std::memcpy(copy.data(), s.data(), size_t(s.size()));
            uLongf len = uLongf(out.size());
            uncompress(reinterpret_cast<Bytef *>(out.data()), &len, reinterpret_cast<const Bytef *>(copy.data()), uLong(s.size()));
            benchmark::DoNotOptimize(len);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPackets);
}

void RoundTrip_engine(benchmark::State &state)
{
    TFrameSplitter splitter;
    QByteArrayView frame;
    QByteArray payload;
    for (auto _ : state) {
        for (const QByteArray &p : payloads()) {
            // Here compression sits inside the timed loop. One frame is appended and one Next
            // follows, so the splitter holds a single frame at a time.
            splitter.Append(BuildFrame(p, true));
            splitter.Next(frame);
            DecompressPayload(frame, payload);
            benchmark::DoNotOptimize(payload.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kPackets);
}

void RoundTrip_plain(benchmark::State &state)
{
    QByteArray packed(4096, '\0'), out(4096, '\0');
    for (auto _ : state) {
        for (const QByteArray &p : payloads()) {
            // packedLen is reset for every packet because compress2 overwrites it with the
            // compressed length, which then becomes uncompress's input size.
            uLongf packedLen = uLongf(packed.size());
            compress2(reinterpret_cast<Bytef *>(packed.data()), &packedLen, reinterpret_cast<const Bytef *>(p.data()),
                      uLong(p.size()), Z_DEFAULT_COMPRESSION);
            uLongf len = uLongf(out.size());
            uncompress(reinterpret_cast<Bytef *>(out.data()), &len, reinterpret_cast<const Bytef *>(packed.data()), packedLen);
            benchmark::DoNotOptimize(len);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPackets);
}

} // namespace

BENCHMARK(Receive_engine)->Name("Receive/engine");
BENCHMARK(Receive_plain)->Name("Receive/plain");
BENCHMARK(RoundTrip_engine)->Name("RoundTrip/engine");
BENCHMARK(RoundTrip_plain)->Name("RoundTrip/plain");

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // This reporter divides each engine time by its plain partner for the closing table.
    vantrel::formula::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
