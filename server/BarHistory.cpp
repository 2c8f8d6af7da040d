#include "BarHistory.h"

#include "foundation/Codec.h"
#include "records/PriceMath.h"

#include <QDate>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <random>

namespace barhistory {

namespace {
constexpr qint64 kDay = 86400;
// Sunday 4 March 2012 00:00, where the weekly bars are counted from.
constexpr qint64 kWeekOrigin = 1330819200;
constexpr int kPeriods[] = {1, 5, 15, 30, 60, 240, 1440, 10080, 43200};
constexpr size_t kMaxMinuteBars = 200000;
} // namespace

bool IsChartPeriod(int minutes)
{
    return std::find(std::begin(kPeriods), std::end(kPeriods), minutes) != std::end(kPeriods);
}

qint64 BarStart(int minutes, qint64 t)
{
    if (minutes == 10080) {
        const qint64 days = (t - kWeekOrigin) / kDay; // truncated toward zero
        return kWeekOrigin + (days / 7) * 7 * kDay;
    }
    if (minutes == 43200) {
        const QDate d = QDate(1970, 1, 1).addDays(t >= 0 ? t / kDay : (t - kDay + 1) / kDay);
        return QDate(1970, 1, 1).daysTo(QDate(d.year(), d.month(), 1)) * kDay;
    }
    // The other periods divide a day evenly, so their bars start at multiples of them.
    const qint64 span = qint64(minutes) * 60;
    return t - ((t % span) + span) % span;
}

bool ParseRequest(QByteArrayView payload, TRequest &request, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (payload.size() < kRequestBytes)
        return fail(QStringLiteral("request of %1 bytes, expected %2").arg(payload.size()).arg(kRequestBytes));
    if (qFromLittleEndian<qint32>(payload.data()) != kRequestCode)
        return fail(QStringLiteral("request code %1, expected 100").arg(qFromLittleEndian<qint32>(payload.data())));
    request.record = payload.sliced(4, kRecordBytes).toByteArray();
    const QByteArrayView symbol = QByteArrayView(request.record).sliced(kSymbolOffset, kSymbolBytes);
    const qsizetype end = symbol.indexOf('\0');
    request.dataSymbol = Codec::FromCP936(symbol.data(), end < 0 ? symbol.size() : end).trimmed();
    request.period = qFromLittleEndian<qint32>(request.record.constData() + kPeriodOffset);
    if (request.dataSymbol.isEmpty())
        return fail(QStringLiteral("request without a data symbol"));
    if (!IsChartPeriod(request.period))
        return fail(QStringLiteral("request for period %1, which is not a chart period").arg(request.period));
    return true;
}

QByteArray EncodeBars(const QByteArray &header, const std::vector<TBar> &bars)
{
    QByteArray out = header.left(kRecordBytes);
    out.resize(kRecordBytes, '\0');
    out.reserve(kRecordBytes + qsizetype(bars.size()) * kBarBytes);
    char rec[kBarBytes];
    for (const TBar &b : bars) {
        qToLittleEndian<quint32>(quint32(b.start), rec);
        qToLittleEndian(b.open, rec + 4);
        qToLittleEndian(b.low, rec + 12);
        qToLittleEndian(b.high, rec + 20);
        qToLittleEndian(b.close, rec + 28);
        qToLittleEndian(b.ticks, rec + 36);
        out.append(rec, kBarBytes);
    }
    return out;
}

} // namespace barhistory

using namespace barhistory;

void TBarHistory::AddSymbol(const QString &symbol, const QString &dataSymbol, int digits, double volatility)
{
    TSeries s;
    s.dataSymbol = dataSymbol;
    s.digits = digits;
    s.volatility = volatility;
    m_series.push_back(s);
    m_bySymbol.insert(symbol.toUpper(), int(m_series.size()) - 1);
    m_byDataSymbol.insert(dataSymbol.toUpper(), int(m_series.size()) - 1);
}

void TBarHistory::ApplyTick(const TTickRecord &tick)
{
    const qsizetype len = qstrnlen(tick.Symbol, sizeof tick.Symbol);
    const auto it = m_bySymbol.constFind(QString::fromLatin1(tick.Symbol, len).toUpper());
    const double bid = tick.Bid; // a packed member: read it once, never bind a reference to it
    if (it == m_bySymbol.constEnd() || bid <= 0)
        return;
    std::vector<TBar> &bars = m_series[size_t(*it)].minutes;
    const qint64 start = BarStart(1, tick.Time);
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

    // The walk backwards from the first live bar (or from now when nothing ticked yet).
    const qint64 oldest = now - 5 * 365 * kDay;
    qint64 start = live.empty() ? BarStart(period, now) : live.front().start;
    double close = live.empty() ? 0 : live.front().open;
    if (close <= 0)
        return live;
    // One step of the walk has the deviation of the ticks of one bar of this period.
    const double sigma = s.volatility * std::sqrt(double(period) * 60.0);
    std::vector<TBar> past;
    const size_t wanted = size_t(kMaxBars) - live.size();
    while (past.size() < wanted) {
        start = BarStart(period, start - 1);
        if (start < oldest)
            break;
        // Seeded by symbol, period and bar start: the same request gives the same bars.
        std::mt19937_64 rng(qHash(s.dataSymbol) ^ (quint64(period) << 40) ^ quint64(start));
        std::normal_distribution<double> normal(0.0, 1.0);
        const double open = RoundTo(close * std::exp(sigma * normal(rng)), s.digits);
        const double wick = std::abs(normal(rng)) * sigma * close / 2;
        TBar b;
        b.start = start;
        b.open = open;
        b.close = close;
        b.high = RoundTo(std::max(open, close) + wick, s.digits);
        b.low = RoundTo(std::max(std::min(open, close) - wick, close / 1000), s.digits);
        b.ticks = double(60 + rng() % 240);
        past.push_back(b);
        close = open;
    }
    out.reserve(past.size() + live.size());
    out.assign(past.rbegin(), past.rend());
    out.insert(out.end(), live.begin(), live.end());
    return out;
}

QByteArray TBarHistory::Answer(const TRequest &request, qint64 now) const
{
    return EncodeBars(request.record, Bars(request.dataSymbol, request.period, now));
}
