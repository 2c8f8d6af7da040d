#pragma once
// Valuation of the account between the server's updates: the account formulas live on
// the customer record (RecalcAccount, RecalcIfChanged, RiskRatio in Valuation.cpp);
// these are the helpers that order dialogs and the main window use with them.
#include <QString>

class TCustomerItem;
class TProductItem;
class TSYSParams;

// The margin written into usedMrg of an order the client builds: amount / leverage x MRate
// (0 when the leverage is 0, so that no estimate is ever infinite).
double MarginEstimate(int amount, int leverage, const TProductItem &product);

// The forced-liquidation level of the risk ratio (system parameter Account_ForceSell).
int ForceSellLevel(const TSYSParams &params);

// True when the account line must warn: a risk ratio that is not 0 and lies below the
// forced-liquidation level plus 20.
bool IsRiskWarning(double riskRatio, int forceSellLevel);
bool IsRiskWarning(const TCustomerItem &customer, const TSYSParams &params);

// The risk ratio as the account line shows it: two decimals followed by "%".
QString RiskRatioText(double riskRatio);

// The colour of a warning account line.
inline constexpr const char *RiskWarningColor = "#FF0000";
