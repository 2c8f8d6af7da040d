#pragma once
// The kinds of trade request that windows pass to each other: sell, buy, or either (the
// dialog lets the user choose).
enum TTradeType { ttSell = 0, ttBuy = 1, ttAll = 2 };
