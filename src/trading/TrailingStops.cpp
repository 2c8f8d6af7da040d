/*
 * Moves the stop of open positions behind the market by a fixed number of pips, one trail per
 * position id, kept per account in a small JSON file. onTick marks a symbol only when one of its
 * trails is due. A zero-interval timer then runs checkSymbol, which picks the due trails and hands
 * each to checkBill. checkBill asks wantedStop for a stop at least a dUnit tighter and sends it
 * with a ModifyOrder that waits for its answer, at most once per trail every kMinIntervalMs.
 * CheckAll is run by a sweep timer and by a retry timer for changes that limit held back.
 */
#include "TrailingStops.h"

#include "foundation/AccountFile.h"
#include "foundation/Log.h"
#include "records/CustBills.h"
#include "records/PriceMath.h"
#include "records/Products.h"
#include "records/SymbolKey.h"
#include "trading/ClientTrading.h"

#include <QJsonArray>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace {
const QString kKind = QStringLiteral("trailing-stops");
constexpr double kPriceEpsilon = 1e-9;
} // namespace

TTrailingStops::TTrailingStops(TClientTrading &trading, QObject *parent) : QObject(parent), m_trading(trading)
{
    // Single shot with interval 0: it fires once the event loop is free, so a burst of ticks leads
    // to one check per marked symbol.
    m_checkTimer.setSingleShot(true);
    m_checkTimer.setInterval(0);
    connect(&m_checkTimer, &QTimer::timeout, this, [this] {
        // The sets are swapped out before checking, so symbols marked during the checks, by
        // markSymbol after a change or by ticks during ModifyOrder's wait, go into fresh sets for
        // the next run rather than the sets being walked.
        const QSet<TSymbolKey> keys = std::exchange(m_dirtyKeys, {});
        const QSet<QString> texts = std::exchange(m_dirtyTexts, {});
        for (TSymbolKey key : keys)
            checkSymbol(key, {});
        for (const QString &text : texts)
            checkSymbol(NoSymbolKey, text);
    });
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &TTrailingStops::CheckAll);
    // A stop changed by other hands (a window, another session) moves the triggers; the
    // sweep looks at every trail once a second.
    m_sweepTimer.setInterval(kMinIntervalMs);
    connect(&m_sweepTimer, &QTimer::timeout, this, &TTrailingStops::CheckAll);
    m_observer.OnTick = [this](TTickUpdateObserver &, const TTickRecord &tick) { onTick(tick); };
    m_observer.Idle = true; // until a trail is set
    // The tick container is taken from the facade at construction; without one no ticks arrive and
    // only the timers drive checks.
    if (m_trading.TickContainer)
        m_trading.TickContainer->AddFollower(&m_observer);
}

TTrailingStops::~TTrailingStops()
{
    if (m_trading.TickContainer)
        m_trading.TickContainer->RemoveFollower(&m_observer);
}

void TTrailingStops::SetStoreFile(const QString &fileName)
{
    // Loaded trails carry only their distance; their symbol is filled in by their first checkBill.
    m_storeFile = fileName;
    m_trails.clear();
    m_trailKeysValid = false;
    load();
    updateSweep();
}

bool TTrailingStops::SetTrail(const QString &billId, int pips, QString &msg)
{
    const TCustBillItem *position = m_trading.OpenBills ? m_trading.OpenBills->FindBill(billId) : nullptr;
    if (!position) {
        msg = m_trading.MessageText(30009, QStringLiteral("无效的订单，操作失败."));
        return false;
    }
    const TProductItem *product = m_trading.Products ? m_trading.Products->FindProduct(position->Symbol) : nullptr;
    if (!product || product->dUnit <= 0) {
        msg = m_trading.MessageText(30005, QStringLiteral("无效的商品品种."));
        return false;
    }
    // Example: StopPips 15 with dUnit 0.0001 and 5 digits makes the minimum 15 pips, shown as
    // 0.00150; a StopPips of 0 still needs 1 pip.
    const int minimum = std::max(product->StopPips, 1);
    if (pips < minimum) {
        msg = QStringLiteral("The trailing distance of %1 must be at least %2 pips (%3), the product's minimum stop distance.")
                  .arg(position->Symbol)
                  .arg(minimum)
                  .arg(QString::number(minimum * product->dUnit, 'f', std::max(product->Digit, 0)));
        return false;
    }
    // Setting a trail on a trailed position replaces its distance and clears its trigger but keeps
    // the state of a change that may be in flight.
    TTrail &trail = m_trails[position->BillId];
    m_trailKeysValid = false;
    trail.pips = pips;
    trail.trigger = 0;
    trail.symbol = position->Symbol;
    trail.symbolKey = SymbolKeyOf(trail.symbol);
    save();
    WriteLog(QStringLiteral("trailing: %1 (%2) trails at %3 pips").arg(position->BillId, position->Symbol).arg(pips));
    markSymbol(position->Symbol);
    updateSweep();
    return true;
}

void TTrailingStops::ClearTrail(const QString &billId)
{
    // The sweep and the tick observer keep running until the next CheckAll, whose updateSweep
    // stops them once no trail is left.
    if (m_trails.remove(billId) > 0) {
        m_trailKeysValid = false;
        save();
        WriteLog(QStringLiteral("trailing: %1 no longer trails").arg(billId));
    }
}

int TTrailingStops::TrailPips(const QString &billId) const
{
    const auto it = m_trails.constFind(billId);
    return it == m_trails.cend() ? 0 : it->pips;
}

QStringList TTrailingStops::TrailedBills() const
{
    // Sorted, so checks and the saved file follow a stable order; CheckAll walks this copy because
    // checkBill can erase trails.
    QStringList bills = m_trails.keys();
    bills.sort();
    return bills;
}

void TTrailingStops::onTick(const TTickRecord &tick)
{
    if (m_trails.isEmpty())
        return;
    // Cheap on every tick: a check is due when a trail of the symbol has not been looked
    // at yet, or the tick's closing price has reached the trail's trigger.
    const TTickSymbol symbol(tick);
    if (!m_trailKeysValid) {
        m_trailKeys.clear();
        m_unkeyedTrail = false;
        for (const TTrail &trail : std::as_const(m_trails)) {
            // A trail without a symbol, loaded and not yet checked, or without a key, may match
            // any tick, so it turns off the key filter below.
            if (trail.symbol.isEmpty() || trail.symbolKey == NoSymbolKey)
                m_unkeyedTrail = true;
            else
                m_trailKeys.insert(trail.symbolKey);
        }
        m_trailKeysValid = true;
    }
    if (!m_unkeyedTrail && symbol.key != NoSymbolKey && !m_trailKeys.contains(symbol.key))
        return; // no trail follows this symbol
    bool due = false;
    for (const TTrail &trail : std::as_const(m_trails)) {
        if (!trail.symbol.isEmpty() && !symbol.Matches(trail.symbol, trail.symbolKey))
            continue;
        if (trail.DueAt(tick.Bid, tick.Ask)) {
            due = true;
            break;
        }
    }
    // Nothing is marked while trading is impossible; the sweep picks the trails up again later.
    if (!due || !mayTrade())
        return;
    if (symbol.key == NoSymbolKey)
        m_dirtyTexts.insert(symbol.text);
    else
        m_dirtyKeys.insert(symbol.key);
    if (!m_checkTimer.isActive())
        m_checkTimer.start();
}

void TTrailingStops::CheckAll()
{
    for (const QString &billId : TrailedBills())
        checkBill(billId);
    updateSweep();
}

void TTrailingStops::updateSweep()
{
    m_observer.Idle = m_trails.isEmpty();
    if (m_trails.isEmpty())
        m_sweepTimer.stop();
    else if (!m_sweepTimer.isActive())
        m_sweepTimer.start();
}

bool TTrailingStops::mayTrade() const
{
    // checkBill dereferences OpenBills and Products right after this test, so both must be set.
    return m_trading.IsConnected() && m_trading.LoggedInKind != 0 && m_trading.OpenBills && m_trading.Products;
}

void TTrailingStops::markSymbol(const QString &symbol)
{
    const TSymbolKey key = SymbolKeyOf(symbol);
    if (key == NoSymbolKey)
        m_dirtyTexts.insert(symbol);
    else
        m_dirtyKeys.insert(key);
    m_checkTimer.start();
}

void TTrailingStops::checkSymbol(TSymbolKey key, const QString &text)
{
    if (!mayTrade())
        return;
    // The trails of the symbol that its newest tick calls for, and those whose position has
    // not been looked at yet.
    const TTickSymbol symbol(text, key);
    TTickRecord tick{};
    // The tick is looked up once, by the symbol of the first trail that names one, and reused for
    // the other trails of this symbol.
    std::optional<bool> priced; // the symbol's newest tick, looked up once
    QStringList bills;
    for (auto it = m_trails.cbegin(); it != m_trails.cend(); ++it) {
        if (!it->symbol.isEmpty() && !symbol.Matches(it->symbol, it->symbolKey))
            continue;
        if (!it->symbol.isEmpty() && !priced)
            priced = m_trading.TickContainer && m_trading.TickContainer->GetLastTick(it->symbol, tick);
        // A trail with a symbol and a tick is taken when DueAt says so; one without a symbol or
        // without a tick is taken unless its change is in flight or held back by the rate limit.
        if ((!it->symbol.isEmpty() && *priced) ? it->DueAt(tick.Bid, tick.Ask) : !it->inFlight && !it->waiting)
            bills << it.key();
    }
    // Bill ids are collected first because checkBill may erase trails, which would break a loop
    // over m_trails.
    for (const QString &billId : bills)
        checkBill(billId);
}

double TTrailingStops::wantedStop(const TCustBillItem &position, const TProductItem &product, int pips) const
{
    // The newest tick; before the first one, the prices the product list was loaded with.
    TTickRecord tick{};
    if (!m_trading.TickContainer || !m_trading.TickContainer->GetLastTick(position.Symbol, tick)) {
        tick.Bid = product.Bid;
        tick.Ask = product.Ask;
    }
    const double distance = pips * product.dUnit;
    const double close = position.IsBuy() ? tick.Bid : tick.Ask;
    if (close <= 0)
        return 0;
    // Rounded to the product's decimals away from the market, so the stop is never nearer
    // than the distance.
    const double scale = std::pow(10.0, std::clamp(product.Digit, 0, 10));
    // Example: a buy with bid 1.10237, 20 pips of 0.0001 and 5 digits gives floor(110037 + 1e-6) /
    // 100000 = 1.10037; the 1e-6 keeps a product like 110036.9999999 from losing a point.
    const double wanted = position.IsBuy() ? std::floor((close - distance) * scale + 1e-6) / scale
                                           : std::ceil((close + distance) * scale - 1e-6) / scale;
    if (wanted <= 0)
        return 0;
    if (position.Stop == 0)
        return wanted;
    // Only a stop at least a dUnit tighter is sent: with the stop at 1.10000 and dUnit 0.0001,
    // 1.10037 is returned but 1.10005 gives 0.
    const bool tighter = position.IsBuy() ? wanted >= position.Stop + product.dUnit - kPriceEpsilon
                                          : wanted <= position.Stop - product.dUnit + kPriceEpsilon;
    return tighter ? wanted : 0;
}

void TTrailingStops::checkBill(const QString &billId)
{
    auto it = m_trails.find(billId);
    if (it == m_trails.end() || it->inFlight)
        return;
    if (!mayTrade())
        return;
    // Cleared here and set again below only if the rate limit still holds the change back.
    it->waiting = false;
    const TCustBillItem *position = m_trading.OpenBills->FindBill(billId);
    if (!position) {
        // While the positions of a login are not all in yet, a missing one may still be open.
        if (!m_trading.OpenBills->Loaded())
            return;
        // Closed by the user, a stop or a limit: the trail has nothing left to follow.
        m_trails.erase(it);
        m_trailKeysValid = false;
        save();
        WriteLog(QStringLiteral("trailing: %1 is no longer open, its trail ended").arg(billId));
        emit TrailEnded(billId);
        return;
    }
    if (it->symbol != position->Symbol) {
        it->symbol = position->Symbol;
        it->symbolKey = SymbolKeyOf(it->symbol);
        m_trailKeysValid = false;
    }
    const TProductItem *product = m_trading.Products->FindProduct(position->Symbol);
    // Without a usable product the trail is kept and tried again on a later check.
    if (!product || product->dUnit <= 0)
        return;
    it->buy = position->IsBuy();
    const double wanted = wantedStop(*position, *product, it->pips);
    if (wanted == 0) {
        // The closing price at which the stop will have moved a dUnit (none without a stop).
        const double distance = it->pips * product->dUnit;
        // Example: a buy with stop 1.10000, dUnit 0.0001 and 20 pips gets trigger 1.10210, the bid
        // at which the wanted stop 1.10010 is a dUnit tighter.
        it->trigger = position->Stop == 0 ? 0
                      : it->buy           ? position->Stop + product->dUnit + distance - kPriceEpsilon
                                          : position->Stop - product->dUnit - distance + kPriceEpsilon;
        return;
    }
    it->trigger = 0;
    // A held-back change waits for the retry timer, set to the time remaining in the interval.
    if (it->sentOnce && it->lastSent.elapsed() < kMinIntervalMs) {
        it->waiting = true;
        scheduleRetry(int(kMinIntervalMs - it->lastSent.elapsed()));
        return;
    }

    TCustBillItem change;
    change.Assign(*position);
    const double oldStop = position->Stop;
    const QString symbol = position->Symbol;
    change.Stop = wanted;
    // Set before the waiting call so checks run during the wait leave this trail alone; the
    // iterator is looked up again afterwards since m_trails may have changed.
    it->inFlight = true;
    it->sentOnce = true;
    it->lastSent.start();
    ++m_changesSent;
    QString msg;
    QPointer<TTrailingStops> alive(this);
    // Waits for the answer; ticks, further checks and even our own end may happen meanwhile.
    const bool accepted = m_trading.ModifyOrder(change, msg);
    if (!alive)
        return;
    it = m_trails.find(billId);
    if (it != m_trails.end())
        it->inFlight = false;
    if (accepted) {
        // The local position takes the new stop at once, so the next wantedStop compares with it
        // instead of sending the same change again.
        if (TCustBillItem *now = m_trading.OpenBills->FindBill(billId))
            now->Stop = wanted;
        WriteLog(QStringLiteral("trailing: %1 stop %2 -> %3").arg(billId).arg(oldStop).arg(wanted));
        emit StopMoved(billId, oldStop, wanted);
    } else {
        WriteLog(QStringLiteral("trailing: %1 stop %2 -> %3 refused: %4").arg(billId).arg(oldStop).arg(wanted).arg(msg));
        emit ChangeRefused(billId, msg);
    }
    // The market may have moved on while the answer was awaited.
    markSymbol(symbol);
}

void TTrailingStops::scheduleRetry(int ms)
{
    // At least 1 ms; a sooner pending retry is kept and a later one brought forward, so the
    // earliest wins.
    const int wait = std::max(ms, 1);
    if (!m_retryTimer.isActive() || m_retryTimer.remainingTime() > wait)
        m_retryTimer.start(wait);
}

void TTrailingStops::load()
{
    if (m_storeFile.isEmpty())
        return;
    for (const QJsonValue &v : ReadAccountList(m_storeFile, kKind, kFileVersion, QStringLiteral("trails"))) {
        const QJsonObject o = v.toObject();
        const QString billId = o.value(QStringLiteral("bill")).toString();
        const int pips = o.value(QStringLiteral("pips")).toInt(0);
        // Entries without a bill id or a positive distance are logged and skipped; the product's
        // minimum is not checked here.
        if (billId.isEmpty() || pips <= 0) {
            WriteLog(QStringLiteral("trailing: an entry of %1 without bill or distance, ignored").arg(m_storeFile));
            continue;
        }
        // A repeated bill id keeps the last distance read.
        m_trails[billId].pips = pips;
        m_trailKeysValid = false;
    }
}

void TTrailingStops::save() const
{
    if (m_storeFile.isEmpty())
        return;
    QJsonArray trails;
    for (const QString &billId : TrailedBills())
        trails.append(QJsonObject{{QStringLiteral("bill"), billId}, {QStringLiteral("pips"), m_trails.value(billId).pips}});
    WriteAccountList(m_storeFile, kKind, kFileVersion, QStringLiteral("trails"), trails);
}
