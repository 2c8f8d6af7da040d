/*
 * Shows the open positions bound through Bind as one row per bill, with a totals line drawn in a
 * strip kept free below the viewport. Rebuild first tries to patch the existing rows: it drops
 * closed positions and rewrites only the rows whose fixed texts changed. When that fails it
 * rebuilds everything. m_sources holds, row by row, the values each row's fixed texts were written
 * from, and it is what the patch compares against. Ticks only mark rows dirty; UpdateDirtyRow
 * later writes the live columns 5, 8 and 9, and FrameFlushed recomputes the totals once per frame.
 */
#include "OrderGridS.h"

#include "foundation/ToolsUtils.h"
#include "grids/GridFormat.h"
#include "grids/TemplateLineView.h"
#include "records/CustBills.h"
#include "records/Products.h"
#include "uikit/UiFonts.h"

#include <QHeaderView>

TQXOrderGridS::TQXOrderGridS(QWidget *parent)
    : TQXColGrid(parent)
{
    setObjectName(QStringLiteral("TQXOrderGridS"));
    // Thirteen widths, one for each of the columns 0 to 12 that writeRow and writeLiveCells fill.
    SetColumns({80, 60, 40, 50, 55, 55, 55, 55, 50, 50, 55, 55, 130}, 2);
    for (int c = 0; c < DataColCount(); ++c)
        SetColumnTitle(c, OrderGridTitles()[c]);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The totals line, in a margin below the rows (it is no row: the rows stay one per position).
    m_totals = new TTemplateLineView(this);
    m_totals->setObjectName(QStringLiteral("lblTotals"));
    // White bold on dark slate, filled by the line itself: the window paints nothing under
    // it when the totals change.
    QPalette totals = m_totals->palette();
    totals.setColor(QPalette::Window, QColor(0x1c, 0x25, 0x30));
    totals.setColor(QPalette::WindowText, Qt::white);
    m_totals->setPalette(totals);
    QFont bold; // only the weight is the label's own: family and size follow the grid
    bold.setBold(true);
    m_totals->setFont(bold);
    m_totals->setContentsMargins(10, 0, 6, 0);
    // Reserves kTotalsHeight pixels under the viewport; placeTotals puts the line into that strip,
    // and updateGeometries restores the strip whenever the base layout resets the margins.
    setViewportMargins(0, 0, 0, kTotalsHeight);
    // No bills are bound yet, so Totals returns all zeros and the line starts with zero figures.
    refreshTotals();
}

TQXOrderGridS::TTotals TQXOrderGridS::Totals() const
{
    TTotals t;
    if (!m_bills)
        return t;
    TCollectionLock lock(*m_bills);
    for (const TCustBillItem *bill : *m_bills) {
        // Every bill counts toward count, profit and margin, including one whose row is blank
        // because its product is unknown; that bill's lots are left out below, since its source
        // has a null product.
        ++t.count;
        t.profit += bill->MTMpl;
        t.margin += bill->usedMrg;
    }
    // The lots the rows show (taken when a row was written: a tick changes no lots), not
    // looked up again for every position at every refresh.
    for (const TRowSource &row : m_sources)
        if (row.product)
            t.lots += row.lots;
    return t;
}

QString TQXOrderGridS::TotalsText() const
{
    // The text as refreshTotals last laid it out, not recomputed from the bills.
    return m_totals->PlainText();
}

void TQXOrderGridS::refreshTotals()
{
    const TTotals t = Totals();
    // The template is looked up again on every refresh, so a changed text is picked up at the next
    // refresh; the three %s are filled in the order lots, floating result, margin.
    m_totals->SetTemplate(GridText(QStringLiteral("PositionTotals"), QStringLiteral("合计 %s 手    浮动盈亏 %s    保证金 %s")));
    m_totals->SetValues({GridLotsText(t.lots, true), FormatAmount(2, false, QString(), t.profit),
                         FormatAmount(2, false, QString(), t.margin)});
}

void TQXOrderGridS::placeTotals()
{
    // Setup calls made in the constructor before the line exists (SetColumns and the like) can
    // reach here through the layout.
    if (!m_totals)
        return;
    const int frame = frameWidth();
    // Placed in widget coordinates inside the frame, over the strip the bottom viewport margin
    // leaves free: for a height of 300 and a frame of 1, y = 300 - 1 - 22 = 277, and the width
    // loses the frame on both sides.
    m_totals->setGeometry(frame, height() - frame - kTotalsHeight, width() - 2 * frame, kTotalsHeight);
    // Kept above the scroll area's other children, so the viewport never covers it.
    m_totals->raise();
}

void TQXOrderGridS::updateGeometries()
{
    // A nested call, made while this one lays out the base or changes the margins, returns at
    // once; the work runs a single time and cannot recurse.
    if (m_placing)
        return;
    m_placing = true;
    TQXColGrid::updateGeometries();
    const QMargins m = viewportMargins();
    // The base layout sets the viewport margins for the header and can leave the bottom at another
    // value; only a bottom that differs is set again, so an equal one triggers no further layout.
    if (m.bottom() != kTotalsHeight)
        setViewportMargins(m.left(), m.top(), m.right(), kTotalsHeight);
    placeTotals();
    m_placing = false;
}

void TQXOrderGridS::resizeEvent(QResizeEvent *event)
{
    TQXColGrid::resizeEvent(event);
    // Runs after the base has resized the viewport, so the line follows the new bottom edge.
    placeTotals();
}

void TQXOrderGridS::Bind(TCustBills *bills, TCustomerItem *customer)
{
    m_bills = bills;
    m_customer = customer;
    Rebuild();
}

void TQXOrderGridS::ClearRows()
{
    TQXColGrid::ClearRows();
    // The row index and the sources are emptied together with the rows, so no old row number or
    // source survives into the next build.
    m_index.Clear();
    m_sources.clear();
}

void TQXOrderGridS::writeLiveCells(int row, const TCustBillItem &bill, int digit)
{
    // Only these three cells change with a tick: the close price uses the product's digits, and
    // margin and result use two decimals.
    SetCell(5, row, FormatPrice(digit, true, QString(), bill.ClosePrice));
    SetCell(8, row, FormatAmount(2, false, QString(), bill.usedMrg));
    SetCell(9, row, FormatAmount(2, false, QString(), bill.MTMpl));
}

TQXOrderGridS::TRowSource TQXOrderGridS::sourceOf(const TCustBillItem &bill, const TProductItem &product) const
{
    TRowSource s;
    s.product = &product;
    s.productName = product.sName;
    // StopMark is asked only here, so a changed mark appears when the row is written again, not on
    // ticks.
    s.stopMark = StopMark ? StopMark(bill) : QString();
    s.type = bill.itype;
    s.digit = product.Digit;
    // The lots are taken once and stored; Totals sums these stored values instead of looking up
    // the product again.
    s.lots = OpenLotsOf(bill, product);
    s.open = bill.OpenPrice;
    s.stop = bill.Stop;
    s.limit = bill.Limit;
    s.comm = bill.Comm;
    s.prms = bill.Prms;
    s.opened = bill.dtOpen;
    // operator== compares every field copied here in updateRowsInPlace, so a change to any one of
    // them rewrites the row.
    return s;
}

void TQXOrderGridS::writeRow(int row, const TCustBillItem &bill, const TRowSource &source)
{
    const int digit = source.digit;
    // Both texts are fetched once per grid and reused for every later row.
    if (m_sellText.isEmpty()) {
        m_sellText = GridText(QStringLiteral("Sell"), QStringLiteral("卖出"));
        m_buyText = GridText(QStringLiteral("Buy"), QStringLiteral("买入"));
    }
    SetCell(0, row, bill.BillId);
    SetCell(1, row, source.productName);
    // itype 0 is shown as a sell, and any other value as a buy.
    SetCell(2, row, source.type == 0 ? m_sellText : m_buyText);
    SetCell(3, row, GridLotsText(source.lots, false));
    SetCell(4, row, FormatPrice(digit, false, QString(), source.open));
    QString stop = FormatPrice(digit, true, QString(), source.stop);
    if (!source.stopMark.isEmpty())
        stop = stop.isEmpty() ? source.stopMark : stop + QLatin1Char(' ') + source.stopMark;
    SetCell(6, row, stop);
    SetCell(7, row, FormatPrice(digit, true, QString(), source.limit));
    SetCell(10, row, FormatAmount(2, false, QString(), source.comm));
    SetCell(11, row, FormatAmount(2, false, QString(), source.prms));
    SetCell(12, row, DateTimeText(QStringLiteral("yyyy.mm.dd hh:nn"), QStringLiteral("."), source.opened));
    // The live cells are written last, so a freshly written row is complete without waiting for
    // the next refresh beat.
    writeLiveCells(row, bill, digit);
}

// The same bills in the same order as the rows (a stop moved, a figure changed, positions
// closed): the rows of closed positions are taken out and only the rows whose fixed texts
// changed are written again, without resetting the grid; the live cells of every row
// follow at the next refresh beat.
bool TQXOrderGridS::updateRowsInPlace()
{
    if (!m_bills || !Products)
        return false;
    TCollectionLock lock(*m_bills);
    const int count = m_bills->Count();
    // An empty list, or sources out of step with the rows (nothing built yet, for instance), needs
    // the full rebuild; that path is also what clears the rows once every position has closed.
    if (count == 0 || m_sources.size() != size_t(DataRowCount()))
        return false;
    // With fewer bills than rows, the missing bills may be closed positions; removeClosedRows
    // takes their rows out if the remaining bills keep their order.
    if (count < DataRowCount() && !removeClosedRows())
        return false;
    // After a successful removal the counts match, so this is reached when there are more bills
    // than rows (a new position) and a full rebuild is needed.
    if (count != DataRowCount())
        return false;
    std::vector<TRowSource> sources(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const TCustBillItem &bill = *m_bills->Items(i);
        // Each bill must still sit at its old row under the same id; a reordered or replaced list
        // fails here and leaves the rows untouched.
        if (!m_index.Holds(i, i, bill) || RowKey(i) != bill.BillId)
            return false;
        // The new source is kept only when the product is found; otherwise the default source with
        // a null product stays for comparison.
        const TProductItem *p = Products->FindProduct(bill.Symbol);
        if (p)
            sources[size_t(i)] = sourceOf(bill, *p);
        // A product that is found now but was not before, or the reverse, or a different product,
        // changes what the row shows, so it forces a full rebuild.
        if (sources[size_t(i)].product != m_sources[size_t(i)].product)
            return false;
    }
    for (int i = 0; i < count; ++i) {
        // Rows without a product stay blank and are not marked dirty.
        if (!sources[size_t(i)].product)
            continue;
        if (!(sources[size_t(i)] == m_sources[size_t(i)])) {
            m_sources[size_t(i)] = std::move(sources[size_t(i)]);
            writeRow(i, *m_bills->Items(i), m_sources[size_t(i)]);
            widenColumnsFor(i);
        }
        // Every row with a product is marked dirty, rewritten or not, so its live cells catch up
        // at the next beat.
        MarkRowDirty(i);
    }
    // Refreshed at once, since removed rows or changed lots alter the totals.
    refreshTotals();
    return true;
}

bool TQXOrderGridS::removeClosedRows()
{
    const int count = m_bills->Count();
    std::vector<int> gone;
    int next = 0; // the list's next bill
    // Rows and bills are walked together: a row whose key equals the next bill's id uses up that
    // bill, and any other row is gone; with rows A, B, C and bills A, C, A matches, B is gone, C
    // matches, and next ends at 2, which equals count.
    for (int row = 0; row < DataRowCount(); ++row) {
        if (next < count && RowKey(row) == m_bills->Items(next)->BillId)
            ++next;
        else
            gone.push_back(row);
    }
    // A bill left unmatched (new or reordered) keeps next below count, and an empty gone list
    // means there is nothing to remove; both cases return before the grid is touched.
    if (next != count || gone.empty())
        return false;
    // The highlighted row's key is taken before any rows disappear.
    const QString keep = currentKey();
    {
        // The highlight is set afterwards, once, as a rebuild sets it (the view would
        // otherwise move it to a neighbour of a removed row first).
        const QSignalBlocker block(selectionModel());
        removeDataRows(gone);
    }
    // Erased from the back, so the indexes still to be erased stay valid.
    for (auto it = gone.rbegin(); it != gone.rend(); ++it)
        m_sources.erase(m_sources.begin() + *it);
    // The row numbers have shifted, so the index is rebuilt with row i holding bill i.
    m_index.Clear();
    for (int i = 0; i < count; ++i)
        m_index.Add(i, i, *m_bills->Items(i));
    highlightAfterChange(keep);
    return true;
}

void TQXOrderGridS::highlightAfterChange(const QString &keep)
{
    // The highlighted position stays highlighted while it is open, else the first one is.
    int row = restoreCurrentKey(keep);
    // The kept position has closed, or nothing was highlighted, so the first row's key is tried.
    if (row < 0)
        row = restoreCurrentKey(RowKey(0));
    // RowSelected raises OnBillSelected for the chosen row, and uses row 0 when even the first row
    // could not be restored.
    RowSelected(std::max(row, 0));
}

void TQXOrderGridS::Rebuild()
{
    // On success the highlight stays as it was; only a removal of rows raises a selection, through
    // removeClosedRows.
    if (updateRowsInPlace())
        return;
    // Taken before ClearRows empties the row keys.
    const QString keep = currentKey();
    int count = 0;
    beginRebuild();
    ClearRows();
    if (m_bills) {
        TCollectionLock lock(*m_bills);
        count = m_bills->Count();
        SetDataRowCount(count);
        // Every row starts with a default source, so a blank row for an unknown product has the
        // null-product source that updateRowsInPlace and Totals skip.
        m_sources.assign(size_t(count), TRowSource{});
        for (int i = 0; i < count; ++i) {
            const TCustBillItem &bill = *m_bills->Items(i);
            SetRowKey(i, bill.BillId);
            // Row i is indexed to bill i, so BillOfRow and ShowTick can find bills by row and by
            // symbol.
            m_index.Add(i, i, bill);
            // A bill whose product is unknown keeps its row, but the row stays blank.
            if (const TProductItem *p = Products ? Products->FindProduct(bill.Symbol) : nullptr) {
                m_sources[size_t(i)] = sourceOf(bill, *p);
                writeRow(i, bill, m_sources[size_t(i)]);
            }
        }
    }
    endRebuild();
    refreshTotals();
    // Without rows no highlight is set and no selection event is raised.
    if (count > 0)
        highlightAfterChange(keep);
}

TCustBillItem *TQXOrderGridS::BillOfRow(int dataRow) const
{
    if (!m_bills || dataRow < 0 || dataRow >= DataRowCount())
        return nullptr;
    return m_index.Find(*m_bills, dataRow, RowKey(dataRow));
}

void TQXOrderGridS::ShowTick(const TTickRecord &tick)
{
    if (!m_bills)
        return;
    bool moved = false;
    // Only the rows of the tick's symbol are marked; their texts are written later, in
    // UpdateDirtyRow.
    for (int row : m_index.RowsOf(TTickSymbol(tick))) {
        MarkRowDirty(row);
        moved = true;
    }
    // Stays set across any number of ticks until FrameFlushed, so the totals are recomputed once
    // per frame.
    m_totalsDue = m_totalsDue || moved;
}

void TQXOrderGridS::FrameFlushed()
{
    if (!m_totalsDue)
        return;
    m_totalsDue = false;
    refreshTotals();
}

void TQXOrderGridS::UpdateDirtyRow(int dataRow)
{
    if (!m_bills)
        return;
    // The lock is held while the bill is found and read.
    TCollectionLock lock(*m_bills);
    const TCustBillItem *bill = BillOfRow(dataRow);
    const TProductItem *p = bill && Products ? Products->FindProduct(bill->Symbol) : nullptr;
    // A row whose bill is gone, or whose product is unknown, keeps its previous live texts.
    if (p)
        writeLiveCells(dataRow, *bill, p->Digit);
}

void TQXOrderGridS::CellDoubleClicked(int dataRow, int dataCol)
{
    const TCustBillItem *bill = BillOfRow(dataRow);
    if (!bill)
        return;
    // The id is copied, so each handler gets its own string rather than a reference into the bill.
    const QString billId = bill->BillId;
    // The stop column 6 and the limit column 7 ask to change that value; any other column asks to
    // close the position.
    if (dataCol == 6 || dataCol == 7) {
        if (OnBillStopLimit)
            OnBillStopLimit(this, billId, dataCol == 6 ? tpStop : tpLimit);
        return;
    }
    if (OnBillCloseTradeEvent)
        OnBillCloseTradeEvent(this, billId);
}

void TQXOrderGridS::RowSelected(int dataRow)
{
    const TCustBillItem *bill = BillOfRow(dataRow);
    if (bill && OnBillSelected)
        OnBillSelected(this, bill->BillId, bill->stype);
}

std::optional<QColor> TQXOrderGridS::CellTextColor(int, int)
{
    // Every cell is white whatever its row or column, which matches TextColourMarked answering
    // true for all columns.
    return QColor(Qt::white);
}

bool TQXOrderGridS::TextColourMarked(int) const
{
    return true; // always white
}

void TQXOrderGridS::LoadTitles()
{
    LoadColumnTitles(OrderGridTitles());
}

void TQXOrderGridS::ApplyStyle()
{
    TQXColGrid::ApplyStyle();
    SetCellFont(UiFont(QStringLiteral("宋体"), GridPoints(12)));
    QPalette p = palette();
    p.setColor(QPalette::Base, QColor(0x10, 0x14, 0x18));
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Highlight, QColor(0x1f, 0x3a, 0x5c));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Mid, QColor(0x38, 0x3c, 0x40));
    setPalette(p);
}
