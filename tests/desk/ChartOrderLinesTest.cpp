// The account's orders and alerts on the desk's chart, against vantrel-server whose
// market moves only along a scripted price path: lines dragged with the mouse on the real
// chart, the changes the server takes or refuses, the line menu, the toggle, the alert
// of the chart's menu and the one-click buy/sell box.
#include "DeskTestSupport.h"
#include "app/OrderBuilder.h"
#include "app/TradingTools.h"
#include "chart/GP.h"
#include "chart/QXChartXMng.h"
#include "chart/StockChart.h"
#include "desk/ChartOrderLines.h"
#include "foundation/ToolsUtils.h"
#include "support/PricePath.h"
#include "support/Screens.h"
#include "trading/PriceAlerts.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalSpy>
#include <cmath>

using desktest::MakeController;
using desktest::MakeInstallDir;
using desktest::Seed;
using desktest::ShowDesk;
using testsupport::DemoServerProcess;
using testsupport::OpenPosition;
using testsupport::WaitFor;
using vantrel::chart::TGP;
using vantrel::chart::TPriceLine;

namespace {

// The desk's message boxes: infos recorded, questions answered by a function of the test.
struct TAnswers
{
    static inline QStringList infos, questions;
    static inline std::function<bool(const QString &)> ask;
    static void Install()
    {
        infos.clear();
        questions.clear();
        ask = [](const QString &) { return true; };
        SetDialogHooks([](void *, const QString &t) { infos << t; }, [](void *, const QString &t) {
            questions << t;
            return ask(t);
        });
    }
};

class ChartOrderLinesTest : public testsupport::PricePathSuite
{
protected:

    void SetUp() override
    {
        TAnswers::Install();
        TAppDM::ForgetChosenLine();
        dm = MakeController(MakeInstallDir(server.get()));
        ASSERT_TRUE(desktest::LoginThroughDialog(*dm));
        desk = ShowDesk(*dm);
        ASSERT_TRUE(desk);
        ASSERT_TRUE(desk->Tools() && desk->OrderLines());
        product = dm->Products.FindProduct(QStringLiteral("EURUSD"));
        ASSERT_TRUE(product);
        // The market where the seeded history ends, so the chart's range holds it.
        ASSERT_TRUE(quote(product->Bid, product->Ask));
        desk->OpenChartOf(QStringLiteral("EURUSD"));
        ASSERT_TRUE(WaitFor([&] {
            const auto *c = desk->Charts()->ActiveChart();
            return c && c->Loaded() && c->Symbol() == QLatin1String("EURUSD");
        }, 15000));
        chart = desk->Charts()->ActiveChart()->Chart;
        chart->setFocus();
        ASSERT_TRUE(WaitFor([&] { return chart->Pane(0).Painted && chart->Pane(0).HasRange; }));
    }
    void TearDown() override
    {
        if (desk)
            desk->hide();
        desk.reset();
        dm.reset();
        SetDialogHooks(nullptr, nullptr);
    }

    // Moves the market along the path and waits until the desk has the tick.
    bool quote(double bid, double ask) { return testsupport::MoveMarket(*server, dm->TickContainer, "EURUSD", bid, ask); }

    // The price at a fraction of the plot's height from its top, at the product's digits.
    double priceAt(double fraction) const
    {
        const auto &pane = chart->Pane(0);
        const double p = pane.Top - fraction * (pane.Top - pane.Bottom);
        const double step = std::pow(10.0, -product->Digit);
        return std::round(p / step) * step;
    }

    const TPriceLine *line(int id) const
    {
        for (const TPriceLine &l : chart->PriceLines())
            if (l.Id == id)
                return &l;
        return nullptr;
    }
    bool lineAt(int id, double price) const
    {
        const TPriceLine *l = line(id);
        return l && std::abs(l->Price - price) < 1e-9;
    }

    // A left-button drag on the chart from one row to another, in the middle of the plot.
    void drag(int fromY, int toY)
    {
        const int x = chart->Pane(0).Plot.center().x();
        QTest::mousePress(chart, Qt::LeftButton, {}, QPoint(x, fromY));
        QTest::mouseMove(chart, QPoint(x, (fromY + toY) / 2));
        QTest::mouseMove(chart, QPoint(x, toY));
        QTest::mouseRelease(chart, Qt::LeftButton, {}, QPoint(x, toY));
    }

    // The server log's lines about changes of a bill: "changed BILL:" when taken,
    // "change of BILL" when refused.
    int serverLines(const QString &pattern) const
    {
        QFile f(server->LogFile());
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        return int(QString::fromUtf8(f.readAll()).count(pattern));
    }

    // Sets a position's (or pending order's) stop and limit the way any window would.
    bool setStopLimit(TCustBills &list, const QString &billId, double stop, double limit)
    {
        TCustBillItem change;
        change.Assign(*list.FindBill(billId));
        change.Stop = stop;
        change.Limit = limit;
        QString msg;
        const bool ok = dm->Trading.ModifyOrder(change, msg);
        EXPECT_TRUE(ok) << msg.toStdString();
        return ok && WaitFor([&] {
            const TCustBillItem *b = list.FindBill(billId);
            return b && std::abs(b->Stop - stop) < 1e-9;
        });
    }

    double minStop() const { return product->StopPips * product->dUnit; }

    std::unique_ptr<TAppDM> dm;
    std::unique_ptr<TfrmExplorer> desk;
    const TProductItem *product = nullptr;
    TGP *chart = nullptr;
};

} // namespace

TEST_F(ChartOrderLinesTest, ADraggedStopSendsOneChangeAndARefusedOneGoesBack)
{
    // The market in the upper part of the plot, a buy position whose stop sits in the lower part.
    ASSERT_TRUE(quote(priceAt(0.3), priceAt(0.3) + 2 * product->dUnit));
    const QString bill = OpenPosition(*dm, QStringLiteral("EURUSD"), true, dm->Customer.UnitLots());
    ASSERT_FALSE(bill.isEmpty());
    const double stop = priceAt(0.7);
    ASSERT_LT(stop, product->Bid - minStop()) << "the chart's range is too narrow for the test";
    ASSERT_TRUE(setStopLimit(dm->OpenBills, bill, stop, 0));
    TChartOrderLines &lines = *desk->OrderLines();
    ASSERT_TRUE(WaitFor([&] { return lineAt(lines.LineId(TChartOrderLines::TKind::Stop, bill), stop); }));
    const int stopId = lines.LineId(TChartOrderLines::TKind::Stop, bill);
    const int openId = lines.LineId(TChartOrderLines::TKind::Open, bill);
    ASSERT_TRUE(line(openId));
    EXPECT_FALSE(line(openId)->Draggable);
    EXPECT_TRUE(line(stopId)->Label.contains(bill));
    EXPECT_TRUE(line(openId)->Label.contains(bill));
    EXPECT_FALSE(line(openId)->Value.isEmpty()) << "the floating profit";

    // Down by 20 rows: one confirmation naming both prices, one change on the server.
    const QString taken = QStringLiteral("changed %1:").arg(bill);
    const int takenBefore = serverLines(taken);
    QSignalSpy moved(chart, &TGP::PriceLineMoved);
    const int y = chart->RowOfPrice(stop);
    ASSERT_GE(y, 0);
    drag(y, y + 20);
    ASSERT_EQ(moved.count(), 1);
    const double newStop = moved.at(0).at(2).toDouble();
    EXPECT_LT(newStop, stop);
    ASSERT_EQ(TAnswers::questions.size(), 1);
    EXPECT_TRUE(TAnswers::questions[0].contains(QString::number(stop, 'f', product->Digit)));
    EXPECT_TRUE(TAnswers::questions[0].contains(QString::number(newStop, 'f', product->Digit)));
    EXPECT_TRUE(TAnswers::infos.isEmpty()) << TAnswers::infos.join('|').toStdString();
    EXPECT_NEAR(dm->OpenBills.FindBill(bill)->Stop, newStop, 1e-9);
    EXPECT_TRUE(WaitFor([&] { return serverLines(taken) == takenBefore + 1; }));
    QTest::qWait(2 * TChartOrderLines::kRefreshMs);
    EXPECT_EQ(serverLines(taken), takenBefore + 1);
    EXPECT_TRUE(lineAt(stopId, newStop));
    // The open-price line is not draggable: a press on it moves nothing.
    const int openY = chart->RowOfPrice(line(openId)->Price);
    drag(openY, openY + 20);
    EXPECT_EQ(moved.count(), 1);

    // Cancelled at the confirmation: nothing sent, the line back.
    TAnswers::ask = [](const QString &) { return false; };
    drag(chart->RowOfPrice(newStop), chart->RowOfPrice(newStop) + 10);
    EXPECT_EQ(TAnswers::questions.size(), 2);
    EXPECT_TRUE(lineAt(stopId, newStop));
    EXPECT_EQ(serverLines(taken), takenBefore + 1);

    // Towards the market; while the trader confirms, the market falls to within the
    // minimum stop distance of the new stop: the server refuses, the line goes back.
    const QString refused = QStringLiteral("change of %1").arg(bill);
    const int refusedBefore = serverLines(refused);
    double asked = 0;
    QSignalSpy moved2(chart, &TGP::PriceLineMoved);
    TAnswers::ask = [&](const QString &) {
        asked = chart->DragPrice(); // where the line was dropped
        const double bid = asked + minStop() / 2;
        return quote(bid, bid + 2 * product->dUnit);
    };
    const int from = chart->RowOfPrice(newStop);
    drag(from, from - 30);
    ASSERT_EQ(moved2.count(), 1);
    EXPECT_GT(asked, newStop);
    EXPECT_TRUE(WaitFor([&] { return serverLines(refused) == refusedBefore + 1; }));
    ASSERT_EQ(TAnswers::infos.size(), 1);
    EXPECT_TRUE(TAnswers::infos[0].contains(bill)) << TAnswers::infos[0].toStdString();
    EXPECT_TRUE(lineAt(stopId, newStop));
    EXPECT_NEAR(dm->OpenBills.FindBill(bill)->Stop, newStop, 1e-9);
    EXPECT_EQ(serverLines(taken), takenBefore + 1);
    EXPECT_TRUE(lines.LastMessage().contains(bill));
}

TEST_F(ChartOrderLinesTest, PendingEntryAndAlertLinesDragTheToggleHidesThemAndTheMenus)
{
    ASSERT_TRUE(quote(priceAt(0.3), priceAt(0.3) + 2 * product->dUnit));
    // A pending buy limit in the lower part of the plot.
    TOrderRequest request;
    request.lots = dm->Customer.UnitLots();
    request.pending = true;
    request.entry = priceAt(0.6);
    ASSERT_LT(request.entry, product->Ask - product->HangPips * product->dUnit - 20 * product->dUnit);
    TCustBillItem order;
    BuildOrder(request, dm->Customer, *product, order);
    QString msg;
    ASSERT_TRUE(dm->Trading.OpenOrder(order, msg)) << msg.toStdString();
    TChartOrderLines &lines = *desk->OrderLines();
    QString pending;
    ASSERT_TRUE(WaitFor([&] {
        for (const TCustBillItem *b : dm->PendBills)
            if (std::abs(b->OpenPrice - request.entry) < 1e-9)
                pending = b->BillId;
        return !pending.isEmpty() && lines.LineId(TChartOrderLines::TKind::Entry, pending) != 0;
    }, 10000));
    const int entryId = lines.LineId(TChartOrderLines::TKind::Entry, pending);
    ASSERT_TRUE(WaitFor([&] { return line(entryId) != nullptr; }));
    EXPECT_TRUE(line(entryId)->Draggable);

    // The entry dragged down 15 rows: confirmed, changed on the server.
    QSignalSpy moved(chart, &TGP::PriceLineMoved);
    const int taken = serverLines(QStringLiteral("changed %1:").arg(pending));
    const int y = chart->RowOfPrice(request.entry);
    drag(y, y + 15);
    ASSERT_EQ(moved.count(), 1);
    const double newEntry = moved.at(0).at(2).toDouble();
    EXPECT_LT(newEntry, request.entry);
    EXPECT_EQ(TAnswers::questions.size(), 1);
    EXPECT_TRUE(TAnswers::infos.isEmpty()) << TAnswers::infos.join('|').toStdString();
    EXPECT_TRUE(WaitFor([&] { return serverLines(QStringLiteral("changed %1:").arg(pending)) == taken + 1; }));
    EXPECT_NEAR(dm->PendBills.FindBill(pending)->OpenPrice, newEntry, 1e-9);

    // An alert above the market from the chart's menu at the pointer's price, then dragged
    // up: moved without a question.
    TPriceAlerts &alerts = desk->Tools()->Alerts();
    const int alertY = chart->RowOfPrice(priceAt(0.15));
    chart->PreparePopupMenu(QPoint(chart->Pane(0).Plot.center().x(), alertY));
    QAction *alertHere = chart->PopupMenu()->findChild<QAction *>(QStringLiteral("mnuAlertHere"));
    ASSERT_TRUE(alertHere && alertHere->isVisible() && alertHere->isEnabled());
    alertHere->trigger();
    ASSERT_EQ(alerts.ActiveCount(), 1);
    const TPriceAlert alert = alerts.Alerts().first();
    EXPECT_EQ(alert.Direction, TAlertDirection::Above);
    EXPECT_EQ(alert.Price, TAlertPrice::Bid);
    EXPECT_NEAR(alert.Level, *chart->PriceAt(0, alertY), 2 * std::pow(10.0, -product->Digit));
    const int alertId = lines.AlertLineId(alert.Id);
    ASSERT_TRUE(WaitFor([&] { return lineAt(alertId, alert.Level); }));
    EXPECT_TRUE(line(alertId)->Dashed);
    drag(chart->RowOfPrice(alert.Level), chart->RowOfPrice(alert.Level) - 12);
    ASSERT_EQ(moved.count(), 2);
    EXPECT_NEAR(alerts.Find(alert.Id)->Level, moved.at(1).at(2).toDouble(), 1e-9);
    EXPECT_GT(alerts.Find(alert.Id)->Level, alert.Level);
    EXPECT_EQ(TAnswers::questions.size(), 1);

    // A right click on a line opens the owner's menu; the trailing entry only with its hook.
    const auto menuOn = [&](int id) -> QMenu * {
        const QPoint at(chart->Pane(0).Plot.center().x(), chart->RowOfPrice(line(id)->Price));
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, chart->mapToGlobal(at));
        QApplication::sendEvent(chart, &event);
        auto *menu = qobject_cast<QMenu *>(lines.LastLineMenu());
        if (menu)
            menu->hide();
        return menu;
    };
    QMenu *menu = menuOn(entryId);
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->findChild<QAction *>(QStringLiteral("mnuDelete")));
    EXPECT_FALSE(menu->findChild<QAction *>(QStringLiteral("mnuClose")));
    const QString position = OpenPosition(*dm, QStringLiteral("EURUSD"), true, dm->Customer.UnitLots());
    ASSERT_TRUE(WaitFor([&] { return line(lines.LineId(TChartOrderLines::TKind::Open, position)) != nullptr; }));
    menu = menuOn(lines.LineId(TChartOrderLines::TKind::Open, position));
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->findChild<QAction *>(QStringLiteral("mnuClose")));
    EXPECT_TRUE(menu->findChild<QAction *>(QStringLiteral("mnuTrailing"))) << "the main window wires the trailing dialog";
    QString trailed;
    lines.OnTrailingRequested = [&](const QString &billId) { trailed = billId; };
    menu = menuOn(lines.LineId(TChartOrderLines::TKind::Open, position));
    QAction *trailing = menu ? menu->findChild<QAction *>(QStringLiteral("mnuTrailing")) : nullptr;
    ASSERT_TRUE(trailing);
    trailing->trigger();
    EXPECT_TRUE(WaitFor([&] { return trailed == position; }));
    menu = menuOn(alertId);
    QAction *remove = menu ? menu->findChild<QAction *>(QStringLiteral("mnuRemoveAlert")) : nullptr;
    ASSERT_TRUE(remove);

    // The buy/sell box: shown while one-click trading is on and a sender is given (the
    // main window gives its one-click sender).
    QStringList clicks;
    TTradingTools &tools = *desk->Tools();
    lines.Refresh();
    EXPECT_FALSE(chart->TradeBoxShown()) << "one-click trading is off";
    tools.SetOneClick(true);
    lines.Refresh();
    EXPECT_TRUE(chart->TradeBoxShown()) << "on, with the desk's sender";
    {
        // The box's buy half sends a market order at once through the one-click sender.
        const int before = dm->OpenBills.Count();
        const QRect box = chart->TradeBoxRect();
        ASSERT_FALSE(box.isEmpty());
        QTest::mouseClick(chart, Qt::LeftButton, {}, QPoint(box.right() - box.width() / 4, box.center().y()));
        EXPECT_TRUE(WaitFor([&] { return dm->OpenBills.Count() == before + 1; })) << "one position more";
        EXPECT_TRUE(WaitFor([&] { return desk->LinkStatus()->text().contains(QString::fromUtf8("一键交易成功")); }))
            << desk->LinkStatus()->text().toStdString();
    }
    lines.SetOneClickHandler({});
    EXPECT_FALSE(chart->TradeBoxShown()) << "no sender";
    lines.SetOneClickHandler([&](const QString &symbol, bool buy) { clicks << symbol + (buy ? "+buy" : "+sell"); });
    EXPECT_TRUE(chart->TradeBoxShown());
    QTest::qWait(50);
    testsupport::saveScreen(desk->Charts()->ActiveChart(), QStringLiteral("chart_order_lines"));
    const QRect box = chart->TradeBoxRect();
    ASSERT_FALSE(box.isEmpty());
    QTest::mouseClick(chart, Qt::LeftButton, {}, QPoint(box.left() + box.width() / 4, box.center().y()));
    QTest::mouseClick(chart, Qt::LeftButton, {}, QPoint(box.right() - box.width() / 4, box.center().y()));
    EXPECT_EQ(clicks, QStringList({"EURUSD+sell", "EURUSD+buy"}));
    tools.SetOneClick(false);
    EXPECT_FALSE(chart->TradeBoxShown());

    // The toggle of the chart's menu hides the lines: no label box is painted, a press on
    // a line drags nothing; on again, they are back.
    const double alertLevel = alerts.Find(alert.Id)->Level;
    const QPoint label(chart->Pane(0).Plot.right() - 3, chart->RowOfPrice(alertLevel));
    const auto labelShown = [&] { return QColor(chart->Picture().pixel(label)) == line(alertId)->Color; };
    EXPECT_TRUE(labelShown());
    chart->PreparePopupMenu(label);
    QAction *toggle = chart->PopupMenu()->findChild<QAction *>(QStringLiteral("mnuShowPriceLines"));
    ASSERT_TRUE(toggle && toggle->isChecked());
    toggle->trigger();
    EXPECT_FALSE(chart->PriceLinesShown());
    EXPECT_FALSE(labelShown());
    drag(label.y(), label.y() - 10);
    EXPECT_EQ(moved.count(), 2);
    toggle->trigger();
    EXPECT_TRUE(chart->PriceLinesShown());
    EXPECT_TRUE(labelShown());

    // Removed from the line's menu, the alert's line goes.
    remove->trigger();
    EXPECT_TRUE(WaitFor([&] { return alerts.ActiveCount() == 0 && !line(alertId); }));

    // The pending order deleted from its line's menu, after a question: gone on the
    // server and from the chart.
    menu = menuOn(entryId);
    QAction *del = menu ? menu->findChild<QAction *>(QStringLiteral("mnuDelete")) : nullptr;
    ASSERT_TRUE(del && del->isEnabled());
    const int questions = TAnswers::questions.size();
    del->trigger();
    EXPECT_TRUE(WaitFor([&] { return !dm->PendBills.FindBill(pending) && !line(entryId); }, 10000));
    EXPECT_EQ(TAnswers::questions.size(), questions + 1);
    EXPECT_TRUE(TAnswers::questions.last().contains(pending));
}
