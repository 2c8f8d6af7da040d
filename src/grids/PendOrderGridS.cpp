/*
 * Lists the pending orders bound through Bind, one row per bill, and rebuilds every row in full on
 * each Rebuild. Rows are keyed by bill id and indexed, so BillOfRow finds a row's bill again by
 * that key. Only the static order fields are written, and a bill whose product is unknown keeps an
 * empty row. A double-click in any column passes the order's id to OnBillPendViewEvent.
 */
#include "PendOrderGridS.h"

#include "foundation/ToolsUtils.h"
#include "grids/GridFormat.h"
#include "records/CustBills.h"
#include "records/Products.h"

TQXPendOrderGridS::TQXPendOrderGridS(QWidget *parent)
    : TQXColGrid(parent)
{
    setObjectName(QStringLiteral("TQXPendOrderGridS"));
    // Thirteen widths for columns 0 to 12; columns 5 and 8 to 11 are never written for pending
    // orders and stay empty.
    SetColumns({80, 60, 50, 50, 55, 55, 55, 55, 50, 50, 55, 55, 120}, 2);
    for (int c = 0; c < DataColCount(); ++c)
        SetColumnTitle(c, OrderGridTitles()[c]);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void TQXPendOrderGridS::Bind(TCustBills *bills)
{
    m_bills = bills;
    Rebuild();
}

void TQXPendOrderGridS::ClearRows()
{
    TQXColGrid::ClearRows();
    // The index is emptied together with the rows, so no old row number survives into the next
    // build.
    m_index.Clear();
}

QString TQXPendOrderGridS::OrderTypeText(int itype, const QString &stype) const
{
    const bool es = stype == QLatin1String("ES"), el = stype == QLatin1String("EL");
    // itype 0 gives the sell kinds, and any other value the buy kinds.
    if (itype != 0) {
        if (es)
            return GridText(QStringLiteral("BuyES"), QStringLiteral("买入止损"));
        if (el)
            return GridText(QStringLiteral("BuyEL"), QStringLiteral("买入止盈"));
    } else {
        if (es)
            return GridText(QStringLiteral("SellES"), QStringLiteral("卖出止损"));
        if (el)
            return GridText(QStringLiteral("SellEL"), QStringLiteral("卖出止盈"));
    }
    // An stype other than "ES" or "EL" leaves the kind cell empty.
    return QString();
}

void TQXPendOrderGridS::Rebuild()
{
    // Taken before ClearRows empties the row keys.
    const QString keep = currentKey();
    beginRebuild();
    ClearRows();
    if (m_bills) {
        TCollectionLock lock(*m_bills);
        const int count = m_bills->Count();
        SetDataRowCount(count);
        for (int i = 0; i < count; ++i) {
            const TCustBillItem &bill = *m_bills->Items(i);
            SetRowKey(i, bill.BillId);
            m_index.Add(i, i, bill);
            const TProductItem *p = Products ? Products->FindProduct(bill.Symbol) : nullptr;
            // The row keeps its key and index entry, so BillOfRow and double-clicks still work on
            // a blank row.
            if (!p)
                continue;
            SetCell(0, i, bill.BillId);
            SetCell(1, i, p->sName);
            SetCell(2, i, OrderTypeText(bill.itype, bill.stype));
            const double lots = OpenLotsOf(bill, *p);
            SetCell(3, i, GridLotsText(lots, false));
            SetCell(4, i, FormatPrice(p->Digit, false, QString(), bill.OpenPrice));
            SetCell(6, i, FormatPrice(p->Digit, true, QString(), bill.Stop));
            SetCell(7, i, FormatPrice(p->Digit, true, QString(), bill.Limit));
            SetCell(12, i, DateTimeText(QStringLiteral("yyyy.mm.dd hh:nn"), QStringLiteral("."), bill.dtOpen));
        }
    }
    endRebuild();
    // The highlight follows its order; no selection event is raised.
    restoreCurrentKey(keep);
}

TCustBillItem *TQXPendOrderGridS::BillOfRow(int dataRow) const
{
    if (!m_bills || dataRow < 0 || dataRow >= DataRowCount())
        return nullptr;
    // Null for a row out of range or when the index no longer holds the row's key.
    return m_index.Find(*m_bills, dataRow, RowKey(dataRow));
}

void TQXPendOrderGridS::CellDoubleClicked(int dataRow, int)
{
    const TCustBillItem *bill = BillOfRow(dataRow);
    if (bill && OnBillPendViewEvent)
        OnBillPendViewEvent(this, bill->BillId);
}

void TQXPendOrderGridS::LoadTitles()
{
    LoadColumnTitles(OrderGridTitles());
}
