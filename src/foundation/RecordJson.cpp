/*
 * Converts records to JSON by walking each record's field table, where the field's kind picks the
 * JSON type; CollectionToJson builds one object per item.
 */
#include "RecordJson.h"

QJsonObject RecordToJson(const TCollectionItemEx &record)
{
    QJsonObject json;
    for (const TFieldDef &f : record.Fields().Fields()) {
        const QString key = QString::fromLatin1(f.name);
        switch (f.Kind()) {
        case TFieldKind::Integer: json.insert(key, double(f.getInt(record))); break;
        case TFieldKind::Enumeration:
            // A Boolean becomes JSON true or false; other enumerations are written as their
            // number.
            json.insert(key, f.type == TFieldType::Boolean ? QJsonValue(f.getInt(record) != 0) : QJsonValue(double(f.getInt(record))));
            break;
        case TFieldKind::Float: json.insert(key, f.getFloat(record)); break;
        case TFieldKind::String: json.insert(key, f.getString(record)); break;
        // Fields of unsupported types are left out of the object.
        case TFieldKind::Other: break;
        }
    }
    return json;
}

QJsonArray CollectionToJson(const TCollectionEx &collection)
{
    TCollectionLock lock(collection);
    QJsonArray array;
    for (int i = 0; i < collection.Count(); ++i)
        array.append(RecordToJson(*collection.Item(i)));
    return array;
}
