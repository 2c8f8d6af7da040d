#pragma once
// Named settings that the server publishes for all clients, with typed getters and the
// conversion between the local clock and the server's clock.
#include "foundation/Records.h"

class TSYSParamItem : public TCollectionDBItem
{
    VANTREL_RECORD(TSYSParamItem, TCollectionDBItem)
public:
    QString ParamId;
    QString ParamValue;
    int State = 0; // 1: in force; otherwise every lookup behaves as if it were absent
};

class TSYSParams : public TCollectionOf<TSYSParamItem>
{
public:
    TSYSParams();
    const char *ClassName() const override { return "TSYSParams"; }

    // Hours east of UTC of the server's clock; 0 until read from ServerTimeZone.
    int ServerTimeZone = 0;
    // Hours east of UTC of the local clock without daylight saving, taken at creation.
    int LocalTimeZone = 0;

    // First parameter with that name (ignoring case), under the lock.
    TSYSParamItem *FindParam(const QString &name) const;
    // True when the parameter is in force and its value is exactly "1"; else defaultValue.
    bool GetParamBool(const QString &name, bool defaultValue) const;
    int GetParamInt(const QString &name, int defaultValue) const;
    QString GetParamStr(const QString &name, const QString &defaultValue) const;

    int GetServerTimeZone();
    // A local date-time (days since 30 December 1899) on the server's clock.
    double ToServerTime(double localTime);
    double ServerNow();

private:
    const TSYSParamItem *inForce(const QString &name) const;
};

// Hours east of UTC of the system time zone, daylight saving not applied, fraction dropped.
int StandardZoneHours();
