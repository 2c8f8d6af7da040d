#pragma once
// The account's trading tools for one login: its trailing stops and price alerts, each
// kept in its own per-account file, and the one-click trading switch with its quantity.
// The main window creates one per login and every window that shows or sets a tool (the
// position grid's menu, the charts' order lines, the alerts window, the tool bar's
// one-click panel) asks it, so they all see one state. Headless.
#include <QObject>
#include <QString>
#include <memory>

class TAppDM;
class TTrailingStops;
class TPriceAlerts;

class TTradingTools : public QObject
{
    Q_OBJECT
public:
    // The account must be logged in and loaded: the files are named after it.
    explicit TTradingTools(TAppDM &dm, QObject *parent = nullptr);
    ~TTradingTools() override;

    TTrailingStops &Trails() const { return *m_trails; }
    TPriceAlerts &Alerts() const { return *m_alerts; }

    // One-click trading: off at every login; the windows ask for the trader's consent
    // (once per login) before they switch it on.
    bool OneClick() const { return m_oneClick; }
    void SetOneClick(bool on);
    // Whether the trader agreed to one-click trading in this login.
    bool OneClickConsented() const { return m_consented; }
    void SetOneClickConsented() { m_consented = true; }
    // The quantity one click sends, in lots (0 until the panel chose one).
    double OneClickLots() const { return m_lots; }
    void SetOneClickLots(double lots);

    // The files the tools are kept in.
    static QString TrailsFile(const TAppDM &dm);
    static QString AlertsFile(const TAppDM &dm);

signals:
    void OneClickChanged(bool on);
    void OneClickLotsChanged(double lots);

private:
    std::unique_ptr<TTrailingStops> m_trails;
    std::unique_ptr<TPriceAlerts> m_alerts;
    bool m_oneClick = false;
    bool m_consented = false;
    double m_lots = 0;
};
