/*
 * Builds and drives the panel's price tiles. Bind creates one TQXTickControl per distinct symbol
 * as a child of the canvas, maps each symbol key to its tile, and Layout places them. ShowTick
 * stores a tick on its tile and queues the tile once in the dirty list; OnRefreshBeat later calls
 * update() on every queued tile. A tile paints a cached static pixmap for its direction, then the
 * time, prices, triangles and low/high, using the panel's shared paint kit. Clicks go back to the
 * panel's tileClicked, which raises the trade, select or chart event.
 */
#include "RatePanel.h"

#include "foundation/SYSResources.h"
#include "foundation/ToolsUtils.h"
#include "grids/GridFormat.h"
#include "records/Products.h"
#include "records/TickClock.h"
#include "uikit/UiFonts.h"

#include <QMouseEvent>
#include <QSet>
#include <cstring>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

namespace {
// Point size of the CJK texts; the label and large price fonts are sized from it (+2, +14).
constexpr int kBasePoints = 8;
// Name and time colour of a tile whose product is not active (State other than 1).
const QColor kOlive(128, 128, 0);

// The tile's direction triangle in a box: up or down, white.
void drawTriangle(QPainter &painter, const QRect &box, bool up)
{
    // Up puts the apex at the top middle and the base along the bottom edge; down is the same
    // shape flipped.
    QPolygon t;
    if (up)
        t << QPoint(box.center().x(), box.top()) << box.bottomLeft() << box.bottomRight();
    else
        t << box.topLeft() << box.topRight() << QPoint(box.center().x(), box.bottom());
    painter.setPen(Qt::white);
    painter.setBrush(Qt::white);
    painter.drawPolygon(t);
}
} // namespace

// ------------------------------------------------------------------ tile

TPriceParts SplitPriceText(const QString &text, int digits)
{
    // The enlarged part is three characters with more than one decimal, else two, capped by the
    // text's length. "1.23456" (digits 5): n 3, head "1.23", large "45", small "6". "123.45"
    // (digits 2): head "123", large ".4", small "5". "12.3" (digits 1): head "12", large ".3", no
    // small part. A one-character text is all large.
    const qsizetype n = std::min<qsizetype>(digits > 1 ? 3 : 2, text.size());
    TPriceParts parts;
    parts.head = text.left(text.size() - n);
    parts.large = text.mid(text.size() - n, std::min<qsizetype>(n, 2));
    parts.small = n == 3 ? text.right(1) : QString();
    return parts;
}

// The tile copies what it needs from the product and is active only when State is 1. Its tick
// starts from the product's bid and ask, with high and low set to the bid, so prices show before
// the first tick arrives.
TQXTickControl::TQXTickControl(TQXRatePanel &panel, const TProductItem &product, QWidget *parent)
    : QWidget(parent)
    , m_panel(panel)
    , m_symbol(product.Symbol)
    , m_name(product.sName)
    , m_digits(product.Digit)
    , m_active(product.State == 1)
{
    setObjectName(QStringLiteral("TQXTickControl"));
    setFixedSize(kWidth, kHeight);
    setMouseTracking(true);
    // paintEvent covers the whole tile with the static pixmap first, so Qt need not clear the
    // background beforehand.
    setAttribute(Qt::WA_OpaquePaintEvent);
    const QByteArray ascii = product.Symbol.toLatin1();
    // At most 8 Latin-1 bytes of the symbol are copied, so longer symbols are cut; any remaining
    // bytes stay zero from m_tick's value-initialisation.
    std::memcpy(m_tick.Symbol, ascii.constData(), size_t(std::min<qsizetype>(ascii.size(), 8)));
    m_tick.Bid = product.Bid;
    m_tick.Ask = product.Ask;
    m_tick.High = product.Bid;
    m_tick.Low = product.Bid;
}

// Below the 22-pixel title line, the sell and buy halves are each 50 pixels high. The second half
// takes width - width/2, so no column is lost on an odd width; at 198 both halves are 99.
QRect TQXTickControl::SellArea() const { return QRect(0, 22, width() / 2, 50); }
QRect TQXTickControl::BuyArea() const { return QRect(width() / 2, 22, width() - width() / 2, 50); }
QRect TQXTickControl::ChartBox() const { return QRect(width() - 20, 1, 19, 19); }
QRect TQXTickControl::TitleArea() const { return QRect(1, 1, width() - 22, 21); }

void TQXTickControl::paintPrice(QPainter &painter, double price, int left, int right)
{
    TQXRatePanel::TPaintKit &kit = m_panel.PaintKit();
    const TPriceParts parts = SplitPriceText(FormatPrice(m_digits, false, QString(), price), m_digits);
    // The head ends 8 pixels left of the half's middle; the enlarged digits follow it.
    const int end = (left + right) / 2 - 8;
    // The baseline is fixed, so prices sit at the same height on every tile; with left 0 and right
    // 99, the head ends and the large digits start at x 41.
    const int baseline = 70;
    painter.setPen(Qt::white);
    kit.mid.Draw(painter, QPointF(end - kit.mid.Width(parts.head), baseline), parts.head);
    kit.large.Draw(painter, QPointF(end, baseline), parts.large);
    if (!parts.small.isEmpty()) {
        const qreal x = end + kit.large.Width(parts.large) + 1;
        // The small digit's top sits 2 pixels below the top of the large digits, placed just after
        // them.
        kit.small.Draw(painter, QPointF(x, baseline - kit.large.Ascent() + kit.small.Ascent() + 2), parts.small);
    }
}

const QPixmap &TQXTickControl::staticPart(bool up)
{
    QPixmap &part = m_static[up ? 1 : 0];
    // The cache holds two pixmaps (down, up) and rebuilds one only when it is null or the tile
    // size differs from the size it was drawn at.
    if (!part.isNull() && part.size() == size())
        return part;
    TQXRatePanel::TPaintKit &kit = m_panel.PaintKit();
    const int w = width(), h = height(), half = w / 2;
    part = QPixmap(size());
    QPainter painter(&part);
    // 1. Background, frame and picture.
    painter.fillRect(rect(), Qt::black);
    painter.setPen(QColor(0x60, 0x60, 0x60));
    painter.drawRect(0, 0, w - 1, h - 1);
    // The picture is pre-scaled to the tile less a 2-pixel border, so it fits inside the frame.
    painter.drawPixmap(2, 2, up ? kit.up : kit.down);
    // 2. The name in the title line.
    painter.setPen(m_active ? QColor(Qt::white) : kOlive);
    // The name is centred in the left half of the title line; the time takes the right half in
    // paintEvent.
    kit.bold.Draw(painter, QRectF(0, 7, half, 15), Qt::AlignCenter, m_name);
    // The chart box: a small bar glyph, only where a chart can be opened.
    if (!IsChartlessSymbol(m_symbol)) {
        const QRect box = ChartBox().adjusted(3, 4, -3, -3);
        painter.setPen(QColor(0xd0, 0xd0, 0xd0));
        // Three vertical bars 4 pixels apart, the middle one tallest, all ending at the box's
        // bottom.
        for (int i = 0; i < 3; ++i) {
            const int x = box.left() + 2 + i * 4;
            const int top = box.top() + (i == 1 ? 1 : i == 0 ? 5 : 3);
            painter.drawLine(x, top, x, box.bottom());
        }
    }
    // 3. Bid and ask labels.
    painter.setPen(Qt::white);
    // The labels sit 27 pixels down, the bid label in the left half and the ask label in the
    // right.
    kit.label.Draw(painter, QPointF(11, 27 + kit.label.Ascent()), kit.bid);
    kit.label.Draw(painter, QPointF(half + 16, 27 + kit.label.Ascent()), kit.ask);
    return part;
}

void TQXTickControl::paintEvent(QPaintEvent *)
{
    // Counted for measuring only; PaintCount and MaxTilePaintCount read it.
    ++m_paintCount;
    TQXRatePanel::TPaintKit &kit = m_panel.PaintKit();
    QPainter painter(this);
    const int w = width(), half = w / 2;
    // Only Direction 1 shows the up picture and triangles; 0 and -1 both show down.
    const bool up = m_tick.Direction == 1;
    painter.drawPixmap(0, 0, staticPart(up));
    // 2. The time of the tick in the title line.
    if (m_tick.Time != 0) {
        // The time text is formatted only when the tick time changes. A time of 0 (no tick yet)
        // shows no time at all.
        if (m_tick.Time != m_timeShown) {
            m_timeShown = m_tick.Time;
            m_timeText = UnixTimeText(m_tick.Time);
        }
        painter.setPen(m_active ? QColor(Qt::white) : kOlive);
        kit.base.Draw(painter, QRectF(half, 7, w - half - 20, 15), Qt::AlignCenter, m_timeText);
    }
    // 4. Prices with their last digits enlarged.
    paintPrice(painter, m_tick.Bid, 0, half);
    paintPrice(painter, m_tick.Ask, half, w);
    // 5. Direction triangles beside the prices.
    painter.setRenderHint(QPainter::Antialiasing);
    // The triangles sit at the right end of each half, 5 pixels high; antialiasing is on only
    // while they are drawn.
    drawTriangle(painter, QRect(QPoint(half - 20, 37), QPoint(half - 1, 41)), up);
    drawTriangle(painter, QRect(QPoint(w - 20, 37), QPoint(w - 2, 41)), up);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // 6. Low and high.
    painter.setPen(Qt::white);
    const QString sep = QStringLiteral(":  ");
    // Low and high are centred in the left and right halves below the prices, using the tile's
    // digits.
    kit.base.Draw(painter, QRectF(0, 72, half, 40), Qt::AlignCenter, kit.low + sep + FormatPrice(m_digits, false, QString(), m_tick.Low));
    kit.base.Draw(painter, QRectF(half, 72, w - half, 40), Qt::AlignCenter,
                  kit.high + sep + FormatPrice(m_digits, false, QString(), m_tick.High));
    if (m_panel.Stale()) {
        // Old prices: greyed, with the age of the last tick across the middle.
        painter.fillRect(rect(), QColor(0x60, 0x64, 0x6a, 170));
        painter.setPen(Qt::white);
        painter.drawText(QRect(0, 56, w, 18), Qt::AlignCenter, TickAgeText(m_panel.TickAgeFormat(), m_tick.Time, LocalClockSeconds()));
    }
}

void TQXTickControl::mouseReleaseEvent(QMouseEvent *event)
{
    // The position is tile-local, as the click areas expect; the base handler still runs
    // afterwards.
    if (event->button() == Qt::LeftButton)
        m_panel.tileClicked(*this, event->position().toPoint());
    QWidget::mouseReleaseEvent(event);
}

void TQXTickControl::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    // The hand cursor shows over the chart box, and over the sell and buy halves only on active
    // tiles, matching the trade conditions in tileClicked.
    const bool hand = ChartBox().contains(p) || (m_active && (SellArea().contains(p) || BuyArea().contains(p)));
    setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

// ------------------------------------------------------------------ panel

TQXRatePanel::TQXRatePanel(QWidget *parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("TQXRatePanel"));
    // Layout sizes the canvas itself; a resizable widget would be stretched to the viewport
    // instead.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_canvas = new QWidget;
    m_canvas->setObjectName(QStringLiteral("RatePanelCanvas"));
    m_canvas->setAutoFillBackground(true);
    QPalette p = m_canvas->palette();
    // The canvas and viewport share one light grey, so the gaps between tiles and any area beyond
    // the canvas look the same.
    p.setColor(QPalette::Window, QColor(224, 224, 224));
    m_canvas->setPalette(p);
    setWidget(m_canvas);
    viewport()->setPalette(p);
    viewport()->setAutoFillBackground(true);

    // Texts that may hold Chinese (names, labels) take the CJK face; the prices Tahoma's.
    m_kit.base.SetFont(UiFont(QStringLiteral("宋体"), kBasePoints));
    m_kit.bold.SetFont(UiFont(QStringLiteral("宋体"), kBasePoints, true));
    m_kit.label.SetFont(UiFont(QStringLiteral("宋体"), kBasePoints + 2, true));
    m_kit.mid.SetFont(UiFont(QStringLiteral("Tahoma"), kBasePoints + 2));
    m_kit.large.SetFont(UiFont(QStringLiteral("Tahoma"), kBasePoints + 14, true));
    m_kit.small.SetFont(UiFont(QStringLiteral("Tahoma"), 7));
    // The inner area is 194 by 110. Both pictures are stretched to it, ignoring aspect ratio, once
    // for all tiles.
    const QSize inner(TQXTickControl::kWidth - 4, TQXTickControl::kHeight - 4);
    m_kit.up = QPixmap(QStringLiteral(":/pictures/tick_up.png")).scaled(inner, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    m_kit.down = QPixmap(QStringLiteral(":/pictures/tick_down.png")).scaled(inner, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

TQXRatePanel::~TQXRatePanel() = default;

void TQXRatePanel::clearTiles()
{
    // The dirty list and key map are emptied before the tiles are deleted, so neither keeps a
    // pointer to a deleted tile.
    m_dirty.clear();
    m_tileOfKey.clear();
    for (TQXTickControl *t : m_tiles)
        delete t;
    m_tiles.clear();
}

void TQXRatePanel::Bind(TProducts *products)
{
    // Clearing m_rebindQueued makes a rebind queued earlier by ShowTick do nothing when it fires.
    // A null list leaves the panel empty.
    clearTiles();
    m_products = products;
    m_rebindQueued = false;
    if (!products)
        return;
    // Each label comes from the resources under the panel's section, or the built-in text when no
    // resources are set.
    const auto text = [this](const char *key, const char *defaultText) {
        const QString d = QString::fromUtf8(defaultText);
        return m_resources ? m_resources->GetText(QStringLiteral("TQXRatePanel"), QLatin1String(key), d) : d;
    };
    m_kit.bid = text("Bid", "卖");
    m_kit.ask = text("Ask", "买");
    m_kit.low = text("Low", "最低");
    m_kit.high = text("High", "最高");
    {
        TCollectionLock lock(*products);
        // The generation is read under the same lock as the walk, so it matches the tiles built;
        // ShowTick compares against it.
        m_boundGeneration = products->ContentGeneration();
        QSet<QString> seen;
        for (const TProductItem *p : *products) {
            // Symbols are compared upper-cased: the first product of a symbol gets the tile and
            // later ones are skipped. Tiles follow list order.
            if (seen.contains(p->Symbol.toUpper()))
                continue;
            seen.insert(p->Symbol.toUpper());
            auto *tile = new TQXTickControl(*this, *p, m_canvas);
            m_tiles.push_back(tile);
            const TSymbolKey key = SymbolKeyOf(p->Symbol);
            // A symbol without a key gets no map entry; ShowTick finds its tile by scanning.
            if (key != NoSymbolKey)
                m_tileOfKey.insert(key, tile);
            tile->show();
        }
    }
    Layout();
    // With an empty list, the selected symbol keeps its previous value.
    if (!m_tiles.empty())
        m_selectedSymbol = m_tiles.front()->Symbol();
}

TQXTickControl *TQXRatePanel::TileOf(const QString &symbol) const
{
    // Linear, case-insensitive search; the first match is returned.
    for (TQXTickControl *t : m_tiles)
        if (t->Symbol().compare(symbol, Qt::CaseInsensitive) == 0)
            return t;
    return nullptr;
}

void TQXRatePanel::ShowTick(const TTickRecord &tick)
{
    // A replaced product list is bound again once the tick path has finished.
    if (m_products && m_products->ContentGeneration() != m_boundGeneration && !m_rebindQueued) {
        m_rebindQueued = true;
        // The rebind waits for the event loop's next turn, so tiles are not deleted in the middle
        // of the tick path. The flag keeps the rebind from being queued twice, and this tick still
        // goes to the old tiles.
        QTimer::singleShot(0, this, [this] {
            if (m_rebindQueued)
                Bind(m_products);
        });
    }
    const TTickSymbol symbol(tick);
    TQXTickControl *tile = nullptr;
    if (symbol.key != NoSymbolKey) {
        tile = m_tileOfKey.value(symbol.key, nullptr);
    } else {
        // Keyless ticks are matched by scanning every tile; with several matches, the last one
        // wins.
        for (TQXTickControl *t : m_tiles)
            if (symbol.Matches(t->Symbol(), NoSymbolKey))
                tile = t;
    }
    if (!tile)
        return;
    tile->SetTick(tick);
    if (isVisible()) // a panel on a page not shown paints its tiles when shown
        markDirty(tile);
}

void TQXRatePanel::markDirty(TQXTickControl *tile)
{
    // The per-tile flag keeps a tile in the queue only once, however many ticks arrive before the
    // next beat.
    if (!tile->m_dirty) {
        tile->m_dirty = true;
        m_dirty.push_back(tile);
    }
    RequestRefresh();
}

void TQXRatePanel::OnRefreshBeat()
{
    for (TQXTickControl *t : m_dirty) {
        // The flag is cleared before update() so the next tick queues the tile again.
        t->m_dirty = false;
        t->update();
    }
    m_dirty.clear();
}

void TQXRatePanel::Layout()
{
    // At least one column, however narrow the panel is.
    const int columns = std::max(1, viewport()->width() / kColumnWidth);
    // bottom and right start at the 3-pixel margin and grow to the furthest tile edge that place
    // sees.
    int bottom = 3, right = 3;
    const auto place = [&](TQXTickControl *t, int x, int y) {
        t->move(x, y);
        bottom = std::max(bottom, y + TQXTickControl::kHeight);
        right = std::max(right, x + TQXTickControl::kWidth);
    };
    // Two grouped columns: active tiles stack at x 3, the others at x 202 (3 + 199), each column
    // with its own y.
    if (columns == 2 && m_groupActive) {
        int yActive = 3, yOther = 3;
        for (TQXTickControl *t : m_tiles) {
            int &y = t->Active() ? yActive : yOther;
            place(t, t->Active() ? 3 : 202, y);
            y += kTileStepY;
        }
    } else if (columns == 1) {
        // One column: all active tiles first, then the inactive ones, each group in list order.
        int y = 3;
        for (const bool active : {true, false})
            for (TQXTickControl *t : m_tiles)
                if (t->Active() == active) {
                    place(t, 3, y);
                    y += kTileStepY;
                }
    } else {
        // Row-major grid: with 3 columns, tile 5 goes to column 2, row 1, at x 3 + 398 = 401, y 3
        // + 115 = 118.
        for (size_t i = 0; i < m_tiles.size(); ++i)
            place(m_tiles[i], 3 + kTileStepX * int(i % size_t(columns)), 3 + kTileStepY * int(i / size_t(columns)));
    }
    // The canvas is at least as large as the viewport; when the tiles reach beyond it, the scroll
    // bars appear.
    m_canvas->resize(std::max(right + 3, viewport()->width()), std::max(bottom + 3, viewport()->height()));
}

void TQXRatePanel::resizeEvent(QResizeEvent *event)
{
    // The base handler runs first, so the viewport already has its new width when Layout divides
    // it into columns.
    QScrollArea::resizeEvent(event);
    Layout();
}

void TQXRatePanel::tileClicked(TQXTickControl &tile, const QPoint &pos)
{
    const QString symbol = tile.Symbol();
    // Trade areas count only on active tiles. A chart click needs a chart-capable symbol.
    // Selecting or opening a chart sets the selected symbol before raising the event, while trades
    // leave it unchanged. Clicks below the prices do nothing.
    if (tile.SellArea().contains(pos) && tile.Active()) {
        if (OnSymbolTrade)
            OnSymbolTrade(this, symbol, ttSell);
    } else if (tile.BuyArea().contains(pos) && tile.Active()) {
        if (OnSymbolTrade)
            OnSymbolTrade(this, symbol, ttBuy);
    } else if (tile.ChartBox().contains(pos) && !IsChartlessSymbol(symbol)) {
        m_selectedSymbol = symbol;
        if (OnSymbolNewChart)
            OnSymbolNewChart(this, symbol);
    } else if (tile.TitleArea().contains(pos)) {
        m_selectedSymbol = symbol;
        if (OnSymbolSelected)
            OnSymbolSelected(this, symbol);
    }
}

quint64 TQXRatePanel::PaintCount() const
{
    quint64 sum = 0;
    for (const TQXTickControl *t : m_tiles)
        sum += t->PaintCount();
    return sum;
}

quint64 TQXRatePanel::MaxTilePaintCount() const
{
    quint64 most = 0;
    for (const TQXTickControl *t : m_tiles)
        most = std::max(most, t->PaintCount());
    return most;
}

void TQXRatePanel::SetStale(bool stale)
{
    // An unchanged state does not repaint. The age format is read only on going stale and is kept,
    // unused, once prices are fresh again.
    if (m_stale == stale)
        return;
    m_stale = stale;
    if (stale)
        m_tickAgeFormat = m_resources ? m_resources->GetText(QString(), QStringLiteral("TickAge"), QStringLiteral("%s 秒前"))
                                      : QStringLiteral("%s 秒前");
    RepaintTiles();
}

void TQXRatePanel::RepaintTiles()
{
    // All tiles are repainted directly, bypassing the dirty queue and the refresh beat.
    for (TQXTickControl *tile : m_tiles)
        tile->update();
}
