// The account reports against the real demo server: a session that opens and closes an
// order, both reports' datasets, the built-in templates filled and exported to PDF, CSV,
// HTML, text and JPEG (rows, totals, no password), the period dialog, the preview, the
// template editor of design mode, template fall-backs and a query the server refuses.
#include "ServiceTestSupport.h"

#include "app/AccountReportData.h"
#include "app/AppDM.h"
#include "app/OrderBuilder.h"
#include "dialogs/AccountReport.h"
#include "dialogs/AccountRpt.h"
#include "foundation/PasswordDigest.h"
#include "net/TradingProtocol.h"
#include "records/CustFunds.h"
#include "support/DemoServerSuite.h"
#include "support/Screens.h"
#include "support/TestSupport.h"
#include "support/TradingPeer.h"

#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QTextDocument>

using servicetest::TRecorder;
using servicetest::WithModal;
using testsupport::OpenPosition;
using testsupport::WaitFor;

namespace {

// Returns empty text for a file that cannot be opened, so content checks on a missing export fail
// instead of crashing.
QString readText(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Keeps the order in which Tables() holds them, so comparing with DataSetNames checks both the set
// and its order.
QStringList tableNames(const TAccountReportData &data)
{
    QStringList names;
    for (const TReportTable &t : data.Tables())
        names << t.Name;
    return names;
}

// Local midnight of the current date as a Delphi date-time, in which one unit is one day, so
// today() - 3 is three days earlier.
double today()
{
    return ToDelphiDateTime(QDateTime(QDate::currentDate(), QTime(0, 0)));
}

// Builds a close request for the bill's full quantity in lots (Qty times the customer's unit
// lots), then waits up to 10 seconds for it to leave the open bills. A failed ASSERT here returns
// only from this helper, not from the calling test.
void closePosition(TAppDM &dm, const QString &billId)
{
    const TCustBillItem *position = dm.OpenBills.FindBill(billId);
    ASSERT_NE(position, nullptr);
    TCustBillItem request;
    BuildCloseRequest(*position, double(position->Qty) * dm.Customer.UnitLots(), dm.Customer.UnitLots(), 0, request);
    QString msg;
    ASSERT_TRUE(dm.Trading.CloseOrder(request, msg)) << msg.toStdString();
    ASSERT_TRUE(WaitFor([&] { return dm.OpenBills.FindBill(billId) == nullptr; }, 10000));
}

// The text of a PDF (poppler's pdftotext).
QString pdfText(const QString &pdf)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (tool.isEmpty())
        return {};
    QProcess p;
    p.start(tool, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Each test logs into the demo server afresh. TearDown releases that session before it removes the
// recorder.
class Reports : public testsupport::DemoServerSuite
{
protected:
    void SetUp() override
    {
        TRecorder::Install();
        dm = testsupport::LoginToDemo(*server);
        ASSERT_TRUE(dm);
    }
    void TearDown() override
    {
        dm.reset();
        TRecorder::Remove();
    }
    std::unique_ptr<TAppDM> dm;
};

} // namespace

TEST_F(Reports, CustomerStatementOfARealSession)
{
    // Opens a EURUSD trade of 2, later checked as TradeNum 2.0, and closes it so the history has a
    // row. Then opens a GBPUSD trade of 1 that stays open.
    const QString closed = OpenPosition(*dm, QStringLiteral("EURUSD"), true, 2);
    ASSERT_FALSE(closed.isEmpty());
    closePosition(*dm, closed);
    const QString open = OpenPosition(*dm, QStringLiteral("GBPUSD"), false, 1);
    ASSERT_FALSE(open.isEmpty());
    // A company record that carries its password must not hand it on.
    dm->RootCompany.Password = QStringLiteral("company-secret");
    const QString digest = dm->Customer.password;
    ASSERT_FALSE(digest.isEmpty());

    TAccountReportData data(*dm);
    QString msg;
    // The period runs from three days before today's midnight up to that midnight.
    ASSERT_TRUE(data.Build(TAccountReportKind::Customer, today() - 3, today(), msg)) << msg.toStdString();
    EXPECT_EQ(tableNames(data), TAccountReportData::DataSetNames(TAccountReportKind::Customer));

    const TReportTable *customer = data.Table("DBCustomer");
    ASSERT_TRUE(customer && customer->Rows.size() == 1);
    EXPECT_EQ(customer->Rows[0][size_t(customer->ColumnIndex("CustId"))].toString(), dm->Customer.CustId);
    // The password column is present but blank in the report's copy, while the live account keeps
    // its digest, as checked below.
    EXPECT_EQ(customer->Rows[0][size_t(customer->ColumnIndex("password"))].toString(), "");
    const TReportTable *company = data.Table("DBCompany");
    ASSERT_TRUE(company && company->Rows.size() == 1);
    EXPECT_EQ(company->Rows[0][size_t(company->ColumnIndex("Password"))].toString(), "");
    EXPECT_EQ(dm->Customer.password, digest) << "the account itself keeps its digest";

    // The closed trade with its lots and the product's display name; ordered by close time.
    const TReportTable *history = data.Table("DBHistoryList");
    ASSERT_NE(history, nullptr);
    int closedRow = -1;
    // Scans every row without stopping, so the last match wins. Only one row is expected per
    // opening bill.
    for (size_t r = 0; r < history->Rows.size(); ++r)
        if (history->Rows[r][size_t(history->ColumnIndex("OPENBILLID"))].toString() == closed)
            closedRow = int(r);
    ASSERT_GE(closedRow, 0);
    const auto &trade = history->Rows[size_t(closedRow)];
    EXPECT_DOUBLE_EQ(trade[size_t(history->ColumnIndex("TradeNum"))].toDouble(), 2.0);
    EXPECT_EQ(trade[size_t(history->ColumnIndex("Symbol"))].toString(), dm->Products.SymbolName("EURUSD"));
    // Checks each adjacent pair for non-decreasing CLOSEDT. Equal close times pass.
    for (size_t r = 1; r < history->Rows.size(); ++r)
        EXPECT_LE(history->Rows[r - 1][size_t(history->ColumnIndex("CLOSEDT"))].toDouble(),
                  history->Rows[r][size_t(history->ColumnIndex("CLOSEDT"))].toDouble());
    const TReportTable *positions = data.Table("DBCustBills");
    ASSERT_NE(positions, nullptr);
    // Expects one position row for each bill open in the data module.
    ASSERT_EQ(positions->Rows.size(), size_t(dm->OpenBills.Count()));
    ASSERT_EQ(data.Table("DBFundSummary")->Rows.size(), 1u);

    // The statement, filled and exported.
    QString error;
    const QString html = report::Render(data, report::BuiltInTemplate(TAccountReportKind::Customer), &error);
    ASSERT_FALSE(html.isEmpty()) << error.toStdString();
    double profit = 0;
    for (const auto &row : history->Rows)
        profit += row[size_t(history->ColumnIndex("MTMpl"))].toDouble();
    const QString dir = testsupport::tempDir();
    // The CSV writes the preview's figures as plain numbers: "(1,234.50)" as "-1234.50".
    const QString closedPl =
        "," + QString::number(trade[size_t(history->ColumnIndex("MTMpl"))].toDouble(), 'f', 2).replace("-0.00", "0.00");
    // The expected total is the plain sum of MTMpl over every history row, formatted the same way.
    const QString totalPl = "," + QString::number(profit, 'f', 2).replace("-0.00", "0.00");
    // The preview (and so the PDF) shows "(1,234.50)" for a loss.
    const QString shownTotalPl =
        profit < 0 ? "(" + FormatAmount(2, false, QString(), -profit) + ")" : FormatAmount(2, false, QString(), profit);
    // The total line carries the count of history rows.
    const QString totalLine = QStringLiteral("合计 %1 笔").arg(history->Rows.size());

    ASSERT_TRUE(report::Export(html, report::TExportFormat::Csv, dir + "/statement.csv", &error)) << error.toStdString();
    const QString csv = readText(dir + "/statement.csv");
    const QStringList csvLines = csv.split('\n');
    // Returns the first CSV line that contains both texts. When b is omitted, only a is required.
    const auto lineWith = [&](const QString &a, const QString &b = {}) {
        for (const QString &l : csvLines)
            if (l.contains(a) && l.contains(b))
                return l;
        return QString();
    };
    // The appended comma makes the bill id end a cell, so it cannot match as the start of a longer
    // id.
    EXPECT_FALSE(lineWith(closed + ",", dm->Products.SymbolName("EURUSD")).isEmpty()) << csv.toStdString();
    EXPECT_TRUE(lineWith(closed + ",").contains(closedPl)) << lineWith(closed + ",").toStdString();
    EXPECT_TRUE(lineWith(totalLine).contains(totalPl)) << lineWith(totalLine).toStdString();
    EXPECT_FALSE(lineWith(open + ",").isEmpty()) << "the open position is listed";
    EXPECT_TRUE(csv.contains(dm->Customer.CustId));

    ASSERT_TRUE(report::Export(html, report::TExportFormat::Html, dir + "/statement.html", &error));
    const QString htmlFile = readText(dir + "/statement.html");
    EXPECT_TRUE(htmlFile.contains(closed));
    EXPECT_TRUE(htmlFile.contains(totalLine));

    ASSERT_TRUE(report::Export(html, report::TExportFormat::Text, dir + "/statement.txt", &error));
    EXPECT_TRUE(readText(dir + "/statement.txt").contains(closed + "\t"));

    ASSERT_TRUE(report::Export(html, report::TExportFormat::Pdf, dir + "/statement.pdf", &error));
    // Every PDF begins with "%PDF", so reading the file as text is enough to check this prefix.
    ASSERT_TRUE(readText(dir + "/statement.pdf").startsWith("%PDF"));
    // Compatibility forms (a Kangxi radical for 户) read as the characters they stand for.
    const QString pdf = pdfText(dir + "/statement.pdf").normalized(QString::NormalizationForm_KC);
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
        // A missing pdftotext counts as a failure rather than silently skipping the content
        // checks.
        ADD_FAILURE() << "pdftotext (poppler-utils) is missing: ./run setup installs it";
    } else {
        EXPECT_TRUE(pdf.contains(closed)) << pdf.toStdString();
        EXPECT_TRUE(pdf.contains(shownTotalPl));
        EXPECT_TRUE(pdf.contains("客户报表"));
        EXPECT_FALSE(pdf.contains(digest));
    }

    ASSERT_TRUE(report::Export(html, report::TExportFormat::Jpeg, dir + "/statement.jpg", &error));
    QImage page(dir + "/statement.jpg");
    EXPECT_EQ(page.size(), QSize(794, 1123));
    page.save(testsupport::screensDir() + "/report-statement-page.png");
    // The old copy is removed first because QFile::copy does not overwrite an existing file.
    QFile::remove(testsupport::screensDir() + "/report-statement.pdf");
    QFile::copy(dir + "/statement.pdf", testsupport::screensDir() + "/report-statement.pdf");
    // Every export went through a temporary file and a rename: none is left behind.
    static const QRegularExpression exported(QStringLiteral("^statement(-\\d+)?\\.(csv|html|txt|pdf|jpg)$"));
    // A numbered suffix such as statement-2.pdf is allowed. Any other file fails, including a
    // leftover temporary one.
    for (const QString &entry : QDir(dir).entryList(QDir::Files))
        EXPECT_TRUE(exported.match(entry).hasMatch()) << entry.toStdString();

    for (const QString &file : {dir + "/statement.csv", dir + "/statement.html", dir + "/statement.txt"}) {
        const QString text = readText(file);
        // Matching case-insensitively catches the digest whether its hex digits appear in upper or
        // lower case.
        EXPECT_FALSE(text.contains(digest, Qt::CaseInsensitive)) << file.toStdString();
        EXPECT_FALSE(text.contains("company-secret")) << file.toStdString();
    }
    // Even a template that asks for the passwords gets nothing.
    EXPECT_EQ(report::Render(data, "{{#DBCustomer}}[{{password}}]{{/DBCustomer}}{{#DBCompany}}[{{Password}}]{{/DBCompany}}"),
              "[][]");
}

TEST_F(Reports, ActivityReportListsTheFundMovements)
{
    const QString id = OpenPosition(*dm, QStringLiteral("EURUSD"), false, 1);
    ASSERT_FALSE(id.isEmpty());
    closePosition(*dm, id);

    TAccountReportData data(*dm);
    QString msg;
    // From long before the seed's opening deposit until today.
    ASSERT_TRUE(data.Build(TAccountReportKind::Activity, today() - 3650, today(), msg)) << msg.toStdString();
    EXPECT_EQ(tableNames(data), TAccountReportData::DataSetNames(TAccountReportKind::Activity));
    const TReportTable *funds = data.Table("DBFundList");
    ASSERT_NE(funds, nullptr);
    ASSERT_GE(funds->Rows.size(), 2u);
    const int kind = funds->ColumnIndex("Fundtype"), amount = funds->ColumnIndex("Amount"), bill = funds->ColumnIndex("BillId");
    EXPECT_EQ(funds->Rows[0][size_t(kind)].toString(), "DP") << "the opening deposit comes first";
    bool closeBooked = false;
    TExactSum total;
    for (const auto &row : funds->Rows) {
        // The closed trade must show up as a PL row that carries a bill id.
        closeBooked = closeBooked || (row[size_t(kind)].toString() == "PL" && !row[size_t(bill)].toString().isEmpty());
        total.Add(row[size_t(amount)].toDouble());
    }
    EXPECT_TRUE(closeBooked);

    QString error;
    const QString html = report::Render(data, report::BuiltInTemplate(TAccountReportKind::Activity), &error);
    ASSERT_FALSE(html.isEmpty()) << error.toStdString();
    const QString dir = testsupport::tempDir();
    ASSERT_TRUE(report::Export(html, report::TExportFormat::Csv, dir + "/activity.csv", &error));
    const QString csv = readText(dir + "/activity.csv");
    EXPECT_TRUE(csv.contains("存款")) << csv.toStdString();
    const QString totalLine = QStringLiteral("合计 %1 笔").arg(funds->Rows.size());
    bool found = false;
    for (const QString &line : csv.split('\n'))
        if (line.contains(totalLine)) {
            found = true;
            // The expected total is the sum of all amounts with two decimals, standing as its own
            // CSV cell after a comma.
            EXPECT_TRUE(line.contains("," + QString::number(total.Value(), 'f', 2))) << line.toStdString();
        }
    EXPECT_TRUE(found) << csv.toStdString();
    // The account's digest must not appear anywhere in the exported activity.
    EXPECT_FALSE(csv.contains(dm->Customer.password));
}

TEST_F(Reports, PeriodDialogPreviewAndTemplateEditor)
{
    // The period: the first of the month to today; an end before the start keeps it open.
    TfrmAccountRpt period(*dm);
    // Widgets are looked up by object name, so renaming them in the dialog breaks these lookups.
    auto *start = servicetest::Child<QDateEdit>(period, "dtpStart");
    auto *end = servicetest::Child<QDateEdit>(period, "dtpEnd");
    // The defaults follow the server's clock, not the local one, so the expected dates are derived
    // from ServerNow too.
    const QDate now = FromDelphiDateTime(dm->SysParams.ServerNow()).date();
    EXPECT_EQ(end->date(), now);
    EXPECT_EQ(start->date(), QDate(now.year(), now.month(), 1));
    EXPECT_EQ(servicetest::Child<QLineEdit>(period, "edtAccount")->text(), dm->Customer.CustId);
    double from = -1, to = -1;
    // The first function opens the dialog and the second acts on it while it is up. SelectPeriod
    // is expected to return false after the cancel.
    ASSERT_TRUE(WithModal<TfrmAccountRpt>([&] { EXPECT_FALSE(period.SelectPeriod(from, to)); }, [&](TfrmAccountRpt &d) {
        d.StartPicker()->setDate(now);
        d.EndPicker()->setDate(now.addDays(-1));
        servicetest::Click(servicetest::Child<QPushButton>(d, "btnSubmit"));
        EXPECT_TRUE(d.isVisible()) << "an end before the start is not taken";
        servicetest::Click(servicetest::Child<QPushButton>(d, "btnCancel"));
    }));
    TfrmAccountRpt sameDay(*dm);
    ASSERT_TRUE(WithModal<TfrmAccountRpt>([&] { EXPECT_TRUE(sameDay.SelectPeriod(from, to)); }, [&](TfrmAccountRpt &d) {
        d.StartPicker()->setDate(now);
        d.EndPicker()->setDate(now);
        servicetest::Click(servicetest::Child<QPushButton>(d, "btnSubmit"));
    }));
    // Picking the same day at both ends gives equal bounds at that day's midnight.
    EXPECT_EQ(from, to);
    EXPECT_EQ(from, ToDelphiDateTime(QDateTime(now, QTime(0, 0))));

    // The preview of the customer report; a template file that does not parse gives way
    // to the report's built-in one.
    QFile broken(report::TemplateFile(dm->Folders().ConfigDir, TAccountReportKind::Customer));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{{#DBCustomer}} never closed");
    broken.close();
    // from - 30 widens the period to thirty days before the chosen day.
    ASSERT_TRUE(WithModal<TfrmReportPreview>(
        [&] { EXPECT_TRUE(ShowAccountReport(*dm, TAccountReportKind::Customer, from - 30, to, nullptr)); },
        [&](TfrmReportPreview &preview) {
            EXPECT_EQ(preview.windowTitle(), "客户报表");
            EXPECT_TRUE(preview.Document().toPlainText().contains(dm->Customer.CustId));
            EXPECT_TRUE(preview.Document().toPlainText().contains("平仓记录"));
            EXPECT_NE(preview.findChild<QToolButton *>("btnExport"), nullptr);
            // The wait lets the preview finish laying out before the screenshot.
            QTest::qWait(300);
            testsupport::saveScreen(&preview, QStringLiteral("report-preview"));
            preview.reject();
        }));

    // Design mode: the editor fills the template as one types; a broken one is named.
    dm->DesignMode = true;
    ASSERT_TRUE(WithModal<TfrmReportDesigner>(
        [&] { EXPECT_TRUE(ShowAccountReport(*dm, TAccountReportKind::Activity, from - 30, to, nullptr)); },
        [&](TfrmReportDesigner &designer) {
            EXPECT_TRUE(designer.Preview()->toPlainText().contains("账户活动报表"));
            testsupport::saveScreen(&designer, QStringLiteral("report-designer"));
            designer.Editor()->setPlainText("{{#DBCustomer}}<h1>Statement of {{CustId}}</h1>{{/DBCustomer}}");
            // The preview follows edits on its own, so the test waits up to 3 seconds instead of
            // calling RefreshPreview.
            EXPECT_TRUE(QTest::qWaitFor([&] { return designer.Preview()->toPlainText().contains("Statement of " + dm->Customer.CustId); }, 3000));
            designer.Editor()->setPlainText("{{#DBCustomer}}unclosed");
            // Here the refresh is forced, so the problem label is set at once for the broken
            // template.
            designer.RefreshPreview();
            EXPECT_FALSE(designer.Problem()->text().isEmpty());
            designer.Editor()->setPlainText("<p>Own {{startdt}}</p>");
            QString error;
            // Writes the editor's text as the Activity template file, which LoadTemplate reads
            // back below.
            EXPECT_TRUE(designer.SaveTemplate(&error)) << error.toStdString();
            designer.accept();
        }));
    bool fromFile = false;
    EXPECT_EQ(report::LoadTemplate(dm->Folders().ConfigDir, TAccountReportKind::Activity, &fromFile), "<p>Own {{startdt}}</p>");
    EXPECT_TRUE(fromFile);
}

// Uses a fresh temporary folder, so only the files this test writes are in it.
TEST(ReportTemplates, AMissingTemplateFallsBackToItsOwnReportsDefault)
{
    const QString dir = testsupport::tempDir();
    const QString single = report::BuiltInTemplate(TAccountReportKind::Customer);
    const QString trade = report::BuiltInTemplate(TAccountReportKind::Activity);
    ASSERT_TRUE(single.contains("DBHistoryList"));
    ASSERT_TRUE(trade.contains("DBFundList"));
    // Only the other report's template is present.
    QFile other(report::TemplateFile(dir, TAccountReportKind::Activity));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("<p>activity of {{startdt}}</p>");
    other.close();
    // fromFile starts as true, so the later false shows that LoadTemplate sets it.
    bool fromFile = true;
    EXPECT_EQ(report::LoadTemplate(dir, TAccountReportKind::Customer, &fromFile), single);
    EXPECT_FALSE(fromFile);
    EXPECT_EQ(report::LoadTemplate(dir, TAccountReportKind::Activity, &fromFile), "<p>activity of {{startdt}}</p>");
    EXPECT_TRUE(fromFile);
    EXPECT_EQ(report::TemplateFile(dir, TAccountReportKind::Customer), dir + "/qrv_RptCustSingle_cs.dat");
}

TEST(ReportQueries, AFailedQueryShowsNoStatement)
{
    TRecorder::Install();
    // A desk that logs in but refuses the fund summary.
    testsupport::TradingPeer peer([](testsupport::TradingPeer &p, const testsupport::TradingPeer::Received &m) {
        if (m.code == trade::Login)
            p.Send(m.client, m.tag, trade::LoggedIn, {});
        else if (m.code == trade::FundSumms)
            p.Send(m.client, m.tag, trade::Failed, trade::ErrorBody(10001));
    });
    testsupport::OfflineDesk desk;
    desk.dm().Customer.CustId = "DM000009";
    ASSERT_TRUE(desk.ConnectTo(peer));
    TAccountReportData data(desk.dm());
    QString msg;
    // Build fails as a whole and leaves no tables, not even those read before the refusal.
    EXPECT_FALSE(data.Build(TAccountReportKind::Customer, today() - 1, today(), msg));
    EXPECT_TRUE(msg.contains("资金汇总")) << msg.toStdString();
    EXPECT_TRUE(data.Tables().empty());
    bool previewed = false;
    // WithModal returns false because no preview dialog ever appears. The previewed flag confirms
    // that the handler never ran.
    EXPECT_FALSE(WithModal<TfrmReportPreview>(
        [&] { EXPECT_FALSE(ShowAccountReport(desk.dm(), TAccountReportKind::Activity, today() - 1, today(), nullptr)); },
        [&](TfrmReportPreview &p) {
            previewed = true;
            p.reject();
        }));
    EXPECT_FALSE(previewed);
    // Exactly one message is recorded, and it names the refused query.
    ASSERT_EQ(TRecorder::infos.size(), 1);
    EXPECT_TRUE(TRecorder::infos[0].contains("资金汇总"));
    // This plain TEST has no fixture TearDown, so the recorder is removed by hand. A failed ASSERT
    // above would return before reaching this line.
    TRecorder::Remove();
}
