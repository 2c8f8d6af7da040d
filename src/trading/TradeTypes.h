#pragma once
// The kinds of trade request that windows pass to each other.

// The side of a trade request: sell, buy, or chosen by the user in the dialog.
enum TTradeType { ttSell = 0, ttBuy = 1, ttAll = 2 };
// Which price of a position a request is about.
enum TTradePendType { tpStop = 0, tpLimit = 1 };
