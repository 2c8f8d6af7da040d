#pragma once
// Column lists of the report datasets: each record list names the columns that the
// report code creates for it; columns are matched to published fields by name
// ignoring case when records are exported.
#include <QSqlDatabase>
#include <QString>
#include <vector>

enum class TReportColumnType { Text, Integer, Float, DateTime };

struct TReportColumn
{
    const char *Name;
    TReportColumnType Type;
    int Size = 0; // maximum length of a text column
};

using TReportColumns = std::vector<TReportColumn>;

// Creates (or re-creates) the table with these columns in order; false with the
// database's error logged when it cannot.
bool CreateReportTable(QSqlDatabase db, const QString &table, const TReportColumns &columns);
