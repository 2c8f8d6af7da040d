#pragma once
// The main window's text lines: the caption, the account line (red near forced
// liquidation) and the bar hint line, as figures and as HTML. Every text that comes from
// the server is escaped before it goes into markup.
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

class TCustomerItem;
class TSYSParams;
class TSYSResources;

// "%s (%s) %s(%s)": the software's name, the account kind, the account id and name.
QString ExplorerCaption(const QString &softName, const QString &kindText, const TCustomerItem &customer);
// A line of labelled figures (the account line, the bar hint): label and value pairs in
// plain text, and whether the line warns (red).
struct TFigureLine
{
    QList<QPair<QString, QString>> Items; // label, value
    bool Warning = false;
    bool operator==(const TFigureLine &) const = default;
};

// The account figures; red when the risk ratio is not 0 and below the forced liquidation
// level (Account_ForceSell, default 70) plus 20. The labels are the language texts
// AcctLine... of texts (the defaults without them).
TFigureLine AccountLineParts(const TCustomerItem &customer, const TSYSParams &params, TSYSResources *texts = nullptr);
// The same with the labels looked up once (AccountLineLabels), as the desk does at every
// refresh.
QStringList AccountLineLabels(TSYSResources *texts = nullptr);
TFigureLine AccountLineParts(const TCustomerItem &customer, const TSYSParams &params, const QStringList &labels);
// As markup: "label <B>value</B>" items four spaces apart, wrapped in red when it warns.
QString AccountLineHtml(const TFigureLine &line);
QString AccountLineText(const TCustomerItem &customer, const TSYSParams &params, TSYSResources *texts = nullptr);
// Open, high, low and close in the chart's digits and the bar's time (labels: the language
// texts BarHint...).
TFigureLine BarHintParts(double open, double high, double low, double close, const QDateTime &time, int digits,
                         TSYSResources *texts = nullptr);
// The same with the labels looked up once (BarHintLabels) and the bar's time as written
// (BarHintTimeText), as the desk does at every new close.
QStringList BarHintLabels(TSYSResources *texts = nullptr);
QString BarHintTimeText(const QDateTime &time);
TFigureLine BarHintParts(double open, double high, double low, double close, const QString &timeText, int digits,
                         const QStringList &labels);
// As markup: "label:<B>value</B>" items six spaces apart.
QString BarHintHtml(const TFigureLine &line);
QString BarHintText(double open, double high, double low, double close, const QDateTime &time, int digits,
                    TSYSResources *texts = nullptr);
// A line's labels looked up once per language file (a login in another language loads
// another), not at every refresh: lookUp gives them for a file.
class TLineLabels
{
public:
    explicit TLineLabels(QStringList (*lookUp)(TSYSResources *)) : m_lookUp(lookUp) {}
    const QStringList &Of(TSYSResources &texts);

private:
    QStringList (*m_lookUp)(TSYSResources *);
    QString m_file;
    QStringList m_labels;
};
// A trade button: its side, the product's name and its price ("Buy EUR/USD 1.0845").
QString TradeButtonText(const QString &side, const QString &productName, const QString &price);
