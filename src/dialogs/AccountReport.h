#pragma once
// The account reports on screen and on paper. A report is an HTML template with mustache
// tags ("<report name>_cs.dat" beside the program, else the report's own built-in
// default), filled with the datasets of TAccountReportData and laid out as a printable
// document: previewed (zoom, print) and exported to PDF, HTML, CSV, plain text and JPEG.
// In design mode a template editor with a live preview opens instead of the preview.
// docs/reports.md lists what a template can use.
#include "app/AccountReportData.h"

#include <QDialog>
#include <QPrintPreviewDialog>
#include <QString>
#include <QTimer>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QPrinter;
class QTextBrowser;
class QTextDocument;
class TAppDM;
class TSYSResources;

namespace report {

// "<dir>/<name>_cs.dat".
QString TemplateFile(const QString &dir, TAccountReportKind kind);
// The report's built-in template.
QString BuiltInTemplate(TAccountReportKind kind);
// The template in the folder if there is a readable one, else the built-in one of the
// same report; fromFile tells which.
QString LoadTemplate(const QString &dir, TAccountReportKind kind, bool *fromFile = nullptr);

// The filled template (HTML); empty with the reason on a template error.
QString Render(const TAccountReportData &data, const QString &templateText, QString *error = nullptr);

// The printable document of a filled template (A4, the desk's report fonts).
std::unique_ptr<QTextDocument> MakeDocument(const QString &html);
void PrintDocument(QTextDocument &document, QPrinter &printer);

enum class TExportFormat { Pdf, Html, Csv, Text, Jpeg };
// Writes the report; JPEG writes one picture per page (NAME.jpg, NAME_2.jpg, ...).
// False with the reason when a file cannot be written.
bool Export(const QString &html, TExportFormat format, const QString &fileName, QString *error = nullptr);
// The rows of the report's tables and its other lines as CSV text (UTF-8 with a byte
// order mark is what Export writes).
QString CsvText(QTextDocument &document);
// The report as plain text: tables with their cells separated by tabs.
QString PlainText(QTextDocument &document);

} // namespace report

// The print preview of a report, with an export menu on its tool bar.
class TfrmReportPreview : public QPrintPreviewDialog
{
    Q_OBJECT
public:
    // texts (optional) translates the export button.
    TfrmReportPreview(const QString &html, const QString &title, QWidget *parent = nullptr, TSYSResources *texts = nullptr);
    ~TfrmReportPreview() override;
    QTextDocument &Document() { return *m_document; }
    // Asks for a file and exports (the export menu's items).
    void ExportInteractive(report::TExportFormat format);

private:
    QString m_html;
    std::unique_ptr<QPrinter> m_printer;
    std::unique_ptr<QTextDocument> m_document;
};

// The template editor of design mode: the template on the left, the filled report on the
// right (refreshed as one types), save into the program's folder, back to the built-in
// template, and the print preview of what the editor holds.
class TfrmReportDesigner : public QDialog
{
    Q_OBJECT
public:
    TfrmReportDesigner(const TAccountReportData &data, const QString &dir, QWidget *parent = nullptr);

    QPlainTextEdit *Editor() const { return m_editor; }
    QTextBrowser *Preview() const { return m_preview; }
    QLabel *Problem() const { return m_problem; }
    // Renders the editor's text into the preview now.
    void RefreshPreview();
    // Writes the editor's text to the template file; false with the reason.
    bool SaveTemplate(QString *error = nullptr);

private:
    const TAccountReportData &m_data;
    QString m_dir;
    QPlainTextEdit *m_editor = nullptr;
    QTextBrowser *m_preview = nullptr;
    QLabel *m_problem = nullptr;
    QTimer m_refresh;
};

// The controller's report operation: gathers the report's data for [start, end], tells
// the user when the server could not supply it (no statement then), and shows the
// preview, or in design mode the template editor. False when nothing was shown.
bool ShowAccountReport(TAppDM &dm, TAccountReportKind kind, double start, double end, QWidget *parent);
