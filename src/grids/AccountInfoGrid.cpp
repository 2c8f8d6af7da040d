/*
 * Shows one customer's account in an eight-row, two-column grid under a header whose caption spans
 * both columns. Column 0 holds row titles, except that row 0 shows the customer id; column 1 holds
 * the customer's name and formatted figures. Bind stores the record and calls Refresh, which
 * writes everything. UpdateValues only marks rows dirty, and UpdateDirtyRow later rewrites each
 * marked value from the bound record. The record is not owned, so it must outlive its binding.
 */
#include "AccountInfoGrid.h"

#include "foundation/ToolsUtils.h"
#include "records/Customers.h"
#include "uikit/UiFonts.h"

#include <QHeaderView>
#include <QPainter>

namespace {
const QStringList &defaultLabels()
{
    // Index 0 is empty because row 0's title cell holds the customer id instead.
    static const QStringList labels{QString(), QStringLiteral("余额"), QStringLiteral("净值"), QStringLiteral("冻结"),
                                    QStringLiteral("盈亏"), QStringLiteral("已用保证金"), QStringLiteral("可用保证金"),
                                    QStringLiteral("风险率")};
    return labels;
}

// A header that draws one caption across all of its sections (and only across them:
// the grid may be wider than its columns).
class TMergedHeader : public QHeaderView
{
public:
    explicit TMergedHeader(TQXAccountInfoGrid &grid)
        : QHeaderView(Qt::Horizontal, &grid)
        , m_grid(grid)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(viewport());
        const QRect all(0, 0, viewport()->width(), viewport()->height());
        // The whole viewport is painted in the base colour first, so the strip to the right of the
        // last column stays blank.
        painter.fillRect(all, palette().color(QPalette::Base));
        if (count() == 0)
            return;
        const int left = sectionViewportPosition(0);
        // The caption spans from the left edge of the first section to the right edge of the last,
        // in viewport positions, so it follows scrolling.
        const int right = sectionViewportPosition(count() - 1) + sectionSize(count() - 1);
        const QRect merged(left, 0, right - left, viewport()->height());
        painter.fillRect(merged, QColor(0x34, 0x49, 0x5e));
        painter.setPen(Qt::white);
        // Font and caption are read from the grid at each paint, so a style or title change shows
        // on the next repaint.
        painter.setFont(m_grid.HeaderFont());
        painter.drawText(merged, Qt::AlignCenter, m_grid.HeaderText());
    }

private:
    // The header is a child of the grid, so the grid outlives this reference.
    TQXAccountInfoGrid &m_grid;
};
} // namespace

TQXAccountInfoGrid::TQXAccountInfoGrid(QWidget *parent)
    : TQXColGrid(parent)
{
    setObjectName(QStringLiteral("TQXAccountInfoGrid"));
    setHorizontalHeader(new TMergedHeader(*this));
    horizontalHeader()->setSectionsClickable(false);
    SetColumns({105, 110}, 1);
    SetDataRowCount(kRows);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The widget width follows the column widths.
    resize(ColumnsWidth(), height());
}

void TQXAccountInfoGrid::Bind(TCustomerItem *customer)
{
    m_customer = customer;
    Refresh();
}

void TQXAccountInfoGrid::LoadTitles()
{
    // Row 0 is skipped because Refresh writes the customer id there; each title is looked up by
    // its key, with the built-in label as the default.
    for (int row = 1; row < kRows; ++row)
        SetCell(0, row, GridTitle(TitleKey(row), defaultLabels()[row]));
}

QString TQXAccountInfoGrid::valueText(int row) const
{
    // Callers check m_customer before calling.
    const TCustomerItem &c = *m_customer;
    const auto amount = [](double v) { return FormatAmount(2, false, QString(), v); };
    switch (row) {
    case 0: return c.FirstName;
    case 1: return amount(c.Balance);
    case 2: return amount(c.Equity);
    case 3: return amount(c.MC);
    case 4: return amount(c.MTMpl);
    case 5: return amount(c.usedMrg);
    case 6: return amount(c.usblMrg);
    // Row 7 is the risk ratio, shown with two decimals and a percent sign.
    case 7: return amount(c.RiskRatio()) + QLatin1Char('%');
    default: return QString();
    }
}

void TQXAccountInfoGrid::Refresh()
{
    m_header = GridTitle(QStringLiteral("TQXAccountInfoGrid_Header"), QStringLiteral("基本信息资料"));
    // The header repaints even without a customer, so a title change shows at once.
    horizontalHeader()->viewport()->update();
    if (!m_customer)
        return;
    SetCell(0, 0, m_customer->CustId);
    for (int row = 0; row < kRows; ++row)
        SetCell(1, row, valueText(row));
}

void TQXAccountInfoGrid::UpdateValues()
{
    if (!m_customer)
        return;
    for (int row = 0; row < kRows; ++row)
        MarkRowDirty(row);
}

void TQXAccountInfoGrid::UpdateDirtyRow(int dataRow)
{
    if (m_customer)
        SetCell(1, dataRow, valueText(dataRow));
}

std::optional<QFont> TQXAccountInfoGrid::CellFontOf(int, int dataCol)
{
    // Only the title column is bold; the other column keeps the grid's font.
    if (dataCol != 0)
        return std::nullopt;
    QFont bold = CellFont();
    bold.setBold(true);
    return bold;
}

void TQXAccountInfoGrid::ApplyStyle()
{
    TQXColGrid::ApplyStyle();
    QFont header = HeaderFont();
    header.setBold(true);
    SetHeaderFont(header);
    horizontalHeader()->setFixedHeight(22);
    // No visible selection.
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    QPalette p = palette();
    // The highlight colours equal the normal ones, so a selected cell looks unselected.
    p.setColor(QPalette::Highlight, p.color(QPalette::Base));
    p.setColor(QPalette::HighlightedText, p.color(QPalette::Text));
    setPalette(p);
    // The height fits the 22-pixel header, every row and two extra pixels, so no scroll bar is
    // needed.
    setFixedHeight(22 + kRows * verticalHeader()->defaultSectionSize() + 2);
    resize(ColumnsWidth(), height());
}
