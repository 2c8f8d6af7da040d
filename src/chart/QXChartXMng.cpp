#include "QXChartXMng.h"

#include "ChartDialogKit.h"
#include "FigurePainter.h"
#include "GP.h"
#include "IndicatorsCfg.h"
#include "StockChart.h"
#include "foundation/Codec.h"
#include "foundation/Log.h"
#include "foundation/SYSResources.h"
#include "foundation/ToolsUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <QVarLengthArray>
#include <QPointer>
#include <QTabBar>
#include <QVBoxLayout>

namespace vantrel::chart {

namespace {

struct PeriodCaptionRow {
    int minutes;
    const char *caption;
};
constexpr PeriodCaptionRow kPeriodCaptions[] = {
    {1, "M1"},    {5, "M5"},    {10, "M10"},   {15, "M15"},    {30, "M30"},   {60, "H1"},
    {120, "H2"},  {240, "H4"},  {1440, "D1"},  {10080, "W1"},  {43200, "MN"},
};

// A template file is a short list of names; a larger file is read this far.
constexpr qint64 kTemplateBytes = 64 * 1024;

} // namespace

// ---- tab ---------------------------------------------------------------------------

TQXChartTabSheet::TQXChartTabSheet(QWidget *parent)
    : QWidget(parent)
    , m_frame(new TfrmStockChart(this))
{
    setObjectName(QStringLiteral("TQXChartTabSheet"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_frame);
}

bool TQXChartTabSheet::Matches(const QString &symbol, int period) const
{
    return !Symbol.isEmpty() && Period == period && Symbol.compare(symbol, Qt::CaseInsensitive) == 0;
}

// ---- manager -----------------------------------------------------------------------

TQXChartXMng::TQXChartXMng(QWidget *parent, const QString &programDir)
    : TQXChartXMng(parent, programDir.isEmpty() ? TAppFolders::Current() : TAppFolders::InOneFolder(programDir))
{
}

TQXChartXMng::TQXChartXMng(QWidget *parent, const TAppFolders &folders)
    : QTabWidget(parent)
    , m_folders(folders)
{
    setObjectName(QStringLiteral("TQXChartXMng"));
    setTabPosition(QTabWidget::South);
    setDocumentMode(true);
    QString error;
    if (!m_folders.LoadIndicatorLibrary(m_indicators, &error))
        WriteLog(QStringLiteral("TQXChartXMng: indicator library not loaded: %1").arg(error));
    connect(this, &QTabWidget::tabCloseRequested, this, [this](int index) { CloseTab(index); });
    connect(this, &QTabWidget::currentChanged, this, [this] {
        UpdateCloseButtons();
        ActiveChanged();
    });
}

TQXChartXMng::~TQXChartXMng() = default;

void TQXChartXMng::SetTickStore(TTickContainer *ticks)
{
    m_ticks = ticks;
    for (TfrmStockChart *frame : Frames()) frame->SetTickStore(ticks);
}

void TQXChartXMng::SetTexts(TSYSResources *texts)
{
    m_texts = texts;
    for (TfrmStockChart *frame : Frames()) frame->Chart->SetTexts(texts);
}

QString TQXChartXMng::PeriodCaption(int minutes)
{
    for (const PeriodCaptionRow &row : kPeriodCaptions)
        if (row.minutes == minutes) return QLatin1String(row.caption);
    return {};
}

QString TQXChartXMng::TabCaption(const QString &name, int minutes)
{
    return QStringLiteral("%1,%2").arg(name, PeriodCaption(minutes));
}

QStringList TQXChartXMng::TemplateNames() const
{
    QFile file(m_folders.UserOrDataFile(QStringLiteral("chartind.dat")));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList names;
    // Lines end in CR LF as the chart writes them, or in LF; blanks around a name go.
    for (const QString &line : Codec::FromCP936(file.read(kTemplateBytes)).split(QLatin1Char('\n'))) {
        const QString name = line.trimmed();
        if (name.isEmpty()) continue;
        names << name;
        if (names.size() >= TGP::kMaxPanes) break;
    }
    return names;
}

TQXChartTabSheet *TQXChartXMng::Sheet(int index) const { return qobject_cast<TQXChartTabSheet *>(widget(index)); }

TfrmStockChart *TQXChartXMng::ActiveChart() const
{
    const TQXChartTabSheet *sheet = Sheet(currentIndex());
    return sheet ? sheet->Frame() : nullptr;
}

QList<TfrmStockChart *> TQXChartXMng::Frames() const
{
    QList<TfrmStockChart *> frames;
    for (int i = 0; i < count(); ++i)
        if (const TQXChartTabSheet *sheet = Sheet(i)) frames << sheet->Frame();
    return frames;
}

int TQXChartXMng::FindTab(const QString &symbol, int period) const
{
    for (int i = 0; i < count(); ++i)
        if (const TQXChartTabSheet *sheet = Sheet(i); sheet && sheet->Matches(symbol, period)) return i;
    return -1;
}

void TQXChartXMng::Configure(TfrmStockChart &frame, bool quickDisplay)
{
    frame.SetConnection(*this);
    frame.SetDayCutOff(kDayCutOff);
    frame.SetServerTimeZone(m_timeZone);
    frame.SetTickStore(m_ticks);
    frame.Chart->SetTexts(m_texts);
    frame.Chart->SetTemplateFile(JoinPath({m_folders.ConfigDir, QStringLiteral("chartind.dat")}));
    frame.SetIndicatorStore(&m_indicators);
    if (frame.Chart->AutoScroll() != m_autoScroll) frame.Chart->SetAutoScroll(m_autoScroll);
    if (!frame.property("drawingsKept").toBool()) {
        // Once per frame: its figures come from and go to the account's drawings.
        frame.setProperty("drawingsKept", true);
        connect(&frame, &TfrmStockChart::HistoryShown, this, [this](TfrmStockChart *f) { RestoreDrawings(*f); });
        QPointer<TfrmStockChart> guarded(&frame);
        connect(frame.Chart, &TGP::DrawingsChanged, this, [this, guarded] {
            if (guarded) KeepDrawings(*guarded);
        });
    }
    connect(&frame, &TfrmStockChart::OnSymbolTrade, this, &TQXChartXMng::OnSymbolTrade, Qt::UniqueConnection);
    if (quickDisplay)
        connect(&frame, &TfrmStockChart::OnSymbolShowKLineEvent, this, &TQXChartXMng::OnSymbolShowKLineEvent,
                Qt::UniqueConnection);
}

TfrmStockChart *TQXChartXMng::CreatePlaceholder()
{
    if (count() >= kMaxTabs) return nullptr;
    auto *sheet = new TQXChartTabSheet;
    sheet->Period = kPlaceholderPeriod;
    Configure(*sheet->Frame(), false);
    addTab(sheet, QString());
    setCurrentWidget(sheet);
    UpdateCloseButtons();
    return sheet->Frame();
}

TfrmStockChart *TQXChartXMng::OpenChart(const QString &name, const QString &symbol, const QString &dataSymbol,
                                        int digits, int period)
{
    if (symbol.trimmed().isEmpty() || period <= 0) return nullptr;
    // An open chart can always be reached: its tab is looked for before the tab limit.
    if (const int index = FindTab(symbol, period); index >= 0) {
        setCurrentIndex(index);
        return Sheet(index)->Frame();
    }
    if (count() >= kMaxTabs) return nullptr;
    TQXChartTabSheet *placeholder = count() == 1 && Sheet(0) && Sheet(0)->Symbol.isEmpty() ? Sheet(0) : nullptr;
    TQXChartTabSheet *sheet = placeholder ? placeholder : new TQXChartTabSheet;
    sheet->Symbol = symbol;
    sheet->Period = period;
    TfrmStockChart *frame = sheet->Frame();
    Configure(*frame, true);
    frame->Prepare(name, symbol, dataSymbol, digits, period);
    // The template's indicators; the panes are built when the history arrives.
    QStringList names = TemplateNames();
    if (names.isEmpty()) names << QStringLiteral("MA");
    for (const QString &indicator : names) frame->AddIndicator(indicator);
    // The tab is in place before its request goes out: the connect wait runs the event
    // loop, and whatever happens meanwhile (another chart opened, this tab closed) sees it.
    if (placeholder) {
        setTabText(indexOf(sheet), TabCaption(name, period));
    } else {
        addTab(sheet, TabCaption(name, period));
        setCurrentWidget(sheet);
    }
    UpdateCloseButtons();
    if (placeholder) ActiveChanged(); // the active tab now shows a chart
    QPointer<TQXChartTabSheet> guard(sheet);
    frame->Request();
    // None when the tab was closed during the wait (it may still wait for the event loop).
    return guard && indexOf(guard) >= 0 ? frame : nullptr;
}

bool TQXChartXMng::ChangePeriod(int minutes)
{
    TQXChartTabSheet *sheet = Sheet(currentIndex());
    if (!sheet || minutes <= 0) return false;
    TfrmStockChart *frame = sheet->Frame();
    // The placeholder shows no chart: nothing to request, nothing to wait for.
    if (frame->Symbol().isEmpty() || minutes == frame->Period()) return false;
    setTabText(indexOf(sheet), TabCaption(frame->Name(), minutes));
    return frame->ChangePeriod(minutes);
}

// Runs fn on every chart over a snapshot of guarded pointers: a chart may run the event
// loop in fn, and a tab closed meanwhile is skipped (its chart lives until the loop frees
// it, never while fn runs on it).
void TQXChartXMng::ForEachFrame(const std::function<void(TfrmStockChart &)> &fn) const
{
    QList<QPointer<TfrmStockChart>> frames;
    for (TfrmStockChart *frame : Frames()) frames << frame;
    for (const QPointer<TfrmStockChart> &frame : frames)
        if (frame) fn(*frame);
}

void TQXChartXMng::tabInserted(int index)
{
    m_tickFramesKnown = false;
    QTabWidget::tabInserted(index);
}

void TQXChartXMng::tabRemoved(int index)
{
    m_tickFramesKnown = false;
    QTabWidget::tabRemoved(index);
}

// Every tick of every symbol comes here; most are of symbols no chart shows. The charts
// that want the tick are gathered before any is given it: a frame's bar update may close
// tabs.
const std::vector<TfrmStockChart *> &TQXChartXMng::tickFrames()
{
    if (!m_tickFramesKnown) {
        m_tickFrames.clear();
        for (int i = 0; i < count(); ++i)
            if (const TQXChartTabSheet *sheet = Sheet(i)) {
                sheet->Frame()->SetBarsPerDelivery(m_barsPerDelivery);
                m_tickFrames.push_back(sheet->Frame());
            }
        m_tickFramesKnown = true;
    }
    return m_tickFrames;
}

void TQXChartXMng::ApplyTick(const TTickRecord &tick, const TTickSymbol &symbol)
{
    QVarLengthArray<TfrmStockChart *, kMaxTabs> wanting;
    for (TfrmStockChart *frame : tickFrames())
        if (frame->WantsTick(symbol)) wanting.append(frame);
    callEach(wanting, [&](TfrmStockChart &frame) { frame.ApplyTick(tick); });
}

template <class List, class F>
void TQXChartXMng::callEach(const List &frames, F &&f)
{
    // One frame alone needs no guard: no other frame is called after it.
    if (frames.size() == 1) {
        f(*frames.front());
        return;
    }
    QVarLengthArray<QPointer<TfrmStockChart>, kMaxTabs> guarded(frames.begin(), frames.end());
    for (const QPointer<TfrmStockChart> &frame : guarded)
        if (frame) f(*frame);
}

void TQXChartXMng::SetBarsPerDelivery(bool on)
{
    m_barsPerDelivery = on;
    m_tickFramesKnown = false;
    tickFrames();
}

void TQXChartXMng::TicksDone()
{
    callEach(tickFrames(), [](TfrmStockChart &frame) { frame.TicksDone(); });
}

bool TQXChartXMng::CloseTab(int index)
{
    if (count() <= 1 || index < 0 || index >= count()) return false;
    QWidget *page = widget(index);
    removeTab(index);
    page->hide();
    page->deleteLater();
    UpdateCloseButtons();
    return true;
}

// A lone tab cannot be closed: its close button goes; with several, every tab has one.
void TQXChartXMng::UpdateCloseButtons()
{
    const bool closable = count() > 1;
    if (tabsClosable() != closable) setTabsClosable(closable);
}

void TQXChartXMng::ActiveChanged()
{
    const TfrmStockChart *frame = ActiveChart();
    if (frame && !frame->Symbol().isEmpty()) emit OnChartActiveEvent(frame->Symbol(), frame->Period());
}

// ---- commands on the active chart --------------------------------------------------

void TQXChartXMng::ZoomIn()
{
    if (TfrmStockChart *frame = ActiveChart()) frame->ZoomIn();
}

void TQXChartXMng::ZoomOut()
{
    if (TfrmStockChart *frame = ActiveChart()) frame->ZoomOut();
}

void TQXChartXMng::ShowCrossHair()
{
    if (TfrmStockChart *frame = ActiveChart()) frame->ShowCrossHair();
}

void TQXChartXMng::RemoveIndicators()
{
    if (TfrmStockChart *frame = ActiveChart()) frame->RemoveIndicators();
}

void TQXChartXMng::SetKStyle(int style)
{
    if (TfrmStockChart *frame = ActiveChart()) frame->SetKStyle(style);
}

void TQXChartXMng::SetAutoScroll(bool on)
{
    m_autoScroll = on;
    ForEachFrame([on](TfrmStockChart &frame) { frame.Chart->SetAutoScroll(on); });
}

bool TQXChartXMng::SetDrawingsFile(const QString &file)
{
    QString error;
    const bool ok = file.isEmpty() ? (m_drawings = TDrawingStore{}, true) : m_drawings.Open(file, &error);
    if (!ok) WriteLog(QStringLiteral("TQXChartXMng: drawings not read from %1: %2").arg(file, error));
    ForEachFrame([this](TfrmStockChart &frame) {
        if (frame.Loaded()) RestoreDrawings(frame);
    });
    return ok;
}

void TQXChartXMng::RestoreDrawings(TfrmStockChart &frame)
{
    if (!m_drawings.IsOpen() || frame.Symbol().isEmpty()) return;
    formula::TGS &engine = frame.Chart->Pane(0).Engine();
    frame.Chart->SetDrawings(
        m_drawings.Restore(frame.Symbol(), frame.Period(), engine.FindVar("date"), engine.FindVar("time")));
}

// A failed write is logged and shown once per file and reason; the figures stay on the chart.
void TQXChartXMng::KeepDrawings(TfrmStockChart &frame)
{
    if (!m_drawings.IsOpen() || frame.Symbol().isEmpty() || !frame.Loaded()) return;
    formula::TGS &engine = frame.Chart->Pane(0).Engine();
    QString error;
    if (m_drawings.Keep(frame.Symbol(), frame.Period(), frame.Chart->Pane(0).Drawings, engine.FindVar("date"),
                        engine.FindVar("time"), &error))
        return;
    const QString text = LocalText(m_texts, objectName(), "SaveDrawingsFailed", "保存画线失败: %1 (%2)")
                             .arg(QDir::toNativeSeparators(m_drawings.File()), error);
    WriteLog(QStringLiteral("TQXChartXMng: ") + text);
    if (m_drawingsReported.contains(text)) return;
    m_drawingsReported.insert(text);
    QTimer::singleShot(0, this, [this, text] { QMessageBox::warning(window(), QCoreApplication::applicationName(), text); });
}

void TQXChartXMng::SavePicture()
{
    if (TfrmStockChart *frame = ActiveChart()) frame->Chart->SavePictureAs();
}

void TQXChartXMng::CopyPicture()
{
    if (TfrmStockChart *frame = ActiveChart()) frame->Chart->CopyPicture();
}

void TQXChartXMng::StartDrawing(int toolCode)
{
    if (!tools::IsTool(toolCode)) return;
    if (TfrmStockChart *frame = ActiveChart()) frame->StartDrawing(toolCode);
}

bool TQXChartXMng::ShowIndicatorSettings()
{
    QPointer<TQXChartXMng> self(this);
    const bool ok = TfrmIndicatorsCfg::Edit(m_indicators, m_designMode, window(), m_texts);
    if (!self || !ok) return false;
    std::string error;
    if (!m_indicators.SaveStore({}, &error)) {
        const QString text =
            LocalText(m_texts, objectName(), "SaveLibraryFailed", "保存指标库失败: %1").arg(QString::fromStdString(error));
        WriteLog(QStringLiteral("TQXChartXMng: ") + text);
        QMessageBox::warning(window(), QCoreApplication::applicationName(), text);
        if (!self) return true;
    }
    ForEachFrame([](TfrmStockChart &frame) { frame.RebuildPanes(); });
    return true;
}

} // namespace vantrel::chart
