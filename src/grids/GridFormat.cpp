/*
 * Formats lot quantities, converts report-style amounts back to plain numbers and prepares cell
 * texts for tab-separated and CSV output. The only state is the two static tables, each built
 * once. LotsText picks the decimal count and hands the value to FormatAmount or FormatPrice.
 * GridLotsText and ListLotsText only choose its minimum.
 */
#include "GridFormat.h"

#include <QRegularExpression>

#include <algorithm>

#include "foundation/ToolsUtils.h"
#include "records/CustBills.h"
#include "records/Products.h"

#include <cmath>

namespace {
// Rounds half away from zero at the given decimals. For example, roundTo(2.25, 1) scales to 22.5,
// rounds to 23 and returns 2.3.
double roundTo(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}
} // namespace

QString LotsText(double lots, int minDecimals, bool grouping)
{
    // Starts at the clamped minimum and adds a decimal while rounding there loses what two
    // decimals keep. For 2.25 with minimum 1, 2.3 differs from 2.25, so two decimals are shown.
    // For 2, the one-decimal form equals the two-decimal form, so one decimal stays.
    int decimals = std::clamp(minDecimals, 0, 2);
    // One more decimal while the value differs from its two-decimal form at this precision.
    while (decimals < 2 && std::fabs(roundTo(lots, decimals) - roundTo(lots, 2)) > 1e-9)
        ++decimals;
    return grouping ? FormatAmount(decimals, false, QString(), lots) : FormatPrice(decimals, false, QString(), lots);
}

QString GridLotsText(double lots, bool grouping)
{
    return LotsText(lots, lots < 0.1 ? 2 : 1, grouping);
}

QString ListLotsText(double lots)
{
    // Above 9 no decimal is required. For 12.5, rounding gives 13, which differs from 12.5, so one
    // decimal is added.
    return LotsText(lots, lots < 0.1 ? 2 : (lots > 9 ? 0 : 1), true);
}

double LotsOfAmount(double amount, const TProductItem &product)
{
    // A zero contract size gives 0 lots instead of a division by zero.
    return product.DAmount != 0 ? amount / product.DAmount : 0;
}

double OpenLotsOf(const TCustBillItem &bill, const TProductItem &product)
{
    return LotsOfAmount(double(bill.Amount) - bill.CloseAmount, product);
}

const QStringList &OrderGridTitles()
{
    static const QStringList titles{QStringLiteral("订单"), QStringLiteral("商品"), QStringLiteral("类型"),
                                    QStringLiteral("数量"), QStringLiteral("建仓价"), QStringLiteral("平仓价"),
                                    QStringLiteral("止损"), QStringLiteral("止盈"), QStringLiteral("保证金"),
                                    QStringLiteral("利润"), QStringLiteral("加工费"), QStringLiteral("利息"),
                                    QStringLiteral("时间")};
    return titles;
}

bool IsChartlessSymbol(const QString &symbol)
{
    return symbol.compare(QLatin1String("USDCNY"), Qt::CaseInsensitive) == 0
           || symbol.compare(QLatin1String("USDX"), Qt::CaseInsensitive) == 0;
}

namespace {
bool looksLikeFormula(const QString &cell)
{
    if (cell.isEmpty())
        return false;
    const QChar c = cell.front();
    if (c == u'=' || c == u'+' || c == u'@')
        return true;
    // A leading minus counts as a formula unless the text, with its commas removed, parses as a
    // number. So "-1,234.5" is left alone and "-A1" gets the apostrophe.
    if (c == u'-') {
        bool number = false;
        QString digits = cell;
        digits.remove(u',');
        digits.toDouble(&number);
        return !number;
    }
    return false;
}
} // namespace

QString CsvLine(const QStringList &cells)
{
    QStringList out;
    out.reserve(cells.size());
    for (QString cell : cells) {
        // The apostrophe is added before quoting, so it ends up inside the quotes. For example,
        // a"b,c becomes "a""b,c".
        if (looksLikeFormula(cell))
            cell.prepend(u'\'');
        if (cell.contains(u',') || cell.contains(u'"') || cell.contains(u'\n') || cell.contains(u'\r')) {
            cell.replace(QStringLiteral("\""), QStringLiteral("\"\""));
            cell = u'"' + cell + u'"';
        }
        out << cell;
    }
    return out.join(u',');
}

QString TabCellText(const QString &cell)
{
    QString out = cell;
    for (QChar &c : out)
        if (c == u'\t' || c == u'\n' || c == u'\r')
            c = u' ';
    return out;
}

QString TickAgeText(const QString &format, qint64 tickTime, qint64 now)
{
    // A tick time of zero or less means no tick. A tick time later than now shows 0 instead of a
    // negative age.
    if (tickTime <= 0)
        return QString();
    QString text = format;
    return text.replace(QLatin1String("%s"), QString::number(std::max<qint64>(0, now - tickTime)));
}

QString CsvNumberText(const QString &cell)
{
    static const QRegularExpression amount(QStringLiteral("^(\\()?(-?)(\\d{1,3}(?:,\\d{3})*|\\d+)(\\.\\d+)?(\\))?$"));
    const QString text = cell.trimmed();
    const QRegularExpressionMatch m = amount.match(text);
    // Parentheses only in pairs, and not around a minus sign.
    if (!m.hasMatch() || m.hasCaptured(1) != m.hasCaptured(5) || (m.hasCaptured(1) && !m.captured(2).isEmpty()))
        return cell;
    const bool negative = m.hasCaptured(1) || !m.captured(2).isEmpty();
    QString number = m.captured(3).remove(u',') + m.captured(4);
    return negative ? QLatin1Char('-') + number : number;
}
