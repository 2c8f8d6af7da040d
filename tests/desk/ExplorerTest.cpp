// The main window: after a real login against vantrel-server (grids, chart, account line,
// an order from the Buy button, history, notice 108), and on an offline desk for the
// rules of its actions (permissions, records by id, the close confirmation).
#include "DeskTestSupport.h"
#include "chart/ModalScript.h"
#include "chart/QXChartXMng.h"
#include "chart/GP.h"
#include "chart/StockChart.h"
#include "desk/FigureLineView.h"
#include "desk/DeskLines.h"
#include "desk/LinkWatch.h"
#include "dialogs/DialogTestSupport.h"
#include "dialogs/OrderNewDlg.h"
#include "dialogs/OrderPendDlg.h"
#include "dialogs/OrderSellDlg.h"
#include "dialogs/ServiceMenus.h"
#include "grids/RSSNewsGrid.h"
#include "grids/AccountInfoGrid.h"
#include "grids/HistOrderGrid.h"
#include "grids/OrderGridS.h"
#include "grids/PendOrderGridS.h"
#include "grids/RateGrid.h"
#include "grids/RatePanel.h"
#include "records/SYSParams.h"
#include "support/DemoServerSuite.h"
#include "support/PricePath.h"
#include "support/Screens.h"
#include "support/UiDriving.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <QDateEdit>
#include <QTimeEdit>
#include <QLabel>
#include <QMenuBar>
#include <QStackedWidget>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <algorithm>
#include <map>
#include <optional>

using desktest::MakeController;
using desktest::MakeInstallDir;
using desktest::OpenPosition;
using desktest::Seed;
using desktest::ShowDesk;
using dialogtest::TBoxes;
using testsupport::WaitFor;
using vantrel::chart::TfrmStockChart;

namespace {

// Waits (the event loop running) for a dialog's done page and confirms it; for use from a
// modal step, which must not wait itself.
void confirmWhenDone(TfrmOrderDlgBase *dlg, QString *result)
{
    auto *timer = new QTimer(dlg);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, dlg, [dlg, timer, result] {
        if (dlg->Pages()->currentWidget() == dlg->DonePage() || dlg->Pages()->currentWidget() == dlg->FailedPage()) {
            timer->stop();
            *result = dlg->ResultText();
            QTest::mouseClick(dlg->findChild<QPushButton *>(dlg->Pages()->currentWidget() == dlg->DonePage()
                                                                ? "btnDoneOk"
                                                                : "btnFailedOk"),
                              Qt::LeftButton);
            if (dlg->isVisible())
                dlg->reject();
        }
    });
    timer->start();
}

class ExplorerTest : public testsupport::DemoServerSuite
{
protected:
    void SetUp() override
    {
        TBoxes::Install();
        dir = MakeInstallDir(server.get());
    }
    std::unique_ptr<TAppDM> loggedIn(const char *account)
    {
        auto dm = MakeController(dir);
        if (!desktest::LoginThroughDialog(*dm, account))
            return nullptr;
        return dm;
    }
    static bool chartLoaded(TfrmExplorer &desk)
    {
        const TfrmStockChart *c = desk.Charts()->ActiveChart();
        return c && c->Loaded();
    }
    QString dir;
};

} // namespace

TEST_F(ExplorerTest, TheDeskAfterLoginIsFilledAndFollowsTicks)
{
    auto dm = loggedIn("live");
    ASSERT_TRUE(dm);
    const QString first = OpenPosition(*dm, "EURUSD", true, 1);
    const QString second = OpenPosition(*dm, "XAUUSD", false, 2);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    auto desk = ShowDesk(*dm, {1600, 960});
    ASSERT_TRUE(desk);

    EXPECT_EQ(desk->windowTitle(), QString::fromUtf8("%1 (真实账户) %2(%3)")
                                       .arg(dm->Distribution.SoftName, Seed("live", "CustId"), Seed("live", "FirstName")));
    QStringList menus;
    for (QAction *a : desk->menuBar()->actions())
        menus << a->text();
    EXPECT_EQ(menus, QStringList({"文件", "在线交易", "资金管理", "账户报表", "交易工具", "关于"}));
    EXPECT_EQ(desk->findChildren<QToolBar *>().size(), 4) << "account, chart, period and system bands";
    QStringList pages;
    for (int i = 0; i < desk->Pages()->count(); ++i)
        pages << desk->Pages()->tabText(i);
    EXPECT_EQ(pages, QStringList({"持仓订单", "委托订单", "交易记录", "市场新闻", "账户信息"}));
    EXPECT_EQ(desk->Pages()->tabPosition(), QTabWidget::South);

    // Quotes: every product the company may trade (the live desk may not trade USOIL).
    EXPECT_EQ(desk->Quotes()->DataRowCount(), dm->Products.Count());
    EXPECT_EQ(dm->Products.FindProduct("USOIL"), nullptr);
    // Positions, with live close prices once ticks come.
    TQXOrderGridS &positions = *desk->Positions();
    EXPECT_GE(positions.RowOfKey(first), 0);
    EXPECT_GE(positions.RowOfKey(second), 0);
    EXPECT_TRUE(WaitFor([&] { return !positions.GetCell(5, positions.RowOfKey(first)).isEmpty(); }, 5000));
    // The first product's M30 chart with its history, and the trade buttons with its prices.
    ASSERT_TRUE(WaitFor([&] { return chartLoaded(*desk); }, 15000));
    const TProductItem *p = dm->Products.Items(0);
    EXPECT_EQ(desk->Charts()->ActiveChart()->Symbol(), p->Symbol);
    EXPECT_EQ(desk->Charts()->ActiveChart()->Period(), 30);
    EXPECT_TRUE(desk->Action("actM30")->isChecked());
    EXPECT_TRUE(WaitFor([&] { return desk->SellButton()->text().startsWith(QString::fromUtf8("卖出 ")); }, 3000));
    EXPECT_TRUE(desk->BuyButton()->text().startsWith(QString::fromUtf8("买入 ")));
    // The buttons keep their size while prices tick (no relayout), yet always fit their text.
    const QSize sellSize = desk->SellButton()->size();
    const QString sellText = desk->SellButton()->text();
    EXPECT_TRUE(WaitFor([&] { return desk->SellButton()->text() != sellText; }, 8000));
    EXPECT_EQ(desk->SellButton()->size(), sellSize);
    for (QPushButton *b : {desk->SellButton(), desk->BuyButton()})
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
    EXPECT_TRUE(desk->Action("actCloseAll")->isVisible()) << "close all is offered in the position grid's menu";
    // The account line follows the ticks.
    TFigureLineView *line = desk->AccountLine();
    EXPECT_TRUE(line->text().contains("<B>" + Seed("live", "CustId") + "</B>"));
    const QString before = line->text();
    EXPECT_TRUE(WaitFor([&] { return line->text() != before; }, 8000)) << "floating profit moves with the ticks";
    EXPECT_GE(desk->findChild<QWidget *>("btnRefresh")->x(), line->geometry().right() + 5);
    QTest::qWait(250);
    testsupport::saveScreen(desk.get(), "desk");
    // The services: their menu items and the news of the start-up.
    EXPECT_NE(desk->Action("actSystemInfo"), nullptr);
    EXPECT_TRUE(desk->findChild<QToolBar *>("tbAccount")->actions().contains(desk->Services()->ActAccountInfo));
    desk->Pages()->setCurrentIndex(3);
    EXPECT_TRUE(WaitFor([&] { return desk->Services()->NewsGrid()->DataRowCount() > 0; }, 10000)) << "the news feed started";
    QTest::qWait(150);
    testsupport::saveScreen(desk.get(), "desk_news");
    desk->Pages()->setCurrentIndex(0);
    desk->ShowQuoteView(1);
    QTest::qWait(150);
    testsupport::saveScreen(desk.get(), "desk_tiles");
    EXPECT_EQ(desk->findChild<QWidget *>("pnQuotes")->width(), TfrmExplorer::kTilesWidth);
    EXPECT_EQ(desk->Tiles()->isVisible(), true);
    desk->ShowQuoteView(0);
    EXPECT_EQ(desk->findChild<QWidget *>("pnQuotes")->width(), TfrmExplorer::kListWidth);
    EXPECT_TRUE(desk->Quotes()->isVisible());
}

TEST_F(ExplorerTest, AnOrderFromTheBuyButtonReachesTheGrids)
{
    auto dm = loggedIn("practice");
    ASSERT_TRUE(dm);
    auto desk = ShowDesk(*dm);
    ASSERT_TRUE(desk);
    ASSERT_TRUE(WaitFor([&] { return chartLoaded(*desk); }, 15000));
    const QString symbol = desk->Charts()->ActiveChart()->Symbol();
    const int rowsBefore = dm->OpenBills.Count();

    charttest::ModalScript script;
    QString result;
    script.Then([&](QWidget *w) {
        auto *dlg = qobject_cast<TfrmOrderNewDlg *>(w);
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->SelectedSymbol(), symbol);
        EXPECT_TRUE(dlg->findChild<QAbstractButton *>("btnMarketBuy")->isChecked()) << "the Buy button's side";
        testsupport::saveScreen(dlg, "desk_buy_dialog");
        QTest::mouseClick(dlg->findChild<QPushButton *>("btnMarketSubmit"), Qt::LeftButton);
        confirmWhenDone(dlg, &result);
    });
    QTest::mouseClick(desk->BuyButton(), Qt::LeftButton);
    EXPECT_TRUE(result.contains(QString::fromUtf8("成功"))) << result.toStdString();
    ASSERT_TRUE(WaitFor([&] { return dm->OpenBills.Count() == rowsBefore + 1; }, 10000));
    const QString billId = dm->OpenBills.Items(dm->OpenBills.Count() - 1)->BillId;
    TQXOrderGridS &positions = *desk->Positions();
    ASSERT_TRUE(WaitFor([&] { return positions.RowOfKey(billId) >= 0; }, 5000));
    EXPECT_EQ(positions.GetCell(2, positions.RowOfKey(billId)), QString::fromUtf8("买入"));
    EXPECT_TRUE(WaitFor([&] { return dm->Customer.usedMrg > 0 && desk->AccountGrid()->GetCell(1, 5) != "0.00"; }, 5000));
    EXPECT_TRUE(WaitFor([&] { return !desk->AccountLine()->text().contains(QString::fromUtf8("已用预付款 <B>0.00</B>")); }, 5000));

    // Close it from the close action (the selected position), and find it in the history.
    positions.SetCurrentDataRow(positions.RowOfKey(billId));
    EXPECT_EQ(desk->SelectedBillId(), billId);
    script.Then([&](QWidget *w) {
        auto *dlg = qobject_cast<TfrmOrderSellDlg *>(w);
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->BillId(), billId);
        QTest::mouseClick(dlg->findChild<QPushButton *>("btnCloseSubmit"), Qt::LeftButton);
        confirmWhenDone(dlg, &result);
    });
    desk->Action("actClose")->trigger();
    ASSERT_TRUE(WaitFor([&] { return positions.RowOfKey(billId) < 0; }, 10000));

    // Yesterday has nothing; a search with today as start and end covers the whole day
    // (0:00 to 23:59:59) and finds the trade.
    desk->Pages()->setCurrentIndex(2);
    auto *start = desk->findChild<QDateEdit *>("dtpStartDate");
    auto *end = desk->findChild<QDateEdit *>("dtpEndDate");
    EXPECT_EQ(desk->findChild<QTimeEdit *>("dtpEndTime")->time(), QTime(23, 59, 59));
    start->setDate(QDate::currentDate().addDays(-1));
    end->setDate(QDate::currentDate().addDays(-1));
    QTest::mouseClick(desk->findChild<QPushButton *>("btnSearch"), Qt::LeftButton);
    EXPECT_TRUE(WaitFor([&] { return desk->History()->DataRowCount() == 0; }, 5000));
    start->setDate(QDate::currentDate());
    end->setDate(QDate::currentDate());
    QTest::mouseClick(desk->findChild<QPushButton *>("btnSearch"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return desk->History()->DataRowCount() > 0; }, 5000));
    testsupport::saveScreen(desk.get(), "desk_history");
    EXPECT_TRUE(script.Unexpected.isEmpty()) << script.Unexpected.join(',').toStdString();
}

TEST_F(ExplorerTest, ChartCommandsAndPeriods)
{
    auto dm = loggedIn("practice");
    ASSERT_TRUE(dm);
    auto desk = ShowDesk(*dm);
    ASSERT_TRUE(desk);
    ASSERT_TRUE(WaitFor([&] { return chartLoaded(*desk); }, 15000));
    vantrel::chart::TQXChartXMng &charts = *desk->Charts();
    const int tabs = charts.count();
    desk->OpenChartOf("USDX");
    desk->OpenChartOf("usdcny");
    EXPECT_EQ(charts.count(), tabs) << "no chart for the index symbols";

    // The quote list's chart command on another product opens (then activates) its M30 chart.
    desk->Quotes()->SetCurrentDataRow(1);
    const QString symbol = desk->SelectedSymbol();
    ASSERT_EQ(symbol, dm->Products.Items(1)->Symbol);
    desk->Action("actChart")->trigger();
    EXPECT_EQ(charts.count(), tabs + 1);
    EXPECT_EQ(charts.ActiveChart()->Symbol(), symbol);
    EXPECT_EQ(charts.ActiveChart()->Period(), 30);
    ASSERT_TRUE(WaitFor([&] { return chartLoaded(*desk); }, 15000));
    charts.setCurrentIndex(0);
    desk->Action("actChart")->trigger();
    EXPECT_EQ(charts.count(), tabs + 1) << "an open chart is activated, not opened again";
    EXPECT_EQ(charts.ActiveChart()->Symbol(), symbol);
    // The trade buttons show the active chart's product.
    const TProductItem *p = dm->Products.FindProduct(symbol);
    EXPECT_TRUE(WaitFor([&] {
        return desk->BuyButton()->text().endsWith(FormatPrice(p->Digit, false, {}, p->Ask));
    }, 3000)) << desk->BuyButton()->text().toStdString();

    // A period action changes the active chart and is checked.
    desk->Action("actH1")->trigger();
    EXPECT_EQ(charts.ActiveChart()->Period(), 60);
    EXPECT_TRUE(desk->Action("actH1")->isChecked());
    EXPECT_FALSE(desk->Action("actM30")->isChecked());
    ASSERT_TRUE(WaitFor([&] { return chartLoaded(*desk); }, 15000));
    testsupport::saveScreen(desk.get(), "desk_second_chart_h1");

    // The chart tools: tooltips name the tool a button arms; the line style; auto scroll
    // (on by default) for every chart.
    EXPECT_EQ(desk->Action("actRegression")->toolTip(), QStringLiteral("画线: 斐波那契时间线"));
    EXPECT_FALSE(desk->Action("actTrendLine")->toolTip().isEmpty());
    desk->Action("actLineChart")->trigger();
    EXPECT_EQ(charts.ActiveChart()->Chart->KStyle(), vantrel::chart::TKStyple::ksLine);
    QAction *autoScroll = desk->Action("actAutoScroll");
    ASSERT_TRUE(autoScroll->isCheckable());
    EXPECT_TRUE(autoScroll->isChecked());
    autoScroll->trigger();
    EXPECT_FALSE(charts.AutoScroll());
    for (int i = 0; i < charts.count(); ++i) EXPECT_FALSE(charts.Sheet(i)->Frame()->Chart->AutoScroll());
    autoScroll->trigger();
    EXPECT_TRUE(charts.ActiveChart()->Chart->AutoScroll());
}

// A desk first shown small (as under a window manager that maximises it only after it is
// shown) gives the room it gains to the charts; the order pages keep their height.
TEST_F(ExplorerTest, TheChartsTakeTheRoomAWindowGains)
{
    auto dm = loggedIn("practice");
    ASSERT_TRUE(dm);
    auto desk = ShowDesk(*dm, {1066, 434});
    ASSERT_TRUE(desk);
    QCoreApplication::processEvents();
    const int pages = desk->Pages()->height();
    desk->resize(1600, 1000);
    QCoreApplication::processEvents();
    EXPECT_EQ(desk->Pages()->height(), pages);
    EXPECT_GE(desk->Charts()->height(), 600) << "of 1000";
}

TEST_F(ExplorerTest, ProportionsAndTheBarHint)
{
    auto dm = loggedIn("practice");
    ASSERT_TRUE(dm);
    auto desk = ShowDesk(*dm, {1600, 1000});
    ASSERT_TRUE(desk);
    ASSERT_TRUE(WaitFor([&] { return chartLoaded(*desk); }, 15000));
    QCoreApplication::processEvents();
    // The charts get at least 60 % of the window's height.
    EXPECT_GE(desk->Charts()->height(), 600) << "of 1000";
    // The columns use the full width.
    for (QAbstractItemView *grid : std::initializer_list<QAbstractItemView *>{desk->Quotes(), desk->Positions()}) {
        auto *view = static_cast<QTableView *>(grid);
        const int last = view->model()->columnCount() - 1;
        EXPECT_EQ(view->columnViewportPosition(last) + view->columnWidth(last), view->viewport()->width()) << grid->objectName().toStdString();
    }
    testsupport::saveScreen(desk.get(), "desk_1600x1000");

    // The bar hint: the newest bar, the bar under the pointer, the newest again when it leaves.
    vantrel::chart::TGP &chart = *desk->Charts()->ActiveChart()->Chart;
    const auto barHint = [&](int bar) {
        const auto at = [&](const char *name) { return chart.Pane(0).Engine().FindVar(name)->Values[size_t(bar)]; };
        const long ymd = long(at("date"));
        const long hhmm = long(at("time"));
        const QDateTime dt(QDate(int(ymd / 10000), int(ymd % 10000 / 100), int(ymd % 100)), QTime(int(hhmm / 100), int(hhmm % 100)));
        return BarHintText(at("open"), at("high"), at("low"), at("close"), dt, chart.Digits(), &dm->Resources);
    };
    // The bar's time (the last value of the hint): the newest bar's prices move with ticks.
    const auto hintTime = [](const QString &hint) { return hint.mid(hint.lastIndexOf("<B>")); };
    EXPECT_TRUE(WaitFor([&] { return hintTime(desk->BarHint()->text()) == hintTime(barHint(chart.BarCount() - 1)); }, 3000))
        << desk->BarHint()->text().toStdString();
    const int first = chart.Pane(0).FirstBar;
    const int x = chart.Pane(0).Plot.left() + 2 * std::max(1, chart.Pane(0).Scale) + 1;
    QTest::mouseMove(&chart, QPoint(x, chart.height() / 3));
    EXPECT_EQ(chart.Pane(0).CursorBar, first + 2);
    EXPECT_EQ(hintTime(desk->BarHint()->text()), hintTime(barHint(first + 2)));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&chart, &leave);
    EXPECT_EQ(hintTime(desk->BarHint()->text()), hintTime(barHint(chart.BarCount() - 1)));

    // Another tab's chart tells of its own bar; back on the first tab, the hint is the
    // first chart's again at its first paint (not at its next tick).
    const QString other = dm->Products.Items(1)->Symbol;
    desk->OpenChartOf(other);
    ASSERT_TRUE(WaitFor([&] { return desk->Charts()->count() == 2 && chartLoaded(*desk); }, 15000));
    vantrel::chart::TGP &second = *desk->Charts()->ActiveChart()->Chart;
    ASSERT_NE(&second, &chart);
    ASSERT_TRUE(WaitFor([&] { return desk->BarHint()->text() != barHint(chart.BarCount() - 1); }, 3000));
    desk->Charts()->setCurrentIndex(0);
    EXPECT_TRUE(WaitFor([&] { return desk->BarHint()->text() == barHint(chart.BarCount() - 1); }, 150))
        << desk->BarHint()->text().toStdString();
}

// A desk on a server whose market moves only along the test's path.
class ExplorerOnAPricePath : public testsupport::PricePathSuite
{
protected:
    void SetUp() override
    {
        TBoxes::Install();
        dir = MakeInstallDir(server.get());
        QFile cfg(dir + "/user.cfg"); // no stall judgement between the path's ticks
        ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
        cfg.write("[userConfig]\r\nQuoteStallSeconds=3600\r\n");
        cfg.close();
        dm = MakeController(dir);
        ASSERT_TRUE(desktest::LoginThroughDialog(*dm));
    }
    // Appends a steady stream to the path: ticks of the symbols in turn, one every stepMs,
    // each price a pip from the last.
    bool stream(const QStringList &symbols, int ticks, int stepMs)
    {
        QFile path(server->PricePathFile());
        if (!path.open(QIODevice::Append))
            return false;
        for (int i = 0; i < ticks; ++i) {
            const double bid = 1.0800 + 0.0001 * (i % 40);
            path.write(QStringLiteral("%1 %2 %3 %4\n")
                           .arg(symbols[i % symbols.size()])
                           .arg(bid, 0, 'f', 4)
                           .arg(bid + 0.0002, 0, 'f', 4)
                           .arg(stepMs)
                           .toLatin1());
        }
        return true;
    }
    QString dir;
    std::unique_ptr<TAppDM> dm;
};

// Under a stream of ticks the quote list, the positions, the account line, the chart and
// its bar hint all move, yet the window is painted once per refresh beat: the parts are
// brought up to date together, not each at its own moment (a paint of the window each),
// and none of them needs the window's background painted under it.
TEST_F(ExplorerOnAPricePath, TheWindowIsPaintedOncePerRefreshBeat)
{
    auto desk = ShowDesk(*dm, {1600, 960});
    ASSERT_TRUE(desk);
    ASSERT_TRUE(testsupport::MoveMarket(*server, dm->TickContainer, "EURUSD", 1.0850, 1.0852));
    ASSERT_FALSE(OpenPosition(*dm, "EURUSD", true, 1).isEmpty());
    ASSERT_TRUE(WaitFor([&] {
        const TfrmStockChart *c = desk->Charts()->ActiveChart();
        return c && c->Loaded() && c->Symbol() == "EURUSD";
    }, 15000));
    QTest::qWait(300);

    struct TSyncCounter : QObject
    {
        int syncs = 0, windowPaints = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            syncs += e->type() == QEvent::UpdateRequest;
            windowPaints += e->type() == QEvent::Paint;
            return false;
        }
    } counter;
    vantrel::chart::TGP &chart = *desk->Charts()->ActiveChart()->Chart;
    const quint64 quotePaints = desk->Quotes()->PaintCount();
    const int chartPaints = chart.PaneRenderCount() + chart.PartialRenderCount();
    const QString line = desk->AccountLine()->text(), hint = desk->BarHint()->text();
    const quint64 beats = TRefreshClock::Instance().Beats();
    desk->installEventFilter(&counter);
    ASSERT_TRUE(stream({"EURUSD", "GBPUSD", "USDJPY"}, 75, 25)); // 40 ticks a second for about 2 s
    QTest::qWait(2000);
    desk->removeEventFilter(&counter);
    const quint64 served = TRefreshClock::Instance().Beats() - beats;

    EXPECT_GT(desk->Quotes()->PaintCount(), quotePaints);
    EXPECT_GT(chart.PaneRenderCount() + chart.PartialRenderCount(), chartPaints);
    EXPECT_NE(desk->AccountLine()->text(), line);
    EXPECT_NE(desk->BarHint()->text(), hint);
    EXPECT_GE(served, 10u) << "the ticks kept the beat going";
    // Some room for what paints on its own (the link watch's once-a-second check, the order
    // line's profit once a second); a paint per part would be twice the beats or more.
    EXPECT_LE(counter.syncs, int(served) + int(served) / 3 + 3) << served << " beats";
    // The lines, figures and trade buttons paint their own background: the window's own
    // background is not painted under them at every beat.
    EXPECT_LE(counter.windowPaints, 5) << served << " beats"; // the refresh button moving with the line's width

    // After a quiet spell (the quote list's colours faded) one tick is painted by the first
    // beat after it: the desk hands it on at that beat to the quote list, the position
    // grid, the account line and the chart, which are painted after that same beat, not
    // one beat later.
    QTest::qWait(TQXRateGrid::kFadeAfterTick + 300);
    struct TFirstPaints : QObject
    {
        std::map<QObject *, QRect> watched;  // each widget and the part to watch (empty: all)
        std::map<QObject *, quint64> beatAt; // the beat before its first paint there
        bool eventFilter(QObject *o, QEvent *e) override
        {
            const auto w = watched.find(o);
            if (e->type() == QEvent::Paint && w != watched.end() && !beatAt.count(o) &&
                (w->second.isEmpty() || static_cast<QPaintEvent *>(e)->region().intersects(w->second)))
                beatAt[o] = TRefreshClock::Instance().Beats();
            return false;
        }
    } paints;
    TQXRateGrid &quotes = *desk->Quotes();
    const int eurusd = quotes.RowOfKey(QStringLiteral("EURUSD"));
    ASSERT_GE(eurusd, 0);
    paints.watched = {{quotes.viewport(), quotes.visualRect(quotes.model()->index(eurusd, 2))},
                      {desk->Positions()->viewport(), QRect()},
                      {desk->AccountLine(), QRect()},
                      {&chart, QRect()}};
    std::optional<quint64> arrivedAt;
    TTickUpdateObserver arrival;
    arrival.OnTick = [&](TTickUpdateObserver &, const TTickRecord &t) {
        if (!arrivedAt && qstrncmp(t.Symbol, "EURUSD", 6) == 0) {
            arrivedAt = TRefreshClock::Instance().Beats();
            qApp->installEventFilter(&paints);
        }
    };
    dm->TickContainer.AddFollower(&arrival);
    const QString lineBefore = desk->AccountLine()->text();
    EXPECT_TRUE(testsupport::MoveMarket(*server, dm->TickContainer, "EURUSD", 1.0950, 1.0952));
    EXPECT_TRUE(WaitFor([&] { return paints.beatAt.size() == paints.watched.size(); }, 3000));
    qApp->removeEventFilter(&paints);
    dm->TickContainer.RemoveFollower(&arrival);
    ASSERT_TRUE(arrivedAt);
    EXPECT_NE(desk->AccountLine()->text(), lineBefore);
    for (const auto &[w, part] : paints.watched)
        EXPECT_EQ(paints.beatAt[w], *arrivedAt + 1) << w->metaObject()->className() << " painted after beat "
                                                     << paints.beatAt[w] << ", the tick came after beat " << *arrivedAt;
}

TEST_F(ExplorerTest, LogOutAndLogInAsAnotherAccount)
{
    auto dm = loggedIn("practice");
    ASSERT_TRUE(dm);
    auto desk = ShowDesk(*dm);
    ASSERT_TRUE(desk);
    ASSERT_TRUE(WaitFor([&] { return dm->Products.LastTickTime != 0; }, 5000));
    QMenu *file = desk->findChild<QMenu *>("mnuFile");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->actions().contains(desk->Action("actLogout")));
    bool asked = false;
    QObject::connect(desk.get(), &TfrmExplorer::LogoutRequested, [&] { asked = true; });
    TBoxes::answer = false; // no close confirmation may keep the window
    desk->Action("actLogout")->trigger();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(desk->LoggedOut());
    EXPECT_FALSE(desk->isVisible());
    EXPECT_TRUE(TBoxes::questions.isEmpty());
    // The program ends the session and shows the login dialog: another account.
    desk.reset();
    dm->Logout();
    EXPECT_FALSE(dm->Trading.IsConnected());
    EXPECT_EQ(dm->OpenBills.Count(), 0);
    ASSERT_TRUE(desktest::LoginThroughDialog(*dm, "live"));
    EXPECT_EQ(dm->Customer.CustId, Seed("live", "CustId"));
    auto again = ShowDesk(*dm);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->windowTitle().contains(Seed("live", "CustId")));
    EXPECT_TRUE(WaitFor([&] { return again->Positions()->DataRowCount() == dm->OpenBills.Count(); }, 5000));
    const int ticks = dm->Products.LastTickTime;
    EXPECT_TRUE(WaitFor([&] { return dm->Products.LastTickTime > ticks; }, 5000)) << "quotes flow in the new session";
    EXPECT_FALSE(OpenPosition(*dm, "EURUSD", true, 1).isEmpty()) << "and orders work";
    testsupport::saveScreen(again.get(), "desk_after_logout_live");
}

TEST_F(ExplorerTest, LayoutKeptPerAccount)
{
    auto dm = loggedIn("practice");
    ASSERT_TRUE(dm);
    QList<int> sizes;
    {
        auto desk = ShowDesk(*dm, {1400, 900});
        ASSERT_TRUE(desk);
        ASSERT_TRUE(WaitFor([&] { return chartLoaded(*desk); }, 15000));
        EXPECT_FALSE(desk->RestoredLayout().valid) << "nothing kept yet";
        // The first chart as a line of closes; a second chart (the second product, H1,
        // bars), the history page, another split.
        desk->Action("actLineChart")->trigger();
        desk->Quotes()->SetCurrentDataRow(1);
        desk->Action("actChart")->trigger();
        ASSERT_TRUE(WaitFor([&] { return chartLoaded(*desk); }, 15000));
        desk->Action("actH1")->trigger();
        desk->Action("actBamboo")->trigger();
        desk->Pages()->setCurrentIndex(2);
        auto *split = desk->findChild<QSplitter *>("splMain");
        ASSERT_NE(split, nullptr);
        split->setSizes({500, 250});
        sizes = split->sizes();
        TBoxes::answer = true;
        desk->close();
        EXPECT_TRUE(QFileInfo::exists(desk->LayoutFile()));
        EXPECT_TRUE(desk->LayoutFile().endsWith(QString("layout_%1_0.json").arg(Seed("practice", "CustId"))));
    }
    // The program again: the same tabs, page and splitter.
    auto desk = ShowDesk(*dm, {1400, 900});
    ASSERT_TRUE(desk);
    ASSERT_TRUE(desk->RestoredLayout().valid);
    vantrel::chart::TQXChartXMng &charts = *desk->Charts();
    ASSERT_TRUE(WaitFor([&] { return charts.count() == 2 && chartLoaded(*desk); }, 15000)) << charts.count();
    EXPECT_EQ(charts.Sheet(0)->Frame()->Symbol(), dm->Products.Items(0)->Symbol);
    EXPECT_EQ(charts.Sheet(1)->Frame()->Symbol(), dm->Products.Items(1)->Symbol);
    EXPECT_EQ(charts.Sheet(1)->Frame()->Period(), 60);
    EXPECT_EQ(charts.Sheet(0)->Frame()->Chart->KStyle(), vantrel::chart::TKStyple::ksLine);
    EXPECT_EQ(charts.Sheet(1)->Frame()->Chart->KStyle(), vantrel::chart::TKStyple::ksAmericia);
    EXPECT_EQ(charts.currentIndex(), 1);
    EXPECT_EQ(desk->Pages()->currentIndex(), 2);
    EXPECT_EQ(desk->findChild<QSplitter *>("splMain")->sizes(), sizes);
    testsupport::saveScreen(desk.get(), "desk_layout_restored");
    const QString file = desk->LayoutFile();
    TBoxes::answer = true;
    desk->close();
    desk.reset();

    // A broken file is ignored (logged), never a crash; another account has its own.
    for (const QByteArray &junk : {QByteArray("{\"version\": 1, \"charts\": [{\"symbol\": 5"), QByteArray("{\"version\": 99}"),
                                   QByteArray("\xff\xfe\x00garbage")}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(junk);
        f.close();
        auto fresh = ShowDesk(*dm, {1400, 900});
        ASSERT_TRUE(fresh);
        EXPECT_FALSE(fresh->RestoredLayout().valid);
        EXPECT_TRUE(WaitFor([&] { return fresh->Charts()->count() == 1 && chartLoaded(*fresh); }, 15000));
        fresh->hide();
    }
    EXPECT_NE(TDeskLayout::FileFor(dir, "../../etc/x", 0), dir + "/layout_../../etc/x_0.json");
    EXPECT_EQ(TDeskLayout::FileFor(dir, "../../etc/x", 1), dir + "/layout_~002e~002e~002f~002e~002e~002fetc~002fx_1.json") << "no id names another place";
}

TEST_F(ExplorerTest, ServerNotice108EndsTheProgramWithoutAsking)
{
    auto dm = loggedIn("practice");
    ASSERT_TRUE(dm);
    auto desk = ShowDesk(*dm);
    ASSERT_TRUE(desk);
    TBoxes::answer = false; // a close confirmation would keep the window
    // The account logs in elsewhere: the server tells the desk with notice 108, and the
    // program's loop ends (the other login's own wait may end with it).
    std::unique_ptr<TAppDM> other;
    QEventLoop programLoop;
    QTimer::singleShot(0, [&] {
        other = MakeController(dir);
        int line = 0, serverNo = 0;
        QString msg;
        other->Login(Seed("practice", "CustId"), Seed("practice", "Password"), 0, line, serverNo, msg);
    });
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &programLoop, &QEventLoop::quit);
    timeout.start(15000);
    QElapsedTimer clock;
    clock.start();
    programLoop.exec();
    EXPECT_LT(clock.elapsed(), 14000) << "the program's loop was told to end";
    EXPECT_TRUE(desk->Terminating());
    EXPECT_FALSE(desk->isVisible());
    EXPECT_TRUE(TBoxes::questions.isEmpty()) << "no confirmation";
    EXPECT_EQ(TBoxes::infos, QStringList{QString::fromUtf8("您的账户已在别处登录, 服务器已将本次登录注销. 程序将退出.")})
        << "the trader is told why";
    desk.reset();
    dm.reset();
    other.reset();
    // The application was told to end: until its own loop has run again, no event loop
    // would run in this process. One short run of it lets the next tests wait again.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
}

TEST(ExplorerServerRestart, TheDeskSaysSoReconnectsAndShowsTheSamePositions)
{
    TBoxes::Install();
    testsupport::DemoServerProcess server;
    ASSERT_TRUE(server.Start());
    auto dm = MakeController(MakeInstallDir(&server));
    ASSERT_TRUE(desktest::LoginThroughDialog(*dm));
    const QString billId = OpenPosition(*dm, "GBPUSD", true, 1);
    ASSERT_FALSE(billId.isEmpty());
    auto desk = ShowDesk(*dm);
    ASSERT_TRUE(desk);
    ASSERT_TRUE(WaitFor([&] { return desk->Positions()->RowOfKey(billId) >= 0; }, 5000));
    ASSERT_TRUE(WaitFor([&] { return dm->Products.LastTickTime != 0; }, 5000));

    server.Stop();
    ASSERT_TRUE(WaitFor([&] { return desk->LinkStatus()->text() == dm->Resources.GetText({}, "LinkLost", {}); }, 10000))
        << desk->LinkStatus()->text().toStdString();
    EXPECT_EQ(desk->LinkStatus()->palette().color(QPalette::WindowText), QColor(200, 0, 0));
    testsupport::saveScreen(desk.get(), "desk_link_lost");
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(WaitFor([&] { return desk->LinkStatus()->text() == dm->Resources.GetText({}, "LinkRestored", {}); }, 20000))
        << desk->LinkStatus()->text().toStdString();
    // Logged in again: the account, the positions and ticks come anew.
    const int ticksBefore = dm->Products.LastTickTime;
    EXPECT_TRUE(WaitFor([&] { return dm->Products.LastTickTime > ticksBefore; }, 15000)) << "quotes resumed";
    EXPECT_TRUE(WaitFor([&] { return desk->Positions()->RowOfKey(billId) >= 0 && dm->OpenBills.Count() == 1; }, 5000));
    EXPECT_EQ(dm->Customer.bOnline, 1);
    // Orders work again on the new session.
    EXPECT_FALSE(OpenPosition(*dm, "EURUSD", false, 1).isEmpty());
    EXPECT_TRUE(WaitFor([&] { return desk->Positions()->DataRowCount() == 2; }, 5000));
}

// The server frozen (SIGSTOP) with the links open: after the stall time without a quote
// the prices are greyed with their age, the status line says so, trading is paused with
// the reason in the tool tips, and a history search that times out says so. Resumed
// (SIGCONT), everything is normal again by itself.
TEST(ExplorerFrozenServer, StaleMarksAndPausedTradingThenNormalAgain)
{
    TBoxes::Install();
    testsupport::DemoServerProcess server;
    ASSERT_TRUE(server.Start());
    const QString dir = MakeInstallDir(&server);
    {
        QFile cfg(dir + "/user.cfg");
        ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
        cfg.write("[userConfig]\r\nQuoteStallSeconds=2\r\n");
    }
    auto dm = MakeController(dir); // trading requests time out after 5 s
    EXPECT_EQ(dm->Config.QuoteStallSeconds, 2);
    ASSERT_TRUE(desktest::LoginThroughDialog(*dm));
    auto desk = ShowDesk(*dm, {1600, 1000});
    ASSERT_TRUE(desk);
    ASSERT_TRUE(WaitFor([&] { return dm->Products.LastTickTime != 0; }, 5000));
    EXPECT_FALSE(desk->LinkWatch()->Stalled());
    EXPECT_TRUE(desk->BuyButton()->isEnabled());
    const QString paused = dm->Resources.GetText({}, "TradingPausedStalled", {});
    ASSERT_FALSE(paused.isEmpty());

    const pid_t pid = pid_t(server.Pid());
    struct TResume
    {
        pid_t pid;
        ~TResume() { ::kill(pid, SIGCONT); }
    } resume{pid};
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    ASSERT_TRUE(WaitFor([&] { return desk->LinkWatch()->Stalled(); }, 8000)) << "no quote for 2 s on an open link";
    EXPECT_TRUE(desk->Quotes()->Stale());
    EXPECT_TRUE(desk->Tiles()->Stale());
    ASSERT_TRUE(WaitFor([&] { return desk->LinkStatus()->text().contains(QString::fromUtf8("已 3 秒")); }, 3000))
        << "the status line counts the silence: " << desk->LinkStatus()->text().toStdString();
    EXPECT_TRUE(desk->LinkStatus()->text().startsWith(QString::fromUtf8("服务器无响应")));
    EXPECT_EQ(desk->LinkStatus()->palette().color(QPalette::WindowText), QColor(200, 0, 0));
    // A row that had a tick shows its age; one that never had one shows none.
    int ticked = -1, unticked = -1;
    for (int r = 0; r < int(desk->Quotes()->Rows().size()); ++r)
        (desk->Quotes()->Rows()[size_t(r)].HasTick ? ticked : unticked) = r;
    ASSERT_GE(ticked, 0);
    const QString age = desk->Quotes()->TickAgeText(ticked);
    EXPECT_TRUE(age.endsWith(QString::fromUtf8("秒前"))) << age.toStdString();
    EXPECT_GE(age.split(' ').first().toInt(), 2);
    if (unticked >= 0) {
        EXPECT_TRUE(desk->Quotes()->TickAgeText(unticked).isEmpty());
    }
    for (QPushButton *b : {desk->BuyButton(), desk->SellButton()}) {
        EXPECT_FALSE(b->isEnabled());
        EXPECT_EQ(b->toolTip(), paused);
    }
    for (const char *name : {"actMarketOrder", "actPendingOrder", "actClose", "actModifyOrder"}) {
        EXPECT_FALSE(desk->Action(name)->isEnabled()) << name;
        EXPECT_EQ(desk->Action(name)->toolTip(), paused) << name;
    }
    testsupport::saveScreen(desk.get(), "desk_stalled");
    desk->ShowQuoteView(1);
    QCoreApplication::processEvents();
    testsupport::saveScreen(desk.get(), "desk_stalled_tiles");
    desk->ShowQuoteView(0);

    // A history search gets no answer: the old rows stay and the status line says so.
    const int rows = desk->History()->DataRowCount();
    desk->SearchHistory();
    EXPECT_EQ(desk->History()->DataRowCount(), rows);
    EXPECT_TRUE(desk->LinkStatus()->text().contains(QString::fromUtf8("交易记录检索失败"))) << desk->LinkStatus()->text().toStdString();
    EXPECT_TRUE(desk->LinkWatch()->RequestTimedOut());
    testsupport::saveScreen(desk.get(), "desk_stalled_search");

    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    ASSERT_TRUE(WaitFor([&] { return !desk->LinkWatch()->Stalled(); }, 15000)) << "quotes flow again";
    EXPECT_FALSE(desk->Quotes()->Stale());
    EXPECT_FALSE(desk->Tiles()->Stale());
    // The search that failed during the stall is still said, after the link's state.
    const QString flowing = dm->Resources.GetText({}, "LinkFlowing", {});
    EXPECT_TRUE(desk->LinkStatus()->text().startsWith(flowing)) << desk->LinkStatus()->text().toStdString();
    EXPECT_TRUE(desk->LinkStatus()->text().contains(QString::fromUtf8("交易记录检索失败"))) << desk->LinkStatus()->text().toStdString();
    EXPECT_EQ(desk->LinkStatus()->palette().color(QPalette::WindowText), QColor(200, 0, 0));
    for (QPushButton *b : {desk->BuyButton(), desk->SellButton()}) {
        EXPECT_TRUE(b->isEnabled());
        EXPECT_TRUE(b->toolTip().isEmpty());
    }
    EXPECT_TRUE(desk->Action("actMarketOrder")->isEnabled());
    desk->SearchHistory();
    EXPECT_EQ(desk->LinkStatus()->text(), flowing) << "a search that works takes the failure away";
    EXPECT_EQ(desk->LinkStatus()->palette().color(QPalette::WindowText), QColor(0, 110, 40));
    QTest::qWait(300);
    testsupport::saveScreen(desk.get(), "desk_stall_cleared");
}

// ---------------------------------------------------------------- offline desk

namespace {

class OfflineExplorerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TBoxes::Install();
        offline.AddProduct({"EURUSD", 1.2000, 1.2003, 4, 0.0001, 10, 15, 20, 1, 100000, "EUR/USD"});
        offline.AddProduct({"GBPUSD", 1.2700, 1.2703, 4, 0.0001, 10, 15, 20, 1, 100000, "GBP/USD"});
        b1 = offline.AddBill(dm().OpenBills, "B1", "EURUSD", true, 1, 1.2000).BillId;
        b2 = offline.AddBill(dm().OpenBills, "B2", "GBPUSD", false, 2, 1.2701).BillId;
        p1 = offline.AddBill(dm().PendBills, "P1", "EURUSD", true, 1, 1.1900, "EL").BillId;
        desk = std::make_unique<TfrmExplorer>(dm());
        // Offline: no quote stream, no chart server; the start-up never runs.
        desk->IdleTimer().stop();
        desk->resize(1200, 800);
        desk->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(desk.get()));
    }
    TAppDM &dm() { return offline.dm(); }
    // The dialog the next action opens: its class name and bill, closed at once.
    struct TOpened
    {
        QString kind, billId, symbol;
    };
    TOpened next(const std::function<void()> &action)
    {
        TOpened opened;
        charttest::ModalScript script;
        script.Then([&](QWidget *w) {
            opened.kind = w->metaObject()->className();
            if (auto *sell = qobject_cast<TfrmOrderSellDlg *>(w))
                opened.billId = sell->BillId() + (sell->IsStopLimitPage() ? ":stoplimit" : ":close");
            if (auto *pend = qobject_cast<TfrmOrderPendDlg *>(w))
                opened.billId = pend->BillId();
            if (auto *order = qobject_cast<TfrmOrderNewDlg *>(w))
                opened.symbol = order->SelectedSymbol() + (order->IsPendingPage() ? ":pending" : ":market");
            static_cast<QDialog *>(w)->reject();
        });
        action();
        QCoreApplication::processEvents();
        return opened;
    }

    testsupport::OfflineDesk offline;
    std::unique_ptr<TfrmExplorer> desk;
    QString b1, b2, p1;
};

} // namespace

TEST_F(OfflineExplorerTest, ActionsFindTheirRecordsByIdAndTheActiveGridDecides)
{
    // Nothing selected: the first position.
    EXPECT_EQ(next([&] { desk->ClosePosition(); }).billId, "B1:close");
    EXPECT_EQ(next([&] { desk->ModifyOrDelete(); }).billId, "B1:stoplimit");
    // A selected position.
    TQXOrderGridS &positions = *desk->Positions();
    testsupport::ClickCell(positions, positions.RowOfKey(b2), 1);
    EXPECT_EQ(desk->SelectedBillId(), "B2");
    EXPECT_EQ(next([&] { desk->ClosePosition(); }).billId, "B2:close");
    EXPECT_EQ(next([&] { desk->Action("actMarketOrderPos")->trigger(); }).symbol, "GBPUSD:market");
    // The pending grid's selection, used while the pending page is the active grid.
    desk->Pages()->setCurrentWidget(desk->Pending());
    testsupport::ClickCell(*desk->Pending(), desk->Pending()->RowOfKey(p1), 1);
    EXPECT_EQ(desk->SelectedPendingId(), "P1");
    EXPECT_EQ(next([&] { desk->ModifyOrDelete(); }).billId, "P1");
    desk->Pages()->setCurrentWidget(desk->Positions());
    EXPECT_EQ(next([&] { desk->ModifyOrDelete(); }).billId, "B2:stoplimit");

    // A selected record that vanished (before the grid was rebuilt) is not replaced by
    // another: nothing opens.
    {
        TCollectionLock lock(dm().OpenBills);
        dm().OpenBills.DeleteBill(b2);
    }
    EXPECT_EQ(next([&] { desk->ClosePosition(); }).kind, "");
    EXPECT_EQ(next([&] { desk->ModifyOrDelete(); }).kind, "");
    EXPECT_EQ(next([&] { desk->Action("actMarketOrderPos")->trigger(); }).symbol, "EURUSD:market")
        << "without its position the market order takes the quote area's symbol";
    desk->Pages()->setCurrentWidget(desk->Pending());
    {
        TCollectionLock lock(dm().PendBills);
        dm().PendBills.Clear();
    }
    EXPECT_EQ(next([&] { desk->ModifyOrDelete(); }).kind, "");
    desk->Pending()->Rebuild();
    // No positions at all: close does nothing.
    {
        TCollectionLock lock(dm().OpenBills);
        dm().OpenBills.Clear();
    }
    positions.Rebuild();
    desk->Pages()->setCurrentWidget(desk->Positions());
    EXPECT_EQ(next([&] { desk->ClosePosition(); }).kind, "");
}

TEST_F(OfflineExplorerTest, TradeButtonsNameAndTradeTheQuoteChosenLast)
{
    // The first product to begin with.
    EXPECT_EQ(desk->BuyButton()->text(), QString::fromUtf8("买入 EUR/USD 1.2003"));
    EXPECT_EQ(desk->SellButton()->text(), QString::fromUtf8("卖出 EUR/USD 1.2000"));
    // A row of the quote list.
    TQXRateGrid &quotes = *desk->Quotes();
    testsupport::ClickCell(quotes, 1, 1);
    EXPECT_EQ(desk->TradeSymbol(), "GBPUSD");
    EXPECT_EQ(desk->BuyButton()->text(), QString::fromUtf8("买入 GBP/USD 1.2703"));
    EXPECT_EQ(next([&] { QTest::mouseClick(desk->BuyButton(), Qt::LeftButton); }).symbol, "GBPUSD:market");
    // A tile's title.
    desk->ShowQuoteView(1);
    QCoreApplication::processEvents();
    TQXTickControl *tile = desk->Tiles()->TileOf("EURUSD");
    ASSERT_NE(tile, nullptr);
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->TitleArea().center());
    EXPECT_EQ(desk->TradeSymbol(), "EURUSD");
    EXPECT_EQ(next([&] { QTest::mouseClick(desk->SellButton(), Qt::LeftButton); }).symbol, "EURUSD:market");
    testsupport::saveScreen(desk.get(), "desk_trade_buttons_follow_tiles");
}

TEST_F(OfflineExplorerTest, PermissionsAreCheckedOnEveryUpdateAndWhenAnOrderIsSent)
{
    const QStringList trading{"actMarketOrder", "actMarketOrderPos", "actClose", "actModifyOrder"};
    const QStringList pending{"actPendingOrder", "actPendingOrderPos"};
    const auto enabled = [&](const QStringList &names) {
        int n = 0;
        for (const QString &name : names)
            n += desk->Action(name)->isEnabled();
        return n;
    };
    EXPECT_EQ(enabled(trading), 4);
    EXPECT_EQ(enabled(pending), 2);
    EXPECT_TRUE(desk->BuyButton()->isEnabled());

    // The server stops the customer's trading: every trading action goes, double-clicks open nothing.
    dm().Customer.bCanTrade = 0;
    dm().Trading.OnCustomerUpdated(&dm().Trading);
    EXPECT_EQ(enabled(trading) + enabled(pending), 0);
    EXPECT_FALSE(desk->SellButton()->isEnabled());
    EXPECT_EQ(next([&] { testsupport::DoubleClickCell(*desk->Quotes(), 0, 2); }).kind, "");
    EXPECT_EQ(next([&] { testsupport::DoubleClickCell(*desk->Positions(), 0, 1); }).kind, "");
    EXPECT_EQ(next([&] { desk->MarketOrder(false); }).kind, "") << "asked again, not only by the disabled action";
    EXPECT_EQ(next([&] { desk->ClosePosition(); }).kind, "");

    // Back, then pending orders switched off by the system parameter.
    dm().Customer.bCanTrade = 1;
    TSYSParamItem *lock = dm().SysParams.Add();
    lock->ParamId = "DisablePendBill";
    lock->ParamValue = "1";
    lock->State = 1;
    dm().Trading.OnCompanyUpdated(&dm().Trading);
    EXPECT_EQ(enabled(trading), 4);
    EXPECT_EQ(enabled(pending), 0);
    EXPECT_EQ(next([&] { desk->PendingOrder(false); }).kind, "");

    // Permission lost while the dialog is open: the order is refused when it is sent.
    dialogtest::TOrderPeer peer;
    ASSERT_TRUE(offline.ConnectTo(peer.peer));
    QString failed;
    charttest::ModalScript script;
    script.Then([&](QWidget *w) {
        auto *dlg = qobject_cast<TfrmOrderNewDlg *>(w);
        ASSERT_NE(dlg, nullptr);
        dm().Customer.bCanTrade = 0;
        QTest::mouseClick(dlg->findChild<QAbstractButton *>("btnMarketBuy"), Qt::LeftButton);
        QTest::mouseClick(dlg->findChild<QPushButton *>("btnMarketSubmit"), Qt::LeftButton);
        failed = dlg->Pages()->currentWidget() == dlg->FailedPage() ? dlg->ResultText() : QString("not refused");
        dlg->reject();
    });
    desk->MarketOrder(false);
    EXPECT_EQ(failed, dm().Resources.GetMessageText({}, 30001, {}));
    QTest::qWait(100);
    EXPECT_TRUE(peer.opens.isEmpty()) << "nothing was sent";
}

// A burst of notices (twenty stops hit at once) rebuilds each grid once, on the next turn
// of the event loop, and the grids then show what the notices brought.
TEST_F(OfflineExplorerTest, ABurstOfNoticesRebuildsEachGridOnce)
{
    QTest::qWait(150); // a quiet spell: the next refresh comes at once
    QSignalSpy positions(desk->Positions()->model(), &QAbstractItemModel::modelReset);
    QSignalSpy pending(desk->Pending()->model(), &QAbstractItemModel::modelReset);
    offline.AddBill(dm().OpenBills, "B3", "EURUSD", false, 1, 1.2001);
    offline.AddBill(dm().PendBills, "P2", "GBPUSD", false, 1, 1.2800, "EL");
    for (int k = 0; k < 20; ++k) {
        dm().Trading.OnBillsUpdated(&dm().Trading);
        dm().Trading.OnPendingUpdated(&dm().Trading);
    }
    EXPECT_EQ(positions.count(), 0) << "nothing is rebuilt inside the notices";
    ASSERT_TRUE(QTest::qWaitFor([&] { return positions.count() > 0 && pending.count() > 0; }, 1000));
    QTest::qWait(250);
    EXPECT_EQ(positions.count(), 1);
    EXPECT_EQ(pending.count(), 1);
    EXPECT_EQ(desk->Positions()->DataRowCount(), 3);
    EXPECT_EQ(desk->Pending()->DataRowCount(), 2);
}

TEST_F(OfflineExplorerTest, AccountLineAndTheCloseConfirmation)
{
    // Near forced liquidation the line turns red; the refresh button stays clear of it.
    TCustomerItem &c = dm().Customer;
    c.usedMrg = 10000;
    c.Equity = 8999;
    desk->DrawAccountLine();
    EXPECT_TRUE(desk->AccountLine()->text().startsWith("<font color=\"#FF0000\">"));
    c.Equity = 9000;
    desk->DrawAccountLine();
    EXPECT_FALSE(desk->AccountLine()->text().contains("#FF0000"));
    EXPECT_GE(desk->findChild<QWidget *>("btnRefresh")->x(), desk->AccountLine()->geometry().right() + 5);

    // Closing asks first; No keeps the desk.
    TBoxes::answer = false;
    desk->close();
    EXPECT_TRUE(desk->isVisible());
    ASSERT_EQ(TBoxes::questions.size(), 1);
    EXPECT_TRUE(TBoxes::questions[0].contains(QCoreApplication::applicationName()));
    TBoxes::answer = true;
    desk->Action("actExit")->trigger();
    EXPECT_FALSE(desk->isVisible());
    EXPECT_EQ(TBoxes::questions.size(), 2);
}
