#pragma once
// Server mails pushed to the logged-in customer and shown by the broadcast dialog.
#include "foundation/Records.h"

class TMailItem : public TCollectionDBItem
{
    VANTREL_RECORD(TMailItem, TCollectionDBItem)
public:
    QString content;
    int cType = 0;
    double dt = 0;
    double dtEnd = 0;
    double dtStart = 0;
    int FId = 0;
    int itype = 0;
    QString mailfrom;
    QString mailto;
    QString remark;
    int sendok = 0;
    int state = 0;
    QString subject;
};

// Notices append to it; it is never emptied while the client runs.
class TMails : public TCollectionOf<TMailItem>
{
public:
    const char *ClassName() const override { return "TMails"; }
};
