// The table-driven serializer against a hand-written encoder and decoder of the same
// records, field by field in wire order, producing the same bytes: bills and customers,
// collections of 1,000.
//
//   Encode/<record>/engine   TCollectionEx::Encode
//   Encode/<record>/plain    the hand-written encoder
//   Decode/<record>/engine   TCollectionEx::ReadFromBytes into an emptied list
//   Decode/<record>/plain    the hand-written decoder into an emptied list
//
// The summary prints engine / plain for each pair. Both sides convert strings through the
// same code page helpers, so the difference is the walk over the field table.
#include "foundation/Codec.h"
#include "records/CustBills.h"
#include "records/Customers.h"

#include <benchmark/benchmark.h>

#include <QtEndian>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

namespace {

// fill adds this many records to each list, the decode checks require exactly this count, and the
// items per second count records.
constexpr int kRecords = 1000;

// Little-endian writer into a growing byte array.
class TWriter
{
public:
    // TWriter only appends and keeps a reference, so the array must outlive the writer.
    // plainEncode gives it a fresh empty array each call.
    explicit TWriter(QByteArray &out) : m_out(out) {}
    void i32(qint32 v)
    {
        char b[4];
        qToLittleEndian(v, b);
        m_out.append(b, 4);
    }
    void f64(double v)
    {
        char b[8];
        qToLittleEndian(v, b);
        m_out.append(b, 8);
    }
    void str(const QString &s)
    {
        // A string is written as a 4-byte little-endian byte count followed by its CP936 bytes,
        // with no terminator. For example, "DEMO" becomes 04 00 00 00 and then 4 bytes, and an
        // empty string writes only the zero count.
        const QByteArray bytes = Codec::ToCP936(s);
        i32(qint32(bytes.size()));
        m_out.append(bytes);
    }

private:
    QByteArray &m_out;
};

// Little-endian reader with the checks a decoder of outside bytes needs.
class TReader
{
public:
    // m_end points one past the last byte, and every read goes through take, which refuses to step
    // beyond it.
    TReader(const char *data, qsizetype size) : m_p(data), m_end(data + size) {}
    bool AtEnd() const { return m_p == m_end; }
    void i32(int &v) { v = qFromLittleEndian<qint32>(take(4)); }
    void f64(double &v) { v = qFromLittleEndian<double>(take(8)); }
    void str(QString &s)
    {
        const qint32 n = qFromLittleEndian<qint32>(take(4));
        // The length is checked after take(4) has consumed the prefix. A negative count, or one
        // larger than what remains, is rejected here before any conversion.
        if (n < 0 || n > m_end - m_p)
            throw std::runtime_error("bad string length");
        // A zero length gives a null QString and skips FromCP936 altogether.
        s = n == 0 ? QString() : Codec::FromCP936(take(n), n);
    }

private:
    // take returns the current position and advances past n bytes. When too few bytes remain it
    // throws and leaves m_p where it was.
    const char *take(qsizetype n)
    {
        if (m_end - m_p < n)
            throw std::runtime_error("truncated record");
        const char *p = m_p;
        m_p += n;
        return p;
    }
    const char *m_p;
    const char *m_end;
};

// The fields are listed in case-insensitive alphabetical order of their names. registerPair
// compares this encoder's bytes with the serializer's and exits on any difference, so a field
// added or moved must keep the two in the same order.
void EncodeCustBill(const TCustBillItem &r, TWriter &w)
{
    w.str(r.AlertAlias);
    w.str(r.AlertEmail);
    w.i32(r.Amount);
    w.str(r.BillId);
    w.str(r.Checksum);
    w.i32(r.CloseAmount);
    w.f64(r.ClosePrice);
    w.i32(r.CloseQty);
    w.f64(r.Comm);
    w.str(r.CompId);
    w.str(r.CustId);
    w.str(r.CustName);
    w.f64(r.dtOpen);
    w.f64(r.dUnit);
    w.i32(r.FId);
    w.i32(r.itype);
    w.i32(r.Leverage);
    w.f64(r.Limit);
    w.f64(r.MTMpl);
    w.f64(r.OpenPrice);
    w.i32(r.pips);
    w.f64(r.Price);
    w.f64(r.Prms);
    w.i32(r.Qty);
    w.str(r.RefBillId);
    w.f64(r.ReOpenDt);
    w.i32(r.reserved_1);
    w.i32(r.reserved_2);
    w.str(r.reserved_3);
    w.str(r.reserved_4);
    w.f64(r.reserved_5);
    w.f64(r.reserved_6);
    w.i32(r.State);
    w.f64(r.Stop);
    w.i32(r.StopMPips);
    w.str(r.stype);
    w.str(r.Symbol);
    w.i32(r.UnitSize);
    w.f64(r.usedMrg);
    w.f64(r.validDt);
}

// This decoder mirrors EncodeCustBill line for line. A record cut short throws from take and
// propagates out of plainDecode.
void DecodeCustBill(TCustBillItem &r, TReader &in)
{
    in.str(r.AlertAlias);
    in.str(r.AlertEmail);
    in.i32(r.Amount);
    in.str(r.BillId);
    in.str(r.Checksum);
    in.i32(r.CloseAmount);
    in.f64(r.ClosePrice);
    in.i32(r.CloseQty);
    in.f64(r.Comm);
    in.str(r.CompId);
    in.str(r.CustId);
    in.str(r.CustName);
    in.f64(r.dtOpen);
    in.f64(r.dUnit);
    in.i32(r.FId);
    in.i32(r.itype);
    in.i32(r.Leverage);
    in.f64(r.Limit);
    in.f64(r.MTMpl);
    in.f64(r.OpenPrice);
    in.i32(r.pips);
    in.f64(r.Price);
    in.f64(r.Prms);
    in.i32(r.Qty);
    in.str(r.RefBillId);
    in.f64(r.ReOpenDt);
    in.i32(r.reserved_1);
    in.i32(r.reserved_2);
    in.str(r.reserved_3);
    in.str(r.reserved_4);
    in.f64(r.reserved_5);
    in.f64(r.reserved_6);
    in.i32(r.State);
    in.f64(r.Stop);
    in.i32(r.StopMPips);
    in.str(r.stype);
    in.str(r.Symbol);
    in.i32(r.UnitSize);
    in.f64(r.usedMrg);
    in.f64(r.validDt);
}

// Same alphabetical order and the same equality check as the bill encoder. A boolean-looking field
// such as bCanTrade is written as a 4-byte integer.
void EncodeCustomer(const TCustomerItem &r, TWriter &w)
{
    w.str(r.Address);
    w.i32(r.Amount);
    w.str(r.Area);
    w.f64(r.Balance);
    w.str(r.BankCode);
    w.str(r.BankName);
    w.i32(r.bCanFund);
    w.i32(r.bCanTrade);
    w.i32(r.bOnline);
    w.str(r.Checksum);
    w.f64(r.Comm);
    w.f64(r.CommScale);
    w.str(r.CompId);
    w.str(r.Currency);
    w.str(r.CustId);
    w.i32(r.DefaultQty);
    w.f64(r.dtLogin);
    w.f64(r.dtLogout);
    w.f64(r.dtOpen);
    w.str(r.Email);
    w.f64(r.Equity);
    w.str(r.Fax);
    w.str(r.FirstName);
    w.i32(r.iCustId);
    w.str(r.IDCard);
    w.str(r.IPLogin);
    w.i32(r.itype);
    w.str(r.LastName);
    w.i32(r.Leverage);
    w.f64(r.MC);
    w.f64(r.MinMC);
    w.f64(r.Mnmt);
    w.f64(r.MnmtScale);
    w.str(r.Mobile);
    w.f64(r.MTMpl);
    w.f64(r.Netpl);
    w.i32(r.OpenTrades);
    w.str(r.password);
    w.f64(r.Prms);
    w.i32(r.Qty);
    w.i32(r.reserved_1);
    w.i32(r.reserved_2);
    w.str(r.reserved_3);
    w.str(r.reserved_4);
    w.f64(r.reserved_5);
    w.f64(r.reserved_6);
    w.str(r.Sale);
    w.i32(r.State);
    w.str(r.Tel);
    w.i32(r.UnitSize);
    w.f64(r.usblMrg);
    w.f64(r.usblMrgScale);
    w.f64(r.usedMrg);
    w.f64(r.usedMrgScale);
}

// This mirrors EncodeCustomer field for field, and any change to one must be made to the other or
// the decode check fails.
void DecodeCustomer(TCustomerItem &r, TReader &in)
{
    in.str(r.Address);
    in.i32(r.Amount);
    in.str(r.Area);
    in.f64(r.Balance);
    in.str(r.BankCode);
    in.str(r.BankName);
    in.i32(r.bCanFund);
    in.i32(r.bCanTrade);
    in.i32(r.bOnline);
    in.str(r.Checksum);
    in.f64(r.Comm);
    in.f64(r.CommScale);
    in.str(r.CompId);
    in.str(r.Currency);
    in.str(r.CustId);
    in.i32(r.DefaultQty);
    in.f64(r.dtLogin);
    in.f64(r.dtLogout);
    in.f64(r.dtOpen);
    in.str(r.Email);
    in.f64(r.Equity);
    in.str(r.Fax);
    in.str(r.FirstName);
    in.i32(r.iCustId);
    in.str(r.IDCard);
    in.str(r.IPLogin);
    in.i32(r.itype);
    in.str(r.LastName);
    in.i32(r.Leverage);
    in.f64(r.MC);
    in.f64(r.MinMC);
    in.f64(r.Mnmt);
    in.f64(r.MnmtScale);
    in.str(r.Mobile);
    in.f64(r.MTMpl);
    in.f64(r.Netpl);
    in.i32(r.OpenTrades);
    in.str(r.password);
    in.f64(r.Prms);
    in.i32(r.Qty);
    in.i32(r.reserved_1);
    in.i32(r.reserved_2);
    in.str(r.reserved_3);
    in.str(r.reserved_4);
    in.f64(r.reserved_5);
    in.f64(r.reserved_6);
    in.str(r.Sale);
    in.i32(r.State);
    in.str(r.Tel);
    in.i32(r.UnitSize);
    in.f64(r.usblMrg);
    in.f64(r.usblMrgScale);
    in.f64(r.usedMrg);
    in.f64(r.usedMrgScale);
}

// Only some fields are set here, and the rest are encoded with whatever values a newly added item
// holds.
void fill(TCustBills &bills)
{
    for (int i = 0; i < kRecords; ++i) {
        TCustBillItem *b = bills.Add();
        b->BillId = QStringLiteral("VT%1").arg(10000000 + i);
        // CustId cycles through 37 values, so customer strings repeat while each BillId stays
        // unique.
        b->CustId = QStringLiteral("DM%1").arg(100000 + i % 37);
        b->CompId = QStringLiteral("DEMO");
        b->CustName = QStringLiteral("Demo customer %1").arg(i % 37);
        b->Symbol = i % 3 == 0 ? QStringLiteral("EURUSD") : i % 3 == 1 ? QStringLiteral("USDJPY") : QStringLiteral("XAUUSD");
        b->stype = QStringLiteral("MO");
        b->itype = i % 2;
        b->Amount = 100000 * (1 + i % 5);
        b->Qty = 1 + i % 5;
        b->UnitSize = 100000;
        b->OpenPrice = 1.08 + i * 1e-5;
        b->ClosePrice = 1.081 + i * 1e-5;
        // The value has many significant digits, so the byte comparison checks whole doubles
        // rather than round numbers.
        b->MTMpl = -19.999999999997797 + i;
        b->usedMrg = 1080.5 + i;
        b->Comm = -5;
        b->dUnit = 0.0001;
        b->Leverage = 100;
        b->dtOpen = 46000.5 + i * 0.001;
        b->State = 1;
        b->FId = i;
    }
}

void fill(TCustomers &customers)
{
    for (int i = 0; i < kRecords; ++i) {
        TCustomerItem *c = customers.Add();
        c->CustId = QStringLiteral("DM%1").arg(100000 + i);
        c->CompId = QStringLiteral("DEMO");
        // Non-ASCII text makes the CP936 conversion produce multibyte output on both sides.
        c->FirstName = QStringLiteral("演示客户 %1").arg(i);
        c->LastName = QStringLiteral("Trader");
        c->Email = QStringLiteral("trader%1@example.com").arg(i);
        c->Currency = QStringLiteral("USD");
        c->Address = QStringLiteral("1 Harbour Road, Wan Chai");
        c->Balance = 10000 + i;
        c->Equity = 10050.25 + i;
        c->Leverage = 100;
        c->UnitSize = 100000;
        c->itype = i % 2;
        c->bCanTrade = 1;
        c->dtOpen = 45000 + i;
        c->iCustId = i;
    }
}

template <class List, class Item>
QByteArray plainEncode(const List &list, void (*encode)(const Item &, TWriter &))
{
    QByteArray out;
    TWriter w(out);
    for (const Item *item : list)
        encode(*item, w);
    return out;
}

template <class List, class Item>
void plainDecode(List &list, const QByteArray &bytes, void (*decode)(Item &, TReader &))
{
    // Clearing first makes every iteration rebuild the list from empty; otherwise Count would grow
    // and the check after the loop would fail.
    list.Clear();
    TReader in(bytes.constData(), bytes.size());
    // The loop ends only when the reader sits exactly at the end. Trailing bytes that do not form
    // a whole record throw from take.
    while (!in.AtEnd())
        decode(*list.Add(), in);
}

template <class List, class Item>
void registerPair(const char *name, void (*encode)(const Item &, TWriter &), void (*decode)(Item &, TReader &))
{
    // source is static so the capture-less lambdas can reach it after registerPair returns. Each
    // List type has its own copy.
    static List source;
    fill(source);
    const QByteArray engineBytes = source.Encode();
    // The hand-written encoder is verified against the serializer before any benchmark is
    // registered, so a mismatch ends the program before timing.
    if (plainEncode(source, encode) != engineBytes) {
        std::fprintf(stderr, "the hand-written %s encoder differs from the serializer\n", name);
        std::exit(1);
    }
    // This copy is static for the same reason as source, and it is the input both Decode runs
    // read.
    static QByteArray bytes;
    bytes = engineBytes;
    const std::string label(name);
    // Names come out as, for example, "Encode/bills/engine", and TPairReporter pairs them by
    // swapping "/engine" for "/plain".
    benchmark::RegisterBenchmark(("Encode/" + label + "/engine").c_str(), [](benchmark::State &state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(source.Encode());
        state.SetItemsProcessed(state.iterations() * kRecords);
    });
    // Only the function pointer is captured, by value, because source and bytes are static.
    benchmark::RegisterBenchmark(("Encode/" + label + "/plain").c_str(), [encode](benchmark::State &state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(plainEncode(source, encode));
        state.SetItemsProcessed(state.iterations() * kRecords);
    });
    benchmark::RegisterBenchmark(("Decode/" + label + "/engine").c_str(), [](benchmark::State &state) {
        List list;
        for (auto _ : state)
            benchmark::DoNotOptimize(list.ReadFromBytes(bytes));
        // Re-encoding the last decoded list and comparing it with bytes flags a decoder that loses
        // or alters any field, not just one that gets the count wrong.
        if (list.Count() != kRecords || list.Encode() != bytes)
            state.SkipWithError("the serializer decoded something else");
        state.SetItemsProcessed(state.iterations() * kRecords);
    });
    benchmark::RegisterBenchmark(("Decode/" + label + "/plain").c_str(), [decode](benchmark::State &state) {
        List list;
        for (auto _ : state) {
            plainDecode(list, bytes, decode);
            benchmark::DoNotOptimize(list.Count());
        }
        if (list.Count() != kRecords || list.Encode() != bytes)
            state.SkipWithError("the hand-written decoder decoded something else");
        state.SetItemsProcessed(state.iterations() * kRecords);
    });
}

// Prints engine / plain for each pair after the usual table.
class TPairReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration) {
                const std::string name = r.benchmark_name();
                // No unit is set on these benchmarks, so times are in nanoseconds, which is why
                // they are divided by 1000 for the microsecond columns.
                const double t = r.GetAdjustedCPUTime();
                auto it = m_times.find(name);
                if (it == m_times.end() || t < it->second) // the fastest repetition
                    m_times[name] = t;
            }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-28s %12s %12s %8s\n", "pair (1,000 records)", "engine us", "plain us", "ratio");
        // The map is sorted by name, so the Decode pairs print before the Encode pairs.
        for (const auto &[name, engine] : m_times) {
            // For "Encode/bills/engine", rfind returns 12, so the partner looked up is
            // "Encode/bills/plain" and the row is labelled "Encode/bills".
            const auto slash = name.rfind("/engine");
            if (slash == std::string::npos)
                continue;
            const auto plain = m_times.find(name.substr(0, slash) + "/plain");
            if (plain != m_times.end())
                std::printf("%-28s %12.1f %12.1f %8.2fx\n", name.substr(0, slash).c_str(), engine / 1000, plain->second / 1000,
                            engine / plain->second);
        }
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char **argv)
{
    // Registration runs before Initialize and fills and verifies each list, so an encoder mismatch
    // exits before any flag is parsed or any run starts.
    registerPair<TCustBills, TCustBillItem>("bills", EncodeCustBill, DecodeCustBill);
    registerPair<TCustomers, TCustomerItem>("customers", EncodeCustomer, DecodeCustomer);
    benchmark::Initialize(&argc, argv);
    TPairReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
