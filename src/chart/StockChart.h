#pragma once
// TfrmStockChart: one chart of one symbol and period. It joins a bar store (its own
// connection to the bar-history server) with a chart control: it requests the history,
// hands the bars to the chart when they arrive, passes every bar change that a tick makes
// on to it, and passes the chart's events up.
#include "foundation/TickRecord.h"
#include "market/ChartData.h"
#include "records/SymbolKey.h"
#include "trading/TradeTypes.h"

#include <QByteArray>
#include <QDateTime>
#include <QFrame>
#include <QString>

class TChartDataContainer;
class TTickContainer;
struct TConnectionSettings;

namespace vantrel::formula {
class TIndicators;
}

namespace vantrel::chart {

class TGP;

class TfrmStockChart : public QFrame {
    Q_OBJECT
public:
    explicit TfrmStockChart(QWidget *parent = nullptr);
    ~TfrmStockChart() override;

    // The chart control, filling the frame.
    TGP *const Chart;
    TChartDataContainer &Store() const { return *m_store; }

    // ---- settings (the tab manager gives them) ----
    void SetConnection(const TConnectionSettings &settings);
    void SetDayCutOff(double dayFraction);
    void SetServerTimeZone(int hours) { m_timeZone = hours; }
    int ServerTimeZone() const { return m_timeZone; }
    // The tick store whose current tick brings a fresh history up to date (not owned).
    void SetTickStore(TTickContainer *ticks) { m_ticks = ticks; }
    void SetIndicatorStore(formula::TIndicators *store);

    // ---- chart ----
    // Stores the product and period and requests the history: Prepare, then Request.
    bool Open(const QString &name, const QString &symbol, const QString &dataSymbol, int digits, int period);
    // Stores the product and period and fills the request record, without sending it.
    void Prepare(const QString &name, const QString &symbol, const QString &dataSymbol, int digits, int period);
    // Requests the history of the prepared product and period. The store waits up to four
    // times 5 s for its connect with the event loop running: the frame may be freed
    // meanwhile, and the caller must check. False when no request went out; a frame
    // without a symbol requests nothing.
    bool Request();
    // Opens again with another period; nothing when the period is the same or the frame
    // shows no symbol yet (the placeholder tab). True when a request went out.
    bool ChangePeriod(int minutes);
    // Passes a tick to the bar store (which keeps only its own symbol's ticks).
    void ApplyTick(const TTickRecord &tick);
    bool WantsTick(const TTickSymbol &symbol) const;
    // While on, a tick that only moves the newest bar reaches the chart at TicksDone (the
    // end of its delivery, or the desk's refresh beat), once for all the ticks before it;
    // a new bar at once, after the pending move. Off: every tick at once.
    void SetBarsPerDelivery(bool on);
    void TicksDone();

    QString Name() const { return m_name; }
    QString Symbol() const { return m_symbol; }
    QString DataSymbol() const { return m_dataSymbol; }
    int Digits() const { return m_digits; }
    int Period() const { return m_period; }
    // False from a request until its history has been handed to the chart.
    bool Loaded() const { return m_loaded; }
    // The 148-byte history request record of the last Open.
    const QByteArray &RequestRecord() const { return m_request; }

    // ---- commands passed to the chart ----
    void ZoomIn();
    void ZoomOut();
    void ShowCrossHair();
    // 0: candles, 1: open-high-low-close bars, 2: a line of the closes.
    void SetKStyle(int style);
    // The intraday view's minute bars: a second bar store of the symbol's M1 history,
    // requested when the chart's F5 view is first shown (and after a new history while it
    // shows); every tick keeps it current. None before.
    TChartDataContainer *DayStore() const { return m_day; }
    bool RequestIntraday();
    // Arms a drawing tool with the tools' colour.
    void StartDrawing(int toolCode);
    void RemoveIndicators();
    bool AddIndicator(const QString &name);
    void RebuildPanes();

signals:
    // A history has been handed to the chart (its bars and panes are in place).
    void HistoryShown(vantrel::chart::TfrmStockChart *frame);
    void OnSymbolTrade(QObject *Sender, const QString &Symbol, TTradeType TradeType);
    void OnSymbolShowKLineEvent(QObject *Sender, const QString &Symbol, double iOpen, double iHigh, double iLow,
                                double iClose, const QDateTime &dt);

private:
    void HistoryLoaded();
    void BarUpdate(const TTickRecord &tick, bool isNew, const TChartData &bar);
    // The newest bar's high, low and close into the chart's series (appended for a new bar,
    // else replacing the newest values), recomputing.
    void showBar(const TChartData &bar, bool isNew);
    void LoadBars();
    void DayLoaded();
    void DayBarUpdate(bool isNew, const TChartData &bar);

    TChartDataContainer *m_store;
    // The key of the symbol the store takes ticks of (set with it): most ticks are of other
    // symbols and are told apart here, without the store.
    TSymbolKey m_tickKey = NoSymbolKey;
    TChartDataContainer *m_day = nullptr;
    TTickContainer *m_ticks = nullptr;
    QString m_name, m_symbol, m_dataSymbol;
    int m_digits = 0;
    int m_period = 30;
    int m_timeZone = 8;
    bool m_loaded = false;
    QByteArray m_request;
    bool m_barsPerDelivery = false;
    // The newest bar's move waiting for TicksDone.
    struct TPendingBar {
        bool due = false;
        TTickRecord tick{};
        TChartData bar{};
    } m_pendingBar;
};

} // namespace vantrel::chart
