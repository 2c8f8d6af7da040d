#pragma once
// The open positions: one row per position with its live close price, margin and
// floating result, white on black. Double-clicks ask to close a position or to change
// its stop or limit; moving the highlighted row names the selected position.
#include "foundation/TickRecord.h"
#include "grids/BillRowIndex.h"
#include "grids/ColGrid.h"
#include "grids/GridEvents.h"

#include <functional>

class TTemplateLineView;

class TCustBills;
class TCustBillItem;
class TCustomerItem;
class TProductItem;
class TProducts;

class TQXOrderGridS : public TQXColGrid
{
    Q_OBJECT
public:
    explicit TQXOrderGridS(QWidget *parent = nullptr);
    static constexpr int kTotalsHeight = 22;

    // Not owned; set by the window that creates the grid.
    TProducts *Products = nullptr;

    // Keeps the open positions and the customer (not owned) and rebuilds the rows.
    void Bind(TCustBills *bills, TCustomerItem *customer);
    void Rebuild();
    // Rewrites close price, margin and result of the positions of the tick's symbol.
    void ShowTick(const TTickRecord &tick);
    // The bill a row shows, looked up by the row's id (null when it is gone).
    TCustBillItem *BillOfRow(int dataRow) const;

    // The totals line under the rows: open lots, floating result and margin of all
    // positions, following ticks (with the rows, in the grid's frames).
    struct TTotals
    {
        double lots = 0, profit = 0, margin = 0;
        int count = 0;
    };
    TTotals Totals() const;
    QString TotalsText() const;
    TTemplateLineView *TotalsLine() const { return m_totals; }

    // A mark written after a position's stop (its trailing distance, say); unset or empty:
    // none. Asked when the row is written (Rebuild).
    std::function<QString(const TCustBillItem &bill)> StopMark;

    TOnBillEvent OnBillCloseTradeEvent;
    TOnBillStopLimit OnBillStopLimit;
    TOnBillSelectedEvent OnBillSelected;

    void CellDoubleClicked(int dataRow, int dataCol) override;
    void RowSelected(int dataRow) override;
    void ClearRows() override;
    void ApplyStyle() override;
    void LoadTitles() override;
    std::optional<QColor> CellTextColor(int dataRow, int dataCol) override;
    bool TextColourMarked(int dataCol) const override;

protected:
    void UpdateDirtyRow(int dataRow) override;
    void FrameFlushed() override;
    void resizeEvent(QResizeEvent *event) override;
    // The header's layout sets the viewport's margins; the totals line keeps its own below.
    void updateGeometries() override;

private:
    // What a row's fixed texts are written from: a notice that leaves it as it was leaves
    // the row's texts alone.
    struct TRowSource
    {
        const TProductItem *product = nullptr;
        QString productName, stopMark;
        int type = -1, digit = 0;
        double lots = 0, open = 0, stop = 0, limit = 0, comm = 0, prms = 0, opened = 0;
        bool operator==(const TRowSource &) const = default;
    };
    TRowSource sourceOf(const TCustBillItem &bill, const TProductItem &product) const;
    void writeRow(int row, const TCustBillItem &bill, const TRowSource &source);
    void writeLiveCells(int row, const TCustBillItem &bill, int digit);
    bool updateRowsInPlace();
    // The rows of positions no longer in the list go, when the others are still there in
    // the same order; false (nothing changed) otherwise.
    bool removeClosedRows();
    // After the rows changed: the position highlighted before (`keep`) while it is open,
    // else the first, raised as the selection.
    void highlightAfterChange(const QString &keep);
    std::vector<TRowSource> m_sources; // by row

    TCustBills *m_bills = nullptr;
    TCustomerItem *m_customer = nullptr;
    TBillRowIndex m_index;
    QString m_sellText, m_buyText; // looked up once, on the first row ever written
    void refreshTotals();
    void placeTotals();
    TTemplateLineView *m_totals = nullptr;
    bool m_totalsDue = false; // a tick moved a row since the totals were written
    bool m_placing = false;
};
