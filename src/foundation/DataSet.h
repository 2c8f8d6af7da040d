#pragma once
// A report dataset: rows appended to one table of a QtSql database (normally an
// in-memory SQLite one), with the browse/insert states the export routines expect.
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

class TCollectionItemEx;

class TDataSet
{
public:
    enum class TState { Inactive, Browse, Insert };

    TDataSet(QSqlDatabase db, QString table);

    // Reads the table's columns; false when the table does not exist.
    bool Open();
    void Close();
    bool IsOpen() const { return m_state != TState::Inactive; }
    TState State() const { return m_state; }

    // Starts a new row (insert state) with every column empty.
    void Append();
    // Writes the pending row; back to browse state. False (and logged) on a database error.
    bool Post();
    void Cancel();

    int FieldCount() const { return int(m_columns.size()); }
    QString FieldName(int index) const { return m_columns[index].name; }
    // Column index by name ignoring case, or -1.
    int FieldIndex(const QString &name) const;
    bool IsReadOnly(int index) const { return m_columns[index].readOnly; }
    void SetReadOnly(const QString &name, bool readOnly);
    void SetValue(int index, const QVariant &value);
    QVariant Value(int index) const { return m_values.value(index); }

    int RecordCount() const;
    QSqlDatabase Database() const { return m_db; }
    QString Table() const { return m_table; }

private:
    struct Column { QString name; bool readOnly = false; };
    QSqlDatabase m_db;
    QString m_table;
    TState m_state = TState::Inactive;
    QVector<Column> m_columns;
    QVector<QVariant> m_values;
};

// Writes the item's published fields into the dataset's current row, matching columns by
// name ignoring case. False when the dataset is not open in insert state or the item has
// no published fields.
bool WriteItemToDataSet(const TCollectionItemEx &item, TDataSet &dataSet);
