/*
 * Quote board with one row per product of the bound collection. m_rows holds each row's product
 * values and last tick; ShowTick stores a tick and marks the row dirty, and UpdateDirtyRow later
 * writes the bid, ask and spread texts. Each row's Fade value, set by a tick and lowered by the
 * timer in FadeStep, decides when the prices show the direction colours. Stale mode turns the text
 * grey and puts the age of the row's last tick in the chart column. Row keys are symbols, and
 * m_selectedSymbol lets a rebuild keep the highlighted symbol.
 */
#include "RateGrid.h"

#include "foundation/ToolsUtils.h"
#include "grids/GridFormat.h"
#include "records/Products.h"
#include "records/TickClock.h"
#include "uikit/UiFonts.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QPolygon>
#include <cmath>

namespace {
const QStringList &defaultTitles()
{
    static const QStringList titles{QString(), QStringLiteral("商品"), QStringLiteral("卖价"), QStringLiteral("买价"),
                                    QStringLiteral("点差"), QStringLiteral("图表")};
    return titles;
}
} // namespace

TQXRateGrid::TQXRateGrid(QWidget *parent)
    : TQXColGrid(parent)
{
    setObjectName(QStringLiteral("TQXRateGrid"));
    SetDataColCount(kColumns);
    // One width and one alignment per column, in the order of defaultTitles.
    const int widths[] = {16, 90, kPriceColumnWidth, kPriceColumnWidth, kSpreadColumnWidth, 25};
    const Qt::Alignment align[] = {Qt::AlignHCenter, Qt::AlignLeft,  Qt::AlignRight,
                                   Qt::AlignRight,   Qt::AlignRight, Qt::AlignHCenter};
    for (int c = 0; c < kColumns; ++c) {
        SetColumnWidth(c, widths[c]);
        SetColumnAlignment(c, align[c]);
        Column(c).TitleAlignment = Qt::AlignHCenter;
        SetColumnTitle(c, defaultTitles()[c]);
    }
    SetColumnFlicker(2, true);
    SetColumnFlicker(3, true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The timer is only configured here; Rebuild starts it.
    m_fadeTimer.setInterval(kFadeStepMs);
    connect(&m_fadeTimer, &QTimer::timeout, this, &TQXRateGrid::FadeStep);
    resize(ColumnsWidth(), height());
}

void TQXRateGrid::Bind(TProducts *products)
{
    m_products = products;
    Rebuild();
}

void TQXRateGrid::ClearRows()
{
    TQXColGrid::ClearRows();
    m_rows.clear();
    m_rowOfSymbol.clear();
    // The selected symbol is cleared here, which is why Rebuild reads it before calling ClearRows.
    m_selectedSymbol.clear();
}

void TQXRateGrid::Rebuild()
{
    if (!m_products)
        return;
    // The highlighted symbol stays highlighted when it is still listed.
    const QString keep = m_selectedSymbol.isEmpty() ? currentKey() : m_selectedSymbol;
    {
        TCollectionLock lock(*m_products);
        beginRebuild();
        ClearRows();
        // The price columns are filled by ticks: they are made wide enough for the prices
        // the products have now.
        const QFontMetrics metrics(CellFont());
        int priceWidth = kPriceColumnWidth;
        for (const TProductItem *p : *m_products)
            for (const double price : {p->Bid, p->Ask})
                priceWidth = std::max(priceWidth, metrics.horizontalAdvance(FormatPrice(p->Digit, false, QString(), price)) + 12);
        Column(2).Width = Column(3).Width = priceWidth;
        const QString chart = GridText(QStringLiteral("Chart"), QStringLiteral("图表"));
        for (const TProductItem *p : *m_products) {
            TRowDatas row;
            row.Symbol = p->Symbol;
            row.Name = p->sName;
            // Clamped to 0..255 to fit a quint8, so a value of -1 is stored as 0.
            row.Digits = quint8(std::clamp(p->Digit, 0, 255));
            row.Unit = p->dUnit;
            row.State = quint8(std::clamp(p->State, 0, 255));
            row.Key = SymbolKeyOf(p->Symbol);
            const int r = int(m_rows.size());
            m_rows.push_back(row);
            // Symbols without a key stay out of the map, and rowOfTick finds them by scanning; for
            // a duplicate key, the first row keeps the entry.
            if (row.Key != NoSymbolKey && !m_rowOfSymbol.contains(row.Key))
                m_rowOfSymbol.insert(row.Key, r);
            SetDataRowCount(DataRowCount() + 1);
            SetRowKey(r, row.Symbol);
            SetCell(1, r, row.Name);
            // Chartless symbols get no chart text, and a double-click on their chart cell opens
            // nothing.
            if (!IsChartlessSymbol(row.Symbol))
                SetCell(kChartColumn, r, chart);
        }
        endRebuild();
    }
    // The width follows the price columns, which may have widened above.
    resize(ColumnsWidth(), height());
    FlickerActive = true;
    if (!m_fadeTimer.isActive())
        m_fadeTimer.start();
    if (DataRowCount() > 0) {
        int row = restoreCurrentKey(keep);
        if (row < 0)
            row = restoreCurrentKey(RowKey(0));
        // Raises OnSymbolSelected and stores the symbol again in m_selectedSymbol.
        RowSelected(std::max(row, 0));
    }
}

int TQXRateGrid::rowOfTick(const TTickRecord &tick) const
{
    const TTickSymbol symbol(tick);
    // A tick with a key is looked up in the map only; its row is -1 when that key is not listed.
    if (symbol.key != NoSymbolKey)
        return m_rowOfSymbol.value(symbol.key, -1);
    // A tick without a key goes to the first row whose symbol matches.
    for (size_t r = 0; r < m_rows.size(); ++r)
        if (symbol.Matches(m_rows[r].Symbol, m_rows[r].Key))
            return int(r);
    return -1;
}

void TQXRateGrid::ShowTick(const TTickRecord &tick)
{
    const int r = rowOfTick(tick);
    if (r < 0)
        return;
    TRowDatas &row = m_rows[size_t(r)];
    // A new direction redraws the triangle; a new colour the prices (their texts change anyway).
    if (row.Direction != tick.Direction)
        InvalidateCell(0, r);
    // A Fade at or below 500 means the prices are drawn white now; the Fade set below can colour
    // them, so their text is repainted even when the direction has not changed.
    if (row.Direction != tick.Direction || row.Fade <= 500) {
        InvalidateCellText(2, r);
        InvalidateCellText(3, r);
    }
    row.Direction = tick.Direction;
    row.Fade = kFadeAfterTick;
    row.Bid = tick.Bid;
    row.Ask = tick.Ask;
    row.HasTick = true;
    row.TickTime = tick.Time;
    // Only stored here; UpdateDirtyRow writes the texts.
    MarkRowDirty(r);
}

void TQXRateGrid::UpdateDirtyRow(int dataRow)
{
    if (dataRow >= int(m_rows.size()))
        return;
    const TRowDatas &row = m_rows[size_t(dataRow)];
    // Until a row's first tick, its price and spread cells stay empty.
    if (!row.HasTick)
        return;
    SetCell(2, dataRow, FormatPrice(row.Digits, false, QString(), row.Bid));
    SetCell(3, dataRow, FormatPrice(row.Digits, true, QString(), row.Ask));
    SetCell(kSpreadColumn, dataRow, SpreadText(row.Bid, row.Ask, row.Unit));
}

void TQXRateGrid::FadeStep()
{
    for (size_t r = 0; r < m_rows.size(); ++r) {
        TRowDatas &row = m_rows[r];
        // A row without a direction is set to zero and is never coloured.
        if (row.Direction == 0) {
            row.Fade = 0;
            continue;
        }
        const bool wasColoured = row.Fade > 500;
        // Never drops below 200, so a fading row ends up uncoloured without reaching zero.
        row.Fade = std::max(row.Fade - kFadeStepMs, 200);
        // Only a change of colour needs paint.
        if (wasColoured != (row.Fade > 500)) {
            InvalidateCellText(2, int(r));
            InvalidateCellText(3, int(r));
        }
    }
}

void TQXRateGrid::SetStale(bool stale)
{
    if (m_stale == stale)
        return;
    m_stale = stale;
    // The format is cached on entering stale mode; TickAgeText looks it up itself when the cache
    // is empty.
    if (stale)
        m_tickAgeFormat = GridText(QStringLiteral("TickAge"), QStringLiteral("%s 秒前"));
    // The whole viewport is repainted, since every cell's colour changes.
    viewport()->update();
}

QString TQXRateGrid::TickAgeText(int dataRow) const
{
    if (dataRow < 0 || dataRow >= int(m_rows.size()))
        return QString();
    const QString format = m_tickAgeFormat.isEmpty() ? GridText(QStringLiteral("TickAge"), QStringLiteral("%s 秒前")) : m_tickAgeFormat;
    // Calls the global TickAgeText with the row's last tick time and the local clock.
    return ::TickAgeText(format, m_rows[size_t(dataRow)].TickTime,
                         LocalClockSeconds());
}

bool TQXRateGrid::TextColourMarked(int dataCol) const
{
    // The prices' colour follows the direction and its fading, both marked; the spread's
    // is fixed (the stale grey repaints everything).
    return dataCol == 2 || dataCol == 3 || dataCol == kSpreadColumn;
}

std::optional<QColor> TQXRateGrid::CellTextColor(int dataRow, int dataCol)
{
    if (dataRow < 0 || dataRow >= DataRowCount() || dataRow >= int(m_rows.size()))
        return QColor(Qt::white);
    if (m_stale) // the chart cell gives its place to the age of the row's last tick
        return dataCol == kChartColumn ? QColor(Qt::transparent) : QColor(QRgb(kStaleGrey));
    const TRowDatas &row = m_rows[size_t(dataRow)];
    if (dataCol == 2 || dataCol == 3) {
        // The prices stay coloured while Fade is above 500; a Direction above 0 takes the up
        // colour, and any other value the down colour.
        if (row.Fade > 500)
            return row.Direction > 0 ? FlickerUpColor : FlickerDownColor;
        return QColor(Qt::white);
    }
    // A product with State 0 is drawn in the palette's disabled text colour outside the price
    // columns, and CellDoubleClicked offers no trade for it.
    if (row.State == 0)
        return QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
    return QColor(Qt::white);
}

void TQXRateGrid::PaintCellOverlay(QPainter &painter, const QRect &cellRect, int dataRow, int dataCol)
{
    if (m_stale && dataCol == kChartColumn && dataRow < int(m_rows.size())) {
        // The age of the row's last tick, in the chart cell (the name keeps its room).
        painter.save();
        QFont small = painter.font();
        small.setBold(false);
        // 85 percent of the font size, with a floor of 6 points: 9 points becomes 7.65.
        small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.85));
        painter.setFont(small);
        painter.setPen(QColor(QRgb(kStaleGrey)));
        painter.drawText(cellRect.adjusted(2, 0, -2, 0), Qt::AlignCenter, TickAgeText(dataRow));
        painter.restore();
        return;
    }
    // Only column 0 carries a triangle.
    if (dataCol != 0 || dataRow >= int(m_rows.size()))
        return;
    // The triangle in a 10 x 10 box around the cell's centre, its antialiased edge reaching
    // a pixel beyond: drawn once into a picture with that pixel of room, at whole pixels,
    // so the copy has the same pixels as drawing it here.
    const bool up = m_rows[size_t(dataRow)].Direction >= 1;
    QImage &picture = m_triangles[up ? 1 : 0];
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // One cached image per direction, redrawn when the device pixel ratio changes; at a ratio of 2
    // the image is 24 by 24 pixels.
    if (picture.isNull() || picture.devicePixelRatio() != dpr) {
        const QRect box(1, 1, 10, 10);
        QPolygon triangle;
        if (!up)
            triangle << box.topLeft() << box.topRight() << QPoint(box.center().x(), box.bottom());
        else
            triangle << QPoint(box.center().x(), box.top()) << box.bottomLeft() << box.bottomRight();
        // A 12 by 12 logical image: the 10 by 10 box at (1, 1) plus one pixel on each side.
        picture = QImage(QSize(12, 12) * dpr, QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(dpr);
        picture.fill(Qt::transparent);
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor colour = up ? FlickerUpColor : FlickerDownColor;
        p.setPen(colour);
        p.setBrush(colour);
        p.drawPolygon(triangle);
    }
    // The image's top-left corner sits 5 pixels left of and above the cell's centre.
    painter.drawImage(QPoint(cellRect.center().x() - 5, cellRect.center().y() - 5), picture);
}

void TQXRateGrid::CellDoubleClicked(int dataRow, int dataCol)
{
    if (dataRow < 0 || dataRow >= DataRowCount() || dataRow >= int(m_rows.size()))
        return;
    const TRowDatas &row = m_rows[size_t(dataRow)];
    // The chart column returns here even for a chartless symbol; without a chart handler, the
    // click falls through to the trade request.
    if (dataCol == kChartColumn && OnSymbolNewChart) {
        if (!IsChartlessSymbol(row.Symbol))
            OnSymbolNewChart(this, row.Symbol);
        return;
    }
    // Column 2 (bid) asks for a sell, column 3 (ask) for a buy, and any other column for ttAll.
    if (row.State != 0 && OnSymbolTrade)
        OnSymbolTrade(this, row.Symbol, dataCol == 2 ? ttSell : dataCol == 3 ? ttBuy : ttAll);
}

void TQXRateGrid::RowSelected(int dataRow)
{
    if (dataRow < 0 || dataRow >= int(m_rows.size()))
        return;
    // Kept so the next Rebuild highlights this symbol again.
    m_selectedSymbol = m_rows[size_t(dataRow)].Symbol;
    if (OnSymbolSelected)
        OnSymbolSelected(this, m_selectedSymbol);
}

void TQXRateGrid::LoadTitles()
{
    LoadColumnTitles(defaultTitles());
    m_tickAgeFormat.clear(); // the language changed: taken again
    // The titles are centred again after loading, as in the constructor.
    for (int c = 0; c < DataColCount(); ++c)
        Column(c).TitleAlignment = Qt::AlignHCenter;
}

void TQXRateGrid::ApplyStyle()
{
    TQXColGrid::ApplyStyle();
    // Rows 30 pixels high and a header 18 pixels high.
    verticalHeader()->setDefaultSectionSize(30);
    horizontalHeader()->setFixedHeight(18);
    SetCellFont(UiFont(QStringLiteral("宋体"), GridPoints(12), true));
    // White prices on black, as a dealing screen shows them.
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::black);
    p.setColor(QPalette::Window, Qt::black);
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Highlight, QColor(0x1f, 0x3a, 0x5c));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x30)); // grid lines
    setPalette(p);
    // The new font may change the column widths, so the grid's width is set again.
    resize(ColumnsWidth(), height());
}

QString TQXRateGrid::SpreadText(double bid, double ask, double unit)
{
    // A missing unit, or a bid or ask that is not positive, gives an empty spread.
    if (unit <= 0 || bid <= 0 || ask <= 0)
        return QString();
    // Points of the product's unit, to a tenth (five-digit quotes have fractional points).
    const double points = std::round((ask - bid) / unit * 10) / 10;
    // Bid 1.10000 and ask 1.10023 with a unit of 0.00001 give 230 / 10 = 23, shown as "23"; with a
    // unit of 0.0001 they give 2.3, shown as "2.3".
    return QString::number(points, 'f', points == std::round(points) ? 0 : 1);
}
