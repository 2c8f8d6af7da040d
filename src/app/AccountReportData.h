#pragma once
// The data of the two account reports: the account's records and what the server holds
// for a period, put into named tables of an in-memory SQLite database (one table per
// dataset, with the column lists of the record classes) and read back in report order.
//
// Customer report ("qrv_RptCustSingle"): DBCompany, DBCustomer, DBFundSummary,
// DBHistoryList, DBCustBills, DBCustPendBills. Activity report ("qrv_RptCustTrade"):
// DBCompany, DBCustomer, DBFundSummary, DBFundList.
//
// No dataset carries a password: the customer's password digest and the company's
// password are blanked before the records are written.
#include "records/ReportColumns.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

class TAppDM;

enum class TAccountReportKind { Customer, Activity };

// One dataset as the report reads it: its columns and rows in report order.
struct TReportTable
{
    QString Name;
    TReportColumns Columns;
    std::vector<std::vector<QVariant>> Rows;
    int ColumnIndex(const QString &name) const; // ignoring case; -1 when absent
};

class TAccountReportData
{
public:
    // Columns added to the bill and history datasets for the templates: the limit of a
    // bill ("LIMIT_") and the price digits of the row's product ("Digit").
    static constexpr const char *kLimitColumn = "LIMIT_";
    static constexpr const char *kDigitColumn = "Digit";

    explicit TAccountReportData(TAppDM &controller);
    ~TAccountReportData();
    TAccountReportData(const TAccountReportData &) = delete;
    TAccountReportData &operator=(const TAccountReportData &) = delete;

    // The report's template name: "qrv_RptCustSingle" or "qrv_RptCustTrade".
    static QString ReportName(TAccountReportKind kind);
    // The dataset names of a report, in order.
    static QStringList DataSetNames(TAccountReportKind kind);

    // Gathers every dataset of the report for [start, end] (dates at 00:00). False with
    // msg when a server query failed: then no statement may be shown.
    bool Build(TAccountReportKind kind, double start, double end, QString &msg);

    TAccountReportKind Kind() const { return m_kind; }
    double Start() const { return m_start; }
    double End() const { return m_end; }
    // The datasets read back, in the report's order (valid after a successful Build).
    const std::vector<TReportTable> &Tables() const { return m_tables; }
    const TReportTable *Table(const QString &name) const;
    QSqlDatabase Database() const;

private:
    bool createTable(const QString &name, TReportColumns columns);
    bool readTable(const QString &name, const QString &orderBy);
    // TradeNum from the lots of the amount (Amount, minus CloseAmount when given), the
    // product's digits, then Symbol <- the product's display name.
    bool deriveLots(const QString &table, bool minusClosed);

    TAppDM &m_dm;
    QString m_connection;
    TAccountReportKind m_kind = TAccountReportKind::Customer;
    double m_start = 0, m_end = 0;
    std::vector<TReportTable> m_tables;
};
