/*
 * The main trading window of a logged-in account. It builds the actions, menus, tool bars and
 * central area (account line, quote list and tiles, chart tabs with trade buttons, order pages),
 * then binds the trading facade's callbacks and a tick observer. Ticks are collected in a batch
 * and shown at the refresh beat (OnRefreshBeat), together with the parts refreshSoon flagged in
 * m_pendingRefresh, so many updates between beats cost one redraw. A link watch judges quote
 * stalls and gates trading through tradingOpen and UpdatePermissions. The start-up sequence runs
 * once from an idle timer, and Logout and Terminate save the layout and unbind before the window
 * goes.
 */
#include "Explorer.h"

#include "AlertNotices.h"
#include "AlertsWindow.h"
#include "ChartOrderLines.h"
#include "ClosePositions.h"
#include "DeskArt.h"
#include "DeskLines.h"
#include "DeskTexts.h"
#include "FigureLineView.h"
#include "LinkWatch.h"
#include "OneClick.h"
#include "TrailingStopDlg.h"
#include "StartupTrace.h"
#include "TradeButton.h"
#include "app/AppDM.h"
#include "app/TradingTools.h"
#include "chart/GP.h"
#include "chart/QXChartXMng.h"
#include "chart/StockChart.h"
#include "dialogs/BaseDlgEx.h"
#include "dialogs/OrderNewDlg.h"
#include "dialogs/OrderPendDlg.h"
#include "dialogs/OrderSellDlg.h"
#include "dialogs/ServiceMenus.h"
#include "foundation/Log.h"
#include "foundation/ToolsUtils.h"
#include "grids/AccountInfoGrid.h"
#include "grids/HistOrderGrid.h"
#include "grids/OrderGridS.h"
#include "grids/PendOrderGridS.h"
#include "grids/RateGrid.h"
#include "grids/RatePanel.h"
#include "net/IPServer.h"
#include "records/SymbolKey.h"
#include "trading/PriceAlerts.h"
#include "trading/TrailingStops.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDateEdit>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimeEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

using vantrel::chart::TQXChartXMng;
using vantrel::chart::TfrmStockChart;

namespace {
// Object name of the window and the text group its captions, tooltips and page titles are looked
// up in.
const char *const kGroup = "TfrmExplorer";
// Where the refresh button sits unless the account line reaches it.
constexpr int kRefreshButtonX = 760;

// A period action's object name and its bar length in minutes.
struct TPeriodAction
{
    const char *name;
    int minutes;
};
// ChangePeriod and OnChartActiveEvent check the action whose minutes match; 240, for example,
// checks actH4. A period that is not in this table leaves the checks as they were.
constexpr TPeriodAction kPeriods[] = {{"actM1", 1},      {"actM5", 5},     {"actM15", 15},
                                      {"actM30", 30},    {"actH1", 60},    {"actH4", 240},
                                      {"actD1", 1440},   {"actW1", 10080}, {"actMN", 43200}};

// Products that never get a chart, matched case-insensitively, so "usdx" counts too. OpenChartOf
// and restoreCharts skip them.
bool isChartless(const QString &symbol)
{
    return symbol.compare(QLatin1String("USDX"), Qt::CaseInsensitive) == 0
        || symbol.compare(QLatin1String("USDCNY"), Qt::CaseInsensitive) == 0;
}

// A trade button's new price: the button keeps a fixed size while the text keeps its
// length (digits are equally wide), so a tick does not lay the window out again; a text
// of another length (another product, language or number of digits) sizes it afresh.
void setTradeButtonText(QPushButton *button, const QString &text)
{
    const QString old = button->text();
    if (old == text)
        return;
    // A fixed width has min equal to max. Example: "Buy EUR/USD 1.0845" becoming "Buy EUR/USD
    // 1.0850" keeps the size, while a fifth decimal adds a character and sizes the button afresh.
    const bool sized = button->minimumWidth() == button->maximumWidth() && old.size() == text.size();
    button->setText(text);
    if (sized)
        return;
    // The old limits are lifted, then the button is fixed to its text's size hint, widened to at
    // least kTradeButtonMinWidth, at the hint's own height.
    button->setMinimumSize(0, 0);
    button->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    button->setFixedSize(button->sizeHint().expandedTo(QSize(TfrmExplorer::kTradeButtonMinWidth, 0)));
}

// Holds the bar hint, which takes a new text at every paint of the shown chart. A label in
// a layout asks for the whole window to be laid out again at each new text (its size hint
// moves); here it fills a widget of its own, which has no layout, so a new text only
// repaints the label. The holder asks the row for the label's height and nothing of its
// width: the row gives it the room the label had.
class THintHolder : public QWidget {
public:
    explicit THintHolder(QWidget *parent)
        : QWidget(parent)
    {
    }
    // The widget the holder places over its whole area. While null, resizes place nothing.
    QWidget *Label = nullptr;
    // Width 0, so the row's stretch alone decides the width; the height is one line of the
    // holder's font.
    QSize sizeHint() const override { return QSize(0, fontMetrics().height()); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (Label)
            Label->setGeometry(rect());
    }
};

} // namespace

// The construction order matters: each step uses widgets or actions made by the steps before it.
TfrmExplorer::TfrmExplorer(TAppDM &controller, QWidget *parent)
    : QMainWindow(parent)
    , m_dm(controller)
{
    setObjectName(QLatin1String(kGroup));
    setWindowIcon(QApplication::windowIcon());
    // The login's trading tools: one owner of the account's trails, alerts and one-click
    // switch for every window of this login.
    m_tools = new TTradingTools(m_dm, this);
    // The actions come first. Menus, tool bars and the central widgets reach them by object name
    // through Action, which finds nothing for an action not yet made.
    buildActions();
    buildMenus();
    buildToolBars();
    buildCentral();
    // 4.-9. The tick observer and the grids (and the history range, today from 0:00 to
    // 23:59:59).
    m_observer.OnTick = [this](TTickUpdateObserver &, const TTickRecord &tick) { onTick(tick); };
    // Runs after each delivery of ticks. A beat is requested only when onTick queued something, so
    // an empty delivery schedules nothing.
    m_observer.OnTicksDone = [this](TTickUpdateObserver &) {
        // What the delivery brought is handed on at the next beat, before the parts that
        // show it are refreshed in that beat.
        if (!m_tickBatch.Empty())
            RequestRefreshFirst();
    };
    // Needs m_quoteStack, m_pages and m_charts from buildCentral.
    createComponents();
    // 3. Texts and caption.
    translate();
    // The stall judgement (the quote stream starts with the start-up sequence).
    m_linkWatch = new TLinkWatch(this);
    // The stall threshold comes from the configuration.
    m_linkWatch->SetStallSeconds(m_dm.Config.QuoteStallSeconds);
    // The watch counts the quote link as open only while the tick container runs and its
    // connection is up.
    m_linkWatch->QuoteLinkOpen = [this] {
        return m_dm.TickContainer.IsRunning() && m_dm.TickContainer.Connection().IsConnected();
    };
    connect(m_linkWatch, &TLinkWatch::StallChanged, this, &TfrmExplorer::onStall);
    // Each StallTick rewrites the status line with the current quiet time and repaints the quote
    // list and tiles, so their stale marking keeps up.
    connect(m_linkWatch, &TLinkWatch::StallTick, this, [this] {
        showStallStatus();
        m_quotes->viewport()->update();
        m_tiles->RepaintTiles();
    });
    // 10. The facade's notifications.
    bindNotifications();
    // 12. What the customer may do.
    UpdatePermissions();
    // The account services, after the window's own creation steps.
    createServices();
    // Connects the one-click sender, trails, alerts and chart order lines. It needs the grids, the
    // charts and the menus made above.
    createTools();
    // 13. The idle timer.
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(kIdleDelayMs);
    connect(&m_idleTimer, &QTimer::timeout, this, &TfrmExplorer::RunStartup);
    m_idleTimer.start();
    // The account's layout: the window and the page now, the splitter when shown, the
    // charts with the start-up sequence.
    m_layout = TDeskLayout::Load(LayoutFile());
    // Applied after the widgets exist: restoreState matches tool bars by object name, and the
    // saved page index is used only if that tab exists. The splitter waits for showEvent and the
    // charts for RunStartup.
    if (m_layout.valid) {
        restoreGeometry(m_layout.geometry);
        restoreState(m_layout.state);
        if (m_layout.page < m_pages->count())
            m_pages->setCurrentIndex(m_layout.page);
    }
}

TChartOrderLines *TfrmExplorer::OrderLines() const { return m_orderLines.data(); }

TfrmExplorer::~TfrmExplorer()
{
    // Clears every callback the facade and the tick container hold into this window, so none of
    // them runs into a destroyed window.
    unbindNotifications();
}

// Each action is a child of the window with the given object name, which is how Action finds it,
// and it takes its icon by that name. A null slot leaves the action unconnected, for other code to
// wire.
QAction *TfrmExplorer::makeAction(const char *name, const QString &text, const std::function<void()> &slot)
{
    auto *action = new QAction(text, this);
    action->setObjectName(QLatin1String(name));
    action->setIcon(DeskArt::ToolIcon(action->objectName()));
    if (slot)
        connect(action, &QAction::triggered, this, slot);
    return action;
}

QAction *TfrmExplorer::Action(const QString &name) const
{
    // Searches all descendants by object name and returns null for an unknown name.
    return findChild<QAction *>(name);
}

void TfrmExplorer::buildActions()
{
    makeAction("actMarketOrder", QStringLiteral("市价订单"), [this] { MarketOrder(false); });
    makeAction("actPendingOrder", QStringLiteral("委托交易"), [this] { PendingOrder(false); });
    // The same order as actMarketOrder, opened from the positions menu, so it borrows that
    // action's icon.
    makeAction("actMarketOrderPos", QStringLiteral("市价订单"), [this] { MarketOrder(true); })
        ->setIcon(DeskArt::ToolIcon(QStringLiteral("actMarketOrder")));
    makeAction("actPendingOrderPos", QStringLiteral("委托交易"), [this] { PendingOrder(true); });
    makeAction("actClose", QStringLiteral("平仓"), [this] { ClosePosition(); });
    makeAction("actCloseAll", QStringLiteral("平仓所有"), [this] { CloseAll(false); });
    // Its text names the product of the selected position when the menu opens.
    makeAction("actCloseAllSymbol", DeskText(m_dm, "SymbolCloseAll"), [this] { CloseAll(true); })
        ->setIcon(QIcon());
    makeAction("actTrailingStop", DeskText(m_dm, "actTrailingStop"), [this] { TrailingStop(); });
    makeAction("actAlerts", DeskText(m_dm, "actAlerts"), [this] { ShowAlerts(); });
    makeAction("actModifyOrder", QStringLiteral("修改或删除订单"), [this] { ModifyOrDelete(); });
    makeAction("actChart", QStringLiteral("图表"), [this] { OpenChartOf(m_symbol); });
    makeAction("actRefresh", QStringLiteral("刷新账户"), [this] { m_dm.RequestRefresh(); });
    makeAction("actLogout", QStringLiteral("注销"), [this] { Logout(); })->setIcon(QIcon());
    makeAction("actExit", QStringLiteral("退出"), [this] { close(); });
    makeAction("actAbout", QStringLiteral("关于"))->setIcon(QIcon());

    // Wraps a chart command so that it does nothing while m_charts is still null. The actions are
    // made before buildCentral creates the chart manager.
    const auto onChart = [this](const std::function<void(TQXChartXMng &)> &fn) {
        return [this, fn] {
            if (m_charts)
                fn(*m_charts);
        };
    };
    makeAction("actCrossHair", QStringLiteral("十字光标"), onChart([](TQXChartXMng &c) { c.ShowCrossHair(); }));
    makeAction("actRemoveIndicators", QStringLiteral("删除指标"), onChart([](TQXChartXMng &c) { c.RemoveIndicators(); }));
    QAction *zoomIn = makeAction("actZoomIn", QStringLiteral("放大"), onChart([](TQXChartXMng &c) { c.ZoomIn(); }));
    QAction *zoomOut = makeAction("actZoomOut", QStringLiteral("缩小"), onChart([](TQXChartXMng &c) { c.ZoomOut(); }));
    zoomIn->setShortcut(Qt::Key_Up);
    zoomOut->setShortcut(Qt::Key_Down);
    // The arrow keys zoom only while a chart has the focus; elsewhere they move in lists.
    zoomIn->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    zoomOut->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    const struct
    {
        const char *name;
        const char *text;
        int tool;
    } tools[] = {{"actTrendLine", "趋势线", 2},    {"actGannFan", "江恩角度线", 20}, {"actFibArcs", "斐波那契弧线", 7},
                 {"actPercentLines", "百分比线", 11}, {"actRegression", "线性回归", 17}, {"actText", "文字", 24}};
    // Each drawing action passes its tool code to StartDrawing. The code is copied into the lambda
    // because t is only a loop variable.
    for (const auto &t : tools) {
        const int code = t.tool;
        makeAction(t.name, QString::fromUtf8(t.text), onChart([code](TQXChartXMng &c) { c.StartDrawing(code); }));
    }
    makeAction("actCandles", QStringLiteral("蜡烛图"), onChart([](TQXChartXMng &c) { c.SetKStyle(0); }));
    makeAction("actBamboo", QStringLiteral("竹节图"), onChart([](TQXChartXMng &c) { c.SetKStyle(1); }));
    makeAction("actLineChart", QStringLiteral("线图"), onChart([](TQXChartXMng &c) { c.SetKStyle(2); }));
    // Checkable rather than triggered: it starts on, and each toggle passes the new state to the
    // charts.
    QAction *autoScroll = makeAction("actAutoScroll", QStringLiteral("自动滚动"), nullptr);
    autoScroll->setCheckable(true);
    autoScroll->setChecked(true);
    connect(autoScroll, &QAction::toggled, this, [this](bool on) {
        if (m_charts) m_charts->SetAutoScroll(on);
    });
    makeAction("actSavePicture", QStringLiteral("保存图片"), onChart([](TQXChartXMng &c) { c.SavePicture(); }));
    makeAction("actCopyPicture", QStringLiteral("复制图片"), onChart([](TQXChartXMng &c) { c.CopyPicture(); }));
    makeAction("actChartOptions", QStringLiteral("指标设置"), onChart([](TQXChartXMng &c) { c.ShowIndicatorSettings(); }));

    // An exclusive group: checking one period unchecks the others, so callers only have to check
    // the new one.
    m_periods = new QActionGroup(this);
    m_periods->setExclusive(true);
    for (const TPeriodAction &p : kPeriods) {
        const int minutes = p.minutes;
        QAction *a = makeAction(p.name, TQXChartXMng::PeriodCaption(minutes), [this, minutes] { ChangePeriod(minutes); });
        a->setCheckable(true);
        // Only the period the first chart opens with starts checked.
        a->setChecked(minutes == kFirstChartPeriod);
        // The captions are the periods' own names in every language.
        a->setProperty("tag", 99);
        m_periods->addAction(a);
    }
}

void TfrmExplorer::buildMenus()
{
    QMenuBar *bar = menuBar();
    // Each menu gets an object name. The fund, report and tools menus stay empty here and are
    // handed to createServices and createTools to fill.
    const auto menu = [&](const char *name, const QString &title) {
        QMenu *m = bar->addMenu(title);
        m->setObjectName(QLatin1String(name));
        return m;
    };
    m_fileMenu = menu("mnuFile", QStringLiteral("文件"));
    m_fileMenu->addAction(Action(QStringLiteral("actRefresh")));
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(Action(QStringLiteral("actSavePicture")));
    m_fileMenu->addAction(Action(QStringLiteral("actCopyPicture")));
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(Action(QStringLiteral("actLogout")));
    m_fileMenu->addAction(Action(QStringLiteral("actExit")));
    m_tradeMenu = menu("mnuTrade", QStringLiteral("在线交易"));
    m_tradeMenu->addAction(Action(QStringLiteral("actMarketOrder")));
    m_tradeMenu->addAction(Action(QStringLiteral("actPendingOrder")));
    m_fundMenu = menu("mnuFund", QStringLiteral("资金管理"));
    m_reportMenu = menu("mnuReport", QStringLiteral("账户报表"));
    m_toolsMenu = menu("mnuTools", QStringLiteral("交易工具"));
    // The about action sits on the menu bar itself, not inside a menu.
    bar->addAction(Action(QStringLiteral("actAbout")));
}

void TfrmExplorer::buildToolBars()
{
    // Fixed tool bars in the top area with 20-pixel icons. The object name also lets saveState and
    // restoreState match each bar.
    const auto toolBar = [&](const char *name, Qt::ToolButtonStyle style) {
        auto *tb = new QToolBar(this);
        tb->setObjectName(QLatin1String(name));
        tb->setWindowTitle(QLatin1String(name));
        tb->setToolButtonStyle(style);
        tb->setIconSize(QSize(20, 20));
        tb->setMovable(false);
        addToolBar(Qt::TopToolBarArea, tb);
        return tb;
    };
    m_accountTools = toolBar("tbAccount", Qt::ToolButtonTextBesideIcon);
    m_accountTools->addAction(Action(QStringLiteral("actMarketOrder")));
    m_chartTools = toolBar("tbChart", Qt::ToolButtonIconOnly);
    for (const char *name : {"actCrossHair", "actRemoveIndicators", "actZoomIn", "actZoomOut", "actTrendLine",
                             "actGannFan", "actFibArcs", "actPercentLines", "actRegression", "actText", "actCandles",
                             "actBamboo", "actLineChart", "actAutoScroll", "actChartOptions"})
        m_chartTools->addAction(Action(QLatin1String(name)));
    m_periodTools = toolBar("tbPeriod", Qt::ToolButtonTextOnly);
    // The period bar shows the exclusive group's actions as text buttons.
    m_periodTools->addActions(m_periods->actions());
    m_systemTools = toolBar("tbSystem", Qt::ToolButtonIconOnly);
    // The menu bar shows the about action by its text; the tool strip shows a picture
    // that triggers it.
    auto *about = new QToolButton(m_systemTools);
    about->setObjectName(QStringLiteral("btnAbout"));
    about->setIcon(DeskArt::ToolIcon(QStringLiteral("actAbout")));
    about->setAutoRaise(true);
    QAction *aboutAction = Action(QStringLiteral("actAbout"));
    // The button is not the action's own widget, so it copies the action's enabled state and text
    // by hand at each changed signal.
    connect(about, &QToolButton::clicked, aboutAction, &QAction::trigger);
    connect(aboutAction, &QAction::changed, about, [about, aboutAction] {
        about->setEnabled(aboutAction->isEnabled());
        about->setToolTip(aboutAction->text());
    });
    // The first tooltip, set before any change is signalled.
    about->setToolTip(aboutAction->text());
    m_systemTools->addWidget(about);
    m_systemTools->addAction(Action(QStringLiteral("actExit")));
}

void TfrmExplorer::buildCentral()
{
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("pnClient"));
    setCentralWidget(central);
    auto *root = new QVBoxLayout(central);
    root->setContentsMargins(2, 2, 2, 2);
    root->setSpacing(2);

    // The account line and its refresh button (placed by hand, see placeRefreshButton).
    m_accountRow = new QWidget(central);
    m_accountRow->setObjectName(QStringLiteral("pnAccount"));
    // Fixed height. The row has no layout, so its children are placed by hand.
    m_accountRow->setFixedHeight(26);
    m_accountLine = new TFigureLineView(QStringLiteral(" "), 4, AccountLineHtml, m_accountRow);
    m_accountLine->setObjectName(QStringLiteral("lblAccountInfo"));
    m_accountLine->setProperty("tag", 99);
    // The line starts at a fixed spot; as it grows, placeRefreshButton moves the button to its
    // right.
    m_accountLine->move(6, 4);
    m_refresh = new QToolButton(m_accountRow);
    m_refresh->setObjectName(QStringLiteral("btnRefresh"));
    m_refresh->setDefaultAction(Action(QStringLiteral("actRefresh")));
    m_refresh->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Starts at kRefreshButtonX. placeRefreshButton keeps it there, or moves it 5 pixels past the
    // line's end.
    m_refresh->setGeometry(kRefreshButtonX, 1, 24, 24);
    root->addWidget(m_accountRow);

    auto *split = new QSplitter(Qt::Vertical, central);
    split->setObjectName(QStringLiteral("splMain"));
    // Neither half can be dragged down to nothing.
    split->setChildrenCollapsible(false);
    root->addWidget(split, 1);

    auto *top = new QWidget(split);
    auto *topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(3);

    // Quote area: the selector and the chosen view.
    m_quoteArea = new QWidget(top);
    m_quoteArea->setObjectName(QStringLiteral("pnQuotes"));
    // ShowQuoteView switches this width between kListWidth and kTilesWidth.
    m_quoteArea->setFixedWidth(kListWidth);
    auto *quoteLayout = new QVBoxLayout(m_quoteArea);
    quoteLayout->setContentsMargins(0, 0, 0, 0);
    quoteLayout->setSpacing(0);
    m_quoteViews = new QTabBar(m_quoteArea);
    m_quoteViews->setObjectName(QStringLiteral("tabQuoteView"));
    m_quoteViews->addTab(QStringLiteral("产品列表"));
    m_quoteViews->addTab(QStringLiteral("产品格子"));
    m_quoteViews->setExpanding(true);
    // Tab 0 shows the list and tab 1 the tiles.
    connect(m_quoteViews, &QTabBar::currentChanged, this, &TfrmExplorer::ShowQuoteView);
    quoteLayout->addWidget(m_quoteViews);
    m_quoteStack = new QStackedWidget(m_quoteArea);
    quoteLayout->addWidget(m_quoteStack, 1);
    topLayout->addWidget(m_quoteArea);

    // Chart area: bar hint, sell and buy, the chart tabs.
    auto *chartArea = new QWidget(top);
    chartArea->setObjectName(QStringLiteral("pnChart"));
    auto *chartLayout = new QVBoxLayout(chartArea);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    chartLayout->setSpacing(2);
    auto *hintRow = new QHBoxLayout;
    hintRow->setContentsMargins(4, 0, 0, 0);
    // The hint sits in a THintHolder, so its frequent new texts repaint only the label.
    auto *hintHolder = new THintHolder(chartArea);
    m_barHint = new TFigureLineView(QStringLiteral(":"), 6, BarHintHtml, hintHolder);
    m_barHint->SetFitWidth(false);
    hintHolder->Label = m_barHint;
    m_barHint->setObjectName(QStringLiteral("lblBarHint"));
    m_barHint->setProperty("tag", 99);
    hintRow->addWidget(hintHolder, 1);
    // The minimum width matches the floor that setTradeButtonText uses when it fixes a button's
    // size.
    const auto tradeButton = [&](const char *name, const QColor &colour) {
        auto *b = new TTradeButton(colour, chartArea);
        b->setObjectName(QLatin1String(name));
        b->setProperty("tag", 99);
        b->setMinimumWidth(kTradeButtonMinWidth);
        b->setAutoDefault(false);
        hintRow->addWidget(b);
        return b;
    };
    m_sell = tradeButton("btnSell", QColor(34, 140, 74));
    m_buy = tradeButton("btnBuy", QColor(204, 48, 40));
    // The one-click panel, before the trade buttons: with its switch on they send at once.
    m_oneClickPanel = new TOneClickPanel(m_dm, *m_tools, chartArea);
    // Inserted just before the sell button, which is already in the row.
    hintRow->insertWidget(hintRow->indexOf(m_sell), m_oneClickPanel);
    // Both buttons trade m_activeSymbol, the product setTradeSymbol last accepted. With one-click
    // on, the order goes out at once; otherwise OpenNewOrder checks tradingOpen and opens the
    // dialog.
    const auto trade = [this](bool buy) {
        if (m_tools->OneClick())
            m_oneClick->Send(m_activeSymbol, buy);
        else
            OpenNewOrder(m_activeSymbol, buy ? ttBuy : ttSell);
    };
    connect(m_sell, &QPushButton::clicked, this, [trade] { trade(false); });
    connect(m_buy, &QPushButton::clicked, this, [trade] { trade(true); });
    chartLayout->addLayout(hintRow);
    m_charts = new TQXChartXMng(chartArea, m_dm.Folders());
    m_charts->SetBarsPerDelivery(true); // showTicks shows the newest bars at the beat
    chartLayout->addWidget(m_charts, 1);
    // Up and Down zoom while the chart area has the focus.
    chartArea->addAction(Action(QStringLiteral("actZoomIn")));
    chartArea->addAction(Action(QStringLiteral("actZoomOut")));
    topLayout->addWidget(chartArea, 1);

    // Below: the page control with its tabs at the bottom.
    m_pages = new QTabWidget(split);
    m_pages->setObjectName(QStringLiteral("pcBottom"));
    m_pages->setTabPosition(QTabWidget::South);
    split->addWidget(top);
    split->addWidget(m_pages);
    // Room the window gains or loses goes to the quotes and charts; the order pages keep
    // the height they were given (or the user dragged them to).
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    m_split = split;

    m_linkStatus = new QLabel(this);
    m_linkStatus->setObjectName(QStringLiteral("lblLinkState"));
    m_linkStatus->setProperty("tag", 99);
    // Plain text, so any angle brackets in a message show as written.
    m_linkStatus->setTextFormat(Qt::PlainText);
    // Stretch 1: the label takes the width of the status bar.
    statusBar()->addWidget(m_linkStatus, 1);
}

void TfrmExplorer::createComponents()
{
    // Every grid below looks up its titles in the controller's resources.
    TSYSResources *texts = &m_dm.Resources;
    // 5. The quote list.
    m_quotes = new TQXRateGrid(m_quoteStack);
    m_quotes->ApplyStyle();
    m_quotes->SetResources(texts);
    m_quotes->LoadTitles();
    m_quotes->Bind(&m_dm.Products);
    m_quoteStack->addWidget(m_quotes);
    QMenu *quoteMenu = m_quotes->ContextMenu();
    // The grid's first menu entry; the window's actions go in front of it. On an empty menu
    // value(0) gives null, and inserting before null appends.
    QAction *first = quoteMenu->actions().value(0);
    quoteMenu->insertActions(first, {Action(QStringLiteral("actMarketOrder")), Action(QStringLiteral("actPendingOrder"))});
    quoteMenu->insertSeparator(first);
    quoteMenu->insertAction(first, Action(QStringLiteral("actChart")));
    quoteMenu->insertSeparator(first);
    // Shared by the list and the tiles. It remembers the symbol for the menu actions and its data
    // symbol, which falls back to the symbol itself for an unknown product.
    const auto selectSymbol = [this](QObject *, const QString &symbol) {
        m_symbol = symbol;
        const TProductItem *p = m_dm.Products.FindProduct(symbol);
        m_dsymbol = p ? p->DSymbol : symbol;
        // The trade buttons trade the quote chosen last (in the list, the tiles or a chart).
        setTradeSymbol(symbol);
    };
    // Trading from the list or the tiles is refused without a word while trading is not allowed.
    const auto trade = [this](QObject *, const QString &symbol, TTradeType type) {
        if (m_dm.TradingAllowed())
            OpenNewOrder(symbol, type);
    };
    const auto chart = [this](QObject *, const QString &symbol) { OpenChartOf(symbol); };
    m_quotes->OnSymbolSelected = selectSymbol;
    m_quotes->OnSymbolTrade = trade;
    m_quotes->OnSymbolNewChart = chart;
    // 6. The quote tiles, behind the list.
    m_tiles = new TQXRatePanel(m_quoteStack);
    m_tiles->SetResources(texts);
    m_tiles->Bind(&m_dm.Products);
    m_tiles->SetGroupActive(false);
    m_tiles->OnSymbolSelected = selectSymbol;
    m_tiles->OnSymbolTrade = trade;
    m_tiles->OnSymbolNewChart = chart;
    m_quoteStack->addWidget(m_tiles);
    m_quoteStack->setCurrentWidget(m_quotes);
    // Selecting the first product at once gives the trade buttons and menu actions a symbol before
    // any click.
    if (m_dm.Products.Count() > 0)
        selectSymbol(nullptr, m_dm.Products.Items(0)->Symbol);

    // The columns use the full width: the last one takes what is left.
    m_quotes->horizontalHeader()->setStretchLastSection(true);

    // 7. Open positions.
    m_positions = new TQXOrderGridS(m_pages);
    m_positions->setObjectName(QStringLiteral("TQXOrderGridS"));
    m_positions->ApplyStyle();
    m_positions->SetResources(texts);
    m_positions->Products = &m_dm.Products;
    m_positions->LoadTitles();
    m_positions->Bind(&m_dm.OpenBills, &m_dm.Customer);
    m_positions->horizontalHeader()->setStretchLastSection(true);
    // Choosing a position makes it, not a pending order, the target of modify or delete.
    m_positions->OnBillSelected = [this](QObject *, const QString &billId, const QString &) {
        m_billId = billId;
        // m_billSymbol stays empty when the id is not among the open bills.
        const TCustBillItem *b = m_dm.OpenBills.FindBill(billId);
        m_billSymbol = b ? b->Symbol : QString();
        m_pendingActive = false;
    };
    m_positions->OnBillCloseTradeEvent = [this](QObject *, const QString &billId) {
        // Checked when used, because permissions or the link can change after the grid offered the
        // action.
        if (!tradingOpen())
            return;
        TfrmOrderSellDlg dialog(m_dm, this);
        dialog.ShowClose(billId, 0);
    };
    m_positions->OnBillStopLimit = [this](QObject *, const QString &billId, TTradePendType) {
        if (!tradingOpen())
            return;
        TfrmOrderSellDlg dialog(m_dm, this);
        dialog.ShowStopLimit(billId);
    };
    QMenu *positionMenu = m_positions->ContextMenu();
    first = positionMenu->actions().value(0);
    positionMenu->insertActions(first, {Action(QStringLiteral("actMarketOrderPos")), Action(QStringLiteral("actPendingOrderPos")),
                                        Action(QStringLiteral("actClose")), Action(QStringLiteral("actCloseAll")),
                                        Action(QStringLiteral("actCloseAllSymbol")), Action(QStringLiteral("actModifyOrder")),
                                        Action(QStringLiteral("actTrailingStop"))});
    positionMenu->insertSeparator(first);
    // Before each showing, the per-product close-all names the product of positionForAction. That
    // action and the trailing stop hide when there is no such position.
    connect(positionMenu, &QMenu::aboutToShow, this, [this] {
        const TCustBillItem *b = m_dm.OpenBills.FindBill(positionForAction());
        const TProductItem *p = b ? m_dm.Products.FindProduct(b->Symbol) : nullptr;
        QAction *ofSymbol = Action(QStringLiteral("actCloseAllSymbol"));
        ofSymbol->setText(p ? FillPlaceholders(DeskText(m_dm, "CloseAllOfSymbol"), {p->sName}) : DeskText(m_dm, "SymbolCloseAll"));
        ofSymbol->setVisible(p != nullptr);
        Action(QStringLiteral("actTrailingStop"))->setVisible(b != nullptr);
    });
    // A trailed position's stop cell says so.
    m_positions->StopMark = [this](const TCustBillItem &bill) {
        const int pips = m_tools->Trails().TrailPips(bill.BillId);
        return pips > 0 ? FillPlaceholders(DeskText(m_dm, "TrailMark"), {QString::number(pips)}) : QString();
    };

    // 8. Pending orders; their selection is remembered by id as well.
    m_pending = new TQXPendOrderGridS(m_pages);
    m_pending->setObjectName(QStringLiteral("TQXPendOrderGridS"));
    m_pending->ApplyStyle();
    m_pending->SetResources(texts);
    m_pending->Products = &m_dm.Products;
    m_pending->LoadTitles();
    m_pending->Bind(&m_dm.PendBills);
    m_pending->horizontalHeader()->setStretchLastSection(true);
    m_pending->OnBillPendViewEvent = [this](QObject *, const QString &billId) {
        if (!tradingOpen())
            return;
        TfrmOrderPendDlg dialog(m_dm, this);
        dialog.ShowPendingOrder(billId);
    };
    // The pending order is remembered by id, not by row, since a rebuild moves rows. A row with no
    // key keeps the last id.
    connect(m_pending->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (!current.isValid())
                    return;
                const QString id = m_pending->RowKey(current.row());
                if (id.isEmpty())
                    return;
                m_pendingId = id;
                m_pendingActive = true;
            });
    QMenu *pendingMenu = m_pending->ContextMenu();
    first = pendingMenu->actions().value(0);
    pendingMenu->insertAction(first, Action(QStringLiteral("actModifyOrder")));
    pendingMenu->insertSeparator(first);

    // 9. History with its range, and the account figures.
    auto *historyPage = new QWidget(m_pages);
    historyPage->setObjectName(QStringLiteral("tsHistory"));
    auto *historyLayout = new QVBoxLayout(historyPage);
    historyLayout->setContentsMargins(0, 2, 0, 0);
    historyLayout->setSpacing(2);
    auto *range = new QHBoxLayout;
    range->setContentsMargins(4, 0, 4, 0);
    // Each label is appended to the range row as it is made.
    const auto rangeLabel = [&](const char *name, const QString &text) {
        auto *l = new QLabel(text, historyPage);
        l->setObjectName(QLatin1String(name));
        range->addWidget(l);
    };
    rangeLabel("lblStart", QStringLiteral("开始时间"));
    m_startDate = new QDateEdit(historyPage);
    m_startDate->setObjectName(QStringLiteral("dtpStartDate"));
    m_startTime = new QTimeEdit(historyPage);
    m_startTime->setObjectName(QStringLiteral("dtpStartTime"));
    rangeLabel("lblEnd", QStringLiteral("结束时间"));
    m_endDate = new QDateEdit(historyPage);
    m_endDate->setObjectName(QStringLiteral("dtpEndDate"));
    m_endTime = new QTimeEdit(historyPage);
    m_endTime->setObjectName(QStringLiteral("dtpEndTime"));
    for (QDateEdit *d : {m_startDate, m_endDate}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    for (QTimeEdit *t : {m_startTime, m_endTime})
        t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    // The default range runs from 0:00 to 23:59:59 of today's local date.
    m_startDate->setDate(QDate::currentDate());
    m_endDate->setDate(QDate::currentDate());
    m_startTime->setTime(QTime(0, 0, 0));
    m_endTime->setTime(QTime(23, 59, 59));
    // The labels went in first, at index 0 and index 1. Inserting at 1 and 2 puts the start edits
    // between them, which gives start label, date, time, end label, then the appended end edits.
    range->insertWidget(1, m_startDate);
    range->insertWidget(2, m_startTime);
    range->addWidget(m_endDate);
    range->addWidget(m_endTime);
    m_search = new QPushButton(QStringLiteral("检索"), historyPage);
    m_search->setObjectName(QStringLiteral("btnSearch"));
    m_search->setAutoDefault(false);
    connect(m_search, &QPushButton::clicked, this, &TfrmExplorer::SearchHistory);
    range->addWidget(m_search);
    range->addStretch(1);
    historyLayout->addLayout(range);
    m_history = new TQXHistOrderGrid(historyPage);
    m_history->setObjectName(QStringLiteral("TQXHistOrderGrid"));
    m_history->ApplyStyle();
    m_history->SetResources(texts);
    m_history->Products = &m_dm.Products;
    m_history->LoadTitles();
    m_history->Bind(&m_dm.History);
    m_history->horizontalHeader()->setStretchLastSection(true);
    historyLayout->addWidget(m_history, 1);

    m_newsPage = new QWidget(m_pages);
    m_newsPage->setObjectName(QStringLiteral("tsNews"));
    auto *newsLayout = new QVBoxLayout(m_newsPage);
    newsLayout->setContentsMargins(0, 0, 0, 0);

    m_accountGrid = new TQXAccountInfoGrid(m_pages);
    m_accountGrid->setObjectName(QStringLiteral("TQXAccountInfoGrid"));
    m_accountGrid->ApplyStyle();
    m_accountGrid->SetResources(texts);
    m_accountGrid->LoadTitles();
    m_accountGrid->Bind(&m_dm.Customer);

    // Page titles come from the window's text group under the page name, with the Chinese title as
    // default. The name is also kept on the widget as pageName.
    const auto page = [&](QWidget *w, const char *name, const char *title) {
        const QString text = m_dm.Resources.GetText(QLatin1String(kGroup), QLatin1String(name), QString::fromUtf8(title));
        m_pages->addTab(w, text);
        w->setProperty("pageName", QLatin1String(name));
    };
    page(m_positions, "tsPositions", "持仓订单");
    page(m_pending, "tsPending", "委托订单");
    page(historyPage, "tsHistory", "交易记录");
    page(m_newsPage, "tsNews", "市场新闻");
    page(m_accountGrid, "tsAccount", "账户信息");
    // Switching to the positions or pending page decides which kind modify or delete acts on; the
    // other pages leave the choice as it was.
    connect(m_pages, &QTabWidget::currentChanged, this, [this](int index) {
        QWidget *w = m_pages->widget(index);
        if (w == m_positions)
            m_pendingActive = false;
        else if (w == m_pending)
            m_pendingActive = true;
    });

    // 11. The chart tab manager with the bar-history server, the proxy and the texts.
    TQXChartXMng &charts = *m_charts;
    // The bar-history server's address comes from the configuration, and the proxy settings apply
    // to it as well.
    charts.Host = m_dm.Config.TickCenter_Host;
    charts.Port = m_dm.Config.TickCenter_Port;
    ApplyProxy(m_dm.Config, charts);
    charts.SetServerTimeZone(m_dm.SysParams.GetServerTimeZone());
    charts.SetTexts(texts);
    charts.SetTickStore(&m_dm.TickContainer);
    charts.SetDesignMode(m_dm.DesignMode);
    // The account's drawings, kept beside user.cfg.
    charts.SetDrawingsFile(vantrel::chart::TDrawingStore::FileFor(m_dm.Folders(), m_dm.Customer.CustId));
    connect(&charts, &TQXChartXMng::OnSymbolTrade, this, [this](QObject *, const QString &symbol, TTradeType type) {
        if (m_dm.TradingAllowed())
            OpenNewOrder(symbol, type);
    });
    connect(&charts, &TQXChartXMng::OnSymbolShowKLineEvent, this,
            [this](QObject *, const QString &, double o, double h, double l, double c, const QDateTime &dt) {
                // The time is written again at a new bar, not at every new close.
                if (dt != m_barHintTime || m_barHintTimeText.isEmpty()) {
                    m_barHintTime = dt;
                    m_barHintTimeText = BarHintTimeText(dt);
                }
                // The labels are looked up once per language file through m_barHintLabels. The
                // digits are the active chart's, or else the trade product's.
                m_barHint->SetLine(
                    BarHintParts(o, h, l, c, m_barHintTimeText, activeDigits(), m_barHintLabels.Of(m_dm.Resources)));
            });
    // When a chart becomes active, its period's action is checked and its product becomes the one
    // the trade buttons trade.
    connect(&charts, &TQXChartXMng::OnChartActiveEvent, this, [this](const QString &symbol, int period) {
        for (const TPeriodAction &p : kPeriods)
            if (p.minutes == period)
                Action(QLatin1String(p.name))->setChecked(true);
        setTradeSymbol(symbol);
    });
    charts.CreatePlaceholder();
}

void TfrmExplorer::bindNotifications()
{
    TClientTrading &t = m_dm.Trading;
    // unbindNotifications clears this only while it still points at this window.
    t.MainWindow = this;
    // After a new product list, the list is rebuilt and the tiles rebound. If the selected product
    // is gone, the first product is selected, or none when the list is empty.
    t.OnProductsUpdated = [this](TClientTrading *) {
        m_quotes->Rebuild();
        m_tiles->Bind(&m_dm.Products);
        if (!m_dm.Products.FindProduct(m_symbol))
            m_symbol = m_dm.Products.Count() > 0 ? m_dm.Products.Items(0)->Symbol : QString();
    };
    // Customer changes redraw at once, not at the beat: the caption, the account grid, the account
    // line and the permissions.
    t.OnCustomerUpdated = [this](TClientTrading *) {
        setWindowTitle(caption());
        m_accountGrid->Refresh();
        DrawAccountLine();
        UpdatePermissions();
    };
    t.OnCompanyUpdated = [this](TClientTrading *) {
        UpdatePermissions();
        m_oneClickPanel->Refill();
    };
    // These are only flagged and redrawn at the next beat, so a burst of updates rebuilds each
    // part once.
    t.OnBillsUpdated = [this](TClientTrading *) {
        refreshSoon(&TPendingRefresh::positions);
        refreshSoon(&TPendingRefresh::accountLine);
    };
    t.OnPendingUpdated = [this](TClientTrading *) { refreshSoon(&TPendingRefresh::pending); };
    t.OnHistoryUpdated = [this](TClientTrading *) { refreshSoon(&TPendingRefresh::history); };
    t.OnLinkState = [this](TClientTrading *, bool up, bool reloggedIn) { onLinkState(up, reloggedIn); };
    // Each finished request tells the watch whether it was answered, which feeds the watch's stall
    // judgement.
    t.OnRequestEnded = [this](TClientTrading *, bool answered) { m_linkWatch->RequestEnded(answered); };
}

void TfrmExplorer::unbindNotifications()
{
    TClientTrading &t = m_dm.Trading;
    // Cleared only while this window is still the registered one, so a newer window keeps its own
    // entry.
    if (t.MainWindow == this)
        t.MainWindow = nullptr;
    for (auto *handler : {&t.OnProductsUpdated, &t.OnCustomerUpdated, &t.OnCompanyUpdated, &t.OnBillsUpdated,
                          &t.OnPendingUpdated, &t.OnHistoryUpdated})
        *handler = nullptr;
    t.OnLinkState = nullptr;
    t.OnRequestEnded = nullptr;
    // The follower is removed before the callbacks are cleared, so no tick reaches a null
    // callback.
    m_dm.TickContainer.RemoveFollower(&m_observer);
    m_observer.OnTick = nullptr;
    m_observer.OnTicksDone = nullptr;
    m_tickBatch.Drain([](const TTickBatch::TEntry &) {}); // a delivery cut short shows nothing later
}

// The chart tool buttons' tooltips name what they do; a drawing button names the tool it
// arms (the button "线性回归" arms the Fibonacci time lines).
void TfrmExplorer::translateChartTips()
{
    // Each tooltip's key is the action name plus "Tip" in the window's group. An action that is
    // not found is skipped.
    static const struct
    {
        const char *action;
        const char *tip;
    } tips[] = {
        {"actCrossHair", "十字光标: 光标随指针移动"},
        {"actRemoveIndicators", "删除指标"},
        {"actZoomIn", "放大 (↑, Ctrl+滚轮)"},
        {"actZoomOut", "缩小 (↓, Ctrl+滚轮)"},
        {"actTrendLine", "画线: 趋势线"},
        {"actGannFan", "画线: 江恩角度线"},
        {"actFibArcs", "画线: 弧线"},
        {"actPercentLines", "画线: 百分比线"},
        {"actRegression", "画线: 斐波那契时间线"},
        {"actText", "画线: 文字"},
        {"actCandles", "蜡烛图"},
        {"actBamboo", "美国线 (开高低收)"},
        {"actLineChart", "线图 (收盘价)"},
        {"actAutoScroll", "自动滚动: 图表跟随最新K线 (End 回到最新)"},
        {"actChartOptions", "指标设置"},
    };
    for (const auto &t : tips)
        if (QAction *a = Action(QLatin1String(t.action)))
            a->setToolTip(m_dm.Resources.GetText(QLatin1String(kGroup), QLatin1String(t.action) + QStringLiteral("Tip"),
                                                 QString::fromUtf8(t.tip)));
}

// itype 0 means a practice account; any other value means a live one.
QString TfrmExplorer::caption() const
{
    const QString kind = m_dm.Customer.itype == 0
        ? m_dm.Resources.GetText(QString(), QStringLiteral("PRACTICE"), QStringLiteral("模拟账户"))
        : m_dm.Resources.GetText(QString(), QStringLiteral("LIVE"), QStringLiteral("实盘账户"));
    return ExplorerCaption(m_dm.Distribution.SoftName, kind, m_dm.Customer);
}

void TfrmExplorer::translate()
{
    // TranslateForm runs first, then the chart tooltips, the quote tab titles and the caption.
    m_dm.Resources.TranslateForm(this, QLatin1String(kGroup));
    translateChartTips();
    m_quoteViews->setTabText(0, DeskText(m_dm, "ProductList"));
    m_quoteViews->setTabText(1, DeskText(m_dm, "ProductTiles"));
    setWindowTitle(caption());
}

void TfrmExplorer::createServices()
{
    TServiceMenuHosts hosts;
    hosts.Window = this;
    hosts.FileMenu = m_fileMenu;
    hosts.ExitAction = Action(QStringLiteral("actExit"));
    hosts.FundMenu = m_fundMenu;
    hosts.ReportMenu = m_reportMenu;
    hosts.ToolsMenu = m_toolsMenu;
    hosts.AboutAction = Action(QStringLiteral("actAbout"));
    hosts.AccountTools = m_accountTools;
    hosts.NewsPage = m_newsPage;
    m_services = new TServiceMenus(m_dm, hosts);
    // The two service actions get tool icons by their object names.
    for (QAction *a : {m_services->ActAccountInfo, m_services->ActCustomerReport})
        a->setIcon(DeskArt::ToolIcon(a->objectName()));
}

// ------------------------------------------------------------------ start-up and ticks

void TfrmExplorer::RunStartup()
{
    // The idle timer and showEvent can both lead here, and only the first call runs.
    if (m_startupDone)
        return;
    m_startupDone = true;
    StartupTrace::Mark("start-up sequence");
    // 1. The texts of the trade buttons.
    m_idleTimer.stop();
    // The side texts are read once for the session. SetTradeButtons fills them as well if a price
    // comes first.
    m_sellText = m_dm.Resources.GetText(QString(), QStringLiteral("Sell"), QStringLiteral("卖出"));
    m_buyText = m_dm.Resources.GetText(QString(), QStringLiteral("Buy"), QStringLiteral("买入"));
    // 2. Followers: the controller's, then the window's own.
    m_dm.RegisterTickObservers();
    m_dm.TickContainer.AddFollower(&m_observer);
    // 3. Quotes. 4. Ready for mails.
    m_dm.StartQuotes(true);
    // The watch starts together with the quote stream.
    m_linkWatch->Start();
    m_dm.Trading.SendReady();
    StartupTrace::Mark("quotes started");
    // 5. The first product's chart, unless one is open.
    QPointer<TfrmExplorer> self(this);
    // Saved charts are restored only when no chart is open yet.
    const bool restored = m_layout.valid && activeChartSymbol().isEmpty() && restoreCharts();
    // Opening charts can run the event loop, during which the window may be destroyed. The
    // QPointer then reads null, and nothing touches this again.
    if (!self)
        return;
    // Without restored charts, the first product's chart opens at the first period.
    if (!restored && m_dm.Products.Count() > 0 && activeChartSymbol().isEmpty()) {
        const TProductItem *p = m_dm.Products.Items(0);
        // Copied out of the product before OpenChart, which can run the event loop while the
        // product list changes.
        const QString name = p->sName, symbol = p->Symbol, dataSymbol = p->DSymbol;
        const int digits = p->Digit;
        setTradeSymbol(symbol);
        // The chart's history request waits for its connection with the event loop running.
        m_charts->OpenChart(name, symbol, dataSymbol, digits, kFirstChartPeriod);
        StartupTrace::Mark("chart requested");
        if (!self)
            return;
    }
    // 6. The account services' start (the news feed).
    m_services->Started();
}

bool TfrmExplorer::restoreCharts()
{
    QPointer<TfrmExplorer> self(this);
    bool opened = false;
    // Saved charts whose product is gone, or is chartless, are skipped. A chart's style is applied
    // only after it opened.
    for (const TDeskLayout::TChart &c : m_layout.charts) {
        const TProductItem *p = m_dm.Products.FindProduct(c.symbol);
        if (!p || isChartless(c.symbol))
            continue;
        const QString name = p->sName, symbol = p->Symbol, dataSymbol = p->DSymbol;
        const int digits = p->Digit, style = c.style;
        // The history request waits for its connection with the event loop running.
        TfrmStockChart *chart = m_charts->OpenChart(name, symbol, dataSymbol, digits, c.period);
        if (!self)
            return opened;
        if (chart) {
            chart->SetKStyle(style);
            opened = true;
        }
    }
    // The saved active tab, clamped to the last tab: an activeChart of 3 with 2 tabs selects index
    // 1.
    if (opened)
        m_charts->setCurrentIndex(std::min(m_layout.activeChart, m_charts->count() - 1));
    return opened;
}

QString TfrmExplorer::LayoutFile() const
{
    // One file for each account id and kind, so the practice and live layouts of one id stay
    // apart.
    return TDeskLayout::FileFor(m_dm.Folders().ConfigDir, m_dm.Customer.CustId, m_dm.Customer.itype);
}

TDeskLayout TfrmExplorer::CurrentLayout() const
{
    TDeskLayout l;
    l.valid = true;
    l.geometry = saveGeometry();
    l.state = saveState();
    l.splitter = m_split->saveState();
    l.page = m_pages->currentIndex();
    // Only tabs that show a symbol are saved, and activeChart is the index among the saved ones.
    // Tabs [empty, EURUSD (current), GBPUSD] give charts [EURUSD, GBPUSD] with activeChart 0.
    for (int i = 0; i < m_charts->count(); ++i) {
        const TfrmStockChart *f = m_charts->Sheet(i) ? m_charts->Sheet(i)->Frame() : nullptr;
        if (!f || f->Symbol().isEmpty())
            continue;
        if (i == m_charts->currentIndex())
            l.activeChart = int(l.charts.size());
        l.charts.append({f->Symbol(), f->Period(), int(f->Chart->KStyle())});
    }
    return l;
}

void TfrmExplorer::SaveLayout()
{
    // Nothing is saved without an account id, since the file name is built from it.
    if (m_dm.Customer.CustId.isEmpty())
        return;
    CurrentLayout().Save(LayoutFile());
}

void TfrmExplorer::onTick(const TTickRecord &tick)
{
    // Every tick counts as a sign of life for the stall watch.
    m_linkWatch->QuoteArrived();
    // The symbol key is built once per tick and shared by the charts and the batch.
    const TTickSymbol symbol(tick);
    // 1. The charts build their bars from every tick.
    m_charts->ApplyTick(tick, symbol);
    // 2. The account, when the tick moved a position or an order.
    const bool moved = m_dm.OpenBills.Changed || m_dm.PendBills.Changed;
    // The Changed flags on the bill lists mark that positions or orders are open to revalue. Only
    // then is the account recalculated and the batch entry marked, so the order grids follow.
    if (moved)
        m_dm.Customer.RecalcIfChanged(tick);
    // 3. Quotes, tiles, order grids and the charts' newest bars at the refresh beat
    //    (showTicks), with each product's latest tick.
    m_tickBatch.Add(tick, symbol, moved);
    // 4. The trade buttons follow the active chart's product.
    if (!m_activeSymbol.isEmpty() && symbol.Matches(m_activeSymbol, m_activeKey)) {
        // Only the latest bid and ask are kept, so several ticks before a beat set the buttons
        // once, with the last prices.
        m_pendingRefresh.bid = tick.Bid;
        m_pendingRefresh.ask = tick.Ask;
        refreshSoon(&TPendingRefresh::buttons);
    }
}

// At the beat, before the parts it feeds are refreshed in the same beat.
void TfrmExplorer::showTicks()
{
    // The charts show their newest bars first, then the batch is drained in entry order.
    m_charts->TicksDone();
    bool moved = false;
    m_tickBatch.Drain([&](const TTickBatch::TEntry &e) {
        m_quotes->ShowTick(e.tick);
        m_tiles->ShowTick(e.tick);
        if (e.moved) {
            m_positions->ShowTick(e.tick);
            m_pending->ShowTick(e.tick);
            moved = true;
        }
    });
    // The account line is only flagged here. OnRefreshBeat calls showTicks before it reads the
    // flags, so the line is drawn in the same beat.
    if (moved) {
        m_accountGrid->UpdateValues();
        m_pendingRefresh.accountLine = true; // in this beat
    }
}

// Flags one part by member pointer, such as &TPendingRefresh::history, and asks for a beat. A part
// flagged twice before the beat still draws once.
void TfrmExplorer::refreshSoon(bool TPendingRefresh::*part)
{
    m_pendingRefresh.*part = true;
    RequestRefresh();
}

void TfrmExplorer::OnRefreshBeat()
{
    if (!m_tickBatch.Empty())
        showTicks();
    // Takes the flags and resets them in one step. Parts flagged while these redraw wait for the
    // next beat instead of being lost.
    const TPendingRefresh due = std::exchange(m_pendingRefresh, {});
    if (due.positions)
        m_positions->Rebuild();
    if (due.pending)
        m_pending->Rebuild();
    if (due.history)
        m_history->Rebuild();
    if (due.accountLine)
        DrawAccountLine();
    if (due.buttons)
        SetTradeButtons(due.bid, due.ask);
}

void TfrmExplorer::DrawAccountLine()
{
    // Cleared here as well, because customer updates and showEvent draw directly, and a flag left
    // set would draw the line again at the beat.
    m_pendingRefresh.accountLine = false;
    m_accountLine->SetLine(AccountLineParts(m_dm.Customer, m_dm.SysParams, m_accountLabels.Of(m_dm.Resources)));
    placeRefreshButton();
}

void TfrmExplorer::placeRefreshButton()
{
    // A line ending at 800 puts the button at 805; a line ending at 700 leaves it at
    // kRefreshButtonX, 760.
    const int end = m_accountLine->geometry().right();
    m_refresh->move(end + 5 > kRefreshButtonX ? end + 5 : kRefreshButtonX, m_refresh->y());
}

void TfrmExplorer::setTradeSymbol(const QString &symbol)
{
    // An unknown symbol changes nothing, and the buttons keep trading the previous product.
    const TProductItem *p = m_dm.Products.FindProduct(symbol);
    if (!p)
        return;
    m_activeSymbol = p->Symbol;
    // The key onTick uses to match ticks to this product.
    m_activeKey = SymbolKeyOf(p->Symbol);
    m_tradeName = p->sName;
    m_tradeDigits = p->Digit;
    SetTradeButtons(p->Bid, p->Ask);
}

void TfrmExplorer::SetTradeButtons(double bid, double ask)
{
    // Filled on first use, in case a price arrives before RunStartup sets the texts.
    if (m_sellText.isEmpty()) {
        m_sellText = m_dm.Resources.GetText(QString(), QStringLiteral("Sell"), QStringLiteral("卖出"));
        m_buyText = m_dm.Resources.GetText(QString(), QStringLiteral("Buy"), QStringLiteral("买入"));
    }
    setTradeButtonText(m_sell, TradeButtonText(m_sellText, m_tradeName, FormatPrice(m_tradeDigits, false, QString(), bid)));
    setTradeButtonText(m_buy, TradeButtonText(m_buyText, m_tradeName, FormatPrice(m_tradeDigits, false, QString(), ask)));
}

int TfrmExplorer::activeDigits() const
{
    // Uses the active chart's digits when it shows a symbol, then the trade product's, then the
    // digits last stored.
    if (const TfrmStockChart *chart = m_charts ? m_charts->ActiveChart() : nullptr; chart && !chart->Symbol().isEmpty())
        return chart->Digits();
    if (const TProductItem *p = m_dm.Products.FindProduct(m_activeSymbol))
        return p->Digit;
    return m_tradeDigits;
}

QString TfrmExplorer::activeChartSymbol() const
{
    if (const TfrmStockChart *chart = m_charts ? m_charts->ActiveChart() : nullptr; chart && !chart->Symbol().isEmpty())
        return chart->Symbol();
    return QString();
}

void TfrmExplorer::setStatus(const QString &text, bool bad)
{
    // Keeps the last status text; showStatus adds any pending history-search failure after it.
    m_statusText = text;
    m_statusBad = bad;
    showStatus();
}

void TfrmExplorer::showStatus()
{
    QString text = m_statusText;
    if (!m_searchFailed.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("  ")) + m_searchFailed;
    QPalette p = m_linkStatus->palette();
    // Red while the status is bad or a search failure is pending; green otherwise.
    p.setColor(QPalette::WindowText, m_statusBad || !m_searchFailed.isEmpty() ? QColor(200, 0, 0) : QColor(0, 110, 40));
    m_linkStatus->setPalette(p);
    m_linkStatus->setText(text);
}

void TfrmExplorer::onLinkState(bool up, bool reloggedIn)
{
    // Each link change is logged and written to the status line. After a successful new login, the
    // account is requested again and the permissions re-judged.
    if (!up) {
        WriteLog(QStringLiteral("TfrmExplorer: trading link lost"));
        setStatus(DeskText(m_dm, "LinkLost"), true);
    } else if (reloggedIn) {
        WriteLog(QStringLiteral("TfrmExplorer: trading link restored, logged in again"));
        setStatus(DeskText(m_dm, "LinkRestored"), false);
        // The server sends the account, the positions and the pending orders anew.
        m_dm.RequestRefresh();
        UpdatePermissions();
    } else {
        WriteLog(QStringLiteral("TfrmExplorer: trading link restored, login again failed"));
        setStatus(DeskText(m_dm, "ReloginFailed"), true);
    }
}

void TfrmExplorer::onStall(bool stalled)
{
    // The quote views are marked stale while stalled. UpdatePermissions then disables or
    // re-enables trading.
    m_quotes->SetStale(stalled);
    m_tiles->SetStale(stalled);
    if (stalled)
        showStallStatus();
    else
        setStatus(DeskText(m_dm, "LinkFlowing"), false);
    UpdatePermissions();
}

void TfrmExplorer::showStallStatus()
{
    // QuietMs is shown in whole seconds, truncated, so 12500 ms shows 12. When quotes still flow,
    // the stall is a request timeout and that text shows instead.
    QString text = m_linkWatch->QuotesStalled()
        ? DeskText(m_dm, "LinkStalled").replace(QLatin1String("%s"), QString::number(m_linkWatch->QuietMs() / 1000))
        : DeskText(m_dm, "RequestTimedOut");
    setStatus(text, true);
}

QString TfrmExplorer::searchFailedText() const
{
    // The SearchFailed text carries the facade's last network error in place of %s.
    return DeskText(m_dm, "SearchFailed").replace(QLatin1String("%s"), m_dm.Trading.NetworkErrorText());
}

bool TfrmExplorer::tradingOpen() const
{
    // Trading needs the controller's permission and no stall. A watch that does not exist yet
    // counts as no stall.
    return m_dm.TradingAllowed() && !(m_linkWatch && m_linkWatch->Stalled());
}

QString TfrmExplorer::tradingRefusal() const
{
    // The controller's refusal comes before the stall text. The result is empty when trading is
    // open.
    if (const QString refusal = m_dm.TradingRefusal(); !refusal.isEmpty())
        return refusal;
    if (m_linkWatch && m_linkWatch->Stalled())
        return DeskText(m_dm, "TradingPausedStalled");
    return QString();
}

// ------------------------------------------------------------------ actions

void TfrmExplorer::UpdatePermissions()
{
    const bool stalled = m_linkWatch && m_linkWatch->Stalled();
    const bool trade = m_dm.TradingAllowed() && !stalled;
    // Pending actions need trading open plus the right to place pending orders.
    const bool pending = trade && m_dm.PendingOrdersAllowed();
    // While the link is stalled the disabled actions say why.
    const QString reason = stalled ? DeskText(m_dm, "TradingPausedStalled") : QString();
    const auto apply = [&](QAction *a, bool enabled) {
        a->setEnabled(enabled);
        // While stalled every action's tooltip gives the reason; otherwise it repeats the action's
        // text.
        a->setToolTip(reason.isEmpty() ? a->text() : reason);
    };
    for (const char *name : {"actMarketOrder", "actMarketOrderPos", "actClose", "actModifyOrder", "actCloseAll",
                             "actCloseAllSymbol", "actTrailingStop"})
        apply(Action(QLatin1String(name)), trade);
    for (const char *name : {"actPendingOrder", "actPendingOrderPos"})
        apply(Action(QLatin1String(name)), pending);
    // The trade buttons' tooltip is empty unless the link is stalled.
    for (QPushButton *b : {m_sell, m_buy}) {
        b->setEnabled(trade);
        b->setToolTip(reason);
    }
}

void TfrmExplorer::OpenNewOrder(const QString &symbol, TTradeType mode)
{
    // Asked again now: the permission may have changed since the action was enabled.
    if (!tradingOpen())
        return;
    const TProductItem *p = m_dm.Products.FindProduct(symbol);
    // Only a product in State 1 is traded here. Any other state, or an unknown symbol, opens
    // nothing.
    if (!p || p->State != 1)
        return;
    TfrmOrderNewDlg dialog(m_dm, this);
    dialog.ShowMarketOrder(symbol, mode);
}

void TfrmExplorer::MarketOrder(bool positionContext)
{
    // From the positions menu, the selected position's product opens with ttBuy. Without such a
    // position, the selected quote opens with ttAll.
    if (positionContext) {
        if (const TCustBillItem *b = m_dm.OpenBills.FindBill(m_billId)) {
            OpenNewOrder(b->Symbol, ttBuy);
            return;
        }
    }
    OpenNewOrder(m_symbol, ttAll);
}

void TfrmExplorer::PendingOrder(bool positionContext)
{
    if (!tradingOpen() || !m_dm.PendingOrdersAllowed())
        return;
    // From the positions menu, the selected position's product replaces the selected quote when
    // that position still exists.
    QString symbol = m_symbol;
    if (positionContext)
        if (const TCustBillItem *b = m_dm.OpenBills.FindBill(m_billId))
            symbol = b->Symbol;
    const TProductItem *p = m_dm.Products.FindProduct(symbol);
    if (!p || p->State != 1)
        return;
    TfrmOrderNewDlg dialog(m_dm, this);
    dialog.ShowPendingOrder(symbol, ttAll);
}

QString TfrmExplorer::positionForAction() const
{
    // The remembered position, looked up again: one that is gone is not replaced.
    if (!m_billId.isEmpty())
        return m_dm.OpenBills.FindBill(m_billId) ? m_billId : QString();
    // With no position remembered, the first open position is used; the result is empty when there
    // is none.
    return m_dm.OpenBills.Count() > 0 ? m_dm.OpenBills.Items(0)->BillId : QString();
}

void TfrmExplorer::ClosePosition()
{
    const QString billId = positionForAction();
    if (!tradingOpen() || billId.isEmpty())
        return;
    TfrmOrderSellDlg dialog(m_dm, this);
    dialog.ShowClose(billId, 0);
}

void TfrmExplorer::CloseAll(bool ofSymbol)
{
    // The refusal is written to the status line rather than dropped without a word.
    if (!tradingOpen()) {
        setStatus(tradingRefusal(), true);
        return;
    }
    QString symbol;
    // Closing all of one product needs a position to take the product from. An empty symbol closes
    // every product.
    if (ofSymbol) {
        const TCustBillItem *b = m_dm.OpenBills.FindBill(positionForAction());
        if (!b)
            return;
        symbol = b->Symbol;
    }
    QPointer<TfrmExplorer> self(this);
    // The status callback holds a QPointer, because the window may be destroyed while Run is still
    // working; a destroyed window then gets no status.
    const TClosePositions::TOutcome outcome = TClosePositions::Run(this, m_dm, symbol, [self](const QString &text, bool bad) {
        if (self)
            self->setStatus(text, bad);
    });
    // A position that stayed open needs the trader's eye: the summary names it in a box as
    // well, since the status line is soon written over.
    if (self && outcome.confirmed && !outcome.allClosed)
        ShowInfo(static_cast<QWidget *>(this), outcome.summary);
}

void TfrmExplorer::TrailingStop()
{
    TrailingStopOf(positionForAction());
}

void TfrmExplorer::TrailingStopOf(const QString &billId)
{
    // A gone or empty position id opens nothing, even before the trading check.
    if (billId.isEmpty() || !m_dm.OpenBills.FindBill(billId))
        return;
    if (!tradingOpen()) {
        setStatus(tradingRefusal(), true);
        return;
    }
    QPointer<TfrmExplorer> self(this);
    // An empty outcome means nothing changed. Any other text goes to the status line, and the grid
    // shows the trail.
    const QString outcome = TTrailingStopDlg::Ask(this, *m_tools, m_dm, billId);
    if (!self || outcome.isEmpty())
        return;
    setStatus(outcome, false);
    showTrails();
}

void TfrmExplorer::showTrails()
{
    // The stop cell has room for the mark once a position trails.
    if (!m_tools->Trails().TrailedBills().isEmpty())
        m_positions->SetColumnWidth(6, kTrailedStopWidth);
    m_positions->Rebuild();
}

TAlertsWindow *TfrmExplorer::ShowAlerts()
{
    // One alerts window is reused. It is not deleted on close, and each call shows it, raises it
    // and chooses the active product.
    if (!m_alertsWindow) {
        m_alertsWindow = new TAlertsWindow(m_dm, m_tools->Alerts(), this);
        m_alertsWindow->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    m_alertsWindow->ChooseSymbol(m_activeSymbol);
    m_alertsWindow->show();
    m_alertsWindow->raise();
    m_alertsWindow->activateWindow();
    return m_alertsWindow;
}

void TfrmExplorer::createTools()
{
    m_oneClick = new TOneClickTrader(m_dm, *m_tools, this);
    // The sender asks the window why trading is refused, so one-click follows the same rules as
    // the manual actions.
    m_oneClick->TradingRefusal = [this] { return tradingRefusal(); };
    connect(m_oneClick, &TOneClickTrader::Status, this, &TfrmExplorer::setStatus);

    TTrailingStops &trails = m_tools->Trails();
    // Formats a stop price in its product's digits. A value of 0 or less shows TrailNoStop.
    const auto price = [this](const QString &billId, double value) {
        const TCustBillItem *b = m_dm.OpenBills.FindBill(billId);
        const TProductItem *p = b ? m_dm.Products.FindProduct(b->Symbol) : nullptr;
        return value > 0 ? FormatPrice(DigitsOf(p), false, QString(), value) : DeskText(m_dm, "TrailNoStop");
    };
    connect(&trails, &TTrailingStops::StopMoved, this, [this, price](const QString &billId, double from, double to) {
        setStatus(FillPlaceholders(DeskText(m_dm, "TrailMoved"), {billId, price(billId, from), price(billId, to)}), false);
    });
    connect(&trails, &TTrailingStops::ChangeRefused, this, [this](const QString &billId, const QString &message) {
        setStatus(FillPlaceholders(DeskText(m_dm, "TrailRefused"), {billId, message}), true);
    });
    connect(&trails, &TTrailingStops::TrailEnded, this, [this](const QString &billId) {
        setStatus(FillPlaceholders(DeskText(m_dm, "TrailEnded"), {billId}), false);
        // The grid loses the trail's mark once for all the trails a sweep ends.
        refreshSoon(&TPendingRefresh::positions);
    });
    if (!trails.TrailedBills().isEmpty())
        showTrails();

    m_alertNotices = new TAlertNotices(m_dm, m_tools->Alerts(), this);
    connect(m_alertNotices, &TAlertNotices::Noticed, this, [this](const QString &text) {
        // Line breaks become two spaces, so the notice fits the one-line status.
        setStatus(QString(text).replace(QLatin1Char('\n'), QStringLiteral("  ")), false);
    });
    QAction *alerts = Action(QStringLiteral("actAlerts"));
    m_toolsMenu->addSeparator();
    m_toolsMenu->addAction(alerts);
    m_accountTools->addAction(alerts);

    // The account's orders and alerts on the charts; their menus trail a position and
    // their buy/sell boxes send through the one-click sender.
    m_orderLines = new TChartOrderLines(m_dm, *m_tools, *m_charts, this);
    m_orderLines->OnTrailingRequested = [this](const QString &billId) { TrailingStopOf(billId); };
    m_orderLines->SetOneClickHandler([this](const QString &symbol, bool buy) { m_oneClick->Send(symbol, buy); });
}

void TfrmExplorer::ModifyOrDelete()
{
    if (!tradingOpen())
        return;
    // The pending order wins when the pending page or row was chosen last. A pending id that no
    // longer exists does nothing, with no fallback to a position.
    if (m_pendingActive && !m_pendingId.isEmpty()) {
        if (!m_dm.PendBills.FindBill(m_pendingId))
            return;
        TfrmOrderPendDlg dialog(m_dm, this);
        dialog.ShowPendingOrder(m_pendingId);
        return;
    }
    const QString billId = positionForAction();
    if (billId.isEmpty())
        return;
    TfrmOrderSellDlg dialog(m_dm, this);
    dialog.ShowStopLimit(billId);
}

void TfrmExplorer::OpenChartOf(const QString &symbol)
{
    // Empty, chartless and unknown symbols open nothing. A new chart starts at kFirstChartPeriod.
    if (symbol.isEmpty() || isChartless(symbol))
        return;
    const TProductItem *p = m_dm.Products.FindProduct(symbol);
    if (!p)
        return;
    const QString name = p->sName, sym = p->Symbol, dataSymbol = p->DSymbol;
    const int digits = p->Digit;
    m_charts->OpenChart(name, sym, dataSymbol, digits, kFirstChartPeriod);
}

void TfrmExplorer::ChangePeriod(int minutes)
{
    // The matching action is checked too, since a period change can come from something other than
    // the action.
    m_charts->ChangePeriod(minutes);
    for (const TPeriodAction &p : kPeriods)
        if (p.minutes == minutes)
            Action(QLatin1String(p.name))->setChecked(true);
}

void TfrmExplorer::SearchHistory()
{
    const double start = ToDelphiDateTime(QDateTime(m_startDate->date(), m_startTime->time()));
    const double end = ToDelphiDateTime(QDateTime(m_endDate->date(), m_endTime->time()));
    QPointer<TfrmExplorer> self(this);
    // The button stays disabled while the query runs. The QPointer covers the window going away in
    // the meantime.
    m_search->setEnabled(false);
    // QueryHistoryRange fills m_dm.History. On failure, the rows shown before stay.
    const bool ok = m_dm.Trading.QueryHistoryRange(m_dm.Customer.CustId, 0, m_dm.History, start, end);
    if (!self)
        return;
    m_search->setEnabled(true);
    if (ok) {
        m_history->Rebuild();
        // A successful search clears a failure shown earlier.
        if (!m_searchFailed.isEmpty()) {
            m_searchFailed.clear();
            showStatus();
        }
        return;
    }
    // The old rows stay; the status line says they are not the answer to this search.
    WriteLog(QStringLiteral("TfrmExplorer: the history search failed"));
    m_searchFailed = searchFailedText();
    showStatus();
}

void TfrmExplorer::ShowQuoteView(int index)
{
    // Index 1 shows the tiles; any other index shows the list.
    const bool tiles = index == 1;
    m_quoteArea->setFixedWidth(tiles ? kTilesWidth : kListWidth);
    m_quoteStack->setCurrentWidget(tiles ? static_cast<QWidget *>(m_tiles) : m_quotes);
    // Keeps the tab bar in step when called directly. When the tab bar itself called, the index
    // already matches, so nothing repeats.
    if (m_quoteViews->currentIndex() != index)
        m_quoteViews->setCurrentIndex(index);
}

void TfrmExplorer::Logout()
{
    // Runs once only, and never while the program is terminating.
    if (m_terminating || m_loggedOut)
        return;
    m_loggedOut = true;
    WriteLog(QStringLiteral("TfrmExplorer: log-out"));
    SaveLayout();
    // Nothing follows the session any more; the program ends it and shows the login.
    unbindNotifications();
    // Cuts the watch's signals to this window, so stall updates stop.
    m_linkWatch->disconnect(this);
    if (m_alertsWindow)
        m_alertsWindow->hide();
    hide();
    emit LogoutRequested();
}

void TfrmExplorer::Terminate()
{
    if (m_terminating)
        return;
    // Set first, so closeEvent accepts without asking and a second call returns at once.
    m_terminating = true;
    WriteLog(QStringLiteral("TfrmExplorer: the server logged the account out (it logged in elsewhere); the program ends"));
    SaveLayout();
    // The trader is told why the desk goes away; the screenshot mode's hook writes it out.
    QPointer<TfrmExplorer> self(this);
    ShowInfo(static_cast<QWidget *>(this), DeskText(m_dm, "LoggedInElsewhere"));
    if (self)
        hide();
    // Ends the event loop with kServerLogoutExitCode.
    QCoreApplication::exit(kServerLogoutExitCode);
}

// ------------------------------------------------------------------ window events

bool TfrmExplorer::event(QEvent *event)
{
    // The facade's server-logout notice arrives as an event of its own type. It ends the program
    // instead of being passed on.
    if (event->type() == TClientTrading::ServerLogoutEvent) {
        Terminate();
        return true;
    }
    return QMainWindow::event(event);
}

void TfrmExplorer::closeEvent(QCloseEvent *event)
{
    // After log-out or termination, the close goes through without asking.
    if (m_terminating || m_loggedOut) {
        event->accept();
        return;
    }
    const QString title = QCoreApplication::applicationName();
    // The %s in the confirmation text becomes the application's name.
    const QString question =
        m_dm.Resources.GetText(QString(), QStringLiteral("ResSigoffSysConfirmMessage"), QStringLiteral("Are you sure exit the %s ?"))
            .replace(QLatin1String("%s"), title);
    if (AskYesNo(static_cast<QWidget *>(this), question)) {
        SaveLayout();
        event->accept();
    } else {
        event->ignore();
    }
}

void TfrmExplorer::ShowAsLeft()
{
    // restoreGeometry has already put the window back, maximised if it was.
    if (m_layout.valid && !m_layout.geometry.isEmpty()) {
        show();
        return;
    }
    // Without a window manager a maximise request does nothing: size the window to the
    // screen's free area first.
    if (const QScreen *s = screen())
        setGeometry(s->availableGeometry());
    showMaximized();
}

void TfrmExplorer::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Splitter sizes need a laid-out window, so they wait for the first show. m_splitPlaced keeps
    // later shows from resetting them.
    if (!m_splitPlaced && m_layout.valid && m_split->restoreState(m_layout.splitter))
        m_splitPlaced = true; // as the account left it
    if (!m_splitPlaced) {
        // Quotes and charts above, the order pages below: the charts get the room (three
        // quarters), the pages keep enough for a few rows.
        m_splitPlaced = true;
        // A 600-pixel splitter gives the pages max(kMinPagesHeight, 150) and the top the rest.
        // Heights below 400 count as 400.
        const int h = std::max(m_split->height(), 400);
        const int bottom = std::max(kMinPagesHeight, h / 4);
        m_split->setSizes({h - bottom, bottom});
    }
    // Drawn at each show, so the refresh button is placed against the line's real width.
    DrawAccountLine();
    // The start-up sequence waits only until the window has been painted once.
    if (!m_startupDone && m_idleTimer.isActive())
        m_idleTimer.start(kPaintedDelayMs);
}

void TfrmExplorer::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // A resize can move the line's end, so the button is placed again.
    placeRefreshButton();
}
