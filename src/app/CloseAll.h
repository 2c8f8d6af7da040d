#pragma once
// Close all: every open position of the account, or of one product, closed at market.
// Each position is its own close request, posted one after the other; each receipt is
// matched to its request by the order the closes were posted in, and each outcome is
// reported. A position whose close was refused, or whose receipt did not come in time,
// stays open and is named in the summary. Headless: the position grid's menu and
// vantrel-cli call it; it waits for the receipts in a nested event loop.
#include "trading/ClientTrading.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class TCustBillItem;

class TCloseAll : public TReceiptTarget
{
public:
    struct TResult
    {
        QString BillId;
        QString Symbol;
        bool Closed = false;
        double Price = 0;   // the closing price when closed
        QString Message;    // why it stayed open
    };

    // trading supplies the positions (OpenBills), the customer and the close command.
    explicit TCloseAll(TClientTrading &trading) : m_trading(trading) {}

    // The bill ids Run would close: the account's open positions of symbol (all when
    // empty), in list order.
    QStringList Positions(const QString &symbol = {}) const;
    // Closes them; every result in the order of Positions. Waits at most timeoutMs for
    // the receipts (the ones not come by then are reported as not answered).
    QList<TResult> Run(const QString &symbol = {}, int timeoutMs = 10000);
    // Closes the positions named (a list the trader confirmed: a position opened since
    // is not among them); one no longer open is reported as not closed.
    QList<TResult> RunBills(const QStringList &bills, int timeoutMs = 10000);
    // Called with each result as it is known.
    std::function<void(const TResult &)> OnResult;

    // "3 positions closed." or "2 of 3 positions closed; still open: B1 (reason)".
    static QString Summary(const QList<TResult> &results);
    static bool AllClosed(const QList<TResult> &results);

private:
    void OrderReceipt(qint16 code, const TOrderReceipt &receipt) override;
    void finish(int index, bool closed, double price, const QString &message);

    TClientTrading &m_trading;
    QList<TResult> m_results;
    QList<quint64> m_sequences; // the close sequence number of each result's request (0: not sent)
    int m_open = 0;             // results still waiting for their receipt
    class TEventWait *m_done = nullptr;
};
