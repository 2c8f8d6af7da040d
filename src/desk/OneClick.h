#pragma once
// One-click trading: the tool bar's panel (the lots one click sends and the switch) and
// the sender behind the Buy and Sell buttons while the switch is on. The switch is off at
// every login; switching it on asks once per login, with a plain warning, and stays off
// when the trader declines. The state lives in the login's TTradingTools, so every
// window that trades in one click (the trade buttons, the chart's buy/sell box) sees it.
#include "net/TradingProtocol.h"
#include "records/CustBills.h"
#include "trading/ClientTrading.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class TAppDM;
class TTradingTools;

// Sends a market order at once for the one-click lots and reports its receipt (or the
// refusal) as a status text, never in a box. Each order is matched to its receipt by the
// order the opens were posted in, so clicks in quick succession are each reported.
class TOneClickTrader : public QObject, public TReceiptTarget
{
    Q_OBJECT
public:
    // A receipt not come by then is reported as not answered.
    static constexpr int kReceiptTimeoutMs = 10000;

    TOneClickTrader(TAppDM &dm, TTradingTools &tools, QObject *parent = nullptr);
    ~TOneClickTrader() override;

    // Why trading may not be asked for now (empty: it may). Unset: only the customer's
    // trading permission is asked.
    std::function<QString()> TradingRefusal;

    // Sends a buy (or sell) of the panel's lots of symbol at market. False, with the
    // reason as a bad Status, when it was not sent (the switch off, trading refused, no
    // such product or one that cannot be traded, no lots, the link down).
    bool Send(const QString &symbol, bool buy);
    // Orders sent whose receipt has not come.
    int Waiting() const { return int(m_sent.size()); }

signals:
    // A line for the status bar: the order sent, its receipt, or why it was refused
    // (bad: shown in red).
    void Status(const QString &text, bool bad);

private:
    struct TSent
    {
        quint64 sequence = 0;
        QString what; // "Buy 1.00 EUR/USD"
        QString symbol;
        QElapsedTimer since;
    };
    void OrderReceipt(qint16 code, const TOrderReceipt &receipt) override;
    void expire();
    void release();
    QString text(const char *key) const;

    TAppDM &m_dm;
    TTradingTools &m_tools;
    QList<TSent> m_sent;
    QTimer m_expiry;
};

// The tool bar's panel: "手数" with the company's quantities (as the new-order dialog
// offers them) and the one-click switch.
class TOneClickPanel : public QWidget
{
    Q_OBJECT
public:
    TOneClickPanel(TAppDM &dm, TTradingTools &tools, QWidget *parent = nullptr);

    // Fills the quantities again (the company's list may have changed); the chosen lots
    // stay chosen while they are offered.
    void Refill();
    // Asks for the switch as the trader's click does: on asks for the consent once per
    // login; false when it stays off.
    bool SwitchOn(bool on);
    void Translate();

    QCheckBox *Switch() const { return m_switch; }
    QComboBox *Lots() const { return m_lots; }

private:
    void lotsChosen();

    TAppDM &m_dm;
    TTradingTools &m_tools;
    QLabel *m_lotsLabel = nullptr;
    QComboBox *m_lots = nullptr;
    QCheckBox *m_switch = nullptr;
};
