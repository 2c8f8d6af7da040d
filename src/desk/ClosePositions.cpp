/*
 * Closes every open position, or those of one product, after one confirmation. Run gets the bill
 * ids from TCloseAll and shows them through ConfirmationText. It then closes exactly those bills
 * and reports each result and a final summary through the status callback. ConfirmationText and
 * SummaryText build the texts from desk resources and the product list.
 */
#include "ClosePositions.h"

#include "DeskTexts.h"
#include "app/AppDM.h"
#include "dialogs/BaseDlgEx.h"
#include "foundation/Log.h"
#include "foundation/ToolsUtils.h"
#include "grids/GridFormat.h"

#include <QWidget>

QString TClosePositions::ConfirmationText(TAppDM &dm, const QString &symbol, const QStringList &bills)
{
    // An empty symbol leaves the name empty, so the question covers every position.
    const TProductItem *product = symbol.isEmpty() ? nullptr : dm.Products.FindProduct(symbol);
    const QString name = product ? product->sName : symbol;
    // "Close all %s%s positions?": the product's name, or nothing for every position.
    QString text = FillPlaceholders(dm.Resources.GetText(QString(), QStringLiteral("ConfirmSymbolCloseAll2"),
                                                         QStringLiteral("平仓所有开仓%s%s仓位?")),
                                    {name, QString()})
                       .simplified();
    text += QLatin1Char('\n');
    for (const QString &billId : bills) {
        // Bills that closed after the list was taken are left out of the text.
        const TCustBillItem *bill = dm.OpenBills.FindBill(billId);
        if (!bill)
            continue;
        const TProductItem *p = dm.Products.FindProduct(bill->Symbol);
        const QString side = SideText(dm, bill->itype != 0);
        // Lots show as 0 when the product is unknown.
        const double lots = p ? OpenLotsOf(*bill, *p) : 0;
        text += QStringLiteral("\n#%1  %2  %3  %4").arg(billId, side, FormatAmount(2, false, QString(), lots),
                                                          p ? p->sName : bill->Symbol);
    }
    text += QStringLiteral("\n\n") + DeskText(dm, "CloseAllEachAtMarket");
    return text;
}

QString TClosePositions::SummaryText(TAppDM &dm, const QList<TCloseAll::TResult> &results)
{
    // With no results, the summary says that nothing was closed.
    if (results.isEmpty())
        return DeskText(dm, "CloseAllNone");
    QStringList stayed;
    int closed = 0;
    for (const TCloseAll::TResult &r : results) {
        if (r.Closed)
            ++closed;
        else
            stayed << QStringLiteral("#%1 (%2)").arg(r.BillId, r.Message);
    }
    // When nothing stayed open, the text has only the closed count. Otherwise it has the closed
    // count, the total and the list; for example 2 and 3 with "#B3 (reason)".
    if (stayed.isEmpty())
        return FillPlaceholders(DeskText(dm, "CloseAllDone"), {QString::number(closed)});
    return FillPlaceholders(DeskText(dm, "CloseAllPartial"),
                            {QString::number(closed), QString::number(results.size()), stayed.join(QStringLiteral(", "))});
}

TClosePositions::TOutcome TClosePositions::Run(QWidget *parent, TAppDM &dm, const QString &symbol, const TStatus &status)
{
    TOutcome outcome;
    TCloseAll closer(dm.Trading);
    const QStringList bills = closer.Positions(symbol);
    // With nothing to close, the status gets the "none" text as not bad, and confirmed stays
    // false.
    if (bills.isEmpty()) {
        outcome.summary = DeskText(dm, "CloseAllNone");
        if (status)
            status(outcome.summary, false);
        return outcome;
    }
    // A declined question returns an empty outcome and sends no status.
    if (!AskYesNo(parent, ConfirmationText(dm, symbol, bills)))
        return outcome;
    outcome.confirmed = true;
    WriteLog(QStringLiteral("close all%1: %2 positions").arg(symbol.isEmpty() ? QString() : QLatin1Char(' ') + symbol).arg(bills.size()));
    // The callback captures dm and status by reference. It belongs to the local closer, which ends
    // with this call.
    closer.OnResult = [&](const TCloseAll::TResult &r) {
        if (!status)
            return;
        if (r.Closed)
            status(FillPlaceholders(DeskText(dm, "CloseAllClosedOne"), {r.BillId, ReceiptPrice(dm.Products, r.Symbol, r.Price)}), false);
        else
            status(FillPlaceholders(DeskText(dm, "CloseAllStayedOne"), {r.BillId, r.Message}), true);
    };
    // Only the positions the trader saw in the confirmation are closed: one opened while
    // the question was open is left alone.
    outcome.results = closer.RunBills(bills);
    outcome.allClosed = TCloseAll::AllClosed(outcome.results);
    outcome.summary = SummaryText(dm, outcome.results);
    // The summary is marked bad unless every position closed.
    if (status)
        status(outcome.summary, !outcome.allClosed);
    return outcome;
}
