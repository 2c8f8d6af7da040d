/*
 * Registers the published fields of the customer record, marking its opening, login and logout
 * times as DateTime. It also supplies the column layout of the customer report dataset. The
 * record's valuation methods and the state they keep are not part of either list.
 */
#include "Customers.h"

VANTREL_FIELDS(TCustomerItem,
               VFIELD(Address), VFIELD(Amount), VFIELD(Area), VFIELD(Balance), VFIELD(BankCode), VFIELD(BankName),
               VFIELD(bCanFund), VFIELD(bCanTrade), VFIELD(bOnline), VFIELD(Checksum), VFIELD(Comm), VFIELD(CommScale),
               VFIELD(CompId), VFIELD(Currency), VFIELD(CustId), VFIELD(DefaultQty), VFIELD_AS(dtLogin, DateTime),
               VFIELD_AS(dtLogout, DateTime), VFIELD_AS(dtOpen, DateTime), VFIELD(Email), VFIELD(Equity), VFIELD(Fax),
               VFIELD(FirstName), VFIELD(iCustId), VFIELD(IDCard), VFIELD(IPLogin), VFIELD(itype), VFIELD(LastName),
               VFIELD(Leverage), VFIELD(MC), VFIELD(MinMC), VFIELD(Mnmt), VFIELD(MnmtScale), VFIELD(Mobile),
               VFIELD(MTMpl), VFIELD(Netpl), VFIELD(OpenTrades), VFIELD(password), VFIELD(Prms), VFIELD(Qty),
               VFIELD(reserved_1), VFIELD(reserved_2), VFIELD(reserved_3), VFIELD(reserved_4), VFIELD(reserved_5),
               VFIELD(reserved_6), VFIELD(Sale), VFIELD(State), VFIELD(Tel), VFIELD(UnitSize), VFIELD(usblMrg),
               VFIELD(usblMrgScale), VFIELD(usedMrg), VFIELD(usedMrgScale))

const TReportColumns &TCustomers::ReportColumns()
{
    using T = TReportColumnType;
    // Built once on the first call. The columns follow the report's order rather than the fields',
    // and a third value gives a text column's width, for example 100 for Address. Of the record's
    // fields, only those listed here reach the report, so the bill-list pointers and recalculation
    // state never appear in it.
    static const TReportColumns columns = {
        {"CustId", T::Text, 20}, {"password", T::Text, 20}, {"itype", T::Integer}, {"CompId", T::Text, 20},
        {"FirstName", T::Text, 20}, {"LastName", T::Text, 20}, {"IDCard", T::Text, 20}, {"BankName", T::Text, 50},
        {"BankCode", T::Text, 50}, {"Tel", T::Text, 50}, {"Fax", T::Text, 50}, {"Email", T::Text, 50},
        {"Mobile", T::Text, 50}, {"Area", T::Text, 20}, {"Address", T::Text, 100}, {"State", T::Integer},
        {"bOnline", T::Integer}, {"CommScale", T::Float}, {"MnmtScale", T::Float}, {"dtOpen", T::DateTime},
        {"dtLogin", T::DateTime}, {"dtLogout", T::DateTime}, {"IPLogin", T::Text, 20}, {"Currency", T::Text, 20},
        {"UnitSize", T::Integer}, {"Leverage", T::Integer}, {"DefaultQty", T::Integer}, {"Balance", T::Float},
        {"Equity", T::Float}, {"Qty", T::Integer}, {"Amount", T::Integer}, {"usedMrg", T::Float},
        {"usedMrgScale", T::Float}, {"usblMrg", T::Float}, {"usblMrgScale", T::Float}, {"MC", T::Float},
        {"MinMC", T::Float}, {"Comm", T::Float}, {"Mnmt", T::Float}, {"Prms", T::Float}, {"MTMpl", T::Float},
        {"Netpl", T::Float}, {"OpenTrades", T::Integer},
    };
    return columns;
}
