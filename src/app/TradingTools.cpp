/*
 * Holds one login's trailing stops and price alerts, each given its per-account file at
 * construction, plus the one-click switch and quantity, whose setters signal only on a real
 * change.
 */
#include "TradingTools.h"

#include "app/AppDM.h"
#include "foundation/AccountFile.h"
#include "trading/PriceAlerts.h"
#include "trading/TrailingStops.h"

TTradingTools::TTradingTools(TAppDM &dm, QObject *parent)
    : QObject(parent)
    , m_trails(std::make_unique<TTrailingStops>(dm.Trading))
    , m_alerts(std::make_unique<TPriceAlerts>(dm.TickContainer, &dm.Products))
{
    m_trails->SetStoreFile(TrailsFile(dm));
    m_alerts->SetStoreFile(AlertsFile(dm));
}

TTradingTools::~TTradingTools() = default;

void TTradingTools::SetOneClick(bool on)
{
    // A repeated value returns early, so listeners get no signal for it.
    if (on == m_oneClick)
        return;
    m_oneClick = on;
    emit OneClickChanged(on);
}

void TTradingTools::SetOneClickLots(double lots)
{
    if (lots == m_lots)
        return;
    m_lots = lots;
    emit OneClickLotsChanged(lots);
}

QString TTradingTools::TrailsFile(const TAppDM &dm)
{
    // The name depends on the customer's CustId, so each account keeps its own file.
    return AccountFileName(dm.Folders(), QStringLiteral("trailing-stops"), dm.Customer.CustId);
}

QString TTradingTools::AlertsFile(const TAppDM &dm)
{
    return AccountFileName(dm.Folders(), QStringLiteral("price-alerts"), dm.Customer.CustId);
}
