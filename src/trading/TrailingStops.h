#pragma once
// Trailing stops: per open position a distance in pips (of the product's dUnit) at which
// its stop follows the market while the program runs and is logged in. On the closing
// price of a position (the bid for a buy, the ask for a sell) the stop wanted is that
// price less (buy) or plus (sell) the distance; when it is at least one dUnit tighter
// than the stop the position has (or the position has none), the change command moves
// it. A stop is never loosened. Per position at most one change is under way, and a new
// one is sent at least a second after the previous one was sent; nothing is sent while
// the trading link is down. The distances are kept per account in a small JSON file.
//
// A tick only compares its price with the trigger of each trail of its symbol (the price
// at which the stop would move a dUnit); the changes are sent from a zero timer, outside
// the tick path, because the change command waits for its answer in a nested event loop.
// A sweep once a second catches stops changed by other hands.
#include "market/TickContainer.h"
#include "records/SymbolKey.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

class TClientTrading;
class TCustBillItem;
class TProductItem;

class TTrailingStops : public QObject
{
    Q_OBJECT
public:
    static constexpr int kFileVersion = 1;
    static constexpr int kMinIntervalMs = 1000;

    // trading supplies the account's positions, products, quotes and the change command
    // (its Products, OpenBills, Customer and TickContainer must be set).
    explicit TTrailingStops(TClientTrading &trading, QObject *parent = nullptr);
    ~TTrailingStops() override;

    // Reads the trails of the account from fileName (missing or broken: none) and saves
    // every later change there; empty: kept for this run only.
    void SetStoreFile(const QString &fileName);
    QString StoreFile() const { return m_storeFile; }

    // Starts (or changes) the trail of an open position. Refused with the reason in msg
    // when the bill is not an open position of the account or the distance is below the
    // product's minimum stop distance (StopPips).
    bool SetTrail(const QString &billId, int pips, QString &msg);
    void ClearTrail(const QString &billId);
    // The distance in pips of a position's trail, 0 when it has none.
    int TrailPips(const QString &billId) const;
    QStringList TrailedBills() const;
    // Changes sent so far (successful or not), for diagnostics and tests.
    int ChangesSent() const { return m_changesSent; }

    // Looks at every trailed position now (the windows need not call it: ticks do).
    void CheckAll();

signals:
    // The server accepted a new stop for the position.
    void StopMoved(const QString &billId, double oldStop, double newStop);
    // The server refused a change (the message says why); the trail stays.
    void ChangeRefused(const QString &billId, const QString &message);
    // The trail of a position that is no longer open was dropped.
    void TrailEnded(const QString &billId);

private:
    struct TTrail
    {
        // Whether a tick of the trail's symbol at these closing prices calls for a check:
        // not while a change is awaited or held back by the pace.
        bool DueAt(double bid, double ask) const
        {
            if (inFlight || waiting)
                return false;
            return symbol.isEmpty() || trigger == 0 || (buy ? bid >= trigger : ask > 0 && ask <= trigger);
        }
        int pips = 0;
        QString symbol;            // of the position, once it has been looked at
        TSymbolKey symbolKey = NoSymbolKey;
        bool buy = false;
        // The closing price (bid of a buy, ask of a sell) at which the stop would move by a
        // dUnit; 0: check on every tick of the symbol.
        double trigger = 0;
        bool inFlight = false;     // a change was sent and its answer has not come
        bool waiting = false;      // a change is due once a second has passed since the last
        bool sentOnce = false;
        QElapsedTimer lastSent;
    };
    void onTick(const TTickRecord &tick);
    // Whether changes may be sent now: the link is up and the account logged in.
    bool mayTrade() const;
    // Checks the trails of a symbol (its key, or its text when it has none).
    void checkSymbol(TSymbolKey key, const QString &text);
    void markSymbol(const QString &symbol);
    void updateSweep();
    void checkBill(const QString &billId);
    // The stop the trail wants for the position now; 0 when none is due.
    double wantedStop(const TCustBillItem &position, const TProductItem &product, int pips) const;
    void scheduleRetry(int ms);
    void load();
    void save() const;

    TClientTrading &m_trading;
    TTickUpdateObserver m_observer;
    QHash<QString, TTrail> m_trails; // by bill id
    // The symbols the trails follow, for turning away the ticks of the others at once;
    // worked out again after the trails changed.
    QSet<TSymbolKey> m_trailKeys;
    bool m_unkeyedTrail = false; // a trail whose symbol has no key (or is not known yet)
    bool m_trailKeysValid = false;
    QSet<TSymbolKey> m_dirtyKeys;  // symbols ticked since the last check
    QSet<QString> m_dirtyTexts;    // the same for symbols without a key
    QTimer m_checkTimer;   // zero timer: the symbols ticked since it last ran
    QTimer m_retryTimer;   // a change held back by the one-per-second rule
    QTimer m_sweepTimer;   // every trail once a second while there are trails
    QString m_storeFile;
    int m_changesSent = 0;
};
