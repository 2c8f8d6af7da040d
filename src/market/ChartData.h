#pragma once
// The bar store of one chart: the price bars of one symbol and period, fetched from the
// bar-history server on a connection of its own and extended by every live tick of the
// symbol (bars are built from the bid).
//
// The store owns its connection (compressed, reconnecting with keep-alive). Everything
// runs on the thread that owns it. RequestHistory waits for the connect with the event
// loop running; handlers that run meanwhile may free the store or ask again for another
// period: the store notices both (see RequestHistory).
#include "foundation/TickRecord.h"
#include "market/ChartBars.h"
#include "net/ConnectionSettings.h"
#include "records/SymbolKey.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TIPClientBase;

// One bar.
struct TChartData
{
    double LastBid = 0;      // bid of the last tick applied; 0 for a bar from history
    double LastAsk = 0;      // ask of the last tick applied; 0 for a bar from history
    quint32 StartTime = 0;   // start of the bar, seconds since 1970-01-01
    double Open = 0;
    double Low = 0;
    double High = 0;
    double Close = 0;
    double Extra = 0;        // fifth value of a history record; 0 for a bar started by a tick
};

// The connection settings (TConnectionSettings) are copied into the connection before
// each connect.
class TChartDataContainer : public QObject, public TConnectionSettings
{
    Q_OBJECT
public:
    using THistoryLoadedEvent = std::function<void(TChartDataContainer *store)>;
    using TBarUpdateEvent =
        std::function<void(TChartDataContainer *store, const TTickRecord &tick, bool isNew, TChartData *bar)>;

    // The most bars the store keeps: what an input series of a formula engine can take.
    // When ticks start more, the oldest bars go first.
    static constexpr int kMaxBars = 19999;
    // The most bars a chart takes at a load.
    static constexpr int kChartLoadCapacity = 1500;
    static constexpr int kConnectAttempts = 4;

    explicit TChartDataContainer(QObject *owner = nullptr);
    ~TChartDataContainer() override;

    // The 148-byte request record (data symbol at 68, period at 80, digits at 84, time zone
    // at 88). The data symbol is cut to 11 bytes on a character boundary. Refused (false,
    // nothing changes) when the record is not 148 bytes or its period is zero or less.
    // A record for another symbol or period makes the store wait for its answer: until it
    // arrives, ticks are not applied to the bars of the old one.
    bool SetRequestRecord(QByteArrayView record);
    // The same for a record built from its fields.
    bool SetRequest(const QString &dataSymbol, int period, int digits, int timeZone);
    const QByteArray &RequestRecord() const { return m_record; }
    int Period() const { return m_period; }
    QString DataSymbol() const { return m_dataSymbol; }

    // The product symbol whose ticks extend the bars (compared ignoring case).
    QString TickSymbol;
    // The time of day until which a daily bar takes ticks of the next date (0.25: 6:00).
    double DayCutOff = 0.25;

    // Connects if needed (up to four attempts, each waiting up to 5 s with the event loop
    // running) and sends the request. True when it was sent. Until its answer arrives, the
    // request is sent again after every reconnect. A call made while this store waits for
    // its connect (from a handler) only records that the current request is wanted: the
    // waiting call sends it. If the store is freed during the wait, the call returns
    // false without touching it.
    bool RequestHistory();
    // Applies one tick: updates the last bar or starts a new one (see the .cpp).
    void ApplyTick(const TTickRecord &tick);
    // True when ApplyTick would take a tick of this symbol (the history is in and the
    // symbol is the store's).
    bool WantsTick(const TTickSymbol &symbol) const
    {
        return m_loaded && !m_bars.empty() && symbol.Matches(TickSymbol, m_tickKey.Get(TickSymbol));
    }

    int Count() const { return int(m_bars.size()); }
    // The bar at index (0 the oldest), or null outside 0 to Count()-1.
    TChartData *Bar(int index) { return index >= 0 && index < Count() ? &m_bars[size_t(index)] : nullptr; }
    const TChartData *Bar(int index) const
    {
        return index >= 0 && index < Count() ? &m_bars[size_t(index)] : nullptr;
    }
    // The newest bar, or null when there is none. Bar references stay valid until the
    // next answer or the next bar a tick starts.
    TChartData *LastBar() { return m_bars.empty() ? nullptr : &m_bars.back(); }
    const TChartData *LastBar() const { return m_bars.empty() ? nullptr : &m_bars.back(); }
    void Clear() { m_bars.clear(); }

    // True once the answer to the current request has arrived (ticks are applied).
    bool HistoryLoaded() const { return m_loaded; }

    THistoryLoadedEvent OnHistoryLoaded;
    TBarUpdateEvent OnBarUpdate;

    TIPClientBase &Connection() const { return *m_client; }

    // One answer body as the connection delivers it (decompressed, without the frame).
    void ReceiveHistory(QByteArrayView body);

    // The bars of an answer body (the 148-byte header is skipped; a trailing fragment is
    // ignored): a bar that starts before `oldest` or has a price that is not a positive
    // number is dropped; the rest come sorted by start, one per start (the one received
    // last), at most kMaxBars of the newest. Returns the number of records dropped.
    static qsizetype DecodeBars(QByteArrayView body, qint64 oldest, std::vector<TChartData> &bars);

private:
    bool SendRequest();
    void OnLinkConnected();
    void Raise(const TTickRecord &tick, bool isNew, TChartData &bar);
    bool IsCurrentAnswer(QByteArrayView header) const;

    TIPClientBase *m_client = nullptr; // a child of the store
    QByteArray m_record;
    int m_period = 0;
    QString m_dataSymbol;
    std::vector<TChartData> m_bars; // keeps its storage from one answer to the next
    TSymbolKeyCache m_tickKey;

    QByteArray m_symbolField; // the data symbol as the record carries it (no zero byte)
    QString m_sentSymbol;     // what the last request asked for
    QByteArray m_sentField;
    int m_sentPeriod = 0;
    bool m_wanted = false;     // a request was made and its answer has not arrived
    bool m_loaded = false;     // the answer to the current request has arrived
    bool m_connecting = false; // RequestHistory is waiting for its connect
    bool m_staleLogged = false;
    std::shared_ptr<bool> m_alive;
};
