/*
 * Receives quote ticks from a server connection and stores them per symbol, and passes each
 * accepted tick on to registered followers. OnPacket splits a packet into fixed-size tick records.
 * acceptOne checks each record, stamps it with local time, stores it in its symbol's TSymbolTicks
 * and notifies every follower, and notifyTicksDone follows once per packet. Each TSymbolTicks
 * keeps its ticks in a ring bounded by MaxTicks. Followers may change the follower list while they
 * are being called; a cursor list kept by RemoveFollower makes this work.
 */
#include "TickContainer.h"

#include "foundation/Log.h"
#include "foundation/ToolsUtils.h"
#include "net/IPServer.h"
#include "records/Products.h"
#include "records/TickClock.h"

#include <cmath>
#include <cstring>
#include <exception>

VANTREL_FIELDS(TSymbolTicks, VFIELD(Digit), VFIELD(DSymbol), VFIELD(dUnit), VFIELD(Pips), VFIELD(Symbol))

// ------------------------------------------------------------------ symbol entry

void TSymbolTicks::AddTick(const TTickRecord &tick)
{
    QMutexLocker lock(&m_lock);
    // Once the ring is full, the oldest slot is overwritten and m_oldest moves on. With MaxTicks 3
    // and ticks a, b, c, d, storage holds d, b, c with m_oldest 1, so Tick(0) is b and LastTick is
    // d. A MaxTicks of 0 or less never wraps.
    if (MaxTicks > 0 && m_ticks.size() >= size_t(MaxTicks)) {
        m_ticks[m_oldest] = tick;
        m_oldest = (m_oldest + 1) % m_ticks.size();
    } else {
        m_ticks.push_back(tick);
    }
}

int TSymbolTicks::TickCount() const
{
    QMutexLocker lock(&m_lock);
    return int(m_ticks.size());
}

TTickRecord TSymbolTicks::Tick(int index) const
{
    QMutexLocker lock(&m_lock);
    // An index outside 0 to TickCount()-1 gives a default record, not an error.
    if (index < 0 || size_t(index) >= m_ticks.size())
        return TTickRecord{};
    return m_ticks[(m_oldest + size_t(index)) % m_ticks.size()];
}

bool TSymbolTicks::LastTick(TTickRecord &tick) const
{
    QMutexLocker lock(&m_lock);
    if (m_ticks.empty())
        return false;
    tick = m_ticks[(m_oldest + m_ticks.size() - 1) % m_ticks.size()];
    return true;
}

int DigitFromUnit(double dUnit)
{
    // A unit of 0 means no decimals and is never passed to DecimalsFor.
    return dUnit == 0 ? 0 : DecimalsFor(dUnit);
}

// ------------------------------------------------------------------ container

TTickContainer::TTickContainer()
    : m_client(std::make_unique<TIPClientX>())
{
    m_client->Compress = true;
    m_client->AutoReconnect = true;
    // Every packet the client receives is handed to OnPacket with its code.
    m_client->OnRecvDataX = [this](TIPClientBase *, const QString &, int, quint16 code, QByteArrayView body) {
        OnPacket(code, body.data(), int(body.size()));
    };
}

TTickContainer::~TTickContainer()
{
    Stop();
}

void TTickContainer::Start()
{
    // m_running is set even when already connected, so Start always resumes accepting ticks.
    m_running = true;
    if (m_client->IsConnected())
        return;
    ApplyTo(*m_client);
    m_client->SetActive(true);
}

void TTickContainer::Stop()
{
    m_running = false;
    // Clearing m_running stops acceptOne from storing ticks and ends any follower loop under way
    // after its current follower.
    m_client->SetActive(false);
}

TSymbolTicks *TTickContainer::AddSymbol(const QString &symbol, const QString &dSymbol, double dUnit, int pips)
{
    TCollectionLock lock(*this);
    // A repeated symbol returns the existing entry unchanged; the DSymbol, unit and pips given are
    // not applied.
    if (TSymbolTicks *existing = FindSymbol(symbol))
        return existing;
    TSymbolTicks *entry = Add();
    entry->Symbol = symbol;
    entry->DSymbol = dSymbol;
    entry->dUnit = dUnit;
    entry->Pips = pips;
    entry->Digit = DigitFromUnit(dUnit);
    // The entry copies the limit once; changing the container's MaxTicks later does not resize
    // existing entries.
    entry->MaxTicks = MaxTicks;
    return entry;
}

void TTickContainer::AddProductSymbols(const TProducts &products)
{
    TCollectionLock lock(products);
    for (const TProductItem *p : products)
        AddSymbol(p->Symbol, p->DSymbol, p->dUnit, p->Pips);
}

TSymbolTicks *TTickContainer::FindSymbol(const QString &symbol) const
{
    TCollectionLock lock(*this);
    const TEntries &matches = ItemsOf(TTickSymbol(symbol, SymbolKeyOf(symbol)));
    return matches.empty() ? nullptr : matches.front().item;
}

bool TTickContainer::GetLastTick(const QString &symbol, TTickRecord &tick) const
{
    TCollectionLock lock(*this);
    const TSymbolTicks *entry = FindSymbol(symbol);
    return entry && entry->LastTick(tick);
}

void TTickContainer::AddFollower(TCollectionEx *follower)
{
    QMutexLocker lock(&m_followerLock);
    if (follower && std::find(m_followers.begin(), m_followers.end(), follower) == m_followers.end())
        m_followers.push_back(follower);
}

void TTickContainer::RemoveFollower(TCollectionEx *follower)
{
    QMutexLocker lock(&m_followerLock);
    const auto it = std::find(m_followers.begin(), m_followers.end(), follower);
    if (it == m_followers.end())
        return;
    // Notifications under way keep their place: the next follower is still the next one.
    const size_t removed = size_t(it - m_followers.begin());
    // Traced with followers A, B, C while B is being called (next is 2): removing A gives next 1,
    // which is C in the shortened list. Removing C leaves next at 2, which ends the loop.
    for (size_t *next : m_cursors)
        if (removed < *next)
            --*next;
    m_followers.erase(it);
}

int TTickContainer::FollowerCount() const
{
    QMutexLocker lock(&m_followerLock);
    return int(m_followers.size());
}

void TTickContainer::OnPacket(int code, const char *body, int len)
{
    if (code == kTickCode) {
        if (len <= 0)
            return;
        // A length that is not a whole number of records drops the entire packet.
        if (len % kTickSize != 0) {
            WriteLog(QStringLiteral("TTickContainer.OnIPClientRecvDataX  Failed"));
            return;
        }
        bool taken = false;
        for (int offset = 0; offset < len; offset += kTickSize) {
            TTickRecord tick;
            std::memcpy(&tick, body + offset, kTickSize);
            // acceptOne is written first so that it runs for every record; with the order
            // reversed, short-circuiting would skip it once a record had been taken.
            taken = acceptOne(tick) || taken;
        }
        if (taken)
            notifyTicksDone();
    }
    // Code 442 (records of 36 bytes) carries nothing the client uses; other codes neither.
}

void TTickContainer::AcceptTick(TTickRecord tick)
{
    if (acceptOne(tick))
        notifyTicksDone();
}

bool TTickContainer::acceptOne(TTickRecord tick)
{
    // A bid of 0 is no quote; prices that are not finite numbers would poison every figure.
    if (tick.Bid == 0 || !std::isfinite(tick.Bid) || !std::isfinite(tick.Ask))
        return false;
    // The server's time is replaced by the local clock, so every stored tick carries the time it
    // arrived.
    tick.Time = int32_t(LocalClockSeconds());

    // The collection lock is held through storing and notifying, so followers see ticks in the
    // order they were stored.
    TCollectionLock lock(*this);
    if (!m_running)
        return false;
    const TEntries &matches = ItemsOf(TTickSymbol(tick));
    if (matches.empty())
        return false;
    matches.front().item->AddTick(tick);
    notifyFollowers(tick);
    return true;
}

template <class F>
void TTickContainer::forEachFollower(F &&f)
{
    QMutexLocker lock(&m_followerLock);
    // A follower may add or remove followers (itself included) while it is called; the
    // cursor is kept current by RemoveFollower, so nobody is skipped or called twice.
    size_t next = 0;
    // Cursors are stacked, so a notification started from inside a follower has its own cursor,
    // and removals adjust both.
    m_cursors.push_back(&next);
    while (next < m_followers.size() && m_running) {
        TCollectionEx *follower = m_followers[next++];
        try {
            f(*follower);
        } catch (...) {
            WriteLog(QStringLiteral("!!! Except TTickContainer.DoUpdateTick  ") + QString::fromLatin1(follower->ClassName()));
        }
    }
    m_cursors.pop_back();
}

void TTickContainer::notifyFollowers(const TTickRecord &tick)
{
    forEachFollower([&](TCollectionEx &follower) {
        bool changed = false;
        follower.UpdateTick(tick, changed);
    });
}

void TTickContainer::notifyTicksDone()
{
    TCollectionLock lock(*this);
    forEachFollower([](TCollectionEx &follower) { follower.TicksDone(); });
}

QByteArray BuildQuotePayload(quint16 code, QByteArrayView body)
{
    QByteArray payload(kQuoteHeaderBytes, '\0');
    // The code is written low byte first into the zero-filled header; for 0x01BB the bytes are
    // 0xBB then 0x01.
    payload[0] = char(code & 0xFF);
    payload[1] = char(code >> 8);
    payload.append(body.data(), body.size());
    return payload;
}

// ------------------------------------------------------------------ observer

void TTickUpdateObserver::UpdateTick(const TTickRecord &tick, bool &)
{
    // An idle observer ignores single ticks but still receives TicksDone.
    if (!OnTick || Idle)
        return;
    TCollectionLock lock(*this);
    OnTick(*this, tick);
}

void TTickUpdateObserver::TicksDone()
{
    if (!OnTicksDone)
        return;
    TCollectionLock lock(*this);
    OnTicksDone(*this);
}
