#pragma once
// The quote stream: the latest ticks of every product symbol (a short list per symbol)
// and the followers that every accepted tick is handed to, in registration order.
// Lock order on the tick path: container, symbol entry (released before the followers
// run), follower list, each follower's own lock.
#include "foundation/Records.h"
#include "net/ConnectionSettings.h"
#include "records/SymbolIndex.h"

#include <QMutex>
#include <QRecursiveMutex>
#include <functional>
#include <memory>
#include <vector>

class TIPClientX;
class TProducts;

// One product symbol with its newest ticks, oldest first.
class TSymbolTicks : public TCollectionItemEx
{
    VANTREL_RECORD(TSymbolTicks, TCollectionItemEx)
public:
    int Digit = 0;
    QString DSymbol;
    double dUnit = 0;
    int Pips = 0;
    QString Symbol;

    // Not published: the bound of the tick list (0 or less: unbounded).
    int MaxTicks = 30;

    // Appends a copy, dropping the oldest tick when the list is over its bound.
    void AddTick(const TTickRecord &tick);
    int TickCount() const;
    // The i-th stored tick, oldest first.
    TTickRecord Tick(int index) const;
    // Copies the newest tick; false when there is none yet.
    bool LastTick(TTickRecord &tick) const;

    TSymbolKey SymbolKey() const { return m_symbolKey.Get(Symbol); }

private:
    mutable QMutex m_lock; // never held while calling out
    std::vector<TTickRecord> m_ticks; // a ring once it holds MaxTicks
    size_t m_oldest = 0;
    TSymbolKeyCache m_symbolKey;
};

// Decimals of a product's prices from its pip size (0 for a pip size of 0).
int DigitFromUnit(double dUnit);

// The connection settings (TConnectionSettings) are copied into the quote connection by
// each Start.
class TTickContainer : public TSymbolIndexedList<TSymbolTicks, TCollectionEx>, public TConnectionSettings
{
public:
    TTickContainer();
    ~TTickContainer() override;
    const char *ClassName() const override { return "TTickContainer"; }

    // Packet codes of the quote stream and the sizes of their records.
    static constexpr int kTickCode = 401;
    static constexpr int kTickSize = int(sizeof(TTickRecord));
    static constexpr int kCode442 = 442;
    static constexpr int kCode442Size = 36;

    // The bound given to new symbol entries.
    int MaxTicks = 30;

    // The existing entry for symbol (unchanged), or a new one with these values.
    TSymbolTicks *AddSymbol(const QString &symbol, const QString &dSymbol, double dUnit, int pips);
    // Registers every product in list order (products already known keep their entries).
    void AddProductSymbols(const TProducts &products);
    TSymbolTicks *FindSymbol(const QString &symbol) const;
    bool GetLastTick(const QString &symbol, TTickRecord &tick) const;

    // Followers (not owned) receive every accepted tick through UpdateTick.
    void AddFollower(TCollectionEx *follower);
    void RemoveFollower(TCollectionEx *follower);
    int FollowerCount() const;

    // Sets the running flag and opens the quote connection unless it is open; a failed
    // connect is swallowed (the keep-alive timer retries after a first success).
    void Start();
    // Clears the running flag and closes the connection.
    void Stop();
    bool IsRunning() const { return m_running; }
    // The quote connection (compressed, reconnecting with keep-alive).
    TIPClientX &Connection() const { return *m_client; }

    // One quote packet (code and body as the connection delivers them): its ticks are
    // passed on one by one, then the followers are told the delivery is done.
    void OnPacket(int code, const char *body, int len);
    // Accepts one tick record as a delivery of its own: stored and passed on while
    // running; its time becomes the local arrival time.
    void AcceptTick(TTickRecord tick);

protected:
    // The running flag alone, without touching the connection.
    void SetRunning(bool running) { m_running = running; }

private:
    // Stores and passes on one tick; false when it was not taken.
    bool acceptOne(TTickRecord tick);
    void notifyFollowers(const TTickRecord &tick);
    void notifyTicksDone();
    // Calls f for each follower, safe against followers added or removed meanwhile.
    template <class F>
    void forEachFollower(F &&f);

    bool m_running = false;
    std::unique_ptr<TIPClientX> m_client;
    mutable QRecursiveMutex m_followerLock;
    std::vector<TCollectionEx *> m_followers;
    std::vector<size_t *> m_cursors; // the next follower of each notification under way
};

// A container fed by its owner instead of its quote connection (recorded streams,
// benchmarks, tests): running from creation until Stop, and never connecting.
class TTickReplay : public TTickContainer
{
public:
    TTickReplay() { SetRunning(true); }
    const char *ClassName() const override { return "TTickReplay"; }
};

// The payload of a quote packet as the server sends it: code (16-bit little-endian), three
// unused zero bytes, then the body. Framed by the connection like every payload.
QByteArray BuildQuotePayload(quint16 code, QByteArrayView body);

// A follower that hands ticks to a callback (windows and dialogs follow ticks this way).
class TTickUpdateObserver : public TCollectionEx
{
public:
    using TCallback = std::function<void(TTickUpdateObserver &observer, const TTickRecord &tick)>;

    const char *ClassName() const override { return "TTickUpdateObserver"; }
    std::unique_ptr<TCollectionItemEx> CreateItem() const override { return std::make_unique<TCollectionItemEx>(); }

    TCallback OnTick;
    // Nothing to watch for now (no alert, no trail): ticks pass the observer by without
    // taking its lock or calling OnTick. May be set from within OnTick.
    bool Idle = false;
    // After each delivery of ticks (see TCollectionEx::TicksDone).
    std::function<void(TTickUpdateObserver &observer)> OnTicksDone;
    void UpdateTick(const TTickRecord &tick, bool &changed) override;
    void TicksDone() override;
};
