#include "StockChart.h"

#include "FigurePainter.h"
#include "GP.h"
#include "market/ChartBars.h"
#include "market/ChartData.h"
#include "market/ChartSeries.h"
#include "market/TickContainer.h"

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
    m_store->OnHistoryLoaded = [this](TChartDataContainer *) { HistoryLoaded(); };
    m_store->OnBarUpdate = [this](TChartDataContainer *, const TTickRecord &tick, bool isNew, TChartData *bar) {
        if (bar) BarUpdate(tick, isNew, *bar);
    };
    connect(Chart, &TGP::OnShowKLineEvent, this, [this](double o, double h, double l, double c, const QDateTime &dt) {
        emit OnSymbolShowKLineEvent(this, m_symbol, o, h, l, c, dt);
    });
    connect(Chart, &TGP::OnTradeEvent, this,
            [this](const QString &symbol, bool sell) { emit OnSymbolTrade(this, symbol, sell ? ttSell : ttBuy); });
}

TfrmStockChart::~TfrmStockChart()
{
    // The store goes with the frame; nothing it raises may reach the frame any more.
    m_store->OnHistoryLoaded = nullptr;
    m_store->OnBarUpdate = nullptr;
}

void TfrmStockChart::SetConnection(const TConnectionSettings &settings)
{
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
    m_loaded = false;
    m_request = chartbars::BuildRequestRecord(dataSymbol, period, digits, m_timeZone);
}

bool TfrmStockChart::Request()
{
    if (m_symbol.isEmpty() || !m_store->SetRequestRecord(m_request)) return false;
    m_store->TickSymbol = m_symbol;
    return m_store->RequestHistory();
}

bool TfrmStockChart::ChangePeriod(int minutes)
{
    if (m_symbol.isEmpty() || minutes == m_period) return false;
    return Open(m_name, m_symbol, m_dataSymbol, m_digits, minutes);
}

void TfrmStockChart::ApplyTick(const TTickRecord &tick) { m_store->ApplyTick(tick); }
bool TfrmStockChart::WantsTick(const TTickSymbol &symbol) const { return m_store->WantsTick(symbol); }

// The newest bars of the store as the chart's six input series (close last, recomputing).
void TfrmStockChart::LoadBars()
{
    TChartSeries series;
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
    if (m_ticks && m_ticks->GetLastTick(m_symbol, tick)) m_store->ApplyTick(tick);
    Chart->RebuildPanes();
}

void TfrmStockChart::BarUpdate(const TTickRecord &tick, bool isNew, const TChartData &bar)
{
    Chart->SetLastTick(tick);
    if (isNew) {
        // A chart whose series are full takes the newest bars afresh.
        if (Chart->BarCount() >= formula::kMaxInputValues) {
            LoadBars();
            return;
        }
        Chart->UpdateSeries(QStringLiteral("date"), true, false, chartbars::ChartDate(bar.StartTime));
        Chart->UpdateSeries(QStringLiteral("time"), true, false, chartbars::ChartTime(bar.StartTime));
        Chart->UpdateSeries(QStringLiteral("open"), true, false, bar.Open);
    }
    Chart->UpdateSeries(QStringLiteral("high"), isNew, false, bar.High);
    Chart->UpdateSeries(QStringLiteral("low"), isNew, false, bar.Low);
    Chart->UpdateSeries(QStringLiteral("close"), isNew, true, bar.Close);
}

// ---- commands ----------------------------------------------------------------------

void TfrmStockChart::ZoomIn() { Chart->ZoomIn(); }
void TfrmStockChart::ZoomOut() { Chart->ZoomOut(); }
void TfrmStockChart::ShowCrossHair() { Chart->SetShowCursor(true); }
void TfrmStockChart::SetKStyle(int style) { Chart->SetKStyle(style == 1 ? TKStyple::ksAmericia : TKStyple::ksBar); }
void TfrmStockChart::StartDrawing(int toolCode) { Chart->StartDrawing(toolCode, tools::Color); }
void TfrmStockChart::RemoveIndicators() { Chart->RemoveIndicators(); }
bool TfrmStockChart::AddIndicator(const QString &name) { return Chart->AddIndicator(name, false); }
void TfrmStockChart::RebuildPanes() { Chart->RebuildPanes(); }

} // namespace vantrel::chart
