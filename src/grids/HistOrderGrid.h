#pragma once
// The closed trades of a chosen period, with an up or down arrow by the trade's result.
#include "grids/ColGrid.h"

#include <QPixmap>

class TCustHistorys;
class TProducts;

class TQXHistOrderGrid : public TQXColGrid
{
    Q_OBJECT
public:
    explicit TQXHistOrderGrid(QWidget *parent = nullptr);

    // Not owned; set by the window that creates the grid.
    TProducts *Products = nullptr;

    void Bind(TCustHistorys *history);
    void Rebuild();

    void LoadTitles() override;
    QVariant CellDecoration(int dataRow, int dataCol) override;

private:
    TCustHistorys *m_history = nullptr;
    std::vector<bool> m_profit; // by row: MTMPL >= 0
    QPixmap m_arrowUp, m_arrowDown;
};
