/*
 * Registers the published fields of fund movements, fund summaries and the fund query, marking
 * their date members as DateTime. It supplies the column layouts of the two fund report datasets
 * and maps the eight fund kind codes to display names. FundKindName depends on FundKindCodes and
 * FundKindNames listing the same kinds at the same positions.
 */
#include "CustFunds.h"

VANTREL_FIELDS(TCustFundItem,
               VFIELD(ACTIVE), VFIELD(AMOUNT), VFIELD(AUTODO), VFIELD(BEFAMOUNT), VFIELD(BILLID), VFIELD(BILLTYPE),
               VFIELD(CLOSEPRICE), VFIELD(CompId), VFIELD(CUSTID), VFIELD(CustName), VFIELD(DES),
               VFIELD_AS(DTCLOSE, DateTime), VFIELD_AS(DTLOG, DateTime), VFIELD_AS(DTOPEN, DateTime), VFIELD(FID),
               VFIELD(FUNDTYPE), VFIELD(ITYPE), VFIELD(LASTAMOUNT), VFIELD(OPENPRICE), VFIELD(QTY), VFIELD(STYPE),
               VFIELD(SYMBOL))

VANTREL_FIELDS(TCustFundSummItem,
               VFIELD(Amount_AD), VFIELD(Amount_CF), VFIELD(Amount_DP), VFIELD(Amount_DV), VFIELD(Amount_FC),
               VFIELD(Amount_PF), VFIELD(Amount_PL), VFIELD(Amount_WH), VFIELD(Balance), VFIELD(Balance_End),
               VFIELD(Balance_Start), VFIELD(compid), VFIELD(CompName), VFIELD(CustId), VFIELD(custname),
               VFIELD_AS(dtEnd, DateTime), VFIELD_AS(dtStart, DateTime), VFIELD(Equity), VFIELD(HBillAmount),
               VFIELD(HBillNum), VFIELD(HBillQty), VFIELD(iCustId), VFIELD(MTMpl), VFIELD(Sale), VFIELD(usedMrg))

VANTREL_FIELDS(TCustFund_Query,
               VFIELD(CompId), VFIELD(CustId), VFIELD(CustiType), VFIELD_AS(dtEnd, DateTime),
               VFIELD_AS(dtStart, DateTime), VFIELD(ProState), VFIELD(stype), VFIELD(SubCust))

const TReportColumns &TCustFunds::ReportColumns()
{
    using T = TReportColumnType;
    // Built once; a third value is a text column's width, for example 10 for Symbol.
    static const TReportColumns columns = {
        {"FId", T::Integer}, {"CustId", T::Text, 20}, {"BillId", T::Text, 20}, {"Symbol", T::Text, 10},
        {"itype", T::Integer}, {"Qty", T::Integer}, {"OpenPrice", T::Float}, {"ClosePrice", T::Float},
        {"dtOpen", T::DateTime}, {"dtClose", T::DateTime}, {"stype", T::Text, 10}, {"Fundtype", T::Text, 10},
        {"BillType", T::Text, 10}, {"des", T::Text, 20}, {"BefAmount", T::Float}, {"Amount", T::Float},
        {"LastAmount", T::Float}, {"dtLog", T::DateTime}, {"autodo", T::Integer}, {"Active", T::Integer},
    };
    return columns;
}

const TReportColumns &TCustFundSumms::ReportColumns()
{
    using T = TReportColumnType;
    // The per-kind Amount_ columns sit between the starting and ending balances.
    static const TReportColumns columns = {
        {"iCustId", T::Integer}, {"CustId", T::Text, 20}, {"compid", T::Text, 20}, {"CompName", T::Text, 100},
        {"custname", T::Text, 100}, {"dtStart", T::DateTime}, {"dtEnd", T::DateTime}, {"Balance_Start", T::Float},
        {"Amount_DP", T::Float}, {"Amount_WH", T::Float}, {"Amount_PL", T::Float}, {"Amount_CF", T::Float},
        {"Amount_PF", T::Float}, {"Amount_FC", T::Float}, {"Amount_AD", T::Float}, {"Amount_DV", T::Float},
        {"Balance_End", T::Float}, {"Balance", T::Float}, {"Equity", T::Float}, {"usedMrg", T::Float},
        {"MTMpl", T::Float},
    };
    return columns;
}

const QStringList &FundKindCodes()
{
    // Each code is the suffix of one Amount_ field of the summary record. The order here must
    // match FundKindNames entry for entry.
    static const QStringList codes = {"DP", "WH", "PL", "PF", "CF", "FC", "AD", "DV"};
    return codes;
}

const QStringList &FundKindNames()
{
    // The display names, at the same positions as their codes.
    static const QStringList names = {
        QString::fromUtf8("存款"), QString::fromUtf8("取款"), QString::fromUtf8("盈亏"), QString::fromUtf8("仓息"),
        QString::fromUtf8("加工费"), QString::fromUtf8("财务费用"), QString::fromUtf8("调整"), QString::fromUtf8("红利"),
    };
    return names;
}

QString FundKindName(const QString &code)
{
    // indexOf compares exactly, case included. Example: "PL" is at index 2 and yields the third
    // name; an unknown or lower-case code such as "pl" comes back unchanged.
    const qsizetype i = FundKindCodes().indexOf(code);
    return i >= 0 ? FundKindNames().at(i) : code;
}
