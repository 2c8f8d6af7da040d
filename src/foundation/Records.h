#pragma once
// Records and collections: every piece of business data is a record whose state is a
// table of published fields (name, type, accessor). The table of a class includes its
// base classes' fields and is ordered once by the encoding rule (names compared byte by
// byte after AND 0xDF, shorter first on a common prefix). One generic serializer walks
// the table; nothing encodes or decodes a record by hand.
//
// Declaring a record:
//   class TProductItem : public TCollectionDBItem {
//       VANTREL_RECORD(TProductItem, TCollectionDBItem)
//   public:
//       QString Symbol; int Digit = 0; double dUnit = 0;
//   };
//   VANTREL_FIELDS(TProductItem, VFIELD(Symbol), VFIELD(Digit), VFIELD(dUnit))   // in the .cpp

#include "TickRecord.h"

#include <QByteArray>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <vector>

class QIODevice;
class TCollectionEx;
class TDataSet;

enum class TFieldType : quint8 {
    Integer, Int8, UInt8, Int16, UInt16, UInt32, Int64,
    Boolean, Enumeration,
    Double, Single, Extended, Comp, Currency, DateTime,
    String, WideString,
    Unsupported, // characters, sets, nested objects...: never encoded, copied or exported
};

// The families that copying, ini loading and dataset export treat alike.
enum class TFieldKind : quint8 { Integer, Enumeration, Float, String, Other };
TFieldKind FieldKindOf(TFieldType type);

class TCollectionItemEx;

struct TFieldDef
{
    QByteArray name;
    TFieldType type = TFieldType::Unsupported;
    qint64 (*getInt)(const TCollectionItemEx &) = nullptr;
    void (*setInt)(TCollectionItemEx &, qint64) = nullptr;
    double (*getFloat)(const TCollectionItemEx &) = nullptr;
    void (*setFloat)(TCollectionItemEx &, double) = nullptr;
    QString (*getString)(const TCollectionItemEx &) = nullptr;
    // Takes the text by value: a decoded string moves into the record without a copy.
    void (*setString)(TCollectionItemEx &, QString) = nullptr;
    // Where a 32-bit integer or double member lies from the start of its record (as a
    // TCollectionItemEx), so the decoder writes it in place; -1 for other members.
    std::ptrdiff_t offset = -1;

    TFieldKind Kind() const { return FieldKindOf(type); }
    // The value as a QVariant (qint64, bool, double or QString); invalid for other kinds.
    QVariant Get(const TCollectionItemEx &item) const;
    // Stores a QVariant converted to the field's kind; false when it does not convert.
    bool Set(TCollectionItemEx &item, const QVariant &value) const;
};

// The published fields of one record class, in encoding order.
class TFieldTable
{
public:
    TFieldTable() = default;
    TFieldTable(const TFieldTable *base, std::initializer_list<TFieldDef> own);

    const std::vector<TFieldDef> &Fields() const { return m_fields; }
    // Fields whose type has a wire encoding, in encoding order.
    const std::vector<const TFieldDef *> &Encoded() const { return m_encoded; }
    // Finds a field by name, ignoring letter case.
    const TFieldDef *Find(QByteArrayView name) const;
    bool IsEmpty() const { return m_fields.empty(); }

    // The encoding order of two names.
    static bool NameLess(QByteArrayView a, QByteArrayView b);

private:
    std::vector<TFieldDef> m_fields;
    std::vector<const TFieldDef *> m_encoded;
};

namespace records_detail {
template <class T> struct member_traits;
template <class C, class M> struct member_traits<M C::*> { using cls = C; using type = M; };

template <class M> constexpr TFieldType defaultFieldType()
{
    if constexpr (std::is_same_v<M, bool>) return TFieldType::Boolean;
    else if constexpr (std::is_enum_v<M>) return TFieldType::Enumeration;
    else if constexpr (std::is_same_v<M, qint8>) return TFieldType::Int8;
    else if constexpr (std::is_same_v<M, quint8>) return TFieldType::UInt8;
    else if constexpr (std::is_same_v<M, qint16>) return TFieldType::Int16;
    else if constexpr (std::is_same_v<M, quint16>) return TFieldType::UInt16;
    else if constexpr (std::is_same_v<M, qint32>) return TFieldType::Integer;
    else if constexpr (std::is_same_v<M, quint32>) return TFieldType::UInt32;
    else if constexpr (std::is_same_v<M, qint64>) return TFieldType::Int64;
    else if constexpr (std::is_same_v<M, double>) return TFieldType::Double;
    else if constexpr (std::is_same_v<M, float>) return TFieldType::Single;
    else if constexpr (std::is_same_v<M, QString>) return TFieldType::String;
    else return TFieldType::Unsupported;
}
} // namespace records_detail

// A field definition for a data member; the type follows the member's C++ type unless
// given (DateTime, Extended, Comp or Currency for a double, WideString for a QString).
template <auto Member>
TFieldDef MakeField(const char *name,
                    TFieldType type = records_detail::defaultFieldType<typename records_detail::member_traits<decltype(Member)>::type>())
{
    using C = typename records_detail::member_traits<decltype(Member)>::cls;
    using M = typename records_detail::member_traits<decltype(Member)>::type;
    TFieldDef f;
    f.name = QByteArray(name);
    f.type = type;
    if constexpr (std::is_integral_v<M> || std::is_enum_v<M>) {
        f.getInt = [](const TCollectionItemEx &o) { return static_cast<qint64>(static_cast<const C &>(o).*Member); };
        if constexpr (std::is_same_v<M, bool>)
            f.setInt = [](TCollectionItemEx &o, qint64 v) { static_cast<C &>(o).*Member = v != 0; };
        else
            f.setInt = [](TCollectionItemEx &o, qint64 v) { static_cast<C &>(o).*Member = static_cast<M>(v); };
    } else if constexpr (std::is_floating_point_v<M>) {
        f.getFloat = [](const TCollectionItemEx &o) { return static_cast<double>(static_cast<const C &>(o).*Member); };
        f.setFloat = [](TCollectionItemEx &o, double v) { static_cast<C &>(o).*Member = static_cast<M>(v); };
    } else if constexpr (std::is_same_v<M, QString>) {
        f.getString = [](const TCollectionItemEx &o) { return static_cast<const C &>(o).*Member; };
        f.setString = [](TCollectionItemEx &o, QString v) { static_cast<C &>(o).*Member = std::move(v); };
    }
    if constexpr (std::is_same_v<M, qint32> || std::is_same_v<M, double>) {
        // Measured once on a record of the class: the member's place within it.
        const C probe{};
        f.offset = reinterpret_cast<const char *>(&(probe.*Member))
                 - reinterpret_cast<const char *>(static_cast<const TCollectionItemEx *>(&probe));
    }
    return f;
}

#define VANTREL_RECORD(Class, BaseClass)                                              \
public:                                                                               \
    using Base = BaseClass;                                                           \
    static const TFieldTable &StaticFields();                                         \
    const TFieldTable &Fields() const override { return StaticFields(); }             \
    const char *ClassName() const override { return #Class; }                         \
    std::unique_ptr<TCollectionItemEx> CreateSame() const override { return std::make_unique<Class>(); } \
private:

#define VANTREL_FIELDS(Class, ...)                                                    \
    const TFieldTable &Class::StaticFields()                                          \
    {                                                                                 \
        using Self = Class;                                                           \
        static const TFieldTable table(&Base::StaticFields(), {__VA_ARGS__});         \
        return table;                                                                 \
    }

#define VFIELD(member) MakeField<&Self::member>(#member)
#define VFIELD_AS(member, fieldType) MakeField<&Self::member>(#member, TFieldType::fieldType)

// Base of every record: it belongs to at most one collection and knows its index there.
class TCollectionItemEx
{
public:
    TCollectionItemEx() = default;
    virtual ~TCollectionItemEx() = default;
    // Records copy as values: a copy belongs to no collection, and assigning into a
    // record keeps the collection it belongs to.
    TCollectionItemEx(const TCollectionItemEx &) : m_collection(nullptr) {}
    TCollectionItemEx &operator=(const TCollectionItemEx &) { return *this; }

    static const TFieldTable &StaticFields();
    virtual const TFieldTable &Fields() const { return StaticFields(); }
    virtual const char *ClassName() const { return "TCollectionItemEx"; }
    virtual std::unique_ptr<TCollectionItemEx> CreateSame() const { return std::make_unique<TCollectionItemEx>(); }

    TCollectionEx *Collection() const { return m_collection; }
    int Index() const;

    // Copies every published field into dest by name; false when dest lacks one.
    virtual bool AssignTo(TCollectionItemEx &dest) const;
    bool Assign(const TCollectionItemEx &source) { return source.AssignTo(*this); }
    // Copies source's fields except those named in names (ignoring case).
    virtual bool AssignFromExcept(const TCollectionItemEx &source, const QStringList &names);

    virtual bool ReadObjectFromBuf(const char *buf, int len, int &used);
    virtual bool WriteObjectToBuf(char *buf, int maxLen, int &len) const;
    virtual bool WriteObjectToStream(QIODevice &stream) const;

    // The record's encoding as bytes.
    QByteArray Encode() const;
    // A copy of the same class with the same field values (not in any collection).
    std::unique_ptr<TCollectionItemEx> Clone() const;

    QVariant FieldValue(QByteArrayView name) const;
    bool SetFieldValue(QByteArrayView name, const QVariant &value);

private:
    friend class TCollectionEx;
    TCollectionEx *m_collection = nullptr;
};

// Records that are exported to report datasets.
class TCollectionDBItem : public TCollectionItemEx
{
public:
    const char *ClassName() const override { return "TCollectionDBItem"; }
    std::unique_ptr<TCollectionItemEx> CreateSame() const override { return std::make_unique<TCollectionDBItem>(); }
};

// An owned, indexed list of records of one class, with a re-entrant lock.
class TCollectionEx
{
public:
    TCollectionEx() = default;
    virtual ~TCollectionEx();
    TCollectionEx(const TCollectionEx &) = delete;
    TCollectionEx &operator=(const TCollectionEx &) = delete;

    virtual const char *ClassName() const { return "TCollectionEx"; }
    // Creates an empty record of the collection's item class.
    virtual std::unique_ptr<TCollectionItemEx> CreateItem() const = 0;

    int Count() const { return int(m_items.size()); }
    // The item at index, or nullptr. A list whose items carry figures that it brings
    // current lazily (see SettleItems) settles them first, so every reader sees them current.
    TCollectionItemEx *Item(int index) const
    {
        Settle();
        return RawItem(index);
    }
    // Brings lazily kept figures of the items current (Item does it on every access).
    void Settle() const
    {
        if (m_unsettled)
            settle();
    }
    TCollectionItemEx *Add();
    TCollectionItemEx *Insert(int index);
    void Delete(int index);
    void Clear();
    int IndexOf(const TCollectionItemEx *item) const;
    // Takes an item out of the collection, handing its ownership to the caller.
    std::unique_ptr<TCollectionItemEx> Extract(int index);
    // Adds an item made elsewhere (of the collection's item class) at index, or the end.
    TCollectionItemEx *Adopt(std::unique_ptr<TCollectionItemEx> item, int index = -1);

    QString FileName;

    void Lock() const { m_lock.lock(); }
    void Unlock() const { m_lock.unlock(); }

    virtual bool LoadFromFile();
    virtual bool LoadFromStream(QIODevice &stream);
    virtual bool SaveToFile();
    virtual bool ReadFromBuf(const char *buf, int len, bool clearFirst, bool insertAtFront);
    virtual bool WriteToBuf(char *buf, int maxLen, int &len);
    // Called for every tick by the tick container; sets changed when the tick altered items.
    virtual void UpdateTick(const TTickRecord &tick, bool &changed);
    // Called by the tick container after the ticks of one delivery (a quote packet, or
    // one tick handed over alone) have each been passed to UpdateTick.
    virtual void TicksDone() {}

    bool ReadFromBytes(const QByteArray &bytes, bool clearFirst = true, bool insertAtFront = false)
    {
        return ReadFromBuf(bytes.constData(), int(bytes.size()), clearFirst, insertAtFront);
    }
    QByteArray Encode() const;

protected:
    // The item at index as it is, without settling (for a list's own bookkeeping).
    TCollectionItemEx *RawItem(int index) const
    {
        return index < 0 || index >= Count() ? nullptr : m_items[size_t(index)].get();
    }
    // Marks the items' figures out of date: the next access through Item settles them.
    void MarkUnsettled() const { m_unsettled = true; }
    // Brings the items' figures current. Called once, under the list's lock, before the
    // first access after MarkUnsettled; Item does not settle again while it runs.
    virtual void SettleItems() const {}

private:
    void settle() const;

    std::vector<std::unique_ptr<TCollectionItemEx>> m_items;
    mutable QRecursiveMutex m_lock;
    mutable bool m_unsettled = false;
};

class TCollectionDBEx : public TCollectionEx
{
public:
    const char *ClassName() const override { return "TCollectionDBEx"; }
    // Appends one dataset row per item; false at the first item that cannot be written.
    virtual bool SaveToDataSet(TDataSet &dataSet);
};

// Holds a collection's lock for a scope.
class TCollectionLock
{
public:
    explicit TCollectionLock(const TCollectionEx &c) : m_c(c) { m_c.Lock(); }
    ~TCollectionLock() { m_c.Unlock(); }
    TCollectionLock(const TCollectionLock &) = delete;
    TCollectionLock &operator=(const TCollectionLock &) = delete;
private:
    const TCollectionEx &m_c;
};

// A collection of one record class with typed access.
template <class ItemT, class BaseT = TCollectionDBEx>
class TCollectionOf : public BaseT
{
public:
    using ItemType = ItemT;
    std::unique_ptr<TCollectionItemEx> CreateItem() const override { return std::make_unique<ItemT>(); }
    ItemT *Items(int index) const { return static_cast<ItemT *>(this->Item(index)); }
    // The item without settling the list first (for the list's own bookkeeping).
    ItemT *RawItems(int index) const { return static_cast<ItemT *>(this->RawItem(index)); }
    ItemT *Add() { return static_cast<ItemT *>(BaseT::Add()); }
    ItemT *Insert(int index) { return static_cast<ItemT *>(BaseT::Insert(index)); }

    class iterator
    {
    public:
        iterator(const TCollectionOf *c, int i) : m_c(c), m_i(i) {}
        ItemT *operator*() const { return m_c->Items(m_i); }
        iterator &operator++() { ++m_i; return *this; }
        bool operator!=(const iterator &o) const { return m_i != o.m_i; }
    private:
        const TCollectionOf *m_c;
        int m_i;
    };
    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, this->Count()); }
};
