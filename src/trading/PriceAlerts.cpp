/*
 * Keeps the account's price alerts in a list, follows the quote container's ticks and marks an
 * alert fired when its bid or ask reaches the level. Add and MoveLevel pass a level through arm,
 * which rounds it and refuses one the last price has already reached. Each change of the list or
 * of an alert's Fired flag is followed by reindex, save and Changed, in that order. onTick looks
 * only at the indexed active alerts of the tick's symbol, so the index must be rebuilt after every
 * such change. The store file is read once by SetStoreFile and rewritten in full after each
 * change.
 */
#include "PriceAlerts.h"

#include "foundation/AccountFile.h"
#include "foundation/Log.h"
#include "records/PriceMath.h"
#include "records/Products.h"
#include "records/SymbolKey.h"

#include <QDateTime>
#include <QJsonArray>

namespace {
const QString kKind = QStringLiteral("price-alerts");
} // namespace

QString TPriceAlert::Description(int digits) const
{
    // Negative digits give 0 decimals; with digits 5 an ask-below alert on EURUSD at 1.1 reads
    // "EURUSD ask below 1.10000".
    return QStringLiteral("%1 %2 %3 %4")
        .arg(Symbol, Price == TAlertPrice::Bid ? QStringLiteral("bid") : QStringLiteral("ask"),
             Direction == TAlertDirection::Above ? QStringLiteral("above") : QStringLiteral("below"),
             QString::number(Level, 'f', std::max(digits, 0)));
}

bool TPriceAlert::ReachedBy(double price) const
{
    // A price of 0 or less means no quote on that side, so it never fires an alert in either
    // direction.
    if (price <= 0)
        return false;
    // Both bounds are inclusive: an above alert at 1.10250 fires on a price of exactly 1.10250,
    // and so does a below alert.
    return Direction == TAlertDirection::Above ? price >= Level : price <= Level;
}

TPriceAlerts::TPriceAlerts(TTickContainer &quotes, const TProducts *products, QObject *parent)
    : QObject(parent), m_quotes(quotes), m_products(products)
{
    m_observer.OnTick = [this](TTickUpdateObserver &, const TTickRecord &tick) { onTick(tick); };
    m_observer.Idle = true; // until an alert is active
    m_quotes.AddFollower(&m_observer);
}

// The observer is a member, so it has to be unfollowed here before the container could call onTick
// on a destroyed object.
TPriceAlerts::~TPriceAlerts() { m_quotes.RemoveFollower(&m_observer); }

void TPriceAlerts::SetStoreFile(const QString &fileName)
{
    m_storeFile = fileName;
    // The previous account's alerts are dropped and ids restart at 1 before loading; load then
    // raises m_nextId past the highest stored id. Nothing is saved here, so an empty name leaves
    // an empty list for this run.
    m_alerts.clear();
    m_nextId = 1;
    load();
    reindex();
    emit Changed();
}

int TPriceAlerts::digitsOf(const QString &symbol) const
{
    const TProductItem *product = m_products ? m_products->FindProduct(symbol) : nullptr;
    return DigitsOf(product);
}

bool TPriceAlerts::arm(TPriceAlert &alert, double level, QString &msg) const
{
    const int digits = digitsOf(alert.Symbol);
    // Rounding comes first, so the test against 0 and the comparison with the last price both use
    // the value that is stored; a NaN level also fails the test below.
    level = RoundTo(level, digits);
    if (!(level > 0)) {
        msg = QStringLiteral("The alert's price must be above 0.");
        return false;
    }
    // Works on a copy written back only at the end, so a refused level leaves the alert exactly as
    // it was, fired state included when called from MoveLevel.
    TPriceAlert armed = alert;
    armed.Level = level;
    armed.Fired = false;
    armed.FiredAt = 0;
    armed.FiredPrice = 0;
    armed.SideWhenSet = 0;
    TTickRecord tick{};
    // Without a last tick, or with a price of 0, SideWhenSet stays 0 and onTick fills it in from
    // the first tick that does not fire the alert.
    if (m_quotes.GetLastTick(alert.Symbol, tick)) {
        const double price = alert.Price == TAlertPrice::Bid ? tick.Bid : tick.Ask;
        if (price > 0) {
            if (armed.ReachedBy(price)) {
                msg = QStringLiteral("The %1 of %2 is %3, already %4 %5.")
                          .arg(alert.Price == TAlertPrice::Bid ? QStringLiteral("bid") : QStringLiteral("ask"), alert.Symbol,
                               QString::number(price, 'f', digits),
                               alert.Direction == TAlertDirection::Above ? QStringLiteral("at or above")
                                                                          : QStringLiteral("at or below"),
                               QString::number(level, 'f', digits));
                return false;
            }
            // Reaching the level was ruled out above, so the side is the one opposite the
            // direction: an above alert at 1.10250 with the bid at 1.10100 gets -1.
            armed.SideWhenSet = price < level ? -1 : 1;
        }
    }
    alert = armed;
    return true;
}

bool TPriceAlerts::Add(const QString &symbol, TAlertPrice price, TAlertDirection direction, double level, const QString &note,
                       QString &msg, int *id)
{
    // With a product list the symbol must be a known product and takes the product's spelling;
    // without one any trimmed text is accepted, upper-cased.
    const TProductItem *product = m_products ? m_products->FindProduct(symbol.trimmed()) : nullptr;
    if (m_products && !product) {
        msg = QStringLiteral("No product %1.").arg(symbol.trimmed());
        return false;
    }
    TPriceAlert alert;
    alert.Symbol = product ? product->Symbol : symbol.trimmed().toUpper();
    alert.Price = price;
    alert.Direction = direction;
    alert.Note = note.trimmed();
    if (!arm(alert, level, msg))
        return false;
    // The id is taken only after arm accepts the level, so refused alerts leave no gaps in the
    // numbering.
    alert.Id = m_nextId++;
    m_alerts.append(alert);
    if (id)
        *id = alert.Id;
    WriteLog(QStringLiteral("alerts: set %1").arg(alert.Description(digitsOf(alert.Symbol))));
    reindex();
    save();
    emit Changed();
    return true;
}

bool TPriceAlerts::MoveLevel(int id, double level, QString &msg)
{
    for (TPriceAlert &alert : m_alerts) {
        if (alert.Id != id)
            continue;
        // arm clears Fired, so moving a fired alert makes it active again, and reindex puts it
        // back among the indexed alerts.
        if (!arm(alert, level, msg))
            return false;
        reindex();
        save();
        emit Changed();
        return true;
    }
    msg = QStringLiteral("No such alert.");
    return false;
}

bool TPriceAlerts::Remove(int id)
{
    // removeIf returns how many alerts went; zero means the id is not listed, and then nothing is
    // saved or signalled.
    const qsizetype removed = m_alerts.removeIf([id](const TPriceAlert &a) { return a.Id == id; });
    if (removed == 0)
        return false;
    reindex();
    save();
    emit Changed();
    return true;
}

void TPriceAlerts::RemoveFired()
{
    // Fired alerts are not indexed, but reindex is still needed because removing them shifts the
    // positions the index holds.
    if (m_alerts.removeIf([](const TPriceAlert &a) { return a.Fired; }) == 0)
        return;
    reindex();
    save();
    emit Changed();
}

const TPriceAlert *TPriceAlerts::Find(int id) const
{
    // The pointer refers into m_alerts, so it is only good until the list is next changed.
    for (const TPriceAlert &alert : m_alerts)
        if (alert.Id == id)
            return &alert;
    return nullptr;
}

int TPriceAlerts::ActiveCount() const
{
    return int(std::count_if(m_alerts.cbegin(), m_alerts.cend(), [](const TPriceAlert &a) { return !a.Fired; }));
}

void TPriceAlerts::reindex()
{
    // The index holds positions in m_alerts, so any removal or change of Fired makes it wrong; it
    // is rebuilt from scratch rather than patched.
    m_activeByKey.clear();
    m_activeByText.clear();
    for (int i = 0; i < m_alerts.size(); ++i) {
        if (m_alerts[i].Fired)
            continue;
        const TSymbolKey key = SymbolKeyOf(m_alerts[i].Symbol);
        // Symbols without a key are indexed by upper-case text, matching how onTick looks up ticks
        // that have no key.
        if (key == NoSymbolKey)
            m_activeByText[m_alerts[i].Symbol.toUpper()].append(i);
        else
            m_activeByKey[key].append(i);
    }
    m_observer.Idle = m_activeByKey.isEmpty() && m_activeByText.isEmpty();
}

void TPriceAlerts::onTick(const TTickRecord &tick)
{
    if (m_activeByKey.isEmpty() && m_activeByText.isEmpty())
        return;
    // A tick with a key is looked up only by key; text is compared only for ticks without a key,
    // against alerts whose symbol has none.
    const TSymbolKey key = SymbolKeyOf8(tick.Symbol);
    const QList<int> *active = nullptr;
    if (key != NoSymbolKey) {
        const auto it = m_activeByKey.constFind(key);
        active = it == m_activeByKey.cend() ? nullptr : &*it;
    } else if (!m_activeByText.isEmpty()) {
        const auto it = m_activeByText.constFind(TTickSymbol::Text(tick).toUpper());
        active = it == m_activeByText.cend() ? nullptr : &*it;
    }
    if (!active)
        return;
    QList<int> fired;
    // active points into one of the hashes, which stay untouched until reindex after the loop, so
    // it remains valid while alerts are marked.
    for (int index : *active) {
        TPriceAlert &alert = m_alerts[index];
        const double price = alert.Price == TAlertPrice::Bid ? tick.Bid : tick.Ask;
        if (price <= 0)
            continue;
        if (!alert.ReachedBy(price)) {
            // An alert armed without a price learns its side here, from the first tick that does
            // not reach it.
            if (alert.SideWhenSet == 0)
                alert.SideWhenSet = price < alert.Level ? -1 : 1;
            continue;
        }
        alert.Fired = true;
        alert.FiredAt = QDateTime::currentSecsSinceEpoch();
        alert.FiredPrice = price;
        fired.append(index);
    }
    if (fired.isEmpty())
        return;
    // reindex drops the fired alerts from the index before anything is signalled, so a later tick
    // cannot fire them again, and save stores the fired state first.
    reindex();
    save();
    for (int index : fired) {
        // A copy, because a Fired handler may change the list, for example remove the alert; value
        // gives a default alert for an index no longer present.
        const TPriceAlert alert = m_alerts.value(index);
        WriteLog(QStringLiteral("alerts: fired %1 at %2").arg(alert.Description(digitsOf(alert.Symbol))).arg(alert.FiredPrice));
        emit Fired(alert);
    }
    emit Changed();
}

void TPriceAlerts::load()
{
    if (m_storeFile.isEmpty())
        return;
    // Each entry is checked on its own: one without a positive id, a symbol, a level above 0, or a
    // known price or direction word is logged and skipped while the rest still load.
    for (const QJsonValue &v : ReadAccountList(m_storeFile, kKind, kFileVersion, QStringLiteral("alerts"))) {
        const QJsonObject o = v.toObject();
        TPriceAlert a;
        a.Id = o.value(QStringLiteral("id")).toInt(0);
        a.Symbol = o.value(QStringLiteral("symbol")).toString().trimmed();
        const QString price = o.value(QStringLiteral("price")).toString();
        const QString direction = o.value(QStringLiteral("direction")).toString();
        a.Level = o.value(QStringLiteral("level")).toDouble(0);
        if (a.Id <= 0 || a.Symbol.isEmpty() || !(a.Level > 0) || (price != QLatin1String("bid") && price != QLatin1String("ask"))
            || (direction != QLatin1String("above") && direction != QLatin1String("below"))) {
            WriteLog(QStringLiteral("alerts: an unreadable alert in %1, ignored").arg(m_storeFile));
            continue;
        }
        a.Price = price == QLatin1String("ask") ? TAlertPrice::Ask : TAlertPrice::Bid;
        a.Direction = direction == QLatin1String("below") ? TAlertDirection::Below : TAlertDirection::Above;
        a.Note = o.value(QStringLiteral("note")).toString();
        // A stored side outside -1..1 is clamped; absent fields read as their defaults.
        a.SideWhenSet = std::clamp(o.value(QStringLiteral("sideWhenSet")).toInt(0), -1, 1);
        a.Fired = o.value(QStringLiteral("fired")).toBool(false);
        a.FiredAt = qint64(o.value(QStringLiteral("firedAt")).toDouble(0));
        a.FiredPrice = o.value(QStringLiteral("firedPrice")).toDouble(0);
        m_alerts.append(a);
        // New ids continue after the highest stored one, so an alert added after a restart does
        // not take an id already in the file.
        m_nextId = std::max(m_nextId, a.Id + 1);
    }
}

void TPriceAlerts::save() const
{
    if (m_storeFile.isEmpty())
        return;
    QJsonArray alerts;
    for (const TPriceAlert &a : m_alerts) {
        // The note is written only when present, and the firing time and price only for fired
        // alerts; load reads absent ones as empty or 0.
        QJsonObject o{{QStringLiteral("id"), a.Id},
                      {QStringLiteral("symbol"), a.Symbol},
                      {QStringLiteral("price"), a.Price == TAlertPrice::Ask ? QStringLiteral("ask") : QStringLiteral("bid")},
                      {QStringLiteral("direction"),
                       a.Direction == TAlertDirection::Below ? QStringLiteral("below") : QStringLiteral("above")},
                      {QStringLiteral("level"), a.Level},
                      {QStringLiteral("sideWhenSet"), a.SideWhenSet},
                      {QStringLiteral("fired"), a.Fired}};
        if (!a.Note.isEmpty())
            o.insert(QStringLiteral("note"), a.Note);
        if (a.Fired) {
            o.insert(QStringLiteral("firedAt"), double(a.FiredAt));
            o.insert(QStringLiteral("firedPrice"), a.FiredPrice);
        }
        alerts.append(o);
    }
    WriteAccountList(m_storeFile, kKind, kFileVersion, QStringLiteral("alerts"), alerts);
}
