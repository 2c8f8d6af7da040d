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
#include "foundation/TickRecord.h"
#include "grids/GridEvents.h"
#include "grids/RefreshThrottle.h"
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
class TAppDM;
class TQXAccountInfoGrid;
class TQXHistOrderGrid;
class TQXOrderGridS;
class TQXPendOrderGridS;
class TQXRateGrid;
class TQXRatePanel;
class TServiceMenus;

namespace vantrel::chart {
class TQXChartXMng;
}

class TfrmExplorer : public QMainWindow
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
    QLabel *AccountLine() const { return m_accountLine; }
    QLabel *BarHint() const { return m_barHint; }
    QLabel *LinkStatus() const { return m_linkStatus; }
    QPushButton *SellButton() const { return m_sell; }
    QPushButton *BuyButton() const { return m_buy; }
    QTabWidget *Pages() const { return m_pages; }
    QAction *Action(const QString &name) const;

    // ---- selections (ids, looked up again on every use)
    QString SelectedSymbol() const { return m_symbol; }
    QString SelectedBillId() const { return m_billId; }
    QString SelectedPendingId() const { return m_pendingId; }

    // ---- what the actions do
    void MarketOrder(bool positionContext);
    void PendingOrder(bool positionContext);
    void ClosePosition();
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
    // Sets the sell and buy buttons from a bid and an ask in the active chart's digits.
    void SetTradeButtons(double bid, double ask);
    // The server logged the account out: the program ends without asking.
    void Terminate();
    bool Terminating() const { return m_terminating; }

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
    void onLinkState(bool up, bool reloggedIn);
    QString caption() const;
    // Ticks mark the account line and the trade buttons; both are redrawn at most every
    // kTickRefreshMs with the latest values (TRefreshThrottle).
    void markAccountLine();
    void refreshFromTicks();
    void translateChartTips();
    void translate();
    QAction *makeAction(const char *name, const QString &text, const std::function<void()> &slot = {});
    int activeDigits() const;
    QString activeChartSymbol() const;
    // The position a close or modify action is for: the selected one while it exists
    // (empty when it is gone), the first one without a selection.
    QString positionForAction() const;
    void placeRefreshButton();

    TAppDM &m_dm;
    TTickUpdateObserver m_observer;
    QTimer m_idleTimer;
    bool m_startupDone = false;
    bool m_terminating = false;
    QTimer m_refreshTimer;
    TRefreshThrottle m_throttle;
    struct TPendingRefresh
    {
        bool accountLine = false;
        bool buttons = false;
        double bid = 0, ask = 0;
    } m_pendingRefresh;
    // The active chart's product (or, before the first chart, the first product).
    QString m_activeSymbol;
    TSymbolKey m_activeKey = NoSymbolKey;
    int m_activeDigits = 0;
    QString m_sellText, m_buyText;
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
    QLabel *m_accountLine = nullptr;
    QToolButton *m_refresh = nullptr;
    QTabBar *m_quoteViews = nullptr;
    QWidget *m_quoteArea = nullptr;
    QStackedWidget *m_quoteStack = nullptr;
    TQXRateGrid *m_quotes = nullptr;
    TQXRatePanel *m_tiles = nullptr;
    QLabel *m_barHint = nullptr;
    QPushButton *m_sell = nullptr, *m_buy = nullptr;
    vantrel::chart::TQXChartXMng *m_charts = nullptr;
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
    TServiceMenus *m_services = nullptr;
};
