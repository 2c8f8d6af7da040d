/*
 * Holds one state per product in insertion order; leg indices of crosses are resolved by symbol
 * lazily, on the first Step or Quote after any AddProduct. Step moves one product per call by the
 * factor exp(volatility * N(0,1)), while a cross with both legs found takes its mid from them.
 * tickOf turns a mid into a rounded bid and ask, and stamp adds the day's high and low, the time
 * and the direction against the previous bid.
 */
#include "PriceFeed.h"

#include "records/PriceMath.h"
#include "records/Products.h"

#include <cmath>
#include <cstring>

TPriceFeed::TPriceFeed(quint64 seed) : m_rng(seed) {}

void TPriceFeed::AddProduct(const TProductItem &product, double startMid, double volatility)
{
    TState s;
    s.symbol = product.Symbol;
    const QByteArray latin = product.Symbol.toLatin1().left(8);
    // symbol8 starts zeroed, so a shorter symbol is zero-padded; one of eight or more bytes fills
    // it with no terminator.
    std::memcpy(s.symbol8, latin.constData(), size_t(latin.size()));
    s.itype = product.itype;
    s.digit = product.Digit;
    s.spread = product.Pips * product.dUnit;
    s.mid = startMid;
    s.volatility = volatility;
    if (product.itype == 3) {
        s.refSymbol = product.RefSymbol;
        s.currRefSymbol = product.CurrRefSymbol;
    }
    m_states.push_back(s);
    m_legsResolved = false;
}

int TPriceFeed::indexOf(const QString &symbol) const
{
    for (size_t i = 0; i < m_states.size(); ++i)
        if (m_states[i].symbol.compare(symbol, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

void TPriceFeed::resolveLegs()
{
    // Legs are looked up once all products are known (a cross may be added before them).
    for (TState &s : m_states) {
        if (s.itype != 3)
            continue;
        // An unknown leg stays -1, so the cross is then walked from its own start mid like any
        // other product.
        s.refIndex = indexOf(s.refSymbol);
        s.currRefIndex = indexOf(s.currRefSymbol);
    }
    m_legsResolved = true;
}

// Dollars per unit of the product's quote currency (type 1) or of its base (type 2).
double TPriceFeed::dollarPrice(int index) const
{
    const TState &s = m_states[size_t(index)];
    if (s.mid <= 0)
        return 0;
    // Type 2 is quoted as units per dollar, hence the inverse; any other type is taken as dollars
    // per unit.
    return s.itype == 2 ? 1.0 / s.mid : s.mid;
}

TTickRecord TPriceFeed::tickOf(TState &s, qint64 now)
{
    if (s.refIndex >= 0 && s.currRefIndex >= 0) {
        // Example: base leg mid 1.10 (type 1) and quote leg mid 150 (type 2, dollar price 1/150)
        // give a cross mid of 1.10 * 150 = 165.
        const double base = dollarPrice(s.currRefIndex);
        const double quote = dollarPrice(s.refIndex);
        if (base > 0 && quote > 0)
            s.mid = base / quote;
    }
    TTickRecord t{};
    t.Bid = RoundTo(s.mid - s.spread / 2, s.digit);
    // Ask is built from the already rounded bid, so the spread stays whole. Example: mid 1.10005,
    // spread 0.0003, 5 digits: bid 1.09990, ask 1.10020.
    t.Ask = RoundTo(t.Bid + s.spread, s.digit);
    return stamp(s, t, now);
}

// Fills symbol, high and low of the day, time and direction of a tick of s.
TTickRecord TPriceFeed::stamp(TState &s, TTickRecord t, qint64 now)
{
    std::memcpy(t.Symbol, s.symbol8, sizeof t.Symbol);
    const qint64 day = now / 86400;
    // Day index of now in seconds; on the first tick of a new day high and low restart at this
    // bid.
    if (day != s.day) {
        s.day = day;
        s.high = s.low = t.Bid;
    }
    s.high = std::max(s.high, t.Bid);
    s.low = std::min(s.low, t.Bid);
    t.High = s.high;
    t.Low = s.low;
    t.Time = int32_t(now);
    // With no previous bid (0) the direction is 0.
    t.Direction = int8_t(s.lastBid == 0 || t.Bid == s.lastBid ? 0 : (t.Bid > s.lastBid ? 1 : -1));
    s.lastBid = t.Bid;
    return t;
}

TTickRecord TPriceFeed::SetQuote(int index, double bid, double ask, qint64 now)
{
    TState &s = m_states[size_t(index)];
    // For a resolved cross this mid is overwritten from its legs on its next Quote or Step.
    s.mid = (bid + ask) / 2;
    TTickRecord t{};
    t.Bid = bid;
    t.Ask = ask;
    return stamp(s, t, now);
}

TTickRecord TPriceFeed::Quote(int index, qint64 now)
{
    if (!m_legsResolved)
        resolveLegs();
    return tickOf(m_states[size_t(index)], now);
}

TTickRecord TPriceFeed::Step(qint64 now)
{
    if (!m_legsResolved)
        resolveLegs();
    TState &s = m_states[m_next];
    m_next = (m_next + 1) % m_states.size();
    if (s.refIndex < 0 || s.currRefIndex < 0)
        s.mid *= std::exp(s.volatility * m_normal(m_rng));
    return tickOf(s, now);
}
