#pragma once
// The requests that the quote views and the order grids raise for the window that shows
// them. Every handler is optional; the sender is the grid or panel that raised it.
#include "trading/TradeTypes.h"

#include <QString>
#include <functional>

class QObject;

using TOnSymbolTradeEvent = std::function<void(QObject *sender, const QString &symbol, TTradeType tradeType)>;
using TOnSymbolEvent = std::function<void(QObject *sender, const QString &symbol)>;
using TOnBillEvent = std::function<void(QObject *sender, const QString &billId)>;
using TOnBillSelectedEvent = std::function<void(QObject *sender, const QString &billId, const QString &sType)>;
using TOnBillStopLimit = std::function<void(QObject *sender, const QString &billId, TTradePendType atpType)>;

// How often ticks reach the screen. Ticks change the records as they arrive; what they
// change is painted at most this often, with the latest values (a price conflated over
// 100 ms reads the same to the eye, and the desk stays cheap under a heavy stream).
inline constexpr int kTickRefreshMs = 100;
