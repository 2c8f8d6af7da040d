#include "DeskLines.h"

#include "foundation/ToolsUtils.h"
#include "records/Customers.h"
#include "records/SYSParams.h"
#include "records/Valuation.h"

namespace {
const QString kGap4 = QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;");
const QString kGap6 = QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;");

QString money(double value)
{
    return FormatAmount(2, false, QString(), value).toHtmlEscaped();
}
} // namespace

QString ExplorerCaption(const QString &softName, const QString &kindText, const TCustomerItem &customer)
{
    return QStringLiteral("%1 (%2) %3(%4)").arg(softName, kindText, customer.CustId, customer.FirstName);
}

QString AccountLineText(const TCustomerItem &customer, const TSYSParams &params)
{
    const double risk = customer.RiskRatio();
    const QString line = QStringLiteral("账户 <B>%1</B>").arg(customer.CustId.toHtmlEscaped()) + kGap4
        + QStringLiteral("余额 <B>%1</B>").arg(money(customer.Balance)) + kGap4
        + QStringLiteral("净值 <B>%1</B>").arg(money(customer.Equity)) + kGap4
        + QStringLiteral("浮动盈亏 <B>%1</B>").arg(money(customer.MTMpl)) + kGap4
        + QStringLiteral("可用预付款 <B>%1</B>").arg(money(customer.usblMrg)) + kGap4
        + QStringLiteral("已用预付款 <B>%1</B>").arg(money(customer.usedMrg)) + kGap4
        + QStringLiteral("风险率 <B>%1</B>").arg(RiskRatioText(risk).toHtmlEscaped());
    if (IsRiskWarning(risk, ForceSellLevel(params)))
        return QStringLiteral("<font color=\"%1\">").arg(QLatin1String(RiskWarningColor)) + line + QStringLiteral("</font>");
    return line;
}

QString BarHintText(double open, double high, double low, double close, const QDateTime &time, int digits)
{
    const auto price = [digits](double v) { return FormatPrice(digits, false, QString(), v).toHtmlEscaped(); };
    return QStringLiteral("开:<b>%1</B>").arg(price(open)) + kGap6 + QStringLiteral("高:<b>%1</B>").arg(price(high)) + kGap6
        + QStringLiteral("低:<b>%1</B>").arg(price(low)) + kGap6 + QStringLiteral("收:<b>%1</B>").arg(price(close)) + kGap6
        + QStringLiteral("时间:<b>%1</B>")
              .arg(DateTimeTextShort(QStringLiteral("yyyy.mm.dd hh:nn"), QStringLiteral("-"), ToDelphiDateTime(time))
                       .toHtmlEscaped());
}
