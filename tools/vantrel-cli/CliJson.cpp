/*
 * Builds the JSON that vantrel-cli prints, rounding numbers by field name after the generic record
 * conversion. Money keys are rounded to 2 decimals, price keys to the digits of the record's
 * product, and every other number is left as is. A record whose symbol is empty or unknown keeps
 * its prices unrounded, because PriceDigits then gives -1.
 */
#include "CliJson.h"

#include "foundation/RecordJson.h"
#include "records/Customers.h"
#include "records/Products.h"

#include <QSet>
#include <cmath>

namespace {

const QSet<QString> &moneyKeys()
{
    // Keys are matched exactly, so each case variant is listed on its own.
    static const QSet<QString> keys = {
        "Balance", "Equity", "MTMpl", "MTMPL", "Netpl", "usedMrg", "usblMrg", "Comm", "Prms", "RiskRatio",
        "AMOUNT", "BEFAMOUNT", "LASTAMOUNT", "Balance_Start", "Balance_End", "Amount_DP", "Amount_WH",
        "Amount_PL", "Amount_CF", "Amount_PF", "Amount_FC", "Amount_AD", "Amount_DV", "HBillAmount"};
    return keys;
}

const QSet<QString> &priceKeys()
{
    static const QSet<QString> keys = {"OpenPrice", "ClosePrice", "Price", "Stop", "Limit", "OPENPRICE", "CLOSEPRICE",
                                       "Bid", "Ask", "High", "Low", "bid", "ask", "high", "low"};
    return keys;
}

double roundTo(double value, int decimals)
{
    // NaN and infinities pass through unchanged.
    if (!std::isfinite(value))
        return value;
    const double scale = std::pow(10.0, decimals);
    // Example: 1.23456 to 4 decimals gives 12345.6, which rounds to 12346, so the result is
    // 1.2346.
    const double rounded = std::round(value * scale) / scale;
    return rounded == 0 ? 0.0 : rounded; // no "-0"
}

// Rounds o's figures with the digits of the product its Symbol (or SYMBOL) names.
void roundRecord(QJsonObject &o, const TProducts &products)
{
    // When a Symbol key is present it wins even if it is empty, and SYMBOL is not read.
    const QString symbol = o.contains(QStringLiteral("Symbol")) ? o.value(QStringLiteral("Symbol")).toString()
                                                                : o.value(QStringLiteral("SYMBOL")).toString();
    RoundFigures(o, symbol.isEmpty() ? -1 : PriceDigits(products, symbol));
}

} // namespace

void RoundFigures(QJsonObject &o, int digits)
{
    for (auto it = o.begin(); it != o.end(); ++it) {
        // Only numbers are touched; strings, booleans, nulls and nested values are skipped.
        if (!it.value().isDouble())
            continue;
        if (moneyKeys().contains(it.key()))
            it.value() = roundTo(it.value().toDouble(), 2);
        else if (digits >= 0 && priceKeys().contains(it.key()))
            it.value() = roundTo(it.value().toDouble(), digits);
    }
}

int PriceDigits(const TProducts &products, const QString &symbol)
{
    // The symbol is trimmed before the lookup.
    const TProductItem *product = products.FindProduct(symbol.trimmed());
    return product ? product->Digit : -1;
}

QJsonObject RecordJson(const TCollectionItemEx &record, const TProducts &products)
{
    QJsonObject o = RecordToJson(record);
    roundRecord(o, products);
    return o;
}

QJsonArray ListJson(const TCollectionEx &list, const TProducts &products)
{
    QJsonArray out;
    for (const QJsonValue &v : CollectionToJson(list)) {
        QJsonObject o = v.toObject();
        roundRecord(o, products);
        out.append(o);
    }
    return out;
}

QJsonObject CustomerJson(const TCustomerItem &customer)
{
    QJsonObject o = RecordToJson(customer);
    o.remove(QStringLiteral("password"));
    RoundFigures(o, -1);
    return o;
}

QJsonObject TickJson(const TTickRecord &tick, const TProducts &products)
{
    QJsonObject o;
    // Symbol is a fixed-size char array that need not end in a NUL, so qstrnlen keeps the read
    // within its size.
    const QString symbol = QString::fromLatin1(tick.Symbol, int(qstrnlen(tick.Symbol, sizeof tick.Symbol)));
    o.insert("symbol", symbol);
    o.insert("bid", tick.Bid);
    o.insert("ask", tick.Ask);
    o.insert("high", tick.High);
    o.insert("low", tick.Low);
    o.insert("time", tick.Time);
    o.insert("direction", tick.Direction);
    RoundFigures(o, PriceDigits(products, symbol));
    return o;
}
