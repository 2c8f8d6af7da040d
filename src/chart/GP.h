#pragma once
// TGP: the chart control. A stack of panes (the price pane on top, up to nine indicator
// panes below) sharing one bar axis; one formula engine per pane, engine 0 holding the
// input series. It keeps the visible range, the bar width and the pane heights, paints
// every pane into one cached image and the cross-hair over it, and turns pointer, keys
// and its popup menu into scrolling, zooming, cross-hair moves and indicator changes.
#include "ChartPane.h"
#include "ChartTypes.h"
#include "PanePainter.h"
#include "PriceLines.h"
#include "foundation/TickRecord.h"
#include "market/ChartSeries.h"
#include "uikit/RefreshClock.h"

#include <QColor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>

class QMenu;
class QAction;
class QProxyStyle;
class QTimer;
class TSYSResources;

namespace vantrel::formula {
class TIndicators;
}

namespace vantrel::chart {

class TGP : public QWidget, private TRefreshClient {
    Q_OBJECT
    Q_PROPERTY(int Scale READ Scale WRITE SetScale)
    Q_PROPERTY(int LeftBar READ LeftBar WRITE SetLeftBar)
    Q_PROPERTY(int TechWindows READ TechWindows WRITE SetTechWindows)
    Q_PROPERTY(QString StkName READ StkName WRITE SetStkName)
    Q_PROPERTY(QString StkLabel READ StkLabel WRITE SetStkLabel)
    Q_PROPERTY(QString Week READ Week WRITE SetWeek)
    Q_PROPERTY(int Digits READ Digits WRITE SetDigits)
    Q_PROPERTY(QString FormatStr READ FormatStr WRITE SetFormatStr)
    Q_PROPERTY(bool ShowCursor READ ShowCursor WRITE SetShowCursor)
    Q_PROPERTY(bool ShowHint READ ShowHint WRITE SetShowHint)
    Q_PROPERTY(bool ShowTop READ ShowTop WRITE SetShowTop)
    Q_PROPERTY(bool ShowBottom READ ShowBottom WRITE SetShowBottom)
    Q_PROPERTY(bool ShowMenu READ ShowMenu WRITE SetShowMenu)
    Q_PROPERTY(bool ShowFs READ ShowFs WRITE SetShowFs)
    Q_PROPERTY(bool ShowBar3d READ ShowBar3d WRITE SetShowBar3d)
    Q_PROPERTY(bool High READ High WRITE SetHigh)
    Q_PROPERTY(QColor Color READ Color WRITE SetColor)
    Q_PROPERTY(QColor LineColor READ LineColor WRITE SetLineColor)
    Q_PROPERTY(double PrevClose READ PrevClose WRITE SetPrevClose)

public:
    static constexpr int kMaxPanes = 10;
    static constexpr int kAxisWidth = 55;
    static constexpr int kStripHeight = 18;
    static constexpr int kMaxTemplatePanes = 4;
    static constexpr int kWheelBars = 5; // bars a wheel notch scrolls

    explicit TGP(QWidget *parent = nullptr);
    ~TGP() override;

    // ---- data ----
    // Replaces an input series of engine 0 with the newest min(count, capacity) values;
    // with recompute every pane recomputes and the newest bars come into view.
    void LoadSeries(const QString &name, const double *values, bool recompute, int count, int capacity);
    // Appends a value to an input series or replaces its last value. With recompute the
    // newest bars come into view and the panes are recomputed before the next paint (or
    // by Recalculate), and that paint comes at the desk's next refresh beat, however fast
    // the updates arrive; a chart that is not shown recomputes when it is shown again.
    void UpdateSeries(const QString &name, bool append, bool recompute, double value);
    // The same for a name in lower case (a tick's series, without conversions).
    void UpdateSeries(std::string_view name, bool append, bool recompute, double value);
    // Runs a recompute that an update asked for and that no paint has done yet.
    void Recalculate();
    void ResetData();
    void ClearDrawings();
    // A new history: data and drawings cleared, the price format and digits for digits, the
    // period style for periodMinutes. The bars follow with LoadBars.
    void BeginHistory(int digits, int periodMinutes);
    // The six series of the bars (the newest kChartLoadCapacity), recomputing with the close.
    void LoadBars(const TChartSeries &series);
    // The intraday view's data (F5): the server day, the minute of the day and the close
    // of each minute bar of that day, and the previous day's close (PrevClose).
    void SetIntraday(const QDate &day, std::vector<int> minutes, std::vector<double> closes, double prevClose);
    // A minute bar of the day changed (a later minute appends, the same one replaces).
    void UpdateIntraday(int minute, double close);
    const QDate &IntradayDay() const { return m_day; }
    const std::vector<double> &IntradayCloses() const { return m_dayCloses; }
    // What the last intraday paint recorded.
    const TIntradayLayout &IntradayLayout() const { return m_dayLayout; }
    // The last tick the chart frame copied in.
    // With the buy/sell box shown, a new bid or ask repaints the box alone.
    void SetLastTick(const TTickRecord &tick);
    const TTickRecord &LastTick() const { return m_lastTick; }

    // ---- indicators ----
    void SetIndicatorStore(formula::TIndicators *store);
    formula::TIndicators *IndicatorStore() const { return m_store; }
    // Adds a name to the chart template; false when it is there already or the chart has
    // its four panes. With rebuild the panes are rebuilt at once.
    bool AddIndicator(const QString &name, bool rebuild);
    void RebuildPanes();
    // The quick display (bar hint) names the bar under x, or the newest bar shown for x < 0.
    void FollowPointer(int x);
    // The object list dialog on the template; rebuilds when names were removed.
    void RemoveIndicators();
    const QStringList &Template() const { return m_template; }
    // Writes the template, one name per line, to TemplateFile (through a temporary file).
    bool SaveTemplate();
    QString TemplateFile() const { return m_templateFile; }
    void SetTemplateFile(const QString &file) { m_templateFile = file; }

    // ---- view ----
    void ZoomIn();
    void ZoomOut();
    // One finer zoom step (steps about a fifth apart, 1 … the widest bar ZoomIn allows)
    // keeping the bar under x of the control in place (x < 0: the right edge's bar).
    void ZoomStep(int steps, int x);
    // Scrolls by bars (negative: towards older bars).
    void ScrollBars(int bars);
    // The view follows new bars while the newest bar is in view, auto scroll is on and
    // the user has not paused it (a drag, a wheel turn or the keyboard cursor moving
    // back); a tick never moves a view whose drag is in progress.
    bool AutoScroll() const { return m_autoScroll; }
    // On: back to the newest bar, following again.
    void SetAutoScroll(bool on);
    // Shows the newest bar and follows again (End).
    void ScrollToNewest();
    bool Following() const;
    // Bars that fit in the plot at the current width and bar width.
    int VisibleBars() const;
    // Arms a drawing tool (colour 0 / invalid: LineColor). A left-button press in the price
    // pane takes the figure's first point, the drag shows it, the release finishes it (the
    // text tool then asks for its text); the pointer positions are kept inside the price
    // pane's plot. Escape or a loss of the focus cancels the tool; a press elsewhere, or
    // with another button, leaves it armed.
    void StartDrawing(int tool, const QColor &color);
    // Disarms the tool and drops a figure being placed.
    void CancelDrawing();
    struct TDrawingTool {
        bool Armed = false;
        int Code = 0;
        QColor Color;
        int PenWidth = 1;
        int Points = 0;
        std::array<QPoint, 3> Pos{}; // pointer positions in the price pane
    };
    const TDrawingTool &DrawingTool() const { return m_tool; }
    // The selected figure of the price pane (-1: none). A left-button press on a figure
    // selects it; dragging one of its handles moves that point, dragging its line moves it
    // whole; Delete (or the menu) deletes it alone, Escape or a press elsewhere drops the
    // selection.
    int SelectedDrawing() const { return m_panes[0]->SelectedDrawing; }
    // Puts stored figures on the price pane (replacing its figures; nothing selected).
    void SetDrawings(std::vector<XXLine> lines);
    void SelectDrawing(int index);
    bool DeleteSelectedDrawing();
    // Raised when the drawings change (placed, moved, deleted, cleared by the user).
    Q_SIGNAL void DrawingsChanged();

    // ---- price lines and the buy/sell box ----
    // The owner's horizontal lines over the price pane, set as a whole list (the owner
    // rebuilds it; only the rows of lines that changed are painted again). A draggable
    // line follows a left-button drag (grabbed within a few pixels; its label shows the
    // price it would go to) and stays where it was dropped, PriceLineMoved telling the
    // owner, until the owner sets the lines again: the owner puts it back when the move
    // is refused. A list set during a drag keeps the drag when the line is still there.
    // A right click on a line raises PriceLineMenu instead of the chart's menu.
    void SetPriceLines(std::vector<TPriceLine> lines);
    const std::vector<TPriceLine> &PriceLines() const { return m_priceLines; }
    // The chart's menu hides and shows the lines (shown by default; kept per chart).
    bool PriceLinesShown() const { return m_linesShown; }
    void SetPriceLinesShown(bool on);
    // The row of a price in the control (-1 while the price pane has no range or the price
    // lies outside its plot).
    int RowOfPrice(double price) const;
    // The line being dragged (its id) and where it would go; none: no drag.
    std::optional<int> DraggedLine() const;
    double DragPrice() const { return m_lineDragPrice; }
    // The buy/sell box in the price pane's top-left corner: the bid (sell) and the ask
    // (buy) of the last tick, each half a click area raising TradeBoxClicked.
    void SetTradeBoxShown(bool on);
    bool TradeBoxShown() const { return m_tradeBox; }
    // Where the box stands in the control (empty while hidden or before the first paint).
    QRect TradeBoxRect() const;

    // ---- pictures ----
    // The chart as it shows on the screen (cross-hair and legends included), at its size.
    QImage Picture();
    // Writes Picture as PNG; false (and a message) when the file cannot be written.
    bool SavePicture(const QString &file);
    // Asks for a file (the dialog opens in the folder of the last picture) and saves.
    void SavePictureAs();
    // Puts Picture on the clipboard.
    void CopyPicture();

    // ---- properties ----
    int Scale() const { return m_scale; }
    void SetScale(int scale);
    int LeftBar() const { return m_leftBar; }
    void SetLeftBar(int bar);
    int TechWindows() const { return m_techWindows; }
    void SetTechWindows(int count);
    QString StkName() const { return m_stkName; }
    void SetStkName(const QString &name);
    QString StkLabel() const { return m_stkLabel; }
    void SetStkLabel(const QString &label);
    QString Week() const { return m_week; }
    void SetWeek(const QString &week);
    TWeekStyle ZhouQi() const { return m_zhouQi; }
    void SetZhouQi(TWeekStyle period);
    int Digits() const { return m_digits; }
    void SetDigits(int digits);
    QString FormatStr() const { return m_formatStr; }
    void SetFormatStr(const QString &format) { m_formatStr = format; }
    bool ShowCursor() const { return m_showCursor; }
    void SetShowCursor(bool on);
    bool ShowHint() const { return m_showHint; }
    void SetShowHint(bool on) { m_showHint = on; }
    // The price pane's style: the menu sets that pane's alone, SetKStyle every pane.
    TKStyple KStyle() const { return m_panes[0]->KStyle; }
    void SetKStyle(TKStyple style);
    bool ShowTop() const { return m_showTop; }
    void SetShowTop(bool on);
    bool ShowBottom() const { return m_showBottom; }
    void SetShowBottom(bool on);
    bool ShowMenu() const { return m_showMenu; }
    void SetShowMenu(bool on) { m_showMenu = on; }
    bool ShowFs() const { return m_showFs; }
    void SetShowFs(bool on);
    bool ShowBar3d() const { return m_showBar3d; }
    void SetShowBar3d(bool on);
    bool High() const { return m_high; }
    void SetHigh(bool on);
    QColor Color() const { return m_color; }
    void SetColor(const QColor &c);
    QColor LineColor() const { return m_lineColor; }
    void SetLineColor(const QColor &c);
    double PrevClose() const { return m_prevClose; }
    void SetPrevClose(double price) { m_prevClose = price; }

    // ---- layout and state, for the chart frame and tests ----
    TChartPane &Pane(int k) { return *m_panes[size_t(k)]; }
    const TPanePainter &Painter() const { return m_painter; }
    int PaneTop(int k) const;
    int PaneHeight(int k) const { return k >= 0 && k < m_techWindows ? m_heights[size_t(k)] : 0; }
    int ActivePane() const { return m_activePane; }
    int BarCount() const;
    // The area under a point of the control and the pane it belongs to.
    TWeiStyle HitTest(const QPoint &pt) const;
    // Price at a y of the control in pane k; none until that pane has been painted.
    std::optional<double> PriceAt(int k, int y) const;
    // The painted chart (panes, no cross-hair), brought up to date first.
    const QImage &ChartImage();
    // Marks every pane for painting and schedules a paint.
    void Invalidate();
    // After a tick that leaves every pane's range alone only the newest bars are painted
    // again over the cached picture (and only that part of the screen is updated). Off:
    // every tick paints every pane whole and each paint takes the range afresh, as the
    // chart did before (the benchmarks compare both).
    void SetPartialRepaint(bool on);
    bool PartialRepaint() const { return m_partialRepaint; }
    // How many paints of the panes were partial.
    int PartialRenderCount() const { return m_partialRenders; }
    // The part of the chart the last partial paint drew.
    QRegion LastPartialRegion() const { return m_lastPartial; }
    // The part of the screen the last refresh beat asked to be painted again for ticks.
    QRegion PlannedRegion() const { return m_plannedRegion; }
    // How many times the panes were painted (the overlay alone does not count).
    int PaneRenderCount() const { return m_paneRenders; }
    QMenu *PopupMenu() const { return m_menu; }
    // Prepares the popup menu for a point of the control (pane under it, check marks).
    void PreparePopupMenu(const QPoint &pt);
    // Reports formula and painting problems as a message box (outside any paint); off
    // for programs without a user.
    void SetShowMessages(bool on) { m_showMessages = on; }
    // Localized texts: translates the popup menu (group "TGP") and the dialogs it opens.
    void SetTexts(TSYSResources *texts);

signals:
    void OnShowKLineEvent(double iOpen, double iHigh, double iLow, double iClose, const QDateTime &dt);
    // Raised only by the quick-trade board, which this desk never shows.
    void OnTradeEvent(const QString &Symbol, bool bSell);
    void OnGPDate(int FDate, float FPrice);
    void ONGPDBClick(vantrel::chart::TWeiStyle WeiStyle);
    void ONMouseWheelUp();
    void ONMouseWheelDown();
    // F5 switched the intraday view on: the frame loads the day's minute bars.
    void IntradayWanted();

    // A draggable price line was dropped at another price (rounded to the chart's digits).
    void PriceLineMoved(int id, double oldPrice, double newPrice);
    // A right click on a price line: the owner shows its own menu at globalPos.
    void PriceLineMenu(int id, const QPoint &globalPos);
    // "Set alert here" of the chart's menu, at the pointer's price (only offered while
    // someone listens).
    void AlertWanted(double price);
    // A click on the buy/sell box: buy on the ask half, sell on the bid half.
    void TradeBoxClicked(bool buy);
    void PriceLinesShownChanged(bool on);

    // A problem in a formula, a drawing directive or the template file, once per text.
    void FormulaMessage(const QString &text);

protected:
    static void DrawInBands(QPainter &p, const QRegion &region, const QImage &image);
    static bool CopyToScreen(QPainter &p, const QRegion &region, const QImage &image);
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void Recompute();
    void RecomputePane(int k);
    void InvalidatePaced();
    // The desk's refresh beat: what ticks changed is painted now.
    void OnRefreshBeat() override;
    // What a paint could not bring up to date on the screen, painted at the next beat.
    void paintAtNextBeat(const QRegion &region);
    // The paint a tick asks for: partial when every pane keeps its range, else whole.
    void UpdateAfterTick();
    QRegion PartialRegion();
    // The last-price line's rows and box where they now stand on the screen (empty: none).
    std::array<QRect, 2> LastPriceMarksNow() const;
    bool PaintNewestBars(QPainter &p);
    TFigureFrame PriceFrame() const;
    void FinishFigure();
    void MoveFigure(QPoint pt);
    void EndFigureDrag();
    void PaintToolPreview(QPainter &p);
    void DefaultLayout();
    void ScaleLayout(int oldHeight, int newHeight);
    void EnsureLayout();
    void UpdateVisibleRange();
    void RenderPanes();
    // The overlay over the picture within dirty; onScreen: painted on the chart itself
    // (the legends it leaves on the screen are recorded).
    void PaintOverlay(QPainter &p, const QRegion &dirty, bool onScreen = true);
    // The pointer as pane k's overlay sees it.
    TPointer PointerFor(int k) const;
    // Whether p paints the chart on the screen, not into a grab or a picture of it.
    bool PaintsOnScreen(QPainter &p) const;
    void PaintPriceLines(QPainter &p, const QRegion &dirty);
    QRegion LineRegion(double price) const;
    // Price lines under the pointer: the cursor over a draggable line or the box.
    bool HoverLines(QPoint pt);
    bool PressLines(QMouseEvent *event);
    void CancelLineDrag();
    // Schedules a paint for the price lines or the box alone (see paintEvent).
    void UpdateLinesRegion(const QRegion &region);
    void RaiseQuickDisplay();
    struct TQuickBar
    {
        double Date = 0, Time = 0, Open = 0, High = 0, Low = 0, Close = 0;
        bool operator==(const TQuickBar &) const = default;
    };
    TQuickBar m_quickBar;           // the bar OnShowKLineEvent last told of
    QDateTime m_quickBarTime;
    bool m_quickBarSaid = false;
    TPaneInput InputFor(int k) const;
    TIntradayInput IntradayInput(bool pointer) const;
    void SetPointer(int x, int y);
    bool CrossHairShown() const { return m_showCursor || m_ptrY == -2; }
    void UpdateOverlay(int oldX, int oldY);
    void SetActivePane(int k);
    void MoveKeyboardCursor(int step);
    void SetTitles();
    void ReportOnce(const QString &text);
    void ReportSaveFailure(const char *key, const char *defaultText, const QString &file, const QString &error);
    int ProjectedPanes() const;

    // Popup menu (GPMenu.cpp).
    void BuildPopupMenu();
    void BuildIndicatorMenus();

    std::array<std::unique_ptr<TChartPane>, kMaxPanes> m_panes;
    std::array<int, kMaxPanes> m_heights{};
    int m_layoutHeight = -1; // the height the pane heights were laid out for; -1 never
    TPanePainter m_painter;
    QImage m_image;
    bool m_dirty = true;
    bool m_tickOnly = false;       // only data updates since the last paint of the panes
    bool m_partial = false;        // the coming paint draws only the newest bars
    bool m_screenPaint = false;    // a paint of the chart on the screen is under way
    QRegion m_plannedRegion;       // the screen that partial paint was asked for
    QRegion m_missed;              // overlay a paint could not bring up to date, for the next beat
    std::array<QRect, 2> m_marksShown; // the last-price line and box as the screen shows them
    QRegion m_lastPartial;
    bool m_partialRepaint = true;
    int m_partialRenders = 0;
    quint64 m_dataChanges = 0;    // counts data changes painted paced (ticks)
    quint64 m_rangeCheckedAt = 0; // m_dataChanges when the planned partial paint's ranges were checked
    // Each pane's first bar to paint as planned (valid while no data came since and the
    // pane shows the same bars): the paint need not compare the drawn values again.
    struct TPlannedFrom {
        TPanePainter::TPartialBars Bars;
        int FirstBar = -1, EndBar = -1;
    };
    std::array<TPlannedFrom, kMaxPanes> m_plannedFrom{};
    // Where the overlay drew the last-price line and its box since the last refresh beat
    // planned their repaint (a paint the lines ask for between beats draws them at a new
    // price): the line's rows and the box.
    std::vector<QRect> m_lastPriceMarks;
    int m_paneRenders = 0;
    // Updates from data: recomputed at the next paint, painted at the next refresh beat.
    bool m_recomputePending = false;

    int m_scale = 7;
    int m_leftBar = 0;
    int m_techWindows = 1;
    // The period's name in the language of the texts.
    QString periodText(TWeekStyle period) const;
    QString m_stkName, m_stkLabel, m_week;
    TWeekStyle m_zhouQi = TWeekStyle::wsDay;
    int m_digits = 2;
    QString m_formatStr = QStringLiteral("%7.2f");
    bool m_showCursor = false;
    bool m_showHint = true;
    bool m_showTop = true, m_showBottom = true, m_showMenu = true;
    bool m_showFs = false, m_showBar3d = false, m_high = false;
    QColor m_color{0, 0, 0};
    QColor m_lineColor = colors::ActiveBorder;
    double m_prevClose = formula::kNoValue;

    // The previous paint's range, width and scale (none before the first paint).
    bool m_rangeInitialised = false;
    bool m_autoScroll = true;
    bool m_paused = false;         // the keyboard cursor went back: no following until End
    bool m_newestInView = true;    // the last paint showed the newest bar
    QDate m_day;
    std::vector<int> m_dayMinutes;
    std::vector<double> m_dayCloses;
    TIntradayLayout m_dayLayout;
    int m_wheelRest = 0;           // wheel angle not yet turned into a step
    double m_pinchRest = 0;        // pinch scale not yet turned into a step
    int m_prevLeftBar = 0, m_prevWidth = 0, m_prevScale = 7;

    int m_activePane = 0;
    TWeiStyle m_area = TWeiStyle::wsNone;
    int m_areaPane = -1;
    int m_borderPane = -1; // the pane whose top border is being dragged
    int m_ptrX = -1, m_ptrY = -1; // y -2: keyboard cursor mode (x holds the cursor bar)
    int m_hoverX = -1;            // the pointer over the chart, focus or not (-1: elsewhere)
    int m_dragX = -1, m_dragY = -1;

    QStringList m_template;
    formula::TIndicators *m_store = nullptr;
    QString m_templateFile;
    TTickRecord m_lastTick{};
    TDrawingTool m_tool;
    int m_drawingGeneration = 0;    // counts ClearDrawings: a figure placed across one is dropped
    int m_figureHandle = -2;        // a figure being dragged: its handle 0/1, -1 whole; -2 none
    XXLine m_figureOrigin;          // the figure as it was at the press
    QPoint m_figurePress;           // the pointer at that press

    std::vector<TPriceLine> m_priceLines;
    TPriceLinePainter m_linePainter;
    // The lines drawn once over a transparent layer, for the scale they were drawn at.
    struct TLinesLayerKey {
        double Top = 0, Bottom = 0;
        QRect Plot;
        int PaneHeight = 0, PaneTop = 0;
        qreal Dpr = 1;
        int Decimals = 0;
        bool operator==(const TLinesLayerKey &) const = default;
    };
    QImage m_linesLayer;
    TLinesLayerKey m_linesLayerKey;
    bool m_linesLayerValid = false;
    QRegion m_layerLabels;          // the label boxes the layer holds (pane coordinates)
    QRegion m_layerInk;             // the rows of the layer with anything in them (pane coordinates)
    bool m_linesUpdate = false;     // a paint was asked for by the lines or the box
    bool m_linesShown = true;
    int m_lineDrag = -1;            // index of the line being dragged; -1 none
    double m_lineDragPrice = 0;
    int m_lineDragPressY = 0;       // the row of the press, in the price pane
    bool m_tradeBox = false;
    int m_boxPressed = -1;          // the half of the box a press went down on
    QAction *m_showLinesAction = nullptr, *m_alertAction = nullptr;
    double m_menuPrice = formula::kNoValue;

    QMenu *m_menu = nullptr;
    QProxyStyle *m_menuStyle = nullptr;
    QAction *m_candleAction = nullptr, *m_ohlcAction = nullptr, *m_lineAction = nullptr;
    QAction *m_deleteSelectedAction = nullptr;
    std::array<QMenu *, 6> m_indicatorMenus{};
    int m_menuPane = -1;

    // Engine dynamic-quote and finance arrays and index record (zero-filled).
    std::vector<float> m_dynaInfo, m_finance;
    formula::TIndexData m_indexData;

    TSYSResources *m_texts = nullptr;
    bool m_showMessages = true;
    QSet<QString> m_reported;
};

} // namespace vantrel::chart
