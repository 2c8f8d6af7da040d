/*
 * Ties a TGP chart widget to a bar store: Prepare builds a request record, Request asks the store
 * for history, and the store's callbacks feed the chart. HistoryLoaded fills the chart's series
 * from the store, and each later tick goes to the store, whose bar updates either append a bar or
 * revise the newest one. A second store, made on demand, loads one-minute bars for the intraday
 * view of the newest server day. With bars per delivery on, revisions of the newest bar are held
 * until TicksDone.
 */
#include "StockChart.h"

#include "FigurePainter.h"
#include "GP.h"
#include "market/ChartBars.h"
#include "market/ChartData.h"
#include "market/ChartSeries.h"
#include "market/TickContainer.h"

#include <QDate>
#include <QPointer>
#include <QVBoxLayout>

namespace vantrel::chart {

TfrmStockChart::TfrmStockChart(QWidget *parent)
    : QFrame(parent)
    , Chart(new TGP(this))
    , m_store(new TChartDataContainer(this))
{
    setObjectName(QStringLiteral("TfrmStockChart"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Chart);
    // The store's callbacks capture a raw this, so the destructor clears them before the store is
    // freed.
    m_store->OnHistoryLoaded = [this](TChartDataContainer *) { HistoryLoaded(); };
    m_store->OnBarUpdate = [this](TChartDataContainer *, const TTickRecord &tick, bool isNew, TChartData *bar) {
        if (bar) BarUpdate(tick, isNew, *bar);
    };
    connect(Chart, &TGP::OnShowKLineEvent, this, [this](double o, double h, double l, double c, const QDateTime &dt) {
        emit OnSymbolShowKLineEvent(this, m_symbol, o, h, l, c, dt);
    });
    connect(Chart, &TGP::IntradayWanted, this, [this] { RequestIntraday(); });
    connect(Chart, &TGP::OnTradeEvent, this,
            [this](const QString &symbol, bool sell) { emit OnSymbolTrade(this, symbol, sell ? ttSell : ttBuy); });
}

TfrmStockChart::~TfrmStockChart()
{
    // The store goes with the frame; nothing it raises may reach the frame any more.
    m_store->OnHistoryLoaded = nullptr;
    m_store->OnBarUpdate = nullptr;
    // The day store exists only once RequestIntraday has run.
    if (m_day) {
        m_day->OnHistoryLoaded = nullptr;
        m_day->OnBarUpdate = nullptr;
    }
}

void TfrmStockChart::SetConnection(const TConnectionSettings &settings)
{
    // Only the TConnectionSettings base of the store is overwritten; its other fields keep their
    // values.
    static_cast<TConnectionSettings &>(*m_store) = settings;
}

void TfrmStockChart::SetDayCutOff(double dayFraction) { m_store->DayCutOff = dayFraction; }

void TfrmStockChart::SetIndicatorStore(formula::TIndicators *store) { Chart->SetIndicatorStore(store); }

bool TfrmStockChart::Open(const QString &name, const QString &symbol, const QString &dataSymbol, int digits, int period)
{
    Prepare(name, symbol, dataSymbol, digits, period);
    return Request();
}

void TfrmStockChart::Prepare(const QString &name, const QString &symbol, const QString &dataSymbol, int digits,
                             int period)
{
    m_name = name;
    m_symbol = symbol;
    m_dataSymbol = dataSymbol;
    m_digits = digits;
    m_period = period;
    // Stays false until HistoryLoaded, so a re-prepared chart counts as not loaded while its new
    // history is on the way.
    m_loaded = false;
    // Built with the server time zone held at this moment; a later zone change reaches the request
    // only through another Prepare.
    m_request = chartbars::BuildRequestRecord(dataSymbol, period, digits, m_timeZone);
}

bool TfrmStockChart::Request()
{
    // Fails on the placeholder (empty symbol) or on a rejected record; the tick symbol and key are
    // set only after the record is accepted.
    if (m_symbol.isEmpty() || !m_store->SetRequestRecord(m_request)) return false;
    m_store->TickSymbol = m_symbol;
    m_tickKey = SymbolKeyOf(m_symbol);
    return m_store->RequestHistory();
}

bool TfrmStockChart::ChangePeriod(int minutes)
{
    if (m_symbol.isEmpty() || minutes == m_period) return false;
    // Open prepares again with the same name, symbol and digits and sends a new request, so the
    // chart is rebuilt when that history arrives.
    return Open(m_name, m_symbol, m_dataSymbol, m_digits, minutes);
}

void TfrmStockChart::ApplyTick(const TTickRecord &tick)
{
    m_store->ApplyTick(tick);
    if (m_day) m_day->ApplyTick(tick);
}

// The day store asks for the symbol's minute bars with the same connection and server time
// zone as the chart's own history.
bool TfrmStockChart::RequestIntraday()
{
    if (m_symbol.isEmpty()) return false;
    if (!m_day) {
        m_day = new TChartDataContainer(this);
        m_day->OnHistoryLoaded = [this](TChartDataContainer *) { DayLoaded(); };
        m_day->OnBarUpdate = [this](TChartDataContainer *, const TTickRecord &, bool isNew, TChartData *bar) {
            if (bar) DayBarUpdate(isNew, *bar);
        };
    }
    // Connection and day cut-off are copied again at each request, so changes made to the main
    // store reach the day store too.
    static_cast<TConnectionSettings &>(*m_day) = static_cast<const TConnectionSettings &>(*m_store);
    m_day->DayCutOff = m_store->DayCutOff;
    // A period of 1 asks for minute bars, whatever the chart's own period is.
    if (!m_day->SetRequestRecord(chartbars::BuildRequestRecord(m_dataSymbol, 1, m_digits, m_timeZone))) return false;
    m_day->TickSymbol = m_symbol;
    // RequestHistory may run the event loop, and the frame can be deleted meanwhile; the guard
    // then makes the result false.
    QPointer<TfrmStockChart> self(this);
    const bool ok = m_day->RequestHistory();
    return self && ok;
}

// The bars of the newest date (dates and times are the server's) are the day; the last
// close before them is the reference.
void TfrmStockChart::DayLoaded()
{
    TChartSeries series;
    BuildChartSeries(*m_day, series, 0);
    const auto &date = series.values[TChartSeries::Date], &time = series.values[TChartSeries::Time],
               &close = series.values[TChartSeries::Close];
    const int n = series.Count();
    if (n == 0) {
        // No bars: the intraday view is cleared with an invalid date and no reference.
        Chart->SetIntraday(QDate(), {}, {}, formula::kNoValue);
        return;
    }
    const double day = date[size_t(n - 1)];
    int first = n - 1;
    while (first > 0 && date[size_t(first - 1)] == day) --first;
    std::vector<int> minutes;
    std::vector<double> closes;
    for (int i = first; i < n; ++i) {
        const int hhmm = int(time[size_t(i)]);
        // hhmm is read as hours and minutes: 935 gives 9 * 60 + 35 = 575 minutes.
        minutes.push_back(hhmm / 100 * 60 + hhmm % 100);
        closes.push_back(close[size_t(i)]);
    }
    const long d = long(day);
    // When every bar belongs to the newest day there is no earlier close, so the reference is
    // kNoValue.
    Chart->SetIntraday(QDate(int(d / 10000), int(d / 100 % 100), int(d % 100)), std::move(minutes), std::move(closes),
                       first > 0 ? close[size_t(first - 1)] : formula::kNoValue);
}

void TfrmStockChart::DayBarUpdate(bool isNew, const TChartData &bar)
{
    const long d = long(chartbars::ChartDate(bar.StartTime));
    const QDate date(int(d / 10000), int(d / 100 % 100), int(d % 100));
    // Only a new bar of another date than the one shown triggers a rebuild; revisions and bars of
    // the same day update one point.
    if (isNew && Chart->IntradayDay().isValid() && date != Chart->IntradayDay()) {
        // A new server day: the last close becomes the reference.
        DayLoaded();
        return;
    }
    const int hhmm = int(chartbars::ChartTime(bar.StartTime));
    Chart->UpdateIntraday(hhmm / 100 * 60 + hhmm % 100, bar.Close);
}
bool TfrmStockChart::WantsTick(const TTickSymbol &symbol) const
{
    // If either key is NoSymbolKey, the quick key check is skipped and the store decides alone.
    if (symbol.key != NoSymbolKey && m_tickKey != NoSymbolKey && symbol.key != m_tickKey) return false;
    return m_store->WantsTick(symbol);
}

// The newest bars of the store as the chart's six input series (close last, recomputing).
void TfrmStockChart::LoadBars()
{
    TChartSeries series;
    // The capacity caps how many of the newest bars are copied into the series.
    BuildChartSeries(*m_store, series, TChartDataContainer::kChartLoadCapacity);
    Chart->LoadBars(series);
}

void TfrmStockChart::HistoryLoaded()
{
    Chart->BeginHistory(m_digits, m_period);
    LoadBars();
    Chart->SetStkName(m_name);
    Chart->SetStkLabel(m_symbol);
    m_loaded = true;
    // The newest bar is brought up to date by the current tick at once.
    TTickRecord tick{};
    // Applying the tick may raise OnBarUpdate and so BarUpdate, before the panes are rebuilt.
    if (m_ticks && m_ticks->GetLastTick(m_symbol, tick)) m_store->ApplyTick(tick);
    Chart->RebuildPanes();
    // Intraday bars are requested only while the chart shows that view.
    if (Chart->ShowFs()) RequestIntraday();
    emit HistoryShown(this);
}

void TfrmStockChart::SetBarsPerDelivery(bool on)
{
    // Turning delivery off first shows any held bar, so no move is lost.
    if (!on) TicksDone();
    m_barsPerDelivery = on;
}

void TfrmStockChart::TicksDone()
{
    if (!m_pendingBar.due) return;
    m_pendingBar.due = false;
    Chart->SetLastTick(m_pendingBar.tick);
    showBar(m_pendingBar.bar, false);
}

void TfrmStockChart::BarUpdate(const TTickRecord &tick, bool isNew, const TChartData &bar)
{
    // Only revisions are held, and each one replaces the last, which is enough because a bar
    // carries its whole high, low and close.
    if (!isNew && m_barsPerDelivery) {
        m_pendingBar = {true, tick, bar};
        return;
    }
    // The bar before a new one is shown with its last move first.
    if (isNew) TicksDone();
    Chart->SetLastTick(tick);
    if (isNew) {
        // A chart whose series are full takes the newest bars afresh.
        if (Chart->BarCount() >= formula::kMaxInputValues) {
            LoadBars();
            return;
        }
        Chart->UpdateSeries(std::string_view("date"), true, false, chartbars::ChartDate(bar.StartTime));
        Chart->UpdateSeries(std::string_view("time"), true, false, chartbars::ChartTime(bar.StartTime));
        Chart->UpdateSeries(std::string_view("open"), true, false, bar.Open);
    }
    showBar(bar, isNew);
}

void TfrmStockChart::showBar(const TChartData &bar, bool isNew)
{
    Chart->UpdateSeries(std::string_view("high"), isNew, false, bar.High);
    Chart->UpdateSeries(std::string_view("low"), isNew, false, bar.Low);
    // The close is written last and is the only update passing true, so the chart recomputes once
    // per bar change.
    Chart->UpdateSeries(std::string_view("close"), isNew, true, bar.Close);
}

// ---- commands ----------------------------------------------------------------------

void TfrmStockChart::ZoomIn() { Chart->ZoomIn(); }
void TfrmStockChart::ZoomOut() { Chart->ZoomOut(); }
void TfrmStockChart::ShowCrossHair() { Chart->SetShowCursor(true); }
void TfrmStockChart::SetKStyle(int style)
{
    // 1 gives ksAmericia, 2 gives ksLine, and any other value gives ksBar.
    Chart->SetKStyle(style == 1 ? TKStyple::ksAmericia : style == 2 ? TKStyple::ksLine : TKStyple::ksBar);
}
void TfrmStockChart::StartDrawing(int toolCode) { Chart->StartDrawing(toolCode, tools::Color); }
void TfrmStockChart::RemoveIndicators() { Chart->RemoveIndicators(); }
bool TfrmStockChart::AddIndicator(const QString &name) { return Chart->AddIndicator(name, false); }
void TfrmStockChart::RebuildPanes() { Chart->RebuildPanes(); }

} // namespace vantrel::chart
