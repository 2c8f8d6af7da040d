/*
 * Tests the record layer, where classes publish fields through the record and field macros. Those
 * fields, sorted by name and including base-class fields, set the byte layout that Encode,
 * WriteObjectToBuf and ReadObjectFromBuf share. Collections write and read runs of these layouts
 * to buffers, files and streams. They report failures as one log line, which the tests count with
 * logLines before and after a call. Further tests cover copying by field name, loading an INI
 * section, saving into an SQL table and the ten-byte extended conversion.
 */
#include "foundation/DataSet.h"
#include "foundation/Log.h"
#include "foundation/Records.h"
#include "foundation/Serializer.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

using testsupport::hex;

namespace {

// Encodes as Digit, dUnit, Symbol, taking 4 + 8 + (4 + symbol bytes) bytes, which is 20 for USDX.
class TQuoteItem : public TCollectionDBItem
{
    VANTREL_RECORD(TQuoteItem, TCollectionDBItem)
public:
    QString Symbol;
    int Digit = 0;
    double dUnit = 0;
};
// The order of this list does not set the encoded order; fields are sorted by name, as the
// FieldOrder test shows.
VANTREL_FIELDS(TQuoteItem, VFIELD(Symbol), VFIELD(Digit), VFIELD(dUnit))

// Adds fields in a derived class: the base's fields take part in the same order.
class TQuoteItemEx : public TQuoteItem
{
    VANTREL_RECORD(TQuoteItemEx, TQuoteItem)
public:
    QString DSymbol;
    int Pips = 0;
};
VANTREL_FIELDS(TQuoteItemEx, VFIELD(DSymbol), VFIELD(Pips))

class TQuotes : public TCollectionOf<TQuoteItem>
{
public:
    // This name appears in the collection's log messages, as the WriteToBuf test checks.
    const char *ClassName() const override { return "TQuotes"; }
};

// One byte in memory, yet encoded as four bytes like a boolean, as the size sum below counts it.
enum class TSide : quint8 { Sell, Buy, Both };

class TAllTypes : public TCollectionDBItem
{
    VANTREL_RECORD(TAllTypes, TCollectionDBItem)
public:
    int I = 0;
    qint8 I8 = 0;
    quint8 U8 = 0;
    qint16 I16 = 0;
    quint16 U16 = 0;
    quint32 U32 = 0;
    qint64 I64 = 0;
    bool B = false;
    TSide E = TSide::Sell;
    double D = 0;
    float S = 0;
    double X = 0;
    double C = 0;
    double Cur = 0;
    double DT = 0;
    QString Str;
    QString WStr;
    // Not listed in the field macro, so it takes no part in encoding and the size sum adds nothing
    // for it.
    void *NotPublishedAsData = nullptr;
};
// The _AS forms pick a wire type for a double: Extended takes ten bytes, and Comp, Currency and
// DateTime eight each, per the size sum.
VANTREL_FIELDS(TAllTypes, VFIELD(I), VFIELD(I8), VFIELD(U8), VFIELD(I16), VFIELD(U16), VFIELD(U32), VFIELD(I64),
               VFIELD(B), VFIELD(E), VFIELD(D), VFIELD(S), VFIELD_AS(X, Extended), VFIELD_AS(C, Comp),
               VFIELD_AS(Cur, Currency), VFIELD_AS(DT, DateTime), VFIELD(Str), VFIELD_AS(WStr, WideString))

QStringList fieldNames(const TCollectionItemEx &item)
{
    QStringList names;
    // The names come in table order, which is the order the fields are encoded in.
    for (const TFieldDef &f : item.Fields().Fields())
        names << QString::fromLatin1(f.name);
    return names;
}

// Tests build buffers from this and corrupt fixed offsets; the symbol's length always starts at
// offset 12, after Digit's four bytes and dUnit's eight.
QByteArray quoteBytes(const QString &symbol, int digit, double unit)
{
    TQuoteItem q;
    q.Symbol = symbol;
    q.Digit = digit;
    q.dUnit = unit;
    return q.Encode();
}

// A log that cannot be opened counts as zero lines; each entry ends in CRLF, so this counts
// entries.
int logLines()
{
    QFile f(LogFileName());
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return int(f.readAll().count("\r\n"));
}

} // namespace

TEST(FieldOrder, SortsByMaskedBytesShorterFirstAndIncludesBaseFields)
{
    TQuoteItemEx item;
    // Letter case is ignored, so Digit (i) sorts before DSymbol (S) and DSymbol before dUnit (U).
    // The base fields Digit, dUnit and Symbol mix in with the derived ones rather than coming
    // first.
    EXPECT_EQ(fieldNames(item), (QStringList{"Digit", "DSymbol", "dUnit", "Pips", "Symbol"}));

    const struct { const char *a, *b; } lessPairs[] = {
        {"Comm", "COMMCLOSE"}, {"reserved_1", "reserved_2"}, {"A9", "AA"}, {"ZZ", "Z_"}, {"abc", "ABCD"},
    };
    // Each pair is checked both ways, so NameLess must be a strict order. abc against ABCD shows
    // that a name matching the start of a longer one, ignoring case, sorts first.
    for (const auto &p : lessPairs) {
        EXPECT_TRUE(TFieldTable::NameLess(p.a, p.b)) << p.a << " < " << p.b;
        EXPECT_FALSE(TFieldTable::NameLess(p.b, p.a)) << p.b << " !< " << p.a;
    }
}

TEST(RecordEncoding, WorkedExampleIsTwentyBytes)
{
    const QByteArray bytes = quoteBytes("USDX", 5, 0.0001);
    // The 20 bytes are Digit's four, dUnit's eight, a four-byte length and the four characters.
    EXPECT_EQ(bytes.toHex(' '), hex("05 00 00 00  2D 43 1C EB E2 36 1A 3F  04 00 00 00 55 53 44 58").toHex(' '));

    TQuoteItem back;
    int used = 0;
    ASSERT_TRUE(back.ReadObjectFromBuf(bytes.constData(), int(bytes.size()), used));
    // used reports the bytes consumed, so a caller can step to the next record in a run.
    EXPECT_EQ(used, 20);
    EXPECT_EQ(back.Symbol, "USDX");
    EXPECT_EQ(back.Digit, 5);
    EXPECT_DOUBLE_EQ(back.dUnit, 0.0001);
}

TEST(RecordEncoding, EveryFieldTypeRoundTripsWithItsWidth)
{
    TAllTypes a;
    a.I = -123456; a.I8 = -5; a.U8 = 250; a.I16 = -30000; a.U16 = 60000; a.U32 = 4000000000u;
    a.I64 = -9000000000000LL; a.B = true; a.E = TSide::Both; a.D = 1.25; a.S = 2.5f; a.X = -3.141592653589793;
    a.C = 2.5; a.Cur = 12.34565; a.DT = 45000.75; a.Str = QString::fromUtf8("黄金 Gold"); a.WStr = QString::fromUtf8("宽字符");
    // Str has two ideographs, a space and four letters, so 2·2 + 1 + 4 = 9 bytes follow its length
    // in code page 936.
    const QByteArray bytes = a.Encode();
    // 4+1+1+2+2+4+8 + 4+4 + 8+4+10+8+8+8 + (4+9) + (4+6)
    EXPECT_EQ(bytes.size(), 4 + 1 + 1 + 2 + 2 + 4 + 8 + 4 + 4 + 8 + 4 + 10 + 8 + 8 + 8 + 13 + 10);

    TAllTypes b;
    int used = 0;
    ASSERT_TRUE(b.ReadObjectFromBuf(bytes.constData(), int(bytes.size()), used));
    // Every byte must be consumed, so no field is skipped or read twice.
    EXPECT_EQ(used, bytes.size());
    EXPECT_EQ(b.I, a.I); EXPECT_EQ(b.I8, a.I8); EXPECT_EQ(b.U8, a.U8); EXPECT_EQ(b.I16, a.I16);
    EXPECT_EQ(b.U16, a.U16); EXPECT_EQ(b.U32, a.U32); EXPECT_EQ(b.I64, a.I64); EXPECT_EQ(b.B, true);
    EXPECT_EQ(b.E, TSide::Both); EXPECT_EQ(b.D, 1.25); EXPECT_EQ(b.S, 2.5f); EXPECT_EQ(b.X, a.X);
    EXPECT_EQ(b.C, 2.0) << "Comp rounds ties to even";
    EXPECT_DOUBLE_EQ(b.Cur, 12.3456) << "Currency keeps 4 decimals, ties to even";
    EXPECT_EQ(b.DT, 45000.75); EXPECT_EQ(b.Str, a.Str); EXPECT_EQ(b.WStr, a.WStr);

    // Booleans and enumerations: ordinal in the low byte of four.
    EXPECT_EQ(fieldNames(a).mid(0, 3), (QStringList{"B", "C", "Cur"}));
    // B sorts first, so these four bytes hold the boolean.
    EXPECT_EQ(bytes.left(4), hex("01 00 00 00"));
}

TEST(RecordEncoding, StringsUseCodePage936OnTheWire)
{
    const QByteArray bytes = quoteBytes(QString::fromUtf8("信息"), 0, 0);
    // Offset 12 skips Digit and dUnit. The length is four for two characters, so it counts encoded
    // bytes, not characters.
    EXPECT_EQ(bytes.mid(12), hex("04 00 00 00 D0 C5 CF A2"));
}

TEST(RecordDecoding, StringLengthsAndTruncation)
{
    TQuoteItem q;
    q.Symbol = "OLD";
    int used = -1;

    // Empty string: four zero bytes; negative length reads as empty.
    QByteArray empty = quoteBytes("", 2, 0.5);
    EXPECT_EQ(empty.mid(12), hex("00 00 00 00"));
    QByteArray negative = empty;
    negative.replace(12, 4, hex("FF FF FF FF"));
    // The negative length does not fail the read.
    ASSERT_TRUE(q.ReadObjectFromBuf(negative.constData(), int(negative.size()), used));
    EXPECT_TRUE(q.Symbol.isEmpty());

    // Length beyond the whole buffer: the invalid-length error, logged once.
    QByteArray tooLong = quoteBytes("USDX", 5, 0.0001);
    // 1000 exceeds the whole 20-byte buffer, not just the four bytes left, and that selects the
    // invalid-length error.
    tooLong.replace(12, 4, hex("E8 03 00 00"));
    const int before = logLines();
    q.Digit = 0;
    EXPECT_FALSE(q.ReadObjectFromBuf(tooLong.constData(), int(tooLong.size()), used));
    // Digit comes before Symbol in field order, so it was assigned before the length was rejected.
    EXPECT_EQ(q.Digit, 5) << "fields before the failure stay set";
    EXPECT_EQ(logLines(), before + 1);
    QFile log(LogFileName());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("Stream read error: Invalid string length \"1000\""));

    // Length within the buffer but beyond the remaining bytes: read past the end.
    QByteArray cut = quoteBytes("USDX", 5, 0.0001);
    // Six fits within the 20-byte buffer, but only four bytes follow the length, so the read runs
    // past the end and fails.
    cut.replace(12, 4, hex("06 00 00 00"));
    EXPECT_FALSE(q.ReadObjectFromBuf(cut.constData(), int(cut.size()), used));

    // Len 0 leaves the record untouched.
    q.Symbol = "KEEP";
    // A zero length fails before any field is touched.
    EXPECT_FALSE(q.ReadObjectFromBuf(cut.constData(), 0, used));
    EXPECT_EQ(q.Symbol, "KEEP");
}

TEST(RecordEncoding, WriteObjectToBufHonoursMaxLen)
{
    TQuoteItem q;
    q.Symbol = "USDX";
    char buf[32];
    std::memset(buf, 0x7E, sizeof buf);
    int len = -1;
    // The record needs 20 bytes, one more than allowed.
    EXPECT_FALSE(q.WriteObjectToBuf(buf, 19, len));
    EXPECT_EQ(buf[0], 0x7E) << "nothing written when it does not fit";
    EXPECT_TRUE(q.WriteObjectToBuf(buf, 20, len));
    EXPECT_EQ(len, 20);
}

TEST(Collections, WriteToBufStopsAtTheFirstRecordThatDoesNotFit)
{
    TQuotes quotes;
    for (const char *s : {"EURUSD", "GBPUSD", "USDJPY"})
        quotes.Add()->Symbol = s;
    const int recordSize = 4 + 8 + 4 + 6;
    QByteArray buf(100, '\0');
    int len = -1;
    const int before = logLines();
    // Each record is 4 + 8 + 4 + 6 = 22 bytes. 49 bytes hold two (44) but not a third (66), so len
    // is 44 and one log line names the count and the limit.
    EXPECT_FALSE(quotes.WriteToBuf(buf.data(), 2 * recordSize + 5, len));
    EXPECT_EQ(len, 2 * recordSize);
    EXPECT_EQ(logLines(), before + 1);
    QFile log(LogFileName());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains(QByteArray("TQuotes  WriteToBuf  Not enough buf  Count: 3  maxlen: ") + QByteArray::number(2 * recordSize + 5)));

    TQuotes none;
    // An empty collection fits in zero bytes and succeeds.
    EXPECT_TRUE(none.WriteToBuf(buf.data(), 0, len));
    EXPECT_EQ(len, 0);
}

TEST(Collections, ReadFromBufClearsAppendsOrInsertsAtFront)
{
    const QByteArray buf = quoteBytes("A", 1, 0) + quoteBytes("B", 2, 0) + quoteBytes("C", 3, 0);
    struct Case { bool clearFirst, insertAtFront; QStringList expected; } cases[] = {
        {false, false, {"OLD", "A", "B", "C"}},
        {true, false, {"A", "B", "C"}},
        {false, true, {"C", "B", "A", "OLD"}},
        {true, true, {"C", "B", "A"}},
    };
    for (const Case &c : cases) {
        TQuotes quotes;
        quotes.Add()->Symbol = "OLD";
        // clearFirst drops OLD before decoding. insertAtFront puts each decoded record at index 0,
        // so A, B and C come out reversed, ahead of anything kept.
        EXPECT_TRUE(quotes.ReadFromBuf(buf.constData(), int(buf.size()), c.clearFirst, c.insertAtFront));
        QStringList got;
        for (TQuoteItem *q : quotes)
            got << q->Symbol;
        EXPECT_EQ(got, c.expected) << "clear " << c.clearFirst << " front " << c.insertAtFront;
        // Indices are renumbered after inserts at the front, so the first item reports 0.
        EXPECT_EQ(quotes.Items(0)->Index(), 0);
    }

    TQuotes quotes;
    quotes.Add();
    // A zero-length buffer still clears first and returns true.
    EXPECT_TRUE(quotes.ReadFromBuf(buf.constData(), 0, true, false));
    EXPECT_EQ(quotes.Count(), 0);
}

TEST(Collections, ReadFromBufKeepsThePartlyDecodedRecord)
{
    QByteArray third = quoteBytes("CCCC", 3, 0.5);
    // The 14 kept bytes of the third record hold Digit, dUnit and only two of the four length
    // bytes.
    QByteArray buf = quoteBytes("A", 1, 0) + quoteBytes("B", 2, 0) + third.left(14);
    TQuotes quotes;
    EXPECT_FALSE(quotes.ReadFromBuf(buf.constData(), int(buf.size()), true, false));
    // The partly decoded record stays in the collection instead of being dropped.
    ASSERT_EQ(quotes.Count(), 3);
    EXPECT_EQ(quotes.Items(2)->Digit, 3);
    EXPECT_EQ(quotes.Items(2)->dUnit, 0.5);
    EXPECT_TRUE(quotes.Items(2)->Symbol.isEmpty());
}

TEST(Collections, FilesAndStreams)
{
    const QString dir = testsupport::tempDir();
    TQuotes quotes;
    quotes.FileName = dir + "/quotes.dat";
    quotes.Add()->Symbol = QString::fromUtf8("白银");
    quotes.Add()->Symbol = "XAUUSD";
    EXPECT_TRUE(quotes.SaveToFile());

    TQuotes loaded;
    loaded.FileName = quotes.FileName;
    loaded.Add()->Symbol = "FIRST";
    // Loading appends, so FIRST stays at index 0. The non-Latin symbol survives the code page 936
    // round trip.
    EXPECT_TRUE(loaded.LoadFromFile());
    ASSERT_EQ(loaded.Count(), 3) << "loading appends";
    EXPECT_EQ(loaded.Items(1)->Symbol, QString::fromUtf8("白银"));

    TQuotes missing;
    missing.FileName = dir + "/none.dat";
    EXPECT_FALSE(missing.LoadFromFile());

    QFile emptyFile(dir + "/empty.dat");
    ASSERT_TRUE(emptyFile.open(QIODevice::WriteOnly));
    emptyFile.close();
    TQuotes empty;
    empty.FileName = emptyFile.fileName();
    // An empty file is a valid, empty run.
    EXPECT_TRUE(empty.LoadFromFile());
    EXPECT_EQ(empty.Count(), 0);

    // A stream is read from its start; a cut record is removed and reported.
    QByteArray bytes = quotes.Encode();
    bytes.chop(3);
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    // The position is moved off the start, yet LoadFromStream reads from the beginning.
    stream.seek(5);
    TQuotes fromStream;
    // The chopped bytes cut the last record, which is removed, so one quote remains and the call
    // returns false.
    EXPECT_FALSE(fromStream.LoadFromStream(stream));
    EXPECT_EQ(fromStream.Count(), 1);
}

TEST(Records, AssignCopiesByNameAndSkipsExceptions)
{
    TQuoteItemEx src;
    src.Symbol = "EURUSD"; src.Digit = 5; src.dUnit = 0.0001; src.DSymbol = "EUR"; src.Pips = 3;
    TQuoteItemEx dst;
    // Exception names match ignoring case, so DSymbol and Pips stay unset.
    ASSERT_TRUE(dst.AssignFromExcept(src, {"dsymbol", "PIPS"}));
    EXPECT_EQ(dst.Symbol, "EURUSD");
    EXPECT_EQ(dst.Digit, 5);
    EXPECT_TRUE(dst.DSymbol.isEmpty());
    EXPECT_EQ(dst.Pips, 0);

    TQuoteItem narrow;
    // Assign fails when a source field has no match in the destination.
    EXPECT_TRUE(narrow.Assign(src) == false) << "the narrower class lacks DSymbol";
    TQuoteItemEx wide;
    // Every field of the narrower source exists in the wider class, so this succeeds.
    EXPECT_TRUE(wide.Assign(narrow));
    // Clone yields the same concrete class, and FieldValue looks names up ignoring case.
    std::unique_ptr<TCollectionItemEx> copy = src.Clone();
    EXPECT_EQ(copy->FieldValue("symbol").toString(), "EURUSD");
    EXPECT_STREQ(copy->ClassName(), "TQuoteItemEx");
}

TEST(Records, LoadFromIniOverwritesMissingKeys)
{
    const QString file = testsupport::tempDir() + "/svr.ini";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // DIGIT uses the $ hex prefix, giving 31. The line without an equals sign is skipped, and
    // dUnit sits in another section.
    f.write("[SvrConfig]\r\nSymbol=GBPUSD\r\nDIGIT=$1F\r\ngarbage line\r\n[Other]\r\ndUnit=7\r\n");
    f.close();
    TQuoteItem q;
    q.dUnit = 9;
    // The section name matches ignoring case.
    EXPECT_TRUE(TIniSerializer::LoadFromIni(file, &q, "svrconfig"));
    EXPECT_EQ(q.Symbol, "GBPUSD");
    EXPECT_EQ(q.Digit, 31);
    EXPECT_EQ(q.dUnit, 0) << "a missing key is written as zero";

    // An empty file name, an empty section or a null record throws rather than returning false.
    EXPECT_THROW(TIniSerializer::LoadFromIni("", &q, "S"), std::invalid_argument);
    EXPECT_THROW(TIniSerializer::LoadFromIni(file, &q, ""), std::invalid_argument);
    EXPECT_THROW(TIniSerializer::LoadFromIni(file, nullptr, "S"), std::invalid_argument);
}

TEST(Records, SaveToDataSetMatchesColumnsIgnoringCase)
{
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "records-test");
    db.setDatabaseName(":memory:");
    ASSERT_TRUE(db.open());
    // Column names differ in case from the fields, and Extra has no field.
    QSqlQuery(db).exec("CREATE TABLE quotes (SYMBOL TEXT, digit INTEGER, Extra TEXT, DUNIT REAL)");
    TQuotes quotes;
    // The symbol holds a quote and SQL text; reading it back unchanged shows it was stored as a
    // value.
    auto *a = quotes.Add(); a->Symbol = "A'); DROP TABLE quotes;--"; a->Digit = 2; a->dUnit = 0.01;
    auto *b = quotes.Add(); b->Symbol = "B"; b->Digit = 3;

    TDataSet ds(db, "quotes");
    // Writing one item needs an open data set in an editing state, and a freshly opened one is
    // browsing.
    EXPECT_FALSE(WriteItemToDataSet(*a, ds)) << "not open";
    ASSERT_TRUE(ds.Open());
    EXPECT_FALSE(WriteItemToDataSet(*a, ds)) << "browse state";
    // Because digit is read-only, SaveToDataSet leaves that column NULL.
    ds.SetReadOnly("digit", true);
    EXPECT_TRUE(quotes.SaveToDataSet(ds));
    EXPECT_EQ(ds.RecordCount(), 2);
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec("SELECT SYMBOL, digit, DUNIT FROM quotes ORDER BY rowid"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), a->Symbol);
    EXPECT_TRUE(q.value(1).isNull()) << "read-only columns are skipped";
    EXPECT_DOUBLE_EQ(q.value(2).toDouble(), 0.01);
}

TEST(Records, ExtendedConversionKeepsDoubles)
{
    for (double v : {0.0, 1.0, -2.5, 1e-300, 123456.789, 1e300}) {
        unsigned char x[10];
        DoubleToExtended(v, x);
        // Each value must return exactly through the ten-byte form, including values near the ends
        // of the double range.
        EXPECT_EQ(ExtendedToDouble(x), v);
    }
    unsigned char one[10];
    DoubleToExtended(1.0, one);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(one), 10), hex("00 00 00 00 00 00 00 80 FF 3F"));
}
