#pragma once
// One command-line session: connect, log in, load the account, run one command and
// print its result as JSON. Exit statuses: 0 done, 1 refused (login or order), 2 bad
// arguments, 3 no server answered (or no answer or data came for --timeout).
#include "app/AppDM.h"

class TChartDataContainer;

#include <QString>
#include <memory>

struct TCliOptions
{
    QString dst;
    QString host;
    int port = 0;
    int tickPort = 0;
    QString historyHost;    // chart-data server; empty: the distribution's, or --host
    int historyPort = 0;    // 0: the distribution's, or --port + 2
    QString proxy;          // http|socks4|socks5://[user[:pass]@]host:port
    QString user;
    QString password;
    bool live = false;
    // How long any wait goes on without an answer or data (not the total run time).
    int timeoutMs = 60000;

    // Command arguments.
    QString command;
    QString symbol;
    QString billId;
    double qty = 0;
    double stop = 0, limit = 0, entry = 0, price = 0;
    bool stopOrder = false, limitOrder = false;
    QString from, to;
    int count = 0;
    double seconds = 0;
    int pips = 0;           // trail: the distance
    int period = 0;         // bars, chart: minutes
    double follow = 0;      // bars: seconds of live ticks
    bool csv = false;       // bars: CSV instead of JSON lines
    QString png;            // chart: the picture to write
    int width = 1200, height = 800;
    QString templateNames;  // chart: "A;B;C"; null: chartind.dat beside the program
    int bars = 0;           // chart: show the newest N bars (0: as many as fit)
    QString style = QStringLiteral("candle");
    QString library;        // chart: indicator library; empty: Chart.ind beside the program
};

enum TExit { ExitOk = 0, ExitRefused = 1, ExitBadArguments = 2, ExitNoServer = 3 };

class TCliSession
{
public:
    explicit TCliSession(const TCliOptions &options);
    ~TCliSession();
    int Run();

private:
    int fail(TExit code, const QString &message);
    bool applyProxy();
    int login();
    int printAccount();
    int history();
    int quotes();
    int bars();
    int chart();
    // Fetches the bar history of a product into a store; ExitOk when it arrived, else the
    // exit status (the message is printed).
    int fetchHistory(TChartDataContainer &store, const TProductItem &product, int period);
    int order();
    int close();
    int modify();
    int cancel();
    int watch();
    int trail();
    int closeAll();
    int waitReceipt(const TCustBillItem &order, bool closing);
    TCustBillItem *findBill(const QString &billId, bool &pending);

    TCliOptions m_opt;
    std::unique_ptr<TAppDM> m_dm;
};

// Parses "scheme://[user[:pass]@]host:port" into the configuration's proxy fields.
bool ParseProxyUrl(const QString &url, int &type, QString &host, int &port, QString &user, QString &password);
