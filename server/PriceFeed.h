#pragma once
// The desk's price source: a random walk of the mid price per product, quoted with the
// product's spread and decimals. Cross products (price type 3) follow their two legs: the
// mid is the base currency's dollar price over the quote currency's dollar price.
#include "foundation/TickRecord.h"

#include <QString>
#include <random>
#include <vector>

class TProductItem;

class TPriceFeed
{
public:
    explicit TPriceFeed(quint64 seed);

    // Adds a product; startMid 0 for a cross (taken from its legs).
    void AddProduct(const TProductItem &product, double startMid, double volatility);
    int Count() const { return int(m_states.size()); }

    // Moves the next product (round robin) and returns its tick; time is the local clock.
    TTickRecord Step(qint64 now);
    // The tick of product index at its current mid, without moving it.
    TTickRecord Quote(int index, qint64 now);

    // Sets the product's price by hand and returns its tick (the walk continues from it).
    TTickRecord SetQuote(int index, double bid, double ask, qint64 now);
    int IndexOf(const QString &symbol) const { return indexOf(symbol); }

    QString Symbol(int index) const { return m_states[size_t(index)].symbol; }
    double Mid(int index) const { return m_states[size_t(index)].mid; }

private:
    struct TState
    {
        QString symbol;
        char symbol8[8] = {};
        int itype = 0;
        int digit = 0;
        double spread = 0;
        double mid = 0;
        double volatility = 0;
        QString refSymbol, currRefSymbol;
        int refIndex = -1;     // cross: the leg that prices the quote currency
        int currRefIndex = -1; // cross: the leg that prices the base currency
        double high = 0, low = 0, lastBid = 0;
        qint64 day = -1;
    };
    int indexOf(const QString &symbol) const;
    double dollarPrice(int index) const;
    void resolveLegs();
    TTickRecord tickOf(TState &s, qint64 now);
    TTickRecord stamp(TState &s, TTickRecord t, qint64 now);

    std::vector<TState> m_states;
    std::mt19937_64 m_rng;
    std::normal_distribution<double> m_normal{0.0, 1.0};
    size_t m_next = 0;
    bool m_legsResolved = false;
};
