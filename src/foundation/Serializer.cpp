/*
 * Encodes records as back-to-back little-endian fields in one byte array and decodes them from
 * borrowed bytes. Writers append to m_stream. Readers first point m_stream at the input with
 * BeginRead and then pull bytes through take, which advances m_pos and throws TSerializeError when
 * a field would run past the end. WriteObject and ReadObject walk a record's encodable fields in
 * the same order, and the buffer, stream and file wrappers reset the work stream and turn decode
 * errors into false. It also converts doubles to and from the 80-bit extended format and fills
 * records from an ini section.
 */
#include "Serializer.h"

#include "AppPaths.h"
#include "Codec.h"
#include "IniFile.h"
#include "Log.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QtEndian>
#include <cmath>
#include <cstring>

namespace {

// Copies the value's bytes in little-endian order on any host; for example qint32 1 becomes 01 00
// 00 00.
template <typename T> void putLE(QByteArray &out, T value)
{
    T le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char *>(&le), sizeof le);
}

template <typename T> T getLE(const char *p)
{
    T value;
    // memcpy rather than a pointer cast, since p can point at any byte offset and need not be
    // aligned.
    std::memcpy(&value, p, sizeof value);
    return qFromLittleEndian(value);
}

qint64 roundToInt64(double value)
{
    // Ties to even, clamped to the 64-bit range instead of undefined behaviour.
    if (!std::isfinite(value))
        return 0;
    // 9.2233720368547758e18 is 2^63, the first value outside qint64, so 1e19 gives the maximum and
    // -1e19 the minimum.
    if (value >= 9.2233720368547758e18)
        return std::numeric_limits<qint64>::max();
    if (value <= -9.2233720368547758e18)
        return std::numeric_limits<qint64>::min();
    // nearbyint follows the current rounding mode, which is round-to-nearest by default: 2.5 gives
    // 2 and 3.5 gives 4.
    return static_cast<qint64>(std::nearbyint(value));
}

} // namespace

// ------------------------------------------------------------------ extended floats

void DoubleToExtended(double value, unsigned char out[10])
{
    // The layout is a 64-bit mantissa with an explicit leading bit, then 16 bits of sign and
    // exponent biased by 16383; a zero input leaves only the sign bit, so -0.0 keeps its sign.
    std::memset(out, 0, 10);
    quint16 signExp = std::signbit(value) ? 0x8000 : 0;
    quint64 mantissa = 0;
    if (std::isnan(value)) {
        signExp |= 0x7FFF;
        // Quiet NaN: the integer bit and the top fraction bit are set.
        mantissa = 0xC000000000000000ull;
    } else if (std::isinf(value)) {
        signExp |= 0x7FFF;
        // Infinity: only the integer bit, with a zero fraction.
        mantissa = 0x8000000000000000ull;
    } else if (value != 0) {
        int e = 0;
        const double m = std::frexp(std::fabs(value), &e); // m in [0.5, 1)
        // m times 2^64 puts the leading 1 at bit 63; for 1.0, frexp gives m = 0.5 and e = 1, so
        // the mantissa is 0x8000000000000000 and the exponent field is 0 + 16383.
        mantissa = static_cast<quint64>(std::ldexp(m, 64));
        // value = m*2^e = (2m)*2^(e-1) with 2m in [1, 2), which is why the stored exponent is e -
        // 1.
        signExp |= quint16(e - 1 + 16383);
    }
    qToLittleEndian(mantissa, out);
    qToLittleEndian(signExp, out + 8);
}

double ExtendedToDouble(const unsigned char in[10])
{
    const quint64 mantissa = qFromLittleEndian<quint64>(in);
    const quint16 signExp = qFromLittleEndian<quint16>(in + 8);
    const bool negative = signExp & 0x8000;
    const int exponent = signExp & 0x7FFF;
    double value;
    if (exponent == 0x7FFF)
        value = (mantissa << 1) == 0 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
    else if (exponent == 0 && mantissa == 0)
        value = 0;
    else
        value = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
    return negative ? -value : value;
}

// ------------------------------------------------------------------ primitives

void TSerializer::Clear()
{
    // Writers only append, so each encoding into a fresh buffer needs this first.
    m_stream.clear();
    m_pos = 0;
}

void TSerializer::BeginRead(const char *data, qsizetype len)
{
    m_stream = QByteArray::fromRawData(data, len);
    m_pos = 0;
}

namespace {
// Kept out of line so that the readers' common path stays small enough to inline.
[[noreturn, gnu::noinline, gnu::cold]] void throwReadError()
{
    throw TSerializeError("Stream read error");
}
[[noreturn, gnu::noinline, gnu::cold]] void throwStringLength(qint32 n)
{
    throw TSerializeError(QStringLiteral("Stream read error: Invalid string length \"%1\"").arg(n).toStdString());
}
} // namespace

inline const char *TSerializer::take(qsizetype count)
{
    // Written as count > size - pos so that a huge count cannot overflow pos + count; negative
    // counts are rejected as well.
    if (Q_UNLIKELY(count < 0 || count > m_stream.size() - m_pos))
        throwReadError();
    const char *p = m_stream.constData() + m_pos;
    m_pos += count;
    return p;
}

void TSerializer::WriteInteger(const char *, int, qint64 value, TIntWidth width)
{
    // Each cast keeps only the low bits of value: 300 written as U8 becomes 44, and -1 as U16
    // becomes FF FF.
    switch (width) {
    case TIntWidth::S8: putLE<qint8>(m_stream, qint8(value)); break;
    case TIntWidth::U8: putLE<quint8>(m_stream, quint8(value)); break;
    case TIntWidth::S16: putLE<qint16>(m_stream, qint16(value)); break;
    case TIntWidth::U16: putLE<quint16>(m_stream, quint16(value)); break;
    case TIntWidth::S32: putLE<qint32>(m_stream, qint32(value)); break;
    case TIntWidth::U32: putLE<quint32>(m_stream, quint32(value)); break;
    }
}

void TSerializer::WriteInt64(const char *, int, qint64 value) { putLE<qint64>(m_stream, value); }

void TSerializer::WriteEnum(const char *, int, int ordinal)
{
    // Only the low byte of the ordinal is kept, padded to four bytes, so an ordinal of 256 is
    // written as 0; ReadEnum reads back that first byte alone.
    const char bytes[4] = {char(quint8(ordinal)), 0, 0, 0};
    append(bytes, 4);
}

void TSerializer::WriteWideString(const char *, int, const QString &value)
{
    // The prefix counts UTF-16 code units, each written as two bytes: "ab" becomes 02 00 00 00 61
    // 00 62 00.
    putLE<qint32>(m_stream, qint32(value.size()));
    for (QChar c : value)
        putLE<quint16>(m_stream, c.unicode());
}

void TSerializer::WriteString(const char *, int, const QString &value)
{
    const QByteArray bytes = Codec::ToCP936(value);
    // The prefix is the byte count after conversion to CP936, which can differ from the character
    // count.
    putLE<qint32>(m_stream, qint32(bytes.size()));
    m_stream.append(bytes);
}

void TSerializer::WriteDateTime(const char *, int, double value) { putLE<double>(m_stream, value); }

void TSerializer::WriteFloat(const char *, int, double value, TFloatKind kind)
{
    switch (kind) {
    case TFloatKind::Single: putLE<float>(m_stream, float(value)); break;
    case TFloatKind::Double: putLE<double>(m_stream, value); break;
    case TFloatKind::Extended: {
        unsigned char bytes[10];
        DoubleToExtended(value, bytes);
        append(bytes, 10);
        break;
    }
    case TFloatKind::Comp: putLE<qint64>(m_stream, roundToInt64(value)); break;
    // Currency is a fixed-point integer of ten-thousandths: 1.23456 scales to 12345.6 and is
    // stored as 12346.
    case TFloatKind::Currency: putLE<qint64>(m_stream, roundToInt64(value * 10000.0)); break;
    }
}

qint64 TSerializer::ReadInteger(const char *, int, TIntWidth width)
{
    switch (width) {
    case TIntWidth::S8: return getLE<qint8>(take(1));
    case TIntWidth::U8: return getLE<quint8>(take(1));
    case TIntWidth::S16: return getLE<qint16>(take(2));
    case TIntWidth::U16: return getLE<quint16>(take(2));
    case TIntWidth::S32: return getLE<qint32>(take(4));
    case TIntWidth::U32: return getLE<quint32>(take(4));
    }
    return 0;
}

qint64 TSerializer::ReadInt64(const char *, int) { return getLE<qint64>(take(8)); }

int TSerializer::ReadEnum(const char *, int) { return quint8(take(4)[0]); }

namespace {
inline qint32 checkedLength(qint32 n, qsizetype streamSize)
{
    // Rejects a length larger than the whole stream before any multiplication or take, with its
    // own message; a negative length passes, and the callers then return an empty string after
    // consuming only the four prefix bytes.
    if (Q_UNLIKELY(n > streamSize))
        throwStringLength(n);
    return n;
}
} // namespace

QString TSerializer::ReadWideString(const char *, int)
{
    const qint32 n = checkedLength(getLE<qint32>(take(4)), m_stream.size());
    if (n <= 0)
        return QString();
    // A length within the stream size can still overrun the rest: with a 100-byte stream and n =
    // 80 this asks for 160 bytes, and take throws the general read error.
    const char *p = take(qsizetype(n) * 2);
    QString s(n, Qt::Uninitialized);
    for (qint32 i = 0; i < n; ++i)
        s[i] = QChar(getLE<quint16>(p + 2 * i));
    return s;
}

QString TSerializer::ReadString(const char *, int)
{
    // The non-virtual reader is shared with ReadObject, whose String case calls it directly.
    return readString();
}

QString TSerializer::readString()
{
    const qint32 n = checkedLength(getLE<qint32>(take(4)), m_stream.size());
    if (n <= 0)
        return QString();
    return Codec::FromCP936(take(n), n);
}

double TSerializer::ReadDateTime(const char *, int) { return getLE<double>(take(8)); }

double TSerializer::ReadFloat(const char *, int, TFloatKind kind)
{
    switch (kind) {
    case TFloatKind::Single: return getLE<float>(take(4));
    case TFloatKind::Double: return getLE<double>(take(8));
    case TFloatKind::Extended: return ExtendedToDouble(reinterpret_cast<const unsigned char *>(take(10)));
    case TFloatKind::Comp: return double(getLE<qint64>(take(8)));
    // Inverse of the write: 12346 reads back as 1.2346.
    case TFloatKind::Currency: return double(getLE<qint64>(take(8))) / 10000.0;
    }
    return 0;
}

// ------------------------------------------------------------------ objects

void TSerializer::WriteObject(const TCollectionItemEx &obj)
{
    // The order of Encoded() is the wire layout; the name is passed on for overriding writers, and
    // maxLen is -1 for every field here.
    for (const TFieldDef *f : obj.Fields().Encoded()) {
        const char *n = f->name.constData();
        switch (f->type) {
        case TFieldType::Integer: WriteInteger(n, -1, f->getInt(obj), TIntWidth::S32); break;
        case TFieldType::Int8: WriteInteger(n, -1, f->getInt(obj), TIntWidth::S8); break;
        case TFieldType::UInt8: WriteInteger(n, -1, f->getInt(obj), TIntWidth::U8); break;
        case TFieldType::Int16: WriteInteger(n, -1, f->getInt(obj), TIntWidth::S16); break;
        case TFieldType::UInt16: WriteInteger(n, -1, f->getInt(obj), TIntWidth::U16); break;
        case TFieldType::UInt32: WriteInteger(n, -1, f->getInt(obj), TIntWidth::U32); break;
        case TFieldType::Int64: WriteInt64(n, -1, f->getInt(obj)); break;
        case TFieldType::Boolean:
        case TFieldType::Enumeration: WriteEnum(n, -1, int(f->getInt(obj))); break;
        case TFieldType::Double: WriteFloat(n, -1, f->getFloat(obj), TFloatKind::Double); break;
        case TFieldType::Single: WriteFloat(n, -1, f->getFloat(obj), TFloatKind::Single); break;
        case TFieldType::Extended: WriteFloat(n, -1, f->getFloat(obj), TFloatKind::Extended); break;
        case TFieldType::Comp: WriteFloat(n, -1, f->getFloat(obj), TFloatKind::Comp); break;
        case TFieldType::Currency: WriteFloat(n, -1, f->getFloat(obj), TFloatKind::Currency); break;
        case TFieldType::DateTime: WriteDateTime(n, -1, f->getFloat(obj)); break;
        case TFieldType::String: WriteString(n, -1, f->getString(obj)); break;
        case TFieldType::WideString: WriteWideString(n, -1, f->getString(obj)); break;
        // Unsupported fields take no bytes, and ReadObject skips them the same way.
        case TFieldType::Unsupported: break;
        }
    }
}

void TSerializer::ReadObject(TCollectionItemEx &obj)
{
    // Each case must take exactly the bytes its WriteObject counterpart wrote, or every later
    // field is read from the wrong place.
    for (const TFieldDef *f : obj.Fields().Encoded()) {
        const char *n = f->name.constData();
        switch (f->type) {
        // The common kinds are read in place rather than through the virtual primitives,
        // which they equal: records decode on every list the server sends.
        case TFieldType::Integer:
            // A non-negative offset is the field's byte position inside the object and is written
            // through directly; otherwise the field's setter is used.
            if (f->offset >= 0)
                *reinterpret_cast<qint32 *>(reinterpret_cast<char *>(&obj) + f->offset) = getLE<qint32>(take(4));
            else
                f->setInt(obj, getLE<qint32>(take(4)));
            break;
        case TFieldType::Double:
        case TFieldType::DateTime:
            if (f->offset >= 0)
                *reinterpret_cast<double *>(reinterpret_cast<char *>(&obj) + f->offset) = getLE<double>(take(8));
            else
                f->setFloat(obj, getLE<double>(take(8)));
            break;
        case TFieldType::String: f->setString(obj, readString()); break;
        case TFieldType::Int8: f->setInt(obj, ReadInteger(n, -1, TIntWidth::S8)); break;
        case TFieldType::UInt8: f->setInt(obj, ReadInteger(n, -1, TIntWidth::U8)); break;
        case TFieldType::Int16: f->setInt(obj, ReadInteger(n, -1, TIntWidth::S16)); break;
        case TFieldType::UInt16: f->setInt(obj, ReadInteger(n, -1, TIntWidth::U16)); break;
        case TFieldType::UInt32: f->setInt(obj, ReadInteger(n, -1, TIntWidth::U32)); break;
        case TFieldType::Int64: f->setInt(obj, ReadInt64(n, -1)); break;
        case TFieldType::Boolean:
        case TFieldType::Enumeration: f->setInt(obj, ReadEnum(n, -1)); break;
        case TFieldType::Single: f->setFloat(obj, ReadFloat(n, -1, TFloatKind::Single)); break;
        case TFieldType::Extended: f->setFloat(obj, ReadFloat(n, -1, TFloatKind::Extended)); break;
        case TFieldType::Comp: f->setFloat(obj, ReadFloat(n, -1, TFloatKind::Comp)); break;
        case TFieldType::Currency: f->setFloat(obj, ReadFloat(n, -1, TFloatKind::Currency)); break;
        case TFieldType::WideString: f->setString(obj, ReadWideString(n, -1)); break;
        case TFieldType::Unsupported: break;
        }
    }
}

bool TSerializer::ReadObjectFromBuf(TCollectionItemEx &obj, const char *buf, int len, int &used)
{
    // Empty or null input fails without touching used.
    if (len <= 0 || !buf)
        return false;
    BeginRead(buf, len);
    try {
        ReadObject(obj);
    } catch (const TSerializeError &e) {
        WriteLogFmt("%s.ReadObjectFromBuf Failed: %s", obj.ClassName(), e.what());
        // The work stream still points at the caller's buffer, so it is dropped on both paths; on
        // failure used keeps its old value.
        m_stream.clear();
        return false;
    }
    // used can be less than len: the record ends where its last field ends, and any trailing bytes
    // belong to the caller.
    used = int(m_pos);
    m_stream.clear();
    return true;
}

bool TSerializer::WriteObjectToBuf(const TCollectionItemEx &obj, char *buf, int maxLen, int &len)
{
    Clear();
    WriteObject(obj);
    // When the encoding does not fit, buf and len are left alone and the bytes stay in the work
    // stream.
    if (m_stream.size() > maxLen)
        return false;
    if (!m_stream.isEmpty())
        std::memcpy(buf, m_stream.constData(), size_t(m_stream.size()));
    len = int(m_stream.size());
    return true;
}

bool TSerializer::WriteObjectToStream(const TCollectionItemEx &obj, QIODevice &stream)
{
    Clear();
    WriteObject(obj);
    // write returns -1 on error and may write fewer bytes, and both cases fail this comparison.
    return stream.write(m_stream) == m_stream.size();
}

bool TSerializer::SaveCollectionToFile(const TCollectionEx &collection, const QString &fileName)
{
    Clear();
    // Records are concatenated with no count; LoadCollectionFromStream finds their ends by
    // decoding each in turn.
    for (int i = 0; i < collection.Count(); ++i)
        WriteObject(*collection.Item(i));
    // Through a temporary file and a rename: the file is the old one or the whole new one.
    QString error;
    if (!SaveFileAtomically(fileName, m_stream, &error))
        throw std::runtime_error(QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, error).toStdString());
    return true;
}

bool TSerializer::LoadCollectionFromFile(TCollectionEx &collection, const QString &fileName)
{
    QFile file(fileName);
    // A missing or unopenable file returns false before the collection is touched.
    if (!QFileInfo::exists(fileName) || !file.open(QIODevice::ReadOnly))
        return false;
    LoadCollectionFromStream(collection, file);
    return true;
}

bool TSerializer::LoadCollectionFromStream(TCollectionEx &collection, QIODevice &stream)
{
    if (!stream.isSequential())
        stream.seek(0);
    const QByteArray bytes = stream.readAll();
    BeginRead(bytes.constData(), bytes.size());
    while (m_pos < m_stream.size()) {
        // The item is added before decoding, so on error it is removed again while the records
        // read before it stay.
        TCollectionItemEx *item = collection.Add();
        try {
            ReadObject(*item);
        } catch (const TSerializeError &e) {
            WriteLogFmt("%s.LoadFromStream Failed: %s", collection.ClassName(), e.what());
            collection.Delete(collection.Count() - 1);
            m_stream.clear();
            return false;
        }
        if (item->Fields().Encoded().empty()) { // a record without fields would never advance
            collection.Delete(collection.Count() - 1);
            // The empty item is discarded before leaving, and the load still counts as a success.
            break;
        }
    }
    m_stream.clear();
    return true;
}

// ------------------------------------------------------------------ ini

bool TIniSerializer::LoadFromIni(const QString &fileName, TCollectionItemEx *obj, const QString &section)
{
    if (fileName.isEmpty())
        throw std::invalid_argument("FileName is null");
    if (section.isEmpty())
        throw std::invalid_argument("Section is null");
    if (!obj)
        throw std::invalid_argument("obj is null");
    const TFieldTable &table = obj->Fields();
    // A record with no fields returns false without opening the file.
    if (table.IsEmpty())
        return false;
    const TIniFile ini(fileName);
    for (const TFieldDef &f : table.Fields()) {
        const QString key = QString::fromLatin1(f.name);
        switch (f.Kind()) {
        case TFieldKind::Integer: f.setInt(*obj, ini.ReadInteger(section, key, 0)); break;
        // Enumerations are read through ReadBool and stored as 1 or 0.
        case TFieldKind::Enumeration: f.setInt(*obj, ini.ReadBool(section, key, false) ? 1 : 0); break;
        case TFieldKind::Float: f.setFloat(*obj, ini.ReadFloat(section, key, 0)); break;
        case TFieldKind::String: f.setString(*obj, ini.ReadString(section, key)); break;
        case TFieldKind::Other: break;
        }
    }
    return true;
}
