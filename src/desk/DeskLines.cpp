#include "DeskLines.h"

#include "foundation/SYSResources.h"
#include "foundation/ToolsUtils.h"
#include "records/Customers.h"
#include "records/SYSParams.h"
#include "records/Valuation.h"

namespace {
const QString kGap4 = QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;");
const QString kGap6 = QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;");

QString money(double value)
{
    return FormatAmount(2, false, QString(), value);
}

// A label of a line: the language text.
QString plainLabel(TSYSResources *texts, const char *key, const char *defaultText)
{
    const QString fallback = QString::fromUtf8(defaultText);
    return texts ? texts->GetText(QString(), QLatin1String(key), fallback) : fallback;
}

// The same, escaped for the markup.
QString label(TSYSResources *texts, const char *key, const char *defaultText)
{
    return plainLabel(texts, key, defaultText).toHtmlEscaped();
}
} // namespace

QString ExplorerCaption(const QString &softName, const QString &kindText, const TCustomerItem &customer)
{
    return QStringLiteral("%1 (%2) %3(%4)").arg(softName, kindText, customer.CustId, customer.FirstName);
}

TAccountLine AccountLineParts(const TCustomerItem &customer, const TSYSParams &params, TSYSResources *texts)
{
    const double risk = customer.RiskRatio();
    TAccountLine line;
    line.Items = {{plainLabel(texts, "AcctLineAccount", "账户"), customer.CustId},
                  {plainLabel(texts, "AcctLineBalance", "余额"), money(customer.Balance)},
                  {plainLabel(texts, "AcctLineEquity", "净值"), money(customer.Equity)},
                  {plainLabel(texts, "AcctLineFloating", "浮动盈亏"), money(customer.MTMpl)},
                  {plainLabel(texts, "AcctLineFree", "可用预付款"), money(customer.usblMrg)},
                  {plainLabel(texts, "AcctLineUsed", "已用预付款"), money(customer.usedMrg)},
                  {plainLabel(texts, "AcctLineRisk", "风险率"), RiskRatioText(risk)}};
    line.Warning = IsRiskWarning(risk, ForceSellLevel(params));
    return line;
}

QString AccountLineHtml(const TAccountLine &line)
{
    QString html;
    for (const auto &[label, value] : line.Items) {
        if (!html.isEmpty())
            html += kGap4;
        html += label.toHtmlEscaped() + QStringLiteral(" <B>%1</B>").arg(value.toHtmlEscaped());
    }
    if (line.Warning)
        return QStringLiteral("<font color=\"%1\">").arg(QLatin1String(RiskWarningColor)) + html + QStringLiteral("</font>");
    return html;
}

QString AccountLineText(const TCustomerItem &customer, const TSYSParams &params, TSYSResources *texts)
{
    return AccountLineHtml(AccountLineParts(customer, params, texts));
}

QString BarHintText(double open, double high, double low, double close, const QDateTime &time, int digits,
                    TSYSResources *texts)
{
    const auto price = [digits](double v) { return FormatPrice(digits, false, QString(), v).toHtmlEscaped(); };
    const auto item = [texts](const char *key, const char *text, const QString &value) {
        return label(texts, key, text) + QStringLiteral(":<b>%1</B>").arg(value);
    };
    return item("BarHintOpen", "开", price(open)) + kGap6 + item("BarHintHigh", "高", price(high)) + kGap6
        + item("BarHintLow", "低", price(low)) + kGap6 + item("BarHintClose", "收", price(close)) + kGap6
        + item("BarHintTime", "时间",
               DateTimeTextShort(QStringLiteral("yyyy.mm.dd hh:nn"), QStringLiteral("-"), ToDelphiDateTime(time))
                   .toHtmlEscaped());
}

QString TradeButtonText(const QString &side, const QString &productName, const QString &price)
{
    return productName.isEmpty() ? side + QLatin1Char(' ') + price : side + QLatin1Char(' ') + productName + QLatin1Char(' ') + price;
}
