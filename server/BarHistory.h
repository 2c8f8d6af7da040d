#pragma once
// Chart history of the desk: the live feed's bids collected into one-minute bars, and
// answers to bar-history requests for the nine chart periods. The bars before the feed
// started are a deterministic walk backwards from the first live bar, so the last bar of
// every answer continues where the ticks go and repeated requests agree.
#include "foundation/TickRecord.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <vector>

namespace barhistory {

// Request: the value 100, then a 148-byte record (data symbol at 68, period at 80,
// digits at 84, time zone at 88). Answer: the 148-byte header, then 44-byte bars.
inline constexpr qint32 kRequestCode = 100;
inline constexpr int kRecordBytes = 148;
inline constexpr int kRequestBytes = 4 + kRecordBytes;
inline constexpr int kBarBytes = 44;
inline constexpr int kMaxBars = 1486;
inline constexpr int kSymbolOffset = 68;
inline constexpr int kSymbolBytes = 12;
inline constexpr int kPeriodOffset = 80;

struct TRequest
{
    QByteArray record; // the 148 bytes as received
    QString dataSymbol;
    int period = 0;
};
// False when the payload is not a well-formed request for one of the nine periods.
bool ParseRequest(QByteArrayView payload, TRequest &request, QString *error);

bool IsChartPeriod(int minutes);
// Start of the bar of period minutes that holds time t (seconds, local clock as UTC).
qint64 BarStart(int minutes, qint64 t);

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
    // Registers a product under its chart symbol; volatility is the feed's step deviation.
    void AddSymbol(const QString &symbol, const QString &dataSymbol, int digits, double volatility);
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
        std::vector<barhistory::TBar> minutes;
    };
    std::vector<TSeries> m_series;
    QHash<QString, int> m_bySymbol;     // upper-case product symbol
    QHash<QString, int> m_byDataSymbol; // upper-case chart symbol
};
