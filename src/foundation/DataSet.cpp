/*
 * Appends rows to one database table through a small browse/insert state machine. Open reads the
 * table's column names and moves to Browse. Append clears the pending row and moves to Insert;
 * SetValue fills it, and Post writes it with one prepared INSERT and returns to Browse either way.
 * WriteItemToDataSet fills the pending row from an item's published fields, so the order of calls
 * is Open, Append, WriteItemToDataSet, Post.
 */
#include "DataSet.h"

#include "Log.h"
#include "Records.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

TDataSet::TDataSet(QSqlDatabase db, QString table)
    : m_db(std::move(db)), m_table(std::move(table))
{
}

bool TDataSet::Open()
{
    const QSqlRecord record = m_db.record(m_table);
    // QSqlDatabase::record gives an empty record for a table it cannot find, and the dataset then
    // stays Inactive.
    if (record.isEmpty())
        return false;
    m_columns.clear();
    for (int i = 0; i < record.count(); ++i)
        m_columns.push_back({record.fieldName(i), false});
    m_values = QVector<QVariant>(m_columns.size());
    m_state = TState::Browse;
    return true;
}

void TDataSet::Close()
{
    m_state = TState::Inactive;
}

void TDataSet::Append()
{
    if (m_state == TState::Inactive)
        return;
    // Each new row starts with every value null, so a column no caller sets is inserted as NULL.
    m_values = QVector<QVariant>(m_columns.size());
    m_state = TState::Insert;
}

void TDataSet::Cancel()
{
    if (m_state == TState::Insert)
        m_state = TState::Browse;
}

int TDataSet::FieldIndex(const QString &name) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void TDataSet::SetReadOnly(const QString &name, bool readOnly)
{
    const int i = FieldIndex(name);
    if (i >= 0)
        m_columns[i].readOnly = readOnly;
}

void TDataSet::SetValue(int index, const QVariant &value)
{
    if (index >= 0 && index < m_values.size())
        m_values[index] = value;
}

bool TDataSet::Post()
{
    if (m_state != TState::Insert)
        return false;
    // Column names come from the table itself and are quoted as identifiers; values are bound.
    QStringList names, marks;
    // Every column is listed, read-only ones included; readOnly only stops WriteItemToDataSet from
    // filling a column.
    for (const Column &c : m_columns) {
        names << m_db.driver()->escapeIdentifier(c.name, QSqlDriver::FieldName);
        marks << QStringLiteral("?");
    }
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(m_db.driver()->escapeIdentifier(m_table, QSqlDriver::TableName), names.join(QLatin1Char(',')),
                           marks.join(QLatin1Char(','))));
    for (const QVariant &v : m_values)
        query.addBindValue(v);
    const bool ok = query.exec();
    if (!ok)
        WriteLog(QStringLiteral("TDataSet.Post failed on %1: %2").arg(m_table, query.lastError().text()));
    // The state goes back to Browse even when the insert fails, so the pending row is dropped and
    // must be appended again.
    m_state = TState::Browse;
    return ok;
}

int TDataSet::RecordCount() const
{
    QSqlQuery query(m_db);
    // A failed query reports 0 rows, the same as an empty table.
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(m_db.driver()->escapeIdentifier(m_table, QSqlDriver::TableName))) || !query.next())
        return 0;
    return query.value(0).toInt();
}

bool WriteItemToDataSet(const TCollectionItemEx &item, TDataSet &dataSet)
{
    if (dataSet.State() != TDataSet::TState::Insert)
        return false;
    const TFieldTable &table = item.Fields();
    if (table.IsEmpty())
        return false;
    for (const TFieldDef &f : table.Fields()) {
        const int column = dataSet.FieldIndex(QString::fromLatin1(f.name));
        // Fields without a matching column, and read-only columns, keep the null value set by
        // Append.
        if (column < 0 || dataSet.IsReadOnly(column))
            continue;
        switch (f.Kind()) {
        case TFieldKind::Integer: dataSet.SetValue(column, QVariant::fromValue<qint64>(f.getInt(item))); break;
        // An enumeration is stored as a boolean: 0 gives false, any other value true.
        case TFieldKind::Enumeration: dataSet.SetValue(column, QVariant(f.getInt(item) != 0)); break;
        case TFieldKind::Float: dataSet.SetValue(column, QVariant(f.getFloat(item))); break;
        case TFieldKind::String: dataSet.SetValue(column, QVariant(f.getString(item))); break;
        case TFieldKind::Other: break;
        }
    }
    return true;
}
