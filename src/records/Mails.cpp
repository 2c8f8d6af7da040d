/*
 * Registers a mail item's published fields by name, the three date fields as date-times.
 */
#include "Mails.h"

VANTREL_FIELDS(TMailItem,
               VFIELD(content), VFIELD(cType), VFIELD_AS(dt, DateTime), VFIELD_AS(dtEnd, DateTime),
               VFIELD_AS(dtStart, DateTime), VFIELD(FId), VFIELD(itype), VFIELD(mailfrom), VFIELD(mailto),
               VFIELD(remark), VFIELD(sendok), VFIELD(state), VFIELD(subject))
