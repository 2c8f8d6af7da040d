#pragma once
// Records as JSON objects keyed by their published field names.
#include "Records.h"

#include <QJsonArray>
#include <QJsonObject>

QJsonObject RecordToJson(const TCollectionItemEx &record);
// Every item of a collection, in index order (under the collection's lock).
QJsonArray CollectionToJson(const TCollectionEx &collection);
