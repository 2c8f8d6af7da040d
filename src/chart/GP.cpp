// The chart control: data, indicators, layout, visible range and painting. Pointer and
// keys are in GPInput.cpp, the popup menu in GPMenu.cpp.
#include "GP.h"

#include "AddString.h"
#include "ChartDialogKit.h"
#include "ChartIcons.h"
#include "ChartObjs.h"
#include "Indicators.h"
#include "foundation/AppPaths.h"
#include "foundation/Codec.h"
#include "foundation/Log.h"
#include "foundation/SYSResources.h"
#include "foundation/ToolsUtils.h"
#include "market/ChartData.h"
#include "uikit/TickRefresh.h"

#include <QBackingStore>
#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QMenu>
#include <QMessageBox>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

namespace vantrel::chart {

using formula::kMaxInputValues;
using formula::kNoValue;

TGP::TGP(QWidget *parent)
    : QWidget(parent)
    , m_dynaInfo(101, 0.0f)
    , m_finance(101, 0.0f)
{
    setObjectName(QStringLiteral("TGP"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFont(m_painter.ControlFont());

    const auto report = [this](const std::string &text) { ReportOnce(QString::fromStdString(text)); };
    m_panes[0] = std::make_unique<TChartPane>();
    m_panes[0]->Engine().SetHostData(&m_dynaInfo, &m_finance, &m_indexData);
    for (int k = 1; k < kMaxPanes; ++k) m_panes[size_t(k)] = std::make_unique<TChartPane>(m_panes[0].get());
    for (int k = 0; k < kMaxPanes; ++k) {
        TChartPane &pane = *m_panes[size_t(k)];
        pane.PricePane = k == 0;
        pane.Engine().SetMessageFn(report);
    }
    m_panes[0]->Active = true;
    m_panes[0]->ShowBottom = m_showBottom;
    m_panes[0]->ShowTitle = m_showTop;

    m_painter.SetIcons(&TChartIcons::Instance());
    m_painter.SetReport([this](const QString &text) { ReportOnce(text); });
    m_templateFile = JoinPath({TAppFolders::Current().ConfigDir, QStringLiteral("chartind.dat")});
    BuildPopupMenu();
}

TGP::~TGP() = default;

// ---- messages ----------------------------------------------------------------------

// A problem is logged and announced once; the message box, if any, opens from the event
// loop, never from inside a paint or a data update.
void TGP::ReportOnce(const QString &text)
{
    if (text.isEmpty() || m_reported.contains(text)) return;
    m_reported.insert(text);
    WriteLog(QStringLiteral("Chart: ") + text);
    emit FormulaMessage(text);
    if (!m_showMessages) return;
    QTimer::singleShot(0, this, [this, text] {
        auto *box = new QMessageBox(QMessageBox::Warning, QCoreApplication::applicationName(), text, QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
}

// ---- data --------------------------------------------------------------------------

int TGP::BarCount() const { return m_panes[0]->Engine().BarCount(); }

void TGP::SetTitles()
{
    m_panes[0]->Engine().SetTitles(m_stkName.toStdString(), m_stkLabel.toStdString(), m_week.toStdString());
}

void TGP::RecomputePane(int k)
{
    formula::TGS &engine = m_panes[size_t(k)]->Engine();
    if (!engine.Steps().empty()) engine.Run();
}

void TGP::Recompute()
{
    m_recomputePending = false;
    for (int k = 0; k < kMaxPanes; ++k) RecomputePane(k);
}

void TGP::Recalculate()
{
    if (m_recomputePending) Recompute();
}

void TGP::LoadSeries(const QString &name, const double *values, bool recompute, int count, int capacity)
{
    formula::TGS &engine = m_panes[0]->Engine();
    const std::string key = name.toLower().toStdString();
    if (count < 0 || (count > 0 && !values)) count = 0;
    const int limit = std::min(capacity > 0 ? capacity : count, kMaxInputValues);
    const int take = std::min(count, limit);
    if (formula::Tbian *v = engine.FindVar(key))
        for (const formula::Tbian *input : engine.InputSeries())
            if (input == v) v->Count = 0;
    engine.SetSeries(key, take > 0 ? values + (count - take) : nullptr, take);
    if (!recompute) return;
    if (m_leftBar == 0) m_leftBar = take + 1;
    Recompute();
    if (!m_showFs) Invalidate();
}

void TGP::UpdateSeries(const QString &name, bool append, bool recompute, double value)
{
    UpdateSeries(std::string_view(name.toLower().toStdString()), append, recompute, value);
}

void TGP::UpdateSeries(std::string_view name, bool append, bool recompute, double value)
{
    m_panes[0]->Engine().PutValue(name, append, value);
    if (!recompute) return;
    if (Following()) m_leftBar = BarCount() + 1;
    m_recomputePending = true;
    if (!m_showFs) InvalidatePaced();
}

void TGP::ResetData()
{
    for (auto &pane : m_panes) {
        pane->Engine().Clear();
        pane->PrevClose = kNoValue;
    }
    m_stkName.clear();
    m_stkLabel.clear();
    m_week.clear();
    SetTitles();
    m_leftBar = 0;
    m_paused = false;
    m_newestInView = true;
    for (auto &pane : m_panes) pane->RangeKept = false;
    SetActivePane(1);
    Invalidate();
}

void TGP::BeginHistory(int digits, int periodMinutes)
{
    ResetData();
    ClearDrawings();
    SetFormatStr(QString::asprintf("%%7.%df", digits));
    SetZhouQi(WeekStyleOfMinutes(periodMinutes));
    SetDigits(digits);
}

void TGP::LoadBars(const TChartSeries &series)
{
    for (size_t c = 0; c < TChartSeries::kNames.size(); ++c)
        LoadSeries(QLatin1String(TChartSeries::kNames[c]), series.values[c].data(), c == TChartSeries::Close, series.Count(),
                   TChartDataContainer::kChartLoadCapacity);
}

void TGP::ClearDrawings()
{
    for (auto &pane : m_panes) {
        pane->Drawings.clear();
        pane->SelectedDrawing = -1;
    }
    EndFigureDrag();
    ++m_drawingGeneration;
    Invalidate();
}

// ---- indicators --------------------------------------------------------------------

void TGP::SetIndicatorStore(formula::TIndicators *store)
{
    // The indicator submenus are filled when the popup menu opens (PreparePopupMenu).
    if (m_store || !store) return;
    m_store = store;
}

// Panes the template would give: the price pane and one per known indicator that is not
// a main-window indicator.
int TGP::ProjectedPanes() const
{
    int panes = 1;
    if (m_store)
        for (const QString &name : m_template)
            if (const formula::TIndicator *ind = m_store->Find(name.toStdString()); ind && !ind->MainWin) ++panes;
    return panes;
}

bool TGP::AddIndicator(const QString &name, bool rebuild)
{
    const QString key = name.trimmed().toUpper();
    if (key.isEmpty() || m_template.contains(key)) return false;
    if (m_techWindows >= kMaxTemplatePanes || ProjectedPanes() >= kMaxTemplatePanes) return false;
    m_template.append(key);
    if (rebuild) RebuildPanes();
    return true;
}

void TGP::RebuildPanes()
{
    m_reported.clear();
    std::string combined;
    std::vector<const formula::TIndicator *> panes;
    if (m_store) {
        for (const QString &name : m_template) {
            const formula::TIndicator *ind = m_store->Find(name.toStdString());
            if (!ind) continue;
            if (ind->MainWin) {
                if (!combined.empty() && combined.back() != '\n') combined += "\r\n";
                combined += ind->EngineText();
            } else if (int(panes.size()) < kMaxTemplatePanes - 1) {
                panes.push_back(ind);
            }
        }
    }
    SetTechWindows(1 + int(panes.size()));
    for (int k = 1; k < kMaxPanes; ++k) {
        formula::TGS &engine = m_panes[size_t(k)]->Engine();
        engine.ClearWork();
        if (k <= int(panes.size())) engine.SetFormula(panes[size_t(k - 1)]->EngineText());
    }
    formula::TGS &main = m_panes[0]->Engine();
    main.ClearWork();
    if (!combined.empty()) main.SetFormula(combined);
    m_recomputePending = false; // every pane in use has just run its formula
    SetTitles();
    Invalidate();
}

void TGP::RemoveIndicators()
{
    if (TfrmChartObjs::Edit(this, m_template, m_store, m_texts)) RebuildPanes();
}

bool TGP::SaveTemplate()
{
    QByteArray data;
    for (const QString &name : m_template) data += Codec::ToCP936(name) + "\r\n";
    QString error;
    const bool ok = SaveFileAtomically(m_templateFile, data, &error);
    if (!ok) ReportSaveFailure("SaveTemplateFailed", "保存模板失败: %1 (%2)", m_templateFile, error);
    return ok;
}

// Every failed save is reported, not only the first.
void TGP::ReportSaveFailure(const char *key, const char *defaultText, const QString &file, const QString &error)
{
    const QString text =
        LocalText(m_texts, QStringLiteral("TGP"), key, defaultText).arg(QDir::toNativeSeparators(file), error);
    m_reported.remove(text);
    ReportOnce(text);
}

void TGP::SetTexts(TSYSResources *texts)
{
    const bool ownWeek = m_week == periodText(m_zhouQi);
    m_texts = texts;
    if (texts) texts->TranslateForm(m_menu, QStringLiteral("TGP"));
    if (ownWeek && !m_week.isEmpty()) {
        m_week = periodText(m_zhouQi);
        SetTitles();
    }
}

QString TGP::periodText(TWeekStyle period) const
{
    // The language text "Week<minutes>" ("Week30": "30 min"), else the built-in name.
    const QString name = WeekName(period);
    if (!m_texts || name.isEmpty())
        return name;
    return m_texts->GetText(QString(), QStringLiteral("Week%1").arg(MinutesOfWeekStyle(period)), name);
}

// ---- view --------------------------------------------------------------------------

void TGP::ZoomIn()
{
    if (m_scale * 6 >= width() || m_showFs) return;
    m_scale *= 2;
    Invalidate();
}

void TGP::ZoomOut()
{
    if (m_scale < 2 || m_showFs) return;
    m_scale = std::max(1, m_scale / 2);
    Invalidate();
}

// The finer zoom ladder: 1 … 7 one pixel apart, then about a fifth wider each step.
static int NextScale(int s, int dir)
{
    if (dir > 0) return s < 7 ? s + 1 : std::max(s + 1, int(std::lround(s * 1.2)));
    if (s <= 7) return std::max(1, s - 1);
    int prev = 7;
    for (int t = 7; t < s; t = NextScale(t, +1)) prev = t;
    return prev;
}

void TGP::ZoomStep(int steps, int x)
{
    if (m_showFs || steps == 0) return;
    int scale = m_scale;
    for (int k = 0; k < std::abs(steps); ++k) {
        const int next = NextScale(scale, steps > 0 ? 1 : -1);
        if (steps > 0 && next * 6 >= width()) break;
        scale = next;
    }
    if (scale == m_scale) return;
    const int plot = std::max(1, width() - kAxisWidth);
    const int px = x < 0 || x >= plot ? plot - 1 : x;
    const int anchor = m_leftBar + px / m_scale;
    const bool newest = m_newestInView;
    m_scale = scale;
    m_leftBar = std::max(0, anchor - px / scale);
    // The bar under the pointer stays: the paint must not move the range for the new width.
    m_prevScale = m_scale;
    m_prevLeftBar = m_leftBar;
    if (newest && x < 0) m_leftBar = BarCount() + 1;
    Invalidate();
}

int TGP::VisibleBars() const { return std::max(1, (width() - kAxisWidth - 50) / std::max(1, m_scale)); }

void TGP::ScrollBars(int bars)
{
    if (bars == 0 || m_showFs) return;
    const int N = BarCount();
    m_leftBar = std::clamp(m_leftBar + bars, 0, std::max(0, N - VisibleBars()));
    if (bars < 0 && m_leftBar + VisibleBars() < N) m_newestInView = false;
    Invalidate();
}

// Held while the pointer drags the view, places a figure (its points are pixels) or drags
// one: a new bar must not move the bars under it.
bool TGP::Following() const
{
    return m_autoScroll && !m_paused && m_newestInView && m_dragX == -1 && m_tool.Points == 0 && m_figureHandle == -2;
}

void TGP::SetAutoScroll(bool on)
{
    m_autoScroll = on;
    if (on) ScrollToNewest();
}

void TGP::ScrollToNewest()
{
    m_paused = false;
    m_newestInView = true;
    m_leftBar = BarCount() + 1;
    if (m_ptrY == -2) {
        // The keyboard cursor goes with the view, to the newest bar.
        m_ptrX = std::max(0, BarCount() - 1);
    }
    Invalidate();
}

void TGP::StartDrawing(int tool, const QColor &color)
{
    m_tool = TDrawingTool{};
    m_tool.Armed = true;
    m_tool.Code = tool;
    m_tool.Color = color.isValid() && color != QColor(0, 0, 0) ? color : m_lineColor;
    m_tool.PenWidth = 1;
    update();
}

void TGP::CancelDrawing()
{
    if (!m_tool.Armed && m_tool.Points == 0) return;
    m_tool = TDrawingTool{};
    update();
}

TFigureFrame TGP::PriceFrame() const { return TFigureFrame::Of(*m_panes[0]); }

// The figure is stored in bar and price coordinates of the price pane's last paint. The
// text tool asks for its text first: the figure is built before the dialog opens, since
// ticks may scroll the chart meanwhile, and dropped when the chart reloaded its bars.
void TGP::FinishFigure()
{
    const TFigureFrame f = PriceFrame();
    XXLine line;
    line.ToolCode = m_tool.Code;
    line.Color = m_tool.Color;
    line.PenWidth = m_tool.PenWidth;
    // A horizontal line lies at the release.
    if (m_tool.Code == tools::HorizontalLine) m_tool.Pos[0] = m_tool.Pos[1];
    const QPoint points[3] = {m_tool.Pos[0], m_tool.Pos[1], QPoint(0, 0)};
    for (int k = 0; k < 3; ++k) {
        line.Bar[k] = f.BarAt(points[k].x());
        line.Price[k] = f.PriceAt(points[k].y());
    }
    m_tool.Armed = false;
    update();
    if (line.ToolCode == tools::Text) {
        const int generation = m_drawingGeneration;
        QPointer<TGP> self(this);
        QPointer<TAddStr> dialog = new TAddStr(this);
        if (m_texts) m_texts->TranslateForm(dialog);
        const bool ok = dialog->exec() == QDialog::Accepted;
        if (!self || !dialog) return;
        if (ok) {
            line.Color = dialog->TextColor();
            line.Text = dialog->Text();
            line.FontSize = dialog->FontSize();
        }
        delete dialog;
        if (generation != m_drawingGeneration) return;
    }
    m_panes[0]->Drawings.push_back(line);
    Invalidate();
    emit DrawingsChanged();
}

void TGP::SetDrawings(std::vector<XXLine> lines)
{
    m_panes[0]->Drawings = std::move(lines);
    m_panes[0]->SelectedDrawing = -1;
    EndFigureDrag();
    Invalidate();
}

void TGP::SelectDrawing(int index)
{
    TChartPane &pane = *m_panes[0];
    const int next = index >= 0 && index < int(pane.Drawings.size()) ? index : -1;
    if (next == pane.SelectedDrawing) return;
    pane.SelectedDrawing = next;
    Invalidate();
}

bool TGP::DeleteSelectedDrawing()
{
    TChartPane &pane = *m_panes[0];
    const int k = pane.SelectedDrawing;
    if (k < 0 || k >= int(pane.Drawings.size())) return false;
    pane.Drawings.erase(pane.Drawings.begin() + k);
    pane.SelectedDrawing = -1;
    EndFigureDrag();
    Invalidate();
    emit DrawingsChanged();
    return true;
}

void TGP::PaintToolPreview(QPainter &p)
{
    if (!m_tool.Armed || m_tool.Points == 0) return;
    const TFigureFrame f = PriceFrame();
    TFigure figure;
    figure.Code = m_tool.Code;
    figure.P0 = m_tool.Pos[0];
    figure.P1 = m_tool.Pos[1];
    figure.Color = m_tool.Color;
    figure.PenWidth = m_tool.PenWidth;
    p.save();
    p.setClipRect(QRect(0, PaneTop(0), f.R + 1, PaneHeight(0)), Qt::IntersectClip);
    p.translate(0, PaneTop(0));
    m_painter.Figures().Paint(p, f, figure, TFigureMode::Preview);
    p.restore();
}

// ---- properties --------------------------------------------------------------------

void TGP::SetScale(int scale)
{
    m_scale = std::max(1, scale);
    Invalidate();
}

void TGP::SetLeftBar(int bar)
{
    m_leftBar = std::max(0, bar);
    Invalidate();
}

void TGP::SetTechWindows(int count)
{
    const int v = std::clamp(count, 1, kMaxPanes);
    if (v == m_techWindows) return;
    const int old = m_techWindows;
    m_panes[size_t(m_activePane)]->Active = false;
    m_panes[size_t(old - 1)]->ShowBottom = false;
    m_techWindows = v;
    for (int k = old; k < v; ++k) RecomputePane(k);
    m_panes[size_t(v - 1)]->ShowBottom = m_showBottom;
    if (m_activePane >= v) m_activePane = v - 1;
    m_panes[size_t(m_activePane)]->Active = true;
    DefaultLayout();
    Invalidate();
}

void TGP::SetStkName(const QString &name)
{
    m_stkName = name;
    SetTitles();
    Invalidate();
}

void TGP::SetStkLabel(const QString &label)
{
    m_stkLabel = label;
    SetTitles();
    Invalidate();
}

void TGP::SetWeek(const QString &week)
{
    m_week = week;
    SetTitles();
    Invalidate();
}

void TGP::SetZhouQi(TWeekStyle period)
{
    m_zhouQi = period;
    m_week = periodText(period);
    for (auto &pane : m_panes) pane->Period = period;
    SetTitles();
    Invalidate();
}

void TGP::SetDigits(int digits)
{
    m_digits = std::clamp(digits, 0, 10);
    Invalidate();
}

void TGP::SetShowCursor(bool on)
{
    m_showCursor = on;
    for (auto &pane : m_panes) pane->ShowCursor = on;
    if (!on) m_ptrX = m_ptrY = -1;
    update();
}

void TGP::SetKStyle(TKStyple style)
{
    for (auto &pane : m_panes) pane->KStyle = style;
    Invalidate();
}

void TGP::SetShowTop(bool on)
{
    m_showTop = on;
    m_panes[0]->ShowTitle = on;
    Invalidate();
}

void TGP::SetShowBottom(bool on)
{
    m_showBottom = on;
    m_panes[size_t(m_techWindows - 1)]->ShowBottom = on;
    Invalidate();
}

void TGP::SetShowFs(bool on)
{
    m_showFs = on;
    for (auto &pane : m_panes) pane->Intraday = on;
    Invalidate();
    if (on) emit IntradayWanted();
}

void TGP::SetShowBar3d(bool on)
{
    m_showBar3d = on;
    for (auto &pane : m_panes) pane->ShowBar3d = on;
    Invalidate();
}

void TGP::SetHigh(bool on)
{
    m_high = on;
    for (auto &pane : m_panes) pane->High = on;
    Invalidate();
}

void TGP::SetColor(const QColor &c)
{
    m_color = c;
    Invalidate();
}

void TGP::SetLineColor(const QColor &c)
{
    m_lineColor = c;
    Invalidate();
}

void TGP::SetActivePane(int k)
{
    m_activePane = std::clamp(k, 0, kMaxPanes - 1);
    for (int j = 0; j < kMaxPanes; ++j) m_panes[size_t(j)]->Active = j == m_activePane;
}

// ---- layout ------------------------------------------------------------------------

void TGP::DefaultLayout()
{
    const int H = height(), n = m_techWindows;
    const int unit = H / (n + 1);
    int sum = 0;
    for (int k = 0; k < n; ++k) {
        m_heights[size_t(k)] = n == 1 ? H : k == 0 ? 2 * unit : unit;
        sum += m_heights[size_t(k)];
    }
    m_heights[size_t(n - 1)] += H - sum;
    m_layoutHeight = H;
}

void TGP::ScaleLayout(int oldHeight, int newHeight)
{
    const int n = m_techWindows;
    if (oldHeight <= 0 || newHeight <= 0) {
        DefaultLayout();
        return;
    }
    int sum = 0;
    for (int k = 0; k < n; ++k) {
        m_heights[size_t(k)] = int(qint64(m_heights[size_t(k)]) * newHeight / oldHeight);
        sum += m_heights[size_t(k)];
    }
    const int shortfall = newHeight - sum;
    if (shortfall >= 0 && shortfall < newHeight / (n + 1)) {
        m_heights[size_t(n - 1)] += shortfall;
        m_layoutHeight = newHeight;
    } else {
        DefaultLayout();
    }
}

void TGP::EnsureLayout()
{
    if (m_layoutHeight < 0) DefaultLayout();
    else if (m_layoutHeight != height()) ScaleLayout(m_layoutHeight, height());
}

void TGP::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    EnsureLayout();
    Invalidate();
}

int TGP::PaneTop(int k) const
{
    int top = 0;
    for (int j = 0; j < k && j < m_techWindows; ++j) top += m_heights[size_t(j)];
    return top;
}

// The visible range: as many bars as fit with 50 pixels free at the right, the bar at the
// right edge kept in place when the width or the bar width changes.
void TGP::UpdateVisibleRange()
{
    const int W = width(), L = 0, R = kAxisWidth, N = BarCount();
    if (!m_rangeInitialised) {
        m_prevWidth = W;
        m_prevScale = m_scale;
        m_prevLeftBar = m_leftBar;
        m_rangeInitialised = true;
    }
    int v = (W - L - R - 50) / m_scale;
    if (v < 4) {
        m_scale = std::max(1, m_scale / 2);
        v = (W - L - R) / m_scale;
    }
    if (W != m_prevWidth) {
        m_leftBar = m_prevLeftBar + (m_prevWidth - L - R) / m_prevScale - v;
        m_prevWidth = W;
    }
    if (m_scale != m_prevScale) {
        m_leftBar = m_prevLeftBar + (W - L - R) / m_prevScale - v;
        m_prevScale = m_scale;
    }
    if (m_leftBar + v > N) m_leftBar = std::max(0, N - v);
    if (m_leftBar < 0) m_leftBar = 0;
    m_prevLeftBar = m_leftBar;
    // Whether the newest bar shows: the bars m_leftBar … m_leftBar + (W - L - R) / Scale - 1.
    m_newestInView = m_leftBar + (W - L - R) / m_scale >= N;
}

// ---- painting ----------------------------------------------------------------------

void TGP::Invalidate()
{
    m_quickBarSaid = false; // a whole paint tells of the bar again
    m_dirty = true;
    m_tickOnly = false;
    m_partial = false;
    update();
}

void TGP::showEvent(QShowEvent *event)
{
    // Another chart may have told of its bar meanwhile.
    m_quickBarSaid = false;
    QWidget::showEvent(event);
}

void TGP::SetPartialRepaint(bool on)
{
    m_partialRepaint = on;
    m_painter.SetKeepRange(on);
    if (!on)
        for (auto &pane : m_panes) pane->RangeKept = false;
    Invalidate();
}

void TGP::UpdateAfterTick()
{
    m_partial = false;
    const qreal dpr = std::max<qreal>(1.0, devicePixelRatioF());
    if (m_tickOnly && m_partialRepaint && !m_showFs && !m_image.isNull() && m_image.size() == size() * dpr &&
        m_layoutHeight == height()) {
        Recalculate();
        UpdateVisibleRange();
        // The bar under the cursor is told of now, so that what shows it is painted with
        // the chart, not in a paint of its own after the chart's.
        RaiseQuickDisplay();
        bool holds = true;
        for (int k = 0; k < m_techWindows && holds; ++k)
            holds = m_heights[size_t(k)] <= 0 || m_painter.RangeHolds(*m_panes[size_t(k)], InputFor(k));
        if (holds) {
            m_partial = true;
            m_rangeCheckedAt = m_dataChanges;
            m_plannedRegion = PartialRegion();
            m_lastPriceMarks.clear(); // the paint draws them again where they now stand
            update(m_plannedRegion);
            return;
        }
    }
    m_lastPriceMarks.clear();
    update();
}

// What a partial paint changes on the screen: in every pane the columns of the bars it
// draws, and the legends' changed characters; the old and the new last-price line and box
// (the rest of the axis keeps its labels while the range holds).
QRegion TGP::PartialRegion()
{
    QRegion r;
    const int W = width(), T = m_painter.TitleHeight() + 4;
    for (int k = 0; k < m_techWindows; ++k) {
        TChartPane &pane = *m_panes[size_t(k)];
        const TPanePainter::TPartialBars bars = TPanePainter::PartialFrom(pane);
        m_plannedFrom[size_t(k)] = {bars, pane.FirstBar, pane.EndBar};
        const int x = TPanePainter::PartialLeft(pane, bars.From);
        r += QRect(x, PaneTop(k), std::min(W, TPanePainter::PartialRight(pane, bars) + 1) - x, PaneHeight(k));
        r += (m_painter.LegendChange(pane, m_painter.LegendLayout(pane, PointerFor(k))) & QRect(0, 0, W, T))
                 .translated(0, PaneTop(k));
    }
    for (const QRect &mark : m_lastPriceMarks) r += mark;
    for (const QRect &mark : LastPriceMarksNow()) r += mark;
    return r;
}

std::array<QRect, 2> TGP::LastPriceMarksNow() const
{
    if (m_techWindows < 1) return {};
    const TPanePainter::TLastPriceMarks now = m_painter.LastPriceMarks(*m_panes[0], InputFor(0));
    return {now.Line.translated(0, PaneTop(0)), now.Box.translated(0, PaneTop(0))};
}

// A data change marks the panes for painting and asks for the desk's next refresh beat
// (TRefreshClock): the first change after a quiet spell is painted at once, a steady
// stream every kTickRefreshMs together with the grids and tiles (a paint that comes
// sooner for another reason shows the change); a chart that is not shown paints when it
// is shown.
void TGP::InvalidatePaced()
{
    ++m_dataChanges;
    if (!m_dirty) m_tickOnly = true;
    m_dirty = true;
    if (isVisible()) RequestRefresh();
}

void TGP::paintAtNextBeat(const QRegion &region)
{
    if (region.isEmpty()) return;
    m_missed += region;
    RequestRefresh();
}

void TGP::OnRefreshBeat()
{
    if (m_dirty) UpdateAfterTick();
    if (!m_missed.isEmpty()) update(std::exchange(m_missed, QRegion()));
}

TPaneInput TGP::InputFor(int k) const
{
    TPaneInput in;
    in.Width = width();
    in.Height = m_heights[size_t(k)];
    in.ImageTop = PaneTop(k);
    in.FirstBar = m_leftBar;
    in.Scale = m_scale;
    in.Background = m_color;
    in.LineColor = m_lineColor;
    in.StkName = m_stkName;
    in.StkLabel = m_stkLabel;
    in.Week = m_week;
    in.Focused = hasFocus();
    in.PriceDigits = m_digits;
    return in;
}

namespace {

// The chart's cached picture. A tick's paint writes a narrow band of columns down the
// whole height, one row per 4 KiB page of an 8 MB picture; on Linux the picture asks for
// huge pages, so those writes (and the copies to the screen) do not miss the address
// translation cache at every row.
QImage NewChartImage(const QSize &size)
{
#ifdef Q_OS_LINUX
    constexpr size_t kHugePage = size_t(2) << 20;
    const qsizetype stride = qsizetype(size.width()) * 4;
    const size_t bytes = size_t(stride) * size_t(std::max(size.height(), 0));
    if (size.width() > 0 && bytes >= kHugePage) {
        const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        if (void *data = std::aligned_alloc(kHugePage, rounded)) {
            madvise(data, rounded, MADV_HUGEPAGE); // advice only: without huge pages it works the same
            return QImage(static_cast<uchar *>(data), size.width(), size.height(), stride, QImage::Format_RGB32,
                          [](void *p) { std::free(p); }, data);
        }
    }
#endif
    return QImage(size, QImage::Format_RGB32);
}

} // namespace

void TGP::RenderPanes()
{
    Recalculate();
    EnsureLayout();
    UpdateVisibleRange();
    // The cache has the screen's pixels: at a device pixel ratio of 2 a one-pixel line is
    // drawn two device pixels wide by the painter's scale, text at the full resolution.
    const qreal dpr = std::max<qreal>(1.0, devicePixelRatioF());
    bool fresh = false;
    if (m_image.size() != size() * dpr || m_image.devicePixelRatio() != dpr) {
        m_image = NewChartImage(size() * dpr);
        m_image.setDevicePixelRatio(dpr);
        fresh = true;
    }
    // Ticks may have come since the partial paint was planned: their ranges must still hold.
    bool partial = m_partial && !fresh;
    for (int k = 0; k < m_techWindows && partial && m_rangeCheckedAt != m_dataChanges; ++k)
        partial = m_heights[size_t(k)] <= 0 || m_painter.RangeHolds(*m_panes[size_t(k)], InputFor(k));
    // A planned partial paint that paints whole after all: the whole screen must follow.
    if (m_partial && !partial) update();
    m_dirty = false;
    m_tickOnly = false;
    m_partial = false;
    if (m_image.isNull()) return;
    ++m_paneRenders;
    QPainter p(&m_image);
    const int W = width();
    if (partial && !m_showFs && PaintNewestBars(p)) return;
    if (partial && !m_showFs) update(); // the newest bars were not enough after all
    if (m_showFs) {
        m_dayLayout = m_painter.PaintIntraday(p, IntradayInput(false));
        return;
    }
    // Every pane clears its own rows; only rows below the last pane need the background.
    int bottom = 0;
    for (int k = 0; k < m_techWindows; ++k) {
        const TPaneInput in = InputFor(k);
        if (in.Height <= 0) continue;
        p.save();
        p.setClipRect(0, in.ImageTop, W, in.Height);
        p.translate(0, in.ImageTop);
        m_painter.Paint(p, m_image, *m_panes[size_t(k)], in);
        p.restore();
        bottom = in.ImageTop + in.Height;
    }
    if (bottom < height()) p.fillRect(QRect(0, bottom, W, height() - bottom), m_color);
}

namespace {

// The labels a pane placed that a paint of its part `drawn` (pane coordinates) does not
// cover; the last-price box, painted over the picture, is not one of them.
std::vector<QRect> LabelsBeyond(const TChartPane &pane, const QRect &drawn)
{
    std::vector<QRect> beyond;
    for (const QRect &r : pane.LabelRects)
        if (r != pane.LastPriceBox && !drawn.contains(r)) beyond.push_back(r);
    return beyond;
}

} // namespace

// Only the newest bars: each pane from the first bar whose values changed, over the rest
// of the cached picture. False (nothing usable painted) when a label outside those bars
// moved: the panes must be painted whole.
bool TGP::PaintNewestBars(QPainter &p)
{
    QRegion painted;
    for (int k = 0; k < m_techWindows; ++k) {
        TPaneInput in = InputFor(k);
        if (in.Height <= 0) continue;
        TChartPane &pane = *m_panes[size_t(k)];
        const TPlannedFrom &planned = m_plannedFrom[size_t(k)];
        const TPanePainter::TPartialBars bars =
            m_rangeCheckedAt == m_dataChanges && planned.FirstBar == pane.FirstBar && planned.EndBar == pane.EndBar
                ? planned.Bars
                : TPanePainter::PartialFrom(pane);
        in.DrawFrom = bars.From;
        const int x = TPanePainter::PartialLeft(pane, in.DrawFrom);
        const int right = TPanePainter::PartialRight(pane, bars);
        if (right < x) continue;
        const QRect drawn(x, 0, right - x + 1, in.Height);
        const std::vector<QRect> labels = LabelsBeyond(pane, drawn);
        p.save();
        p.setClipRect(drawn.translated(0, in.ImageTop));
        p.translate(0, in.ImageTop);
        m_painter.Paint(p, m_image, pane, in);
        p.restore();
        if (LabelsBeyond(pane, drawn) != labels) return false;
        painted += drawn.translated(0, in.ImageTop);
    }
    ++m_partialRenders;
    m_lastPartial = painted;
    // Ticks that came after the paint was planned may have changed older bars.
    const QRegion beyond = painted.subtracted(m_plannedRegion);
    if (!beyond.isEmpty()) update(beyond);
    return true;
}

const QImage &TGP::ChartImage()
{
    if (m_dirty || m_image.deviceIndependentSize().toSize() != size() ||
        m_image.devicePixelRatio() != std::max<qreal>(1.0, devicePixelRatioF())) {
        RenderPanes();
        // Brought up to date for a grab or a picture: the screen, which still shows the
        // old one, follows (the beat finds nothing left to paint).
        if (!m_screenPaint) update();
    }
    return m_image;
}

void TGP::UpdateLinesRegion(const QRegion &region)
{
    m_linesUpdate = true;
    update(region);
}

// Draws the part of image (placed at the painter's origin) within region, in bands of
// fewer rows than the raster engine hands to its worker threads: a tick's narrow columns
// down the chart's height are a few short rows each, cheaper drawn here than dispatched.
void TGP::DrawInBands(QPainter &p, const QRegion &region, const QImage &image)
{
    constexpr int kBandRows = 64;
    const qreal dpr = image.devicePixelRatio();
    for (const QRect &r : region)
        for (int y = r.top(); y <= r.bottom(); y += kBandRows) {
            const QRectF band(r.left(), y, r.width(), std::min(kBandRows, r.bottom() + 1 - y));
            p.drawImage(band, image, QRectF(band.topLeft() * dpr, band.size() * dpr));
        }
}

// Copies the part of an opaque image (placed at the painter's origin) within region
// straight into the window's picture, row by row, where that picture is a plain image of
// the same pixels at the same scale and the painter only moves: a tick's narrow columns
// down the chart's height are many short rows, and the painter's clipped drawing of
// them costs about twice the copy. False (nothing done) anywhere else.
bool TGP::CopyToScreen(QPainter &p, const QRegion &region, const QImage &image)
{
    QPaintEngine *engine = p.paintEngine();
    QPaintDevice *device = engine ? engine->paintDevice() : nullptr;
    if (!device || engine->type() != QPaintEngine::Raster || device->devType() != QInternal::Image) return false;
    QImage &target = *static_cast<QImage *>(device);
    const QTransform t = p.deviceTransform();
    if (!target.isDetached() || (target.format() != QImage::Format_RGB32 && target.format() != QImage::Format_ARGB32_Premultiplied) ||
        image.format() != QImage::Format_RGB32 || image.devicePixelRatio() != 1.0 || target.devicePixelRatio() != 1.0 ||
        t.type() > QTransform::TxTranslate || t.dx() != std::trunc(t.dx()) || t.dy() != std::trunc(t.dy()) ||
        p.hasClipping() || p.opacity() != 1.0 || p.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const QPoint offset(int(t.dx()), int(t.dy()));
    // Within what the paint may touch: its region, inside the window's clip of the widget.
    QRegion rows = (region & image.rect()).translated(offset) & target.rect();
    if (const QRegion clip = engine->systemClip(); !clip.isEmpty()) rows &= clip;
    uchar *to = target.bits();
    const uchar *from = image.constBits();
    const qsizetype toStride = target.bytesPerLine(), fromStride = image.bytesPerLine();
    for (const QRect &r : rows) {
        const size_t bytes = size_t(r.width()) * 4;
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::memcpy(to + y * toStride + r.left() * 4,
                        from + (y - offset.y()) * fromStride + (r.left() - offset.x()) * 4, bytes);
    }
    return true;
}

void TGP::paintEvent(QPaintEvent *event)
{
    // A paint that only the price lines or the box asked for (their labels moving on the
    // lines' layer too) leaves panes that ticks alone changed to the paced tick paint due
    // shortly (a partial one), instead of painting them whole now.
    const qreal dpr = std::max<qreal>(1.0, devicePixelRatioF());
    const bool keepPanes = m_linesUpdate && m_dirty && m_tickOnly && !m_partial && RefreshRequested() &&
                           !m_image.isNull() && m_image.size() == size() * dpr && m_layoutHeight == height();
    m_linesUpdate = false;
    QPainter p(this);
    const bool screen = PaintsOnScreen(p);
    m_screenPaint = screen;
    if (!keepPanes) ChartImage();
    m_screenPaint = false;
    if (!screen || !CopyToScreen(p, event->region(), m_image)) DrawInBands(p, event->region(), m_image);
    PaintOverlay(p, event->region(), screen);
}

bool TGP::PaintsOnScreen(QPainter &p) const
{
    QBackingStore *store = backingStore();
    return store && p.paintEngine() && p.paintEngine()->paintDevice() == store->paintDevice();
}

TIntradayInput TGP::IntradayInput(bool pointer) const
{
    TIntradayInput in;
    in.Width = width();
    in.Height = height();
    in.Background = m_color;
    in.LineColor = m_lineColor;
    in.Title = (m_stkName.isEmpty() ? m_stkLabel : m_stkName) + QLatin1Char(' ') +
               LocalText(m_texts, QStringLiteral("TGP"), "Intraday", "分时") +
               (m_day.isValid() ? QLatin1Char(' ') + m_day.toString(QStringLiteral("yyyy-MM-dd")) : QString());
    in.Digits = m_digits;
    in.Minutes = m_dayMinutes;
    in.Closes = m_dayCloses;
    in.PrevClose = m_prevClose;
    if (pointer && CrossHairShown() && m_ptrY != -2) {
        in.PointerX = m_ptrX;
        in.PointerY = m_ptrY;
    }
    return in;
}

void TGP::SetIntraday(const QDate &day, std::vector<int> minutes, std::vector<double> closes, double prevClose)
{
    m_day = day;
    m_dayMinutes = std::move(minutes);
    m_dayCloses = std::move(closes);
    m_dayCloses.resize(m_dayMinutes.size(), kNoValue);
    m_prevClose = prevClose;
    if (m_showFs) Invalidate();
}

void TGP::UpdateIntraday(int minute, double close)
{
    if (!m_dayMinutes.empty() && minute == m_dayMinutes.back()) {
        m_dayCloses.back() = close;
    } else if (m_dayMinutes.empty() || minute > m_dayMinutes.back()) {
        m_dayMinutes.push_back(minute);
        m_dayCloses.push_back(close);
    } else {
        return;
    }
    if (m_showFs) InvalidatePaced();
}

TPointer TGP::PointerFor(int k) const
{
    const bool keyboard = m_ptrY == -2;
    const int top = PaneTop(k);
    TPointer ptr;
    ptr.X = keyboard ? -1 : m_ptrX;
    ptr.KeyboardBar = keyboard ? m_ptrX : -1;
    ptr.Y = keyboard ? -2 : m_ptrY < top ? -1 : m_ptrY - top;
    ptr.CrossHair = CrossHairShown();
    ptr.HoverX = m_hoverX;
    return ptr;
}

void TGP::PaintOverlay(QPainter &p, const QRegion &dirty, bool onScreen)
{
    if (m_showFs) {
        // The cross-hair over the cached picture of the view: a pointer move paints it alone.
        if (CrossHairShown() && m_ptrX >= 0) m_painter.PaintIntradayCrossHair(p, IntradayInput(true), m_dayLayout);
        return;
    }
    if (m_panes[0]->SelectedMoving) {
        p.save();
        p.setClipRect(QRect(0, PaneTop(0), width(), PaneHeight(0)), Qt::IntersectClip);
        p.translate(0, PaneTop(0));
        m_painter.Figures().PaintSelected(p, *m_panes[0]);
        p.restore();
    }
    // The price lines and the box under the cross-hair and the legends.
    PaintPriceLines(p, dirty);
    QRegion legendsMissed;
    for (int k = 0; k < m_techWindows; ++k) {
        const TPaneInput in = InputFor(k);
        if (in.Height <= 0) continue;
        TChartPane &pane = *m_panes[size_t(k)];
        p.save();
        p.setClipRect(0, in.ImageTop, in.Width, in.Height, Qt::IntersectClip);
        p.translate(0, in.ImageTop);
        const QRegion screen = dirty.translated(0, -in.ImageTop);
        m_painter.PaintOverlay(p, pane, in, PointerFor(k), onScreen ? &screen : nullptr);
        p.restore();
        if (!onScreen || pane.LegendsMissed.isEmpty()) continue;
        // Legends that changed outside this paint: a beat to come plans them whole, else
        // the next beat paints them (with what it paints anyway under a stream of ticks).
        if (m_dirty) pane.ShownLegendsKnown = false;
        else legendsMissed += pane.LegendsMissed.translated(0, in.ImageTop);
    }
    // Where the last-price line and box now stand (the next beat's partial paint repaints
    // them); a tick after the beat planned this paint may have moved them where it does
    // not reach.
    QRegion missed = legendsMissed;
    const std::array<QRect, 2> marks = LastPriceMarksNow();
    for (size_t i = 0; i < marks.size(); ++i) {
        const QRect &mark = marks[i];
        if (!mark.isEmpty() && std::find(m_lastPriceMarks.begin(), m_lastPriceMarks.end(), mark) == m_lastPriceMarks.end())
            m_lastPriceMarks.push_back(mark);
        if (!onScreen || mark == m_marksShown[i]) continue;
        missed += QRegion(mark) - dirty;
        m_marksShown[i] = mark;
    }
    paintAtNextBeat(missed);
    PaintToolPreview(p);
    RaiseQuickDisplay();
}

// ---- price lines and the buy/sell box ---------------------------------------------

void TGP::PaintPriceLines(QPainter &p, const QRegion &dirty)
{
    const TChartPane &price = *m_panes[0];
    if (m_techWindows < 1 || m_heights[0] <= 0 || !price.Painted) return;
    const int top = PaneTop(0);
    p.save();
    p.setClipRect(0, top, width(), m_heights[0], Qt::IntersectClip);
    p.translate(0, top);
    if (m_linesShown && !m_priceLines.empty()) {
        // The lines go through a transparent layer drawn again only when they or the
        // pane's scale change: a paint (ten a second under ticks, where the labels stand
        // over the newest bars) copies the part it needs whatever the number of lines.
        const qreal dpr = std::max<qreal>(1.0, devicePixelRatioF());
        const TLinesLayerKey key{price.Top, price.Bottom, price.Plot, price.PaneHeight, top, dpr, price.ValueDecimals};
        if (m_lineDrag >= 0) {
            m_linesLayerValid = false;
            m_linePainter.Paint(p, price, m_priceLines, m_lineDrag, m_lineDragPrice, dirty.translated(0, -top));
        } else {
            if (!m_linesLayerValid || !(key == m_linesLayerKey)) {
                const QSize size(width(), m_heights[0]);
                const bool fresh = m_linesLayer.size() != size * dpr;
                if (fresh) {
                    m_linesLayer = QImage(size * dpr, QImage::Format_ARGB32_Premultiplied);
                    m_linesLayer.setDevicePixelRatio(dpr);
                    m_linesLayer.fill(Qt::transparent);
                }
                QPainter lp(&m_linesLayer);
                if (!fresh) {
                    // Only the rows the lines and labels took hold anything (a margin for
                    // what a pen reaches beyond them).
                    lp.setCompositionMode(QPainter::CompositionMode_Source);
                    for (const QRect &r : m_layerInk) lp.fillRect(r.adjusted(0, -2, 0, 2), Qt::transparent);
                    lp.setCompositionMode(QPainter::CompositionMode_SourceOver);
                }
                QRegion labels;
                m_layerInk = QRegion();
                m_linePainter.Paint(lp, price, m_priceLines, -1, 0, QRegion(QRect(QPoint(0, 0), size)), &labels, &m_layerInk);
                lp.end();
                m_linesLayerKey = key;
                m_linesLayerValid = true;
                // Labels stand left of each other as far as their number takes them, beyond
                // the rows and label column a change asked to repaint: where one stood or
                // now stands outside this paint is painted at the next beat.
                const QRegion missed = (labels | m_layerLabels).translated(0, top) - dirty;
                m_layerLabels = labels;
                paintAtNextBeat(missed);
            }
            // Only the rows with lines or labels in them: the rest of the layer is clear.
            DrawInBands(p, dirty.translated(0, -top) & m_layerInk, m_linesLayer);
        }
    }
    if (m_tradeBox && dirty.intersects(TradeBoxRect()))
        m_linePainter.PaintBox(p, price, m_painter.TitleHeight(), m_lastTick.Bid, m_lastTick.Ask,
                               LocalText(m_texts, QStringLiteral("TGP"), "BoxSell", "卖出"),
                               LocalText(m_texts, QStringLiteral("TGP"), "BoxBuy", "买入"));
    p.restore();
}

QRegion TGP::LineRegion(double price) const
{
    if (m_techWindows < 1) return {};
    return QRegion(m_linePainter.LineRect(*m_panes[0], price).translated(0, PaneTop(0)));
}

void TGP::SetLastTick(const TTickRecord &tick)
{
    const bool moved = tick.Bid != m_lastTick.Bid || tick.Ask != m_lastTick.Ask;
    m_lastTick = tick;
    if (m_tradeBox && moved && !m_showFs) UpdateLinesRegion(TradeBoxRect());
}

void TGP::SetPriceLines(std::vector<TPriceLine> lines)
{
    // The rows of every line that is new, gone or moved (across the plot), and of those
    // whose label alone changed (the label column only).
    std::vector<double> rows, labels;
    QHash<int, const TPriceLine *> before;
    before.reserve(int(m_priceLines.size()));
    for (const TPriceLine &line : m_priceLines) before.insert(line.Id, &line);
    for (const TPriceLine &line : lines) {
        const TPriceLine *old = before.take(line.Id);
        if (old && *old == line) continue;
        if (old && old->Price == line.Price && old->Color == line.Color && old->Dashed == line.Dashed) {
            labels.push_back(line.Price);
            continue;
        }
        rows.push_back(line.Price);
        if (old) rows.push_back(old->Price);
    }
    for (const TPriceLine *old : std::as_const(before)) rows.push_back(old->Price);
    // A drag goes on while its line is still there.
    std::optional<int> dragged = DraggedLine();
    m_priceLines = std::move(lines);
    m_lineDrag = -1;
    if (dragged)
        for (size_t i = 0; i < m_priceLines.size(); ++i)
            if (m_priceLines[i].Id == *dragged) m_lineDrag = int(i);
    if (dragged && m_lineDrag < 0) {
        rows.push_back(m_lineDragPrice);
        unsetCursor();
    }
    if (!rows.empty() || !labels.empty()) m_linesLayerValid = false;
    if ((rows.empty() && labels.empty()) || !m_linesShown || m_showFs) return;
    // A few rows one by one; many (labels with live values) as the band they span. Labels
    // that moved aside for a neighbour may move back: the label column of that band too.
    const auto regionOf = [this](const std::vector<double> &prices) {
        QRegion region;
        if (prices.size() <= 16) {
            for (double price : prices) region += LineRegion(price);
        } else {
            QRect band;
            for (double price : prices) band |= LineRegion(price).boundingRect();
            region = band;
        }
        return region;
    };
    const int labelLeft = std::max(0, m_panes[0]->Plot.right() - 400);
    const QRect column(labelLeft, 0, width() - labelLeft, height());
    QRegion region = regionOf(rows);
    region += regionOf(labels).intersected(column);
    const QRect r = region.boundingRect();
    UpdateLinesRegion(region + QRect(labelLeft, r.top(), width() - labelLeft, r.height()));
}

void TGP::SetPriceLinesShown(bool on)
{
    if (on == m_linesShown) return;
    m_linesShown = on;
    m_linesLayerValid = false;
    if (!on) CancelLineDrag();
    if (m_showLinesAction) m_showLinesAction->setChecked(on);
    update();
    emit PriceLinesShownChanged(on);
}

int TGP::RowOfPrice(double price) const
{
    int y = 0;
    if (m_techWindows < 1 || !TPriceLinePainter::RowOf(*m_panes[0], price, y)) return -1;
    return PaneTop(0) + y;
}

std::optional<int> TGP::DraggedLine() const
{
    if (m_lineDrag < 0 || m_lineDrag >= int(m_priceLines.size())) return std::nullopt;
    return m_priceLines[size_t(m_lineDrag)].Id;
}

void TGP::SetTradeBoxShown(bool on)
{
    if (on == m_tradeBox) return;
    const QRect before = TradeBoxRect();
    m_tradeBox = on;
    m_boxPressed = -1;
    UpdateLinesRegion(on ? TradeBoxRect() : before);
}

QRect TGP::TradeBoxRect() const
{
    if (!m_tradeBox || m_showFs || m_techWindows < 1 || !m_panes[0]->Painted) return {};
    return TPriceLinePainter::BoxRect(*m_panes[0], m_painter.TitleHeight()).translated(0, PaneTop(0));
}

// The bar under the price pane's cursor, for the frame's quick display.
void TGP::RaiseQuickDisplay()
{
    TChartPane &pane = *m_panes[0];
    formula::TGS &engine = pane.Engine();
    const int c = pane.CursorBar, N = engine.BarCount();
    if (c < 0 || c >= N) return;
    const auto at = [&](const char *name) {
        const formula::Tbian *v = engine.FindVar(name);
        return v && c < v->Count ? v->Values[size_t(c)] : 0.0;
    };
    // Said again only when the bar or its prices changed (every paint asks); the bar's time
    // is worked out once per bar.
    const TQuickBar bar{at("date"), at("time"), at("open"), at("high"), at("low"), at("close")};
    if (m_quickBarSaid && bar == m_quickBar) return;
    if (!m_quickBarSaid || bar.Date != m_quickBar.Date || bar.Time != m_quickBar.Time) {
        const long date = long(bar.Date), time = long(bar.Time);
        m_quickBarTime = QDateTime(QDate(int(date / 10000), int(date % 10000 / 100), int(date % 100)),
                                   QTime(int(time / 100), int(time % 100), 0));
    }
    m_quickBar = bar;
    m_quickBarSaid = true;
    emit OnShowKLineEvent(bar.Open, bar.High, bar.Low, bar.Close, m_quickBarTime);
}

// ---- pictures ----------------------------------------------------------------------

QImage TGP::Picture()
{
    QImage out(size(), QImage::Format_RGB32);
    out.fill(m_color);
    QPainter p(&out);
    p.drawImage(QRect(QPoint(0, 0), size()), ChartImage());
    PaintOverlay(p, QRegion(rect()), false);
    return out;
}

bool TGP::SavePicture(const QString &file)
{
    QByteArray png;
    QBuffer buffer(&png);
    QString error;
    bool ok = buffer.open(QIODevice::WriteOnly) && Picture().save(&buffer, "PNG");
    if (!ok)
        error = QStringLiteral("the picture could not be encoded as PNG");
    else
        ok = SaveFileAtomically(file, png, &error);
    if (!ok) ReportSaveFailure("SavePictureFailed", "保存图片失败: %1 (%2)", file, error);
    return ok;
}

namespace {
// The folder of the last picture saved (the dialog opens there next time).
QString &PictureFolder()
{
    static QString folder = QDir::homePath();
    return folder;
}
} // namespace

void TGP::SavePictureAs()
{
    const QString base = (m_stkLabel.isEmpty() ? QStringLiteral("chart") : m_stkLabel) +
                         (m_week.isEmpty() ? QString() : QLatin1Char('_') + QString::number(MinutesOfWeekStyle(m_zhouQi)));
    QPointer<TGP> self(this);
    const QString file = QFileDialog::getSaveFileName(
        this, LocalText(m_texts, QStringLiteral("TGP"), "mnuSavePicture", "保存图片"),
        QDir(PictureFolder()).filePath(base + QStringLiteral(".png")), QStringLiteral("PNG (*.png)"));
    if (!self || file.isEmpty()) return;
    PictureFolder() = QFileInfo(file).absolutePath();
    SavePicture(file);
}

void TGP::CopyPicture()
{
    if (QClipboard *clip = QGuiApplication::clipboard()) clip->setImage(Picture());
}

std::optional<double> TGP::PriceAt(int k, int y) const
{
    if (k < 0 || k >= m_techWindows) return std::nullopt;
    return m_panes[size_t(k)]->PriceAt(y - PaneTop(k));
}

} // namespace vantrel::chart
