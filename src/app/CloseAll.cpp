/*
 * Closes a customer's open positions in one batch. Positions selects the open bills, and RunBills
 * sends one close request for each, keeping m_results and m_sequences in parallel. It waits on an
 * event while this object is the trading facade's receipt target. OrderReceipt matches each close
 * receipt to its bill by sequence number and signals when none are left outstanding. Bills that
 * get no receipt before the timeout are finished as network errors. Summary and AllClosed then
 * judge the returned results.
 */
#include "CloseAll.h"

#include "app/OrderBuilder.h"
#include "foundation/EventWait.h"
#include "foundation/Log.h"
#include "records/CustBills.h"
#include "records/Customers.h"

QStringList TCloseAll::Positions(const QString &symbol) const
{
    QStringList bills;
    if (!m_trading.OpenBills)
        return bills;
    const QString custId = m_trading.Customer ? m_trading.Customer->CustId : QString();
    for (int i = 0; i < m_trading.OpenBills->Count(); ++i) {
        const TCustBillItem &bill = *m_trading.OpenBills->Items(i);
        // A bill counts only while State is 1 and some quantity is still unclosed.
        if (bill.State != 1 || bill.Qty - bill.CloseQty <= 0)
            continue;
        // The customer filter applies only when the facade has a customer with a non-empty id; an
        // empty symbol selects every symbol.
        if (!custId.isEmpty() && !bill.BelongsTo(custId))
            continue;
        if (!symbol.isEmpty() && bill.Symbol.compare(symbol, Qt::CaseInsensitive) != 0)
            continue;
        bills << bill.BillId;
    }
    return bills;
}

QList<TCloseAll::TResult> TCloseAll::Run(const QString &symbol, int timeoutMs)
{
    return RunBills(Positions(symbol), timeoutMs);
}

QList<TCloseAll::TResult> TCloseAll::RunBills(const QStringList &bills, int timeoutMs)
{
    m_results.clear();
    m_sequences.clear();
    m_open = 0;
    // Without a customer the factor is 0, so every request gets quantity 0 and fails with message
    // 30007.
    const double unitLots = m_trading.Customer ? m_trading.Customer->UnitLots() : 0;
    TEventWait done;
    // The previous receipt target is saved so it can be put back after the wait.
    TReceiptTarget *previous = m_trading.ReceiptTarget;
    m_trading.ReceiptTarget = this;
    m_done = &done;
    for (const QString &billId : bills) {
        const TCustBillItem *position = m_trading.OpenBills->FindBill(billId);
        m_results.append({billId, position ? position->Symbol : QString(), false, 0, {}});
        // A sequence of 0 means the bill is not waiting for a receipt.
        m_sequences.append(0);
        const int index = int(m_results.size()) - 1;
        if (!position) {
            finish(index, false, 0, m_trading.MessageText(30009, QStringLiteral("无效的订单，操作失败.")));
            continue;
        }
        TCustBillItem request;
        // The unclosed quantity is scaled by the customer's unit. For example, Qty 5 and CloseQty
        // 2 with 0.1 give 0.3.
        BuildCloseRequest(*position, (position->Qty - position->CloseQty) * unitLots, unitLots, 0, request);
        QString msg;
        if (request.Qty <= 0) {
            finish(index, false, 0, m_trading.MessageText(30007, QStringLiteral("无效的交易数量.")));
        } else if (!m_trading.CloseOrder(request, msg)) {
            finish(index, false, 0, msg);
        } else {
            m_sequences[index] = m_trading.LastCloseSequence();
            ++m_open;
        }
    }
    // The wait is skipped when no request was sent.
    if (m_open > 0)
        done.Wait(timeoutMs);
    m_done = nullptr;
    // The old receipt target is restored before leftovers are finished, so late receipts no longer
    // reach this object.
    m_trading.ReceiptTarget = previous;
    for (int i = 0; i < m_results.size(); ++i) {
        // Any bill still holding a sequence here got no receipt before the timeout.
        if (m_sequences[i] != 0)
            finish(i, false, 0, m_trading.NetworkErrorText());
    }
    m_open = 0;
    return m_results;
}

void TCloseAll::OrderReceipt(qint16 code, const TOrderReceipt &receipt)
{
    // The sequence is read before any check on the code.
    const quint64 sequence = m_trading.ReceiptSequence();
    if (code != trade::CloseReceipt && code != trade::CloseRefused)
        return;
    const int index = sequence == 0 ? -1 : int(m_sequences.indexOf(sequence));
    // Receipts for orders outside this batch are ignored.
    if (index < 0)
        return;
    m_sequences[index] = 0;
    --m_open;
    // Only a close receipt whose Done() holds counts as closed; refusals and unfinished receipts
    // keep the bill open with the server's message.
    const bool closed = code == trade::CloseReceipt && receipt.Done();
    finish(index, closed, receipt.Price,
           closed ? QString() : m_trading.MessageText(receipt.ResultId, QStringLiteral("交易发生未知错误.")));
    if (m_open == 0 && m_done)
        m_done->Signal();
}

void TCloseAll::finish(int index, bool closed, double price, const QString &message)
{
    TResult &r = m_results[index];
    // Clearing the sequence keeps the bill from being finished a second time after the wait.
    m_sequences[index] = 0;
    r.Closed = closed;
    r.Price = price;
    r.Message = message;
    WriteLog(closed ? QStringLiteral("close all: %1 closed at %2").arg(r.BillId).arg(price)
                    : QStringLiteral("close all: %1 stayed open: %2").arg(r.BillId, message));
    if (OnResult)
        OnResult(r);
}

bool TCloseAll::AllClosed(const QList<TResult> &results)
{
    // An empty result list counts as all closed.
    return std::all_of(results.cbegin(), results.cend(), [](const TResult &r) { return r.Closed; });
}

QString TCloseAll::Summary(const QList<TResult> &results)
{
    if (results.isEmpty())
        return QStringLiteral("No open position to close.");
    QStringList stayed;
    for (const TResult &r : results)
        if (!r.Closed)
            stayed << QStringLiteral("%1 (%2)").arg(r.BillId, r.Message);
    const int closed = int(results.size() - stayed.size());
    if (stayed.isEmpty())
        return QStringLiteral("%1 position%2 closed.").arg(closed).arg(closed == 1 ? "" : "s");
    // For example, three results with one failure read "2 of 3 positions closed; still open: "
    // followed by the failed bill and its message.
    return QStringLiteral("%1 of %2 positions closed; still open: %3").arg(closed).arg(results.size()).arg(stayed.join(QStringLiteral(", ")));
}
