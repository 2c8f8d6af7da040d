#pragma once
// The desk's account services, added to the main window after its own creation steps:
// the market news tab, the broadcast dialog that shows server mails, the account
// information dialog, the two account reports, the password and about dialogs, the fund
// transfer pages and the desktop's calculator and text editor.
//
// The main window hands over its menus and the news tab's page; this object adds its
// items to them, binds the facade's OnMailsUpdated and starts the news feed when the
// window's start-up hook calls Started(). It belongs to the window (its parent).
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class QAction;
class QMainWindow;
class QMenu;
class QToolBar;
class QWidget;
class TAppDM;
class TClientTrading;
class TQXRSSNewsGrid;
class TfrmBroadcastDlg;

// What the main window lends to the service menus. Every member may be null except
// Window; a null menu simply gets no items.
struct TServiceMenuHosts
{
    QMainWindow *Window = nullptr;   // parent of everything created here
    QMenu *FileMenu = nullptr;       // "文件": "设置密码" at the top, "系统信息" before ExitAction
    QAction *ExitAction = nullptr;   // the exit item of FileMenu (null: "系统信息" is appended)
    QMenu *FundMenu = nullptr;       // "资金管理": "农行托管", "银商转账"
    QMenu *ReportMenu = nullptr;     // "账户报表": "客户报表", "账户活动报表"
    QMenu *ToolsMenu = nullptr;      // "交易工具": "计算器", "记事本"
    QAction *AboutAction = nullptr;  // the window's about action: its trigger opens the about box
    QMenu *HelpMenu = nullptr;       // without AboutAction: an about item ("关于") is added here
    QToolBar *AccountTools = nullptr; // the account band of the tool strip: "账户信息" and
                                      // "客户报表" are put in front of its actions
    QWidget *NewsPage = nullptr;     // the page of the bottom tab "市场新闻": the news grid fills it
};

class TServiceMenus : public QObject
{
    Q_OBJECT
public:
    TServiceMenus(TAppDM &controller, const TServiceMenuHosts &hosts);
    ~TServiceMenus() override;

    // The actions (object names as listed; texts of the group "TfrmExplorer"). All exist
    // whether or not a menu shows them, so the window may put them elsewhere too.
    QAction *ActAccountInfo = nullptr;    // "actAccountInfo"     账户信息
    QAction *ActCustomerReport = nullptr; // "actCustomerReport"  客户报表
    QAction *ActActivityReport = nullptr; // "actActivityReport"  账户活动报表
    QAction *ActSetPassword = nullptr;    // "actSetPassword"     设置密码
    QAction *ActSystemInfo = nullptr;     // "actSystemInfo"      系统信息
    QAction *ActAbout = nullptr;          // "actAbout"           关于 (AboutAction when given)
    QAction *ActCustody = nullptr;        // "actCustody"         农行托管
    QAction *ActBankTransfer = nullptr;   // "actBankTransfer"    银商转账
    QAction *ActCalculator = nullptr;     // "actCalculator"      计算器
    QAction *ActNotepad = nullptr;        // "actNotepad"         记事本

    TQXRSSNewsGrid *NewsGrid() const;
    TfrmBroadcastDlg *BroadcastDlg() const;

    // The news feed address for a language (1 Simplified Chinese: the Chinese feed, else
    // the English one) on a news host ("http://host:port"); empty without a host.
    static QString NewsFeedUrl(const QString &newsHost, int languageIndex);
    // Where the desktop's calculator and text editor are looked for (PATH when empty).
    static inline QStringList ToolSearchPaths;
    // The first of the programs found in the search paths, or an empty text.
    static QString FindTool(const QStringList &programs);

public slots:
    // The window's start-up hook (its idle timer, 2 s after creation): starts the news.
    void Started();

    // The actions' work (also callable directly).
    void ShowAccountInfo();
    void ShowCustomerReport();
    void ShowActivityReport();
    void SetPassword();
    void ShowSystemInfo();
    void ShowAbout();
    void OpenCustody();
    void OpenBankTransfer();
    void StartCalculator();
    void StartNotepad();

    // Enables the fund items for the account as it is now (a live account allowed to
    // move funds, with an address to go to); run whenever the fund menu opens.
    void UpdateFundActions();

private:
    QAction *makeAction(const char *name, const char *text);
    void showReport(bool customerReport);
    void openFundPage(const QString &address, int how);
    void startTool(const QString &program);

    TAppDM &m_dm;
    TServiceMenuHosts m_hosts;
    QPointer<TQXRSSNewsGrid> m_news;
    QPointer<TfrmBroadcastDlg> m_broadcast;
    QString m_calculator, m_notepad;
    std::function<void(TClientTrading *)> m_previousMailHandler;
};
