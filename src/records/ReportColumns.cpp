/*
 * Creates a report table from a column list, escaping the table and column names with the database
 * driver and mapping each column type to an SQL type.
 */
#include "ReportColumns.h"

#include "foundation/Log.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace {
QString sqlType(const TReportColumn &c)
{
    switch (c.Type) {
    case TReportColumnType::Text: return QStringLiteral("VARCHAR(%1)").arg(c.Size);
    case TReportColumnType::Integer: return QStringLiteral("INTEGER");
    case TReportColumnType::Float: return QStringLiteral("REAL");
    case TReportColumnType::DateTime: return QStringLiteral("DATETIME");
    }
    // Reached only for a Type outside the four named values.
    return QStringLiteral("TEXT");
}
} // namespace

bool CreateReportTable(QSqlDatabase db, const QString &table, const TReportColumns &columns)
{
    QSqlDriver *driver = db.driver();
    const QString name = driver->escapeIdentifier(table, QSqlDriver::TableName);
    QStringList defs;
    for (const TReportColumn &c : columns)
        defs << driver->escapeIdentifier(QString::fromLatin1(c.Name), QSqlDriver::FieldName) + u' ' + sqlType(c);
    QSqlQuery q(db);
    // The old table is dropped first, so a rerun replaces it. If the drop fails, the create is not
    // tried, and lastError reports whichever query failed.
    if (!q.exec(QStringLiteral("DROP TABLE IF EXISTS ") + name)
        || !q.exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(name, defs.join(QStringLiteral(", "))))) {
        WriteLog(QStringLiteral("CreateReportTable %1: %2").arg(table, q.lastError().text()));
        return false;
    }
    return true;
}
