#pragma once
// The binary encoding of records: each encodable published field in field order, with
// no tags, counts or lengths (strings carry their own byte count). All little-endian.
#include "Records.h"

#include <QByteArray>
#include <stdexcept>

class QIODevice;

// A decoding failure inside the serializer; caught at the record layer.
class TSerializeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TSerializer
{
public:
    enum class TIntWidth { S8, U8, S16, U16, S32, U32 };
    enum class TFloatKind { Single, Double, Extended, Comp, Currency };

    TSerializer() = default;
    virtual ~TSerializer() = default;
    TSerializer(const TSerializer &) = delete;
    TSerializer &operator=(const TSerializer &) = delete;

    // Encoding primitives (name and maxLen are not used by the binary form).
    virtual void WriteInteger(const char *name, int maxLen, qint64 value, TIntWidth width);
    virtual void WriteInt64(const char *name, int maxLen, qint64 value);
    virtual void WriteEnum(const char *name, int maxLen, int ordinal);
    virtual void WriteWideString(const char *name, int maxLen, const QString &value);
    virtual void WriteString(const char *name, int maxLen, const QString &value);
    virtual void WriteDateTime(const char *name, int maxLen, double value);
    virtual void WriteFloat(const char *name, int maxLen, double value, TFloatKind kind);
    virtual qint64 ReadInteger(const char *name, int maxLen, TIntWidth width);
    virtual qint64 ReadInt64(const char *name, int maxLen);
    virtual int ReadEnum(const char *name, int maxLen);
    virtual QString ReadWideString(const char *name, int maxLen);
    virtual QString ReadString(const char *name, int maxLen);
    virtual double ReadDateTime(const char *name, int maxLen);
    virtual double ReadFloat(const char *name, int maxLen, TFloatKind kind);

    // Walks the record's fields; ReadObject throws TSerializeError on bad data, leaving
    // the fields decoded before the failure set.
    void ReadObject(TCollectionItemEx &obj);
    void WriteObject(const TCollectionItemEx &obj);

    bool ReadObjectFromBuf(TCollectionItemEx &obj, const char *buf, int len, int &used);
    bool WriteObjectToBuf(const TCollectionItemEx &obj, char *buf, int maxLen, int &len);
    bool WriteObjectToStream(const TCollectionItemEx &obj, QIODevice &stream);
    bool LoadCollectionFromFile(TCollectionEx &collection, const QString &fileName);
    bool LoadCollectionFromStream(TCollectionEx &collection, QIODevice &stream);
    // Throws std::runtime_error when the file cannot be written (it then stays as it was).
    bool SaveCollectionToFile(const TCollectionEx &collection, const QString &fileName);

    // The work stream: the bytes written so far, or the bytes being read.
    const QByteArray &WorkStream() const { return m_stream; }
    qsizetype Position() const { return m_pos; }
    // Starts reading over bytes (not copied: they must outlive the read).
    void BeginRead(const char *data, qsizetype len);
    void Clear();

private:
    const char *take(qsizetype count);
    QString readString();
    void append(const void *data, qsizetype count) { m_stream.append(static_cast<const char *>(data), count); }

    QByteArray m_stream;
    qsizetype m_pos = 0;
};

class TSerializerObj : public TSerializer {};
class TSerializerCollection : public TSerializer {};

// Fills an object's published fields from one section of an ini file.
class TIniSerializer
{
public:
    // Throws std::invalid_argument "FileName is null", "Section is null" or "obj is null".
    static bool LoadFromIni(const QString &fileName, TCollectionItemEx *obj, const QString &section);
};

// 80-bit x87 extended precision conversions (exposed for tests).
void DoubleToExtended(double value, unsigned char out[10]);
double ExtendedToDouble(const unsigned char in[10]);
