/*
 * Turns a TAccountReportData into a finished report. LoadTemplate picks the folder's template or
 * the built-in one. Render fills it through mustache with the report dates and, for each dataset,
 * its formatted rows, a row count and a total object, and MakeDocument turns the HTML into a
 * QTextDocument. That document is paginated by TPagedReport for print, PDF and JPEG, or flattened
 * by frameText for CSV and plain text, while HTML export writes the filled template itself.
 * TfrmReportPreview shows and exports one rendered report, TfrmReportDesigner re-renders the
 * editor's template after typing pauses, and ShowAccountReport gathers the data and then opens one
 * of the two.
 */
#include "AccountReport.h"

#include "app/AppDM.h"
#include "foundation/AppPaths.h"
#include "foundation/HtmlNesting.h"
#include "foundation/Log.h"
#include "foundation/SYSResources.h"
#include "foundation/ToolsUtils.h"
#include "grids/GridFormat.h"
#include "platform/Platform.h"
#include "records/CustFunds.h"
#include "records/ExactSum.h"
#include "uikit/SaveImage.h"
#include "uikit/UiFonts.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <kainjow/mustache.hpp>

namespace km = kainjow::mustache;

namespace report {

namespace {
// Largest template file LoadTemplate will read (2 MiB); a bigger file is logged and the built-in
// template of the same report is used instead.
constexpr qint64 kMaxTemplateBytes = 2 * 1024 * 1024;

// Mustache works on std::string; toStdString yields UTF-8, so Chinese captions and template text
// pass through unchanged.
std::string utf8(const QString &text)
{
    return text.toStdString();
}

// Money as statements print it: two decimals with thousands separators, a negative amount
// in parentheses.
QString money(double value)
{
    // The magnitude is formatted first and the sign shown only as parentheses, so -25 gives
    // "(25.00)". When a negative amount formats to "0.00", no parentheses are added, so a
    // statement never shows "(0.00)".
    const QString text = FormatAmount(2, false, QString(), std::fabs(value));
    return value < 0 && text != QLatin1String("0.00") ? QLatin1Char('(') + text + QLatin1Char(')') : text;
}

QString dateText(double value, const char *format)
{
    return DateTimeText(QString::fromLatin1(format), QStringLiteral("-"), value);
}

bool isPriceColumn(const QString &name)
{
    // Matched case-insensitively, so "openprice" counts too; cellText prints these with the row's
    // price digits.
    static const QStringList prices{QStringLiteral("OpenPrice"), QStringLiteral("ClosePrice"), QStringLiteral("Stop"),
                                    QStringLiteral("Limit"),     QStringLiteral("LIMIT_"),     QStringLiteral("Price")};
    return prices.contains(name, Qt::CaseInsensitive);
}

bool isCountColumn(const QString &name)
{
    // Integer columns named here print with thousands separators and no decimals instead of a bare
    // integer.
    static const QStringList counts{QStringLiteral("Amount"), QStringLiteral("CloseAmount"), QStringLiteral("Qty"),
                                    QStringLiteral("CloseQty"), QStringLiteral("UnitSize")};
    return counts.contains(name, Qt::CaseInsensitive);
}

// The columns a dataset's total row adds up.
bool isSummed(const QString &name)
{
    // Only these names get a sum in tableData, whatever their type; any other column has no entry
    // in the dataset's _total object.
    static const QStringList summed{QStringLiteral("TradeNum"), QStringLiteral("MTMpl"),  QStringLiteral("Comm"),
                                    QStringLiteral("Prms"),     QStringLiteral("Netpl"),  QStringLiteral("usedMrg"),
                                    QStringLiteral("Amount"),   QStringLiteral("CloseAmount"), QStringLiteral("Qty")};
    return summed.contains(name, Qt::CaseInsensitive);
}

// Picks a cell's text by column type, then by name. A Float TradeNum prints as lots. Price columns
// and dUnit use FormatPrice with the row's digit, but dUnit, and any row without a digit column
// (digit -1), print with up to 15 significant digits. Any other Float prints as money. Example:
// Stop = 0 prints an empty cell, while ClosePrice = 1.23456 with digit 5 goes through FormatPrice.
QString cellText(const TReportTable &table, const std::vector<QVariant> &row, size_t col, int digit)
{
    const TReportColumn &c = table.Columns[col];
    const QString name = QString::fromLatin1(c.Name);
    const QVariant &v = row[col];
    switch (c.Type) {
    case TReportColumnType::Text:
        return v.toString();
    case TReportColumnType::Integer:
        return isCountColumn(name) ? FormatAmount(0, false, QString(), v.toDouble()) : QString::number(v.toLongLong());
    case TReportColumnType::DateTime:
        return dateText(v.toDouble(), "yyyy-mm-dd hh:nn:ss");
    case TReportColumnType::Float: {
        const double x = v.toDouble();
        if (name.compare(QLatin1String("TradeNum"), Qt::CaseInsensitive) == 0)
            return GridLotsText(x, true);
        if (isPriceColumn(name) || name.compare(QLatin1String("dUnit"), Qt::CaseInsensitive) == 0) {
            // The prefix test catches Stop, Limit and LIMIT_; a zero in any of them prints as an
            // empty cell rather than as 0.
            const bool blank = name.startsWith(QLatin1String("Stop"), Qt::CaseInsensitive)
                               || name.startsWith(QLatin1String("Limit"), Qt::CaseInsensitive);
            if (blank && x == 0)
                return {};
            return digit >= 0 && name.compare(QLatin1String("dUnit"), Qt::CaseInsensitive) != 0
                       ? FormatPrice(digit, false, QString(), x)
                       : QString::number(x, 'g', 15);
        }
        return money(x);
    }
    }
    // Reached only for a Type value outside the listed cases, since each case returns.
    return v.toString();
}


// Builds the mustache list for one dataset. Each row object holds every column's display text
// under the column name, plus <col>_date and <col>_short for DateTime columns, and itype_text and
// Fundtype_text when those columns exist. As side effects it adds "<name>_count" and
// "<name>_total" to root; the caller stores the returned list under "<name>".
km::data tableData(const TReportTable &table, km::data &root)
{
    // Column positions are looked up once. A missing column gives -1, and then the per-row digit
    // is -1 and the matching derived text is left out.
    const int digitColumn = table.ColumnIndex(QString::fromLatin1(TAccountReportData::kDigitColumn));
    const int itypeColumn = table.ColumnIndex(QStringLiteral("itype"));
    const int fundTypeColumn = table.ColumnIndex(QStringLiteral("Fundtype"));
    // One accumulator per column, indexed like Columns. Only summed columns are fed, and they get
    // the raw values, so totals do not pick up display rounding.
    std::vector<TExactSum> sums(table.Columns.size());
    km::data rows(km::data::type::list);
    for (const std::vector<QVariant> &row : table.Rows) {
        const int digit = digitColumn >= 0 ? row[size_t(digitColumn)].toInt() : -1;
        km::data item(km::data::type::object);
        for (size_t c = 0; c < table.Columns.size(); ++c) {
            const TReportColumn &column = table.Columns[c];
            const QString name = QString::fromLatin1(column.Name);
            item.set(column.Name, utf8(cellText(table, row, c, digit)));
            if (column.Type == TReportColumnType::DateTime) {
                item.set(utf8(name + QStringLiteral("_date")), utf8(dateText(row[c].toDouble(), "yyyy-mm-dd")));
                item.set(utf8(name + QStringLiteral("_short")), utf8(dateText(row[c].toDouble(), "yyyy-mm-dd hh:nn")));
            }
            if (isSummed(name))
                sums[c].Add(row[c].toDouble());
        }
        if (itypeColumn >= 0)
            item.set("itype_text", row[size_t(itypeColumn)].toInt() == 1 ? "买入" : "卖出");
        if (fundTypeColumn >= 0)
            item.set("Fundtype_text", utf8(FundKindName(row[size_t(fundTypeColumn)].toString())));
        rows.push_back(item);
    }
    km::data total(km::data::type::object);
    for (size_t c = 0; c < table.Columns.size(); ++c) {
        const TReportColumn &column = table.Columns[c];
        if (!isSummed(QString::fromLatin1(column.Name)))
            continue;
        const double sum = sums[c].Value();
        QString text;
        // Totals are formatted like their cells: TradeNum as lots, Integer columns as counts with
        // separators, and everything else as money. For example, Comm values -3 and -2 give
        // "(5.00)".
        if (QLatin1String(column.Name).compare(QLatin1String("TradeNum"), Qt::CaseInsensitive) == 0)
            text = GridLotsText(sum, true);
        else if (column.Type == TReportColumnType::Integer)
            text = FormatAmount(0, false, QString(), sum);
        else
            text = money(sum);
        total.set(column.Name, utf8(text));
    }
    // Keys are built from the table name: a table named Trades yields Trades (set by Render),
    // Trades_count and Trades_total.
    const std::string name = utf8(table.Name);
    root.set(name + "_count", std::to_string(table.Rows.size()));
    root.set(name + "_total", total);
    return rows;
}

} // namespace

QString TemplateFile(const QString &dir, TAccountReportKind kind)
{
    // For example, dir "/cfg" and a report named X give "/cfg/X_cs.dat". Only the ReportName part
    // depends on kind.
    return JoinPath({dir, TAccountReportData::ReportName(kind) + QStringLiteral("_cs.dat")});
}

QString BuiltInTemplate(TAccountReportKind kind)
{
    // Read from the Qt resource tree under :/reports, with the same file name as the folder
    // template. A missing resource yields an empty template.
    QFile file(QStringLiteral(":/reports/%1_cs.dat").arg(TAccountReportData::ReportName(kind)));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString LoadTemplate(const QString &dir, TAccountReportKind kind, bool *fromFile)
{
    // Cleared first so that it reads false on every fallback path.
    if (fromFile)
        *fromFile = false;
    QFile file(TemplateFile(dir, kind));
    // An empty dir never touches the file system. A file that exists but is over
    // kMaxTemplateBytes, or cannot be opened, is logged before the fallback; a missing file falls
    // back silently.
    if (!dir.isEmpty() && file.exists()) {
        if (file.size() <= kMaxTemplateBytes && file.open(QIODevice::ReadOnly)) {
            if (fromFile)
                *fromFile = true;
            return QString::fromUtf8(file.readAll());
        }
        WriteLog(QStringLiteral("Report template %1 cannot be read; the built-in one is used").arg(file.fileName()));
    }
    return BuiltInTemplate(kind);
}

QString Render(const TAccountReportData &data, const QString &templateText, QString *error)
{
    // Parse errors surface here, before any data is prepared; the result is then empty and error
    // holds the library's message.
    km::mustache tmpl(utf8(templateText));
    if (!tmpl.is_valid()) {
        if (error)
            *error = QString::fromStdString(tmpl.error_message());
        return {};
    }
    km::data root(km::data::type::object);
    // Top-level keys are startdt, enddt and printdt (local time at rendering), plus, for each
    // table, its list and the _count and _total keys tableData adds.
    root.set("startdt", utf8(dateText(data.Start(), "yyyy-mm-dd")));
    root.set("enddt", utf8(dateText(data.End(), "yyyy-mm-dd")));
    root.set("printdt", utf8(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
    for (const TReportTable &table : data.Tables())
        root.set(utf8(table.Name), tableData(table, root));
    const std::string html = tmpl.render(root);
    // Checked again after rendering, because the library can record an error while rendering, not
    // only while parsing.
    if (!tmpl.is_valid()) {
        if (error)
            *error = QString::fromStdString(tmpl.error_message());
        return {};
    }
    return QString::fromStdString(html);
}

std::unique_ptr<QTextDocument> MakeDocument(const QString &html)
{
    auto document = std::make_unique<QTextDocument>();
    // Latin text in a Latin face (Chinese falls back to the CJK face): a PDF keeps the
    // text of ids and numbers copyable.
    document->setDefaultFont(UiFont(QStringLiteral("Tahoma"), 9));
    // No document margin: page margins come from the printer setup or from the JPEG layout
    // instead.
    document->setDocumentMargin(0);
    // Nothing is fetched for a report: pictures must come with the program. The page holds
    // the server's data: its nesting is held to what the layout can take.
    document->setHtml(LimitHtmlNesting(html));
    return document;
}

namespace {
// A report laid out for one device and cut into pages of its printable area; the last
// line of every page carries "page / pages".
class TPagedReport
{
public:
    // Works on a clone, so the caller's document keeps its own layout and page size. The clone is
    // laid out against the target device, so fonts are measured at that device's resolution.
    TPagedReport(const QTextDocument &source, QPaintDevice &device, const QSizeF &area)
        : m_document(source.clone())
    {
        m_document->setDocumentMargin(0);
        m_document->documentLayout()->setPaintDevice(&device);
        // The footer band is 1.6 line heights of the default font measured on the device, and the
        // body gets the rest of the printable height. An area 1000 high with a 20-pixel line
        // leaves a footer of 32 and a body of 968.
        m_footer = QFontMetricsF(m_document->defaultFont(), &device).height() * 1.6;
        m_body = QSizeF(area.width(), area.height() - m_footer);
        m_document->setPageSize(m_body);
    }
    // At least one page, so an empty document still paints a page showing "1 / 1".
    int Pages() const { return std::max(1, m_document->pageCount()); }
    // Paints a page with the painter's origin at the top left of the printable area.
    void PaintPage(QPainter &painter, int page) const
    {
        painter.save();
        // Shifting up by whole body heights brings this page's slice of the continuous layout to
        // the top, and the clip keeps the next page's lines out. With a body 968 high, page index
        // 2 shows layout y 1936 to 2904.
        painter.translate(0, -page * m_body.height());
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(0, page * m_body.height(), m_body.width(), m_body.height());
        painter.setClipRect(context.clip);
        m_document->documentLayout()->draw(&painter, context);
        painter.restore();
        // Restored and saved again so the footer is drawn without the page translation and clip,
        // directly below the body band.
        painter.save();
        painter.setFont(m_document->defaultFont());
        painter.setPen(QColor(0x6b, 0x77, 0x85));
        // Right-aligned at the bottom of the footer band, with a 1-based number: index 0 of 3
        // pages shows "1 / 3".
        painter.drawText(QRectF(0, m_body.height(), m_body.width(), m_footer), Qt::AlignRight | Qt::AlignBottom,
                         QStringLiteral("%1 / %2").arg(page + 1).arg(Pages()));
        painter.restore();
    }

private:
    std::unique_ptr<QTextDocument> m_document;
    QSizeF m_body;
    qreal m_footer = 0;
};
} // namespace

void PrintDocument(QTextDocument &document, QPrinter &printer)
{
    // The printer's own margins, not the 2 cm that printing an unpaginated document adds.
    const TPagedReport paged(document, printer, printer.pageLayout().paintRectPixels(printer.resolution()).size());
    QPainter painter(&printer);
    // Opening the painter already starts the first page, so newPage is called only between pages;
    // calling it before the first would add a blank page.
    for (int page = 0; page < paged.Pages(); ++page) {
        if (page > 0)
            printer.newPage();
        paged.PaintPage(painter, page);
    }
}

namespace {
// Flattens a frame into lines, in document order. Each table row becomes one line built by the
// line callback from its cell texts, each non-empty paragraph becomes a one-cell line, and nested
// frames are walked recursively. A cell covered by a merged cell gives an empty string so the
// columns stay aligned. Trailing empty cells are dropped, and a row with no text is skipped.
QString frameText(QTextFrame *frame, const QString &cellSeparator, const std::function<QString(const QStringList &)> &line)
{
    QStringList lines;
    for (QTextFrame::iterator it = frame->begin(); !it.atEnd(); ++it) {
        if (QTextFrame *child = it.currentFrame()) {
            if (auto *table = qobject_cast<QTextTable *>(child)) {
                for (int r = 0; r < table->rows(); ++r) {
                    QStringList cells;
                    for (int c = 0; c < table->columns(); ++c) {
                        const QTextTableCell cell = table->cellAt(r, c);
                        if (cell.column() != c || cell.row() != r) {
                            cells << QString(); // covered by a merged cell
                            continue;
                        }
                        QTextCursor cursor = cell.firstCursorPosition();
                        // Selecting from the cell's first to last position takes all of its
                        // paragraphs. selectedText joins them with U+2029, which is replaced by a
                        // space so the cell stays on one line.
                        cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
                        cells << cursor.selectedText().replace(QChar::ParagraphSeparator, u' ').trimmed();
                    }
                    while (!cells.isEmpty() && cells.last().isEmpty())
                        cells.removeLast();
                    if (!cells.isEmpty())
                        lines << line(cells);
                }
            } else {
                const QString inner = frameText(child, cellSeparator, line);
                if (!inner.isEmpty())
                    lines << inner;
            }
        } else {
            const QString text = it.currentBlock().text().trimmed();
            if (!text.isEmpty())
                lines << line({text});
        }
    }
    return lines.join(u'\n');
}

// Page 0 keeps the chosen name; later pages get a 1-based suffix. "out.jpg" for page 1 becomes
// "out_2.jpg", and "a.b.jpg" for page 2 becomes "a.b_3.jpg".
QString pageFileName(const QString &fileName, int page)
{
    if (page == 0)
        return fileName;
    const QFileInfo info(fileName);
    return JoinPath({info.path(), QStringLiteral("%1_%2.%3").arg(info.completeBaseName()).arg(page + 1).arg(info.suffix())});
}
} // namespace

QString CsvText(QTextDocument &document)
{
    // Figures go out as numbers a spreadsheet reads ("10000.00", "-25.00"), the same values
    // the preview shows as "10,000.00" and "(25.00)".
    return frameText(document.rootFrame(), QStringLiteral(","), [](const QStringList &cells) {
        QStringList numbers;
        numbers.reserve(cells.size());
        for (const QString &cell : cells)
            numbers << CsvNumberText(cell);
        return CsvLine(numbers);
    });
}

QString PlainText(QTextDocument &document)
{
    // Each cell passes through TabCellText before the cells are joined with tabs, one table row
    // per line.
    return frameText(document.rootFrame(), QStringLiteral("\t"), [](const QStringList &cells) {
        QStringList clean;
        for (const QString &c : cells)
            clean << TabCellText(c);
        return clean.join(u'\t');
    });
}

// HTML export writes the filled template unchanged; every other format goes through the document
// MakeDocument builds. PDF is printed into a .part file that is then renamed over the target; the
// other formats go through SaveFileAtomically or SaveImageAtomically.
bool Export(const QString &html, TExportFormat format, const QString &fileName, QString *error)
{
    std::unique_ptr<QTextDocument> document = MakeDocument(html);
    switch (format) {
    case TExportFormat::Pdf: {
        // Same page as the preview dialog's printer (A4, 15 mm margins), so the PDF paginates like
        // the print preview.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        // Printed into a temporary file beside the target, which then replaces it.
        const QString part = fileName + QStringLiteral(".part");
        printer.setOutputFileName(part);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        PrintDocument(*document, printer);
        std::string replaceError;
        // A missing or empty .part counts as a failure, as does a failed rename; the .part is then
        // removed.
        if (!QFileInfo(part).isFile() || QFileInfo(part).size() == 0
            || !vantrel::platform::RenameOver(QFile::encodeName(part).toStdString(),
                                               QFile::encodeName(fileName).toStdString(), replaceError)) {
            QFile::remove(part);
            if (error)
                *error = QStringLiteral("the PDF file could not be written");
            return false;
        }
        return true;
    }
    case TExportFormat::Html:
        return SaveFileAtomically(fileName, html.toUtf8(), error);
    case TExportFormat::Csv:
        // The CSV starts with the UTF-8 byte order mark the header mentions, and each text export
        // ends with a newline.
        return SaveFileAtomically(fileName, QByteArray("\xEF\xBB\xBF") + CsvText(*document).toUtf8() + '\n', error);
    case TExportFormat::Text:
        return SaveFileAtomically(fileName, PlainText(*document).toUtf8() + '\n', error);
    case TExportFormat::Jpeg: {
        // A4 at 96 dots per inch with 15 mm margins, laid out for that resolution.
        const QSize page(794, 1123);
        // 57 pixels is 15 mm at 96 dpi (15 / 25.4 × 96 ≈ 56.7), and 96 / 0.0254 rounds to 3780
        // dots per metre. The printable area is therefore 680 × 1009.
        const qreal margin = 57;
        const int dotsPerMeter = qRound(96 / 0.0254);
        const auto blank = [&] {
            QImage image(page, QImage::Format_RGB32);
            image.setDotsPerMeterX(dotsPerMeter);
            image.setDotsPerMeterY(dotsPerMeter);
            image.fill(Qt::white);
            return image;
        };
        // This image serves only as the layout device, so text is measured at 96 dpi; each page is
        // then painted onto a fresh blank image.
        QImage device = blank();
        const TPagedReport paged(*document, device, QSizeF(page.width() - 2 * margin, page.height() - 2 * margin));
        for (int p = 0; p < paged.Pages(); ++p) {
            QImage image = blank();
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::TextAntialiasing);
            // Moving by the margin puts PaintPage's origin at the top left of the printable area.
            painter.translate(margin, margin);
            paged.PaintPage(painter, p);
            painter.end();
            const QString name = pageFileName(fileName, p);
            // Stops at the first page that cannot be saved; pages written before it stay on disk.
            if (!SaveImageAtomically(image, name, "JPEG", 90)) {
                if (error)
                    *error = QStringLiteral("%1 could not be written").arg(name);
                return false;
            }
        }
        return true;
    }
    }
    // Reached only for a format value outside the enum's listed cases.
    return false;
}

} // namespace report

// ------------------------------------------------------------------ preview

TfrmReportPreview::TfrmReportPreview(const QString &html, const QString &title, QWidget *parent, TSYSResources *texts)
    : QPrintPreviewDialog(parent)
    , m_html(html)
    , m_document(report::MakeDocument(html))
{
    setObjectName(QStringLiteral("TfrmReportPreview"));
    setWindowTitle(title);
    resize(900, 760);
    // The dialog's own printer gets the same A4 page and 15 mm margins as PDF export.
    // paintRequested repaints the one document built from html, so preview, print and PDF share
    // the same pagination.
    if (QPrinter *p = printer()) {
        p->setPageSize(QPageSize(QPageSize::A4));
        p->setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        p->setDocName(title);
    }
    connect(this, &QPrintPreviewDialog::paintRequested, this,
            [this](QPrinter *printer) { report::PrintDocument(*m_document, *printer); });

    // The button is added to the first tool bar found among the dialog's children; without one the
    // dialog has no export menu.
    if (auto *bar = findChild<QToolBar *>()) {
        bar->addSeparator();
        auto *button = new QToolButton(bar);
        button->setObjectName(QStringLiteral("btnExport"));
        button->setText(texts ? texts->GetText(QString(), QStringLiteral("RptExport"), QStringLiteral("导出")) : QStringLiteral("导出"));
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setPopupMode(QToolButton::InstantPopup);
        auto *menu = new QMenu(button);
        // Menu order follows TExportFormat.
        const std::pair<const char *, report::TExportFormat> items[] = {
            {"PDF...", report::TExportFormat::Pdf},   {"HTML...", report::TExportFormat::Html},
            {"CSV...", report::TExportFormat::Csv},   {"文本 (TXT)...", report::TExportFormat::Text},
            {"JPEG...", report::TExportFormat::Jpeg}};
        for (const auto &[text, format] : items) {
            // Copied into a plain variable because a lambda cannot capture a structured binding
            // before C++20.
            const report::TExportFormat f = format;
            menu->addAction(QString::fromUtf8(text), this, [this, f] { ExportInteractive(f); });
        }
        button->setMenu(menu);
        bar->addWidget(button);
    }
}

TfrmReportPreview::~TfrmReportPreview() = default;

void TfrmReportPreview::ExportInteractive(report::TExportFormat format)
{
    // Both tables are indexed by int(format), so their order must match TExportFormat: Pdf, Html,
    // Csv, Text, Jpeg.
    static const char *const filters[] = {"PDF (*.pdf)", "HTML (*.html)", "CSV (*.csv)", "Text (*.txt)", "JPEG (*.jpg)"};
    static const char *const suffixes[] = {"pdf", "html", "csv", "txt", "jpg"};
    const int i = int(format);
    // Suggests the window title plus the suffix as the file name; an empty result means the user
    // cancelled.
    const QString file = QFileDialog::getSaveFileName(this, windowTitle(), windowTitle() + QLatin1Char('.') + QLatin1String(suffixes[i]),
                                                      QLatin1String(filters[i]));
    if (file.isEmpty())
        return;
    QString error;
    // Exports m_html, the filled template, not m_document; Export builds its own document from it.
    if (!report::Export(m_html, format, file, &error))
        ShowInfo(static_cast<QWidget *>(this), error);
}

// ------------------------------------------------------------------ designer

TfrmReportDesigner::TfrmReportDesigner(const TAccountReportData &data, const QString &dir, QWidget *parent)
    : QDialog(parent)
    , m_data(data)
    , m_dir(dir)
{
    setObjectName(QStringLiteral("TfrmReportDesigner"));
    // The title shows the template file path that Save writes to.
    setWindowTitle(QStringLiteral("报表模板 - %1").arg(report::TemplateFile(dir, data.Kind())));
    resize(1200, 760);
    auto *root = new QVBoxLayout(this);
    auto *split = new QSplitter(this);
    m_editor = new QPlainTextEdit(split);
    m_editor->setObjectName(QStringLiteral("edtTemplate"));
    m_editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_editor->setFont(UiFont(QStringLiteral("Courier New"), 10));
    m_preview = new QTextBrowser(split);
    m_preview->setObjectName(QStringLiteral("ReportPreview"));
    // Links are not followed, so clicking one leaves the rendered report in place.
    m_preview->setOpenLinks(false);
    split->addWidget(m_editor);
    split->addWidget(m_preview);
    split->setSizes({560, 640});
    root->addWidget(split, 1);
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("lblProblem"));
    // Plain text, so a mustache error message that contains markup is shown literally.
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setStyleSheet(QStringLiteral("color: #FF0000;"));
    root->addWidget(m_problem);

    auto *buttons = new QHBoxLayout;
    auto *save = new QPushButton(QStringLiteral("保存"), this);
    save->setObjectName(QStringLiteral("btnSave"));
    auto *builtIn = new QPushButton(QStringLiteral("默认模板"), this);
    builtIn->setObjectName(QStringLiteral("btnBuiltIn"));
    auto *preview = new QPushButton(QStringLiteral("打印预览"), this);
    preview->setObjectName(QStringLiteral("btnPreview"));
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    buttons->addWidget(save);
    buttons->addWidget(builtIn);
    buttons->addStretch();
    buttons->addWidget(preview);
    buttons->addWidget(close);
    root->addLayout(buttons);

    // A single-shot timer restarted on every text change, so the preview re-renders once typing
    // pauses for 300 ms, not on each keystroke.
    m_refresh.setSingleShot(true);
    m_refresh.setInterval(300);
    connect(&m_refresh, &QTimer::timeout, this, &TfrmReportDesigner::RefreshPreview);
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] { m_refresh.start(); });
    connect(save, &QPushButton::clicked, this, [this] {
        QString error;
        if (!SaveTemplate(&error))
            ShowInfo(static_cast<QWidget *>(this), error);
    });
    // Replacing the text fires textChanged, so the preview follows after the timer. The file on
    // disk is unchanged until Save.
    connect(builtIn, &QPushButton::clicked, this, [this] { m_editor->setPlainText(report::BuiltInTemplate(m_data.Kind())); });
    connect(preview, &QPushButton::clicked, this, [this] {
        QString error;
        // Previews the editor's current text, saved or not. On a template error the reason is
        // shown and no dialog opens.
        const QString html = report::Render(m_data, m_editor->toPlainText(), &error);
        if (html.isEmpty() && !error.isEmpty()) {
            ShowInfo(static_cast<QWidget *>(this), error);
            return;
        }
        // No texts pointer is passed, so the export button uses its default caption.
        TfrmReportPreview dialog(html, windowTitle(), this);
        dialog.exec();
    });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    // setPlainText fires textChanged and starts the timer. RefreshPreview then renders at once and
    // stops the timer, so the first preview is not rendered twice.
    m_editor->setPlainText(report::LoadTemplate(dir, data.Kind()));
    RefreshPreview();
}

void TfrmReportDesigner::RefreshPreview()
{
    m_refresh.stop();
    QString error;
    const QString html = report::Render(m_data, m_editor->toPlainText(), &error);
    // On a template error the label shows the reason and the preview keeps the last report that
    // rendered.
    if (html.isEmpty() && !error.isEmpty()) {
        m_problem->setText(error);
        return;
    }
    m_problem->clear();
    // The preview stays where the reader scrolled to.
    const int scroll = m_preview->verticalScrollBar()->value();
    // Nesting is limited the same way as in MakeDocument before the browser takes the HTML.
    m_preview->setHtml(LimitHtmlNesting(html));
    m_preview->verticalScrollBar()->setValue(scroll);
}

bool TfrmReportDesigner::SaveTemplate(QString *error)
{
    // The user's configuration folder is made on first use.
    return SaveFileAtomically(report::TemplateFile(m_dir, m_data.Kind()), m_editor->toPlainText().toUtf8(), error);
}

// ------------------------------------------------------------------ the operation

bool ShowAccountReport(TAppDM &dm, TAccountReportKind kind, double start, double end, QWidget *parent)
{
    // data lives in this stack frame. The designer keeps a reference to it, which stays valid
    // because designer.exec returns before data is destroyed.
    TAccountReportData data(dm);
    QString msg;
    // The queries wait for the server; meanwhile the window cannot start anything else.
    QPointer<QWidget> owner(parent);
    // If the parent is destroyed while Build runs, the QPointer becomes null, and the later calls
    // skip it or pass a null parent instead of a dangling one.
    if (owner)
        owner->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool built = data.Build(kind, start, end, msg);
    // The cursor and the window are restored before any message, whether Build succeeded or
    // failed.
    QApplication::restoreOverrideCursor();
    if (owner)
        owner->setEnabled(true);
    if (!built) {
        ShowInfo(static_cast<QWidget *>(owner.data()), msg);
        return false;
    }
    // Design mode opens the editor instead of the preview and returns true whatever the user does
    // there.
    if (dm.DesignMode) {
        TfrmReportDesigner designer(data, dm.Folders().ConfigDir, owner);
        designer.exec();
        return true;
    }
    bool fromFile = false;
    QString error;
    // A folder template that fails to render is logged with the first 200 characters of its error,
    // and the built-in template is tried next. Only a failure of the built-in template is shown to
    // the user.
    QString html = report::Render(data, report::LoadTemplate(dm.Folders().ConfigDir, kind, &fromFile), &error);
    if (html.isEmpty() && fromFile) {
        WriteLog(QStringLiteral("Report template %1: %2; the built-in one is used")
                     .arg(report::TemplateFile(dm.Folders().ConfigDir, kind), error.left(200)));
        html = report::Render(data, report::BuiltInTemplate(kind), &error);
    }
    if (html.isEmpty()) {
        ShowInfo(static_cast<QWidget *>(owner.data()), error);
        return false;
    }
    // The customer report and every other kind get different titles, each translatable through the
    // resources and with a Chinese default.
    const QString title = kind == TAccountReportKind::Customer
                              ? dm.Resources.GetText(QString(), QStringLiteral("RptCustomerReport"), QStringLiteral("客户报表"))
                              : dm.Resources.GetText(QString(), QStringLiteral("RptActivityReport"), QStringLiteral("账户活动报表"));
    TfrmReportPreview preview(html, title, owner, &dm.Resources);
    preview.exec();
    return true;
}
