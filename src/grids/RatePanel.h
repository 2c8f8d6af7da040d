#pragma once
// The rate panel: a scrolling area of price tiles, one per product symbol, each showing
// the name, the time, bid and ask with their last two digits enlarged, and the day's low
// and high. Clicks on a tile ask to trade, to select the symbol or to open its chart.
//
// Tiles keep the symbol, name, digits and state of their product, never the product
// record itself; when the product list is replaced the panel binds itself again.
#include "foundation/TickRecord.h"
#include "uikit/FastText.h"
#include "grids/GridEvents.h"
#include "uikit/RefreshClock.h"
#include "records/SymbolKey.h"

#include <QFont>
#include <QHash>
#include <QPixmap>
#include <QScrollArea>
#include <vector>

class TProducts;
class TProductItem;
class TSYSResources;
class TQXRatePanel;

// A tile's price text in three parts: the head, the two enlarged characters and, with
// more than one decimal, the small last character. A text shorter than the enlarged part
// is enlarged whole.
struct TPriceParts
{
    QString head, large, small;
};
TPriceParts SplitPriceText(const QString &text, int digits);

class TQXTickControl : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 198;
    static constexpr int kHeight = 114;

    TQXTickControl(TQXRatePanel &panel, const TProductItem &product, QWidget *parent);

    QString Symbol() const { return m_symbol; }
    QString Name() const { return m_name; }
    bool Active() const { return m_active; }
    int Digits() const { return m_digits; }
    const TTickRecord &Tick() const { return m_tick; }
    void SetTick(const TTickRecord &tick) { m_tick = tick; }
    quint64 PaintCount() const { return m_paintCount; }

    // The click areas (right and bottom edges excluded).
    QRect SellArea() const;
    QRect BuyArea() const;
    QRect ChartBox() const;
    QRect TitleArea() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void paintPrice(QPainter &painter, double price, int left, int right);
    // What never changes on the tile (background, frame, name, labels, chart box), drawn
    // once for each direction.
    const QPixmap &staticPart(bool up);

    TQXRatePanel &m_panel;
    QString m_symbol;
    QString m_name;
    int m_digits = 0;
    bool m_active = false;
    TTickRecord m_tick{};
    quint64 m_paintCount = 0;
    QPixmap m_static[2]; // down, up
    bool m_dirty = false; // waits for the panel's next refresh
    friend class TQXRatePanel;
    int32_t m_timeShown = 0;
    QString m_timeText;
};

class TQXRatePanel : public QScrollArea, private TRefreshClient
{
    Q_OBJECT
public:
    static constexpr int kColumnWidth = 198;
    static constexpr int kTileStepX = 199;
    static constexpr int kTileStepY = 115;

    explicit TQXRatePanel(QWidget *parent = nullptr);
    ~TQXRatePanel() override;

    void SetResources(TSYSResources *resources) { m_resources = resources; }
    TSYSResources *Resources() const { return m_resources; }

    // Builds one tile per symbol of the product list (not owned) and lays them out.
    void Bind(TProducts *products);
    // Shows a tick on the tile of its symbol.
    void ShowTick(const TTickRecord &tick);
    // Arranges the tiles for the current width (after every Bind and resize).
    void Layout();
    // Stale prices (the link is stalled): the tiles greyed, each with the age of its last
    // tick. The window repaints the ages every second (RepaintTiles).
    void SetStale(bool stale);
    bool Stale() const { return m_stale; }
    // The text of a tick's age ("%s 秒前"), taken once when the prices go stale.
    const QString &TickAgeFormat() const { return m_tickAgeFormat; }
    void RepaintTiles();
    bool GroupActive() const { return m_groupActive; }
    void SetGroupActive(bool value) { m_groupActive = value; }
    QString SelectedSymbol() const { return m_selectedSymbol; }

    const std::vector<TQXTickControl *> &Tiles() const { return m_tiles; }
    TQXTickControl *TileOf(const QString &symbol) const;
    // Paint events of all tiles so far, and of the busiest tile (measuring).
    quint64 PaintCount() const;
    quint64 MaxTilePaintCount() const;

    TOnSymbolTradeEvent OnSymbolTrade;
    TOnSymbolEvent OnSymbolSelected;
    TOnSymbolEvent OnSymbolNewChart;

    // What tiles draw with, shared by all of them: texts (fonts with their glyphs looked
    // up once), labels and the backgrounds scaled to a tile's inner area.
    struct TPaintKit
    {
        TFastText base, bold, label, mid, large, small;
        QString bid, ask, low, high;
        QPixmap up, down;
    };
    TPaintKit &PaintKit() { return m_kit; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class TQXTickControl;
    void tileClicked(TQXTickControl &tile, const QPoint &pos);
    void markDirty(TQXTickControl *tile);
    void clearTiles();
    void OnRefreshBeat() override;

    TProducts *m_products = nullptr;
    quint64 m_boundGeneration = 0;
    bool m_rebindQueued = false;
    TSYSResources *m_resources = nullptr;
    bool m_stale = false;
    QString m_tickAgeFormat;
    QWidget *m_canvas = nullptr;
    std::vector<TQXTickControl *> m_tiles;
    QHash<TSymbolKey, TQXTickControl *> m_tileOfKey;
    std::vector<TQXTickControl *> m_dirty;
    QString m_selectedSymbol;
    bool m_groupActive = true;
    TPaintKit m_kit;
};
