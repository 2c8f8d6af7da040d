// Every record's published fields, in encoding order, exactly as the server's records
// carry them; the report column lists; the bill export with its extra "LIMIT_" column.
#include "foundation/DataSet.h"
#include "records/Companys.h"
#include "records/CustBills.h"
#include "records/CustFunds.h"
#include "records/Customers.h"
#include "records/Mails.h"
#include "records/Products.h"
#include "records/SYSParams.h"
#include "support/TestSupport.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

// Collects the names of an item's field definitions in the order Fields() returns them, read as
// Latin-1, so they can be compared with the wire order.
QStringList fieldNames(const TCollectionItemEx &item)
{
    QStringList names;
    for (const TFieldDef &f : item.Fields().Fields())
        names << QString::fromLatin1(f.name);
    return names;
}

// Splits a space-separated list into names, dropping empty parts so doubled spaces or the joins
// between concatenated string pieces add no blank entries.
QStringList words(const char *text)
{
    return QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts);
}

// One record under test: the name ClassName() must return, a factory for a fresh instance, and its
// expected field names.
struct TRecordCase
{
    const char *name;
    std::unique_ptr<TCollectionItemEx> (*make)();
    const char *fields; // the wire order
};

// Instantiated per record type so kRecords can hold plain function pointers to factories that
// return the common base.
template <class T> std::unique_ptr<TCollectionItemEx> make() { return std::make_unique<T>(); }

// Each list below runs in case-insensitive alphabetical order, and that is the order the fields
// must be encoded in. Adding, renaming or reordering a field on a record changes its encoding and
// must be mirrored here.
const TRecordCase kRecords[] = {
    {"TProductItem", make<TProductItem>,
     "Ask bCanClose bCanOpen Bid CanTrade Comm COMMCLOSE Currency CurrImgIdx CurrRefSymbol DAmount DesCurency "
     "DesImgIdx Digit DSymbol dUnit FCOMMCAL FMarginInit FMrgCal FMrgRate FPipValue FProfitCal HangPips itype "
     "LimitPips MRate Pips PrmBuy PRMCAL PrmSell Rate RefSymbol reserved_1 reserved_2 reserved_3 reserved_4 "
     "reserved_5 reserved_6 Seq sName State StopPips Symbol"},
    {"TCompParamItem", make<TCompParamItem>,
     "CanTrade Comm COMMCLOSE CompId FCOMMCAL PrmBuy PRMCAL PrmSell reserved_1 reserved_2 reserved_3 reserved_4 "
     "reserved_5 reserved_6 Symbol"},
    {"TCustomerItem", make<TCustomerItem>,
     "Address Amount Area Balance BankCode BankName bCanFund bCanTrade bOnline Checksum Comm CommScale CompId "
     "Currency CustId DefaultQty dtLogin dtLogout dtOpen Email Equity Fax FirstName iCustId IDCard IPLogin itype "
     "LastName Leverage MC MinMC Mnmt MnmtScale Mobile MTMpl Netpl OpenTrades password Prms Qty reserved_1 "
     "reserved_2 reserved_3 reserved_4 reserved_5 reserved_6 Sale State Tel UnitSize usblMrg usblMrgScale usedMrg "
     "usedMrgScale"},
    {"TCompanyItem", make<TCompanyItem>,
     "AccountId Address CheckSum CName Comm COMMRATE CompId CType CustIdPrefix dtLogin dtLogout dtOpen Email Fax "
     "Grade HomePage IPLogin Linker Mnmt Mobile MrgLimit MrgLimitRate MRGRATE MTMPLRATE Online OrderIdPrefix "
     "Password PCompID PCustIdPrefix POrderIdPrefix PostCode QtyList reserved_1 reserved_2 reserved_3 reserved_4 "
     "reserved_5 reserved_6 ShortName state TAXRATE Tel"},
    {"TSYSParamItem", make<TSYSParamItem>, "ParamId ParamValue State"},
    {"TCustBillItem", make<TCustBillItem>,
     "AlertAlias AlertEmail Amount BillId Checksum CloseAmount ClosePrice CloseQty Comm CompId CustId CustName "
     "dtOpen dUnit FId itype Leverage Limit MTMpl OpenPrice pips Price Prms Qty RefBillId ReOpenDt reserved_1 "
     "reserved_2 reserved_3 reserved_4 reserved_5 reserved_6 State Stop StopMPips stype Symbol UnitSize usedMrg "
     "validDt"},
    {"TCustHistoryItem", make<TCustHistoryItem>,
     "AMOUNT Checksum CLOSEBILLID CLOSEDT CLOSEPRICE Comm CommSett CompId CUSTID CustName DUNIT FID ITYPE LEVERAGE "
     "Limit MTMPL Netpl OPENBILLID OPENDT OPENPRICE PIPS Prms QTY reserved_1 reserved_2 reserved_3 reserved_4 "
     "reserved_5 reserved_6 STATE Stop SYMBOL UNITSIZE"},
    {"TCustBill_Query", make<TCustBill_Query>, "BillState CompId CustId CustiType dtEnd dtStart subCust Symbol"},
    {"TCustFundItem", make<TCustFundItem>,
     "ACTIVE AMOUNT AUTODO BEFAMOUNT BILLID BILLTYPE CLOSEPRICE CompId CUSTID CustName DES DTCLOSE DTLOG DTOPEN "
     "FID FUNDTYPE ITYPE LASTAMOUNT OPENPRICE QTY STYPE SYMBOL"},
    {"TCustFundSummItem", make<TCustFundSummItem>,
     "Amount_AD Amount_CF Amount_DP Amount_DV Amount_FC Amount_PF Amount_PL Amount_WH Balance Balance_End "
     "Balance_Start compid CompName CustId custname dtEnd dtStart Equity HBillAmount HBillNum HBillQty iCustId "
     "MTMpl Sale usedMrg"},
    {"TCustFund_Query", make<TCustFund_Query>, "CompId CustId CustiType dtEnd dtStart ProState stype SubCust"},
    {"TMailItem", make<TMailItem>,
     "content cType dt dtEnd dtStart FId itype mailfrom mailto remark sendok state subject"},
};

// Date-time fields travel as 8-byte floats like Doubles but are exported as date-times.
const char *const kDateTimeFields[] = {"dtLogin", "dtLogout", "dtOpen", "ReOpenDt", "validDt", "CLOSEDT", "OPENDT",
                                       "dtEnd", "dtStart", "DTCLOSE", "DTLOG", "DTOPEN", "dt"};

} // namespace

// For each record, checks the class name and the exact field list. It also checks that each
// field's type agrees with kDateTimeFields: a listed name must be DateTime, any other must not,
// and no field may be Unsupported.
TEST(RecordFields, EachRecordPublishesItsFieldsInWireOrder)
{
    for (const TRecordCase &c : kRecords) {
        const auto item = c.make();
        EXPECT_STREQ(item->ClassName(), c.name);
        EXPECT_EQ(fieldNames(*item), words(c.fields)) << c.name;
        for (const TFieldDef &f : item->Fields().Fields()) {
            // Compares the field's name with each listed C string. The list covers names from all
            // records together, so a name added to any record's date-time fields has to be added
            // to kDateTimeFields as well.
            const bool isDate = std::any_of(std::begin(kDateTimeFields), std::end(kDateTimeFields),
                                            [&](const char *n) { return f.name == n; });
            if (isDate)
                EXPECT_EQ(f.type, TFieldType::DateTime) << c.name << "." << f.name.constData();
            else
                EXPECT_NE(f.type, TFieldType::DateTime) << c.name << "." << f.name.constData();
            EXPECT_NE(f.type, TFieldType::Unsupported) << c.name << "." << f.name.constData();
        }
    }
}

// Fills every field with a distinct value, encodes, decodes into a fresh instance and compares
// field by field. A field read at the wrong position or with the wrong width shows up as a
// mismatch.
TEST(RecordFields, EveryRecordRoundTripsThroughItsEncoding)
{
    for (const TRecordCase &c : kRecords) {
        const auto a = c.make();
        int n = 1;
        for (const TFieldDef &f : a->Fields().Fields()) {
            // The value depends on the field's position. The third field, say, gets "值3" as a
            // string, 3.25 as a float or 3 otherwise. The non-Latin character tests the string
            // encoding, and the quarter tests that floats keep their fraction.
            const QVariant v = f.Kind() == TFieldKind::String ? QVariant(QString::fromUtf8("值%1").arg(n))
                               : f.Kind() == TFieldKind::Float ? QVariant(n + 0.25)
                                                               : QVariant(n);
            // Set must accept the variant for the field's kind; a failure ends the whole test
            // before anything is encoded.
            ASSERT_TRUE(f.Set(*a, v));
            ++n;
        }
        const QByteArray bytes = a->Encode();
        const auto b = c.make();
        int used = 0;
        // used reports how many bytes the decode consumed; it must equal the whole buffer, so
        // nothing is left unread.
        ASSERT_TRUE(b->ReadObjectFromBuf(bytes.constData(), int(bytes.size()), used)) << c.name;
        EXPECT_EQ(used, bytes.size());
        for (const TFieldDef &f : a->Fields().Fields())
            EXPECT_EQ(f.Get(*b), f.Get(*a)) << c.name << "." << f.name.constData();
        // One byte short fails instead of inventing a value.
        EXPECT_FALSE(b->ReadObjectFromBuf(bytes.constData(), int(bytes.size()) - 1, used)) << c.name;
    }
}

// Report column lists have their own order and include names that are not among the wire fields,
// such as TradeNum, so they are checked apart from the record fields.
TEST(ReportColumns, ListsNameTheirColumnsInReportOrder)
{
    const struct { const TReportColumns &columns; const char *names; } lists[] = {
        {TCustomers::ReportColumns(),
         "CustId password itype CompId FirstName LastName IDCard BankName BankCode Tel Fax Email Mobile Area Address "
         "State bOnline CommScale MnmtScale dtOpen dtLogin dtLogout IPLogin Currency UnitSize Leverage DefaultQty "
         "Balance Equity Qty Amount usedMrg usedMrgScale usblMrg usblMrgScale MC MinMC Comm Mnmt Prms MTMpl Netpl "
         "OpenTrades"},
        {TCompanys::ReportColumns(),
         "CompId PCompID Password Grade CName ShortName HomePage Email Address PostCode Fax Tel Linker Mobile Comm "
         "Mnmt PCustIdPrefix POrderIdPrefix CustIdPrefix OrderIdPrefix state"},
        {TCustBills::ReportColumns(),
         "FId BillId CustId Symbol itype stype Qty CloseQty dUnit UnitSize Amount CloseAmount OpenPrice Stop "
         "ClosePrice pips Comm Prms MTMpl Leverage usedMrg Price dtOpen StopMPips AlertAlias AlertEmail ReOpenDt "
         "validDt RefBillId State TradeNum"},
        {TCustHistorys::ReportColumns(),
         "FId OPENBILLID CLOSEBILLID CustId Symbol itype Qty dUnit UnitSize Amount OpenPrice OPENDT CLOSEPRICE "
         "CLOSEDT Stop Limit pips MTMpl Comm Prms Netpl LEVERAGE STATE TradeNum"},
        {TCustFunds::ReportColumns(),
         "FId CustId BillId Symbol itype Qty OpenPrice ClosePrice dtOpen dtClose stype Fundtype BillType des "
         "BefAmount Amount LastAmount dtLog autodo Active"},
        {TCustFundSumms::ReportColumns(),
         "iCustId CustId compid CompName custname dtStart dtEnd Balance_Start Amount_DP Amount_WH Amount_PL "
         "Amount_CF Amount_PF Amount_FC Amount_AD Amount_DV Balance_End Balance Equity usedMrg MTMpl"},
    };
    // Builds each list's names in column order and compares them with the expected string.
    for (const auto &l : lists) {
        QStringList names;
        for (const TReportColumn &c : l.columns)
            names << QString::fromLatin1(c.Name);
        EXPECT_EQ(names, words(l.names));
    }
    // Beyond names, a few widths are fixed: the first customer column, CustId, is 20 wide; index
    // 16 of the company list is PCustIdPrefix, and index 5 of the bill list is stype.
    EXPECT_EQ(TCustomers::ReportColumns().front().Size, 20);
    EXPECT_EQ(TCompanys::ReportColumns()[16].Size, 2) << "PCustIdPrefix is 2 characters in reports";
    EXPECT_EQ(TCustBills::ReportColumns()[5].Size, 4) << "stype";
}

// Gives each test its own in-memory SQLite database on a named connection, so tables created by
// one test are gone before the next.
class ReportExport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The name keeps this connection apart from Qt's default connection; addDatabase with a
        // name already in use replaces that connection.
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("records_report"));
        m_db.setDatabaseName(QStringLiteral(":memory:"));
        ASSERT_TRUE(m_db.open());
    }
    void TearDown() override
    {
        m_db.close();
        // The handle is reset before removeDatabase because Qt warns that a connection is still in
        // use while any QSqlDatabase object refers to it.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("records_report"));
    }
    QVariant cell(const QString &sql)
    {
        QSqlQuery q(m_db);
        if (!q.exec(sql) || !q.next())
            return QVariant();
        return q.value(0);
    }
    QSqlDatabase m_db;
};

TEST_F(ReportExport, BillsFillTheirColumnsAndTheLimitColumn)
{
    // A copy of the bill columns with one Float column appended. The export fills LIMIT_ from each
    // bill's Limit, as the check on B2 shows.
    TReportColumns columns = TCustBills::ReportColumns();
    columns.push_back({"LIMIT_", TReportColumnType::Float});
    ASSERT_TRUE(CreateReportTable(m_db, QStringLiteral("DBCustBills"), columns));

    TCustBills bills;
    // Bill i gets Limit 1.25 + i, so B2 (i = 1) must show 2.25 in LIMIT_.
    for (int i = 0; i < 2; ++i) {
        TCustBillItem *b = bills.Add();
        b->BillId = QStringLiteral("B%1").arg(i + 1);
        b->Symbol = QStringLiteral("EURUSD");
        b->Limit = 1.25 + i;
        b->MTMpl = -12.5;
        b->dtOpen = 45000.5;
    }
    TDataSet ds(m_db, QStringLiteral("DBCustBills"));
    ASSERT_TRUE(ds.Open());
    ASSERT_TRUE(bills.SaveToDataSet(ds));
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(cell("SELECT LIMIT_ FROM DBCustBills WHERE BillId='B2'").toDouble(), 2.25);
    EXPECT_EQ(cell("SELECT MTMpl FROM DBCustBills WHERE BillId='B1'").toDouble(), -12.5);
    // TradeNum is a report column with no bill field behind it, so the export leaves it NULL.
    EXPECT_TRUE(cell("SELECT TradeNum FROM DBCustBills WHERE BillId='B1'").isNull()) << "left to the report code";

    // A dataset that is not open cannot take rows: the export stops at once.
    TDataSet closed(m_db, QStringLiteral("DBCustBills"));
    EXPECT_FALSE(bills.SaveToDataSet(closed));
}

// The summary item has fields the report lacks (HBillNum, HBillQty, HBillAmount, Sale). The export
// writes only the columns the table has and still returns true.
TEST_F(ReportExport, FundSummaryBalancesGoToTheirOwnColumns)
{
    ASSERT_TRUE(CreateReportTable(m_db, QStringLiteral("DBFundSummary"), TCustFundSumms::ReportColumns()));
    TCustFundSumms summs;
    TCustFundSummItem *s = summs.Add();
    s->Balance = 100;
    s->Balance_End = 200;
    s->Balance_Start = 50;
    s->HBillNum = 7;
    s->Sale = QStringLiteral("agent");
    TDataSet ds(m_db, QStringLiteral("DBFundSummary"));
    ASSERT_TRUE(ds.Open());
    ASSERT_TRUE(summs.SaveToDataSet(ds));
    EXPECT_EQ(cell("SELECT Balance FROM DBFundSummary").toDouble(), 100);
    EXPECT_EQ(cell("SELECT Balance_End FROM DBFundSummary").toDouble(), 200);
    EXPECT_EQ(cell("SELECT Balance_Start FROM DBFundSummary").toDouble(), 50);
    // FieldIndex returns -1 for a name the dataset's table does not have.
    for (const char *absent : {"HBillNum", "HBillQty", "HBillAmount", "Sale"})
        EXPECT_EQ(ds.FieldIndex(QString::fromLatin1(absent)), -1) << absent;
}
