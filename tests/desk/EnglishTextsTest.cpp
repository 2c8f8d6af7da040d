// Every window in English, against vantrel-server: no widget shows a Han character except
// what the server provides (names), the language box's own entries and the indicator
// library's names, groups and remarks (its file has no fields per language).
#include "DeskTestSupport.h"
#include "chart/GP.h"
#include "chart/QXChartXMng.h"
#include "chart/StockChart.h"
#include "dialogs/About.h"
#include "dialogs/AccountDlgX.h"
#include "dialogs/AccountPwd.h"
#include "dialogs/AccountRpt.h"
#include "dialogs/BroadcastDlg.h"
#include "dialogs/CustFundInOut.h"
#include "dialogs/DialogTestSupport.h"
#include "dialogs/MessageBoxes.h"
#include "dialogs/OrderNewDlg.h"
#include "dialogs/OrderPendDlg.h"
#include "dialogs/OrderSellDlg.h"
#include "desk/AlertsWindow.h"
#include "desk/CustRegister.h"
#include "desk/DeskLines.h"
#include "desk/FigureLineView.h"
#include "desk/OneClick.h"
#include "desk/TrailingStopDlg.h"
#include "app/TradingTools.h"
#include "grids/AccountInfoGrid.h"
#include "grids/OrderGridS.h"
#include "grids/RatePanel.h"
#include "support/DemoServerSuite.h"
#include "support/Screens.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QStackedWidget>
#include <QSpinBox>
#include <QTabBar>
#include <QTextDocument>
#include <QTimer>
#include <functional>

using desktest::MakeController;
using desktest::MakeInstallDir;
using desktest::Seed;
using testsupport::OpenPosition;
using testsupport::WaitFor;

namespace {

// True as soon as one UTF-16 unit lies in the CJK Unified Ideographs block, its Extension A block
// or the CJK Compatibility Ideographs block; characters outside the basic plane arrive as
// surrogate halves and are never counted.
bool hasHan(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF) || (u >= 0xF900 && u <= 0xFAFF))
            return true;
    }
    return false;
}

// Only text that Qt guesses to be rich is parsed, so tags and entities are not judged, only what
// is shown: "<B>价</B>" becomes "价".
QString plain(const QString &text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    QTextDocument doc;
    doc.setHtml(text);
    return doc.toPlainText();
}

// The texts with Han characters that a window and its children show, as
// "Class name: text", except the allowed ones.
QStringList hanTexts(QWidget *root, const QStringList &allowed)
{
    QStringList found;
    // A Han text passes only when one allowed string accounts for all its Han characters:
    // "Language: 简体中文" minus "简体中文" has none left and is skipped, while a text holding two
    // different allowed names is still reported.
    const auto check = [&](const QObject *o, const QString &what, const QString &text) {
        const QString shown = plain(text);
        if (!hasHan(shown))
            return;
        for (const QString &a : allowed)
            if (shown.contains(a) && !hasHan(QString(shown).remove(a)))
                return;
        // The what part carries its own leading space or is empty, giving "QLabel lblName tip: …"
        // or "QComboBox cbLang[1]: …".
        found << QStringLiteral("%1 %2%3: %4").arg(QLatin1String(o->metaObject()->className()), o->objectName(), what, shown);
    };
    // findChildren is recursive, so every descendant is checked; the root is added so its own
    // title and tip are checked too.
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *w : widgets) {
        // Only top-level windows show a title, so a child's windowTitle is not judged.
        if (w->isWindow())
            check(w, QStringLiteral(" title"), w->windowTitle());
        check(w, QStringLiteral(" tip"), w->toolTip());
        // The widget's actions cover menu entries and tool buttons, whose text lives on the
        // action.
        for (const QAction *a : w->actions()) {
            check(a, QString(), a->text());
            check(a, QStringLiteral(" tip"), a->toolTip());
        }
        if (auto *l = qobject_cast<QLabel *>(w))
            check(l, QString(), l->text());
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            check(b, QString(), b->text());
        if (auto *g = qobject_cast<QGroupBox *>(w))
            check(g, QString(), g->title());
        if (auto *e = qobject_cast<QLineEdit *>(w))
            check(e, QStringLiteral(" placeholder"), e->placeholderText());
        if (auto *c = qobject_cast<QComboBox *>(w))
            for (int i = 0; i < c->count(); ++i)
                check(c, QStringLiteral("[%1]").arg(i), c->itemText(i));
        if (auto *t = qobject_cast<QTabBar *>(w))
            for (int i = 0; i < t->count(); ++i)
                check(t, QStringLiteral("[%1]").arg(i), t->tabText(i));
        // Headers of every column are checked, but cells only for the first 50 rows and only in
        // the display role, which keeps a long grid's sweep short.
        if (auto *v = qobject_cast<QAbstractItemView *>(w); v && v->model()) {
            const QAbstractItemModel *m = v->model();
            for (int c = 0; c < m->columnCount(); ++c)
                check(v, QStringLiteral(" header %1").arg(c), m->headerData(c, Qt::Horizontal).toString());
            for (int r = 0; r < std::min(m->rowCount(), 50); ++r)
                for (int c = 0; c < m->columnCount(); ++c)
                    check(v, QStringLiteral(" cell %1,%2").arg(r).arg(c), m->data(m->index(r, c)).toString());
        }
    }
    return found;
}

class EnglishTextsTest : public testsupport::DemoServerSuite
{
protected:
    void SetUp() override
    {
        // The box hooks go in before anything runs, so the boxes the test provokes are recorded in
        // TBoxes::questions rather than shown.
        dialogtest::TBoxes::Install();
        dir = MakeInstallDir(server.get());
        QFile cfg(dir + "/user.cfg");
        ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
        // Written before the controller is made, since the test requires the controller to read
        // English from this file.
        cfg.write("[userConfig]\r\nSYSResourceFile=English\r\n");
    }
    // The Han texts of a window, shown and saved as a picture.
    QStringList sweep(QWidget *w, const QString &screen)
    {
        // A window already shown, such as the desk between pages, is left as it is; processing
        // events lets layout and painting settle before the picture and the read.
        if (!w->isVisible()) {
            w->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        }
        QCoreApplication::processEvents();
        testsupport::saveScreen(w, screen);
        return hanTexts(w, allowed);
    }
    // A dialog of the controller, made, swept and closed.
    template <class T> QStringList sweepDialog(TAppDM &dm, const QString &screen)
    {
        // The dialog lives on the stack and is destroyed when the sweep returns.
        T dialog(dm);
        return sweep(&dialog, screen);
    }
    QString dir;
    // The language box's own entries and the server-provided names.
    QStringList allowed{QString::fromUtf8("简体中文"), QString::fromUtf8("繁體中文")};
};

} // namespace

TEST_F(EnglishTextsTest, EveryWindowInEnglishShowsNoHanCharacter)
{
    auto dm = MakeController(dir);
    ASSERT_EQ(dm->Config.Language, "English");
    // Both the root and the DM company, each by full and short name.
    for (const char *key : {"CName", "ShortName"})
        allowed << Seed("Company.root", key) << Seed("Company.DM", key);
    allowed << Seed("practice", "FirstName") << dm->Distribution.SoftName << dm->Distribution.CompShortName;
    QStringList found;

    {
        // These windows are swept in their own scope, so they are gone before the login that
        // follows.
        TfrmLoginX login(*dm);
        found << sweep(&login, "english_login");
        TfrmCustRegister reg(*dm);
        found << sweep(&reg, "english_registration");
    }
    ASSERT_TRUE(desktest::LoginThroughDialog(*dm));
    // One open position gives the positions grid a row and the trailing stop dialog its bill
    // (Items(0)).
    ASSERT_FALSE(OpenPosition(*dm, "EURUSD", true, 1).isEmpty());
    auto desk = desktest::ShowDesk(*dm, {1600, 1000});
    ASSERT_TRUE(desk);
    // The chart must have bars before the bar hint can show one.
    ASSERT_TRUE(WaitFor([&] { const auto *c = desk->Charts()->ActiveChart(); return c && c->Loaded(); }, 15000));
    ASSERT_TRUE(WaitFor([&] { return desk->Positions()->DataRowCount() == 1; }, 5000));
    // Every bottom page, and the bar hint of a bar under the pointer.
    for (int i = 0; i < desk->Pages()->count(); ++i) {
        desk->Pages()->setCurrentIndex(i);
        found << sweep(desk.get(), QString("english_desk_page%1").arg(i));
    }
    EXPECT_FALSE(desk->BarHint()->text().isEmpty());
    // Texts painted by the widgets themselves.
    EXPECT_EQ(desk->AccountGrid()->HeaderText(), "Account summary");
    EXPECT_FALSE(hasHan(desk->Positions()->TotalsText())) << desk->Positions()->TotalsText().toStdString();
    const auto &kit = desk->Tiles()->PaintKit();
    for (const QString &label : {kit.bid, kit.ask, kit.low, kit.high})
        EXPECT_FALSE(hasHan(label)) << label.toStdString();
    // View 1 shows the tiles and view 0 the list again.
    desk->ShowQuoteView(1);
    found << sweep(desk.get(), "english_desk_tiles");
    desk->ShowQuoteView(0);
    // The chart's title names the period in the language.
    const QString week = desk->Charts()->ActiveChart()->Chart->Week();
    EXPECT_EQ(week, "30 min");
    // Menus are checked without a picture.
    for (QMenu *menu : desk->findChildren<QMenu *>())
        found << hanTexts(menu, allowed);

    // The trading dialogs.
    {
        TfrmOrderNewDlg order(*dm);
        order.PrepareMarketOrder("EURUSD", ttBuy);
        found << sweep(&order, "english_new_order");
        // The same dialog is switched to its pending page and swept again.
        order.PreparePendingOrder("EURUSD", ttSell);
        found << sweep(&order, "english_new_order_pending");
    }
    found << sweepDialog<TfrmOrderSellDlg>(*dm, "english_close") << sweepDialog<TfrmOrderPendDlg>(*dm, "english_pending");
    // The trading tools: the trailing stop dialog with its refusal, the alerts window with
    // one, and the one-click warning.
    {
        TTrailingStopDlg trail(desk.get(), *desk->Tools(), *dm, dm->OpenBills.Items(0)->BillId);
        trail.Pips()->setValue(1);
        // A 1-pip trailing stop is expected to be refused, so the refusal text is on screen when
        // the dialog is swept.
        EXPECT_FALSE(trail.Apply());
        found << sweep(&trail, "english_trailing") << hanTexts(desk->OneClickPanel(), allowed);
        TAlertsWindow *alerts = desk->ShowAlerts();
        alerts->ChooseSymbol("EURUSD");
        // An alert at the current price counts as reached at once, so it is not added.
        EXPECT_FALSE(alerts->AddAlert()) << "at the current price: reached";
        found << sweep(alerts, "english_alerts");
        // The switch asks a question; the hook records it, and only the last one is judged.
        desk->OneClickPanel()->Switch()->click();
        ASSERT_FALSE(dialogtest::TBoxes::questions.isEmpty());
        if (hasHan(dialogtest::TBoxes::questions.last()))
            found << dialogtest::TBoxes::questions.last();
    }
    // The service dialogs.
    found << sweepDialog<TfrmAccountDlgX>(*dm, "english_account_info") << sweepDialog<TfrmAccountPwd>(*dm, "english_password")
          << sweepDialog<TfrmCustFundInOut>(*dm, "english_fund") << sweepDialog<TfrmAccountRpt>(*dm, "english_report_range")
          << sweepDialog<TfrmBroadcastDlg>(*dm, "english_mails");
    {
        TfrmAbout about;
        about.Translate(dm->Resources);
        about.Fill(dm->Distribution);
        found << sweep(&about, "english_about");
    }
    // The message boxes: their titles and buttons.
    InstallMessageBoxHooks(&dm->Resources);
    QStringList boxTexts;
    // Reads the box that opens next (title and buttons) and closes it.
    const auto readNextBox = [&](const char *screen) {
        // The timer fires inside the box's modal loop; rejecting it lets AskYesNo or ShowInfo
        // return. The screen name is a string literal, so capturing the pointer outlives the call.
        QTimer::singleShot(200, [&boxTexts, screen] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                boxTexts << box->windowTitle();
                for (QAbstractButton *b : box->buttons())
                    boxTexts << b->text();
                testsupport::saveScreen(box, screen);
                box->reject();
            }
        });
    };
    readNextBox("english_question_box");
    AskYesNo(desk.get(), "Close?");
    readNextBox("english_info_box");
    ShowInfo(desk.get(), "Done.");
    // The recording hooks go back in so no later box waits for a click.
    dialogtest::TBoxes::Install();
    // Captions include Qt's mnemonic ampersands.
    EXPECT_EQ(boxTexts, QStringList({"Question", "&Yes", "&No", "Information", "OK"}));

    // The desk, the reused order dialog and the menus are swept more than once, so the same text
    // can be found several times.
    found.removeDuplicates();
    EXPECT_TRUE(found.isEmpty()) << found.size() << " texts in Chinese:\n" << found.join('\n').toStdString();
}
