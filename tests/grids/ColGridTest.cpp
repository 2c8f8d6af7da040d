// The column grid base as a person uses it: shape in data coordinates, double-clicks and
// row changes, trend colours, titles from the language texts, copying and CSV export;
// and the shared texts (lots, CSV cells).
#include "foundation/SYSResources.h"
#include "grids/ColGrid.h"
#include "uikit/FastText.h"
#include "grids/GridEvents.h"
#include "support/DeskFixture.h"
#include "grids/GridFormat.h"
#include "support/Screens.h"
#include "support/TestSupport.h"
#include "support/UiDriving.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A grid that records what the base hands to the overridable operations.
class TProbeGrid : public TQXColGrid
{
    Q_OBJECT
public:
    qint16 Trend = 0;
    QList<QPair<int, int>> DoubleClicks;
    QList<int> Selections;

    QList<int> Rewritten;
    int Version = 0; // what UpdateDirtyRow writes into column 0

    qint16 RowTrend(int) override { return Trend; }
    void UpdateDirtyRow(int row) override
    {
        Rewritten << row;
        SetCell(0, row, QString::number(Version));
    }
    void CellDoubleClicked(int row, int col) override { DoubleClicks << qMakePair(row, col); }
    void RowSelected(int row) override { Selections << row; }
    // A rebuild of one column's cells (the column is fitted at its end).
    void RebuildColumn(const QStringList &texts)
    {
        beginRebuild();
        SetDataRowCount(int(texts.size()));
        for (int r = 0; r < int(texts.size()); ++r)
            SetCell(0, r, texts[r]);
        endRebuild();
    }
};

using testsupport::CellCentre;
using testsupport::DoubleClick;
using testsupport::DoubleClickCell;

// Three rows of awkward texts: separators, quotes, a line break, formulas and numbers.
void fillSample(TQXColGrid &grid)
{
    grid.SetDataColCount(3);
    grid.SetColumnTitle(0, "订单");
    grid.SetColumnTitle(1, "Name, full");
    grid.SetColumnTitle(2, "Value");
    grid.SetDataRowCount(3);
    const char *cells[3][3] = {{"A1", "plain", "1,234.50"}, {"A2", "say \"hi\"", "-12.50"}, {"A3", "=HYPERLINK(1)", "two\nlines"}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            grid.SetCell(c, r, QString::fromUtf8(cells[r][c]));
}

} // namespace

TEST(ColGrid, ShapeInDataCoordinates)
{
    TProbeGrid grid;
    EXPECT_EQ(grid.GridColCount(), 12) << "twelve columns until DataColCount is written";
    EXPECT_EQ(grid.GridRowCount(), 2) << "the header and one blank row";
    EXPECT_TRUE(grid.ReadOnly());
    grid.SetDataColCount(4);
    grid.SetDataRowCount(5);
    EXPECT_EQ(grid.GridRowCount(), 6);
    EXPECT_EQ(grid.model()->rowCount(), 5);
    grid.SetDataRowCount(0);
    EXPECT_EQ(grid.GridRowCount(), 2);
    EXPECT_EQ(grid.model()->rowCount(), 1);
    grid.SetDataColCount(0);
    EXPECT_EQ(grid.GridColCount(), 1);
    EXPECT_EQ(grid.model()->columnCount(), 1);

    grid.SetDataColCount(3);
    grid.SetDataRowCount(2);
    grid.SetCell(2, 1, "x");
    EXPECT_EQ(grid.GetCell(2, 1), "x");
    EXPECT_EQ(grid.model()->data(grid.model()->index(1, 2)).toString(), "x");
    grid.ClearRows();
    EXPECT_EQ(grid.DataRowCount(), 0);
    EXPECT_EQ(grid.GetCell(2, 0), "") << "the blank row is empty";
    EXPECT_FALSE(grid.model()->flags(grid.model()->index(0, 0)) & Qt::ItemIsEditable);
}

TEST(ColGrid, DoubleClicksAndRowChanges)
{
    TProbeGrid grid;
    grid.SetDataColCount(3);
    grid.resize(300, 200);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));

    // An empty grid: selecting its blank row selects nothing; a double-click reports row 0.
    grid.SetCurrentDataRow(0);
    EXPECT_TRUE(grid.Selections.isEmpty());
    DoubleClickCell(grid, 0, 1);
    ASSERT_EQ(grid.DoubleClicks.size(), 1);
    EXPECT_EQ(grid.DoubleClicks[0], qMakePair(0, 1));

    grid.SetDataRowCount(3);
    grid.DoubleClicks.clear();
    DoubleClickCell(grid, 2, 0);
    ASSERT_EQ(grid.DoubleClicks.size(), 1);
    EXPECT_EQ(grid.DoubleClicks[0], qMakePair(2, 0)) << "the first data column is column 0";
    EXPECT_EQ(grid.Selections.back(), 2) << "the click moved the current row";

    // The header is not a data row.
    grid.DoubleClicks.clear();
    DoubleClick(grid.horizontalHeader()->viewport(), QPoint(20, 5));
    EXPECT_TRUE(grid.DoubleClicks.isEmpty());

    // The keyboard moves the current row too.
    grid.setFocus();
    QTest::keyClick(&grid, Qt::Key_Up);
    EXPECT_EQ(grid.Selections.back(), 1);
}

TEST(ColGrid, TrendColours)
{
    TProbeGrid grid;
    grid.ApplyStyle();
    grid.SetDataColCount(2);
    grid.SetDataRowCount(1);
    grid.SetColumnFlicker(1, true);
    const auto colour = [&](int col) { return grid.model()->data(grid.model()->index(0, col), Qt::ForegroundRole); };
    struct Case { bool active; qint16 trend; int col; QVariant expected; } cases[] = {
        {false, -1, 1, QVariant()},
        {false, 1, 1, QVariant()},
        {true, -1, 1, QColor(0, 128, 0)},
        {true, 1, 1, QColor(255, 0, 0)},
        {true, 100, 1, QApplication::palette().color(QPalette::Disabled, QPalette::WindowText)},
        {true, 0, 1, QVariant()},
        {true, 1, 0, QVariant()},
    };
    for (const Case &c : cases) {
        grid.FlickerActive = c.active;
        grid.Trend = c.trend;
        EXPECT_EQ(colour(c.col), c.expected) << "active " << c.active << " trend " << c.trend << " col " << c.col;
    }
}

TEST(ColGrid, TitlesFromTheLanguageTexts)
{
    TProbeGrid grid;
    grid.SetDataColCount(2);
    EXPECT_EQ(grid.GridTitle("Key", "默认"), "默认") << "no text table: the default";
    EXPECT_EQ(grid.GridText("Sell", "卖出"), "卖出");
    TSYSResources texts;
    texts.SetText("TProbeGrid", "TProbeGrid_GridTitle(1)", true, "Second");
    grid.SetResources(&texts);
    EXPECT_EQ(grid.ClassName(), "TProbeGrid");
    EXPECT_EQ(grid.TitleKey(1), "TProbeGrid_GridTitle(1)");
    grid.LoadColumnTitles({"first", "second"});
    EXPECT_EQ(grid.model()->headerData(0, Qt::Horizontal).toString(), "first");
    EXPECT_EQ(grid.model()->headerData(1, Qt::Horizontal).toString(), "Second");
    EXPECT_EQ(grid.GridText("Sell", "x"), "卖出") << "the shared word from the built-in table";
    EXPECT_EQ(grid.ContextMenu()->actions().at(0)->text(), "复制");
}

TEST(ColGrid, CopiesSelectedRowsAsTabSeparatedText)
{
    TProbeGrid grid;
    fillSample(grid);
    grid.resize(400, 200);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, CellCentre(grid, 0, 0));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::ControlModifier, CellCentre(grid, 2, 0));
    QApplication::clipboard()->clear();
    grid.setFocus();
    QTest::keySequence(&grid, QKeySequence::Copy);
    const QString expected = "订单\tName, full\tValue\nA1\tplain\t1,234.50\nA3\t=HYPERLINK(1)\ttwo lines\n";
    EXPECT_EQ(QApplication::clipboard()->text(), expected);
    EXPECT_EQ(grid.CopySelection(), expected);
    testsupport::saveScreen(&grid, "grid_base_selection");

    // Hidden columns are left out, titles included.
    grid.setColumnHidden(1, true);
    EXPECT_EQ(grid.CopySelection(), "订单\tValue\nA1\t1,234.50\nA3\ttwo lines\n");
}

TEST(ColGrid, ExportsAllRowsAsCsv)
{
    TProbeGrid grid;
    fillSample(grid);
    const QString file = testsupport::tempDir() + "/rows.csv";
    QString error;
    ASSERT_TRUE(grid.ExportCsv(file, &error)) << error.toStdString();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << "a byte-order mark for spreadsheet programs";
    EXPECT_EQ(QString::fromUtf8(bytes.mid(3)),
              "订单,\"Name, full\",Value\r\n"
              "A1,plain,\"1,234.50\"\r\n"
              "A2,\"say \"\"hi\"\"\",-12.50\r\n"
              "A3,'=HYPERLINK(1),\"two\nlines\"\r\n");
    EXPECT_FALSE(grid.ExportCsv(testsupport::tempDir() + "/no/such/folder/x.csv", &error));
    EXPECT_FALSE(error.isEmpty());
    const QStringList actions{grid.ContextMenu()->actions().at(0)->objectName(), grid.ContextMenu()->actions().at(1)->objectName()};
    EXPECT_EQ(actions, (QStringList{"actGridCopy", "actGridExportCsv"}));
}

TEST(ColGrid, TickUpdatesAreCoalescedAndRowsOutOfSightWait)
{
    TProbeGrid grid;
    grid.SetDataColCount(2);
    grid.SetDataRowCount(100);
    grid.resize(200, 150); // a few rows in sight
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    const quint64 paintsBefore = grid.PaintCount();
    // Many updates of a row in sight and one far below, as a burst of ticks would make.
    for (int i = 1; i <= 500; ++i) {
        grid.Version = i;
        grid.MarkRowDirty(1);
    }
    grid.MarkRowDirty(90);
    EXPECT_TRUE(grid.Rewritten.isEmpty()) << "nothing is written or painted per tick";
    ASSERT_TRUE(testsupport::WaitFor([&] { return !grid.Rewritten.isEmpty(); }, 2000));
    QTest::qWait(2 * kTickRefreshMs);
    EXPECT_EQ(grid.Rewritten, QList<int>{1}) << "one rewrite per refresh; the row out of sight waits";
    EXPECT_LE(grid.PaintCount() - paintsBefore, 3u);
    EXPECT_EQ(grid.model()->data(grid.model()->index(1, 0)).toString(), "500") << "the latest values win";
    // Read (or scrolled into sight), the waiting row is written then.
    EXPECT_EQ(grid.GetCell(0, 90), "500");
    EXPECT_EQ(grid.Rewritten, (QList<int>{1, 90}));

    // On a page not shown no row is in sight: refreshes write nothing until it is shown,
    // and then it shows the latest values.
    grid.hide();
    grid.Rewritten.clear();
    grid.Version = 501;
    grid.MarkRowDirty(1);
    grid.MarkRowDirty(2);
    const quint64 beats = TRefreshClock::Instance().Beats();
    ASSERT_TRUE(testsupport::WaitFor([&] { return TRefreshClock::Instance().Beats() > beats; }, 2000));
    QTest::qWait(kTickRefreshMs);
    EXPECT_TRUE(grid.Rewritten.isEmpty());
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    EXPECT_TRUE(testsupport::WaitFor([&] { return grid.Rewritten.contains(1) && grid.Rewritten.contains(2); }, 2000))
        << "painted with the latest values";
    EXPECT_EQ(grid.model()->data(grid.model()->index(1, 0)).toString(), "501");
}

TEST(GridFormat, LotsShowTwoDecimalsWhereNeeded)
{
    struct Case { double lots; const char *grid; const char *list; } cases[] = {
        {0.05, "0.05", "0.05"}, {0.15, "0.15", "0.15"}, {0.1, "0.1", "0.1"}, {0.3, "0.3", "0.3"},
        {2, "2.0", "2.0"}, {12, "12.0", "12"}, {12.5, "12.5", "12.5"}, {10.25, "10.25", "10.25"},
        {1000, "1000.0", "1,000"}, {0.1 * 3, "0.3", "0.3"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(GridLotsText(c.lots, false), c.grid) << c.lots;
        EXPECT_EQ(ListLotsText(c.lots), c.list) << c.lots;
    }
    EXPECT_EQ(GridLotsText(1234.5, true), "1,234.5");
}

TEST(GridFormat, CsvCellsAndChartlessSymbols)
{
    EXPECT_EQ(CsvLine({"a", "b,c", "\"q\"", "", "-3", "-x", "+1", "@a"}), "a,\"b,c\",\"\"\"q\"\"\",,-3,'-x,'+1,'@a");
    EXPECT_EQ(TabCellText("a\tb\r\nc"), "a b  c");
    // Report figures as numbers a spreadsheet reads.
    const struct { const char *shown, *csv; } numbers[] = {
        {"10,000.00", "10000.00"}, {"(25.00)", "-25.00"}, {"-25.00", "-25.00"}, {"(1,234,567.89)", "-1234567.89"},
        {"1.0851", "1.0851"}, {"0.00", "0.00"}, {"12345", "12345"},
        {"2026.03.02", "2026.03.02"}, {"1,23,4", "1,23,4"}, {"(-5)", "(-5)"}, {"(5", "(5"}, {"DM000042", "DM000042"},
        {"89.99%", "89.99%"}, {"", ""},
    };
    for (const auto &n : numbers)
        EXPECT_EQ(CsvNumberText(n.shown), n.csv) << n.shown;
    for (const char *s : {"USDX", "usdx", "UsdCny"})
        EXPECT_TRUE(IsChartlessSymbol(s)) << s;
    for (const char *s : {"EURUSD", "USDXX", ""})
        EXPECT_FALSE(IsChartlessSymbol(s)) << s;
}

// Ticks repaint the cells they change (each part of the paint one cell): the grid shows
// what a whole paint of it shows, with a selected row that has the focus, a cell whose text
// is too wide (elided the platform's way) and the desk's style.
TEST(ColGrid, ChangedCellsRepaintAsAWholePaintShowsThem)
{
    TProbeGrid grid;
    grid.ApplyStyle();
    grid.SetDataColCount(3);
    grid.SetDataRowCount(12);
    for (int r = 0; r < 12; ++r)
        for (int c = 0; c < 3; ++c)
            grid.SetCell(c, r, QStringLiteral("%1.%2").arg(r).arg(c));
    grid.resize(320, 260);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    grid.setColumnWidth(0, 60);
    grid.selectRow(2);
    grid.setFocus();
    QTest::qWait(2 * kTickRefreshMs);
    const auto shown = [&] {
        QCoreApplication::processEvents();
        return grid.screen()->grabWindow(grid.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    const auto whole = [&] { return grid.grab().toImage().convertToFormat(QImage::Format_RGB32); };
    for (const int version : {7, 123456789}) { // the second too wide for its column
        const quint64 cellPaints = grid.CellsOnlyPaintCount();
        grid.Version = version;
        for (const int row : {1, 2, 5})
            grid.MarkRowDirty(row);
        ASSERT_TRUE(testsupport::WaitFor([&] { return grid.CellsOnlyPaintCount() > cellPaints; }, 2000)) << version;
        EXPECT_EQ(grid.GetCell(0, 2), QString::number(version));
        EXPECT_EQ(shown(), whole()) << version;
    }
}

// A grid of texts that a test writes row by row, in colours that change only where it says.
class TTextGrid : public TQXColGrid
{
public:
    std::vector<QStringList> Texts;
    std::vector<QColor> Colours;
    void UpdateDirtyRow(int row) override
    {
        for (int c = 0; c < int(Texts[size_t(row)].size()); ++c)
            SetCell(c, row, Texts[size_t(row)][c]);
    }
    std::optional<QColor> CellTextColor(int row, int) override { return Colours[size_t(row)]; }
    bool TextColourMarked(int) const override { return true; }
};

// Counts the pixels the paints of a widget cover.
class TPaintedPixels : public QObject
{
public:
    explicit TPaintedPixels(QWidget *w) { w->installEventFilter(this); }
    qint64 Pixels = 0;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            for (const QRect &r : static_cast<QPaintEvent *>(e)->region())
                Pixels += qint64(r.width()) * r.height();
        return false;
    }
};

// A new text in a cell whose colour stays repaints the characters that changed; a new
// colour the text, not the rest of the cell; a text that moves (right or centred, another
// width), one that no longer fits (elided the platform's way) or both at once more: in
// every case the grid then shows what a whole paint of it shows.
TEST(ColGrid, NewTextsRepaintTheCharactersTheyChange)
{
    TTextGrid grid;
    grid.ApplyStyle();
    grid.SetDataColCount(3);
    grid.SetColumnAlignment(0, Qt::AlignLeft);
    grid.SetColumnAlignment(1, Qt::AlignRight);
    grid.SetColumnAlignment(2, Qt::AlignHCenter);
    const int rows = 8;
    grid.SetDataRowCount(rows);
    for (int r = 0; r < rows; ++r) {
        grid.Texts.push_back({"1.08234", "1.08234", "1.08234"});
        grid.Colours.push_back(Qt::white);
        grid.MarkRowDirty(r);
    }
    grid.resize(420, 240);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    for (int c = 0; c < 3; ++c)
        grid.setColumnWidth(c, 110);
    grid.selectRow(3);
    QTest::qWait(2 * kTickRefreshMs);
    const auto shown = [&] {
        QCoreApplication::processEvents();
        return grid.screen()->grabWindow(grid.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    const auto whole = [&] { return grid.grab().toImage().convertToFormat(QImage::Format_RGB32); };
    const int cellArea = 110 * grid.rowHeight(0);
    TPaintedPixels painted(grid.viewport());
    const struct {
        const char *what, *text;
        bool recolour;
        double mostOfCells; // of the changed cells' area
    } steps[] = {
        {"the last digit", "1.08237", false, 0.25},
        {"the last two digits", "1.08251", false, 0.35},
        {"a colour alone", "1.08251", true, 0.8},
        {"a digit and the colour", "1.08259", true, 0.8},
        {"another width", "11.0825", false, 1.0},
        {"too wide", "1,234,567,890.123456789", false, 1.0},
        {"back to a price", "1.08259", false, 1.0},
        {"a middle digit", "1.09259", false, 0.6},
        // Within the rows of the glyphs' ink: a comma reaches below the digits, and what it
        // leaves must be cleared when it goes.
        {"a comma below the line", "1,09259", false, 0.6},
        {"the comma gone", "1.09259", false, 0.6},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        const quint64 paints = grid.CellsOnlyPaintCount();
        painted.Pixels = 0;
        for (int r : {1, 3, 6}) {
            grid.Texts[size_t(r)] = {step.text, step.text, step.text};
            if (step.recolour) {
                grid.Colours[size_t(r)] = grid.Colours[size_t(r)] == QColor(Qt::white) ? QColor(Qt::red) : QColor(Qt::white);
                for (int c = 0; c < 3; ++c)
                    grid.InvalidateCellText(c, r);
            }
            grid.MarkRowDirty(r);
        }
        ASSERT_TRUE(testsupport::WaitFor([&] { return grid.CellsOnlyPaintCount() > paints; }, 2000));
        const QImage screen = shown();
        EXPECT_LE(painted.Pixels, qint64(step.mostOfCells * 9 * cellArea)) << "of " << 9 * cellArea;
        EXPECT_EQ(screen, whole());
    }
}

#include "ColGridTest.moc"

// A rebuild fits each column to its texts: a wider text widens it, and after the font grows
// the same texts are measured again (the widths kept between rebuilds are the font's).
TEST(ColGrid, ColumnsFitTheirTextsAcrossRebuildsAndFontChanges)
{
    TProbeGrid grid;
    grid.SetDataColCount(1);
    grid.SetColumnTitle(0, "V");
    const QString wide = QStringLiteral("1,234,567,890.12345");
    grid.RebuildColumn({"1.0", "2.0", "1.0"});
    const int narrow = grid.columnWidth(0);
    grid.RebuildColumn({"1.0", wide, "1.0"});
    const int fitted = grid.columnWidth(0);
    EXPECT_GT(fitted, narrow);
    EXPECT_GE(fitted, QFontMetrics(grid.CellFont()).horizontalAdvance(wide) + 10);
    grid.SetFontSize(grid.FontSize() * 2);
    grid.RebuildColumn({"1.0", wide, "1.0"});
    EXPECT_GE(grid.columnWidth(0), QFontMetrics(grid.CellFont()).horizontalAdvance(wide) + 10)
        << "the larger font's width, not the one kept for the smaller";
    EXPECT_GT(grid.columnWidth(0), fitted);
}

// The cells' fast text keeps the text it last laid out (a cell is measured, then drawn):
// another text, the same string changed in place, a character the font lacks and a new
// font are each drawn as a text object of their own draws them.
TEST(FastText, ATextMeasuredThenAnotherDrawnIsTheOther)
{
    const QFont font(QStringLiteral("DejaVu Sans"), 11);
    const auto drawn = [&](TFastText &fast, const QString &text) {
        QImage image(160, 24, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setPen(Qt::black);
        fast.Draw(p, QRectF(0, 0, 160, 24), Qt::AlignLeft, text);
        return image;
    };
    const auto fresh = [&](const QString &text, const QFont &f) {
        TFastText own(f);
        return drawn(own, text);
    };
    TFastText fast(font);
    QString price = QStringLiteral("1.08523");
    EXPECT_DOUBLE_EQ(fast.Width(price), TFastText(font).Width(price));
    EXPECT_EQ(drawn(fast, price), fresh(price, font));
    price[6] = u'7'; // in place: the string the text object keeps is another now
    EXPECT_EQ(drawn(fast, price), fresh(QStringLiteral("1.08527"), font));
    EXPECT_NE(drawn(fast, price), fresh(QStringLiteral("1.08523"), font));
    const QString other = QStringLiteral("-12,345.60");
    EXPECT_GT(fast.Width(other), fast.Width(price));
    EXPECT_EQ(drawn(fast, other), fresh(other, font));
    const QString lots = QStringLiteral("1.00 手"); // drawn the ordinary way where the font lacks 手
    EXPECT_EQ(drawn(fast, lots), fresh(lots, font));
    const QFont big(QStringLiteral("DejaVu Sans"), 16);
    fast.SetFont(big);
    EXPECT_EQ(drawn(fast, other), fresh(other, big)) << "a new font lays the same text out again";
    EXPECT_NE(drawn(fast, other), fresh(other, font));
}
