/*
 * Builds the service actions, puts them into whichever host menus and tool bar the window lent,
 * and wires each trigger to a slot that opens a dialog, a fund page or a desktop tool. Whether the
 * fund items are enabled is worked out again from the customer and distribution records each time
 * the fund menu opens and once more just before a fund page opens. The constructor also places the
 * news grid in the news page and chains its own mail handler onto the facade's OnMailsUpdated,
 * which the destructor restores. The news feed starts only when Started() is called.
 */
#include "ServiceMenus.h"

#include "app/AppDM.h"
#include "dialogs/About.h"
#include "dialogs/AccountDlgX.h"
#include "dialogs/AccountPwd.h"
#include "dialogs/AccountReport.h"
#include "dialogs/AccountRpt.h"
#include "dialogs/BroadcastDlg.h"
#include "dialogs/CustFundInOut.h"
#include "foundation/ToolsUtils.h"
#include "grids/RSSNewsGrid.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QToolBar>
#include <QVBoxLayout>

namespace {
// How a fund page opens.
enum TFundOpen { fundNone = -1, fundDialog = 0, fundOpenUrl = 1, fundDefaultHandler = 2 };

// Candidates in order of preference; FindTool takes the first that resolves on the search paths.
const QStringList &calculators()
{
    static const QStringList programs{QStringLiteral("gnome-calculator"), QStringLiteral("kcalc"),
                                      QStringLiteral("qalculate-gtk"),    QStringLiteral("galculator"),
                                      QStringLiteral("mate-calc"),        QStringLiteral("xcalc")};
    return programs;
}

const QStringList &textEditors()
{
    static const QStringList programs{QStringLiteral("gnome-text-editor"), QStringLiteral("gedit"), QStringLiteral("kate"),
                                      QStringLiteral("kwrite"),   QStringLiteral("mousepad"), QStringLiteral("pluma"),
                                      QStringLiteral("xed"),      QStringLiteral("featherpad"), QStringLiteral("leafpad")};
    return programs;
}

// The bank-custody settings of the distribution record: TradeHost5 "2" opens with the
// system's handler; TradeHost4B or TradeHost5 "0" in the fund dialog, "1" with OpenUrl.
int custodyOpening(const TSoftDistribution &d)
{
    // TradeHost5 "2" is tested first, so it wins over TradeHost4B: TradeHost4B "0" with TradeHost5
    // "2" gives fundDefaultHandler. When neither field holds "0", "1" or "2", the result is
    // fundNone, and UpdateFundActions then disables the custody item.
    if (d.TradeHost5 == QLatin1String("2"))
        return fundDefaultHandler;
    if (d.TradeHost4B == QLatin1String("0") || d.TradeHost5 == QLatin1String("0"))
        return fundDialog;
    if (d.TradeHost4B == QLatin1String("1") || d.TradeHost5 == QLatin1String("1"))
        return fundOpenUrl;
    return fundNone;
}

int bankTransferOpening(const TSoftDistribution &d)
{
    // CustPayType 0 gives the dialog and 1 gives OpenUrl; any other value, negative included,
    // gives fundDefaultHandler, so bank transfer never yields fundNone.
    return d.CustPayType == 0 ? fundDialog : d.CustPayType == 1 ? fundOpenUrl : fundDefaultHandler;
}
} // namespace

TServiceMenus::TServiceMenus(TAppDM &controller, const TServiceMenuHosts &hosts)
    : QObject(hosts.Window)
    , m_dm(controller)
    , m_hosts(hosts)
{
    setObjectName(QStringLiteral("TServiceMenus"));
    ActAccountInfo = makeAction("actAccountInfo", "账户信息");
    ActCustomerReport = makeAction("actCustomerReport", "客户报表");
    ActActivityReport = makeAction("actActivityReport", "账户活动报表");
    ActSetPassword = makeAction("actSetPassword", "设置密码");
    ActSystemInfo = makeAction("actSystemInfo", "系统信息");
    ActCustody = makeAction("actCustody", "农行托管");
    ActBankTransfer = makeAction("actBankTransfer", "银商转账");
    ActCalculator = makeAction("actCalculator", "计算器");
    ActNotepad = makeAction("actNotepad", "记事本");
    // When the window lends its own about action, that action is reused, and no second about item
    // is added to HelpMenu further down.
    ActAbout = hosts.AboutAction ? hosts.AboutAction : makeAction("actAbout", "关于");

    connect(ActAccountInfo, &QAction::triggered, this, &TServiceMenus::ShowAccountInfo);
    connect(ActCustomerReport, &QAction::triggered, this, &TServiceMenus::ShowCustomerReport);
    connect(ActActivityReport, &QAction::triggered, this, &TServiceMenus::ShowActivityReport);
    connect(ActSetPassword, &QAction::triggered, this, &TServiceMenus::SetPassword);
    connect(ActSystemInfo, &QAction::triggered, this, &TServiceMenus::ShowSystemInfo);
    connect(ActAbout, &QAction::triggered, this, &TServiceMenus::ShowAbout);
    connect(ActCustody, &QAction::triggered, this, &TServiceMenus::OpenCustody);
    connect(ActBankTransfer, &QAction::triggered, this, &TServiceMenus::OpenBankTransfer);
    connect(ActCalculator, &QAction::triggered, this, &TServiceMenus::StartCalculator);
    connect(ActNotepad, &QAction::triggered, this, &TServiceMenus::StartNotepad);

    // Menus.
    if (QMenu *file = hosts.FileMenu) {
        const QList<QAction *> items = file->actions();
        // Inserting before the current first item puts the password item at the top; on an empty
        // menu the null anchor appends it.
        file->insertAction(items.isEmpty() ? nullptr : items.first(), ActSetPassword);
        if (hosts.ExitAction && file->actions().contains(hosts.ExitAction))
            file->insertAction(hosts.ExitAction, ActSystemInfo);
        else
            file->addAction(ActSystemInfo);
    }
    if (QMenu *fund = hosts.FundMenu) {
        fund->addAction(ActCustody);
        fund->addAction(ActBankTransfer);
        // The customer record can change after start-up, so enabling is worked out afresh each
        // time the menu opens.
        connect(fund, &QMenu::aboutToShow, this, &TServiceMenus::UpdateFundActions);
    }
    if (QMenu *reports = hosts.ReportMenu) {
        reports->addAction(ActCustomerReport);
        reports->addAction(ActActivityReport);
    }
    if (QMenu *tools = hosts.ToolsMenu) {
        tools->addAction(ActCalculator);
        tools->addAction(ActNotepad);
    }
    if (!hosts.AboutAction && hosts.HelpMenu)
        hosts.HelpMenu->addAction(ActAbout);
    if (QToolBar *bar = hosts.AccountTools) {
        const QList<QAction *> items = bar->actions();
        // Both items go in front of the same original first action, so the bar starts with account
        // info, then customer report, then the existing actions.
        QAction *front = items.isEmpty() ? nullptr : items.first();
        bar->insertAction(front, ActAccountInfo);
        bar->insertAction(front, ActCustomerReport);
    }

    // The custody item exists only where the distribution record configures it; the tools
    // only where the desktop has them.
    ActCustody->setVisible(!m_dm.Distribution.TradeHost5B.isEmpty());
    m_calculator = FindTool(calculators());
    m_notepad = FindTool(textEditors());
    ActCalculator->setVisible(!m_calculator.isEmpty());
    ActNotepad->setVisible(!m_notepad.isEmpty());
    // Gives the fund actions a correct state from the start, for uses that do not go through the
    // fund menu.
    UpdateFundActions();

    // The news tab.
    m_news = new TQXRSSNewsGrid(hosts.NewsPage);
    m_news->ApplyStyle();
    m_news->SetResources(&m_dm.Resources);
    m_news->LoadTitles();
    // A blank NewsHost gives an empty feed address.
    m_news->SetFeedUrl(NewsFeedUrl(m_dm.Config.NewsHost, m_dm.Resources.LanguageIndex()));
    TConnectionSettings proxy;
    // The configured proxy is copied into fresh settings for the grid's feed requests.
    ApplyProxy(m_dm.Config, proxy);
    m_news->SetProxy(proxy);
    if (QWidget *page = hosts.NewsPage) {
        // A layout is made only when the page has none, with zero margins so the grid fills the
        // page; an existing layout is kept and the grid is appended to it.
        if (!page->layout()) {
            auto *layout = new QVBoxLayout(page);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        page->layout()->addWidget(m_news);
    }

    // Mails: the dialog lives with the window and comes up when mails arrive.
    m_broadcast = new TfrmBroadcastDlg(m_dm, hosts.Window);
    // The handler already installed is kept and called first, so earlier listeners still get mail
    // updates; the destructor puts it back.
    m_previousMailHandler = m_dm.Trading.OnMailsUpdated;
    m_dm.Trading.OnMailsUpdated = [this](TClientTrading *sender) {
        if (m_previousMailHandler)
            m_previousMailHandler(sender);
        // The dialog comes up only when there are mails; the QPointer turns null if the window has
        // already destroyed the dialog.
        if (m_broadcast && m_dm.Mails.Count() > 0)
            m_broadcast->ShowMails();
    };
}

TServiceMenus::~TServiceMenus()
{
    // Restoring the old handler keeps the facade from calling a lambda that captures this
    // destroyed object.
    m_dm.Trading.OnMailsUpdated = m_previousMailHandler;
}

TQXRSSNewsGrid *TServiceMenus::NewsGrid() const
{
    return m_news;
}

TfrmBroadcastDlg *TServiceMenus::BroadcastDlg() const
{
    return m_broadcast;
}

QAction *TServiceMenus::makeAction(const char *name, const char *text)
{
    auto *action = new QAction(this);
    action->setObjectName(QLatin1String(name));
    // The text is looked up in the "TfrmExplorer" group by the action's object name, with the
    // built-in text passed along as the default.
    action->setText(m_dm.Resources.GetText(QStringLiteral("TfrmExplorer"), action->objectName(), QString::fromUtf8(text)));
    return action;
}

QString TServiceMenus::NewsFeedUrl(const QString &newsHost, int languageIndex)
{
    QString host = newsHost.trimmed();
    if (host.isEmpty())
        return {};
    if (!host.contains(QLatin1String("://")))
        host.prepend(QStringLiteral("http://"));
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host + (languageIndex == 1 ? QStringLiteral("/CHS/news/content/xml/rss.xml")
                                      : QStringLiteral("/EN/news/content/xml/rss.xml"));
}

QString TServiceMenus::FindTool(const QStringList &programs)
{
    for (const QString &program : programs) {
        // The list order decides: the first program that resolves wins, even when later ones also
        // exist.
        const QString found = QStandardPaths::findExecutable(program, ToolSearchPaths);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

void TServiceMenus::Started()
{
    // The window may already have deleted the grid; the QPointer check covers that.
    if (m_news)
        m_news->StartNews();
}

// ------------------------------------------------------------------ account dialogs

void TServiceMenus::ShowAccountInfo()
{
    TfrmAccountDlgX dialog(m_dm, m_hosts.Window);
    dialog.exec();
}

void TServiceMenus::showReport(bool customerReport)
{
    double start = 0, end = 0;
    {
        // The period dialog sits in its own scope, so it is gone before the report opens; a
        // cancelled selection ends here with no report.
        TfrmAccountRpt period(m_dm, m_hosts.Window);
        if (!period.SelectPeriod(start, end))
            return;
    }
    ShowAccountReport(m_dm, customerReport ? TAccountReportKind::Customer : TAccountReportKind::Activity, start, end,
                      m_hosts.Window);
}

void TServiceMenus::ShowCustomerReport()
{
    showReport(true);
}

void TServiceMenus::ShowActivityReport()
{
    showReport(false);
}

void TServiceMenus::SetPassword()
{
    TfrmAccountPwd dialog(m_dm, m_hosts.Window);
    dialog.exec();
}

void TServiceMenus::ShowSystemInfo()
{
    // The system-info item reuses the broadcast dialog rather than opening a dialog of its own.
    if (m_broadcast)
        m_broadcast->ShowMails();
}

void TServiceMenus::ShowAbout()
{
    TfrmAbout dialog(m_hosts.Window);
    // Translation is applied before the box is shown with the distribution record.
    dialog.Translate(m_dm.Resources);
    dialog.ShowAbout(m_dm.Distribution);
}

// ------------------------------------------------------------------ fund pages

void TServiceMenus::UpdateFundActions()
{
    const TCustomerItem &customer = m_dm.Customer;
    const TSoftDistribution &d = m_dm.Distribution;
    // Both the account type and the fund permission must be non-zero; each item also needs its
    // address, expanded for this customer, to be a web address.
    const bool allowed = customer.itype != 0 && customer.bCanFund != 0;
    ActBankTransfer->setEnabled(allowed && IsWebAddress(FundPageAddress(d.CustPayUrl, customer.CustId)));
    ActCustody->setEnabled(allowed && custodyOpening(d) != fundNone
                           && IsWebAddress(FundPageAddress(d.TradeHost5B, customer.CustId)));
}

void TServiceMenus::openFundPage(const QString &address, int how)
{
    // The address is expanded for the current customer before either way of opening it.
    const QString url = FundPageAddress(address, m_dm.Customer.CustId);
    if (how == fundDialog) {
        TfrmCustFundInOut dialog(m_dm, m_hosts.Window);
        dialog.ShowFundPage(url);
        return;
    }
    // On failure, at most 200 characters of the address replace %s in the message.
    if (!OpenUrl(url))
        ShowInfo(static_cast<QWidget *>(m_hosts.Window),
                 m_dm.Resources.GetText(QString(), QStringLiteral("PageNotOpened"), QStringLiteral("无法打开网页：%s"))
                     .replace(QLatin1String("%s"), url.left(200)));
}

void TServiceMenus::OpenBankTransfer()
{
    // The enabling is checked again here, because the slot can run without the menu having been
    // opened.
    UpdateFundActions();
    if (ActBankTransfer->isEnabled())
        openFundPage(m_dm.Distribution.CustPayUrl, bankTransferOpening(m_dm.Distribution));
}

void TServiceMenus::OpenCustody()
{
    UpdateFundActions();
    // Custody also needs the item to be visible, meaning a custody address is configured.
    if (ActCustody->isVisible() && ActCustody->isEnabled())
        openFundPage(m_dm.Distribution.TradeHost5B, custodyOpening(m_dm.Distribution));
}

// ------------------------------------------------------------------ tools

void TServiceMenus::startTool(const QString &program)
{
    // An empty program means no tool was found, and nothing happens.
    if (program.isEmpty())
        return;
    // The tool is started detached with no arguments, so nothing waits for it; on failure its path
    // replaces %s in the message.
    if (!QProcess::startDetached(program, {}))
        ShowInfo(static_cast<QWidget *>(m_hosts.Window),
                 m_dm.Resources.GetText(QString(), QStringLiteral("ProgramNotStarted"), QStringLiteral("无法启动程序：%s"))
                     .replace(QLatin1String("%s"), program));
}

void TServiceMenus::StartCalculator()
{
    startTool(m_calculator);
}

void TServiceMenus::StartNotepad()
{
    startTool(m_notepad);
}
