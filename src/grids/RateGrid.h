#pragma once
// The quote list: one row per product with the direction of the last tick, the name,
// bid and ask (coloured for a moment after each tick) and a chart cell. Filled from the
// product list, fed every tick by the window.
#include "foundation/TickRecord.h"
#include "grids/ColGrid.h"
#include "grids/GridEvents.h"
#include "records/SymbolKey.h"

#include <QImage>
#include <QTimer>

class TProducts;

class TQXRateGrid : public TQXColGrid
{
    Q_OBJECT
public:
    // One row: the product as it was when the list was built, and its last tick.
    struct TRowDatas
    {
        QString Symbol;
        QString Name;
        qint16 Direction = 0; // of the last tick: -1, 0 or 1
        quint8 State = 0;     // the product's State
        quint8 Digits = 0;    // the product's Digit
        double Unit = 0;      // the product's dUnit (a point)
        qint32 Fade = 0;      // milliseconds the price colour still shows
        double Bid = 0, Ask = 0;
        bool HasTick = false;
        TSymbolKey Key = 0;
        qint32 TickTime = 0;  // local arrival time of the last tick (seconds)
    };

    static constexpr int kColumns = 6;
    static constexpr int kSpreadColumn = 4; // the spread in points
    static constexpr int kChartColumn = 5;
    static constexpr int kSpreadColumnWidth = 34;
    static constexpr int kFadeAfterTick = 1200;
    static constexpr int kPriceColumnWidth = 50;
    static constexpr int kFadeStepMs = 500;

    explicit TQXRateGrid(QWidget *parent = nullptr);

    // Keeps the product list (not owned) and rebuilds the rows.
    void Bind(TProducts *products);
    // Rebuilds the rows from the product list (the window calls it when the products change).
    void Rebuild();
    // Shows one tick in the row of its symbol.
    void ShowTick(const TTickRecord &tick);
    QString SelectedSymbol() const { return m_selectedSymbol; }
    const std::vector<TRowDatas> &Rows() const { return m_rows; }
    // The spread in points of the unit: "3", "2.5"; empty without prices.
    static QString SpreadText(double bid, double ask, double unit);
    // Stale prices (the link is stalled): every text grey, each row with the age of its
    // last tick beside the name. The window repaints the ages every second.
    void SetStale(bool stale);
    bool Stale() const { return m_stale; }
    // "35 秒前": the age of a row's last tick (empty without one).
    QString TickAgeText(int dataRow) const;

    TOnSymbolTradeEvent OnSymbolTrade;
    TOnSymbolEvent OnSymbolSelected;
    TOnSymbolEvent OnSymbolNewChart;

    void ClearRows() override;
    void CellDoubleClicked(int dataRow, int dataCol) override;
    void RowSelected(int dataRow) override;
    void ApplyStyle() override;
    void LoadTitles() override;
    std::optional<QColor> CellTextColor(int dataRow, int dataCol) override;
    bool TextColourMarked(int dataCol) const override;
    void PaintCellOverlay(QPainter &painter, const QRect &cellRect, int dataRow, int dataCol) override;

    // One step of the fade timer (run every 500 ms; public so that tests can step it).
    void FadeStep();
    QTimer &FadeTimer() { return m_fadeTimer; }

protected:
    void UpdateDirtyRow(int dataRow) override;

private:
    int rowOfTick(const TTickRecord &tick) const;

    TProducts *m_products = nullptr;
    std::vector<TRowDatas> m_rows;
    QHash<TSymbolKey, int> m_rowOfSymbol; // first row of each symbol key
    QString m_selectedSymbol;
    QTimer m_fadeTimer;
    bool m_stale = false;
    // The direction triangles (down, up), drawn once: a tick that turns a quote repaints
    // its triangle, which is then a copy instead of an antialiased polygon.
    QImage m_triangles[2];
    QString m_tickAgeFormat; // "%s 秒前" in the grid's language, taken when the prices go stale
};
