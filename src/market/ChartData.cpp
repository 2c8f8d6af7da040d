#include "ChartData.h"

#include "foundation/Log.h"
#include "net/IPServer.h"
#include "records/TickClock.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace chartbars;

namespace {

bool ValidPrice(double v)
{
    return std::isfinite(v) && v > 0;
}

// The local clock minus five calendar years, in seconds since 1970.
qint64 OldestAcceptedTime()
{
    return QDateTime::fromSecsSinceEpoch(LocalClockSeconds(), Qt::UTC).addYears(-5).toSecsSinceEpoch();
}

} // namespace

TChartDataContainer::TChartDataContainer(QObject *owner)
    : QObject(owner)
    , m_client(new TIPClientBase)
    , m_alive(std::make_shared<bool>(true))
{
    setObjectName(QStringLiteral("TChartDataContainer"));
    m_client->Compress = true;
    m_client->AutoReconnect = true;
    m_client->OnRecvData = [this](TIPClientBase *, const QString &, int, QByteArrayView data) { ReceiveHistory(data); };
    m_client->OnConnected = [this](TIPClientBase *, const QString &, int) { OnLinkConnected(); };
}

TChartDataContainer::~TChartDataContainer()
{
    *m_alive = false;
    m_client->OnRecvData = nullptr;
    m_client->OnConnected = nullptr;
    // Safe also while the connection waits for its connect (a handler freed the store).
    delete m_client;
}

bool TChartDataContainer::SetRequestRecord(QByteArrayView record)
{
    if (record.size() != kRecordBytes) {
        WriteLog(QStringLiteral("TChartDataContainer: request record of %1 bytes refused").arg(record.size()));
        return false;
    }
    const int period = RecordPeriod(record);
    if (period <= 0) {
        WriteLog(QStringLiteral("TChartDataContainer: request for period %1 refused").arg(period));
        return false;
    }
    QByteArray copy = record.toByteArray();
    // The symbol field keeps a terminating zero and never half a character.
    const QByteArray symbol = DataSymbolBytes(RecordDataSymbol(copy));
    std::memset(copy.data() + kSymbolOffset, 0, kSymbolBytes);
    std::memcpy(copy.data() + kSymbolOffset, symbol.constData(), size_t(symbol.size()));
    const QString dataSymbol = RecordDataSymbol(copy);
    if (period != m_period || dataSymbol.compare(m_dataSymbol, Qt::CaseInsensitive) != 0)
        m_loaded = false; // the bars are of another request now: no ticks until its answer
    m_record = copy;
    m_period = period;
    m_dataSymbol = dataSymbol;
    return true;
}

bool TChartDataContainer::SetRequest(const QString &dataSymbol, int period, int digits, int timeZone)
{
    return SetRequestRecord(BuildRequestRecord(dataSymbol, period, digits, timeZone));
}

bool TChartDataContainer::RequestHistory()
{
    if (m_period <= 0) {
        WriteLog(QStringLiteral("TChartDataContainer: no request record, nothing requested"));
        return false;
    }
    m_wanted = true;
    if (m_connecting)
        return false; // the call waiting for the connect sends the current request
    const std::shared_ptr<bool> alive = m_alive;
    m_connecting = true;
    for (int attempt = 0; attempt < kConnectAttempts && !m_client->IsConnected(); ++attempt) {
        m_client->RemoteHost = Host;
        m_client->RemotePort = Port;
        m_client->FirewallType = ProxyType;
        m_client->FirewallHost = ProxyHost;
        m_client->FirewallPort = ProxyPort;
        m_client->FirewallUser = ProxyUser;
        m_client->FirewallPassword = ProxyPassword;
        m_client->SetActive(true);
        if (!*alive)
            return false; // freed by a handler during the wait
    }
    m_connecting = false;
    return SendRequest();
}

bool TChartDataContainer::SendRequest()
{
    if (!m_client->IsConnected())
        return false;
    m_sentSymbol = m_dataSymbol;
    m_sentPeriod = m_period;
    m_client->SendData(BuildRequestBody(m_record));
    return true;
}

void TChartDataContainer::OnLinkConnected()
{
    // A link re-opened by the keep-alive: the answer may have been lost with the old one.
    if (!m_connecting && m_wanted)
        SendRequest();
}

void TChartDataContainer::ReceiveHistory(QByteArrayView body)
{
    if (body.size() < kRecordBytes) {
        WriteLog(QStringLiteral("TChartDataContainer: answer of %1 bytes dropped (shorter than its header)")
                     .arg(body.size()));
        return;
    }
    const QString symbol = RecordDataSymbol(body);
    const int period = RecordPeriod(body);
    // Only the answer to the current request counts; a late answer to an earlier one
    // (another symbol or period) is dropped.
    if (m_sentPeriod == 0 || period != m_period || period != m_sentPeriod ||
        symbol.compare(m_dataSymbol, Qt::CaseInsensitive) != 0 ||
        symbol.compare(m_sentSymbol, Qt::CaseInsensitive) != 0) {
        WriteLog(QStringLiteral("TChartDataContainer: answer for %1 %2 dropped (waiting for %3 %4)")
                     .arg(symbol)
                     .arg(period)
                     .arg(m_dataSymbol)
                     .arg(m_period));
        return;
    }

    std::vector<TChartData> bars;
    const qsizetype dropped = DecodeBars(body, OldestAcceptedTime(), bars);
    const qsizetype rest = (body.size() - kRecordBytes) % kBarBytes;
    if (dropped > 0 || rest > 0)
        WriteLog(QStringLiteral("TChartDataContainer: %1 %2: %3 bars, %4 dropped, %5 trailing bytes ignored")
                     .arg(symbol)
                     .arg(period)
                     .arg(bars.size())
                     .arg(dropped)
                     .arg(rest));

    m_bars.assign(bars.begin(), bars.end());
    m_loaded = true;
    m_wanted = false;
    m_staleLogged = false;
    if (OnHistoryLoaded)
        OnHistoryLoaded(this);
}

qsizetype TChartDataContainer::DecodeBars(QByteArrayView body, qint64 oldest, std::vector<TChartData> &bars)
{
    bars.clear();
    if (body.size() < kRecordBytes)
        return 0;
    const qsizetype count = (body.size() - kRecordBytes) / kBarBytes;
    bars.reserve(size_t(count));
    qsizetype dropped = 0;
    bool sorted = true;
    const char *p = body.data() + kRecordBytes;
    for (qsizetype i = 0; i < count; ++i, p += kBarBytes) {
        const TBarRecord r = DecodeBarRecord(p);
        if (qint64(r.start) < oldest || !ValidPrice(r.open) || !ValidPrice(r.low) || !ValidPrice(r.high) ||
            !ValidPrice(r.close)) {
            ++dropped;
            continue;
        }
        if (!bars.empty() && r.start <= bars.back().StartTime)
            sorted = false;
        bars.push_back({0, 0, r.start, r.open, r.low, r.high, r.close, r.extra});
    }
    if (!sorted) {
        std::stable_sort(bars.begin(), bars.end(),
                         [](const TChartData &a, const TChartData &b) { return a.StartTime < b.StartTime; });
        // One bar per start time: the one received last.
        auto out = bars.begin();
        for (auto it = bars.begin(); it != bars.end(); ++it) {
            if (std::next(it) != bars.end() && std::next(it)->StartTime == it->StartTime) {
                ++dropped;
                continue;
            }
            *out++ = *it;
        }
        bars.erase(out, bars.end());
    }
    if (bars.size() > size_t(kMaxBars))
        bars.erase(bars.begin(), bars.end() - kMaxBars);
    return dropped;
}

// A tick of the store's symbol extends the newest bar when it belongs to it (by the
// period's bar rule), else starts a new bar at the end. Ticks are not applied before the
// answer to the current request has arrived, nor while the store is empty. A tick whose
// bid is not a positive number is ignored, and so is a tick older than the newest bar's
// start that does not belong to it (it never starts an earlier bar).
void TChartDataContainer::ApplyTick(const TTickRecord &tick)
{
    if (!m_loaded || m_bars.empty())
        return;
    if (!TTickSymbol(tick).Matches(TickSymbol, m_tickKey.Get(TickSymbol)))
        return;
    const double bid = tick.Bid; // members of the packed record are read by value
    const double ask = tick.Ask;
    if (!ValidPrice(bid))
        return;
    const qint64 t = quint32(tick.Time);
    TChartData &last = m_bars.back();
    if (SameBar(m_period, last.StartTime, t, DayCutOff)) {
        last.LastBid = bid;
        last.LastAsk = ask;
        if (last.High < bid)
            last.High = bid;
        if (last.Low == 0 || last.Low > bid)
            last.Low = bid;
        last.Close = bid;
        m_staleLogged = false;
        Raise(tick, false, last);
        return;
    }
    const qint64 start = BarStart(m_period, t);
    if (t < qint64(last.StartTime) || start <= qint64(last.StartTime)) {
        if (!m_staleLogged) {
            m_staleLogged = true;
            WriteLog(QStringLiteral("TChartDataContainer: %1 tick at %2 is older than the last bar (%3); ignored")
                         .arg(TickSymbol)
                         .arg(t)
                         .arg(last.StartTime));
        }
        return;
    }
    m_staleLogged = false;
    if (m_bars.size() >= size_t(kMaxBars))
        m_bars.pop_front();
    m_bars.push_back({bid, ask, quint32(start), bid, bid, bid, bid, 0});
    Raise(tick, true, m_bars.back());
}

void TChartDataContainer::Raise(const TTickRecord &tick, bool isNew, TChartData &bar)
{
    if (OnBarUpdate)
        OnBarUpdate(this, tick, isNew, &bar);
}

TChartData *TChartDataContainer::Bar(int index)
{
    return index >= 0 && index < Count() ? &m_bars[size_t(index)] : nullptr;
}

const TChartData *TChartDataContainer::Bar(int index) const
{
    return index >= 0 && index < Count() ? &m_bars[size_t(index)] : nullptr;
}
