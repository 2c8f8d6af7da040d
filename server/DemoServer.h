#pragma once
// The whole demo desk in one object: state store, dealing desk, price feed, bar history
// and the four listeners (trading, quotes, bar history, news). Start() binds every port
// or none; the feed runs on a timer of the thread that owns the object.
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "foundation/TickRecord.h"

class TAdmission;
class TSendGate;
class TBarHistory;
class TDealingDesk;
class THistoryService;
class TListener;
class TNewsService;
class TPriceFeed;
class TPricePath;
class TQuoteService;
class TStateStore;
class TTradingService;
class QTimer;
struct TDemoSeed;

struct TServerOptions
{
    QString stateFile;
    QString seedFile;
    QString distributionFile;     // written at start when not empty
    QString configFile;           // CntConfig.ini with the server addresses, written at start when not empty
    QString hostA = QStringLiteral("127.0.0.1");
    QString hostB = QStringLiteral("127.0.0.2"); // line B; empty or equal to line A for one line
    quint16 tradePort = 4791;
    quint16 quotePort = 4792;
    quint16 historyPort = 4793;
    quint16 newsPort = 4794;
    double tickRate = -1;         // ticks per second over all products; below 0: 3 per product; 0: frozen
    quint64 feedSeed = 0;         // 0: from the clock
    QString pricePathFile;        // scripted quotes for tests and demonstrations (see TPricePath)
    // Limits on peers: connections per address on each port, the time a trading session
    // has to log in, the silence after which any session is closed (clients send a
    // keep-alive every 5 s) and how long a quote client may stay behind the feed.
    int maxConnectionsPerAddress = 256;
    int loginTimeoutMs = 10000;
    int idleTimeoutMs = 20000;
    int maxBehindMs = 10000;
    // Connections the quote, bar-history and news ports may each hold (0: a quarter of the
    // descriptor budget), so the trading port always keeps room; the time a bar-history
    // client has to ask; the time to finish a frame once it has started (every port); the
    // unsent answers of a trading or bar-history link over which it is no longer read
    // (closed when it stays over for maxBehindMs).
    int maxConnectionsPerPort = 0;
    int firstRequestTimeoutMs = 10000;
    int frameTimeoutMs = 10000;
    qint64 maxUnsentBytes = 1 << 20;
    // Password guessing: a link is closed after this many failed logins, and the failures
    // of an account or an address beyond the first two wait a growing delay starting here.
    // Practice-account registrations one address may make per hour.
    int maxFailedLogins = 5;
    int failedLoginDelayMs = 500;
    int registrationsPerHour = 10;
    // Mails sent to every account at start (each text: subject line, then the content),
    // and a desk notice mailed to the accounts whose clients are ready every so many
    // seconds (0: none).
    QStringList mails;
    int mailEverySeconds = 0;
};

class TDemoServer : public QObject
{
    Q_OBJECT
public:
    explicit TDemoServer(const TServerOptions &options, QObject *parent = nullptr);
    ~TDemoServer() override;

    // Loads seed and state, writes the distribution file, opens the ports and starts the
    // feed. False with a reason when anything fails (nothing stays open then).
    bool Start(QString *error);
    void Stop();
    bool IsRunning() const { return m_running; }

    // The bound ports (useful when 0 was asked for).
    quint16 TradePort() const;
    quint16 QuotePort() const;
    quint16 HistoryPort() const;
    quint16 NewsPort() const;
    // "vantrel-server: trading 127.0.0.1:4791 ..." for the console.
    QString StartupLine() const;

    double TickRate() const { return m_tickRate; }
    void SetTickRate(double ticksPerSecond);
    quint64 TicksGenerated() const { return m_ticksGenerated; }

    // Quotes a product at bid/ask now, as if the feed had moved there (the feed continues
    // from this price). Used to set the market by hand, for example with a frozen feed.
    bool ApplyQuote(const QString &symbol, double bid, double ask);

    TDealingDesk &Desk() { return *m_desk; }
    TQuoteService &Quotes() { return *m_quotes; }
    TTradingService &Trading() { return *m_trading; }
    TStateStore &Store() { return *m_store; }

private:
    bool listenAll(QString *error);
    void onFeedTimer();
    void publish(const std::vector<TTickRecord> &ticks);
    void saveFeedPrices();
    bool writeConfig();
    void sendStartMails();
    void sendNotice();

    TServerOptions m_options;
    std::unique_ptr<TDemoSeed> m_seed;
    std::unique_ptr<TStateStore> m_store;
    TDealingDesk *m_desk = nullptr;
    std::unique_ptr<TPriceFeed> m_feed;
    std::unique_ptr<TBarHistory> m_bars;
    TTradingService *m_trading = nullptr;
    TQuoteService *m_quotes = nullptr;
    THistoryService *m_history = nullptr;
    TNewsService *m_news = nullptr;
    TAdmission *m_admission = nullptr;
    TSendGate *m_gate = nullptr;
    TListener *m_tradeListener = nullptr;
    TListener *m_quoteListener = nullptr;
    TListener *m_historyListener = nullptr;
    TListener *m_newsListener = nullptr;
    QTimer *m_feedTimer = nullptr;
    QTimer *m_noticeTimer = nullptr;
    TPricePath *m_pricePath = nullptr;
    QTimer *m_logFlushTimer = nullptr;
    int m_noticesSent = 0;
    QElapsedTimer m_feedClock;
    double m_tickRate = 0;
    double m_ticksOwed = 0;
    quint64 m_ticksGenerated = 0;
    bool m_running = false;
};
