/*
 * Lists closed orders from a bound history collection, one row per record keyed by its opening
 * bill id. The first column shows an up or down arrow for the sign of the mark-to-market profit.
 * Bind stores the collection and calls Rebuild, which refills every row in one rebuild while
 * holding the collection's lock. m_profit is filled alongside the cells and read later by
 * CellDecoration.
 */
#include "HistOrderGrid.h"

#include "foundation/ToolsUtils.h"
#include "grids/GridFormat.h"
#include "records/CustBills.h"
#include "records/Products.h"

namespace {
const QStringList &defaultTitles()
{
    static const QStringList titles{QStringLiteral("订单"), QStringLiteral("商品"), QStringLiteral("类型"),
                                    QStringLiteral("数量"), QStringLiteral("开仓时间"), QStringLiteral("建仓价"),
                                    QStringLiteral("止损"), QStringLiteral("止盈"), QStringLiteral("平仓时间"),
                                    QStringLiteral("平仓价"), QStringLiteral("利润"), QStringLiteral("加工费"),
                                    QStringLiteral("利息")};
    return titles;
}
} // namespace

TQXHistOrderGrid::TQXHistOrderGrid(QWidget *parent)
    : TQXColGrid(parent)
    , m_arrowUp(QStringLiteral(":/pictures/ARROW_UP3.png"))
    , m_arrowDown(QStringLiteral(":/pictures/ARROW_DOWN3.png"))
{
    setObjectName(QStringLiteral("TQXHistOrderGrid"));
    // Thirteen widths, with the first two columns left-aligned. The loop below indexes
    // defaultTitles by column, so both lists must keep the same count.
    SetColumns({80, 60, 40, 50, 100, 55, 55, 55, 100, 50, 83, 50, 50}, 2);
    for (int c = 0; c < DataColCount(); ++c)
        SetColumnTitle(c, defaultTitles()[c]);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void TQXHistOrderGrid::Bind(TCustHistorys *history)
{
    m_history = history;
    Rebuild();
}

void TQXHistOrderGrid::Rebuild()
{
    beginRebuild();
    ClearRows();
    m_profit.clear();
    if (m_history) {
        // Rows and m_profit are sized from the same Count under the lock, so their indices match.
        TCollectionLock lock(*m_history);
        const int count = m_history->Count();
        SetDataRowCount(count);
        m_profit.resize(size_t(count));
        const QString sell = GridText(QStringLiteral("Sell"), QStringLiteral("卖出"));
        const QString buy = GridText(QStringLiteral("Buy"), QStringLiteral("买入"));
        const QString format = QStringLiteral("yyyy.mm.dd hh:nn"), sep = QStringLiteral(".");
        for (int i = 0; i < count; ++i) {
            const TCustHistoryItem &h = *m_history->Items(i);
            // Without a product table or a matching product, the row shows the raw symbol, zero
            // lots and prices with no decimals.
            const TProductItem *p = Products ? Products->FindProduct(h.SYMBOL) : nullptr;
            const int digit = p ? p->Digit : 0;
            // A profit of exactly zero counts as a gain and gets the up arrow.
            m_profit[size_t(i)] = h.MTMPL >= 0;
            SetRowKey(i, h.OPENBILLID);
            SetCell(0, i, h.OPENBILLID);
            SetCell(1, i, p ? p->sName : h.SYMBOL);
            // Type 0 shows as sell, and any other value shows as buy.
            SetCell(2, i, h.ITYPE == 0 ? sell : buy);
            SetCell(3, i, GridLotsText(p ? LotsOfAmount(h.AMOUNT, *p) : 0, true));
            SetCell(4, i, DateTimeTextShort(format, sep, h.OPENDT));
            SetCell(5, i, FormatAmount(digit, false, QString(), h.OPENPRICE));
            SetCell(6, i, FormatAmount(digit, true, QString(), h.Stop));
            SetCell(7, i, FormatAmount(digit, true, QString(), h.Limit));
            SetCell(8, i, DateTimeTextShort(format, sep, h.CLOSEDT));
            SetCell(9, i, FormatAmount(digit, true, QString(), h.CLOSEPRICE));
            SetCell(10, i, FormatAmount(2, false, QString(), h.MTMPL));
            SetCell(11, i, FormatAmount(2, true, QString(), h.Comm));
            SetCell(12, i, FormatAmount(2, true, QString(), h.Prms));
        }
    }
    endRebuild();
    viewport()->update();
}

QVariant TQXHistOrderGrid::CellDecoration(int dataRow, int dataCol)
{
    // Checks m_profit's size as well as the row count, so a row count changed outside Rebuild
    // cannot read past the flags.
    if (dataCol != 0 || dataRow < 0 || dataRow >= DataRowCount() || size_t(dataRow) >= m_profit.size())
        return {};
    return m_profit[size_t(dataRow)] ? m_arrowUp : m_arrowDown;
}

void TQXHistOrderGrid::LoadTitles()
{
    LoadColumnTitles(defaultTitles());
}
