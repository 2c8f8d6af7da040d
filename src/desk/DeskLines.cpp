/*
 * Builds the desk's one-line summaries of the account figures and of a chart bar's prices. Each is
 * first a list of label and value pairs, then HTML with escaped text, bold values and a warning
 * colour when flagged. Labels come from the language texts, with built-in defaults. TLineLabels
 * keeps one looked-up list until the language file changes.
 */
#include "DeskLines.h"

#include "foundation/SYSResources.h"
#include "foundation/ToolsUtils.h"
#include "records/Customers.h"
#include "records/SYSParams.h"
#include "records/Valuation.h"

#include <iterator>

namespace {
// Non-breaking spaces separate items, since ordinary runs of spaces collapse in HTML.
const QString kGap4 = QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;");
const QString kGap6 = QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;");

QString money(double value)
{
    return FormatAmount(2, false, QString(), value);
}

// A label of a line: the language text.
QString plainLabel(TSYSResources *texts, const char *key, const char *defaultText)
{
    // Without a text source the built-in default is used; with one, the default is the fallback
    // for a missing key.
    const QString fallback = QString::fromUtf8(defaultText);
    return texts ? texts->GetText(QString(), QLatin1String(key), fallback) : fallback;
}

} // namespace

QString ExplorerCaption(const QString &softName, const QString &kindText, const TCustomerItem &customer)
{
    // For example, softName S, kind K, id DM000001 and name N give "S (K) DM000001(N)".
    return QStringLiteral("%1 (%2) %3(%4)").arg(softName, kindText, customer.CustId, customer.FirstName);
}

QStringList AccountLineLabels(TSYSResources *texts)
{
    return {plainLabel(texts, "AcctLineAccount", "账户"),     plainLabel(texts, "AcctLineBalance", "余额"),
            plainLabel(texts, "AcctLineEquity", "净值"),      plainLabel(texts, "AcctLineFloating", "浮动盈亏"),
            plainLabel(texts, "AcctLineFree", "可用预付款"),  plainLabel(texts, "AcctLineUsed", "已用预付款"),
            plainLabel(texts, "AcctLineRisk", "风险率")};
}

TFigureLine AccountLineParts(const TCustomerItem &customer, const TSYSParams &params, const QStringList &labels)
{
    const double risk = customer.RiskRatio();
    // The values follow the order of AccountLineLabels; a label missing from a short list comes
    // out empty through labels.value.
    const QString values[] = {customer.CustId,       money(customer.Balance), money(customer.Equity),
                              money(customer.MTMpl), money(customer.usblMrg), money(customer.usedMrg),
                              RiskRatioText(risk)};
    TFigureLine line;
    for (qsizetype i = 0; i < qsizetype(std::size(values)); ++i)
        line.Items.append({labels.value(i), values[i]});
    // The whole line is flagged when IsRiskWarning judges the risk ratio against the force-sell
    // level from params.
    line.Warning = IsRiskWarning(risk, ForceSellLevel(params));
    return line;
}

TFigureLine AccountLineParts(const TCustomerItem &customer, const TSYSParams &params, TSYSResources *texts)
{
    return AccountLineParts(customer, params, AccountLineLabels(texts));
}

namespace {
QString figureLineHtml(const TFigureLine &line, const QString &separator, const QString &gap)
{
    QString html;
    // The gap goes only between items, never before the first; labels and values are escaped so
    // their text cannot add markup.
    for (const auto &[label, value] : line.Items) {
        if (!html.isEmpty())
            html += gap;
        html += label.toHtmlEscaped() + separator + QStringLiteral("<B>") + value.toHtmlEscaped() + QStringLiteral("</B>");
    }
    // A warning colours the whole line, not just the risk value.
    if (line.Warning)
        return QStringLiteral("<font color=\"%1\">").arg(QLatin1String(RiskWarningColor)) + html + QStringLiteral("</font>");
    return html;
}
} // namespace

QString AccountLineHtml(const TFigureLine &line)
{
    return figureLineHtml(line, QStringLiteral(" "), kGap4);
}

QString AccountLineText(const TCustomerItem &customer, const TSYSParams &params, TSYSResources *texts)
{
    return AccountLineHtml(AccountLineParts(customer, params, texts));
}

QStringList BarHintLabels(TSYSResources *texts)
{
    return {plainLabel(texts, "BarHintOpen", "开"), plainLabel(texts, "BarHintHigh", "高"),
            plainLabel(texts, "BarHintLow", "低"), plainLabel(texts, "BarHintClose", "收"),
            plainLabel(texts, "BarHintTime", "时间")};
}

QString BarHintTimeText(const QDateTime &time)
{
    return DateTimeTextShort(QStringLiteral("yyyy.mm.dd hh:nn"), QStringLiteral("-"), ToDelphiDateTime(time));
}

TFigureLine BarHintParts(double open, double high, double low, double close, const QString &timeText, int digits,
                         const QStringList &labels)
{
    const auto price = [digits](double v) { return FormatPrice(digits, false, QString(), v); };
    TFigureLine line;
    // Labels pair by position: open, high, low, close, time; the prices are formatted with the
    // bar's digits.
    line.Items = {{labels.value(0), price(open)},
                  {labels.value(1), price(high)},
                  {labels.value(2), price(low)},
                  {labels.value(3), price(close)},
                  {labels.value(4), timeText}};
    return line;
}

TFigureLine BarHintParts(double open, double high, double low, double close, const QDateTime &time, int digits,
                         TSYSResources *texts)
{
    return BarHintParts(open, high, low, close, BarHintTimeText(time), digits, BarHintLabels(texts));
}

const QStringList &TLineLabels::Of(TSYSResources &texts)
{
    // The list is looked up again when the language file's name changes or nothing has been cached
    // yet; otherwise the stored list is returned.
    if (m_file != texts.FileName || m_labels.isEmpty()) {
        m_labels = m_lookUp(&texts);
        m_file = texts.FileName;
    }
    return m_labels;
}

QString BarHintHtml(const TFigureLine &line)
{
    return figureLineHtml(line, QStringLiteral(":"), kGap6);
}

QString BarHintText(double open, double high, double low, double close, const QDateTime &time, int digits,
                    TSYSResources *texts)
{
    return BarHintHtml(BarHintParts(open, high, low, close, time, digits, texts));
}

QString TradeButtonText(const QString &side, const QString &productName, const QString &price)
{
    // Without a product name there is a single space between side and price, for example "Buy
    // 1.2345".
    return productName.isEmpty() ? side + QLatin1Char(' ') + price : side + QLatin1Char(' ') + productName + QLatin1Char(' ') + price;
}
