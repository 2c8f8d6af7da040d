#pragma once
// The trading desk: one main window with the quote list or quote tiles, the charts, the
// open positions, pending orders, trade history, news and account figures. It keeps
// them current on every tick and every server notice, opens the trading dialogs, and
// ends the program when the server logs the account out (notice 108).
//
// It owns its grids and the chart tab manager; everything else belongs to the
// controller. The service menus (account information, reports, password, fund transfer,
// tools, about, news) are attached by the service-menu helper through ServiceParts()
// and the start-up hook.
#include "desk/DeskLayout.h"
#include "desk/DeskLines.h"
#include "desk/TickBatch.h"
#include "foundation/TickRecord.h"
#include "grids/GridEvents.h"
#include "uikit/RefreshClock.h"
#include "market/TickContainer.h"
#include "records/SymbolKey.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <functional>

class QAction;
class QActionGroup;
class QDateEdit;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTabBar;
class QTabWidget;
class QTimeEdit;
class QToolBar;
class QToolButton;
class TFigureLineView;
class TAppDM;
class TQXAccountInfoGrid;
class TQXHistOrderGrid;
class TQXOrderGridS;
class TQXPendOrderGridS;
class TQXRateGrid;
class TQXRatePanel;
class TServiceMenus;
class TLinkWatch;
class TAlertNotices;
class TAlertsWindow;
class TChartOrderLines;
class TOneClickPanel;
class TOneClickTrader;
class TTradingTools;

namespace vantrel::chart {
class TQXChartXMng;
}

class TfrmExplorer : public QMainWindow, private TRefreshClient
{
    Q_OBJECT
public:
    // The idle timer: the start-up sequence runs at the latest this long after creation
    // (as soon as the window has been painted once, if that is sooner).
    static constexpr int kIdleDelayMs = 2000;
    static constexpr int kPaintedDelayMs = 0;
    static constexpr int kListWidth = 350;
    static constexpr int kTilesWidth = 220;
    static constexpr int kFirstChartPeriod = 30;
    // The bottom pages' least height when the window is laid out first.
    static constexpr int kMinPagesHeight = 170;
    // The sell and buy buttons' least width.
    static constexpr int kTradeButtonMinWidth = 120;
    // The program's exit status when the server logged the account out (notice 108).
    static constexpr int kServerLogoutExitCode = 4;
    // The position grid's stop column once a position trails (its mark needs the room).
    static constexpr int kTrailedStopWidth = 110;

    explicit TfrmExplorer(TAppDM &controller, QWidget *parent = nullptr);
    ~TfrmExplorer() override;

    // ---- the account services (news, mails, reports, password, funds, tools, about),
    // attached after the window's own creation steps; started by the start-up sequence
    TServiceMenus *Services() const { return m_services; }

    // ---- the start-up sequence (idle timer) and its state
    QTimer &IdleTimer() { return m_idleTimer; }
    void RunStartup();
    bool StartupDone() const { return m_startupDone; }

    // ---- components
    TQXRateGrid *Quotes() const { return m_quotes; }
    TQXRatePanel *Tiles() const { return m_tiles; }
    TQXOrderGridS *Positions() const { return m_positions; }
    TQXPendOrderGridS *Pending() const { return m_pending; }
    TQXHistOrderGrid *History() const { return m_history; }
    TQXAccountInfoGrid *AccountGrid() const { return m_accountGrid; }
    vantrel::chart::TQXChartXMng *Charts() const { return m_charts; }
    // The account's orders and alerts on the charts.
    TChartOrderLines *OrderLines() const;
    TFigureLineView *AccountLine() const { return m_accountLine; }
    TFigureLineView *BarHint() const { return m_barHint; }
    QLabel *LinkStatus() const { return m_linkStatus; }
    // Judges whether the server link is stalled (open but silent).
    TLinkWatch *LinkWatch() const { return m_linkWatch; }
    QPushButton *SellButton() const { return m_sell; }
    QPushButton *BuyButton() const { return m_buy; }
    QTabWidget *Pages() const { return m_pages; }
    QAction *Action(const QString &name) const;
    // ---- the login's trading tools (trailing stops, price alerts, one click) and the
    // windows that show them
    TTradingTools *Tools() const { return m_tools; }
    TOneClickPanel *OneClickPanel() const { return m_oneClickPanel; }
    TOneClickTrader *OneClickTrader() const { return m_oneClick; }
    TAlertNotices *AlertNotices() const { return m_alertNotices; }
    // The alerts window (made on first use), shown and raised.
    TAlertsWindow *ShowAlerts();

    // ---- selections (ids, looked up again on every use)
    QString SelectedSymbol() const { return m_symbol; }
    QString SelectedBillId() const { return m_billId; }
    QString SelectedPendingId() const { return m_pendingId; }

    // ---- what the actions do
    void MarketOrder(bool positionContext);
    void PendingOrder(bool positionContext);
    void ClosePosition();
    // Closes every position (ofSymbol false) or those of the selected position's product,
    // after one confirmation; the outcome goes to the status line (and a box when a
    // position stayed open).
    void CloseAll(bool ofSymbol);
    // The trailing stop dialog of the selected position, or of a position named (the
    // chart's order line); the outcome goes to the status line and the grid's mark.
    void TrailingStop();
    void TrailingStopOf(const QString &billId);
    void ModifyOrDelete();
    void OpenNewOrder(const QString &symbol, TTradeType mode);
    void OpenChartOf(const QString &symbol);
    void ChangePeriod(int minutes);
    void SearchHistory();
    void ShowQuoteView(int index); // 0 list, 1 tiles
    // Re-reads the trading permission and the pending-order lock into the actions.
    void UpdatePermissions();
    // Writes the account line (and moves the refresh button clear of it).
    void DrawAccountLine();
    // The product the trade buttons trade (the quote chosen last in the list, the tiles
    // or the chart tabs).
    QString TradeSymbol() const { return m_activeSymbol; }
    // Sets the sell and buy buttons from a bid and an ask of the trade buttons' product.
    void SetTradeButtons(double bid, double ask);
    // ---- the layout kept per account (read at creation, written on close and log-out)
    TDeskLayout CurrentLayout() const;
    void SaveLayout();
    QString LayoutFile() const;
    const TDeskLayout &RestoredLayout() const { return m_layout; }

    // Log-out (文件 → 注销): the window hides and asks the program for the login dialog
    // again (LogoutRequested); the program ends the session and shows it.
    void Logout();
    bool LoggedOut() const { return m_loggedOut; }
    // Shows the desk as the account left it (restored geometry, maximised or not), or on
    // the first start over the whole screen, with or without a window manager.
    void ShowAsLeft();
    // The server logged the account out: the program says why and ends without asking.
    void Terminate();
    bool Terminating() const { return m_terminating; }

signals:
    void LogoutRequested();

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildActions();
    void buildMenus();
    void buildToolBars();
    void buildCentral();
    void createComponents();
    void bindNotifications();
    void createServices();
    void unbindNotifications();
    void onTick(const TTickRecord &tick);
    // At the refresh beat after ticks came: the charts show their newest bars' moves, and
    // the quote list, tiles and order grids are told of the latest tick of each product.
    void showTicks();
    void onLinkState(bool up, bool reloggedIn);
    // The link stalled or data flows again: prices greyed with their age, trading paused.
    void onStall(bool stalled);
    void showStallStatus();
    QString searchFailedText() const;
    // The status line: a text in red (bad news) or green; a failed history search stays
    // said after it until a search works.
    void setStatus(const QString &text, bool bad);
    void showStatus();
    // Why trading may not be asked for now (empty: it may).
    QString tradingRefusal() const;
    // The trading tools: their part of the tool bar, menus and notices.
    void createTools();
    // The position grid's trail marks (the rows are written again).
    void showTrails();
    // Trading may be asked for now: the customer may trade and the link is not stalled.
    bool tradingOpen() const;
    QString caption() const;
    // Ticks mark the account line and the trade buttons, notices the grids; all are
    // brought up to date at the refresh beat (TRefreshClock) with the latest values.
    void OnRefreshBeat() override;
    void translateChartTips();
    void translate();
    QAction *makeAction(const char *name, const QString &text, const std::function<void()> &slot = {});
    int activeDigits() const;
    void setTradeSymbol(const QString &symbol);
    QString activeChartSymbol() const;
    // The position a close or modify action is for: the selected one while it exists
    // (empty when it is gone), the first one without a selection.
    QString positionForAction() const;
    void placeRefreshButton();
    // Opens the layout's chart tabs; false when none could be opened.
    bool restoreCharts();

    TAppDM &m_dm;
    TTickUpdateObserver m_observer;
    TTickBatch m_tickBatch;
    QTimer m_idleTimer;
    bool m_startupDone = false;
    bool m_terminating = false;
    bool m_loggedOut = false;
    // What the next refresh beat brings up to date: the beat comes at once after a quiet
    // spell and at most every kTickRefreshMs under a stream of ticks or notices, so a burst
    // of notices (twenty stops hit at once) rebuilds each grid once.
    struct TPendingRefresh
    {
        bool accountLine = false;
        bool buttons = false;
        double bid = 0, ask = 0;
        bool positions = false, pending = false, history = false; // grids rebuilt from their lists
    } m_pendingRefresh;
    // Marks a part for the next refresh and asks for the refresh.
    void refreshSoon(bool TPendingRefresh::*part);
    // The trade buttons' product: the quote chosen last (list, tiles or chart tab).
    QString m_activeSymbol;
    QString m_tradeName;
    int m_tradeDigits = 0;
    TSymbolKey m_activeKey = NoSymbolKey;
    QString m_sellText, m_buyText;
    TLineLabels m_accountLabels{AccountLineLabels};
    TLineLabels m_barHintLabels{BarHintLabels};
    QDateTime m_barHintTime; // the bar the hint's time text was written for
    QString m_barHintTimeText;
    QString m_symbol, m_dsymbol;
    QString m_billId, m_billSymbol;
    QString m_pendingId;
    // Which order grid the user works in now: the pending orders (true) or the positions.
    bool m_pendingActive = false;

    QMenu *m_fileMenu = nullptr, *m_tradeMenu = nullptr, *m_fundMenu = nullptr, *m_reportMenu = nullptr,
          *m_toolsMenu = nullptr;
    QToolBar *m_accountTools = nullptr, *m_chartTools = nullptr, *m_periodTools = nullptr, *m_systemTools = nullptr;
    QActionGroup *m_periods = nullptr;

    QWidget *m_accountRow = nullptr;
    TFigureLineView *m_accountLine = nullptr;
    QToolButton *m_refresh = nullptr;
    QTabBar *m_quoteViews = nullptr;
    QWidget *m_quoteArea = nullptr;
    QStackedWidget *m_quoteStack = nullptr;
    TQXRateGrid *m_quotes = nullptr;
    TQXRatePanel *m_tiles = nullptr;
    TFigureLineView *m_barHint = nullptr;
    QPushButton *m_sell = nullptr, *m_buy = nullptr;
    vantrel::chart::TQXChartXMng *m_charts = nullptr;
    QPointer<TChartOrderLines> m_orderLines;
    QTabWidget *m_pages = nullptr;
    QSplitter *m_split = nullptr;
    bool m_splitPlaced = false;
    TQXOrderGridS *m_positions = nullptr;
    TQXPendOrderGridS *m_pending = nullptr;
    TQXHistOrderGrid *m_history = nullptr;
    TQXAccountInfoGrid *m_accountGrid = nullptr;
    QWidget *m_newsPage = nullptr;
    QDateEdit *m_startDate = nullptr, *m_endDate = nullptr;
    QTimeEdit *m_startTime = nullptr, *m_endTime = nullptr;
    QPushButton *m_search = nullptr;
    QLabel *m_linkStatus = nullptr;
    QString m_statusText;       // the link's state as last said
    bool m_statusBad = false;
    QString m_searchFailed;     // why the last history search failed; empty once one works
    TServiceMenus *m_services = nullptr;
    TLinkWatch *m_linkWatch = nullptr;
    TDeskLayout m_layout;
    TTradingTools *m_tools = nullptr;
    TOneClickPanel *m_oneClickPanel = nullptr;
    TOneClickTrader *m_oneClick = nullptr;
    TAlertNotices *m_alertNotices = nullptr;
    QPointer<TAlertsWindow> m_alertsWindow;
};
