/*
 * Looks up server parameters by name ignoring case, counting only those with State 1. It also
 * converts local date-times to the server's zone using whole-hour offsets.
 */
#include "SYSParams.h"

#include "foundation/ToolsUtils.h"

#include <QDateTime>
#include <QTimeZone>

VANTREL_FIELDS(TSYSParamItem, VFIELD(ParamId), VFIELD(ParamValue), VFIELD(State))

int StandardZoneHours()
{
    const int seconds = QTimeZone::systemTimeZone().standardTimeOffset(QDateTime::currentDateTimeUtc());
    // Integer division truncates toward zero: +5:30 (19800 s) gives 5, and -3:30 gives -3.
    return seconds / 60 / 60;
}

TSYSParams::TSYSParams()
    : LocalTimeZone(StandardZoneHours())
{
}

TSYSParamItem *TSYSParams::FindParam(const QString &name) const
{
    TCollectionLock lock(*this);
    for (TSYSParamItem *p : *this)
        if (p->ParamId.compare(name, Qt::CaseInsensitive) == 0)
            return p;
    return nullptr;
}

const TSYSParamItem *TSYSParams::inForce(const QString &name) const
{
    const TSYSParamItem *p = FindParam(name);
    return p && p->State == 1 ? p : nullptr;
}

bool TSYSParams::GetParamBool(const QString &name, bool defaultValue) const
{
    const TSYSParamItem *p = inForce(name);
    return p ? p->ParamValue == QLatin1String("1") : defaultValue;
}

int TSYSParams::GetParamInt(const QString &name, int defaultValue) const
{
    const TSYSParamItem *p = inForce(name);
    if (!p)
        return defaultValue;
    bool ok = false;
    // Surrounding whitespace is ignored; text that is not a base-10 integer gives defaultValue.
    const int value = p->ParamValue.trimmed().toInt(&ok, 10);
    return ok ? value : defaultValue;
}

QString TSYSParams::GetParamStr(const QString &name, const QString &defaultValue) const
{
    const TSYSParamItem *p = inForce(name);
    return p ? p->ParamValue : defaultValue;
}

int TSYSParams::GetServerTimeZone()
{
    // 0 doubles as the not-yet-read mark, so a zone of 0 is read again on every call; a missing,
    // disabled or unparsable parameter gives -5.
    if (ServerTimeZone == 0)
        ServerTimeZone = GetParamInt(QStringLiteral("ServerTimeZone"), -5);
    return ServerTimeZone;
}

double TSYSParams::ToServerTime(double localTime)
{
    const int difference = GetServerTimeZone() - LocalTimeZone;
    // Date-times count days, so the hour difference is applied as a fraction of a day: server -5
    // and local +8 move the time back 13/24 of a day.
    return (localTime * 24 + difference) / 24;
}

double TSYSParams::ServerNow()
{
    return ToServerTime(ToDelphiDateTime(QDateTime::currentDateTime()));
}
