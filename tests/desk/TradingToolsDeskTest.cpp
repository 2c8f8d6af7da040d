// The trading tools in the main window, against vantrel-server moved along a scripted
// price path (--price-path, feed frozen otherwise): the one-click panel and its warning,
// close all from the position grid's menu, the trailing stop dialog and the alerts
// window with its sound and desktop notice.
#include "DeskTestSupport.h"
#include "app/OrderBuilder.h"
#include "app/TradingTools.h"
#include "chart/GP.h"
#include "chart/QXChartXMng.h"
#include "chart/StockChart.h"
#include "desk/AlertNotices.h"
#include "desk/AlertsWindow.h"
#include "desk/DeskTexts.h"
#include "desk/LinkWatch.h"
#include "desk/OneClick.h"
#include "desk/TrailingStopDlg.h"
#include "dialogs/DialogTestSupport.h"
#include "dialogs/MessageBoxes.h"
#include "dialogs/OrderNewDlg.h"
#include "grids/OrderGridS.h"
#include "support/PricePath.h"
#include "support/Screens.h"
#include "trading/PriceAlerts.h"
#include "trading/TrailingStops.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>

using desktest::MakeController;
using desktest::MakeInstallDir;
using desktest::OpenPosition;
using desktest::ShowDesk;
using dialogtest::TBoxes;
using testsupport::DemoServerProcess;
using testsupport::WaitFor;

namespace {

// Calls handle with the modal window shown, every 20 ms, until it returns true.
void whenModal(QObject *owner, const std::function<bool(QWidget *)> &handle)
{
    auto *timer = new QTimer(owner);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, owner, [timer, handle] {
        if (QWidget *w = QApplication::activeModalWidget(); w && w->isVisible() && handle(w))
            timer->deleteLater();
    });
    timer->start();
}

struct TRecordedNotices : TAlertNotifier
{
    QStringList *notices;
    explicit TRecordedNotices(QStringList *n) : notices(n) {}
    void Notify(const QString &title, const QString &text) override { *notices << title + QLatin1Char('|') + text; }
};

class TradingToolsDeskTest : public testsupport::PricePathSuite
{
protected:
    void SetUp() override
    {
        TBoxes::Install();
        dir = MakeInstallDir(server.get());
        // The feed moves only along the path: no stall judgement in between.
        QFile cfg(dir + "/user.cfg");
        ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
        cfg.write("[userConfig]\r\nQuoteStallSeconds=3600\r\n");
        cfg.close();
        dm = MakeController(dir);
        ASSERT_TRUE(desktest::LoginThroughDialog(*dm));
    }
    void TearDown() override
    {
        desk.reset();
        dm.reset();
    }

    bool showDesk()
    {
        desk = ShowDesk(*dm, {1500, 900});
        return desk != nullptr;
    }

    // Moves the market along the path and waits until the desk has the tick.
    bool quote(const char *symbol, double bid, double ask)
    {
        return testsupport::MoveMarket(*server, dm->TickContainer, symbol, bid, ask);
    }

    QString status() const { return desk->LinkStatus()->text(); }
    bool statusRed() const { return desk->LinkStatus()->palette().color(QPalette::WindowText) == QColor(200, 0, 0); }
    QString text(const char *key) const { return DeskText(*dm, key); }
    // A desk text up to its first placeholder.
    QString lead(const char *key) const { return text(key).section(QStringLiteral("%s"), 0, 0); }

    QString dir;
    std::unique_ptr<TAppDM> dm;
    std::unique_ptr<TfrmExplorer> desk;
};

} // namespace

TEST_F(TradingToolsDeskTest, OneClickOffOpensTheDialogOnAsksOnceAndSendsAtOnce)
{
    ASSERT_TRUE(showDesk());
    TOneClickPanel &panel = *desk->OneClickPanel();
    TTradingTools &tools = *desk->Tools();
    const QString symbol = desk->TradeSymbol();
    ASSERT_FALSE(symbol.isEmpty());
    EXPECT_FALSE(panel.Switch()->isChecked()) << "off at every login";
    EXPECT_FALSE(tools.OneClick());
    // The quantities are the new-order dialog's: the company's list times the unit lots.
    ASSERT_GT(panel.Lots()->count(), 1);
    EXPECT_DOUBLE_EQ(tools.OneClickLots(), panel.Lots()->currentData(Qt::UserRole + 1).toDouble());

    // Off: Buy opens the new-order dialog; nothing is sent.
    const int before = dm->OpenBills.Count();
    bool dialogSeen = false;
    whenModal(desk.get(), [&](QWidget *w) {
        auto *dlg = qobject_cast<TfrmOrderNewDlg *>(w);
        if (!dlg)
            return false;
        dialogSeen = true;
        dlg->reject();
        return true;
    });
    QTest::mouseClick(desk->BuyButton(), Qt::LeftButton);
    EXPECT_TRUE(dialogSeen);
    EXPECT_EQ(dm->OpenBills.Count(), before);
    // The sender itself (the chart's buy/sell box calls it) sends nothing while off.
    EXPECT_FALSE(desk->OneClickTrader()->Send(symbol, true));
    EXPECT_TRUE(status().endsWith(text("OneClickOff"))) << status().toStdString();
    EXPECT_TRUE(statusRed());

    // Switching on asks with the warning (the switch not shown on while it asks);
    // declined, it stays off.
    static QAbstractButton *asking = nullptr;
    static bool tickedWhileAsked = true;
    asking = panel.Switch();
    SetDialogHooks([](void *, const QString &t) { TBoxes::infos << t; }, [](void *, const QString &t) {
        TBoxes::questions << t;
        tickedWhileAsked = asking->isChecked();
        return TBoxes::answer;
    });
    TBoxes::answer = false;
    panel.Switch()->click();
    EXPECT_FALSE(tickedWhileAsked);
    EXPECT_FALSE(panel.Switch()->isChecked());
    TBoxes::Install();
    TBoxes::answer = false;
    panel.Switch()->click();
    ASSERT_EQ(TBoxes::questions.size(), 1);
    EXPECT_EQ(TBoxes::questions[0], text("OneClickWarning"));
    EXPECT_TRUE(TBoxes::questions[0].contains(QString::fromUtf8("不再弹出确认窗口")));
    EXPECT_FALSE(panel.Switch()->isChecked());
    EXPECT_FALSE(tools.OneClick());
    // Accepted, it is on; off and on again asks no more in this login.
    TBoxes::answer = true;
    panel.Switch()->click();
    EXPECT_TRUE(panel.Switch()->isChecked());
    EXPECT_TRUE(tools.OneClick());
    panel.Switch()->click();
    EXPECT_FALSE(tools.OneClick());
    panel.Switch()->click();
    EXPECT_TRUE(tools.OneClick());
    EXPECT_EQ(TBoxes::questions.size(), 2);

    // On: Buy sends at once the chosen lots; the receipt is in the status line, in green.
    panel.Lots()->setCurrentIndex(1);
    const double lots = panel.Lots()->currentData(Qt::UserRole + 1).toDouble();
    EXPECT_DOUBLE_EQ(tools.OneClickLots(), lots);
    QStringList bills;
    for (const TCustBillItem *b : dm->OpenBills)
        bills << b->BillId;
    QTest::mouseClick(desk->BuyButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return status().startsWith(lead("OneClickDone")); }, 5000)) << status().toStdString();
    EXPECT_FALSE(statusRed());
    QString opened;
    ASSERT_TRUE(WaitFor([&] {
        for (const TCustBillItem *b : dm->OpenBills)
            if (!bills.contains(b->BillId))
                opened = b->BillId;
        return !opened.isEmpty();
    }, 5000));
    EXPECT_TRUE(status().contains(QLatin1Char('#') + opened)) << status().toStdString();
    const TCustBillItem *bill = dm->OpenBills.FindBill(opened);
    ASSERT_NE(bill, nullptr);
    EXPECT_EQ(bill->Symbol, symbol);
    EXPECT_EQ(bill->itype, 1) << "a buy";
    EXPECT_NEAR(dm->Products.LotsFromAmount(bill->Symbol, bill->Amount), lots, 1e-9);
    EXPECT_EQ(desk->OneClickTrader()->Waiting(), 0);
    EXPECT_EQ(TBoxes::infos.size(), 0) << "no modal box";
    QTest::qWait(200);
    // The chart's buy/sell box shows the prices the trade buttons show.
    const vantrel::chart::TGP &chart = *desk->Charts()->ActiveChart()->Chart;
    ASSERT_TRUE(WaitFor([&] { return chart.TradeBoxShown(); }, 2000));
    const TProductItem *product = dm->Products.FindProduct(symbol);
    EXPECT_DOUBLE_EQ(chart.LastTick().Bid, product->Bid);
    EXPECT_DOUBLE_EQ(chart.LastTick().Ask, product->Ask);
    testsupport::saveScreen(desk.get(), "oneclick-desk");
    {
        QWidget *row = panel.parentWidget();
        const QRect r = panel.geometry().united(desk->BuyButton()->geometry()).adjusted(-4, -3, 4, 3);
        row->grab(r).save(testsupport::screensDir() + "/oneclick-panel.png", "PNG");
    }

    // A refusal of the server (far more lots than the margin allows) is said in red.
    panel.Lots()->setCurrentIndex(panel.Lots()->count() - 1);
    const int held = dm->OpenBills.Count();
    QTest::mouseClick(desk->SellButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return status().startsWith(lead("OneClickRefused")); }, 5000)) << status().toStdString();
    EXPECT_TRUE(statusRed());
    EXPECT_TRUE(status().endsWith(dm->Resources.GetMessageText({}, 30008, {}))) << status().toStdString();
    EXPECT_EQ(dm->OpenBills.Count(), held);
    EXPECT_EQ(desk->OneClickTrader()->Waiting(), 0);

    // Trading paused (the link stalls): refused the usual way, in red, and nothing is sent.
    desk->LinkWatch()->SetStallSeconds(1);
    ASSERT_TRUE(WaitFor([&] { return desk->LinkWatch()->Stalled(); }, 5000));
    EXPECT_FALSE(desk->BuyButton()->isEnabled());
    const int count = dm->OpenBills.Count();
    EXPECT_FALSE(desk->OneClickTrader()->Send(symbol, false));
    EXPECT_TRUE(status().contains(text("TradingPausedStalled"))) << status().toStdString();
    EXPECT_TRUE(statusRed());
    QTest::qWait(300);
    EXPECT_EQ(dm->OpenBills.Count(), count);
}

TEST_F(TradingToolsDeskTest, CloseAllOfAProductConfirmsOnceAndNamesTheBillThatStayedOpen)
{
    const QStringList jpy{OpenPosition(*dm, "USDJPY", true, 1), OpenPosition(*dm, "USDJPY", false, 2),
                          OpenPosition(*dm, "USDJPY", true, 1)};
    const QString other = OpenPosition(*dm, "AUDUSD", true, 1);
    ASSERT_TRUE(showDesk());
    TQXOrderGridS &grid = *desk->Positions();
    ASSERT_TRUE(WaitFor([&] { return grid.RowOfKey(jpy[2]) >= 0; }, 5000));
    grid.RowSelected(grid.RowOfKey(jpy[0]));
    ASSERT_EQ(desk->SelectedBillId(), jpy[0]);

    // The menu offers close all and close all of the selected position's product.
    QMenu *menu = grid.ContextMenu();
    emit menu->aboutToShow();
    QAction *all = desk->Action("actCloseAll");
    QAction *ofSymbol = desk->Action("actCloseAllSymbol");
    EXPECT_TRUE(menu->actions().contains(all));
    EXPECT_TRUE(menu->actions().contains(ofSymbol));
    EXPECT_TRUE(all->isVisible());
    EXPECT_TRUE(ofSymbol->isVisible());
    const QString jpyName = dm->Products.FindProduct("USDJPY")->sName;
    EXPECT_EQ(ofSymbol->text(), FillPlaceholders(text("CloseAllOfSymbol"), {jpyName}));

    // The real question box: it lists the product's positions (and no other); while it is
    // up, the second position is closed by a request of its own, so its close in the batch
    // is refused. The summary box names it.
    InstallMessageBoxHooks(&dm->Resources);
    QString question, summaryBox;
    whenModal(desk.get(), [&](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box)
            return false;
        if (box->icon() == QMessageBox::Question && question.isEmpty()) {
            question = box->text();
            testsupport::saveScreen(box, "closeall-confirmation");
            TCustBillItem early;
            BuildCloseRequest(*dm->OpenBills.FindBill(jpy[1]), 2 * dm->Customer.UnitLots(), dm->Customer.UnitLots(), 0, early);
            QString msg;
            EXPECT_TRUE(dm->Trading.CloseOrder(early, msg)) << msg.toStdString();
            box->button(QMessageBox::Yes)->click();
            return false;
        }
        if (box->icon() == QMessageBox::Information) {
            summaryBox = box->text();
            box->button(QMessageBox::Ok)->click();
            return true;
        }
        return false;
    });
    ofSymbol->trigger();
    TBoxes::Install();
    for (const QString &b : jpy)
        EXPECT_TRUE(question.contains(QLatin1Char('#') + b)) << question.toStdString();
    EXPECT_FALSE(question.contains(other));
    EXPECT_TRUE(question.contains(jpyName));
    EXPECT_TRUE(question.contains(QStringLiteral("2.00"))) << "the lots of each position: " << question.toStdString();
    ASSERT_FALSE(summaryBox.isEmpty()) << "a partial failure is shown in a box";
    EXPECT_TRUE(summaryBox.startsWith(FillPlaceholders(text("CloseAllPartial"), {"2", "3"}).section("%s", 0, 0)))
        << summaryBox.toStdString();
    EXPECT_TRUE(summaryBox.contains(QLatin1Char('#') + jpy[1])) << summaryBox.toStdString();
    EXPECT_FALSE(summaryBox.contains(jpy[0]));
    EXPECT_EQ(status(), summaryBox);
    EXPECT_TRUE(statusRed());
    ASSERT_TRUE(WaitFor([&] { return grid.RowOfKey(jpy[0]) < 0 && grid.RowOfKey(jpy[2]) < 0; }, 5000));
    EXPECT_GE(grid.RowOfKey(other), 0) << "another product's position stays";

    // Close all: one question, every position closed, the summary in green, no box.
    const int open = dm->OpenBills.Count();
    ASSERT_GT(open, 0);
    all->trigger();
    ASSERT_EQ(TBoxes::questions.size(), 1);
    EXPECT_TRUE(TBoxes::questions[0].contains(QLatin1Char('#') + other));
    EXPECT_EQ(status(), FillPlaceholders(text("CloseAllDone"), {QString::number(open)}));
    EXPECT_FALSE(statusRed());
    EXPECT_TRUE(TBoxes::infos.isEmpty());
    ASSERT_TRUE(WaitFor([&] { return dm->OpenBills.Count() == 0; }, 5000));

    // Declined: nothing is sent.
    const QString kept = OpenPosition(*dm, "AUDUSD", false, 1);
    TBoxes::answer = false;
    all->trigger();
    EXPECT_EQ(TBoxes::questions.size(), 2);
    QTest::qWait(300);
    EXPECT_NE(dm->OpenBills.FindBill(kept), nullptr);
}

TEST_F(TradingToolsDeskTest, TrailingDialogRefusesATooSmallDistanceSetsAValidOneAndTheStopFollows)
{
    ASSERT_TRUE(showDesk());
    ASSERT_TRUE(quote("EURUSD", 1.1000, 1.1002));
    const QString bill = OpenPosition(*dm, "EURUSD", true, 1);
    TTrailingStops &trails = desk->Tools()->Trails();

    TTrailingStopDlg dialog(desk.get(), *desk->Tools(), *dm, bill);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_TRUE(dialog.OnChoice()->isChecked());
    EXPECT_EQ(dialog.Pips()->value(), 10) << "the product's minimum stop distance to start with";
    EXPECT_EQ(dialog.Current()->text(), FillPlaceholders(text("TrailNone"), {text("TrailNoStop")}));
    EXPECT_NE(dialog.findChild<QLabel *>("lblOnlyRunning"), nullptr);
    EXPECT_EQ(dialog.findChild<QLabel *>("lblOnlyRunning")->text(), text("TrailOnlyRunning"));

    // Below the minimum: refused with the trailing stops' own reason; the dialog stays.
    dialog.Pips()->setValue(5);
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.Message()->text(), FillPlaceholders(text("TrailTooSmall"), {dm->Products.FindProduct("EURUSD")->sName, "10", "0.0010"}));
    EXPECT_EQ(trails.TrailPips(bill), 0);
    testsupport::saveScreen(&dialog, "trailing-dialog-refused");

    // 20 pips: set; the position gets its stop 20 pips below the bid at once.
    dialog.Pips()->setValue(20);
    EXPECT_TRUE(dialog.Message()->text().isEmpty());
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(trails.TrailPips(bill), 20);
    ASSERT_TRUE(WaitFor([&] { return std::abs(dm->OpenBills.FindBill(bill)->Stop - 1.0980) < 1e-9; }, 5000));

    // The market rises: the stop follows, the status line says so, the grid marks the trail.
    ASSERT_TRUE(quote("EURUSD", 1.1010, 1.1012));
    ASSERT_TRUE(WaitFor([&] { return std::abs(dm->OpenBills.FindBill(bill)->Stop - 1.0990) < 1e-9; }, 5000));
    TQXOrderGridS &grid = *desk->Positions();
    ASSERT_TRUE(WaitFor([&] { return grid.GetCell(6, grid.RowOfKey(bill)).startsWith("1.0990"); }, 3000));
    EXPECT_EQ(grid.GetCell(6, grid.RowOfKey(bill)), "1.0990 " + FillPlaceholders(text("TrailMark"), {"20"}));
    QTest::qWait(150);
    testsupport::saveScreen(&grid, "trailing-grid");
    EXPECT_TRUE(WaitFor([&] { return status() == FillPlaceholders(text("TrailMoved"), {bill, "1.0980", "1.0990"}); }, 3000))
        << status().toStdString();

    // A change the server refuses is said in red (the trail stays).
    emit trails.ChangeRefused(bill, "refused for the test");
    EXPECT_EQ(status(), FillPlaceholders(text("TrailRefused"), {bill, "refused for the test"}));
    EXPECT_TRUE(statusRed());

    // From the row's menu: the dialog shows the trail; off ends it.
    grid.RowSelected(grid.RowOfKey(bill));
    QString current;
    whenModal(desk.get(), [&](QWidget *w) {
        auto *dlg = qobject_cast<TTrailingStopDlg *>(w);
        if (!dlg)
            return false;
        current = dlg->Current()->text();
        testsupport::saveScreen(dlg, "trailing-dialog");
        dlg->OffChoice()->setChecked(true);
        QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);
        return true;
    });
    desk->Action("actTrailingStop")->trigger();
    EXPECT_EQ(current, FillPlaceholders(text("TrailCurrent"), {"20", "1.0990"}));
    EXPECT_EQ(trails.TrailPips(bill), 0);
    EXPECT_EQ(status(), FillPlaceholders(text("TrailCleared"), {bill}));
    EXPECT_EQ(grid.GetCell(6, grid.RowOfKey(bill)), "1.0990");
}

TEST_F(TradingToolsDeskTest, AnAlertSetInTheWindowFiresOnceOnTheCrossingTickWithSoundAndNotice)
{
    ASSERT_TRUE(showDesk());
    ASSERT_TRUE(quote("GBPUSD", 1.2700, 1.2703));
    QStringList notices, sounds;
    desk->AlertNotices()->SetNotifier(std::make_unique<TRecordedNotices>(&notices));
    desk->AlertNotices()->PlaySound = [&](const QString &file) { sounds << file; };
    EXPECT_TRUE(desk->findChild<QToolBar *>("tbAccount")->actions().contains(desk->Action("actAlerts")));

    desk->Action("actAlerts")->trigger();
    TAlertsWindow *window = desk->ShowAlerts();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->ChooseSymbol("GBPUSD");
    // The level starts at the current bid, in the product's digits.
    EXPECT_DOUBLE_EQ(window->LevelEdit()->value(), 1.2700);
    EXPECT_EQ(window->LevelEdit()->decimals(), dm->Products.FindProduct("GBPUSD")->Digit);
    window->PriceBox()->setCurrentIndex(1);
    EXPECT_DOUBLE_EQ(window->LevelEdit()->value(), 1.2703) << "the ask";
    window->PriceBox()->setCurrentIndex(0);

    // Already reached (bid above 1.2690 with the bid at 1.2700): refused, said in the window.
    window->DirectionBox()->setCurrentIndex(0);
    window->LevelEdit()->setValue(1.2690);
    QTest::mouseClick(window->findChild<QPushButton *>("btnAlertAdd"), Qt::LeftButton);
    EXPECT_EQ(window->Table()->rowCount(), 0);
    EXPECT_TRUE(window->Message()->text().contains("1.2700")) << window->Message()->text().toStdString();
    EXPECT_TRUE(window->Message()->text().contains(text("AlertAtOrAbove"))) << window->Message()->text().toStdString();

    window->LevelEdit()->setValue(1.2710);
    window->NoteEdit()->setText("take profit?");
    QTest::mouseClick(window->findChild<QPushButton *>("btnAlertAdd"), Qt::LeftButton);
    ASSERT_EQ(window->Table()->rowCount(), 1);
    QTableWidget &t = *window->Table();
    EXPECT_EQ(t.item(0, TAlertsWindow::ColLevel)->text(), "1.2710");
    EXPECT_EQ(t.item(0, TAlertsWindow::ColNote)->text(), "take profit?");
    EXPECT_EQ(t.item(0, TAlertsWindow::ColState)->text(), text("AlertActive"));
    EXPECT_EQ(desk->Tools()->Alerts().ActiveCount(), 1);
    // A second one, below, that stays active.
    window->DirectionBox()->setCurrentIndex(1);
    window->LevelEdit()->setValue(1.2600);
    ASSERT_TRUE(window->AddAlert());
    ASSERT_EQ(t.rowCount(), 2);
    testsupport::saveScreen(window, "alerts-window");

    // The bid nears the level without reaching it: nothing; then crosses it: fired once.
    ASSERT_TRUE(quote("GBPUSD", 1.2709, 1.2712));
    EXPECT_TRUE(notices.isEmpty());
    ASSERT_TRUE(quote("GBPUSD", 1.2711, 1.2714));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].startsWith(text("AlertNoticeTitle") + "|"));
    EXPECT_TRUE(notices[0].contains("1.2710")) << notices[0].toStdString();
    EXPECT_TRUE(notices[0].contains("1.2711"));
    EXPECT_TRUE(notices[0].endsWith("\ntake profit?"));
    EXPECT_EQ(sounds, QStringList{dir + "/alert.wav"});
    EXPECT_TRUE(QFileInfo::exists(sounds.value(0))) << "our own sound is delivered beside the program";
    EXPECT_EQ(t.item(0, TAlertsWindow::ColState)->text(), text("AlertFired"));
    EXPECT_EQ(t.item(0, TAlertsWindow::ColFiredPrice)->text(), "1.2711");
    EXPECT_FALSE(t.item(0, TAlertsWindow::ColFiredAt)->text().isEmpty());
    EXPECT_EQ(t.item(1, TAlertsWindow::ColState)->text(), text("AlertActive"));
    EXPECT_TRUE(status().contains("1.2711")) << status().toStdString();
    testsupport::saveScreen(window, "alerts-window-fired");

    // Back and across again: no second notice.
    ASSERT_TRUE(quote("GBPUSD", 1.2700, 1.2703));
    ASSERT_TRUE(quote("GBPUSD", 1.2720, 1.2723));
    EXPECT_EQ(notices.size(), 1);
    EXPECT_EQ(sounds.size(), 1);

    // Remove fired leaves the active one; remove takes the chosen row.
    QTest::mouseClick(window->findChild<QPushButton *>("btnAlertRemoveFired"), Qt::LeftButton);
    ASSERT_EQ(t.rowCount(), 1);
    EXPECT_EQ(t.item(0, TAlertsWindow::ColLevel)->text(), "1.2600");
    t.selectRow(0);
    QTest::mouseClick(window->findChild<QPushButton *>("btnAlertRemove"), Qt::LeftButton);
    EXPECT_EQ(t.rowCount(), 0);
    EXPECT_TRUE(desk->Tools()->Alerts().Alerts().isEmpty());
}
