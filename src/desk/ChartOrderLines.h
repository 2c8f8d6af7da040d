#pragma once
// TChartOrderLines: the account's orders and alerts on the charts. For every shown chart
// it lays the lines of the chart's symbol over the price pane: each open position's open
// price, stop and limit, each pending order's entry, stop and limit, and each active price
// alert (dashed). Dragging a stop, limit or entry line asks for a confirmation and sends
// the change the order dialogs send; a refusal puts the line back and says why. Dragging
// an alert line moves the alert. A right click on a line offers close, change, delete
// (and the trailing stop when the main window gave a hook); the chart's menu sets an
// alert at the pointer's price; the chart's buy/sell box shows with one-click trading.
//
// The lines are rebuilt every kRefreshMs (at the desk's next refresh beat, so that the
// charts paint them with the ticks) and a position's floating profit in its label at most
// every kValueRefreshMs, never per tick; the charts repaint only the rows of lines that
// changed.
#include "uikit/RefreshClock.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

class QPoint;
class QWidget;
class TAppDM;
class TCustBillItem;
class TTradingTools;

namespace vantrel::chart {
class TGP;
class TQXChartXMng;
struct TPriceLine;
} // namespace vantrel::chart

class TChartOrderLines : public QObject, private TRefreshClient
{
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 300;
    // The floating profits in the labels are taken at most this often.
    static constexpr int kValueRefreshMs = 1000;

    // The dialogs and messages open over window (not owned, like the rest).
    TChartOrderLines(TAppDM &dm, TTradingTools &tools, vantrel::chart::TQXChartXMng &charts, QWidget *window);
    ~TChartOrderLines() override;

    // "Trailing stop…" on a position's line (hidden while unset).
    std::function<void(const QString &billId)> OnTrailingRequested;
    // A click on a chart's buy/sell box; the box shows only while one-click trading is on
    // and this is set (SetOneClickHandler shows or hides the boxes at once).
    void SetOneClickHandler(std::function<void(const QString &symbol, bool buy)> handler);

    // Rebuilds every shown chart's lines now (the timer does it every kRefreshMs).
    void Refresh();

    enum class TKind { Open, Stop, Limit, Entry, Alert };
    struct TLineRef
    {
        TKind Kind = TKind::Open;
        QString BillId;   // orders
        bool Pending = false;
        int AlertId = 0;  // alerts
    };
    // What a chart line stands for, and the id of the line of an order or alert (0: none).
    std::optional<TLineRef> Line(int id) const;
    int LineId(TKind kind, const QString &billId) const;
    int AlertLineId(int alertId) const;
    // What the last move, menu command or alert said (also raised as Said).
    const QString &LastMessage() const { return m_lastMessage; }
    // The menu the last right click on a line opened (kept until the next one).
    QObject *LastLineMenu() const { return m_lineMenu; }

signals:
    // A line of text for the status line: a change sent, refused or cancelled.
    void Said(const QString &text);

private:
    void OnRefreshBeat() override { Refresh(); }
    void bind(vantrel::chart::TGP *chart);
    void refreshChart(vantrel::chart::TGP &chart, const QString &symbol);
    void appendLines(std::vector<vantrel::chart::TPriceLine> &lines, const QString &symbol);
    int idFor(const QString &key, const TLineRef &ref);
    QString symbolOf(const vantrel::chart::TGP *chart) const;
    void lineMoved(vantrel::chart::TGP *chart, int id, double oldPrice, double newPrice);
    // The order a line stands for (null when it is gone).
    TCustBillItem *billOf(const TLineRef &ref) const;
    void moveOrderLine(const TLineRef &ref, double oldPrice, double newPrice);
    void lineMenu(vantrel::chart::TGP *chart, int id, const QPoint &globalPos);
    void alertWanted(vantrel::chart::TGP *chart, double price);
    void say(const QString &text, bool box);
    QString text(const char *key, const char *defaultText) const;

    TAppDM &m_dm;
    TTradingTools &m_tools;
    QPointer<vantrel::chart::TQXChartXMng> m_charts;
    QPointer<QWidget> m_window;
    std::function<void(const QString &, bool)> m_oneClick;
    QTimer m_timer;
    QSet<vantrel::chart::TGP *> m_bound;
    QHash<QString, int> m_ids;
    QHash<int, TLineRef> m_refs;
    int m_nextId = 1;
    // A moved line whose change is being confirmed or awaited stays at its new price.
    QHash<int, double> m_held;
    struct TLabels
    {
        int Amount = 0, Type = -1;
        QString Kind, Main, Stop, Limit, Value;
        // The ids of the order's open (or entry), stop and limit lines (0: not made yet),
        // made while the order was pending or a position.
        int Ids[3] = {0, 0, 0};
        bool Pending = false;
    };
    QHash<QString, TLabels> m_labels; // by bill id
    QElapsedTimer m_valueClock;
    bool m_takeValues = true;
    QString m_lastMessage;
    QPointer<QObject> m_lineMenu;
};
