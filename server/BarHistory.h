#pragma once
// Chart history of the desk: the live feed's bids collected into one-minute bars, and
// answers to bar-history requests for the nine chart periods. The bars before the feed
// started are a deterministic walk backwards from the first live bar (or, before any
// tick, from the product's price), so the last bar of every answer continues where the
// ticks go and repeated requests agree. Wire format and period rules: market/ChartBars.h.
#include "foundation/TickRecord.h"
#include "market/ChartBars.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <vector>

namespace barhistory {

// An answer holds at most as many bars as one of the original format could.
inline constexpr int kMaxBars = chartbars::kMaxAnswerBars;

struct TRequest
{
    QByteArray record; // the 148 bytes as received
    QString dataSymbol;
    int period = 0;
};
// False when the payload is not a well-formed request for one of the nine periods.
bool ParseRequest(QByteArrayView payload, TRequest &request, QString *error);

struct TBar
{
    qint64 start = 0;
    double open = 0, low = 0, high = 0, close = 0;
    double ticks = 0; // the record's fifth value: ticks in the bar
};
QByteArray EncodeBars(const QByteArray &header, const std::vector<TBar> &bars);

} // namespace barhistory

class TBarHistory
{
public:
    // Registers a product under its chart symbol (as a request carries it: cut to 11 bytes);
    // volatility is the feed's step deviation, price its bid before any tick.
    void AddSymbol(const QString &symbol, const QString &dataSymbol, int digits, double volatility, double price);
    // Adds a tick's bid to the symbol's one-minute bars.
    void ApplyTick(const TTickRecord &tick);
    // Bars of the period for the chart symbol, oldest first, at most kMaxBars, none older
    // than five years before now. Empty for an unknown symbol.
    std::vector<barhistory::TBar> Bars(const QString &dataSymbol, int period, qint64 now) const;
    // The full answer to a request.
    QByteArray Answer(const barhistory::TRequest &request, qint64 now) const;

private:
    struct TSeries
    {
        QString dataSymbol;
        int digits = 0;
        double volatility = 0;
        double price = 0; // the bid before the first tick
        std::vector<barhistory::TBar> minutes;
    };
    std::vector<TSeries> m_series;
    QHash<QString, int> m_bySymbol;     // upper-case product symbol
    QHash<QString, int> m_byDataSymbol; // upper-case chart symbol
};
