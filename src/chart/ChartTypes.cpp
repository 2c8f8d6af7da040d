/*
 * Maps chart periods to minutes and display names through one fixed table that all three functions
 * scan in order, so the first matching row wins. A value with no row falls back to wsMin30, an
 * empty name or zero minutes.
 */
#include "ChartTypes.h"

namespace vantrel::chart {

namespace {
struct PeriodRow {
    TWeekStyle style;
    int minutes;
    const char *name;
};
// Rows follow the period enum's order, and wsNone has no row. The 0 of wsFenBi means
// WeekStyleOfMinutes(0) returns wsFenBi, not the wsMin30 fallback.
constexpr PeriodRow kPeriods[] = {
    {TWeekStyle::wsMin1, 1, "1分钟"},   {TWeekStyle::wsMin5, 5, "5分钟"},       {TWeekStyle::wsMin10, 10, "10分钟"},
    {TWeekStyle::wsMin15, 15, "15分钟"}, {TWeekStyle::wsMin30, 30, "30分钟"},    {TWeekStyle::wsH1, 60, "1小时"},
    {TWeekStyle::wsH4, 240, "4小时"},    {TWeekStyle::wsDay, 1440, "日线"},      {TWeekStyle::wsWeek, 10080, "周线"},
    {TWeekStyle::wsMonth, 43200, "月线"}, {TWeekStyle::wsFenBi, 0, "分笔线"},
};
} // namespace

TWeekStyle WeekStyleOfMinutes(int minutes)
{
    for (const PeriodRow &r : kPeriods)
        if (r.minutes == minutes) return r.style;
    return TWeekStyle::wsMin30;
}

QString WeekName(TWeekStyle style)
{
    for (const PeriodRow &r : kPeriods)
        if (r.style == style) return QString::fromUtf8(r.name);
    return QString();
}

int MinutesOfWeekStyle(TWeekStyle style)
{
    for (const PeriodRow &r : kPeriods)
        if (r.style == style) return r.minutes;
    return 0;
}

} // namespace vantrel::chart
