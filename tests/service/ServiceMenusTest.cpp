// The service menus on a plain main window: where the items go, which are enabled for
// practice and live accounts, the fund and custody pages, the desktop tools, the mail
// binding and the news start; then the same menus against the real demo server (news,
// pushed mails, the desk's fund and custody pages).
#include "ServiceTestSupport.h"

#include "app/AppDM.h"
#include "dialogs/About.h"
#include "dialogs/AccountDlgX.h"
#include "dialogs/AccountPwd.h"
#include "dialogs/AccountRpt.h"
#include "dialogs/BroadcastDlg.h"
#include "dialogs/CustFundInOut.h"
#include "dialogs/ServiceMenus.h"
#include "grids/RSSNewsGrid.h"
#include "support/DemoServerSuite.h"
#include "support/HttpPeer.h"
#include "support/Screens.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTabWidget>
#include <QToolBar>

using servicetest::Child;
using servicetest::TRecorder;
using servicetest::WithModal;
using testsupport::WaitFor;

namespace {

// A stand-in for the desk's main window: the menus and the news tab it lends.
struct TWindow
{
    // The menus, actions, toolbar and news tab that TServiceMenus is given through Hosts().
    QMainWindow window;
    QMenu *file, *fund, *reports, *tools, *help;
    QAction *refresh, *exit, *about;
    QToolBar *accountTools;
    QAction *newOrder;
    QWidget *newsPage;

    // File already holds refresh and exit, and Help holds "关于", so the placement checks show where
    // service items go relative to existing entries. The news tab is made current.
    TWindow()
    {
        file = window.menuBar()->addMenu("文件");
        refresh = file->addAction("账户刷新");
        exit = file->addAction("退出");
        fund = window.menuBar()->addMenu("资金管理");
        reports = window.menuBar()->addMenu("账户报表");
        tools = window.menuBar()->addMenu("交易工具");
        help = window.menuBar()->addMenu("帮助");
        about = help->addAction("关于");
        accountTools = window.addToolBar("account");
        newOrder = accountTools->addAction("新订单");
        auto *tabs = new QTabWidget(&window);
        tabs->setTabPosition(QTabWidget::South);
        tabs->addTab(new QWidget, "持仓订单");
        newsPage = new QWidget;
        tabs->addTab(newsPage, "市场新闻");
        tabs->setCurrentWidget(newsPage);
        window.setCentralWidget(tabs);
        window.resize(900, 420);
    }
    // Fills every host slot except HelpMenu, so the about action is reused and not created.
    TServiceMenuHosts Hosts()
    {
        TServiceMenuHosts h;
        h.Window = &window;
        h.FileMenu = file;
        h.ExitAction = exit;
        h.FundMenu = fund;
        h.ReportMenu = reports;
        h.ToolsMenu = tools;
        h.AboutAction = about;
        h.AccountTools = accountTools;
        h.NewsPage = newsPage;
        return h;
    }
};

// Each test starts as a live account (itype 1) allowed to move funds, with a bank page, custody
// mode "1" and a custody address.
class ServiceMenus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TRecorder::Install();
        // ToolSearchPaths is static and outlives a test, so it is set here and cleared in
        // TearDown. An empty folder means no desktop tool is found.
        TServiceMenus::ToolSearchPaths = {testsupport::tempDir()}; // an empty folder: no tools
        TCustomerItem &c = desk.dm().Customer;
        c.CustId = "lv000123";
        c.FirstName = "Live Trader";
        c.itype = 1;
        c.bCanFund = 1;
        TSoftDistribution &d = desk.dm().Distribution;
        d.SoftName = "Vantrel Trade System";
        d.CustPayType = 1;
        d.CustPayUrl = "https://bank.test/pay?acct=%s";
        d.TradeHost5 = "1";
        d.TradeHost5B = "https://custody.test/c/%s";
    }
    void TearDown() override
    {
        TServiceMenus::ToolSearchPaths.clear();
        TRecorder::Remove();
    }
    // Returned as unique_ptr so a test controls when the menus are destroyed.
    std::unique_ptr<TServiceMenus> make()
    {
        return std::unique_ptr<TServiceMenus>(new TServiceMenus(desk.dm(), window.Hosts()));
    }
    testsupport::OfflineDesk desk;
    TWindow window;
};

// Separators appear as "-" so menu layouts compare as plain string lists.
QStringList texts(const QList<QAction *> &actions)
{
    QStringList out;
    for (QAction *a : actions)
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

} // namespace

TEST_F(ServiceMenus, ItemsGoWhereTheWindowSays)
{
    auto menus = make();
    EXPECT_EQ(menus->parent(), &window.window);
    // "设置密码" goes before the existing refresh item and "系统信息" before exit.
    EXPECT_EQ(texts(window.file->actions()), QStringList({"设置密码", "账户刷新", "系统信息", "退出"}));
    EXPECT_EQ(texts(window.fund->actions()), QStringList({"农行托管", "银商转账"}));
    EXPECT_EQ(texts(window.reports->actions()), QStringList({"客户报表", "账户活动报表"}));
    EXPECT_EQ(texts(window.tools->actions()), QStringList({"计算器", "记事本"}));
    // The account items go ahead of the existing "新订单" on the toolbar.
    EXPECT_EQ(texts(window.accountTools->actions()), QStringList({"账户信息", "客户报表", "新订单"}));
    // The window's own about action is adopted as ActAbout.
    EXPECT_EQ(menus->ActAbout, window.about);
    for (QAction *a : {menus->ActAccountInfo, menus->ActCustomerReport, menus->ActActivityReport, menus->ActSetPassword,
                       menus->ActSystemInfo, menus->ActCustody, menus->ActBankTransfer, menus->ActCalculator, menus->ActNotepad})
        EXPECT_TRUE(a->objectName().startsWith("act")) << a->text().toStdString();
    // The news grid fills its tab.
    ASSERT_NE(menus->NewsGrid(), nullptr);
    // The news grid is placed inside the host's news page, and the broadcast dialog is parented to
    // the window.
    EXPECT_EQ(menus->NewsGrid()->parentWidget(), window.newsPage);
    ASSERT_NE(menus->BroadcastDlg(), nullptr);
    EXPECT_EQ(menus->BroadcastDlg()->parentWidget(), &window.window);

    // Without an about action the help menu gets one.
    TWindow bare;
    TServiceMenuHosts hosts;
    hosts.Window = &bare.window;
    hosts.HelpMenu = bare.help;
    TServiceMenus minimal(desk.dm(), hosts);
    EXPECT_EQ(texts(bare.help->actions()), QStringList({"关于", "关于"}));
    EXPECT_EQ(minimal.NewsGrid()->parentWidget(), nullptr);
}

// Bank transfer needs a live account, the fund right and a web pay address. Custody is shown
// whenever a custody address is set, and is enabled only with those same rights, a web address and
// a known opening mode.
TEST_F(ServiceMenus, FundItemsForPracticeAndLiveAccounts)
{
    auto menus = make();
    TCustomerItem &c = desk.dm().Customer;
    TSoftDistribution &d = desk.dm().Distribution;
    struct Case
    {
        const char *what;
        int itype, canFund;
        const char *payUrl, *custody, *custodyMode;
        bool transfer, custodyEnabled, custodyShown;
    };
    const Case cases[] = {
        {"live, may move funds", 1, 1, "https://bank.test/pay?acct=%s", "https://custody.test/%s", "1", true, true, true},
        {"practice account", 0, 1, "https://bank.test/pay?acct=%s", "https://custody.test/%s", "1", false, false, true},
        {"live, no fund right", 1, 0, "https://bank.test/pay?acct=%s", "https://custody.test/%s", "1", false, false, true},
        {"no addresses", 1, 1, "", "", "1", false, false, false},
        {"not web addresses", 1, 1, "javascript:alert(1)", "file:///etc/%s", "1", false, false, true},
        {"custody without a way to open", 1, 1, "https://bank.test", "https://custody.test", "7", true, false, true},
    };
    for (const Case &k : cases) {
        c.itype = k.itype;
        c.bCanFund = k.canFund;
        d.CustPayUrl = QString::fromUtf8(k.payUrl);
        d.TradeHost5B = QString::fromUtf8(k.custody);
        d.TradeHost5 = QString::fromUtf8(k.custodyMode);
        // A new TServiceMenus per case with only Window set, because enabled and visible states
        // are computed when the object is built.
        TServiceMenus fresh(desk.dm(), TServiceMenuHosts{&window.window});
        EXPECT_EQ(fresh.ActBankTransfer->isEnabled(), k.transfer) << k.what;
        EXPECT_EQ(fresh.ActCustody->isEnabled(), k.custodyEnabled) << k.what;
        EXPECT_EQ(fresh.ActCustody->isVisible(), k.custodyShown) << k.what;
        // Calling the open methods directly when the action is disabled must still open nothing.
        fresh.OpenBankTransfer();
        fresh.OpenCustody();
        if (!k.transfer && !k.custodyEnabled) {
            EXPECT_TRUE(TRecorder::opened.isEmpty()) << k.what;
        }
        // Cleared between cases so one case's openings do not count in the next.
        TRecorder::opened.clear();
    }

    // The menu re-checks the account whenever it opens.
    c.itype = 0;
    d.CustPayUrl = "https://bank.test/pay?acct=%s";
    // aboutToShow re-evaluates the actions from the current customer, so a change in account type
    // takes effect on the next opening of the menu.
    emit window.fund->aboutToShow();
    EXPECT_FALSE(menus->ActBankTransfer->isEnabled());
    c.itype = 1;
    emit window.fund->aboutToShow();
    EXPECT_TRUE(menus->ActBankTransfer->isEnabled());
}

TEST_F(ServiceMenus, FundPagesOpenWithTheAccountInTheirAddress)
{
    auto menus = make();
    TSoftDistribution &d = desk.dm().Distribution;
    // "银商转账": 1 and any other type open the address directly; 0 in the fund dialog.
    for (int type : {1, 5}) {
        d.CustPayType = type;
        TRecorder::opened.clear();
        menus->ActBankTransfer->trigger();
        EXPECT_EQ(TRecorder::opened, QStringList{"https://bank.test/pay?acct=LV000123"}) << type;
    }
    // Pay type 0 goes through the fund dialog, which opens the same address once when shown.
    d.CustPayType = 0;
    TRecorder::opened.clear();
    EXPECT_TRUE(WithModal<TfrmCustFundInOut>([&] { menus->ActBankTransfer->trigger(); }, [&](TfrmCustFundInOut &dialog) {
        EXPECT_EQ(dialog.Address(), "https://bank.test/pay?acct=LV000123");
        dialog.accept();
    }));
    EXPECT_EQ(TRecorder::opened, QStringList{"https://bank.test/pay?acct=LV000123"});

    // "农行托管" by its settings: "2" and "1" open directly, "0" in the fund dialog.
    struct Case { const char *host5, *host4b; bool dialog; };
    // TradeHost5 "2" or "1", or TradeHost4B "1", open the page directly. "0" in either opens the
    // dialog. Either way exactly one opening of the custody address is recorded.
    for (const Case c : {Case{"2", "", false}, Case{"1", "", false}, Case{"", "1", false}, Case{"0", "", true}, Case{"", "0", true}}) {
        d.TradeHost5 = QString::fromUtf8(c.host5);
        d.TradeHost4B = QString::fromUtf8(c.host4b);
        TRecorder::opened.clear();
        bool dialogShown = false;
        WithModal<TfrmCustFundInOut>([&] { menus->ActCustody->trigger(); }, [&](TfrmCustFundInOut &dialog) {
            dialogShown = true;
            dialog.accept();
        });
        EXPECT_EQ(dialogShown, c.dialog) << c.host5 << "/" << c.host4b;
        EXPECT_EQ(TRecorder::opened, QStringList{"https://custody.test/c/LV000123"}) << c.host5 << "/" << c.host4b;
    }

    // A desktop without a browser: the user is told.
    d.TradeHost5 = "1";
    d.TradeHost4B.clear();
    TRecorder::openerWorks = false;
    menus->ActCustody->trigger();
    ASSERT_EQ(TRecorder::infos.size(), 1);
    EXPECT_TRUE(TRecorder::infos[0].contains("https://custody.test/c/LV000123"));
}

TEST_F(ServiceMenus, ToolsExistOnlyWhereTheDesktopHasThem)
{
    {
        // The scope destroys the first menus before the calculator is placed on the search path.
        auto menus = make();
        EXPECT_FALSE(menus->ActCalculator->isVisible());
        EXPECT_FALSE(menus->ActNotepad->isVisible());
    }
    // A calculator (and no text editor) on the search path.
    const QString dir = testsupport::tempDir();
    const QString marker = dir + "/started";
    // A shell script named like a calculator that touches a marker file, made executable so it can
    // be launched.
    QFile tool(dir + "/galculator");
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    tool.write(QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
    tool.close();
    tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    TServiceMenus::ToolSearchPaths = {dir};
    // FindTool returns the full path of the candidate that exists on the search path. Here
    // gnome-calculator is absent.
    EXPECT_EQ(TServiceMenus::FindTool({"gnome-calculator", "galculator"}), dir + "/galculator");
    TWindow other;
    // Built on a fresh window, so the fixture's window is left untouched.
    TServiceMenus menus(desk.dm(), other.Hosts());
    EXPECT_TRUE(menus.ActCalculator->isVisible());
    EXPECT_FALSE(menus.ActNotepad->isVisible());
    menus.ActCalculator->trigger();
    // The marker appearing proves that triggering the action actually started the program.
    EXPECT_TRUE(WaitFor([&] { return QFileInfo::exists(marker); }, 5000));
}

TEST_F(ServiceMenus, MailsBringUpTheBroadcastDialog)
{
    // Counts calls to the handler that was set before TServiceMenus. The menus keep calling it and
    // put it back when destroyed.
    int earlier = 0;
    desk.dm().Trading.OnMailsUpdated = [&](TClientTrading *) { ++earlier; };
    {
        auto menus = make();
        TfrmBroadcastDlg *broadcast = menus->BroadcastDlg();
        // A notification with no mail shows nothing.
        desk.dm().Trading.OnMailsUpdated(&desk.dm().Trading);
        EXPECT_EQ(earlier, 1);
        EXPECT_FALSE(broadcast->isVisible());
        TMailItem *m = desk.dm().Mails.Add();
        m->subject = "Margin call";
        m->mailfrom = "Risk desk";
        desk.dm().Trading.OnMailsUpdated(&desk.dm().Trading);
        EXPECT_EQ(earlier, 2);
        EXPECT_TRUE(broadcast->isVisible());
        EXPECT_EQ(broadcast->Subject()->text(), "Margin call");
        // "系统信息" shows it again after it was closed.
        broadcast->close();
        // "系统信息" brings the closed dialog back.
        menus->ActSystemInfo->trigger();
        EXPECT_TRUE(broadcast->isVisible());
    }
    // Gone with the window's object, the earlier binding is back.
    desk.dm().Trading.OnMailsUpdated(&desk.dm().Trading);
    EXPECT_EQ(earlier, 3);
    // Cleared because the handler captures a local by reference.
    desk.dm().Trading.OnMailsUpdated = nullptr;
}

TEST_F(ServiceMenus, DialogsOfTheActions)
{
    auto menus = make();
    // The account dialog shows the id as stored, in lower case, unlike the upper-cased id in fund
    // addresses.
    EXPECT_TRUE(WithModal<TfrmAccountDlgX>([&] { menus->ActAccountInfo->trigger(); }, [](TfrmAccountDlgX &d) {
        EXPECT_EQ(d.Field("CustId")->text(), "lv000123");
        d.reject();
    }));
    EXPECT_TRUE(WithModal<TfrmAccountPwd>([&] { menus->ActSetPassword->trigger(); }, [](TfrmAccountPwd &d) { d.reject(); }));
    EXPECT_TRUE(WithModal<TfrmAbout>([&] { window.about->trigger(); }, [](TfrmAbout &d) {
        EXPECT_EQ(d.ProductName()->text(), "Vantrel Trade System");
        d.accept();
    }));
    // A cancelled period asks the server nothing.
    for (QAction *report : {menus->ActCustomerReport, menus->ActActivityReport})
        EXPECT_TRUE(WithModal<TfrmAccountRpt>([&] { report->trigger(); }, [](TfrmAccountRpt &d) { d.reject(); }));
    EXPECT_TRUE(TRecorder::infos.isEmpty());
}

TEST_F(ServiceMenus, NewsFeedByLanguageStartsWithTheWindow)
{
    struct Case { const char *host; int language; const char *url; };
    // A missing scheme becomes http and trailing slashes are dropped. Language 1 selects CHS and
    // any other value EN. A blank host gives an empty URL.
    const Case cases[] = {
        {"http://news.test:8080", 1, "http://news.test:8080/CHS/news/content/xml/rss.xml"},
        {"news.test/", 0, "http://news.test/EN/news/content/xml/rss.xml"},
        {"https://news.test//", 2, "https://news.test/EN/news/content/xml/rss.xml"},
        {"  ", 1, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TServiceMenus::NewsFeedUrl(QString::fromUtf8(c.host), c.language), QString::fromUtf8(c.url)) << c.host;

    // Keeps the path of the last request, to check which language feed was asked for.
    QByteArray asked;
    testsupport::HttpPeer peer([&](const QByteArray &path) {
        asked = path;
        testsupport::HttpPeer::Reply r;
        r.body = "<rss version=\"2.0\"><channel><item><title>DJ Started</title><pubDate>June 10, 2011 4:30:00 PM</pubDate>"
                 "<description>x</description></item></channel></rss>";
        return r;
    });
    desk.dm().Config.NewsHost = QStringLiteral("http://127.0.0.1:%1").arg(peer.Port());
    auto menus = make();
    // A short wait shows that constructing the menus does not fetch news. Only Started() does.
    QTest::qWait(50);
    EXPECT_EQ(peer.RequestCount(), 0) << "nothing before the start-up hook";
    menus->Started();
    ASSERT_TRUE(WaitFor([&] { return menus->NewsGrid()->DataRowCount() == 1; }, 10000));
    // The item titled "DJ Started" shows as "Started", with its leading "DJ" dropped.
    EXPECT_EQ(menus->NewsGrid()->GetCell(1, 0), "Started");
    // The requested path follows the resources' language index, 1 meaning CHS.
    EXPECT_EQ(asked, desk.dm().Resources.LanguageIndex() == 1 ? "/CHS/news/content/xml/rss.xml" : "/EN/news/content/xml/rss.xml");
}

// ------------------------------------------------------------------ against the demo server

namespace {
// One demo server is shared by the whole suite and started with a mail option, so pushed mails are
// available to every test here.
class ServiceMenusOnDesk : public testsupport::DemoServerSuite
{
protected:
    static void SetUpTestSuite()
    {
        server = std::make_unique<testsupport::DemoServerProcess>();
        ASSERT_TRUE(server->Start({"--mail", "Maintenance tonight\\nThe desk closes at 22:00 for ten minutes.", "--mail-every", "1"}))
            << server->Output().toStdString();
    }
    void SetUp() override
    {
        TRecorder::Install();
        TServiceMenus::ToolSearchPaths = {testsupport::tempDir()};
    }
    void TearDown() override
    {
        TServiceMenus::ToolSearchPaths.clear();
        TRecorder::Remove();
    }
};

// Blocks until the reply finishes or 10 seconds pass, then returns whatever body was read. The
// reply is released with deleteLater.
QByteArray fetch(const QString &url)
{
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(QNetworkRequest(QUrl(url)));
    EXPECT_TRUE(WaitFor([&] { return reply->isFinished(); }, 10000));
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}
} // namespace

TEST_F(ServiceMenusOnDesk, LiveAccountNewsMailsAndFundPages)
{
    auto dm = testsupport::LoginToDemo(*server, "live");
    ASSERT_TRUE(dm);
    // The demo server's news port also serves the fund and custody pages checked below.
    dm->Config.NewsHost = QStringLiteral("http://127.0.0.1:%1").arg(server->NewsPort());
    TWindow window;
    TServiceMenus menus(*dm, window.Hosts());
    window.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window.window));
    menus.Started();
    dm->Trading.SendReady();

    // The desk's headlines, without their source mark.
    TQXRSSNewsGrid &news = *menus.NewsGrid();
    // Waits for at least four headlines. Row 1's title must have lost its source mark, and row 0's
    // title must not be empty.
    ASSERT_TRUE(WaitFor([&] { return news.DataRowCount() >= 4; }, 10000));
    EXPECT_FALSE(news.GetCell(1, 0).startsWith("DJ"));
    EXPECT_FALSE(news.GetCell(0, 0).isEmpty());
    testsupport::saveScreen(&window.window, QStringLiteral("service-menus-news"));

    // The mails waiting for the account, then the desk's notices, bring up the dialog.
    TfrmBroadcastDlg &broadcast = *menus.BroadcastDlg();
    // Mails waiting for the account show the dialog. The configured maintenance mail must be among
    // them.
    ASSERT_TRUE(WaitFor([&] { return broadcast.isVisible(); }, 10000));
    bool maintenance = false;
    for (const TMailItem *m : dm->Mails)
        maintenance = maintenance || m->subject == "Maintenance tonight";
    EXPECT_TRUE(maintenance);
    // Later notices from the desk replace the shown mail, so the wait is for a subject starting
    // with "Desk notice".
    ASSERT_TRUE(WaitFor([&] { return broadcast.Subject()->text().startsWith("Desk notice"); }, 10000));
    EXPECT_TRUE(broadcast.Content()->toPlainText().contains("Prices on the demo desk now:"));
    testsupport::saveScreen(&broadcast, QStringLiteral("broadcast-from-desk"));
    broadcast.close();

    // The live account may move funds: the desk's pages, with the account in them.
    ASSERT_TRUE(menus.ActBankTransfer->isEnabled());
    ASSERT_TRUE(menus.ActCustody->isVisible() && menus.ActCustody->isEnabled());
    // The account id is upper-cased to match how fund and custody addresses are built.
    const QString id = dm->Customer.CustId.toUpper();
    QString fundUrl;
    EXPECT_TRUE(WithModal<TfrmCustFundInOut>([&] { menus.ActBankTransfer->trigger(); }, [&](TfrmCustFundInOut &dialog) {
        fundUrl = dialog.Address();
        testsupport::saveScreen(&dialog, QStringLiteral("fund-dialog"));
        dialog.accept();
    }));
    EXPECT_EQ(fundUrl, QStringLiteral("http://127.0.0.1:%1/fund?account=%2").arg(server->NewsPort()).arg(id));
    EXPECT_TRUE(fetch(fundUrl).contains(id.toUtf8()));
    menus.ActCustody->trigger();
    // Two openings are recorded: the first by the fund dialog when shown, the second by the
    // custody action.
    ASSERT_EQ(TRecorder::opened.size(), 2);
    EXPECT_EQ(TRecorder::opened[1], QStringLiteral("http://127.0.0.1:%1/custody?account=%2").arg(server->NewsPort()).arg(id));
    // Fetching each page and finding the id in its body shows the address works end to end.
    EXPECT_TRUE(fetch(TRecorder::opened[1]).contains(id.toUtf8()));
    EXPECT_TRUE(fetch(dm->Distribution.UserRegUrl).contains("Open an account"));
}

TEST_F(ServiceMenusOnDesk, PracticeAccountHasNoFundPages)
{
    auto dm = testsupport::LoginToDemo(*server, "practice");
    ASSERT_TRUE(dm);
    TWindow window;
    TServiceMenus menus(*dm, window.Hosts());
    // For a practice account, custody stays visible but disabled, bank transfer is disabled, and
    // direct calls open nothing. The account, report and password actions stay enabled.
    EXPECT_TRUE(menus.ActCustody->isVisible());
    EXPECT_FALSE(menus.ActCustody->isEnabled());
    EXPECT_FALSE(menus.ActBankTransfer->isEnabled());
    menus.OpenBankTransfer();
    menus.OpenCustody();
    EXPECT_TRUE(TRecorder::opened.isEmpty());
    EXPECT_TRUE(menus.ActAccountInfo->isEnabled());
    EXPECT_TRUE(menus.ActCustomerReport->isEnabled());
    EXPECT_TRUE(menus.ActSetPassword->isEnabled());
}
