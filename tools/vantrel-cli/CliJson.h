#pragma once
// What vantrel-cli prints: records as JSON keyed by their field names, with money figures
// rounded to cents and prices to the digits of their product. The records themselves keep
// their full precision; only the printed numbers are rounded.
#include "foundation/TickRecord.h"

#include <QJsonArray>
#include <QJsonObject>

class TCollectionEx;
class TCollectionItemEx;
class TCustomerItem;
class TProducts;

// Rounds the money figures of o to 2 decimals and its prices to digits decimals
// (digits < 0 leaves prices alone).
void RoundFigures(QJsonObject &o, int digits);
// Decimals of the product named by symbol, or -1 when it is unknown.
int PriceDigits(const TProducts &products, const QString &symbol);

// A record whose prices belong to the product named in its Symbol (or SYMBOL) field.
QJsonObject RecordJson(const TCollectionItemEx &record, const TProducts &products);
QJsonArray ListJson(const TCollectionEx &list, const TProducts &products);
// The customer with its figures rounded and without its password digest (the digest is
// what the server accepts as the password, so it is never printed).
QJsonObject CustomerJson(const TCustomerItem &customer);
QJsonObject TickJson(const TTickRecord &tick, const TProducts &products);
