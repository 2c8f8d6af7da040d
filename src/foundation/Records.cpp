/*
 * Gives records generic, name-based access to their published fields and keeps them in owning
 * collections. Each TFieldDef carries a name, a type and accessor functions; FieldKindOf sorts the
 * types into kinds, so Get, Set, copying and JSON need one case per kind. A TFieldTable holds a
 * class's fields, its base class's included, sorted by name ignoring case. Items copy fields by
 * looking up each source name in the target's table, and they encode through the serializers.
 * TCollectionEx owns its items, sets each item's back pointer when adopting it and clears it when
 * extracting it, and holds TCollectionLock while adding, removing or encoding.
 */
#include "Records.h"

#include "DataSet.h"
#include "Log.h"
#include "Serializer.h"

#include <QBuffer>
#include <QFile>
#include <algorithm>
#include <stdexcept>

// Unsupported falls through to Other, which every generic accessor skips or rejects.
TFieldKind FieldKindOf(TFieldType type)
{
    switch (type) {
    case TFieldType::Integer: case TFieldType::Int8: case TFieldType::UInt8: case TFieldType::Int16:
    case TFieldType::UInt16: case TFieldType::UInt32: case TFieldType::Int64:
        return TFieldKind::Integer;
    case TFieldType::Boolean: case TFieldType::Enumeration:
        return TFieldKind::Enumeration;
    case TFieldType::Double: case TFieldType::Single: case TFieldType::Extended: case TFieldType::Comp:
    case TFieldType::Currency: case TFieldType::DateTime:
        return TFieldKind::Float;
    case TFieldType::String: case TFieldType::WideString:
        return TFieldKind::String;
    case TFieldType::Unsupported:
        break;
    }
    return TFieldKind::Other;
}

// ------------------------------------------------------------------ field access

QVariant TFieldDef::Get(const TCollectionItemEx &item) const
{
    switch (Kind()) {
    case TFieldKind::Integer: return QVariant::fromValue<qint64>(getInt(item));
    case TFieldKind::Enumeration:
        // A Boolean is returned as a bool, and every other integer or enumeration as qint64; Other
        // gives an invalid QVariant.
        return type == TFieldType::Boolean ? QVariant(getInt(item) != 0) : QVariant::fromValue<qint64>(getInt(item));
    case TFieldKind::Float: return QVariant(getFloat(item));
    case TFieldKind::String: return QVariant(getString(item));
    case TFieldKind::Other: break;
    }
    return QVariant();
}

bool TFieldDef::Set(TCollectionItemEx &item, const QVariant &value) const
{
    bool ok = true;
    switch (Kind()) {
    case TFieldKind::Integer: {
        const qint64 v = value.toLongLong(&ok);
        if (ok) setInt(item, v);
        return ok;
    }
    case TFieldKind::Enumeration: {
        // A bool variant is taken as 0 or 1. Otherwise, text such as "abc" sets ok to false and
        // leaves the item unchanged.
        const qint64 v = value.typeId() == QMetaType::Bool ? qint64(value.toBool()) : value.toLongLong(&ok);
        if (ok) setInt(item, v);
        return ok;
    }
    case TFieldKind::Float: {
        const double v = value.toDouble(&ok);
        if (ok) setFloat(item, v);
        return ok;
    }
    // Any variant is stored as its string form, so this case always reports success.
    case TFieldKind::String: setString(item, value.toString()); return true;
    case TFieldKind::Other: break;
    }
    return false;
}

// ------------------------------------------------------------------ field tables

bool TFieldTable::NameLess(QByteArrayView a, QByteArrayView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        // Clearing bit 0x20 folds ASCII lower case onto upper case, so "ask" sorts with "ASK" and
        // before "Bid"; a shorter prefix sorts first, so "Ask" comes before "AskSize".
        const quint8 x = quint8(a[i]) & 0xDF, y = quint8(b[i]) & 0xDF;
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

// The base class's fields come first, then this class's own. A duplicate name, compared ignoring
// case and including one that repeats a base field, throws.
TFieldTable::TFieldTable(const TFieldTable *base, std::initializer_list<TFieldDef> own)
{
    if (base)
        m_fields = base->m_fields;
    for (const TFieldDef &f : own) {
        if (Find(f.name))
            throw std::logic_error("duplicate published field " + f.name.toStdString());
        m_fields.push_back(f);
    }
    std::stable_sort(m_fields.begin(), m_fields.end(),
                     [](const TFieldDef &a, const TFieldDef &b) { return NameLess(a.name, b.name); });
    // The pointers are taken only after sorting and after every push_back, so they stay valid
    // while m_fields is not changed.
    for (const TFieldDef &f : m_fields)
        if (f.type != TFieldType::Unsupported)
            m_encoded.push_back(&f);
}

const TFieldDef *TFieldTable::Find(QByteArrayView name) const
{
    for (const TFieldDef &f : m_fields)
        if (f.name.size() == name.size() && QByteArrayView(f.name).compare(name, Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

// ------------------------------------------------------------------ records

const TFieldTable &TCollectionItemEx::StaticFields()
{
    // The table of a record with no published fields.
    static const TFieldTable empty;
    return empty;
}

int TCollectionItemEx::Index() const
{
    // A linear search through the owner; -1 when the item belongs to no collection.
    return m_collection ? m_collection->IndexOf(this) : -1;
}

namespace {
bool copyFields(const TCollectionItemEx &from, TCollectionItemEx &to, const QStringList &except)
{
    const TFieldTable &target = to.Fields();
    for (const TFieldDef &f : from.Fields().Fields()) {
        if (f.Kind() == TFieldKind::Other)
            continue;
        if (!except.isEmpty() && except.contains(QString::fromLatin1(f.name), Qt::CaseInsensitive))
            continue;
        const TFieldDef *d = target.Find(f.name);
        // The copy stops at the first field the target lacks; fields copied before it keep their
        // new values.
        if (!d) {
            WriteLogFmt("%s.Assign: property \"%s\" does not exist in %s", from.ClassName(), f.name.constData(), to.ClassName());
            return false;
        }
        switch (f.Kind()) {
        case TFieldKind::Integer:
        case TFieldKind::Enumeration:
            if (d->getInt) d->setInt(to, f.getInt(from));
            else d->Set(to, f.Get(from));
            break;
        case TFieldKind::Float:
            // A typed setter is used when the target has one; otherwise Set converts through
            // QVariant, so a float can land in an integer field.
            if (d->setFloat) d->setFloat(to, f.getFloat(from));
            else d->Set(to, f.getFloat(from));
            break;
        case TFieldKind::String:
            if (d->setString) d->setString(to, f.getString(from));
            else d->Set(to, f.getString(from));
            break;
        case TFieldKind::Other: break;
        }
    }
    return true;
}
} // namespace

bool TCollectionItemEx::AssignTo(TCollectionItemEx &dest) const
{
    return copyFields(*this, dest, {});
}

bool TCollectionItemEx::AssignFromExcept(const TCollectionItemEx &source, const QStringList &names)
{
    return copyFields(source, *this, names);
}

bool TCollectionItemEx::ReadObjectFromBuf(const char *buf, int len, int &used)
{
    TSerializerObj s;
    return s.ReadObjectFromBuf(*this, buf, len, used);
}

bool TCollectionItemEx::WriteObjectToBuf(char *buf, int maxLen, int &len) const
{
    TSerializerObj s;
    return s.WriteObjectToBuf(*this, buf, maxLen, len);
}

bool TCollectionItemEx::WriteObjectToStream(QIODevice &stream) const
{
    TSerializerObj s;
    return s.WriteObjectToStream(*this, stream);
}

QByteArray TCollectionItemEx::Encode() const
{
    TSerializerObj s;
    s.WriteObject(*this);
    return s.WorkStream();
}

std::unique_ptr<TCollectionItemEx> TCollectionItemEx::Clone() const
{
    // CreateSame gives an object of the same class; the copy is returned even if AssignTo stopped
    // early.
    std::unique_ptr<TCollectionItemEx> copy = CreateSame();
    AssignTo(*copy);
    return copy;
}

QVariant TCollectionItemEx::FieldValue(QByteArrayView name) const
{
    const TFieldDef *f = Fields().Find(name);
    return f ? f->Get(*this) : QVariant();
}

bool TCollectionItemEx::SetFieldValue(QByteArrayView name, const QVariant &value)
{
    const TFieldDef *f = Fields().Find(name);
    return f && f->Set(*this, value);
}

// ------------------------------------------------------------------ collections

TCollectionEx::~TCollectionEx() = default;

void TCollectionEx::settle() const
{
    TCollectionLock lock(*this);
    if (!m_unsettled)
        return;
    // The flag is cleared under the lock before SettleItems, so each batch of changes is settled
    // once.
    m_unsettled = false;
    SettleItems();
}

TCollectionItemEx *TCollectionEx::Add()
{
    return Adopt(CreateItem());
}

TCollectionItemEx *TCollectionEx::Insert(int index)
{
    return Adopt(CreateItem(), index);
}

TCollectionItemEx *TCollectionEx::Adopt(std::unique_ptr<TCollectionItemEx> item, int index)
{
    TCollectionLock lock(*this);
    item->m_collection = this;
    TCollectionItemEx *raw = item.get();
    // An index out of range appends: Insert(5) on three items puts the new item at index 3.
    if (index < 0 || index >= Count())
        m_items.push_back(std::move(item));
    else
        m_items.insert(m_items.begin() + index, std::move(item));
    return raw;
}

void TCollectionEx::Delete(int index)
{
    Extract(index);
}

std::unique_ptr<TCollectionItemEx> TCollectionEx::Extract(int index)
{
    TCollectionLock lock(*this);
    // Out-of-range indexes give nullptr. Delete drops the returned pointer, which destroys the
    // item.
    if (index < 0 || index >= Count())
        return nullptr;
    std::unique_ptr<TCollectionItemEx> item = std::move(m_items[size_t(index)]);
    m_items.erase(m_items.begin() + index);
    // Cleared so that Index() on the extracted item gives -1.
    item->m_collection = nullptr;
    return item;
}

void TCollectionEx::Clear()
{
    TCollectionLock lock(*this);
    m_items.clear();
}

int TCollectionEx::IndexOf(const TCollectionItemEx *item) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].get() == item)
            return int(i);
    return -1;
}

bool TCollectionEx::LoadFromFile()
{
    TSerializerCollection s;
    return s.LoadCollectionFromFile(*this, FileName);
}

bool TCollectionEx::LoadFromStream(QIODevice &stream)
{
    TSerializerCollection s;
    return s.LoadCollectionFromStream(*this, stream);
}

bool TCollectionEx::SaveToFile()
{
    TSerializerCollection s;
    return s.SaveCollectionToFile(*this, FileName);
}

bool TCollectionEx::ReadFromBuf(const char *buf, int len, bool clearFirst, bool insertAtFront)
{
    // Clear, Insert and Add lock the same collection again while this lock is held.
    TCollectionLock lock(*this);
    if (clearFirst)
        Clear();
    int consumed = 0;
    while (consumed < len) {
        // With insertAtFront each record goes to index 0, so buffer order is reversed: records A,
        // B, C end up as C, B, A.
        TCollectionItemEx *item = insertAtFront ? Insert(0) : Add();
        int used = 0;
        // On failure the item just added stays in the collection, together with those read before
        // it.
        if (!item->ReadObjectFromBuf(buf + consumed, len - consumed, used))
            return false;
        if (used <= 0) // a record without fields cannot advance: stop rather than loop
            return false;
        consumed += used;
    }
    return true;
}

bool TCollectionEx::WriteToBuf(char *buf, int maxLen, int &len)
{
    TCollectionLock lock(*this);
    int written = 0;
    bool result = true;
    for (int i = 0; i < Count(); ++i) {
        int used = 0;
        if (!Item(i)->WriteObjectToBuf(buf + written, maxLen - written, used)) {
            result = false;
            // len reports only the bytes of items fully written before the one that did not fit.
            WriteLogFmt("%s  %s  Not enough buf  Count: %d  maxlen: %d)", ClassName(), "WriteToBuf", Count(), maxLen);
            break;
        }
        written += used;
    }
    len = written;
    return result;
}

void TCollectionEx::UpdateTick(const TTickRecord &, bool &)
{
}

QByteArray TCollectionEx::Encode() const
{
    TCollectionLock lock(*this);
    TSerializerCollection s;
    // Items are written one after another in index order into a single serializer stream.
    for (int i = 0; i < Count(); ++i)
        s.WriteObject(*Item(i));
    return s.WorkStream();
}

bool TCollectionDBEx::SaveToDataSet(TDataSet &dataSet)
{
    TCollectionLock lock(*this);
    for (int i = 0; i < Count(); ++i) {
        // Each item becomes a new row that is posted at once; on the first failure the rows posted
        // before it remain.
        dataSet.Append();
        if (!WriteItemToDataSet(*Item(i), dataSet))
            return false;
        if (!dataSet.Post())
            return false;
    }
    return true;
}
