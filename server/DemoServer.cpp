/*
 * Runs the whole desk from one object. Start builds the parts in dependency order: seed, state
 * store, dealing desk, a feed and bar history primed with prices, the four services, the
 * listeners, then the optional distribution and config files, and finally the timers. Feed ticks
 * travel onFeedTimer → publish → desk, bars and quote broadcast, and ApplyQuote sends a single
 * scripted tick down the same path. QObject parts are held by raw pointers with this object as
 * parent, and other parts by unique_ptr. Stop deletes all of them explicitly, in an order that
 * keeps every reference valid, and saves the feed's prices before the store closes.
 */
#include "DemoServer.h"

#include "Admission.h"
#include "BarHistory.h"
#include "DealingDesk.h"
#include "DemoSeed.h"
#include "DistributionFile.h"
#include "HistoryService.h"
#include "Listener.h"
#include "NewsService.h"
#include "PeerLog.h"
#include "PriceFeed.h"
#include "PricePath.h"
#include "QuoteService.h"
#include "SendGate.h"
#include "StateStore.h"
#include "TradingService.h"

#include "foundation/IniFile.h"
#include "foundation/Log.h"
#include "records/TickClock.h"

#include <QDateTime>
#include <QTimer>
#include <cmath>

namespace {
// With the timer firing every 20 ms, a rate of 300 ticks/s owes about 6 ticks per firing.
constexpr int kFeedIntervalMs = 20;
constexpr int kDefaultTicksPerProduct = 3;
} // namespace

TDemoServer::TDemoServer(const TServerOptions &options, QObject *parent) : QObject(parent), m_options(options) {}

TDemoServer::~TDemoServer()
{
    // Stopping in the destructor lets the final feed prices reach the store before the members are
    // destroyed.
    Stop();
}

// Each port reads 0 while its listener does not exist, for example before Start or after Stop.
quint16 TDemoServer::TradePort() const { return m_tradeListener ? m_tradeListener->Port() : 0; }
quint16 TDemoServer::QuotePort() const { return m_quoteListener ? m_quoteListener->Port() : 0; }
quint16 TDemoServer::HistoryPort() const { return m_historyListener ? m_historyListener->Port() : 0; }
quint16 TDemoServer::NewsPort() const { return m_newsListener ? m_newsListener->Port() : 0; }

bool TDemoServer::Start(QString *error)
{
    // A second Start first tears down everything the previous one built.
    Stop();
    m_seed = std::make_unique<TDemoSeed>();
    if (!m_seed->Load(m_options.seedFile, error))
        return false;
    m_store = std::make_unique<TStateStore>();
    if (!m_store->Open(m_options.stateFile, error))
        return false;
    m_desk = new TDealingDesk(this);
    // From here on, a failure calls Stop so that the objects built so far are released.
    if (!m_desk->Load(*m_seed, *m_store, error)) {
        Stop();
        return false;
    }

    // A fixed feedSeed gives repeatable price paths; 0 takes the seed from the clock.
    const quint64 seed = m_options.feedSeed ? m_options.feedSeed : quint64(QDateTime::currentMSecsSinceEpoch());
    m_feed = std::make_unique<TPriceFeed>(seed);
    m_bars = std::make_unique<TBarHistory>();
    for (const TSeedProduct &p : m_seed->products) {
        // A restart continues from the last prices of the previous run.
        const double stored = m_store->Price(p.product.Symbol);
        m_feed->AddProduct(p.product, stored > 0 ? stored : p.startPrice, p.volatility);
    }
    // Every product has a price, and bar history ending at it, before the first client arrives.
    const qint64 now = LocalClockSeconds();
    // Feed index i and seed product i describe the same product, because AddProduct was called in
    // seed order.
    for (int i = 0; i < m_feed->Count(); ++i) {
        const TTickRecord tick = m_feed->Quote(i, now);
        const TProductItem &product = m_seed->products[size_t(i)].product;
        // Bar history is keyed by symbol but shown under DSymbol, falling back to the symbol when
        // DSymbol is empty.
        m_bars->AddSymbol(product.Symbol, product.DSymbol.isEmpty() ? product.Symbol : product.DSymbol, product.Digit,
                          m_seed->products[size_t(i)].volatility, tick.Bid);
        m_desk->ApplyTick(tick);
        m_bars->ApplyTick(tick);
    }

    // The trading and history sessions: the same limits on silence, slow frames and
    // unread answers.
    TSessionLimits answerLimits;
    answerLimits.idleTimeoutMs = m_options.idleTimeoutMs;
    answerLimits.frameTimeoutMs = m_options.frameTimeoutMs;
    answerLimits.maxUnsentBytes = m_options.maxUnsentBytes;
    answerLimits.maxOverMs = m_options.maxBehindMs;
    // The send-buffer size is a fixed constant, not an option.
    answerLimits.kernelSendBufferBytes = TSessionLimits::kAnswerSendBufferBytes;
    TTradingService::TLimits tradingLimits;
    tradingLimits.session = answerLimits;
    tradingLimits.loginMs = m_options.loginTimeoutMs;
    tradingLimits.maxFailedLogins = m_options.maxFailedLogins;
    tradingLimits.failedLoginDelayMs = m_options.failedLoginDelayMs;
    tradingLimits.registrationsPerHour = m_options.registrationsPerHour;
    m_trading = new TTradingService(*m_desk, tradingLimits, this);
    // Group commit: the writes of one event-loop turn share one commit, and what the
    // trading port sends about them waits for it.
    m_gate = new TSendGate([store = m_store.get()] { return store->CommitBatch(); }, this);
    m_trading->JoinGroupCommit(*m_store, *m_gate);
    // The quote service takes only these three values, not the full answer limits.
    m_quotes = new TQuoteService({m_options.maxBehindMs, m_options.idleTimeoutMs, m_options.frameTimeoutMs}, this);
    m_history = new THistoryService(*m_bars, answerLimits, m_options.firstRequestTimeoutMs, this);
    m_news = new TNewsService([this] {
        std::vector<TNewsItem> items;
        const QDateTime now = QDateTime::currentDateTime();
        int minutes = 0;
        TProducts &products = m_desk->Products();
        for (int i = 0; i < products.Count() && i < 6; ++i) {
            const TProductItem *p = products.Items(i);
            const QString price = QString::number(p->Bid, 'f', p->Digit);
            items.push_back({QStringLiteral("DJ %1 quoted at %2").arg(p->sName.isEmpty() ? p->Symbol : p->sName, price),
                             QStringLiteral("<p>%1 is quoted at <b>%2</b> bid, %3 ask on the demo desk.</p>")
                                 .arg(p->Symbol.toHtmlEscaped(), price, QString::number(p->Ask, 'f', p->Digit)),
                             now.addSecs(-60 * minutes)});
            minutes += 7;
        }
        for (const TSeedNews &n : m_seed->news) {
            items.push_back({n.title, n.description, now.addSecs(-60 * minutes)});
            minutes += 45;
        }
        return items;
    });

    // Listening must come before the two files below, because they record the bound ports, which
    // matters when port 0 was asked for.
    if (!listenAll(error)) {
        Stop();
        return false;
    }
    if (!m_options.distributionFile.isEmpty()) {
        const TDeskAddresses addresses{m_options.hostA, m_options.hostB, TradePort(), QuotePort(), HistoryPort(), NewsPort()};
        if (!DemoDistribution(*m_seed, addresses).SaveToFile(m_options.distributionFile)) {
            if (error)
                *error = QStringLiteral("cannot write the distribution file %1").arg(m_options.distributionFile);
            Stop();
            return false;
        }
    }

    if (!m_options.configFile.isEmpty() && !writeConfig()) {
        if (error)
            *error = QStringLiteral("cannot write the configuration file %1").arg(m_options.configFile);
        Stop();
        return false;
    }

    // A negative rate means 3 per product, so 5 products tick 15 times a second; 0 freezes the
    // feed.
    SetTickRate(m_options.tickRate >= 0 ? m_options.tickRate : double(kDefaultTicksPerProduct * m_feed->Count()));
    m_feedTimer = new QTimer(this);
    m_feedTimer->setTimerType(Qt::PreciseTimer);
    m_feedTimer->setInterval(kFeedIntervalMs);
    connect(m_feedTimer, &QTimer::timeout, this, &TDemoServer::onFeedTimer);
    // The clock starts right before the timer, so the first firing measures only its own interval.
    m_feedClock.start();
    m_feedTimer->start();
    sendStartMails();
    if (m_options.mailEverySeconds > 0) {
        m_noticeTimer = new QTimer(this);
        // The option is in seconds; the timer takes milliseconds.
        m_noticeTimer->setInterval(m_options.mailEverySeconds * 1000);
        connect(m_noticeTimer, &QTimer::timeout, this, &TDemoServer::sendNotice);
        m_noticeTimer->start();
    }
    // Lines held back from the log are summed up within a few seconds.
    m_logFlushTimer = new QTimer(this);
    m_logFlushTimer->setInterval(5000);
    connect(m_logFlushTimer, &QTimer::timeout, this, [] { TPeerLog::Flush(); });
    m_logFlushTimer->start();
    // The flag is set before the price path starts, because ApplyQuote rejects every quote while
    // it is false.
    m_running = true;
    if (!m_options.pricePathFile.isEmpty()) {
        m_pricePath = new TPricePath(m_options.pricePathFile,
                                     [this](const QString &symbol, double bid, double ask) { return ApplyQuote(symbol, bid, ask); }, this);
        m_pricePath->Start();
    }
    WriteLog(StartupLine());
    return true;
}

bool TDemoServer::listenAll(QString *error)
{
    // Line B is added only when it is set and differs from line A, so one host is never bound
    // twice.
    QList<QHostAddress> addresses{QHostAddress(m_options.hostA)};
    if (!m_options.hostB.isEmpty() && m_options.hostB != m_options.hostA)
        addresses.append(QHostAddress(m_options.hostB));
    for (const QHostAddress &a : addresses) {
        // A host that does not parse as an address gives a null QHostAddress and fails Start
        // before any port is bound.
        if (a.isNull()) {
            if (error)
                *error = QStringLiteral("%1 / %2 is not an address").arg(m_options.hostA, m_options.hostB);
            return false;
        }
    }
    const int budget = TAdmission::DescriptorBudget();
    m_admission = new TAdmission(m_options.maxConnectionsPerAddress, budget, this);
    const int share = m_options.maxConnectionsPerPort > 0 ? m_options.maxConnectionsPerPort : TAdmission::DefaultPortShare(budget);
    // The listener member is a reference, so assigning p.listener fills m_tradeListener and the
    // others directly.
    struct TPort { TListener *&listener; const char *kind; quint16 port; };
    TPort ports[] = {{m_tradeListener, "trading", m_options.tradePort},
                     {m_quoteListener, "quote", m_options.quotePort},
                     {m_historyListener, "bar history", m_options.historyPort},
                     {m_newsListener, "news", m_options.newsPort}};
    for (TPort &p : ports) {
        p.listener = new TListener(QString::fromLatin1(p.kind), m_admission, this);
        // Only the trading port gets no port share; it is bounded only by the per-address limit
        // and the descriptor budget.
        if (&p.listener != &m_tradeListener)
            m_admission->SetPortShare(p.listener->Kind(), share);
        QString why;
        // Listeners already created remain on failure; Start's call to Stop closes and deletes
        // them.
        if (!p.listener->Listen(addresses, p.port, &why)) {
            if (error)
                *error = why;
            return false;
        }
    }
    // Services are attached only once all four ports are bound.
    m_trading->Attach(*m_tradeListener);
    m_quotes->Attach(*m_quoteListener);
    m_history->Attach(*m_historyListener);
    m_news->Attach(*m_newsListener);
    return true;
}

QString TDemoServer::StartupLine() const
{
    QString hosts = m_options.hostA;
    if (!m_options.hostB.isEmpty() && m_options.hostB != m_options.hostA)
        hosts += QStringLiteral(" and ") + m_options.hostB;
    QString line = QStringLiteral("vantrel-server: listening on %1 - trading %2, quotes %3, bar history %4, news %5 "
                                  "(http://%6:%5/EN/news/content/xml/rss.xml); %7 ticks/s")
                       .arg(hosts)
                       .arg(TradePort())
                       .arg(QuotePort())
                       .arg(HistoryPort())
                       .arg(NewsPort())
                       .arg(m_options.hostA)
                       .arg(m_tickRate);
    if (!m_options.distributionFile.isEmpty())
        line += QStringLiteral("; distribution file %1").arg(m_options.distributionFile);
    if (!m_options.configFile.isEmpty())
        line += QStringLiteral("; configuration file %1").arg(m_options.configFile);
    return line;
}

void TDemoServer::SetTickRate(double ticksPerSecond)
{
    // Negative rates are clamped to 0, which freezes the feed.
    m_tickRate = std::max(0.0, ticksPerSecond);
}

void TDemoServer::onFeedTimer()
{
    // Nanoseconds: whole milliseconds would lose a part of every interval.
    const double elapsed = double(m_feedClock.nsecsElapsed()) / 1e9;
    m_feedClock.restart();
    // After a stall the feed catches up by at most half a second of ticks.
    m_ticksOwed = std::min(m_ticksOwed + m_tickRate * elapsed, std::max(1.0, m_tickRate / 2));
    // Only whole ticks are sent; the fraction stays in m_ticksOwed for the next firing.
    const int count = int(std::floor(m_ticksOwed));
    if (count <= 0)
        return;
    m_ticksOwed -= count;
    std::vector<TTickRecord> ticks;
    ticks.reserve(size_t(count));
    const qint64 now = LocalClockSeconds();
    for (int i = 0; i < count; ++i)
        ticks.push_back(m_feed->Step(now));
    publish(ticks);
}

void TDemoServer::publish(const std::vector<TTickRecord> &ticks)
{
    // Desk and bar history take each tick before the quote clients see it.
    for (const TTickRecord &tick : ticks) {
        m_desk->ApplyTick(tick);
        m_bars->ApplyTick(tick);
    }
    m_ticksGenerated += ticks.size();
    m_quotes->Broadcast(ticks);
}

bool TDemoServer::ApplyQuote(const QString &symbol, double bid, double ask)
{
    // A crossed quote is refused, but ask equal to bid is accepted.
    if (!m_running || bid <= 0 || ask < bid)
        return false;
    const int index = m_feed->IndexOf(symbol);
    if (index < 0)
        return false;
    // SetQuote moves the feed to this price and returns the tick, which takes the same path as
    // generated ticks.
    publish({m_feed->SetQuote(index, bid, ask, LocalClockSeconds())});
    return true;
}

// The server section of a client's CntConfig.ini (read in debug mode): line A and the
// real ports, the chart-data port included. Other sections of an existing file stay.
bool TDemoServer::writeConfig()
{
    TIniFile ini(m_options.configFile);
    const QString section = QStringLiteral("SvrConfig");
    ini.WriteString(section, QStringLiteral("QRV_Host"), m_options.hostA);
    ini.WriteInteger(section, QStringLiteral("Trade_Port"), TradePort());
    ini.WriteInteger(section, QStringLiteral("Tick_Port"), QuotePort());
    ini.WriteString(section, QStringLiteral("TickCenter_Host"), m_options.hostA);
    ini.WriteInteger(section, QStringLiteral("TickCenter_Port"), HistoryPort());
    // The news host the client reads its market news from.
    ini.WriteString(QStringLiteral("Client"), QStringLiteral("NewsHost"),
                    QStringLiteral("http://%1:%2").arg(m_options.hostA).arg(NewsPort()));
    return ini.Save(m_options.configFile);
}

void TDemoServer::sendStartMails()
{
    // Each text is taken by value, so the escape replacement leaves the options untouched.
    for (QString text : m_options.mails) {
        text.replace(QLatin1String("\\n"), QLatin1String("\r\n"));
        TMailItem mail;
        // The subject is the text up to the first line break, cut to 60 characters:
        // "Welcome\nHello" gives the subject "Welcome".
        mail.subject = text.section(QLatin1Char('\r'), 0, 0).left(60);
        mail.content = text;
        m_desk->SendMail(mail);
    }
}

// A notice for the clients that are ready: the time and a few quotes of the feed.
void TDemoServer::sendNotice()
{
    // Nothing is built or counted while no client is ready.
    const QStringList ready = m_trading->ReadyAccounts();
    if (ready.isEmpty())
        return;
    QStringList lines;
    TProducts &products = m_desk->Products();
    // The notice quotes at most the first four products.
    for (int i = 0; i < products.Count() && i < 4; ++i) {
        const TProductItem *p = products.Items(i);
        lines << QStringLiteral("%1  %2 / %3").arg(p->sName.isEmpty() ? p->Symbol : p->sName)
                     .arg(p->Bid, 0, 'f', p->Digit)
                     .arg(p->Ask, 0, 'f', p->Digit);
    }
    TMailItem mail;
    // The counter advances only for notices that are actually sent.
    mail.subject = QStringLiteral("Desk notice %1 (%2)").arg(++m_noticesSent).arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
    mail.content = QStringLiteral("Prices on the demo desk now:\r\n") + lines.join(QStringLiteral("\r\n"));
    m_desk->SendMail(mail, ready);
}

void TDemoServer::saveFeedPrices()
{
    // Stop may run before the feed or store exists, for example in the destructor after a failed
    // Start.
    if (!m_feed || !m_store || !m_store->IsOpen())
        return;
    // All prices are written in one transaction.
    TStateStore::TTransaction transaction(*m_store);
    for (int i = 0; i < m_feed->Count(); ++i)
        m_store->PutPrice(m_feed->Symbol(i), m_feed->Mid(i));
}

void TDemoServer::Stop()
{
    // The stop line is logged only when Start had completed.
    const bool wasRunning = m_running;
    m_running = false;
    // Timers go first so that no tick, notice or flush fires during teardown.
    for (QTimer **timer : {&m_feedTimer, &m_noticeTimer, &m_logFlushTimer}) {
        if (*timer) {
            (*timer)->stop();
            delete *timer;
            *timer = nullptr;
        }
    }
    // The price path is stopped before the listeners close, so no scripted quote arrives during
    // teardown.
    delete m_pricePath;
    m_pricePath = nullptr;
    for (TListener **l : {&m_tradeListener, &m_quoteListener, &m_historyListener, &m_newsListener}) {
        if (*l) {
            (*l)->Close();
            delete *l;
            *l = nullptr;
        }
    }
    if (m_gate) m_gate->Release(); // what was answered is kept and sent
    if (m_store) m_store->SetBatching(false);
    // Sessions are closed before their services are deleted.
    if (m_trading) m_trading->CloseAll();
    if (m_quotes) m_quotes->CloseAll();
    if (m_history) m_history->CloseAll();
    delete m_trading;
    delete m_quotes;
    delete m_history;
    delete m_news;
    m_trading = nullptr;
    m_quotes = nullptr;
    m_history = nullptr;
    m_news = nullptr;
    // Admission outlives the listeners that were built with a pointer to it.
    delete m_admission;
    m_admission = nullptr;
    delete m_gate;
    m_gate = nullptr;
    // Prices are saved while both the feed and the store still exist, and before the desk is
    // deleted.
    saveFeedPrices();
    delete m_desk;
    m_desk = nullptr;
    m_feed.reset();
    m_bars.reset();
    m_store.reset();
    m_seed.reset();
    if (wasRunning)
        WriteLog(QStringLiteral("vantrel-server: stopped"));
}
