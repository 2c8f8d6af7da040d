#pragma once
// The common base of the desk's data grids: a read-only QTableView over a small model of
// cell texts addressed in data coordinates (row 0 is the first row below the header),
// with per-column settings, trend colours, titles from the language texts and the
// double-click and row-change hooks that the grids turn into their own events.
//
// Rows remember the id of the record they show (a bill id, a symbol): actions look the
// record up by that id, and the highlighted row follows its id across rebuilds.
//
// Tick-driven changes never paint directly. A grid marks rows dirty; at most once every
// kTickRefreshMs (at the desk's refresh beat, TRefreshClock) the
// dirty rows that can be seen are rewritten (UpdateDirtyRow) and only the cells whose
// text or colour changed are repainted, however fast ticks arrive. Dirty rows out of sight are rewritten when they
// are next shown or read.
#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QStyledItemDelegate>
#include <QTableView>
#include "uikit/FastText.h"
#include "uikit/RefreshClock.h"

#include <memory>
#include <optional>
#include <vector>

class TSYSResources;
class QAction;
class QMenu;
class TQXColGrid;

// The desk's font sizes were chosen for SimSun, whose digits are half as wide as they are
// high; the installed CJK face is wider, so the grids draw 3 points smaller to keep their
// column widths.
inline int GridPoints(int deskPoints) { return deskPoints - 3; }

// The settings of one column besides its cells.
struct TGridColumnItemEx
{
    QString Title;
    int Width = 64;
    Qt::Alignment Alignment = Qt::AlignLeft;
    Qt::Alignment TitleAlignment = Qt::AlignLeft;
    // The column takes part in the trend colouring.
    bool IsFlicker = false;
};

// The model behind a grid: texts and row ids; colours and fonts are asked of the grid.
class TQXGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TQXGridModel(TQXColGrid &grid);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    friend class TQXColGrid;
    TQXColGrid &m_grid;
};

// Paints the cells: a cell's own text colour also in a selected row, then the grid's
// overlay (pictures drawn over a cell).
class TQXGridDelegate : public QStyledItemDelegate
{
public:
    explicit TQXGridDelegate(TQXColGrid &grid);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    TQXColGrid &m_grid;
};

class TQXColGrid : public QTableView, protected TRefreshClient
{
    Q_OBJECT
public:
    explicit TQXColGrid(QWidget *parent = nullptr);
    ~TQXColGrid() override;

    // --- shape (data coordinates)
    int DataRowCount() const { return m_dataRows; }
    void SetDataRowCount(int rows);
    int DataColCount() const { return m_dataCols; }
    void SetDataColCount(int cols);
    // The rows and columns of the grid as drawn: the header row plus at least one data
    // row, and at least one column.
    int GridRowCount() const { return 1 + std::max(m_dataRows, 1); }
    int GridColCount() const { return m_dataColsSet ? std::max(m_dataCols, 1) : 12; }

    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool value);

    // --- cells, rows and columns
    void SetCell(int dataCol, int dataRow, const QString &text);
    // The text shown now (pending tick updates are applied first).
    QString GetCell(int dataCol, int dataRow);
    // The id of the record a row shows (empty for none), and the row of an id (-1: none).
    void SetRowKey(int dataRow, const QString &key);
    QString RowKey(int dataRow) const;
    int RowOfKey(const QString &key) const;
    TGridColumnItemEx &Column(int dataCol);
    const TGridColumnItemEx &Column(int dataCol) const;
    void SetColumnFlicker(int dataCol, bool flag);
    void SetColumnTitle(int dataCol, const QString &text);
    void SetColumnWidth(int dataCol, int width);
    void SetColumnAlignment(int dataCol, Qt::Alignment alignment);
    // Sets the data columns with their widths: the first leftAligned columns (titles
    // included) are left-aligned, the others right-aligned.
    void SetColumns(std::initializer_list<int> widths, int leftAligned);
    // The sum of the visible columns' widths plus the frame (2 pixels).
    int ColumnsWidth() const;

    // --- trend colouring and look
    bool FlickerActive = false;
    QColor FlickerUpColor = Qt::blue;
    QColor FlickerDownColor = Qt::red;
    int FontSize() const { return m_cellFont.pointSize(); }
    void SetFontSize(int points);
    bool FontBold() const { return m_cellFont.bold(); }
    void SetFontStyles(bool bold);
    const QFont &CellFont() const { return m_cellFont; }
    void SetCellFont(const QFont &font);
    void SetHeaderFont(const QFont &font);
    const QFont &HeaderFont() const { return m_headerFont; }

    // --- texts
    // The text table (not owned): titles, shared words and the pop-up menu's captions.
    void SetResources(TSYSResources *resources);
    TSYSResources *Resources() const { return m_resources; }
    // The class name, the group of the grid's titles ("TQXOrderGridS").
    QString ClassName() const;
    // A shared word (group empty), or the default without a text table.
    QString GridText(const QString &key, const QString &defaultText) const;
    // A text of this grid's group, or the default without a text table.
    QString GridTitle(const QString &key, const QString &defaultText) const;
    // The key of a column title: "<ClassName>_GridTitle(<i>)".
    QString TitleKey(int index) const;
    // Sets every column title from GridTitle(TitleKey(i), defaults[i]).
    void LoadColumnTitles(const QStringList &defaults);

    // --- operations the grids override
    // The trend of a row: -1 falling, 1 rising, 100 inactive, anything else neutral.
    virtual qint16 RowTrend(int dataRow);
    // A data cell was double-clicked.
    virtual void CellDoubleClicked(int dataRow, int dataCol);
    // The current row moved to a data row that holds content.
    virtual void RowSelected(int dataRow);
    // Empties the grid: no data rows, one blank row shown.
    virtual void ClearRows();
    // The default look.
    virtual void ApplyStyle();
    // Column titles from the language texts.
    virtual void LoadTitles();
    // The text colour of a cell (nothing: the platform's).
    virtual std::optional<QColor> CellTextColor(int dataRow, int dataCol);
    // The font of a cell (nothing: the grid's cell font).
    virtual std::optional<QFont> CellFontOf(int dataRow, int dataCol);
    // A picture drawn in a cell (nothing by default).
    virtual QVariant CellDecoration(int dataRow, int dataCol);
    // Drawn over a cell after the platform painted it (nothing by default).
    virtual void PaintCellOverlay(QPainter &painter, const QRect &cellRect, int dataRow, int dataCol);
    // Whether the text colour of the column's cells changes only where the grid says so
    // (InvalidateCell, InvalidateCellText), never by a new text alone: a new text then
    // repaints only the characters that changed. False by default.
    virtual bool TextColourMarked(int dataCol) const;

    // --- coalesced updates
    // Rewrites and repaints the row at the next refresh beat.
    void MarkRowDirty(int dataRow);
    // Repaints a cell at the next refresh beat (its colour or picture changed).
    void InvalidateCell(int dataCol, int dataRow);
    // Repaints a cell's text at the next refresh beat (its colour changed), not the rest
    // of the cell (the whole cell where the text is not drawn from glyphs).
    void InvalidateCellText(int dataCol, int dataRow);
    // Rewrites every dirty row now (copying and exporting call it).
    void ApplyPendingRows();
    // Paint events of the grid's viewport so far (measuring).
    quint64 PaintCount() const { return m_paintCount; }
    // Of those, the repaints of changed cells alone (paintCellsOnly).
    quint64 CellsOnlyPaintCount() const { return m_cellsOnlyPaints; }

    // --- copying and export
    // The selected rows as tab-separated text (titles first); also put on the clipboard.
    QString CopySelection();
    // Every data row with the visible column titles as CSV (UTF-8); false on a write error.
    bool ExportCsv(const QString &fileName, QString *error = nullptr);
    // The grid's pop-up menu (copy, export); the window may add its own actions.
    QMenu *ContextMenu() const { return m_menu; }

    // Moves the highlighted row (and raises RowSelected when it changes to a data row).
    void SetCurrentDataRow(int dataRow);
    int CurrentDataRow() const;

protected:
    // Rewrites a dirty row's cells from its record (the grids override it).
    virtual void UpdateDirtyRow(int dataRow);
    // After the dirty rows of a frame are written (a grid may refresh what sums them).
    virtual void FrameFlushed();
    // Resizes the stored rows without telling the view (inside a reset).
    void resizeRows(int rows);
    // Structural changes: the view is told once at the end.
    void beginRebuild();
    void endRebuild();
    // The key of the highlighted row before a rebuild; restored by restoreCurrentKey.
    QString currentKey() const;
    // Highlights the row of key (without raising RowSelected); -1 when it is gone.
    int restoreCurrentKey(const QString &key);
    // Widens the columns a row's texts no longer fit (a row rewritten outside a rebuild).
    void widenColumnsFor(int dataRow);
    // Takes rows out (ascending, distinct; at least one data row stays) without resetting
    // the grid: the other rows keep their texts, the view its scroll position.
    void removeDataRows(const std::vector<int> &rows);

    void paintEvent(QPaintEvent *event) override;
    // A repaint within the cells (what ticks change) paints the cells the region meets and
    // their grid lines as the table view would, with less of its work per cell (no style
    // panel under a plain row, the lines as fills); false, nothing painted, for a region
    // reaching past the cells, over a hidden row or column, or with dashed grid lines.
    bool paintCellsOnly(const QRegion &region);
    // Paints a cell of plain text without the platform's item painting (faster); false
    // when the cell needs the platform's (a picture, a text too wide for the cell).
    bool paintCellFast(QPainter &painter, const QStyleOptionViewItem &option, int dataRow, int dataCol);
    void OnRefreshBeat() override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

    TQXGridModel m_model;
    TQXGridDelegate m_delegate;

private:
    friend class TQXGridModel;
    friend class TQXGridDelegate;
    // Rewrites a dirty row's texts (without telling the view).
    void refreshRow(int dataRow);
    void flushFrame();
    TFastText &fastText(const QFont &font);
    // The fast text of a cell's font, and where in a cell its text stands.
    TFastText &cellFastText(int dataRow, int dataCol);
    static QRect cellTextRect(const QRect &cell) { return cell.adjusted(3, 0, -3, 0); }
    void onCurrentChanged(const QModelIndex &current, const QModelIndex &previous);
    void applyColumnWidths();
    int fittedWidth(int col);
    // The width a cell's text needs, its margins and a picture's room included (0: empty).
    int cellWidth(int dataRow, int col, const QFontMetrics &cellMetrics);
    QStringList visibleTitles() const;
    QString exportCsvInteractive();

    struct TRow
    {
        QString key;
        std::vector<QString> cells;
        bool dirty = false;       // texts are stale
        bool queued = false;      // in the next refresh's queue
        quint64 repaintCols = 0;  // columns to paint again (bit 63: all from 63 on)
        quint64 textCols = 0;     // columns whose text alone is painted again
    };
    // A changed text's place to paint again (viewport coordinates).
    struct TTextChange {
        int row, col;
        QRect rect;
    };
    // Where a cell showing text `was` must be painted again to show `now` (whole: all of
    // both, the colour changed): an empty rectangle where nothing changes, none where
    // the whole cell must be painted.
    std::optional<QRect> textChangeRect(int dataRow, int dataCol, const QString &was, const QString &now, bool whole);
    // Records a changed text of a row being rewritten (or the whole cell's repaint).
    void collectTextChange(int dataRow, int dataCol, const QString &was, const QString &now, bool whole);
    void queueRow(int dataRow);
    // The key index built again from the rows (after rows went).
    void reindexKeys();
    static quint64 columnBit(int col) { return quint64(1) << std::min(col, 63); }
    std::vector<TRow> m_rows; // max(DataRowCount, 1) rows
    std::vector<TGridColumnItemEx> m_columns;
    QHash<QString, int> m_rowOfKey; // upper-cased key -> first row
    std::vector<int> m_queue;                 // rows to look at in the next refresh
    TRow *m_collecting = nullptr;             // the row whose changed cells are collected
    std::vector<TTextChange> m_textChanges;   // collected this refresh
    std::vector<std::unique_ptr<TFastText>> m_fastTexts;
    // While paintCellsOnly paints a cell: the columns of it the paint reaches.
    std::optional<std::pair<qreal, qreal>> m_paintColumns;
    int m_dataRows = 0;
    int m_dataCols = 0;
    bool m_dataColsSet = false; // twelve columns until DataColCount is written
    int m_rebuildDepth = 0;
    bool m_readOnly = true;
    quint64 m_paintCount = 0;
    quint64 m_cellsOnlyPaints = 0;
    QFont m_cellFont;
    // Widths of texts in m_cellFont met by the column fit (cleared when the font changes or
    // the table grows past kMaxKeptTextWidths).
    static constexpr qsizetype kMaxKeptTextWidths = 20000;
    QHash<QString, int> m_textWidths;
    QFont m_headerFont;
    TSYSResources *m_resources = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_copyAction = nullptr, *m_exportAction = nullptr;
};
