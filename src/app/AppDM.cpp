/*
 * Holds the client's state for one run and drives the session. The constructor loads the
 * distribution record, wires the owned collections to each other and to the trading facade, then
 * loads the configuration and texts. Login picks a network line by probing, records it in the
 * file-wide chosenLine for later logins, and connects through SetServer. LoadAccount then fetches
 * the account in nine ordered steps. StartQuotes, RegisterTickObservers and Logout attach and
 * detach the quote stream from the product and bill collections.
 */
#include "AppDM.h"

#include "foundation/Log.h"
#include "foundation/PasswordDigest.h"
#include "foundation/ToolsUtils.h"
#include "net/IPTrading.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace {
// File-wide rather than per instance, so every TAppDM in the process shares it. Only a successful
// automatic pair probe in Login sets it, and ForgetChosenLine resets it to 0.
int chosenLine = 0;
const char *const kLoginFailed = "帐号或密码错误，登录失败.";

// Blocks the calling thread for the whole delay.
void pause(int ms)
{
    QThread::msleep(ms);
}
} // namespace

int TAppDM::ChosenLine() { return chosenLine; }
void TAppDM::ForgetChosenLine() { chosenLine = 0; }

TAppDM::TAppDM(const TOptions &options, QObject *owner)
    : QObject(owner)
    , DebugMode(options.debugMode)
    , m_folders(options.baseDir.isEmpty() ? TAppFolders::Current() : TAppFolders::InOneFolder(options.baseDir))
{
    // 1. The distribution record.
    const QString dst = m_folders.DistributionFile(options.distributionFile);
    QString error;
    // A failed load that gives no reason stores the path instead, so that m_distributionError is
    // non-empty and DistributionLoaded reports false either way.
    if (!Distribution.LoadFromFile(dst, &error))
        m_distributionError = error.isEmpty() ? dst : error;

    // 2. A new update launcher delivered beside the program replaces the old one.
    if (!m_folders.Installed)
        installUpdater(m_folders.ProgramDir);

    // 3. References between the owned objects.
    Products.CompParams = &CompParams;
    // These are pointers to sibling members of this object, so the wiring lasts exactly as long as
    // the TAppDM does.
    OpenBills.Products = &Products;
    OpenBills.SYSParams = &SysParams;
    PendBills.Products = &Products;
    PendBills.SYSParams = &SysParams;
    Customer.OpenBills = &OpenBills;
    Customer.PendBills = &PendBills;
    Trading.Config = &Config;
    Trading.CompParams = &CompParams;
    Trading.Products = &Products;
    Trading.Company = &Company;
    Trading.Customer = &Customer;
    Trading.SysParams = &SysParams;
    Trading.Resources = &Resources;
    Trading.TickContainer = &TickContainer;
    Trading.OpenBills = &OpenBills;
    Trading.PendBills = &PendBills;
    Trading.History = &History;
    Trading.Mails = &Mails;
    Trading.ResponseTimeout = 25000;

    // 4. Configuration; outside debug mode server 1, line A is the starting address.
    Config.ConfigDir = m_folders.ConfigDir;
    Config.OperatorConfigFile = m_folders.OperatorFile(QStringLiteral("CntConfig.ini"));
    Config.Load(DebugMode);
    // Outside debug mode the distribution's first server, line A, overrides whatever the
    // configuration file held; Login and SetServer replace it later.
    if (!DebugMode) {
        Config.QRV_Host = Distribution.TradeHost;
        Config.Trade_Port = Distribution.TradePort;
        Config.Tick_Port = Distribution.TickPort;
        Config.TickCenter_Host = Distribution.DataHost;
        Config.TickCenter_Port = Distribution.DataPort;
    }

    // 5. Texts of the configured language.
    Resources.FileName = TSYSResources::LanguageFileName(m_folders.DataDir, Config.Language);
    Resources.LoadFromFile();

    // 6. Developer mode.
    DesignMode = Config.DesignMode;
}

TAppDM::~TAppDM()
{
    // Developer mode keeps the texts edited in the windows; an installed program's
    // language files are read-only.
    if (DesignMode && !m_folders.Installed)
        Resources.SaveToFile();
    // The quote stream is stopped before the trading link is closed.
    TickContainer.Stop();
    Trading.SetActive(false);
}

void TAppDM::installUpdater(const QString &dir)
{
    const QString fresh = JoinPath({dir, QStringLiteral("qrvtum.new")});
    const QString current = JoinPath({dir, QStringLiteral("qrvtum.exe")});
    // Nothing happens unless a fresh launcher was delivered.
    if (!QFileInfo::exists(fresh))
        return;
    if (QFileInfo::exists(current)) {
        // A running launcher is killed and given time to exit before its file is removed.
        KillProcessByName(QStringLiteral("qrvtum.exe"));
        pause(500);
        QFile::remove(current);
        pause(500);
    }
    QFile::remove(current);
    // QFile::copy does not overwrite an existing file, which is why the old launcher is removed
    // first.
    QFile::copy(fresh, current);
}

void TAppDM::SetServer(const QString &host, int tradePort, int tickPort, const QString &dataHost, int dataPort)
{
    // Deactivating before changing the addresses makes the reactivation connect to the new ones.
    Trading.SetActive(false);
    Config.QRV_Host = host;
    Config.Trade_Port = tradePort;
    Config.Tick_Port = tickPort;
    Config.TickCenter_Host = dataHost;
    Config.TickCenter_Port = dataPort;
    Trading.SetActive(true);
}

namespace {
// A channel used only for probing, with the configuration's proxy.
std::unique_ptr<TIPClientTrading> probeChannel(const TClientConfig &config)
{
    // Each probe call builds and discards its own channel; the 1000 wait keeps a silent host from
    // stalling the login.
    auto channel = std::make_unique<TIPClientTrading>();
    channel->WaitTimeout = 1000;
    channel->Compress = true;
    ApplyProxy(config, *channel);
    return channel;
}
} // namespace

int TAppDM::FasterLine(bool aAnswered, qint64 timeA, bool bAnswered, qint64 timeB)
{
    // Only a strictly faster A wins. For example, A and B both at 40 give 2, and A at 30 with B at
    // 40 gives 1.
    if (aAnswered && bAnswered)
        return timeA < timeB ? 1 : 2;
    return aAnswered ? 1 : (bAnswered ? 2 : 0);
}

bool TAppDM::ProbePair(const QString &hostA, const QString &hostB, int port, int &line)
{
    line = 0;
    // Identical hosts count as line A without any probe, and ProbeCount does not change.
    if (hostA == hostB) {
        line = 1;
        return true;
    }
    auto channel = probeChannel(Config);
    qint64 timeA = 0, timeB = 0;
    // Both probes are counted up front whatever they return. A is probed before B, one after the
    // other.
    ProbeCount += 2;
    const bool a = channel->ProbeServer(hostA, port, timeA);
    const bool b = channel->ProbeServer(hostB, port, timeB);
    line = FasterLine(a, timeA, b, timeB);
    return line != 0;
}

bool TAppDM::ProbeOne(const QString &host, int port)
{
    auto channel = probeChannel(Config);
    qint64 elapsed = 0;
    ++ProbeCount;
    return channel->ProbeServer(host, port, elapsed);
}

bool TAppDM::loginAt(int serverNo, int line, int &errorId)
{
    const TSoftDistribution::TServer s = Distribution.Server(serverNo);
    // Any line other than 1, including 0, takes host B and the second data host.
    const QString host = line == 1 ? s.hostA : s.hostB;
    const QString dataHost = line == 1 ? Distribution.DataHost : Distribution.DataHost2;
    SetServer(host, s.tradePort, s.tickPort, dataHost, Distribution.DataPort);
    return Trading.Login(Customer, errorId);
}

bool TAppDM::Login(const QString &user, const QString &password, int accountType, int &line, int &server, QString &msg)
{
    Customer.CustId = user;
    // Only the digest is kept in the customer record, never the plain password.
    Customer.password = PasswordDigest(password);
    Customer.itype = accountType;
    int errorId = 0;
    LastErrorId = 0;
    const auto failWith = [&](int id) {
        LastErrorId = id;
        msg = Resources.GetMessageText(QString(), id, QString::fromUtf8(kLoginFailed));
        return false;
    };
    // Any other account type is refused at once with message 20002, before any network use.
    if (accountType != 0 && accountType != 1)
        return failWith(20002);

    if (DebugMode) {
        Trading.SetActive(true);
        if (!Trading.Login(Customer, errorId))
            return failWith(errorId);
        Customer.bOnline = 1;
        server = 1;
        line = 0;
        return true;
    }
    if (!DistributionLoaded()) {
        LastErrorId = trade::NetworkErrorId;
        msg = Resources.GetText(QString(), QStringLiteral("DistributionUnusable"),
                                QStringLiteral("分发文件无法使用: %s。没有它无法选择服务器。")).replace(QLatin1String("%s"), m_distributionError);
        return false;
    }

    // 3. The line: the user's choice if it answers, else the one found earlier in this
    // run, else the faster of the probed server's two lines, else any server's line.
    const bool live = accountType == 1;
    // Practice accounts probe server 1 and live accounts probe server 2. A live account without a
    // second trade host skips both the check of the user's line and the automatic pair probe.
    const int probed = live ? 2 : 1;
    const TSoftDistribution::TServer ps = Distribution.Server(probed);
    const bool hasServer2 = !Distribution.TradeHost2.trimmed().isEmpty();
    if ((line == 1 || line == 2) && (!live || hasServer2)) {
        // A chosen line that does not answer falls back to automatic choice.
        if (!ProbeOne(line == 1 ? ps.hostA : ps.hostB, ps.tradePort))
            line = 0;
    }
    if (line == 0 && chosenLine != 0)
        line = chosenLine;
    if (line == 0 && (!live || hasServer2)) {
        if (ProbePair(ps.hostA, ps.hostB, ps.tradePort, line))
            chosenLine = line;
    }
    // Passes over the servers in order: a pass ends at the first server that answers, or
    // at the first one without an address (done, the line stays 0). Only a pass over five
    // configured, silent servers fails; three failed passes end the login.
    int failedPasses = 0;
    while (line == 0 && failedPasses < 3) {
        bool passDone = false;
        for (int n = 1; n <= 5 && !passDone; ++n) {
            const TSoftDistribution::TServer s = Distribution.Server(n);
            passDone = s.hostA.isEmpty() || ProbePair(s.hostA, s.hostB, s.tradePort, line);
        }
        if (passDone)
            break;
        ++failedPasses;
    }
    if (failedPasses == 3) {
        LastErrorId = trade::NetworkErrorId;
        msg = Trading.NetworkErrorText();
        return false;
    }

    // 4. Connect and log in.
    if (!live || !hasServer2) {
        if (!loginAt(1, line, errorId))
            return failWith(errorId);
        Customer.bOnline = 1;
        server = 1;
        return true;
    }
    // Live accounts try servers 2 to 5 in order. Server 3 and server 4 end the search when their
    // host is empty, and server 5 does so when its host has at most 4 characters.
    for (int n = 2; n <= 5; ++n) {
        if (n == 3 && Distribution.TradeHost3.isEmpty())
            break;
        if (n == 4 && Distribution.TradeHost4.isEmpty())
            break;
        if (n == 5 && Distribution.TradeHost5.size() <= 4)
            break;
        if (loginAt(n, line, errorId)) {
            Customer.bOnline = 1;
            server = n;
            return true;
        }
        // Only a 20003 refusal or a network error moves on to the next server. Any other refusal
        // is final and is reported at once.
        if (errorId != 20003 && errorId != trade::NetworkErrorId)
            break;
    }
    return failWith(errorId);
}

bool TAppDM::LoadAccount(QString &msg, const TProgress &onProgress, const std::function<void()> &onDone, const TProgress &onStart)
{
    QElapsedTimer clock;
    clock.start();
    const auto progress = [&](int step) {
        if (onProgress)
            onProgress(step);
    };
    // Each step gets up to three tries. Every failed try overwrites msg, so msg holds the last
    // try's text, and an empty one becomes message 10001.
    const auto attempt3 = [&](const std::function<bool(QString &)> &step) {
        for (int i = 0; i < 3; ++i) {
            QString stepMsg;
            if (step(stepMsg))
                return true;
            msg = stepMsg;
        }
        if (msg.isEmpty())
            msg = Resources.GetMessageText(QString(), 10001, QStringLiteral("未知的错误."));
        return false;
    };
    // Nine is the number of progress steps reported below.
    if (onStart)
        onStart(9);
    progress(1);
    if (!attempt3([&](QString &m) { return Trading.GetSysParams(SysParams, m); }))
        return false;
    PendBillUseMrg = SysParams.GetParamInt(QStringLiteral("PendBillUseMrg"), 0);
    progress(2);
    if (!attempt3([&](QString &m) { return Trading.GetCompany(QStringLiteral("root"), RootCompany, m); }))
        return false;
    progress(3);
    if (!attempt3([&](QString &m) { return Trading.GetCustomer(Customer.CustId, Customer, m); }))
        return false;
    // This is set only after GetCustomer has filled the customer record, from the system
    // parameters loaded in step 1.
    Customer.PendingUsesMargin = PendBillUseMrg == 1;
    progress(4);
    // The company is fetched after the customer because its id comes from the customer record.
    if (!attempt3([&](QString &m) { return Trading.GetCompany(Customer.CompId, Company, m); }))
        return false;
    progress(5);
    if (!attempt3([&](QString &m) { return Trading.GetProducts(Products, m); }))
        return false;
    progress(6);
    // This call reports no text, so its failure always ends with message 10001.
    if (!attempt3([&](QString &) { return Trading.GetCompParams(Customer.CompId, CompParams); }))
        return false;
    progress(7);
    if (!attempt3([&](QString &m) { return Trading.QueryBillsFor(Customer.CustId, 1, m, OpenBills); }))
        return false;
    progress(8);
    if (!attempt3([&](QString &m) { return Trading.QueryBillsFor(Customer.CustId, 2, m, PendBills); }))
        return false;
    progress(9);
    // Products are narrowed to the customer's company only after every step has succeeded.
    Products.FilterForCompany(Customer.CompId);
    if (onDone)
        onDone();
    // The elapsed time of the load, in milliseconds, is written to the log.
    WriteLogFmt("0000000   %d", int(clock.elapsed()));
    return true;
}

void TAppDM::StartQuotes(bool value)
{
    if (!value) {
        TickContainer.Stop();
        return;
    }
    // Quotes come from the trade host on the tick port, not from the data host.
    TickContainer.Host = Config.QRV_Host;
    TickContainer.Port = Config.Tick_Port;
    ApplyProxy(Config, TickContainer);
    TickContainer.Start();
}

void TAppDM::Logout()
{
    WriteLog(QStringLiteral("TAppDM: log-out of %1").arg(Customer.CustId));
    // The stream stops before its followers are removed; RegisterTickObservers adds the same three
    // back for the next session.
    TickContainer.Stop();
    for (TCollectionEx *follower : std::initializer_list<TCollectionEx *>{&Products, &OpenBills, &PendBills})
        TickContainer.RemoveFollower(follower);
    Trading.SetActive(false);
    Trading.LoggedInKind = 0;
    // Products, the system parameters and the company records are kept across sessions.
    OpenBills.Clear();
    PendBills.Clear();
    History.Clear();
    Mails.Clear();
    Customer.bOnline = 0;
}

void TAppDM::RegisterTickObservers()
{
    TickContainer.AddFollower(&Products);
    TickContainer.AddFollower(&OpenBills);
    TickContainer.AddFollower(&PendBills);
}

bool TAppDM::PrepareRegistrationServer(QString &msg)
{
    // In debug mode the configuration's addresses are used unchanged.
    if (!DebugMode) {
        int line = 0;
        // The distribution's first server pair is probed, and its data host follows the chosen
        // line just as in loginAt.
        if (!ProbePair(Distribution.TradeHost, Distribution.TradeHostB, Distribution.TradePort, line)) {
            msg = Trading.NetworkErrorText();
            return false;
        }
        Trading.SetActive(false);
        Config.QRV_Host = line == 1 ? Distribution.TradeHost : Distribution.TradeHostB;
        Config.Trade_Port = Distribution.TradePort;
        Config.Tick_Port = Distribution.TickPort;
        Config.TickCenter_Host = line == 1 ? Distribution.DataHost : Distribution.DataHost2;
        Config.TickCenter_Port = Distribution.DataPort;
    }
    Trading.SetActive(true);
    return true;
}

bool TAppDM::TradingAllowed() const
{
    return Customer.bCanTrade == 1;
}

QString TAppDM::TradingRefusal()
{
    if (TradingAllowed())
        return QString();
    return Resources.GetMessageText(QString(), 30001, QStringLiteral("停止交易，操作不能完成."));
}

bool TAppDM::PendingOrdersAllowed() const
{
    // A missing parameter counts as not set, so pending orders are allowed.
    return !SysParams.GetParamBool(QStringLiteral("DisablePendBill"), false);
}

void TAppDM::RequestRefresh()
{
    Trading.RequestRefresh(Customer.CustId);
}
