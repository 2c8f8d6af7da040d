#include "ChartData.h"

#include "foundation/Log.h"
#include "net/IPServer.h"
#include "records/TickClock.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace chartbars;

namespace {

// A positive finite number (NaN fails both tests).
bool ValidPrice(double v)
{
    return v > 0 && v <= std::numeric_limits<double>::max();
}

// The bits of a double that is a positive finite number (not 0, not negative, not an
// infinity, not NaN): 1 to 0x7FEFFFFFFFFFFFFF.
bool PositiveFiniteBits(quint64 bits)
{
    return bits - 1 < 0x7FEFFFFFFFFFFFFFull;
}

// The local clock minus five calendar years (29 February becomes 28 February), in
// seconds since 1970.
qint64 OldestAcceptedTime()
{
    const qint64 now = LocalClockSeconds();
    const TCivil c = CivilOf(now);
    const int day = c.month == 2 && c.day == 29 ? 28 : c.day;
    return SecondsOf(c.year - 5, c.month, day) + (now - SecondsOf(c.year, c.month, c.day));
}

// The symbol field of a record up to its first zero byte.
QByteArrayView SymbolField(QByteArrayView record)
{
    const QByteArrayView field = record.sliced(kSymbolOffset, kSymbolBytes);
    const qsizetype end = field.indexOf('\0');
    return end < 0 ? field : field.first(end);
}

bool IsAscii(QByteArrayView bytes)
{
    for (char c : bytes)
        if (quint8(c) >= 0x80)
            return false;
    return true;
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
    m_symbolField = SymbolField(m_record).toByteArray();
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
        ApplyTo(*m_client);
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
    m_sentField = m_symbolField;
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
    // Only the answer to the current request counts; a late answer to an earlier one
    // (another symbol or period) is dropped.
    if (!IsCurrentAnswer(body)) {
        WriteLog(QStringLiteral("TChartDataContainer: answer for %1 %2 dropped (waiting for %3 %4)")
                     .arg(RecordDataSymbol(body))
                     .arg(RecordPeriod(body))
                     .arg(m_dataSymbol)
                     .arg(m_period));
        return;
    }

    const qsizetype dropped = DecodeBars(body, OldestAcceptedTime(), m_bars);
    const qsizetype rest = (body.size() - kRecordBytes) % kBarBytes;
    if (dropped > 0 || rest > 0)
        WriteLog(QStringLiteral("TChartDataContainer: %1 %2: %3 bars, %4 dropped, %5 trailing bytes ignored")
                     .arg(m_dataSymbol)
                     .arg(m_period)
                     .arg(m_bars.size())
                     .arg(dropped)
                     .arg(rest));

    m_loaded = true;
    m_wanted = false;
    m_staleLogged = false;
    if (OnHistoryLoaded)
        OnHistoryLoaded(this);
}

bool TChartDataContainer::IsCurrentAnswer(QByteArrayView header) const
{
    if (m_sentPeriod == 0 || m_sentPeriod != m_period || RecordPeriod(header) != m_period)
        return false;
    if (m_sentField != m_symbolField && m_sentSymbol.compare(m_dataSymbol, Qt::CaseInsensitive) != 0)
        return false;
    const QByteArrayView field = SymbolField(header);
    if (field == QByteArrayView(m_symbolField))
        return true;
    // Letter case aside: compared as text (a byte of a double-byte character is no letter).
    if (IsAscii(field) && IsAscii(m_symbolField))
        return field.compare(m_symbolField, Qt::CaseInsensitive) == 0;
    return RecordDataSymbol(header).compare(m_dataSymbol, Qt::CaseInsensitive) == 0;
}

qsizetype TChartDataContainer::DecodeBars(QByteArrayView body, qint64 oldest, std::vector<TChartData> &bars)
{
    if (body.size() < kRecordBytes) {
        bars.clear();
        return 0;
    }
    const qsizetype count = (body.size() - kRecordBytes) / kBarBytes;
    // Sized once and written in place (an answer of the same size as the last one
    // initialises nothing), then cut to the bars taken. The loop has no branch: every
    // record is written, and the next one overwrites it when it was not taken.
    bars.resize(size_t(count));
    TChartData *out = bars.data();
    size_t taken = 0;
    bool sorted = true;
    quint32 previous = 0;
    const char *p = body.data() + kRecordBytes;
    for (qsizetype i = 0; i < count; ++i, p += kBarBytes) {
        quint32 start;
        quint64 price[5]; // open, low, high, close, extra: the bits of the doubles
        std::memcpy(&start, p, 4);
        std::memcpy(price, p + 4, sizeof price);
        start = qFromLittleEndian(start);
        for (quint64 &bits : price)
            bits = qFromLittleEndian(bits);
        const bool take = (qint64(start) >= oldest) & PositiveFiniteBits(price[0]) & PositiveFiniteBits(price[1]) &
                          PositiveFiniteBits(price[2]) & PositiveFiniteBits(price[3]);
        sorted &= !take | (taken == 0) | (start > previous);
        previous = take ? start : previous;
        TChartData &bar = out[taken];
        bar.LastBid = 0;
        bar.LastAsk = 0;
        bar.StartTime = start;
        std::memcpy(&bar.Open, &price[0], 8);
        std::memcpy(&bar.Low, &price[1], 8);
        std::memcpy(&bar.High, &price[2], 8);
        std::memcpy(&bar.Close, &price[3], 8);
        std::memcpy(&bar.Extra, &price[4], 8);
        taken += take;
    }
    qsizetype dropped = count - qsizetype(taken);
    bars.resize(taken);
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
    if (!WantsTick(TTickSymbol(tick)))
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
        m_bars.erase(m_bars.begin());
    m_bars.push_back({bid, ask, quint32(start), bid, bid, bid, bid, 0});
    Raise(tick, true, m_bars.back());
}

void TChartDataContainer::Raise(const TTickRecord &tick, bool isNew, TChartData &bar)
{
    if (OnBarUpdate)
        OnBarUpdate(this, tick, isNew, &bar);
}
