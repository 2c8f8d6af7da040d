#pragma once
// Fund movements and per-period fund summaries of an account (fetched for the account
// reports), and the query record that asks for them.
#include "foundation/Records.h"
#include "records/ReportColumns.h"

#include <QStringList>

class TCustFundItem : public TCollectionDBItem
{
    VANTREL_RECORD(TCustFundItem, TCollectionDBItem)
public:
    int ACTIVE = 0;
    double AMOUNT = 0;
    int AUTODO = 0;
    double BEFAMOUNT = 0;
    QString BILLID;
    QString BILLTYPE;
    double CLOSEPRICE = 0;
    QString CompId;
    QString CUSTID;
    QString CustName;
    QString DES;
    double DTCLOSE = 0;
    double DTLOG = 0;
    double DTOPEN = 0;
    int FID = 0;
    QString FUNDTYPE;
    int ITYPE = 0;
    double LASTAMOUNT = 0;
    double OPENPRICE = 0;
    int QTY = 0;
    QString STYPE;
    QString SYMBOL;
};

class TCustFunds : public TCollectionOf<TCustFundItem>
{
public:
    const char *ClassName() const override { return "TCustFunds"; }
    // Columns of the report dataset "DBFundList".
    static const TReportColumns &ReportColumns();
};

class TCustFundSummItem : public TCollectionDBItem
{
    VANTREL_RECORD(TCustFundSummItem, TCollectionDBItem)
public:
    double Amount_AD = 0;
    double Amount_CF = 0;
    double Amount_DP = 0;
    double Amount_DV = 0;
    double Amount_FC = 0;
    double Amount_PF = 0;
    double Amount_PL = 0;
    double Amount_WH = 0;
    double Balance = 0;
    double Balance_End = 0;
    double Balance_Start = 0;
    QString compid;
    QString CompName;
    QString CustId;
    QString custname;
    double dtEnd = 0;
    double dtStart = 0;
    double Equity = 0;
    int HBillAmount = 0;
    double HBillNum = 0;
    int HBillQty = 0;
    int iCustId = 0;
    double MTMpl = 0;
    QString Sale;
    double usedMrg = 0;
};

class TCustFundSumms : public TCollectionOf<TCustFundSummItem>
{
public:
    const char *ClassName() const override { return "TCustFundSumms"; }
    // Columns of the report dataset "DBFundSummary".
    static const TReportColumns &ReportColumns();
};

// The body of the fund and fund-summary requests.
class TCustFund_Query : public TCollectionDBItem
{
    VANTREL_RECORD(TCustFund_Query, TCollectionDBItem)
public:
    QString CompId;
    QString CustId;
    int CustiType = 0;
    double dtEnd = 0;
    double dtStart = 0;
    int ProState = 0;
    QString stype; // a fund kind code; empty for all kinds
    int SubCust = 1;
};

// The eight fund kinds: codes and display names, in the same order.
const QStringList &FundKindCodes();
const QStringList &FundKindNames();
// The display name of a fund kind code, or the code itself when it is unknown.
QString FundKindName(const QString &code);
