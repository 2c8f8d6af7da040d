/*
 * Builds one-minute bars from feed ticks per product and answers history requests by folding them
 * into the requested period, preceded by a generated past. AddSymbol must run before a product's
 * ticks count, since ApplyTick and Bars find the series by upper-cased symbol and chart symbol.
 * Bars trims the live bars to kMaxBars and then walks backwards from the oldest one, drawing each
 * step from a generator seeded by symbol, period and bar start. Answer encodes the result after
 * the request's own record.
 */
#include "BarHistory.h"

#include "foundation/Codec.h"
#include "records/PriceMath.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <random>

using namespace chartbars;

namespace barhistory {

namespace {
constexpr qint64 kDay = kDaySeconds;
// The most one-minute bars kept per product; the oldest are dropped first.
constexpr size_t kMaxMinuteBars = 200000;
} // namespace

bool ParseRequest(QByteArrayView payload, TRequest &request, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (payload.size() < kRequestBytes)
        return fail(QStringLiteral("request of %1 bytes, expected %2").arg(payload.size()).arg(kRequestBytes));
    // The payload starts with a little-endian 32-bit request code, followed by the record at
    // offset 4.
    if (qFromLittleEndian<qint32>(payload.data()) != kRequestCode)
        return fail(QStringLiteral("request code %1, expected 100").arg(qFromLittleEndian<qint32>(payload.data())));
    request.record = payload.sliced(4, kRecordBytes).toByteArray();
    request.dataSymbol = RecordDataSymbol(request.record).trimmed();
    request.period = RecordPeriod(request.record);
    if (request.dataSymbol.isEmpty())
        return fail(QStringLiteral("request without a data symbol"));
    if (!IsChartPeriod(request.period))
        return fail(QStringLiteral("request for period %1, which is not a chart period").arg(request.period));
    return true;
}

QByteArray EncodeBars(const QByteArray &header, const std::vector<TBar> &bars)
{
    // The request's record is echoed as the answer's header, cut or zero-padded to kRecordBytes.
    // Each bar follows in kBarBytes, with its start narrowed to 32 bits.
    QByteArray out = header.left(kRecordBytes);
    out.resize(kRecordBytes, '\0');
    out.reserve(kRecordBytes + qsizetype(bars.size()) * kBarBytes);
    char rec[kBarBytes];
    for (const TBar &b : bars) {
        EncodeBarRecord({quint32(b.start), b.open, b.low, b.high, b.close, b.ticks}, rec);
        out.append(rec, kBarBytes);
    }
    return out;
}

} // namespace barhistory

using namespace barhistory;

void TBarHistory::AddSymbol(const QString &symbol, const QString &dataSymbol, int digits, double volatility,
                            double price)
{
    TSeries s;
    // Requests carry the chart symbol cut to 11 bytes: answer them under that form.
    s.dataSymbol = Codec::FromCP936(DataSymbolBytes(dataSymbol));
    s.digits = digits;
    s.volatility = volatility;
    s.price = RoundTo(price, digits);
    m_series.push_back(s);
    // A second product under the same upper-cased symbol replaces the first in the lookup, while
    // its series stays in m_series.
    m_bySymbol.insert(symbol.toUpper(), int(m_series.size()) - 1);
    m_byDataSymbol.insert(s.dataSymbol.toUpper(), int(m_series.size()) - 1);
}

void TBarHistory::ApplyTick(const TTickRecord &tick)
{
    const qsizetype len = qstrnlen(tick.Symbol, sizeof tick.Symbol);
    const auto it = m_bySymbol.constFind(QString::fromLatin1(tick.Symbol, len).toUpper());
    const double bid = tick.Bid; // a packed member: read it once, never bind a reference to it
    if (it == m_bySymbol.constEnd() || !std::isfinite(bid) || bid <= 0)
        return;
    std::vector<TBar> &bars = m_series[size_t(*it)].minutes;
    const qint64 start = BarStart(1, tick.Time);
    // A tick in the current minute widens that bar and adds one to its tick count.
    if (!bars.empty() && bars.back().start == start) {
        TBar &b = bars.back();
        b.high = std::max(b.high, bid);
        b.low = std::min(b.low, bid);
        b.close = bid;
        b.ticks += 1;
        return;
    }
    if (!bars.empty() && start < bars.back().start)
        return; // the clock went back; keep the bars in order
    bars.push_back({start, bid, bid, bid, bid, 1});
    // Example: at 200001 bars the first one is erased, keeping the newest 200000.
    if (bars.size() > kMaxMinuteBars)
        bars.erase(bars.begin(), bars.begin() + qsizetype(bars.size() - kMaxMinuteBars));
}

std::vector<TBar> TBarHistory::Bars(const QString &dataSymbol, int period, qint64 now) const
{
    std::vector<TBar> out;
    const auto it = m_byDataSymbol.constFind(dataSymbol.toUpper());
    if (it == m_byDataSymbol.constEnd() || !IsChartPeriod(period))
        return out;
    const TSeries &s = m_series[size_t(*it)];

    // The live part: one-minute bars folded into the period.
    std::vector<TBar> live;
    // Minutes are kept in time order, so the minutes of one period come together and fold into the
    // last bar.
    for (const TBar &m : s.minutes) {
        const qint64 start = BarStart(period, m.start);
        if (!live.empty() && live.back().start == start) {
            TBar &b = live.back();
            b.high = std::max(b.high, m.high);
            b.low = std::min(b.low, m.low);
            b.close = m.close;
            b.ticks += m.ticks;
        } else {
            live.push_back({start, m.open, m.low, m.high, m.close, m.ticks});
        }
    }
    if (live.size() > size_t(kMaxBars))
        live.erase(live.begin(), live.end() - kMaxBars);

    // Before the first tick the product's price is the current bar.
    if (live.empty() && s.price > 0)
        live.push_back({BarStart(period, now), s.price, s.price, s.price, s.price, 0});
    if (live.empty())
        return live;
    // The walk backwards from the first live bar.
    const qint64 oldest = now - 5 * 365 * kDay;
    qint64 start = live.front().start;
    double close = live.front().open;
    // One step of the walk has the deviation of the ticks of one bar of this period.
    const double sigma = s.volatility * std::sqrt(double(period) * 60.0);
    std::vector<TBar> past;
    const size_t wanted = size_t(kMaxBars) - live.size();
    while (past.size() < wanted) {
        // The bar before the current one: one second earlier, rounded down to its period start.
        start = BarStart(period, start - 1);
        if (start < oldest)
            break;
        // Seeded by symbol, period and bar start: the same request gives the same bars.
        std::mt19937_64 rng(qHash(s.dataSymbol) ^ (quint64(period) << 40) ^ quint64(start));
        std::normal_distribution<double> normal(0.0, 1.0);
        // Each older bar closes at the open of the bar after it, so the series joins without gaps.
        // Its open is a log-normal step away from that close.
        const double open = RoundTo(close * std::exp(sigma * normal(rng)), s.digits);
        const double wick = std::abs(normal(rng)) * sigma * close / 2;
        TBar b;
        b.start = start;
        b.open = open;
        b.close = close;
        b.high = RoundTo(std::max(open, close) + wick, s.digits);
        // The low is floored at a thousandth of the close, so a long wick cannot push it below
        // zero.
        b.low = RoundTo(std::max(std::min(open, close) - wick, close / 1000), s.digits);
        // Each generated bar gets between 60 and 299 ticks.
        b.ticks = double(60 + rng() % 240);
        past.push_back(b);
        close = open;
    }
    out.reserve(past.size() + live.size());
    // The walk collected bars newest first; reversing them gives oldest first, ahead of the live
    // bars.
    out.assign(past.rbegin(), past.rend());
    out.insert(out.end(), live.begin(), live.end());
    return out;
}

QByteArray TBarHistory::Answer(const TRequest &request, qint64 now) const
{
    return EncodeBars(request.record, Bars(request.dataSymbol, request.period, now));
}
