#pragma once
// The pending stop and limit orders: one row per order with its kind, requested price,
// stop and limit. A double-click asks to view (change or delete) the order.
#include "foundation/TickRecord.h"
#include "grids/BillRowIndex.h"
#include "grids/ColGrid.h"
#include "grids/GridEvents.h"

class TCustBills;
class TCustBillItem;
class TProducts;

class TQXPendOrderGridS : public TQXColGrid
{
    Q_OBJECT
public:
    explicit TQXPendOrderGridS(QWidget *parent = nullptr);

    // Not owned; set by the window that creates the grid.
    TProducts *Products = nullptr;

    void Bind(TCustBills *bills);
    void Rebuild();
    // Pending orders show no live values: a tick changes nothing on the screen.
    void ShowTick(const TTickRecord &) {}
    TCustBillItem *BillOfRow(int dataRow) const;
    // The text of an order's kind ("BuyES", "SellEL", ... looked up; empty for others).
    QString OrderTypeText(int itype, const QString &stype) const;

    TOnBillEvent OnBillPendViewEvent;

    void CellDoubleClicked(int dataRow, int dataCol) override;
    void ClearRows() override;
    void LoadTitles() override;

private:
    TCustBills *m_bills = nullptr;
    TBillRowIndex m_index;
};
