/*
 * Registers TCompanyItem's fields with the record machinery and defines the columns of the company
 * report.
 */
#include "Companys.h"

// The three dates are declared with VFIELD_AS and DateTime; every other field goes through plain
// VFIELD.
VANTREL_FIELDS(TCompanyItem,
               VFIELD(AccountId), VFIELD(Address), VFIELD(CheckSum), VFIELD(CName), VFIELD(Comm), VFIELD(COMMRATE),
               VFIELD(CompId), VFIELD(CType), VFIELD(CustIdPrefix), VFIELD_AS(dtLogin, DateTime),
               VFIELD_AS(dtLogout, DateTime), VFIELD_AS(dtOpen, DateTime), VFIELD(Email), VFIELD(Fax), VFIELD(Grade),
               VFIELD(HomePage), VFIELD(IPLogin), VFIELD(Linker), VFIELD(Mnmt), VFIELD(Mobile), VFIELD(MrgLimit),
               VFIELD(MrgLimitRate), VFIELD(MRGRATE), VFIELD(MTMPLRATE), VFIELD(Online), VFIELD(OrderIdPrefix),
               VFIELD(Password), VFIELD(PCompID), VFIELD(PCustIdPrefix), VFIELD(POrderIdPrefix), VFIELD(PostCode),
               VFIELD(QtyList), VFIELD(reserved_1), VFIELD(reserved_2), VFIELD(reserved_3), VFIELD(reserved_4),
               VFIELD(reserved_5), VFIELD(reserved_6), VFIELD(ShortName), VFIELD(state), VFIELD(TAXRATE), VFIELD(Tel))

const TReportColumns &TCompanys::ReportColumns()
{
    using T = TReportColumnType;
    // The table is built on the first call and kept for the program's lifetime. It lists 21 of the
    // item's fields, each with a name, a type and, for text, a width. Integer and Float columns
    // carry no width.
    static const TReportColumns columns = {
        {"CompId", T::Text, 20}, {"PCompID", T::Text, 20}, {"Password", T::Text, 50}, {"Grade", T::Integer},
        {"CName", T::Text, 100}, {"ShortName", T::Text, 100}, {"HomePage", T::Text, 100}, {"Email", T::Text, 100},
        {"Address", T::Text, 100}, {"PostCode", T::Text, 10}, {"Fax", T::Text, 50}, {"Tel", T::Text, 20},
        {"Linker", T::Text, 20}, {"Mobile", T::Text, 50}, {"Comm", T::Float}, {"Mnmt", T::Float},
        {"PCustIdPrefix", T::Text, 2}, {"POrderIdPrefix", T::Text, 2}, {"CustIdPrefix", T::Text, 2},
        {"OrderIdPrefix", T::Text, 2}, {"state", T::Integer},
    };
    // The returned reference stays valid for the program's lifetime.
    return columns;
}
