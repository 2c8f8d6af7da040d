/*
 * Runs one vantrel-cli command against the trading, quote and chart-data servers and reports the
 * result as JSON lines on standard output, with errors also on standard error. Run builds the data
 * module, applies either the debug host or the distribution file and then the proxy, logs in and
 * loads the account, and only then dispatches on the command name. Each command returns an exit
 * code and reports errors through fail(). Waiting commands block on a TEventWait:
 * watchForInterrupt ends it on SIGINT or SIGTERM, TSilenceWatch ends it after a quiet spell, and
 * TReceiptWaiter and TLogoutSink turn facade callbacks into signals.
 */
#include "CliSession.h"

#include "CliJson.h"

#include "app/CloseAll.h"
#include "app/OrderBuilder.h"
#include "foundation/Codec.h"
#include "foundation/EventWait.h"
#include "foundation/RecordJson.h"
#include "foundation/ToolsUtils.h"
#include "market/ChartData.h"
#include "market/ChartSeries.h"
#include "records/PriceMath.h"
#include "trading/TrailingStops.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>

namespace {

void printJson(const QJsonValue &value)
{
    // One compact document per line, flushed at once, so a program reading the pipe sees each
    // event as it happens.
    const QByteArray text = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                            : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Only the signal handler writes it, by a single atomic store. A timer polls it, so TEventWait is
// never touched from inside the handler.
std::atomic<bool> interrupted{false};
void onSignal(int) { interrupted = true; }

// Ends the wait when the process is interrupted (Ctrl+C, SIGTERM).
void watchForInterrupt(TEventWait &wait, QObject *owner)
{
    // The flag is never reset, so once an interrupt has come, every later wait watched this way
    // ends at its first poll.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // The timer is owned by owner and its lambda holds wait by reference, so owner must be
    // destroyed before wait. Callers declare owner after the wait for this reason.
    auto *timer = new QTimer(owner);
    QObject::connect(timer, &QTimer::timeout, owner, [&wait] {
        if (interrupted)
            wait.Signal();
    });
    // Polled every 100 ms, so an interrupt can take up to that long to end the wait.
    timer->start(100);
}

// Ends a wait once nothing has been heard for the time: the command calls Heard() on
// every answer or datum. While paused (a link that is up and merely quiet) it does not count.
class TSilenceWatch
{
public:
    TSilenceWatch(TEventWait &wait, int timeoutMs, QObject *owner) : m_timeoutMs(timeoutMs)
    {
        m_clock.start();
        auto *timer = new QTimer(owner);
        QObject::connect(timer, &QTimer::timeout, owner, [this, &wait] {
            // Signals at most once. TimedOut is set before the wait is woken, so the caller sees
            // it as soon as Wait returns.
            if (!m_paused && m_clock.elapsed() > m_timeoutMs && !TimedOut) {
                TimedOut = true;
                wait.Signal();
            }
        });
        timer->start(100);
    }
    void Heard() { m_clock.restart(); }
    // Pausing or resuming restarts the clock, so a link that has just come back gets a full
    // timeout before silence counts.
    void Pause(bool paused)
    {
        m_paused = paused;
        m_clock.restart();
    }
    // The timeout is shown in seconds: 2500 ms reads as 2.5 s.
    QString Text() const { return QStringLiteral("nothing arrived for %1 s").arg(m_timeoutMs / 1000.0); }
    bool TimedOut = false;

private:
    QElapsedTimer m_clock;
    int m_timeoutMs;
    bool m_paused = false;
};

// Waits for the receipt of one order.
class TReceiptWaiter : public TReceiptTarget
{
public:
    // Keeps only the latest receipt; a second one overwrites the first.
    void OrderReceipt(qint16 code, const TOrderReceipt &receipt) override
    {
        Code = code;
        Receipt = receipt;
        Arrived.Signal();
    }
    qint16 Code = 0;
    TOrderReceipt Receipt;
    TEventWait Arrived;
};

// Receives the server's logout notice.
class TLogoutSink : public QObject
{
public:
    explicit TLogoutSink(TEventWait &wait) : m_wait(wait) {}
    // Consumes the logout event by returning true and passes every other event on to QObject.
    bool event(QEvent *e) override
    {
        if (e->type() == TClientTrading::ServerLogoutEvent) {
            LoggedOut = true;
            m_wait.Signal();
            return true;
        }
        return QObject::event(e);
    }
    bool LoggedOut = false;
private:
    TEventWait &m_wait;
};

// One line on standard error and one JSON line on standard output for a link that went
// down or came back.
void printLinkEvent(const char *link, bool up)
{
    QJsonObject o;
    o.insert("event", "link");
    o.insert("state", up ? "restored" : "lost");
    printJson(o);
    std::fprintf(stderr, "vantrel-cli: %s link %s\n", link, up ? "restored" : "lost");
}

// Why lots is not a whole number of the account's lot unit (naming the nearest quantities
// that are), or nothing.
QString lotsProblem(double lots, double unitLots)
{
    // Quantities of zero or less get no message here and are left to the order checks.
    if (lots <= 0)
        return {}; // refused as an invalid quantity by the order checks
    if (unitLots <= 0)
        return QStringLiteral("the account has no lot unit");
    // The division is done in long double to keep rounding error small in the ratio.
    const double units = double(static_cast<long double>(lots) / static_cast<long double>(unitLots));
    const double whole = std::round(units);
    // Accepts a ratio within a relative 1e-9 of a whole number of at least 1. Example: unit 0.1
    // and 0.25 lots give 2.5 units, so the message offers 0.2 or 0.3. With 0.05 lots, 0.5 units
    // round down to 0, so only 0.1 is offered.
    if (whole >= 1 && std::fabs(units - whole) <= 1e-9 * std::max(1.0, whole))
        return {};
    const auto text = [&](double n) { return QString::number(n * unitLots, 'g', 12); };
    // above is never below 1, so a quantity smaller than one unit still names the single unit.
    const double below = std::floor(units), above = std::max(1.0, std::ceil(units));
    const QString nearest = below >= 1 && below != above
        ? QStringLiteral("%1 or %2").arg(text(below), text(above)) : text(above);
    return QStringLiteral("%1 lots is not a whole number of the account's lot unit %2; the nearest allowed quantities are %3")
        .arg(QString::number(lots, 'g', 12), text(1), nearest);
}

} // namespace

bool ParseProxyUrl(const QString &text, int &type, QString &host, int &port, QString &user, QString &password)
{
    // The scheme, compared without case, sets type: http 1, socks4 2, socks5 3, and any other
    // scheme fails. type is written before the host and port are checked, so a failure later on
    // can leave it changed while the other outputs stay untouched.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http"))
        type = 1;
    else if (scheme == QLatin1String("socks4"))
        type = 2;
    else if (scheme == QLatin1String("socks5"))
        type = 3;
    else
        return false;
    // QUrl gives -1 for a missing port, so a URL without a port fails.
    if (!url.isValid() || url.host().isEmpty() || url.port() <= 0)
        return false;
    host = url.host();
    port = url.port();
    user = url.userName();
    password = url.password();
    return true;
}

TCliSession::TCliSession(const TCliOptions &options)
    : m_opt(options)
{
}

TCliSession::~TCliSession() = default;

// Prints the error object on standard output and the message on standard error, and returns the
// code so callers can write return fail(...).
int TCliSession::fail(TExit code, const QString &message)
{
    QJsonObject o;
    o.insert("error", message);
    o.insert("exit", int(code));
    printJson(o);
    std::fprintf(stderr, "vantrel-cli: %s\n", qPrintable(message));
    return code;
}

bool TCliSession::applyProxy()
{
    // Without --proxy the configured proxy settings stay as they are.
    if (m_opt.proxy.isEmpty())
        return true;
    TClientConfig &c = m_dm->Config;
    return ParseProxyUrl(m_opt.proxy, c.ProxyIs, c.ProxyHost, c.ProxyPort, c.ProxyUser, c.ProxyPassword);
}

int TCliSession::Run()
{
    TAppDM::TOptions options;
    options.distributionFile = m_opt.dst;
    // A --host switches to debug mode. The distribution file is then not required, and the hosts
    // and ports come from the options, with the history host defaulting to the trading host.
    options.debugMode = !m_opt.host.isEmpty();
    m_dm = std::make_unique<TAppDM>(options);
    if (!options.debugMode && !m_dm->DistributionLoaded())
        return fail(ExitBadArguments, QStringLiteral("the distribution file is unusable: ") + m_dm->DistributionError());
    if (options.debugMode) {
        m_dm->Config.QRV_Host = m_opt.host;
        m_dm->Config.Trade_Port = m_opt.port;
        m_dm->Config.Tick_Port = m_opt.tickPort;
        m_dm->Config.TickCenter_Host = m_opt.historyHost.isEmpty() ? m_opt.host : m_opt.historyHost;
        m_dm->Config.TickCenter_Port = m_opt.historyPort;
    }
    if (!applyProxy())
        return fail(ExitBadArguments, QStringLiteral("bad --proxy address: ") + m_opt.proxy);
    // Applied to the facade before login, so the login requests use it as well.
    m_dm->Trading.ResponseTimeout = m_opt.timeoutMs;

    // Every command needs a logged-in session with its account loaded, so an unknown command name
    // is reported only after a successful login.
    const int rc = login();
    if (rc != ExitOk)
        return rc;
    const QString &cmd = m_opt.command;
    if (cmd == QLatin1String("login"))
        return printAccount();
    if (cmd == QLatin1String("positions")) {
        printJson(ListJson(m_dm->OpenBills, m_dm->Products));
        return ExitOk;
    }
    if (cmd == QLatin1String("pending")) {
        printJson(ListJson(m_dm->PendBills, m_dm->Products));
        return ExitOk;
    }
    if (cmd == QLatin1String("products")) {
        printJson(ListJson(m_dm->Products, m_dm->Products));
        return ExitOk;
    }
    if (cmd == QLatin1String("history"))
        return history();
    if (cmd == QLatin1String("quotes"))
        return quotes();
    if (cmd == QLatin1String("bars"))
        return bars();
    if (cmd == QLatin1String("chart"))
        return chart();
    if (cmd == QLatin1String("buy") || cmd == QLatin1String("sell"))
        return order();
    if (cmd == QLatin1String("close"))
        return close();
    if (cmd == QLatin1String("modify"))
        return modify();
    if (cmd == QLatin1String("cancel"))
        return cancel();
    if (cmd == QLatin1String("watch"))
        return watch();
    if (cmd == QLatin1String("trail"))
        return trail();
    if (cmd == QLatin1String("close-all"))
        return closeAll();
    return fail(ExitBadArguments, QStringLiteral("unknown command ") + cmd);
}

int TCliSession::login()
{
    int line = 0, server = 0;
    QString msg;
    // The network error id means no server was reached, and any other refusal is a refused login.
    // A failed account load is judged by whether the link is still up.
    if (!m_dm->Login(m_opt.user, m_opt.password, m_opt.live ? 1 : 0, line, server, msg))
        return fail(m_dm->LastErrorId == trade::NetworkErrorId ? ExitNoServer : ExitRefused, msg);
    if (!m_dm->LoadAccount(msg))
        return fail(m_dm->Trading.IsConnected() ? ExitRefused : ExitNoServer, msg);
    return ExitOk;
}

int TCliSession::printAccount()
{
    // Recalculated first so the printed figures and the risk ratio are current. RiskRatio is added
    // after CustomerJson, hence the second rounding.
    m_dm->Customer.RecalcAccount(false);
    QJsonObject o = CustomerJson(m_dm->Customer);
    o.insert("RiskRatio", m_dm->Customer.RiskRatio());
    RoundFigures(o, -1);
    printJson(o);
    return ExitOk;
}

int TCliSession::history()
{
    const QDate from = QDate::fromString(m_opt.from, Qt::ISODate);
    const QDate to = QDate::fromString(m_opt.to, Qt::ISODate);
    if (!from.isValid() || !to.isValid() || to < from)
        return fail(ExitBadArguments, QStringLiteral("--from and --to must be dates YYYY-MM-DD, --from not after --to"));
    // Runs from midnight of --from to midnight after --to, so the --to day counts in full. With
    // --from equal to --to, the range covers one whole day.
    const double start = ToDelphiDateTime(QDateTime(from, QTime(0, 0)));
    const double end = ToDelphiDateTime(QDateTime(to.addDays(1), QTime(0, 0)));
    if (!m_dm->Trading.QueryHistoryRange(m_dm->Customer.CustId, 0, m_dm->History, start, end))
        return fail(m_dm->Trading.IsConnected() ? ExitRefused : ExitNoServer,
                    m_dm->Trading.MessageText(10001, QStringLiteral("未知的错误.")));
    printJson(ListJson(m_dm->History, m_dm->Products));
    return ExitOk;
}

int TCliSession::quotes()
{
    TEventWait done;
    QObject owner;
    // Silence uses the same timeout as server responses.
    TSilenceWatch silence(done, m_opt.timeoutMs, &owner);
    int printed = 0;
    TTickUpdateObserver observer;
    observer.OnTick = [&](TTickUpdateObserver &, const TTickRecord &tick) {
        silence.Heard();
        // One packet may carry more ticks than are still wanted.
        if (m_opt.count > 0 && printed >= m_opt.count)
            return;
        printJson(TickJson(tick, m_dm->Products));
        // With count 0 the second condition never holds, so the run ends only by its time limit,
        // an interrupt or silence.
        if (++printed >= m_opt.count && m_opt.count > 0)
            done.Signal();
    };
    // Observers are registered and the follower added before quotes start, so the first ticks are
    // not missed.
    m_dm->RegisterTickObservers();
    m_dm->TickContainer.AddFollower(&observer);
    m_dm->StartQuotes(true);
    TIPClientX &link = m_dm->TickContainer.Connection();
    // If the quote link is not connected right after StartQuotes, the follower is removed and the
    // command fails at once.
    if (!link.IsConnected()) {
        m_dm->TickContainer.RemoveFollower(&observer);
        return fail(ExitNoServer, m_dm->Trading.NetworkErrorText());
    }
    // The quote link reconnects by itself; every loss and return is reported.
    bool linkUp = true;
    // linkUp lets each change print once: a repeated disconnect or connect is not reported again.
    link.OnDisconnected = [&](TIPClientBase *, const QString &, int) {
        if (linkUp)
            printLinkEvent("quote", false);
        linkUp = false;
    };
    link.OnConnected = [&](TIPClientBase *, const QString &, int) {
        if (!linkUp)
            printLinkEvent("quote", true);
        linkUp = true;
    };
    watchForInterrupt(done, &owner);
    // --seconds if given. Otherwise 24 hours when a count is set, since the count or silence
    // usually ends it sooner, and 10 s with no count.
    const int limitMs = m_opt.seconds > 0 ? int(m_opt.seconds * 1000) : (m_opt.count > 0 ? 24 * 3600 * 1000 : 10000);
    done.Wait(limitMs);
    // The callbacks hold locals by reference, so they are cleared before those locals go out of
    // scope.
    link.OnDisconnected = nullptr;
    link.OnConnected = nullptr;
    m_dm->TickContainer.RemoveFollower(&observer);
    m_dm->StartQuotes(false);
    // A link that is down wins over silence, and silence over an empty run, so only one reason is
    // reported.
    if (!linkUp)
        return fail(ExitNoServer, QStringLiteral("the quote link was down when the command ended: ") + m_dm->Trading.NetworkErrorText());
    if (silence.TimedOut)
        return fail(ExitNoServer, QStringLiteral("no quotes: ") + silence.Text());
    if (printed == 0)
        return fail(ExitNoServer, QStringLiteral("no quotes arrived"));
    return ExitOk;
}

// Fetches the bar history of a product through the chart's own bar store, optionally
// extends it by live ticks, then prints the bars as the chart receives them.
int TCliSession::fetchHistory(TChartDataContainer &store, const TProductItem &product, int period)
{
    const TClientConfig &config = m_dm->Config;
    // The options override the configured history host and port. A port of 0 or less falls back to
    // the configuration.
    store.Host = m_opt.historyHost.isEmpty() ? config.TickCenter_Host : m_opt.historyHost;
    store.Port = m_opt.historyPort > 0 ? m_opt.historyPort : config.TickCenter_Port;
    ApplyProxy(config, store);
    store.DayCutOff = TAppDM::DayCutOff();
    store.TickSymbol = product.Symbol;
    // Data is requested under DSymbol when the product has one, while TickSymbol stays the trading
    // symbol so live ticks still match.
    const QString dataSymbol = product.DSymbol.isEmpty() ? product.Symbol : product.DSymbol;
    store.SetRequest(dataSymbol, period, product.Digit, m_dm->SysParams.GetServerTimeZone());
    const QString where = QStringLiteral("%1:%2").arg(store.Host).arg(store.Port);

    TEventWait loaded;
    store.OnHistoryLoaded = [&loaded](TChartDataContainer *) { loaded.Signal(); };
    if (!store.RequestHistory())
        return fail(ExitNoServer, QStringLiteral("the chart-data server %1 did not answer").arg(where));
    QObject owner;
    watchForInterrupt(loaded, &owner);
    // Fails on a timeout, and also when the wait ends by interrupt or signal without a loaded
    // history.
    if (!loaded.Wait(m_opt.timeoutMs) || !store.HistoryLoaded())
        return fail(ExitNoServer, QStringLiteral("no bar history for %1 %2 from %3")
                                      .arg(dataSymbol, chartbars::PeriodCaption(period), where));
    return ExitOk;
}

int TCliSession::bars()
{
    if (!chartbars::IsChartPeriod(m_opt.period))
        return fail(ExitBadArguments, QStringLiteral("PERIOD must be one of 1, 5, 15, 30, 60, 240, 1440, 10080, 43200 (minutes)"));
    // Negative values are refused here. Zero means no limit for --count and no live following for
    // --follow.
    if (m_opt.count < 0 || m_opt.follow < 0)
        return fail(ExitBadArguments, QStringLiteral("--count and --follow must not be negative"));
    const TProductItem *product = m_dm->Products.FindProduct(m_opt.symbol);
    if (!product)
        return fail(ExitRefused, m_dm->Trading.MessageText(30005, QStringLiteral("无效的商品品种.")));

    TChartDataContainer store;
    if (const int rc = fetchHistory(store, *product, m_opt.period); rc != ExitOk)
        return rc;
    QObject owner;

    // Live ticks are applied to the store for --follow seconds before printing. Silence ends this
    // early with an error.
    if (m_opt.follow > 0) {
        TEventWait done;
        TSilenceWatch silence(done, m_opt.timeoutMs, &owner);
        TTickUpdateObserver follower;
        follower.OnTick = [&](TTickUpdateObserver &, const TTickRecord &tick) {
            silence.Heard();
            store.ApplyTick(tick);
        };
        m_dm->RegisterTickObservers();
        m_dm->TickContainer.AddFollower(&follower);
        m_dm->StartQuotes(true);
        watchForInterrupt(done, &owner);
        done.Wait(int(m_opt.follow * 1000));
        m_dm->TickContainer.RemoveFollower(&follower);
        m_dm->StartQuotes(false);
        if (silence.TimedOut)
            return fail(ExitNoServer, QStringLiteral("no quotes to follow: ") + silence.Text());
    }

    // One line per bar, oldest first, the fields in the chart's series order.
    TChartSeries series;
    // count limits the series. With 0 the store's load capacity is used.
    BuildChartSeries(store, series, m_opt.count > 0 ? m_opt.count : TChartDataContainer::kChartLoadCapacity);
    const auto &v = series.values;
    // Prices in their product's digits, as everywhere in vantrel-cli.
    auto number = [digits = product->Digit](double x, bool price) {
        return QByteArray::number(price ? RoundTo(x, digits) : x, 'g', QLocale::FloatingPointShortest);
    };
    // CSV gives a header and comma-separated values. Otherwise each bar is a JSON object keyed by
    // kNames.
    QByteArray text = m_opt.csv ? QByteArray("date,time,open,high,low,close\n") : QByteArray();
    for (int i = 0; i < series.Count(); ++i) {
        if (!m_opt.csv)
            text += '{';
        for (size_t k = 0; k < v.size(); ++k) {
            if (k > 0)
                text += ',';
            if (!m_opt.csv)
                text += '"' + QByteArray(TChartSeries::kNames[k]) + "\":";
            text += number(v[k][size_t(i)], k >= TChartSeries::Open);
        }
        text += m_opt.csv ? "\n" : "}\n";
    }
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
    return ExitOk;
}

int TCliSession::waitReceipt(const TCustBillItem &order, bool closing)
{
    TReceiptWaiter waiter;
    // The target is set before sending so that a fast receipt is not dropped. It is cleared on
    // every path, so the facade never keeps the local waiter after return.
    m_dm->Trading.ReceiptTarget = &waiter;
    QString msg;
    const bool sent = closing ? m_dm->Trading.CloseOrder(order, msg) : m_dm->Trading.OpenOrder(order, msg);
    if (!sent) {
        m_dm->Trading.ReceiptTarget = nullptr;
        return fail(ExitNoServer, msg);
    }
    const bool arrived = waiter.Arrived.Wait(m_opt.timeoutMs);
    m_dm->Trading.ReceiptTarget = nullptr;
    if (!arrived)
        return fail(ExitNoServer, m_dm->Trading.NetworkErrorText());
    const TOrderReceipt &r = waiter.Receipt;
    QJsonObject o;
    o.insert("BillId", r.BillId);
    o.insert("Price", r.Price);
    // Only BillId and Price are in the object at this point, so only the price is rounded, with
    // the digits of the order's symbol.
    RoundFigures(o, PriceDigits(m_dm->Products, order.Symbol));
    o.insert("Status", r.Status);
    o.insert("ResultId", r.ResultId);
    o.insert("Code", waiter.Code);
    // Empty for a completed receipt; otherwise the server text for ResultId, or the generic error.
    o.insert("Message", r.Done() ? QString() : m_dm->Trading.MessageText(r.ResultId, QStringLiteral("交易发生未知错误.")));
    printJson(o);
    if (!r.Done()) {
        std::fprintf(stderr, "vantrel-cli: %s\n", qPrintable(o.value("Message").toString()));
        return ExitRefused;
    }
    return ExitOk;
}

int TCliSession::order()
{
    // --stop-order and --limit-order need a non-zero entry. An entry alone also makes the order
    // pending, and BuildOrder decides its type.
    const bool pendingType = m_opt.stopOrder || m_opt.limitOrder;
    if (pendingType && m_opt.entry == 0)
        return fail(ExitBadArguments, QStringLiteral("--stop-order and --limit-order need --entry PRICE"));
    TProductItem *product = m_dm->Products.FindProduct(m_opt.symbol);
    if (!product)
        return fail(ExitRefused, m_dm->Trading.MessageText(30005, QStringLiteral("无效的商品品种.")));
    if (const QString why = lotsProblem(m_opt.qty, m_dm->Customer.UnitLots()); !why.isEmpty())
        return fail(ExitBadArguments, why);

    // A fresh price: follow the quotes until the product has been ticked (or 3 s passed).
    m_dm->RegisterTickObservers();
    // The product's last tick time before quotes start. Any tick that changes it ends the wait,
    // and otherwise the order is built after 3 s from whatever price is held.
    const int before = product->LastTickTime;
    m_dm->StartQuotes(true);
    TEventWait ticked;
    TTickUpdateObserver observer;
    observer.OnTick = [&](TTickUpdateObserver &, const TTickRecord &) {
        if (product->LastTickTime != before)
            ticked.Signal();
    };
    m_dm->TickContainer.AddFollower(&observer);
    ticked.Wait(3000);
    m_dm->TickContainer.RemoveFollower(&observer);

    TOrderRequest request;
    request.sell = m_opt.command == QLatin1String("sell");
    request.lots = m_opt.qty;
    request.stop = m_opt.stop;
    request.limit = m_opt.limit;
    request.entry = m_opt.entry;
    request.pending = m_opt.entry != 0;
    TCustBillItem bill;
    BuildOrder(request, m_dm->Customer, *product, bill);
    // BuildOrder sets stype from the entry's side of the price. If it is not ES for a stop or EL
    // for a limit, the entry is on the wrong side. A buy stop or sell limit needs an entry above
    // the price, and a sell stop or buy limit one below.
    if (m_opt.stopOrder || m_opt.limitOrder) {
        const QString wanted = m_opt.stopOrder ? QStringLiteral("ES") : QStringLiteral("EL");
        if (bill.stype != wanted)
            return fail(ExitRefused, QStringLiteral("a %1 %2 order must be placed %3 the current price %4")
                                         .arg(request.sell ? QStringLiteral("sell") : QStringLiteral("buy"),
                                              m_opt.stopOrder ? QStringLiteral("stop") : QStringLiteral("limit"),
                                              (request.sell == m_opt.stopOrder) ? QStringLiteral("below") : QStringLiteral("above"))
                                         .arg(bill.Price));
    }
    // Each field the checks reject has its own refusal message. None goes on to send the order.
    switch (ValidateOrder(bill, *product)) {
    case TOrderField::None: break;
    case TOrderField::Quantity: return fail(ExitRefused, m_dm->Trading.MessageText(30007, QStringLiteral("无效的交易数量.")));
    case TOrderField::Stop: return fail(ExitRefused, QStringLiteral("the stop price %1 is too close to the price").arg(bill.Stop));
    case TOrderField::Limit: return fail(ExitRefused, QStringLiteral("the limit price %1 is too close to the price").arg(bill.Limit));
    case TOrderField::Entry: return fail(ExitRefused, QStringLiteral("the entry price %1 is too close to the current price").arg(bill.OpenPrice));
    }
    return waitReceipt(bill, false);
}

TCustBillItem *TCliSession::findBill(const QString &billId, bool &pending)
{
    // Open bills are searched first. pending is set before the pending lookup, so it is also true
    // when neither list has the id.
    pending = false;
    if (TCustBillItem *b = m_dm->OpenBills.FindBill(billId))
        return b;
    pending = true;
    return m_dm->PendBills.FindBill(billId);
}

int TCliSession::close()
{
    bool pending = false;
    TCustBillItem *position = findBill(m_opt.billId, pending);
    // Only open positions can be closed. A pending order or an unknown id is refused.
    if (!position || pending)
        return fail(ExitRefused, m_dm->Trading.MessageText(30009, QStringLiteral("无效的订单，操作失败.")));
    const double unitLots = m_dm->Customer.UnitLots();
    // The open quantity in lots is the units still open times the lot unit. Example: Qty 5,
    // CloseQty 2 and unit 0.1 give 0.3 lots.
    const double openLots = (position->Qty - position->CloseQty) * unitLots;
    // Without --qty the whole open quantity is closed, and the lot check runs only for an explicit
    // quantity.
    const double lots = m_opt.qty > 0 ? m_opt.qty : openLots;
    if (m_opt.qty > 0) {
        if (const QString why = lotsProblem(lots, unitLots); !why.isEmpty())
            return fail(ExitBadArguments, why);
    }
    // The 1e-9 margin lets a quantity that equals the open lots pass despite rounding.
    if (lots <= 0 || lots > openLots + 1e-9)
        return fail(ExitRefused, m_dm->Trading.MessageText(30007, QStringLiteral("无效的交易数量.")));
    TCustBillItem request;
    BuildCloseRequest(*position, lots, unitLots, 0, request);
    // The request built from the lots may still hold no units, which is refused before sending.
    if (request.Qty <= 0)
        return fail(ExitRefused, m_dm->Trading.MessageText(30007, QStringLiteral("无效的交易数量.")));
    return waitReceipt(request, true);
}

int TCliSession::modify()
{
    bool pending = false;
    TCustBillItem *bill = findBill(m_opt.billId, pending);
    if (!bill)
        return fail(ExitRefused, m_dm->Trading.MessageText(30009, QStringLiteral("无效的订单，操作失败.")));
    // Edits go to this copy. This method does not change the stored bill.
    TCustBillItem changed(*bill);
    changed.Assign(*bill);
    // 0 means the option was not given, so a stop or limit cannot be set to 0 here.
    if (m_opt.stop != 0)
        changed.Stop = m_opt.stop;
    if (m_opt.limit != 0)
        changed.Limit = m_opt.limit;
    if (m_opt.price != 0) {
        if (!pending)
            return fail(ExitBadArguments, QStringLiteral("--price changes pending orders only"));
        changed.OpenPrice = m_opt.price;
    }
    QString msg;
    if (!m_dm->Trading.ModifyOrder(changed, msg))
        return fail(m_dm->Trading.IsConnected() ? ExitRefused : ExitNoServer, msg);
    QJsonObject o = RecordJson(changed, m_dm->Products);
    // A constant done status, set once ModifyOrder has succeeded; no receipt is read.
    o.insert("Status", int(TOrderReceipt::StatusDone));
    printJson(o);
    return ExitOk;
}

int TCliSession::cancel()
{
    bool pending = false;
    TCustBillItem *bill = findBill(m_opt.billId, pending);
    // Only pending orders can be cancelled.
    if (!bill || !pending)
        return fail(ExitRefused, m_dm->Trading.MessageText(30009, QStringLiteral("无效的订单，操作失败.")));
    QString msg;
    if (!m_dm->Trading.CancelOrder(*bill, msg))
        return fail(m_dm->Trading.IsConnected() ? ExitRefused : ExitNoServer, msg);
    QJsonObject o;
    o.insert("BillId", bill->BillId);
    o.insert("Status", int(TOrderReceipt::StatusDone));
    printJson(o);
    return ExitOk;
}

int TCliSession::watch()
{
    TEventWait done;
    TLogoutSink sink(done);
    QObject owner;
    // A quiet account pushes nothing for a long time: only a trading link that stays
    // down counts as silence.
    TSilenceWatch silence(done, m_opt.timeoutMs, &owner);
    // Paused at the start because the link is up after login. OnLinkState resumes counting when
    // the link goes down and pauses again when it returns.
    silence.Pause(true);
    TClientTrading &t = m_dm->Trading;
    t.MainWindow = &sink;
    const auto event = [](const char *name, const QJsonValue &items) {
        QJsonObject o;
        o.insert("event", QString::fromLatin1(name));
        o.insert("items", items);
        printJson(o);
    };
    const TProducts &products = m_dm->Products;
    // Each update prints the whole current list, not a difference.
    t.OnBillsUpdated = [&](TClientTrading *) { event("positions", ListJson(m_dm->OpenBills, products)); };
    t.OnPendingUpdated = [&](TClientTrading *) { event("pending", ListJson(m_dm->PendBills, products)); };
    t.OnHistoryUpdated = [&](TClientTrading *) { event("history", ListJson(m_dm->History, products)); };
    t.OnMailsUpdated = [&](TClientTrading *) { event("mails", CollectionToJson(m_dm->Mails)); };
    t.OnProductsUpdated = [&](TClientTrading *) { event("products", ListJson(products, products)); };
    t.OnCustomerUpdated = [&](TClientTrading *) { event("customer", CustomerJson(m_dm->Customer)); };
    t.OnLinkState = [&](TClientTrading *, bool up, bool reloggedIn) {
        silence.Pause(up);
        printLinkEvent("trading", up);
        if (up && !reloggedIn)
            std::fprintf(stderr, "vantrel-cli: the server did not take the session back after the reconnect\n");
    };
    t.OnCompanyUpdated = [&](TClientTrading *) { event("company", RecordToJson(m_dm->Company)); };
    t.OnNotice = [&](TClientTrading *, QByteArrayView data) {
        QJsonObject o;
        o.insert("event", "notice");
        o.insert("text", Codec::FromCP936(data.toByteArray()));
        printJson(o);
    };
    // Sent only after every callback is set.
    t.SendReady();
    watchForInterrupt(done, &owner);
    // Waits in 24-hour chunks until a logout, an interrupt or silence signals done.
    while (!done.Wait(24 * 3600 * 1000)) {
    }
    if (sink.LoggedOut) {
        QJsonObject o;
        o.insert("event", "logout");
        printJson(o);
    }
    t.MainWindow = nullptr;
    t.OnLinkState = nullptr;
    if (silence.TimedOut)
        return fail(ExitNoServer, QStringLiteral("the trading link stayed down: ") + silence.Text());
    return ExitOk;
}

int TCliSession::trail()
{
    TClientTrading &t = m_dm->Trading;
    m_dm->RegisterTickObservers();
    // The trail of this run only: the desk's own trails (kept per account) are not touched.
    TTrailingStops trails(t);
    QString msg;
    if (!trails.SetTrail(m_opt.billId, m_opt.pips, msg))
        return fail(ExitRefused, msg);
    const auto event = [](const char *name, const QString &billId) {
        QJsonObject o;
        o.insert("event", QString::fromLatin1(name));
        o.insert("BillId", billId);
        return o;
    };
    const TCustBillItem *position = m_dm->OpenBills.FindBill(m_opt.billId);
    // An id not among the open bills falls back to 5 digits for rounding.
    const int digits = position ? PriceDigits(m_dm->Products, position->Symbol) : 5;
    QJsonObject started = event("trail", m_opt.billId);
    started.insert("pips", m_opt.pips);
    started.insert("Stop", position ? position->Stop : 0);
    RoundFigures(started, digits);
    printJson(started);

    TEventWait done;
    QObject owner;
    // Each handler uses owner as its context object, so the connections end when owner goes out of
    // scope.
    QObject::connect(&trails, &TTrailingStops::StopMoved, &owner, [&](const QString &billId, double from, double to) {
        QJsonObject o = event("stop", billId);
        o.insert("from", from);
        o.insert("Stop", to);
        RoundFigures(o, digits);
        printJson(o);
    });
    QObject::connect(&trails, &TTrailingStops::ChangeRefused, &owner, [&](const QString &billId, const QString &why) {
        QJsonObject o = event("refused", billId);
        o.insert("Message", why);
        printJson(o);
        std::fprintf(stderr, "vantrel-cli: %s\n", qPrintable(why));
    });
    QObject::connect(&trails, &TTrailingStops::TrailEnded, &owner, [&](const QString &billId) {
        printJson(event("ended", billId));
        done.Signal();
    });
    // A trail waits for prices as long as they may take: only a trading link that stays
    // down counts as silence.
    TSilenceWatch silence(done, m_opt.timeoutMs, &owner);
    // Paused from the start, as in watch: counting runs only while the trading link is down.
    silence.Pause(true);
    t.OnLinkState = [&](TClientTrading *, bool up, bool) {
        silence.Pause(up);
        printLinkEvent("trading", up);
    };
    m_dm->StartQuotes(true);
    watchForInterrupt(done, &owner);
    if (m_opt.seconds > 0) {
        // std::min with 2e9 keeps the milliseconds within int range.
        done.Wait(int(std::min(m_opt.seconds * 1000.0, 2e9)));
    } else {
        while (!done.Wait(24 * 3600 * 1000)) {
        }
    }
    t.OnLinkState = nullptr;
    m_dm->StartQuotes(false);
    if (silence.TimedOut)
        return fail(ExitNoServer, QStringLiteral("the trading link stayed down: ") + silence.Text());
    return ExitOk;
}

int TCliSession::closeAll()
{
    TCloseAll closer(m_dm->Trading);
    // The command's symbol option is passed to Run, and the results come back with one entry per
    // bill.
    const QList<TCloseAll::TResult> results = closer.Run(m_opt.symbol, m_opt.timeoutMs);
    QJsonArray items;
    for (const TCloseAll::TResult &r : results) {
        QJsonObject o;
        o.insert("BillId", r.BillId);
        o.insert("Symbol", r.Symbol);
        o.insert("Closed", r.Closed);
        // A closed bill reports its price, and any other bill its message.
        if (r.Closed)
            o.insert("Price", r.Price);
        else
            o.insert("Message", r.Message);
        RoundFigures(o, PriceDigits(m_dm->Products, r.Symbol));
        items.append(o);
    }
    printJson(items);
    // The full list is printed first. Any bill left open then gives a refused exit, or a no-server
    // exit if the link is down.
    if (!TCloseAll::AllClosed(results))
        return fail(m_dm->Trading.IsConnected() ? ExitRefused : ExitNoServer, TCloseAll::Summary(results));
    return ExitOk;
}
