/*
 * Builds an account report's data in a private in-memory SQLite database. Build creates and fills
 * tables from local copies of the company, the customer and the bill lists, and from the trading
 * server's answers for fund summaries, history or fund lists. It then converts amounts to lots and
 * display names and reads each table back, sorted, into m_tables in the report's dataset order.
 * Each instance opens its own named connection and removes it on destruction. Table and
 * ColumnIndex let the report look up the rows and columns that Build left.
 */
#include "AccountReportData.h"

#include "app/AppDM.h"
#include "foundation/DataSet.h"
#include "foundation/Log.h"
#include "records/CustFunds.h"

#include <QAtomicInt>
#include <QHash>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {
// Shared by all instances. Qt connection names are process-wide, so fetchAndAdd hands each
// instance its own name, such as vantrel_report_0 and then vantrel_report_1.
QAtomicInt connectionCounter;

QString quoted(const QSqlDatabase &db, const QString &name, QSqlDriver::IdentifierType type)
{
    // The driver's quoting is applied to every table and column name put into SQL text.
    return db.driver()->escapeIdentifier(name, type);
}
} // namespace

// Case-insensitive match on the column name. The first match wins, and -1 means no such column.
int TReportTable::ColumnIndex(const QString &name) const
{
    for (size_t i = 0; i < Columns.size(); ++i)
        if (name.compare(QLatin1String(Columns[i].Name), Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

TAccountReportData::TAccountReportData(TAppDM &controller)
    : m_dm(controller)
    , m_connection(QStringLiteral("vantrel_report_%1").arg(connectionCounter.fetchAndAddRelaxed(1)))
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    // Each :memory: connection has its own database, which disappears when the connection closes.
    db.setDatabaseName(QStringLiteral(":memory:"));
    // A failed open is only logged; Build then finds the database closed and reports the generic
    // error.
    if (!db.open())
        WriteLog(QStringLiteral("Report tables: %1").arg(db.lastError().text()));
}

TAccountReportData::~TAccountReportData()
{
    {
        // Kept in an inner scope so this handle is gone before removeDatabase. Qt warns about
        // removing a connection that still has live handles.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

QSqlDatabase TAccountReportData::Database() const
{
    return QSqlDatabase::database(m_connection, false);
}

QString TAccountReportData::ReportName(TAccountReportKind kind)
{
    return kind == TAccountReportKind::Customer ? QStringLiteral("qrv_RptCustSingle") : QStringLiteral("qrv_RptCustTrade");
}

QStringList TAccountReportData::DataSetNames(TAccountReportKind kind)
{
    // The order of this list is also the order of m_tables after a successful Build.
    if (kind == TAccountReportKind::Customer)
        return {QStringLiteral("DBCompany"),     QStringLiteral("DBCustomer"), QStringLiteral("DBFundSummary"),
                QStringLiteral("DBHistoryList"), QStringLiteral("DBCustBills"), QStringLiteral("DBCustPendBills")};
    return {QStringLiteral("DBCompany"), QStringLiteral("DBCustomer"), QStringLiteral("DBFundSummary"),
            QStringLiteral("DBFundList")};
}

// The pointer points into m_tables and is invalid after the next Build, which replaces that
// vector.
const TReportTable *TAccountReportData::Table(const QString &name) const
{
    for (const TReportTable &t : m_tables)
        if (t.Name == name)
            return &t;
    return nullptr;
}

bool TAccountReportData::createTable(const QString &name, TReportColumns columns)
{
    // The two bill tables get an extra Float limit column. All three of these tables get the digit
    // column that deriveLots fills.
    if (name == QLatin1String("DBCustBills") || name == QLatin1String("DBCustPendBills")
        || name == QLatin1String("DBHistoryList")) {
        if (name != QLatin1String("DBHistoryList"))
            columns.push_back({kLimitColumn, TReportColumnType::Float});
        columns.push_back({kDigitColumn, TReportColumnType::Integer});
    }
    // A table is recorded in m_tables only after SQLite created it. Its Rows stay empty until
    // readTable.
    if (!CreateReportTable(Database(), name, columns))
        return false;
    m_tables.push_back({name, std::move(columns), {}});
    return true;
}

bool TAccountReportData::readTable(const QString &name, const QString &orderBy)
{
    TReportTable *table = nullptr;
    // Takes the last table of that name; it returns false when there is none.
    for (TReportTable &t : m_tables)
        if (t.Name == name)
            table = &t;
    if (!table)
        return false;
    const QSqlDatabase db = Database();
    QStringList columns;
    for (const TReportColumn &c : table->Columns)
        columns << quoted(db, QString::fromLatin1(c.Name), QSqlDriver::FieldName);
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(columns.join(u','), quoted(db, name, QSqlDriver::TableName));
    // rowid breaks ties and keeps insertion order. With orderBy dtOpen the clause ends ORDER BY
    // "dtOpen",rowid; with an empty orderBy it is just ORDER BY rowid.
    sql += QStringLiteral(" ORDER BY ") + (orderBy.isEmpty() ? QString() : quoted(db, orderBy, QSqlDriver::FieldName) + u',')
           + QStringLiteral("rowid");
    QSqlQuery query(db);
    if (!query.exec(sql)) {
        WriteLog(QStringLiteral("Report table %1: %2").arg(name, query.lastError().text()));
        return false;
    }
    // Old rows are dropped only once the query has succeeded.
    table->Rows.clear();
    while (query.next()) {
        // Values are stored by position, which matches the SELECT list built from Columns.
        std::vector<QVariant> row(table->Columns.size());
        for (int i = 0; i < int(row.size()); ++i)
            row[size_t(i)] = query.value(i);
        table->Rows.push_back(std::move(row));
    }
    return true;
}

// Works in two passes. It first reads every row's net amount, product digit (-1 for an unknown
// symbol) and display name, so no UPDATE runs while the SELECT is still stepping over the same
// table. It then rewrites TradeNum, the digit column and Symbol row by row.
bool TAccountReportData::deriveLots(const QString &table, bool minusClosed)
{
    QSqlDatabase db = Database();
    const QString t = quoted(db, table, QSqlDriver::TableName);
    QSqlQuery read(db);
    if (!read.exec(QStringLiteral("SELECT rowid, Symbol, Amount%1 FROM %2").arg(minusClosed ? QStringLiteral(", CloseAmount") : QString(), t)))
        return false;
    struct TDerived { qint64 rowid; double lots; int digit; QString name; };
    std::vector<TDerived> derived;
    while (read.next()) {
        const QString symbol = read.value(1).toString();
        // For open positions the closed part is taken off: Amount 500 with CloseAmount 200 gives
        // 300 to convert into lots.
        const int amount = read.value(2).toInt() - (minusClosed ? read.value(3).toInt() : 0);
        const TProductItem *product = m_dm.Products.FindProduct(symbol);
        derived.push_back({read.value(0).toLongLong(), m_dm.Products.LotsFromAmount(symbol, amount),
                           product ? product->Digit : -1, m_dm.Products.SymbolName(symbol)});
    }
    // All the updates share one transaction, so a failed row leaves the table as it was read.
    db.transaction();
    QSqlQuery write(db);
    write.prepare(QStringLiteral("UPDATE %1 SET TradeNum = ?, %2 = ?, Symbol = ? WHERE rowid = ?")
                      .arg(t, quoted(db, QString::fromLatin1(kDigitColumn), QSqlDriver::FieldName)));
    for (const TDerived &d : derived) {
        write.addBindValue(d.lots);
        write.addBindValue(d.digit);
        write.addBindValue(d.name);
        write.addBindValue(d.rowid);
        if (!write.exec()) {
            db.rollback();
            WriteLog(QStringLiteral("Report table %1: %2").arg(table, write.lastError().text()));
            return false;
        }
    }
    return db.commit();
}

namespace {
// Writes a list's records as the rows of a dataset table.
bool fill(QSqlDatabase db, const QString &table, TCollectionDBEx &list)
{
    TDataSet dataSet(db, table);
    return dataSet.Open() && list.SaveToDataSet(dataSet);
}

// Appends exactly one row and succeeds only when the write and the Post both succeed.
bool fillOne(QSqlDatabase db, const QString &table, const TCollectionItemEx &record)
{
    TDataSet dataSet(db, table);
    if (!dataSet.Open())
        return false;
    dataSet.Append();
    return WriteItemToDataSet(record, dataSet) && dataSet.Post();
}
} // namespace

// On every failure, m_tables is emptied and msg is set. On success msg is left untouched.
bool TAccountReportData::Build(TAccountReportKind kind, double start, double end, QString &msg)
{
    m_kind = kind;
    m_start = start;
    m_end = end;
    m_tables.clear();
    const QSqlDatabase db = Database();
    // For a server query that failed, the text of the failed part is put in place of %s in the
    // report message.
    const auto failedQuery = [&](const char *part, const char *defaultName) {
        const QString what = m_dm.Resources.GetText(QString(), QString::fromLatin1(part), QString::fromUtf8(defaultName));
        msg = m_dm.Resources
                  .GetText(QString(), QStringLiteral("ReportQueryFailed"),
                           QStringLiteral("无法从服务器取得报表数据（%s），报表未生成。请稍后再试。"))
                  .replace(QLatin1String("%s"), what);
        m_tables.clear();
        return false;
    };
    // For a local failure (database, table or fill), the message is the generic error text 10001.
    const auto broken = [&] {
        msg = m_dm.Resources.GetMessageText(QString(), 10001, QStringLiteral("未知的错误."));
        m_tables.clear();
        return false;
    };
    if (!db.isOpen())
        return broken();

    // The account as it stands, without secrets.
    TCompanyItem company;
    // These copies have their passwords cleared, so no secret reaches a report table.
    company.Assign(m_dm.RootCompany);
    company.Password.clear();
    TCustomerItem customer;
    customer.Assign(m_dm.Customer);
    customer.password.clear();
    if (!createTable(QStringLiteral("DBCompany"), TCompanys::ReportColumns()) || !fillOne(db, QStringLiteral("DBCompany"), company)
        || !createTable(QStringLiteral("DBCustomer"), TCustomers::ReportColumns())
        || !fillOne(db, QStringLiteral("DBCustomer"), customer))
        return broken();

    TCustFund_Query fundQuery;
    fundQuery.CustId = customer.CustId;
    fundQuery.CompId = customer.CompId;
    fundQuery.SubCust = 1;
    fundQuery.CustiType = customer.itype;
    fundQuery.stype.clear();
    fundQuery.dtStart = start;
    fundQuery.dtEnd = end;

    // The server's part: each query waits for its answer (ticks go on meanwhile).
    TCustFundSumms summs;
    // Blocks until the server answers; a refusal or failure ends the build with that part's
    // message.
    if (!m_dm.Trading.QueryFundSumms(fundQuery, summs))
        return failedQuery("RptFundSummary", "资金汇总");
    if (!createTable(QStringLiteral("DBFundSummary"), TCustFundSumms::ReportColumns())
        || !fill(db, QStringLiteral("DBFundSummary"), summs))
        return broken();

    if (kind == TAccountReportKind::Customer) {
        TCustBill_Query billQuery;
        billQuery.CustId = customer.CustId;
        billQuery.CompId = customer.CompId;
        billQuery.subCust = 1;
        billQuery.CustiType = -1;
        billQuery.BillState = -1;
        billQuery.dtStart = start;
        billQuery.dtEnd = end;
        TCustHistorys history;
        if (!m_dm.Trading.QueryHistory(billQuery, history))
            return failedQuery("RptHistoryList", "平仓记录");
        if (!createTable(QStringLiteral("DBHistoryList"), TCustHistorys::ReportColumns())
            || !fill(db, QStringLiteral("DBHistoryList"), history) || !deriveLots(QStringLiteral("DBHistoryList"), false))
            return broken();

        // Copies of the bill lists, taken at once: the tables do not follow later ticks.
        TCustBills positions(false), pending(true);
        // Round-tripping through Encode gives independent lists, so the tables hold the positions
        // at this moment.
        positions.ReadFromBytes(m_dm.OpenBills.Encode());
        pending.ReadFromBytes(m_dm.PendBills.Encode());
        if (!createTable(QStringLiteral("DBCustBills"), TCustBills::ReportColumns())
            || !fill(db, QStringLiteral("DBCustBills"), positions) || !deriveLots(QStringLiteral("DBCustBills"), true)
            || !createTable(QStringLiteral("DBCustPendBills"), TCustBills::ReportColumns())
            || !fill(db, QStringLiteral("DBCustPendBills"), pending) || !deriveLots(QStringLiteral("DBCustPendBills"), false))
            return broken();
    } else {
        TCustFunds funds;
        if (!m_dm.Trading.QueryFunds(fundQuery, funds))
            return failedQuery("RptFundList", "资金明细");
        // Fund rows get display names here; bill and history rows get theirs from deriveLots.
        for (TCustFundItem *f : funds)
            f->SYMBOL = m_dm.Products.SymbolName(f->SYMBOL);
        if (!createTable(QStringLiteral("DBFundList"), TCustFunds::ReportColumns()) || !fill(db, QStringLiteral("DBFundList"), funds))
            return broken();
    }

    // Tables missing from this map (company, customer, summary) get an empty key and so stay in
    // rowid order.
    static const QHash<QString, QString> order{{QStringLiteral("DBHistoryList"), QStringLiteral("CLOSEDT")},
                                               {QStringLiteral("DBCustBills"), QStringLiteral("dtOpen")},
                                               {QStringLiteral("DBCustPendBills"), QStringLiteral("dtOpen")},
                                               {QStringLiteral("DBFundList"), QStringLiteral("dtLog")}};
    for (const QString &name : DataSetNames(kind))
        if (!readTable(name, order.value(name)))
            return broken();
    // The tables in the report's order.
    std::vector<TReportTable> ordered;
    // m_tables is rebuilt by name in DataSetNames order, so the report receives its datasets in a
    // fixed sequence.
    for (const QString &name : DataSetNames(kind))
        if (const TReportTable *t = Table(name))
            ordered.push_back(*t);
    m_tables = std::move(ordered);
    return true;
}
