#pragma once
// The client's state for one run: configuration, distribution record, texts, the trading
// facade with its connection, the quote stream and every collection of account records.
// It chooses the server and network line, logs the customer in, loads the account in
// nine steps and starts the quotes. Headless: the windows and vantrel-cli share it.
#include "foundation/AppPaths.h"
#include "foundation/ClientConfig.h"
#include "foundation/SYSResources.h"
#include "foundation/SoftDistribution.h"
#include "market/TickContainer.h"
#include "trading/ClientTrading.h"
#include "records/Companys.h"
#include "records/CustBills.h"
#include "records/Customers.h"
#include "records/Mails.h"
#include "records/Products.h"
#include "records/SYSParams.h"

#include <QObject>
#include <functional>
#include <memory>

class TAppDM : public QObject
{
    Q_OBJECT
public:
    struct TOptions
    {
        // One folder for every file (Distribution.dst, user.cfg, CntConfig.ini, the
        // language files...); empty: the running program's folders (TAppFolders).
        QString baseDir;
        // Distribution file (--dst); empty: the operator's (TAppFolders::DistributionFile).
        QString distributionFile;
        // Server addresses come from the configuration (CntConfig.ini) instead of the
        // distribution file, and login goes straight to them.
        bool debugMode = false;
    };

    explicit TAppDM(const TOptions &options, QObject *owner = nullptr);
    ~TAppDM() override;

    // False when Distribution.dst could not be read; DistributionError says why. Without
    // it no server can be chosen (only debug mode can log in).
    bool DistributionLoaded() const { return m_distributionError.isEmpty(); }
    const QString &DistributionError() const { return m_distributionError; }
    // Where the program's and the user's files are (one folder when the options name one).
    const TAppFolders &Folders() const { return m_folders; }

    // AccountType 0 practice, 1 live. line: the user's choice on entry (0 automatic,
    // 1 line A, 2 line B), the line used on success. server: the server that accepted.
    bool Login(const QString &user, const QString &password, int accountType, int &line, int &server, QString &msg);

    using TProgress = std::function<void(int step)>;
    bool LoadAccount(QString &msg, const TProgress &onProgress = {}, const std::function<void()> &onDone = {},
                     const TProgress &onStart = {});

    void StartQuotes(bool value);
    // Ends the session (log-out): the quotes stop, the trading link closes and the
    // account's records are cleared; a new Login and LoadAccount start the next one.
    void Logout();
    void RegisterTickObservers();
    bool PrepareRegistrationServer(QString &msg);
    void RequestRefresh();

    // Whether the customer may trade now (bCanTrade is 1), and whether pending orders may
    // be placed (the system parameter DisablePendBill is not set). Asked afresh every time:
    // the server may change either at any moment.
    bool TradingAllowed() const;
    // Why the customer may not trade now (message 30001), empty when he may.
    QString TradingRefusal();
    bool PendingOrdersAllowed() const;

    // Probing: line 1 (A) or 2 (B) that answered faster; equal times choose B.
    static int FasterLine(bool aAnswered, qint64 timeA, bool bAnswered, qint64 timeB);
    bool ProbePair(const QString &hostA, const QString &hostB, int port, int &line);
    bool ProbeOne(const QString &host, int port);
    // Points the configuration at an address and connects the trading facade.
    void SetServer(const QString &host, int tradePort, int tickPort, const QString &dataHost, int dataPort);

    // The time of day at which a chart's trading day begins (6:00).
    static double DayCutOff() { return 6.0 / 24.0; }
    // The line found by the first automatic probe of this run (0 until then).
    static int ChosenLine();
    static void ForgetChosenLine();

    // The message id behind the last failed Login or LoadAccount (10002: no server answered).
    int LastErrorId = 0;
    // Probes sent so far (each ProbeServer call), for diagnostics.
    int ProbeCount = 0;
    bool DesignMode = false;
    bool DebugMode = false;
    int PendBillUseMrg = 0;

    TSoftDistribution Distribution;
    TClientConfig Config;
    TSYSResources Resources;
    TCustomerItem Customer;
    TSYSParams SysParams;
    TCompanyItem RootCompany;
    TCompanyItem Company;
    TCompParams CompParams;
    TProducts Products;
    TCustBills OpenBills{false};
    TCustBills PendBills{true};
    TCustHistorys History;
    TMails Mails;
    TTickContainer TickContainer;
    TClientTrading Trading;

private:
    bool loginAt(int serverNo, int line, int &errorId);
    void installUpdater(const QString &dir);
    QString m_distributionError;
    TAppFolders m_folders;
};
