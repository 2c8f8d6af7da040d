#pragma once
// The main window's text lines: the caption, the account line (HTML, red near forced
// liquidation) and the bar hint line (HTML). Every text that comes from the server is
// escaped before it goes into markup.
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

class TCustomerItem;
class TSYSParams;
class TSYSResources;

// "%s (%s) %s(%s)": the software's name, the account kind, the account id and name.
QString ExplorerCaption(const QString &softName, const QString &kindText, const TCustomerItem &customer);
// The account figures; wrapped in red when the risk ratio is not 0 and below the forced
// liquidation level (Account_ForceSell, default 70) plus 20.
// The labels are the language texts AcctLine... of texts (the defaults without them).
QString AccountLineText(const TCustomerItem &customer, const TSYSParams &params, TSYSResources *texts = nullptr);
// The same line as its labels and values in plain text, and whether it warns (red).
struct TAccountLine
{
    QList<QPair<QString, QString>> Items; // label, value
    bool Warning = false;
    bool operator==(const TAccountLine &) const = default;
};
TAccountLine AccountLineParts(const TCustomerItem &customer, const TSYSParams &params, TSYSResources *texts = nullptr);
// The line as markup: "label <B>value</B>" items four spaces apart, in red when it warns.
QString AccountLineHtml(const TAccountLine &line);
// Open, high, low and close in the chart's digits and the bar's time (labels: the language
// texts BarHint...).
QString BarHintText(double open, double high, double low, double close, const QDateTime &time, int digits,
                    TSYSResources *texts = nullptr);
// A trade button: its side, the product's name and its price ("Buy EUR/USD 1.0845").
QString TradeButtonText(const QString &side, const QString &productName, const QString &price);
