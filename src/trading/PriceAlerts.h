#pragma once
// Price alerts: per product "bid above X", "bid below X", "ask above X" or "ask below X",
// with an optional note. An alert remembers on which side of its level the price stood
// when it was set (an "above" alert is set while the price is below its level, and the
// other way round) and fires once, on the first tick at or across its level; a fired
// alert stays listed, marked fired, until removed. Alerts are kept per account in a small
// JSON file, so one set before a restart fires on the first tick across its level after
// it. Headless: the windows show the list and raise the sound and the notice on Fired.
#include "market/TickContainer.h"
#include "records/SymbolKey.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class TProducts;

enum class TAlertPrice { Bid, Ask };
enum class TAlertDirection { Above, Below };

struct TPriceAlert
{
    int Id = 0;
    QString Symbol;
    TAlertPrice Price = TAlertPrice::Bid;
    TAlertDirection Direction = TAlertDirection::Above;
    double Level = 0;
    QString Note;
    // Where the price stood when the alert was set: -1 below the level, +1 above, 0 not
    // known (no price yet).
    int SideWhenSet = 0;
    bool Fired = false;
    qint64 FiredAt = 0;    // seconds since 1970 (UTC)
    double FiredPrice = 0;

    // "EURUSD bid above 1.10250" (the level in the product's decimals).
    QString Description(int digits = 5) const;
    // Whether a price fires the alert (ignoring Fired).
    bool ReachedBy(double price) const;
};

class TPriceAlerts : public QObject
{
    Q_OBJECT
public:
    static constexpr int kFileVersion = 1;

    // Ticks come from quotes; products (optional) check symbols and round levels.
    explicit TPriceAlerts(TTickContainer &quotes, const TProducts *products = nullptr, QObject *parent = nullptr);
    ~TPriceAlerts() override;

    // Reads the account's alerts from fileName (missing or broken: none) and saves every
    // later change there; empty: kept for this run only.
    void SetStoreFile(const QString &fileName);

    // Sets an alert; refused with the reason in msg for an unknown product, a level of 0
    // or less, or a level the price has already reached. The new id in id.
    bool Add(const QString &symbol, TAlertPrice price, TAlertDirection direction, double level, const QString &note,
             QString &msg, int *id = nullptr);
    // Moves an alert to a new level (dragged on the chart): set again, not fired.
    bool MoveLevel(int id, double level, QString &msg);
    bool Remove(int id);
    void RemoveFired();

    QList<TPriceAlert> Alerts() const { return m_alerts; }
    const TPriceAlert *Find(int id) const;
    int ActiveCount() const;

signals:
    // Raised once per alert, from the tick that reached its level.
    void Fired(const TPriceAlert &alert);
    // The list changed (added, moved, removed or fired).
    void Changed();

private:
    void onTick(const TTickRecord &tick);
    // Checks level against the symbol's last price and fills the alert's side.
    bool arm(TPriceAlert &alert, double level, QString &msg) const;
    int digitsOf(const QString &symbol) const;
    void reindex();
    void load();
    void save() const;

    TTickContainer &m_quotes;
    const TProducts *m_products;
    TTickUpdateObserver m_observer;
    QList<TPriceAlert> m_alerts;
    // Indexes into m_alerts of the active alerts by symbol: by key, or by upper-case text
    // for symbols without one.
    QHash<TSymbolKey, QList<int>> m_activeByKey;
    QHash<QString, QList<int>> m_activeByText;
    QString m_storeFile;
    int m_nextId = 1;
};
