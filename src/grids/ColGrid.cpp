/*
 * Shows a table of text cells through a QTableView with its own model and delegate, both reading
 * the grid's row vector, which never drops below one row, so a grid with no data rows still shows
 * one blank row. Subclasses fill rows through the UpdateDirtyRow hook. MarkRowDirty flags and
 * queues a row, and the row is rewritten when it is read, painted, or reached by flushFrame on a
 * refresh beat. flushFrame repaints only the changed cells and changed glyph spans. Rows can carry
 * keys that are found again ignoring case, columns widen to fit their texts after each rebuild,
 * and rows can be copied or exported as CSV.
 */
#include "ColGrid.h"

#include "foundation/SYSResources.h"
#include "grids/GridEvents.h"
#include "grids/GridFormat.h"
#include "uikit/UiFonts.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QSaveFile>
#include <algorithm>
#include <tuple>

namespace {
// Both the column list and the first row's cells start at this count, so a grid used before
// SetDataColCount already has cells to read and write.
constexpr int kInitialColumns = 12;
} // namespace

// ------------------------------------------------------------------ model

TQXGridModel::TQXGridModel(TQXColGrid &grid)
    : m_grid(grid)
{
}

int TQXGridModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent gets no rows, which keeps the model a flat table. The count covers every
    // stored row, so a grid with zero data rows still reports its one blank row.
    return parent.isValid() ? 0 : int(m_grid.m_rows.size());
}

int TQXGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_grid.GridColCount();
}

QVariant TQXGridModel::data(const QModelIndex &index, int role) const
{
    const int row = index.row(), col = index.column();
    if (!index.isValid() || row >= int(m_grid.m_rows.size()))
        return {};
    switch (role) {
    case Qt::DisplayRole: {
        // Display text is produced lazily: a dirty row is rewritten through refreshRow on its
        // first read, so rows that are never shown are never rewritten.
        if (m_grid.m_rows[size_t(row)].dirty)
            m_grid.refreshRow(row);
        const auto &cells = m_grid.m_rows[size_t(row)].cells;
        // A column beyond the row's cells yields no text instead of reading out of range.
        return col < int(cells.size()) ? QVariant(cells[size_t(col)]) : QVariant();
    }
    case Qt::ForegroundRole:
        // A colour comes only from flicker; see CellTextColor.
        if (const auto c = m_grid.CellTextColor(row, col))
            return *c;
        return {};
    case Qt::FontRole:
        if (const auto f = m_grid.CellFontOf(row, col))
            return *f;
        // Without a per-cell font, every cell uses the grid's cell font, which SetFontSize,
        // SetFontStyles and SetCellFont change.
        return m_grid.m_cellFont;
    case Qt::TextAlignmentRole:
        // Vertical centring is always added to the column's horizontal alignment.
        return QVariant::fromValue(m_grid.Column(col).Alignment | Qt::AlignVCenter);
    case Qt::DecorationRole:
        return m_grid.CellDecoration(row, col);
    default:
        return {};
    }
}

QVariant TQXGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal headers have data; the vertical header is hidden in the constructor.
    if (orientation != Qt::Horizontal || section < 0 || section >= m_grid.GridColCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return m_grid.Column(section).Title;
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(m_grid.Column(section).TitleAlignment | Qt::AlignVCenter);
    case Qt::FontRole:
        return m_grid.m_headerFont;
    default:
        return {};
    }
}

Qt::ItemFlags TQXGridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Cells are editable only while the grid is writable; SetReadOnly also switches the view's
    // edit triggers to match.
    if (!m_grid.m_readOnly)
        f |= Qt::ItemIsEditable;
    return f;
}

// ------------------------------------------------------------------ delegate

TQXGridDelegate::TQXGridDelegate(TQXColGrid &grid)
    : m_grid(grid)
{
}

void TQXGridDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // A coloured cell keeps its colour when its row is selected.
    const QVariant fg = index.data(Qt::ForegroundRole);
    if (fg.canConvert<QColor>())
        option->palette.setColor(QPalette::HighlightedText, fg.value<QColor>());
}

void TQXGridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The fast path refuses decorated cells and texts wider than the cell. Those go through the
    // standard delegate, which elides the text and draws the decoration.
    if (!m_grid.paintCellFast(*painter, option, index.row(), index.column()))
        QStyledItemDelegate::paint(painter, option, index);
    // Overlays are drawn only on data rows, never on the blank spare row.
    if (index.row() < m_grid.DataRowCount())
        m_grid.PaintCellOverlay(*painter, option.rect, index.row(), index.column());
}

// ------------------------------------------------------------------ grid

TQXColGrid::TQXColGrid(QWidget *parent)
    : QTableView(parent)
    , m_model(*this)
    , m_delegate(*this)
    , m_cellFont(UiFont(QStringLiteral("Tahoma"), 8))
    , m_headerFont(UiFont(QStringLiteral("Tahoma"), 8))
{
    // The grid starts with one blank row of kInitialColumns cells, matching the columns.
    m_rows.resize(1);
    m_columns.resize(kInitialColumns);
    m_rows[0].cells.resize(kInitialColumns);
    setModel(&m_model);
    setItemDelegate(&m_delegate);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // No editing is possible until SetReadOnly(false) sets edit triggers.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setShowGrid(true);
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows have a fixed height; ApplyStyle later raises it to 21.
    verticalHeader()->setDefaultSectionSize(19);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setMinimumSectionSize(8);
    // Row changes made with the keyboard or mouse reach RowSelected through onCurrentChanged.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, &TQXColGrid::onCurrentChanged);
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex &index) {
                // Double-clicks on the header never get here: the header is its own widget.
                if (index.isValid())
                    CellDoubleClicked(index.row(), index.column());
            });

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("GridMenu"));
    m_copyAction = m_menu->addAction(QString());
    m_copyAction->setObjectName(QStringLiteral("actGridCopy"));
    m_copyAction->setShortcut(QKeySequence::Copy);
    connect(m_copyAction, &QAction::triggered, this, [this] { CopySelection(); });
    m_exportAction = m_menu->addAction(QString());
    m_exportAction->setObjectName(QStringLiteral("actGridExportCsv"));
    connect(m_exportAction, &QAction::triggered, this, [this] { exportCsvInteractive(); });
    // Sets the action texts. It is called again whenever resources change, so the texts follow the
    // current resources.
    SetResources(nullptr);
}

void TQXColGrid::SetResources(TSYSResources *resources)
{
    m_resources = resources;
    // GridText falls back to the given default text while no resources are set.
    m_copyAction->setText(GridText(QStringLiteral("GridCopy"), QStringLiteral("复制")));
    m_exportAction->setText(GridText(QStringLiteral("GridExportCsv"), QStringLiteral("导出为 CSV...")));
}

TQXColGrid::~TQXColGrid()
{
    // The model is a member: detach it before the view goes away.
    setModel(nullptr);
}

QString TQXColGrid::ClassName() const
{
    // The name is the runtime class name from the meta-object. It serves as the text section, the
    // title-key prefix and the default export file name.
    return QString::fromLatin1(metaObject()->className());
}

// ------------------------------------------------------------------ shape

void TQXColGrid::beginRebuild()
{
    // Rebuilds nest: only the outermost begin resets the model, so nested SetDataRowCount or
    // SetDataColCount calls produce a single reset.
    if (m_rebuildDepth++ == 0)
        m_model.beginResetModel();
}

void TQXColGrid::endRebuild()
{
    // Only the outermost end finishes the reset and refits every column. SetCell emits no
    // dataChanged inside a rebuild because the reset covers it.
    if (--m_rebuildDepth == 0) {
        m_model.endResetModel();
        applyColumnWidths();
    }
}

int TQXColGrid::fittedWidth(int col)
{
    // Titles and texts as drawn, plus the cell's margins (and a picture's room).
    const QFontMetrics header(m_headerFont);
    // The 10 pixels are the cell margins that cellWidth also adds; for example, a title 50 pixels
    // wide needs 60.
    int needed = header.horizontalAdvance(m_columns[size_t(col)].Title) + 10;
    const QFontMetrics cellMetrics(m_cellFont);
    // Only data rows are measured, not the blank spare row.
    for (int r = 0; r < m_dataRows && r < int(m_rows.size()); ++r)
        needed = std::max(needed, cellWidth(r, col, cellMetrics));
    // The set Width is a minimum: a column is never fitted narrower than it.
    return std::max(m_columns[size_t(col)].Width, needed);
}

int TQXColGrid::cellWidth(int dataRow, int col, const QFontMetrics &cellMetrics)
{
    // Expects dataRow and col in range; every caller checks them first.
    const QString &text = m_rows[size_t(dataRow)].cells[size_t(col)];
    if (text.isEmpty())
        return 0;
    // Fonts differ per cell only in a few grids: a text in the grid's own font is measured
    // once and kept (a column repeats its sides, products and lots on every row, and a
    // rebuild writes mostly the texts the last one had).
    int width = 0;
    // A cell with its own font is measured every time, because the cache holds widths in the
    // grid's cell font only.
    if (const std::optional<QFont> font = CellFontOf(dataRow, col)) {
        width = QFontMetrics(*font).horizontalAdvance(text) + 10;
    } else {
        // The cache is dropped whole once it exceeds kMaxKeptTextWidths, which bounds its size
        // without tracking use.
        if (m_textWidths.size() > kMaxKeptTextWidths)
            m_textWidths.clear();
        auto it = m_textWidths.constFind(text);
        if (it == m_textWidths.cend())
            it = m_textWidths.insert(text, cellMetrics.horizontalAdvance(text));
        // For example, a text measured at 42 pixels needs 52, or 72 when the cell also has a
        // decoration.
        width = *it + 10;
    }
    if (CellDecoration(dataRow, col).isValid())
        width += 20;
    return width;
}

void TQXColGrid::widenColumnsFor(int dataRow)
{
    // Columns only grow here, never narrow, so a short text leaves the width alone.
    if (dataRow < 0 || dataRow >= m_dataRows || dataRow >= int(m_rows.size()))
        return;
    const QFontMetrics cellMetrics(m_cellFont);
    for (int c = 0; c < GridColCount(); ++c)
        if (const int width = cellWidth(dataRow, c, cellMetrics); width > columnWidth(c))
            setColumnWidth(c, width);
}

void TQXColGrid::reindexKeys()
{
    // Backwards: the first row of a key wins.
    m_rowOfKey.clear();
    // Insert overwrites, and the walk runs from the last row, so the lowest row with a key is
    // written last. For example, rows 2 and 5 with key "ab" leave "AB" mapped to 2. Keys are
    // upper-cased so lookups ignore case.
    for (int i = int(m_rows.size()) - 1; i >= 0; --i)
        if (!m_rows[size_t(i)].key.isEmpty())
            m_rowOfKey.insert(m_rows[size_t(i)].key.toUpper(), i);
}

void TQXColGrid::resizeRows(int rows)
{
    // At least one row is always stored, even for zero data rows.
    const size_t count = size_t(std::max(rows, 1));
    const bool shrinking = count < m_rows.size();
    m_rows.resize(count);
    // Every row, new or old, ends up with exactly GridColCount cells.
    for (TRow &r : m_rows)
        r.cells.resize(size_t(GridColCount()));
    // Shrinking can drop rows that a key or a queue entry points at, so the index is rebuilt and
    // queue entries past the end are removed. Growing only adds blank, unqueued rows without keys,
    // so neither needs touching.
    if (shrinking) {
        reindexKeys();
        m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(), [&](int r) { return r >= int(count); }), m_queue.end());
    }
}

void TQXColGrid::SetDataRowCount(int rows)
{
    rows = std::max(rows, 0);
    // Everything happens inside a rebuild, so the model resets and the columns refit once, at the
    // end.
    beginRebuild();
    m_dataRows = rows;
    resizeRows(rows);
    endRebuild();
}

void TQXColGrid::removeDataRows(const std::vector<int> &rows)
{
    // From the last, so the rows still to go keep their numbers.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        const int row = *it;
        // Out-of-range rows are skipped, and the last data row is never removed. Walking from the
        // back keeps the remaining numbers right only when the vector is in ascending order.
        if (row < 0 || row >= m_dataRows || m_dataRows <= 1)
            continue;
        // Each removal is announced on its own rather than as a reset, so the view adjusts its
        // selection and current index for the rows that remain.
        m_model.beginRemoveRows({}, row, row);
        m_rows.erase(m_rows.begin() + row);
        --m_dataRows;
        m_model.endRemoveRows();
    }
    // Row numbers after each removed row have shifted, so the key index and the queue are rebuilt
    // from each row's own key and queued flag.
    reindexKeys();
    m_queue.clear();
    for (int i = 0; i < int(m_rows.size()); ++i)
        if (m_rows[size_t(i)].queued)
            m_queue.push_back(i);
}

void TQXColGrid::SetDataColCount(int cols)
{
    cols = std::max(cols, 0);
    beginRebuild();
    m_dataCols = cols;
    m_dataColsSet = true;
    // The column list and every row's cells are resized to the same count, which keeps cells and
    // columns aligned.
    m_columns.resize(size_t(GridColCount()));
    for (TRow &r : m_rows)
        r.cells.resize(size_t(GridColCount()));
    endRebuild();
}

void TQXColGrid::SetReadOnly(bool value)
{
    m_readOnly = value;
    // While writable, editing starts on a double-click or the platform's edit key.
    setEditTriggers(value ? QAbstractItemView::NoEditTriggers
                          : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
}

void TQXColGrid::ClearRows()
{
    beginRebuild();
    m_dataRows = 0;
    // The grid goes back to one blank spare row with no keys and nothing queued; column
    // definitions are kept.
    m_rows.assign(1, TRow{});
    m_rows[0].cells.resize(size_t(GridColCount()));
    m_rowOfKey.clear();
    m_queue.clear();
    endRebuild();
}

// ------------------------------------------------------------------ cells

void TQXColGrid::SetCell(int dataCol, int dataRow, const QString &text)
{
    if (dataRow < 0 || dataRow >= int(m_rows.size()) || dataCol < 0 || dataCol >= GridColCount())
        return;
    QString &cell = m_rows[size_t(dataRow)].cells[size_t(dataCol)];
    // Unchanged text does nothing: no change is recorded and no repaint is signalled.
    if (cell == text)
        return;
    // While flushFrame or ApplyPendingRows rewrites this row, the change is measured before the
    // old text is overwritten, so only the changed glyphs or the whole cell get repainted. The
    // flag is true when InvalidateCellText also marked this column.
    if (m_collecting == &m_rows[size_t(dataRow)])
        collectTextChange(dataRow, dataCol, cell, text, m_collecting->textCols & columnBit(dataCol));
    cell = text;
    // Outside a rebuild the view is told about this one cell. Inside one, including refreshRow's
    // depth bump, the reset or refreshRow's caller covers it.
    if (m_rebuildDepth == 0) {
        const QModelIndex i = m_model.index(dataRow, dataCol);
        emit m_model.dataChanged(i, i, {Qt::DisplayRole});
    }
}

QString TQXColGrid::GetCell(int dataCol, int dataRow)
{
    if (dataRow < 0 || dataRow >= int(m_rows.size()) || dataCol < 0 || dataCol >= GridColCount())
        return {};
    // A dirty row is rewritten before it is read, so callers always see current text.
    if (m_rows[size_t(dataRow)].dirty)
        refreshRow(dataRow);
    return m_rows[size_t(dataRow)].cells[size_t(dataCol)];
}

void TQXColGrid::SetRowKey(int dataRow, const QString &key)
{
    if (dataRow < 0 || dataRow >= int(m_rows.size()))
        return;
    TRow &r = m_rows[size_t(dataRow)];
    // The old key is unmapped only if it pointed at this row; another row holding the same key
    // keeps its entry.
    if (!r.key.isEmpty() && m_rowOfKey.value(r.key.toUpper(), -1) == dataRow)
        m_rowOfKey.remove(r.key.toUpper());
    r.key = key;
    if (!key.isEmpty()) {
        const QString upper = key.toUpper();
        const auto it = m_rowOfKey.find(upper);
        // The row is mapped only when the key is new or held by a later row, keeping the
        // reindexKeys rule that the first row of a key wins.
        if (it == m_rowOfKey.end() || it.value() > dataRow)
            m_rowOfKey.insert(upper, dataRow);
    }
}

QString TQXColGrid::RowKey(int dataRow) const
{
    // Only data rows report keys; the blank spare row gives an empty string.
    if (dataRow < 0 || dataRow >= m_dataRows || dataRow >= int(m_rows.size()))
        return {};
    return m_rows[size_t(dataRow)].key;
}

int TQXColGrid::RowOfKey(const QString &key) const
{
    if (key.isEmpty())
        return -1;
    const int row = m_rowOfKey.value(key.toUpper(), -1);
    // A key found on a row at or past m_dataRows, such as the spare row, counts as not found.
    return row < m_dataRows ? row : -1;
}

TGridColumnItemEx &TQXColGrid::Column(int dataCol)
{
    // Debug builds stop on a bad index; other builds clamp it to the nearest column.
    Q_ASSERT(dataCol >= 0 && dataCol < int(m_columns.size()));
    return m_columns[size_t(std::clamp(dataCol, 0, int(m_columns.size()) - 1))];
}

const TGridColumnItemEx &TQXColGrid::Column(int dataCol) const
{
    return m_columns[size_t(std::clamp(dataCol, 0, int(m_columns.size()) - 1))];
}

void TQXColGrid::SetColumnFlicker(int dataCol, bool flag)
{
    if (dataCol >= 0 && dataCol < int(m_columns.size()))
        m_columns[size_t(dataCol)].IsFlicker = flag;
}

void TQXColGrid::SetColumnTitle(int dataCol, const QString &text)
{
    if (dataCol < 0 || dataCol >= int(m_columns.size()))
        return;
    m_columns[size_t(dataCol)].Title = text;
    emit m_model.headerDataChanged(Qt::Horizontal, dataCol, dataCol);
}

void TQXColGrid::SetColumnWidth(int dataCol, int width)
{
    if (dataCol < 0 || dataCol >= int(m_columns.size()))
        return;
    // The stored Width becomes the minimum that fittedWidth keeps at the next rebuild;
    // setColumnWidth applies it now.
    m_columns[size_t(dataCol)].Width = width;
    setColumnWidth(dataCol, width);
}

void TQXColGrid::SetColumnAlignment(int dataCol, Qt::Alignment alignment)
{
    if (dataCol < 0 || dataCol >= int(m_columns.size()))
        return;
    m_columns[size_t(dataCol)].Alignment = alignment;
    // The title gets the same alignment as the cells.
    m_columns[size_t(dataCol)].TitleAlignment = alignment;
}

void TQXColGrid::SetColumns(std::initializer_list<int> widths, int leftAligned)
{
    // The column count is set first, so every width and alignment below has a column. For example,
    // widths {60, 80, 50} with leftAligned 1 give one left-aligned column of 60 and right-aligned
    // columns of 80 and 50.
    SetDataColCount(int(widths.size()));
    int c = 0;
    for (int w : widths) {
        SetColumnWidth(c, w);
        SetColumnAlignment(c, c < leftAligned ? Qt::AlignLeft : Qt::AlignRight);
        ++c;
    }
}

int TQXColGrid::ColumnsWidth() const
{
    int sum = 0;
    for (int c = 0; c < GridColCount(); ++c)
        sum += isColumnHidden(c) ? 0 : columnWidth(c);
    // Hidden columns add nothing, and 2 pixels are added to the sum.
    return sum + 2;
}

void TQXColGrid::applyColumnWidths()
{
    // A column is as wide as set, or wider where its texts need it (never cut a price).
    for (int c = 0; c < GridColCount(); ++c)
        setColumnWidth(c, fittedWidth(c));
}

// ------------------------------------------------------------------ look

void TQXColGrid::SetFontSize(int points)
{
    // Cached text widths were measured in the old font, so every cell-font change clears them.
    m_cellFont.setPointSize(points);
    m_textWidths.clear();
    viewport()->update();
}

void TQXColGrid::SetFontStyles(bool bold)
{
    m_cellFont.setBold(bold);
    m_textWidths.clear();
    viewport()->update();
}

void TQXColGrid::SetCellFont(const QFont &font)
{
    m_cellFont = font;
    m_textWidths.clear();
    viewport()->update();
}

void TQXColGrid::SetHeaderFont(const QFont &font)
{
    m_headerFont = font;
    horizontalHeader()->setFont(font);
    // Every header section is told that its data changed, so titles are drawn in the new font.
    emit m_model.headerDataChanged(Qt::Horizontal, 0, GridColCount() - 1);
}

void TQXColGrid::ApplyStyle()
{
    setFrameShape(QFrame::NoFrame);
    setAlternatingRowColors(false);
    verticalHeader()->setDefaultSectionSize(21);
    horizontalHeader()->setFixedHeight(18);
    SetCellFont(UiFont(QStringLiteral("宋体"), GridPoints(11)));
    SetHeaderFont(UiFont(QStringLiteral("宋体"), GridPoints(12)));
    // A dark header with white titles; a light selection.
    horizontalHeader()->setStyleSheet(QStringLiteral(
        "QHeaderView::section { background-color: #34495e; color: #ffffff; border: none;"
        " border-right: 1px solid #4f6479; padding: 0px 3px; }"));
    QPalette p = palette();
    p.setColor(QPalette::Highlight, QColor(0xcc, 0xe4, 0xf7));
    p.setColor(QPalette::HighlightedText, Qt::black);
    setPalette(p);
    // An up trend is drawn red and a down trend green; see CellTextColor.
    FlickerUpColor = QColor(255, 0, 0);
    FlickerDownColor = QColor(0, 128, 0);
}

void TQXColGrid::LoadTitles() {}

// ------------------------------------------------------------------ texts

QString TQXColGrid::GridText(const QString &key, const QString &defaultText) const
{
    // Shared grid texts use an empty section name, while GridTitle uses the class name as its
    // section.
    return m_resources ? m_resources->GetText(QString(), key, defaultText) : defaultText;
}

QString TQXColGrid::GridTitle(const QString &key, const QString &defaultText) const
{
    return m_resources ? m_resources->GetText(ClassName(), key, defaultText) : defaultText;
}

QString TQXColGrid::TitleKey(int index) const
{
    // For example, class TQXFooGrid with index 3 gives "TQXFooGrid_GridTitle(3)".
    return QStringLiteral("%1_GridTitle(%2)").arg(ClassName()).arg(index);
}

void TQXColGrid::LoadColumnTitles(const QStringList &defaults)
{
    // The loop stops at the shorter of the data column count and the defaults list; columns beyond
    // it keep their titles.
    for (int i = 0; i < DataColCount() && i < defaults.size(); ++i)
        SetColumnTitle(i, GridTitle(TitleKey(i), defaults[i]));
}

// ------------------------------------------------------------------ overridable hooks

qint16 TQXColGrid::RowTrend(int) { return 0; }
void TQXColGrid::CellDoubleClicked(int, int) {}
void TQXColGrid::RowSelected(int) {}
void TQXColGrid::UpdateDirtyRow(int) {}
void TQXColGrid::FrameFlushed() {}
std::optional<QFont> TQXColGrid::CellFontOf(int, int) { return std::nullopt; }
QVariant TQXColGrid::CellDecoration(int, int) { return {}; }
void TQXColGrid::PaintCellOverlay(QPainter &, const QRect &, int, int) {}

std::optional<QColor> TQXColGrid::CellTextColor(int dataRow, int dataCol)
{
    // A colour is given only for flicker. With flicker off, in a non-flicker column or for a
    // negative row, the default colour applies.
    if (!FlickerActive || !Column(dataCol).IsFlicker || dataRow < 0)
        return std::nullopt;
    // RowTrend picks the colour: -1 gives the down colour, 1 the up colour, 100 the disabled text
    // colour, and anything else none. The base RowTrend returns 0, so without an override no cell
    // is coloured.
    switch (RowTrend(dataRow)) {
    case -1:
        return FlickerDownColor;
    case 1:
        return FlickerUpColor;
    case 100:
        return QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
    default:
        return std::nullopt;
    }
}

// ------------------------------------------------------------------ rows and selection

void TQXColGrid::onCurrentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // Moving within the same row, or to no cell, does not count as a new selection.
    if (!current.isValid() || (previous.isValid() && previous.row() == current.row()))
        return;
    // The blank spare row is never reported to RowSelected.
    if (current.row() < m_dataRows)
        RowSelected(current.row());
}

void TQXColGrid::SetCurrentDataRow(int dataRow)
{
    if (dataRow < 0 || dataRow >= int(m_rows.size()))
        return;
    // The current column is kept, or column 0 when there is none, and the whole row is selected;
    // onCurrentChanged then reports the row.
    const QModelIndex index = m_model.index(dataRow, std::max(currentIndex().column(), 0));
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

int TQXColGrid::CurrentDataRow() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.row() : -1;
}

QString TQXColGrid::currentKey() const
{
    return RowKey(CurrentDataRow());
}

int TQXColGrid::restoreCurrentKey(const QString &key)
{
    const int row = RowOfKey(key);
    if (row < 0)
        return -1;
    // Signals are blocked so that restoring the row after a rebuild does not call RowSelected. The
    // view is not told about the change either, so the viewport is repainted by hand.
    const QSignalBlocker block(selectionModel());
    const QModelIndex index = m_model.index(row, 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    viewport()->update();
    return row;
}

// ------------------------------------------------------------------ coalesced updates

void TQXColGrid::queueRow(int dataRow)
{
    // Expects dataRow in range. The queued flag keeps each row in m_queue only once, however often
    // it is marked.
    TRow &r = m_rows[size_t(dataRow)];
    if (!r.queued) {
        r.queued = true;
        m_queue.push_back(dataRow);
    }
    // A refresh is requested on every call; flushFrame then works through the queue.
    RequestRefresh();
}

void TQXColGrid::MarkRowDirty(int dataRow)
{
    if (dataRow < 0 || dataRow >= int(m_rows.size()))
        return;
    m_rows[size_t(dataRow)].dirty = true;
    queueRow(dataRow);
}

void TQXColGrid::InvalidateCell(int dataCol, int dataRow)
{
    if (dataRow < 0 || dataRow >= int(m_rows.size()) || dataCol < 0 || dataCol >= GridColCount())
        return;
    // The whole cell is marked for repaint at the next flush.
    m_rows[size_t(dataRow)].repaintCols |= columnBit(dataCol);
    queueRow(dataRow);
}

void TQXColGrid::InvalidateCellText(int dataCol, int dataRow)
{
    if (dataRow < 0 || dataRow >= int(m_rows.size()) || dataCol < 0 || dataCol >= GridColCount())
        return;
    // Marks the cell's text so that the next flush repaints only the span of its glyphs, for a
    // colour change that kept the characters.
    m_rows[size_t(dataRow)].textCols |= columnBit(dataCol);
    queueRow(dataRow);
}

bool TQXColGrid::TextColourMarked(int) const
{
    // Returning false makes every ordinary text change repaint its whole cell; only a column
    // reported here takes the glyph-span path.
    return false;
}

std::optional<QRect> TQXColGrid::textChangeRect(int dataRow, int dataCol, const QString &was, const QString &now,
                                                bool whole)
{
    // No rect means the caller repaints the whole cell. That happens for columns 63 and up, for
    // columns without a colour mark unless whole is set, for decorated cells and, below, for cells
    // out of sight.
    if (dataCol >= 63 || (!whole && !TextColourMarked(dataCol)) || CellDecoration(dataRow, dataCol).isValid())
        return std::nullopt;
    const QRect cell = visualRect(m_model.index(dataRow, dataCol));
    if (cell.isEmpty())
        return std::nullopt;
    TFastText &fast = cellFastText(dataRow, dataCol);
    // As paintCellFast draws it: a text too wide for the cell is elided the platform's way.
    const QRectF textRect = cellTextRect(cell);
    const std::optional<qreal> wasWidth = fast.GlyphWidth(was), nowWidth = fast.GlyphWidth(now);
    // Widths the fast text cannot give, or texts too wide to draw unelided, fall back to the whole
    // cell, because elided drawing does not match glyph spans.
    if (!wasWidth || !nowWidth || *wasWidth > textRect.width() || *nowWidth > textRect.width())
        return std::nullopt;
    const Qt::Alignment alignment = Column(dataCol).Alignment;
    const QPointF wasAt = fast.Origin(textRect, alignment, *wasWidth), nowAt = fast.Origin(textRect, alignment, *nowWidth);
    // With whole set, the span covers both the old and the new text; otherwise ChangedColumns
    // narrows it to the changed characters. For example, old text at x 10..40 and new text at
    // 5..40 give a whole span of 5..40.
    auto [from, to] = whole ? std::pair<qreal, qreal>(std::min(wasAt.x(), nowAt.x()),
                                                      std::max(wasAt.x() + *wasWidth, nowAt.x() + *nowWidth))
                            : fast.ChangedColumns(was, wasAt.x(), now, nowAt.x());
    const std::optional<QRect> changed = fast.ChangeRect(from, to, nowAt.y(), was, now);
    if (!changed)
        return std::nullopt;
    // The rect is clipped to the cell; an empty result means nothing visible changed.
    return *changed & cell;
}

void TQXColGrid::collectTextChange(int dataRow, int dataCol, const QString &was, const QString &now, bool whole)
{
    TRow &r = m_rows[size_t(dataRow)];
    const quint64 bit = columnBit(dataCol);
    // The text mark is used up here whether or not a rect results, so flushFrame does not handle
    // it a second time.
    r.textCols &= ~bit;
    // A cell that is already repainted whole needs no glyph rect.
    if (r.repaintCols & bit)
        return;
    const std::optional<QRect> rect = textChangeRect(dataRow, dataCol, was, now, whole);
    if (!rect)
        r.repaintCols |= bit;
    else if (!rect->isEmpty())
        m_textChanges.push_back({dataRow, dataCol, *rect});
}

void TQXColGrid::refreshRow(int dataRow)
{
    // The flag is cleared before the hook runs, so reading this row inside UpdateDirtyRow, through
    // GetCell or data, does not recurse.
    m_rows[size_t(dataRow)].dirty = false;
    ++m_rebuildDepth; // the caller tells the view
    UpdateDirtyRow(dataRow);
    --m_rebuildDepth;
}

void TQXColGrid::flushFrame()
{
    // Rows in sight are rewritten now; the others when they are shown or read (a grid on
    // a page not shown has none in sight).
    if (!isVisible()) {
        // A hidden grid drops its queue and marks. Its rows stay dirty, so they are rewritten when
        // shown or read.
        for (int row : m_queue)
            if (row < int(m_rows.size())) {
                m_rows[size_t(row)].queued = false;
                m_rows[size_t(row)].repaintCols = m_rows[size_t(row)].textCols = 0;
            }
        m_queue.clear();
        return;
    }
    // The visible row span: rowAt gives -1 below the last row, and then every row to the end
    // counts.
    const int first = std::max(rowAt(0), 0);
    int last = rowAt(viewport()->height() - 1);
    if (last < 0)
        last = int(m_rows.size()) - 1;
    std::vector<int> rows;
    // The queue is swapped out, so rows queued while this flush rewrites others wait in a fresh
    // queue for the next beat.
    rows.swap(m_queue);
    // Sorting lets neighbouring rows merge into runs and lets text changes be found with
    // lower_bound.
    std::sort(rows.begin(), rows.end());
    std::vector<quint64> masks(rows.size(), 0);
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i] >= int(m_rows.size()))
            continue;
        TRow &r = m_rows[size_t(rows[i])];
        r.queued = false;
        // Only rows in sight are rewritten and record masks; rows out of sight keep their dirty
        // flag and are rewritten when painted.
        if (rows[i] >= first && rows[i] <= last) {
            if (r.dirty) {
                m_collecting = &r;
                refreshRow(rows[i]);
                m_collecting = nullptr;
            }
            // Texts to paint again in a new colour that kept their characters.
            for (int col = 0; r.textCols && col < std::min(GridColCount(), 63); ++col)
                if (r.textCols & columnBit(col))
                    collectTextChange(rows[i], col, r.cells[size_t(col)], r.cells[size_t(col)], true);
            masks[i] = r.repaintCols;
        }
        // Marks are cleared for every flushed row, in sight or not; a row that scrolls into view
        // is painted afresh anyway.
        r.repaintCols = r.textCols = 0;
    }
    // Only the changed cells are painted again: per column, runs of neighbouring rows.
    for (int col = 0; col < GridColCount(); ++col) {
        const quint64 bit = columnBit(col);
        for (size_t i = 0; i < rows.size();) {
            if (!(masks[i] & bit)) {
                ++i;
                continue;
            }
            size_t j = i;
            // For example, rows 4, 5 and 6 all marked in column 2 give one rect from row 4's cell
            // to row 6's, while rows 4 and 6 alone give two.
            while (j + 1 < rows.size() && (masks[j + 1] & bit) && rows[j + 1] == rows[j] + 1)
                ++j;
            const QRect top = visualRect(m_model.index(rows[i], col));
            const QRect bottom = visualRect(m_model.index(rows[j], col));
            viewport()->update(top.united(bottom));
            i = j + 1;
        }
    }
    // And the changed characters of texts whose cells are not painted whole.
    QRegion texts;
    for (const TTextChange &c : m_textChanges) {
        // Each change's row was rewritten in this flush, so it is in rows. A change whose cell is
        // already repainted whole is skipped.
        const auto at = std::lower_bound(rows.begin(), rows.end(), c.row);
        if (at == rows.end() || !(masks[size_t(at - rows.begin())] & columnBit(c.col)))
            texts += c.rect;
    }
    m_textChanges.clear();
    if (!texts.isEmpty())
        viewport()->update(texts);
}

void TQXColGrid::ApplyPendingRows()
{
    bool changed = false;
    // Every dirty row is rewritten, in sight or not, so all cells are current afterwards.
    for (int row = 0; row < int(m_rows.size()); ++row) {
        TRow &r = m_rows[size_t(row)];
        if (r.dirty) {
            m_collecting = &r;
            refreshRow(row);
            m_collecting = nullptr;
        }
        changed = changed || r.repaintCols != 0 || r.textCols != 0;
        r.queued = false;
        r.repaintCols = r.textCols = 0;
    }
    changed = changed || !m_textChanges.empty();
    m_textChanges.clear();
    m_queue.clear();
    // Nothing is left queued, so a pending refresh request is cancelled.
    CancelRefresh();
    // One full repaint replaces the per-cell rects.
    if (changed)
        viewport()->update();
    // FrameFlushed runs after each flush, both here and from OnRefreshBeat.
    FrameFlushed();
}

void TQXColGrid::OnRefreshBeat()
{
    flushFrame();
    FrameFlushed();
}

TFastText &TQXColGrid::fastText(const QFont &font)
{
    for (const auto &t : m_fastTexts)
        if (t->Font() == font)
            return *t;
    // At most nine fonts are kept: with nine already cached, the oldest is dropped before the new
    // one is added.
    if (m_fastTexts.size() > 8)
        m_fastTexts.erase(m_fastTexts.begin());
    m_fastTexts.push_back(std::make_unique<TFastText>(font));
    return *m_fastTexts.back();
}

TFastText &TQXColGrid::cellFastText(int dataRow, int dataCol)
{
    const std::optional<QFont> cellFont = CellFontOf(dataRow, dataCol);
    // The font is chosen the same way as data's FontRole, so measuring matches drawing.
    return fastText(cellFont ? *cellFont : m_cellFont);
}

bool TQXColGrid::paintCellFast(QPainter &painter, const QStyleOptionViewItem &option, int dataRow, int dataCol)
{
    // Returning false hands the cell to the standard delegate; that happens for out-of-range
    // indexes and decorated cells.
    if (dataRow >= int(m_rows.size()) || dataCol >= GridColCount() || CellDecoration(dataRow, dataCol).isValid())
        return false;
    if (m_rows[size_t(dataRow)].dirty)
        refreshRow(dataRow);
    const QString &text = m_rows[size_t(dataRow)].cells[size_t(dataCol)];
    TFastText &fast = cellFastText(dataRow, dataCol);
    const QRect textRect = cellTextRect(option.rect);
    // A text wider than the cell takes the standard path so that it gets elided.
    if (fast.Width(text) > textRect.width())
        return false; // elided the platform's way
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
    // Only selected cells are filled here; unselected ones get no fill.
    if (selected)
        painter.fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
    const std::optional<QColor> colour = CellTextColor(dataRow, dataCol);
    // A flicker colour overrides even the selected text colour, as initStyleOption also ensures.
    painter.setPen(colour ? *colour : option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    // When paintCellsOnly has set m_paintColumns, drawing is limited to the pixel columns that the
    // region reaches.
    fast.Draw(painter, textRect, Column(dataCol).Alignment, text, m_paintColumns);
    return true;
}

void TQXColGrid::paintEvent(QPaintEvent *event)
{
    ++m_paintCount;
    // The table view paints the region only when the cells-only path refuses it.
    if (!paintCellsOnly(event->region()))
        QTableView::paintEvent(event);
}

bool TQXColGrid::paintCellsOnly(const QRegion &region)
{
    // The table view handles an empty region, and any grid style other than solid lines, since
    // this path draws only solid lines.
    if (region.isEmpty() || gridStyle() != Qt::SolidLine)
        return false;
    QHeaderView &rows = *verticalHeader(), &cols = *horizontalHeader();
    // The cells the region meets, each once (text drawn twice over itself would darken),
    // and the visual rows and columns of each part; a part beyond the last row or column,
    // or over a hidden one, is left to the table view.
    struct TCell {
        int v, h;          // visual row and column
        int left, right;   // the columns of it the region reaches
        bool operator<(const TCell &o) const { return std::tie(v, h) < std::tie(o.v, o.h); }
        bool operator==(const TCell &o) const { return v == o.v && h == o.h; }
    };
    std::vector<TCell> cells;
    struct TPart {
        QRect rect;
        int top, bottom, left, right; // visual indexes
    };
    std::vector<TPart> parts;
    for (const QRect &r : region) {
        const int top = rows.visualIndexAt(r.top()), bottom = rows.visualIndexAt(r.bottom());
        const int left = cols.visualIndexAt(r.left()), right = cols.visualIndexAt(r.right());
        // Any part beyond the last row or column goes to the table view, which paints the empty
        // area there.
        if (top < 0 || bottom < 0 || left < 0 || right < 0)
            return false;
        for (int v = top; v <= bottom; ++v)
            if (rows.isSectionHidden(rows.logicalIndex(v)))
                return false;
        for (int v = left; v <= right; ++v)
            if (cols.isSectionHidden(cols.logicalIndex(v)))
                return false;
        for (int h = left; h <= right; ++h) {
            const int x = cols.sectionViewportPosition(cols.logicalIndex(h));
            // These are the pixel columns of this rect inside section h. For example, a rect at x
            // 10..30 over a column at x 0 with width 20 gives 10..19.
            const int from = std::max(r.left(), x), to = std::min(r.right(), x + cols.sectionSize(cols.logicalIndex(h)) - 1);
            for (int v = top; v <= bottom; ++v)
                cells.push_back({v, h, from, to});
        }
        parts.push_back({r, top, bottom, left, right});
    }
    // Each cell once, with the columns all the parts reach in it.
    std::sort(cells.begin(), cells.end());
    size_t kept = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
        // After sorting, equal cells are adjacent and merge into one with the widest span. For
        // example, spans 10..20 and 15..40 in the same cell become 10..40.
        if (kept > 0 && cells[kept - 1] == cells[i]) {
            cells[kept - 1].left = std::min(cells[kept - 1].left, cells[i].left);
            cells[kept - 1].right = std::max(cells[kept - 1].right, cells[i].right);
        } else {
            cells[kept++] = cells[i];
        }
    }
    cells.resize(kept);

    // Each cell with the state the table view gives it.
    QStyleOptionViewItem base;
    initViewItemOption(&base);
    const QModelIndex current = currentIndex();
    // Focus is drawn only on the current cell, and only while the table or its viewport has focus.
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    const bool alternate = alternatingRowColors();
    QPainter painter(viewport());
    for (const TCell &cell : cells) {
        const int v = cell.v;
        const QModelIndex index = m_model.index(rows.logicalIndex(v), cols.logicalIndex(cell.h));
        QStyleOptionViewItem option = base;
        option.rect = visualRect(index);
        if (selectionModel()->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (option.state & QStyle::State_Enabled) {
            const bool enabled = m_model.flags(index) & Qt::ItemIsEnabled;
            if (!enabled)
                option.state &= ~QStyle::State_Enabled;
            option.palette.setCurrentColorGroup(enabled ? QPalette::Normal : QPalette::Disabled);
        }
        if (focus && index == current)
            option.state |= QStyle::State_HasFocus;
        // Alternate rows are chosen by visual row index.
        if (alternate && v % 2)
            option.features |= QStyleOptionViewItem::Alternate;
        // The row's panel paints only under a selected or alternate row.
        if (option.state & QStyle::State_Selected || option.features & QStyleOptionViewItem::Alternate)
            style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &option, &painter, this);
        // Tells paintCellFast which pixel columns to draw, so text reached by two parts is drawn
        // once; it is cleared after the loop.
        m_paintColumns = {cell.left, cell.right + 1};
        m_delegate.paint(&painter, option, index);
    }
    m_paintColumns.reset();
    // The grid lines at the cells' bottom and right edges, across each part.
    if (showGrid()) {
        const QColor grid = QColor::fromRgba(QRgb(style()->styleHint(QStyle::SH_Table_GridLineColor, &base, this)));
        for (const TPart &part : parts) {
            for (int v = part.top; v <= part.bottom; ++v) {
                const int row = rows.logicalIndex(v);
                // A 1-pixel line at each row's bottom edge, across the part's width.
                painter.fillRect(QRect(part.rect.left(), rowViewportPosition(row) + rowHeight(row) - 1, part.rect.width(), 1), grid);
            }
            for (int h = part.left; h <= part.right; ++h) {
                const int col = cols.logicalIndex(h);
                // A 1-pixel line at each column's right edge, down the part's height.
                painter.fillRect(QRect(columnViewportPosition(col) + columnWidth(col) - 1, part.rect.top(), 1, part.rect.height()), grid);
            }
        }
    }
    // m_paintCount counts every paint, while this counts only those taken by the cells-only path.
    ++m_cellsOnlyPaints;
    return true;
}

// ------------------------------------------------------------------ copying and export

QStringList TQXColGrid::visibleTitles() const
{
    QStringList titles;
    for (int c = 0; c < GridColCount(); ++c)
        if (!isColumnHidden(c))
            titles << m_columns[size_t(c)].Title;
    return titles;
}

QString TQXColGrid::CopySelection()
{
    // Pending rows are rewritten first so the copied texts are current.
    ApplyPendingRows();
    QList<int> rows;
    if (selectionMode() == QAbstractItemView::NoSelection) {
        // A grid without visible selection copies all of its rows.
        for (int r = 0; r < m_dataRows; ++r)
            rows << r;
    } else {
        for (const QModelIndex &i : selectionModel()->selectedRows())
            if (i.row() < m_dataRows)
                rows << i.row();
        // With nothing selected, the current data row is copied on its own.
        if (rows.isEmpty() && CurrentDataRow() >= 0 && CurrentDataRow() < m_dataRows)
            rows << CurrentDataRow();
    }
    // Selected rows come back in no set order; sorting copies them top to bottom.
    std::sort(rows.begin(), rows.end());
    // The first line holds the visible titles, tab-separated; hidden columns are left out
    // throughout.
    QStringList lines{visibleTitles().join(QLatin1Char('\t'))};
    for (int r : rows) {
        QStringList cells;
        for (int c = 0; c < GridColCount(); ++c)
            if (!isColumnHidden(c))
                cells << TabCellText(m_rows[size_t(r)].cells[size_t(c)]);
        lines << cells.join(QLatin1Char('\t'));
    }
    // Every line ends with a newline, the last one included. The text is returned even when there
    // is no clipboard.
    const QString text = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    if (QClipboard *clipboard = QApplication::clipboard())
        clipboard->setText(text);
    return text;
}

bool TQXColGrid::ExportCsv(const QString &fileName, QString *error)
{
    ApplyPendingRows();
    // All data rows are exported, whatever the selection; hidden columns are left out.
    QStringList lines{CsvLine(visibleTitles())};
    for (int r = 0; r < m_dataRows; ++r) {
        QStringList cells;
        for (int c = 0; c < GridColCount(); ++c)
            if (!isColumnHidden(c))
                cells << m_rows[size_t(r)].cells[size_t(c)];
        lines << CsvLine(cells);
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // export leaves any old file in place.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // A byte-order mark lets spreadsheet programs read the UTF-8 text.
    file.write("\xEF\xBB\xBF");
    // Lines end with CRLF, and one more follows the last line.
    file.write(lines.join(QStringLiteral("\r\n")).toUtf8());
    file.write("\r\n");
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

QString TQXColGrid::exportCsvInteractive()
{
    const QString file = QFileDialog::getSaveFileName(
        this, GridText(QStringLiteral("GridExportCsv"), QStringLiteral("导出为 CSV...")), ClassName() + QStringLiteral(".csv"),
        QStringLiteral("CSV (*.csv)"));
    // An empty name means the dialog was cancelled.
    if (file.isEmpty())
        return {};
    QString error;
    // A failure is shown to the user, but the chosen name is still returned.
    if (!ExportCsv(file, &error))
        QMessageBox::warning(this, GridText(QStringLiteral("GridExportCsv"), QStringLiteral("导出为 CSV...")), error);
    return file;
}

void TQXColGrid::keyPressEvent(QKeyEvent *event)
{
    // Copy keys are taken here so that they copy whole rows with titles, the same as the menu
    // action.
    if (event->matches(QKeySequence::Copy)) {
        CopySelection();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void TQXColGrid::contextMenuEvent(QContextMenuEvent *event)
{
    // The menu opens at the event's global position for every context-menu request the grid gets.
    m_menu->popup(event->globalPos());
    event->accept();
}
