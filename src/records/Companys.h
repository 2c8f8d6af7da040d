/*
 * Declares the company record, a flat set of fields that all start at zero or empty, and the
 * collection that holds such records. The collection adds only its class name and the column
 * layout of its report dataset to the generic collection.
 */
#pragma once
// Member companies: the client holds the platform's root company and the account's own.
#include "foundation/Records.h"
#include "records/ReportColumns.h"

// Plain data: apart from what VANTREL_RECORD adds, the record has no methods.
class TCompanyItem : public TCollectionDBItem
{
    VANTREL_RECORD(TCompanyItem, TCollectionDBItem)
public:
    QString AccountId;
    QString Address;
    QString CheckSum;
    QString CName;
    double Comm = 0;
    double COMMRATE = 0;
    QString CompId;
    int CType = 0;
    QString CustIdPrefix;
    double dtLogin = 0;
    double dtLogout = 0;
    double dtOpen = 0;
    QString Email;
    QString Fax;
    int Grade = 0;
    QString HomePage;
    QString IPLogin;
    QString Linker;
    double Mnmt = 0;
    QString Mobile;
    double MrgLimit = 0;
    double MrgLimitRate = 0;
    double MRGRATE = 0;
    double MTMPLRATE = 0;
    int Online = 0;
    QString OrderIdPrefix;
    QString Password;
    QString PCompID;
    QString PCustIdPrefix;
    QString POrderIdPrefix;
    QString PostCode;
    QString QtyList;
    int reserved_1 = 0;
    int reserved_2 = 0;
    QString reserved_3;
    QString reserved_4;
    double reserved_5 = 0;
    double reserved_6 = 0;
    QString ShortName;
    int state = 0;
    double TAXRATE = 0;
    QString Tel;
};

class TCompanys : public TCollectionOf<TCompanyItem>
{
public:
    // The name is a string literal, so the returned pointer stays valid for the program's life.
    const char *ClassName() const override { return "TCompanys"; }
    // Columns of the report dataset "DBCompany".
    static const TReportColumns &ReportColumns();
};
