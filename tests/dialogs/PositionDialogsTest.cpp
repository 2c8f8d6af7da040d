// The close and stop-limit dialog and the pending-order dialog against a scripted peer:
// quantity lists, close requests, stop and limit ranges and presets, changes and
// deletions, refusals, and positions or orders that vanish while their dialog is open.
#include "DialogTestSupport.h"

#include "app/AppDM.h"
#include "dialogs/OrderPendDlg.h"
#include "dialogs/OrderSellDlg.h"
#include "support/Screens.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <gtest/gtest.h>

using dialogtest::Child;
using dialogtest::Click;
using dialogtest::Items;
using dialogtest::TBoxes;
using dialogtest::TOrderPeer;
using dialogtest::TypePrice;

namespace {

class PositionDialogsTest : public dialogtest::TOrderDialogTest
{
protected:
    void SetUp() override
    {
        TOrderDialogTest::SetUp();
        // ASSERT here ends the test before its body runs if the desk cannot connect to the
        // scripted peer. The peer records every close, modify and cancel request it gets and
        // answers with queued receipts or with the code set in refuseChanges, so each test checks
        // both what the dialog shows and what was sent.
        ASSERT_TRUE(desk.ConnectTo(peer.peer));
    }

    std::unique_ptr<TfrmOrderSellDlg> openClose(const QString &billId, bool stopLimit = false)
    {
        auto dlg = std::make_unique<TfrmOrderSellDlg>(desk.dm());
        // The prepare step uses EXPECT rather than ASSERT, so a failed prepare is recorded but the
        // dialog is still shown and returned. Waiting for exposure lets later clicks and
        // screenshots act on a window that is already laid out.
        EXPECT_TRUE(stopLimit ? dlg->PrepareStopLimit(billId) : dlg->PrepareClose(billId));
        dlg->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        return dlg;
    }

    std::unique_ptr<TfrmOrderPendDlg> openPending(const QString &billId)
    {
        auto dlg = std::make_unique<TfrmOrderPendDlg>(desk.dm());
        QString error;
        // Unlike the close dialog, the pending-order prepare step reports why it failed through
        // error, and that text is added to the failure message.
        EXPECT_TRUE(dlg->PreparePendingOrder(billId, &error)) << error.toStdString();
        dlg->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        return dlg;
    }

    TOrderPeer peer;
};

} // namespace

TEST_F(PositionDialogsTest, CloseQuantitiesUpToTheOpenQuantity)
{
    // Traced from the cases below. For list 1;2;3;10 and 5 open, 10 is dropped and 5 is put in
    // front and chosen. For an empty list and 5 open, the combo gets 1 to 5 and the last is
    // chosen. For 13 open, the combo stops at 10 and index 0 is chosen. For 7 with 5 closed, 2 are
    // open, so 5 is dropped and 2 at index 1 is chosen.
    struct Case { const char *qtyList; int qty; int closed; QStringList expected; int preselected; } cases[] = {
        {"1;2;3;10", 5, 0, {"5.0", "1.0", "2.0", "3.0"}, 0},
        {"", 5, 0, {"1.0", "2.0", "3.0", "4.0", "5.0"}, 4},
        {"", 13, 0, {"1.0", "2.0", "3.0", "4.0", "5.0", "6.0", "7.0", "8.0", "9.0", "10"}, 0},
        {"1;2;5", 7, 5, {"1.0", "2.0"}, 1},  // 2 of 7 still open
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.qtyList);
        // QtyList belongs to the whole company, so each case sets it before opening its own dialog
        // on a fresh bill C1, C2 and so on.
        desk.dm().Company.QtyList = c.qtyList;
        const QString id = QString("C%1").arg(++n);
        desk.AddBill(desk.dm().OpenBills, id, "EURUSD", true, c.qty, 1.1950).CloseQty = c.closed;
        auto dlg = openClose(id);
        EXPECT_EQ(Items(Child<QComboBox>(*dlg, "cbCloseQty")), c.expected);
        EXPECT_EQ(Child<QComboBox>(*dlg, "cbCloseQty")->currentIndex(), c.preselected);
        EXPECT_EQ(Items(Child<QComboBox>(*dlg, "cbSlQty")), c.expected) << "the stop-limit page shows a copy";
        // The stop-limit page only mirrors the close quantities and cannot change them.
        EXPECT_FALSE(Child<QComboBox>(*dlg, "cbSlQty")->isEnabled());
    }
}

TEST_F(PositionDialogsTest, ClosingPartOfAPosition)
{
    TCustBillItem &position = desk.AddBill(desk.dm().OpenBills, "B100", "EURUSD", true, 5, 1.1950);
    auto dlg = openClose("B100");
    EXPECT_EQ(dlg->windowTitle(), "Order # B100") << "no language file here: the default caption";
    EXPECT_EQ(Child<QLabel>(*dlg, "lblBillId")->text(), "B100");
    EXPECT_EQ(Child<QLabel>(*dlg, "lblCloseSide")->text(), "买入");
    EXPECT_EQ(Child<QLabel>(*dlg, "lblClosePrice")->text(), "1.2000") << "a buy closes at the bid";
    EXPECT_EQ(Child<QLabel>(*dlg, "lblClosePrice")->palette().color(QPalette::WindowText), QColor(74, 185, 2));
    // The expected figures fit a buy of 5 at 1.1950 priced at the bid 1.2000: 500,000 is 5 ×
    // 100,000, and the profit is (1.2000 − 1.1950) × 500,000 = 2,500.
    EXPECT_EQ(Child<QLabel>(*dlg, "lblProfit")->text(), "2,500.00");
    EXPECT_EQ(Child<QLabel>(*dlg, "lblCloseOpenAmount")->text(), "500,000");
    testsupport::saveScreen(dlg.get(), "dialog_close_position");

    auto *qty = Child<QComboBox>(*dlg, "cbCloseQty");
    qty->setCurrentIndex(qty->findText("2.0"));
    // The close amount follows the chosen quantity at the same 100,000 a unit: 2 × 100,000 =
    // 200000.
    EXPECT_EQ(Child<QLabel>(*dlg, "lblCloseAmount")->text(), "200000");
    // The receipt is queued before the click so the peer answers this close with ticket DM0009999
    // at 1.2001. The done page then reports those values.
    peer.receipts << TOrderPeer::Receipt(trade::CloseReceipt, "DM0009999", 1.2001);
    Click(Child<QPushButton>(*dlg, "btnCloseSubmit"));
    // The close is answered asynchronously, so the test waits for the page stack to reach the done
    // page instead of checking right after the click.
    ASSERT_TRUE(testsupport::WaitFor([&] { return dlg->Pages()->currentWidget() == dlg->DonePage(); }));
    ASSERT_EQ(peer.closes.size(), 1);
    // The request is a new counter-order. It is on the opposite side, has only the chosen quantity
    // and no bill id of its own, and points at the position through RefBillId.
    const TCustBillItem sent = TOrderPeer::Decode(peer.closes[0]);
    EXPECT_EQ(sent.itype, 0) << "closing a buy sells";
    EXPECT_EQ(sent.Qty, 2);
    EXPECT_EQ(sent.CloseQty, 0);
    EXPECT_EQ(sent.Amount, 200000);
    EXPECT_EQ(sent.stype, "CT");
    EXPECT_EQ(sent.RefBillId, "B100");
    EXPECT_EQ(sent.BillId, "");
    EXPECT_EQ(sent.FId, 0);
    EXPECT_EQ(sent.Symbol, "EURUSD");
    // The result text joins the position's side, quantity, symbol and open price with the close
    // quantity and the fill price from the receipt.
    EXPECT_EQ(dlg->ResultText(), "市价订单 #DM0009999 \n\n买入 5.00 EUR/USD 于价位: 1.1950 成功\n\n平仓 2.00 于价位 1.2001");
    testsupport::saveScreen(dlg.get(), "dialog_close_done");
    EXPECT_EQ(position.Qty, 5) << "the dialog changes nothing in the list itself";
}

TEST_F(PositionDialogsTest, PositionGoneWhileTheDialogIsOpen)
{
    desk.AddBill(desk.dm().OpenBills, "B7", "EURUSD", false, 1, 1.2050);
    TfrmOrderSellDlg unknown(desk.dm());
    // A dialog on an id missing from OpenBills refuses every entry point, including the modal
    // ShowClose.
    EXPECT_FALSE(unknown.PrepareClose("NOPE"));
    EXPECT_FALSE(unknown.PrepareStopLimit("NOPE"));
    EXPECT_FALSE(unknown.ShowClose("NOPE")) << "no modal run for a bill that is not there";

    auto dlg = openClose("B7");
    // The tick subscription must be live before the feed call, because the dialog is expected to
    // notice the missing bill when a tick of its symbol arrives.
    ASSERT_TRUE(testsupport::WaitFor([&] { return dlg->TickFeedSubscribed(); }, 3000));
    // The server closes the position (a stop, another window): the list drops it.
    desk.dm().OpenBills.DeleteBill("B7");
    desk.Feed("EURUSD", 1.2010, 1.2013);
    ASSERT_TRUE(testsupport::WaitFor([&] { return !Child<QPushButton>(*dlg, "btnCloseSubmit")->isEnabled(); }, 2000));
    EXPECT_EQ(Child<QLabel>(*dlg, "lblCloseMessage")->text(), "持仓 #B7 已不存在, 无法再操作.");
    EXPECT_FALSE(Child<QPushButton>(*dlg, "btnSlSubmit")->isEnabled());
    // Calling the submit slots directly gets past the disabled buttons. They must still send
    // nothing, as the close sequence staying 0 and the peer's empty queues show.
    dlg->SubmitClose();
    dlg->SubmitStopLimit();
    QTest::qWait(50);
    EXPECT_EQ(desk.dm().Trading.LastCloseSequence(), 0u);
    EXPECT_TRUE(peer.closes.isEmpty());
    EXPECT_TRUE(peer.modifies.isEmpty());

    // A full refresh brings it back under the same id: the dialog works on the new record.
    desk.AddBill(desk.dm().OpenBills, "B7", "EURUSD", false, 1, 1.2050);
    desk.Feed("EURUSD", 1.2011, 1.2014);
    // The next tick after the re-add enables the dialog again and clears the message. The bill is
    // now a sell, so it prices at the ask, 1.2014.
    ASSERT_TRUE(testsupport::WaitFor([&] { return Child<QPushButton>(*dlg, "btnCloseSubmit")->isEnabled(); }, 2000));
    EXPECT_EQ(Child<QLabel>(*dlg, "lblCloseMessage")->text(), "");
    EXPECT_EQ(Child<QLabel>(*dlg, "lblClosePrice")->text(), "1.2014") << "a sell closes at the ask";
}

TEST_F(PositionDialogsTest, StopLimitPageChecksSendsOrClosesUnchanged)
{
    TCustBillItem &buy = desk.AddBill(desk.dm().OpenBills, "S1", "EURUSD", true, 1, 1.1950);
    buy.Limit = 1.2100;
    // Nothing changed: the dialog closes, nothing is sent.
    auto same = openClose("S1", true);
    // Limit 1.2100 is already set, so the stop-limit page opens with chkLimit ticked. Submitting
    // with nothing changed rejects and hides the dialog instead of sending a modify.
    EXPECT_TRUE(same->IsStopLimitPage());
    EXPECT_TRUE(Child<QCheckBox>(*same, "chkLimit")->isChecked());
    Click(Child<QPushButton>(*same, "btnSlSubmit"));
    EXPECT_EQ(same->result(), QDialog::Rejected);
    EXPECT_FALSE(same->isVisible());
    EXPECT_TRUE(peer.modifies.isEmpty());

    // A new stop: the preset is the bound (bid 1.2000 less 10 pips); 1.1995 is refused.
    auto dlg = openClose("S1", true);
    auto *stop = Child<TPriceEdit>(*dlg, "edtStop");
    // AllowedHigh is the highest stop the check accepts for this buy. Ticking chkStop presets the
    // field to that same bound, so the preset would pass.
    EXPECT_DOUBLE_EQ(stop->AllowedHigh(), 1.1990);
    EXPECT_EQ(Child<TPriceEdit>(*dlg, "edtLimit")->AllowedHigh(), 0) << "a set limit gets no range";
    Child<QCheckBox>(*dlg, "chkStop")->setChecked(true);
    EXPECT_DOUBLE_EQ(stop->value(), 1.1990);
    testsupport::saveScreen(dlg.get(), "dialog_close_stop_limit");
    TypePrice(stop, "1.1995");
    Click(Child<QPushButton>(*dlg, "btnSlSubmit"));
    // 1.1995 is above the 1.1990 bound. The field is flagged, the message states the bound, and no
    // modify goes out.
    EXPECT_TRUE(stop->HasError());
    EXPECT_EQ(Child<QLabel>(*dlg, "lblSlMessage")->text(), QString::fromUtf8("止损价须 ≤ 1.1990")) << "the limit is named";
    EXPECT_TRUE(peer.modifies.isEmpty());
    // Removing the limit and setting a valid stop sends both.
    TypePrice(stop, "1.1980");
    Child<QCheckBox>(*dlg, "chkLimit")->setChecked(false);
    // Unticking chkLimit sends Limit 0 together with the new stop in one modify, and the dialog is
    // accepted.
    Click(Child<QPushButton>(*dlg, "btnSlSubmit"));
    ASSERT_EQ(peer.modifies.size(), 1);
    const TCustBillItem sent = TOrderPeer::Decode(peer.modifies[0]);
    EXPECT_EQ(sent.BillId, "S1");
    EXPECT_DOUBLE_EQ(sent.Stop, 1.1980);
    EXPECT_EQ(sent.Limit, 0);
    EXPECT_EQ(dlg->result(), QDialog::Accepted);

    // A refusal shows the server's message and keeps the dialog open.
    peer.refuseChanges = trade::Refused;
    auto refused = openClose("S1", true);
    Child<QCheckBox>(*refused, "chkStop")->setChecked(true);
    Click(Child<QPushButton>(*refused, "btnSlSubmit"));
    ASSERT_EQ(TBoxes::infos.size(), 1);
    EXPECT_EQ(TBoxes::infos[0], "操作被拒绝.");
    EXPECT_TRUE(refused->isVisible());
    EXPECT_TRUE(refused->isEnabled());
    EXPECT_EQ(desk.dm().OpenBills.FindBill("S1")->Stop, 0) << "the list keeps what the server has";
}

TEST_F(PositionDialogsTest, StopLimitPresetPassesItsOwnCheck)
{
    // Five decimals with pips of 0.0001: the preset must be 10 pips, not 10 last digits.
    desk.AddProduct({"EURUSD5", 1.20000, 1.20030, 5, 0.0001, 10, 15, 20, 1, 100000, "EUR/USD 5"});
    desk.AddBill(desk.dm().OpenBills, "F1", "EURUSD5", false, 1, 1.21);
    auto dlg = openClose("F1", true);
    Child<QCheckBox>(*dlg, "chkStop")->setChecked(true);
    Child<QCheckBox>(*dlg, "chkLimit")->setChecked(true);
    // For this sell, the stop is 1.20030 + 10 × 0.0001 = 1.20130 and the limit is 1.20030 − 15 ×
    // 0.0001 = 1.19880. The hint prints the ten-pip distance with the product's five digits.
    EXPECT_DOUBLE_EQ(Child<TPriceEdit>(*dlg, "edtStop")->value(), 1.20130);
    EXPECT_DOUBLE_EQ(Child<TPriceEdit>(*dlg, "edtLimit")->value(), 1.19880);
    EXPECT_EQ(Child<QLabel>(*dlg, "lblStopHint")->text(), "距离当前价格 0.00100");
    // Submitting both presets unchanged must pass the dialog's own range check and send exactly
    // one modify.
    Click(Child<QPushButton>(*dlg, "btnSlSubmit"));
    EXPECT_EQ(peer.modifies.size(), 1);
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
}

TEST_F(PositionDialogsTest, ZeroOpenQuantityIsRefused)
{
    desk.dm().Company.QtyList = "1;2";
    // CloseQty equals Qty, so nothing is left open. The combo shows 0.00, and the submit is
    // refused in the dialog with an invalid-quantity message before any request is made.
    desk.AddBill(desk.dm().OpenBills, "Z1", "EURUSD", true, 2, 1.19).CloseQty = 2;
    auto dlg = openClose("Z1");
    EXPECT_EQ(Child<QComboBox>(*dlg, "cbCloseQty")->currentText(), "0.00");
    Click(Child<QPushButton>(*dlg, "btnCloseSubmit"));
    EXPECT_EQ(Child<QLabel>(*dlg, "lblCloseMessage")->text(), "无效的交易数量.");
    EXPECT_TRUE(peer.closes.isEmpty());
}

// ------------------------------------------------------------------ pending-order dialog

TEST_F(PositionDialogsTest, PendingOrderRangesPresetsAndChange)
{
    // A pending buy shown as 买入止损 with entry 1.2100. Its stop and limit ranges below are measured
    // from the entry rather than from the market.
    TCustBillItem &order = desk.AddBill(desk.dm().PendBills, "P1", "EURUSD", true, 2, 1.2100, "ES");
    TfrmOrderPendDlg unknown(desk.dm());
    QString error;
    EXPECT_FALSE(unknown.PreparePendingOrder("NOPE", &error));
    EXPECT_EQ(error, "not Found Bill");

    auto dlg = openPending("P1");
    EXPECT_EQ(dlg->windowTitle(), "Pending Order # P1");
    EXPECT_EQ(Child<QLabel>(*dlg, "lblKind")->text(), "买入止损");
    EXPECT_EQ(Child<QLabel>(*dlg, "lblEntry")->text(), "1.2100");
    EXPECT_EQ(Child<QComboBox>(*dlg, "cbQty")->currentText(), "2.0");
    auto *stop = Child<TPriceEdit>(*dlg, "edtStop");
    auto *limit = Child<TPriceEdit>(*dlg, "edtLimit");
    // Worked ranges from the entry: the stop may be at most 1.2100 − 10 pips = 1.2090, and the
    // limit at least 1.2100 + 15 pips = 1.2115. The hint shows the 10-pip distance.
    EXPECT_DOUBLE_EQ(stop->AllowedHigh(), 1.2090);
    EXPECT_DOUBLE_EQ(limit->AllowedLow(), 1.2115);
    EXPECT_EQ(Child<QLabel>(*dlg, "lblStopHint")->text(), "距离委托价格 0.0010");
    Child<QCheckBox>(*dlg, "chkStop")->setChecked(true);
    EXPECT_DOUBLE_EQ(stop->value(), 1.2090);
    Child<QCheckBox>(*dlg, "chkLimit")->setChecked(true);
    TypePrice(limit, "1.2110");
    testsupport::saveScreen(dlg.get(), "dialog_pending_order");
    Click(Child<QPushButton>(*dlg, "btnChange"));
    EXPECT_TRUE(limit->HasError()) << "1.2110 is within 15 pips of the entry";
    EXPECT_EQ(Child<QLabel>(*dlg, "lblMessage")->text(), QString::fromUtf8("止盈价须 ≥ 1.2115"));
    EXPECT_TRUE(peer.modifies.isEmpty());
    TypePrice(limit, "1.2115");
    Click(Child<QPushButton>(*dlg, "btnChange"));
    ASSERT_EQ(peer.modifies.size(), 1);
    const TCustBillItem sent = TOrderPeer::Decode(peer.modifies[0]);
    EXPECT_DOUBLE_EQ(sent.Stop, 1.2090);
    EXPECT_DOUBLE_EQ(sent.Limit, 1.2115);
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(order.Stop, 0) << "a copy was sent; the list waits for the server's notice";

    // Removing a stop sends 0 without checking it; an unchanged order is sent all the same.
    order.Stop = 1.2095; // too close, but it is the order's own
    // The order's own stop 1.2095 lies above the 1.2090 bound yet goes out as it is in the second
    // modify. Unlike the close dialog, an unchanged pending order is still sent.
    auto again = openPending("P1");
    Click(Child<QPushButton>(*again, "btnChange"));
    ASSERT_EQ(peer.modifies.size(), 2);
    EXPECT_DOUBLE_EQ(TOrderPeer::Decode(peer.modifies[1]).Stop, 1.2095);
    auto removing = openPending("P1");
    // Unticking chkStop sends Stop 0 as the third modify.
    Child<QCheckBox>(*removing, "chkStop")->setChecked(false);
    Click(Child<QPushButton>(*removing, "btnChange"));
    ASSERT_EQ(peer.modifies.size(), 3);
    EXPECT_EQ(TOrderPeer::Decode(peer.modifies[2]).Stop, 0);
}

TEST_F(PositionDialogsTest, PendingOrderDeleteRefusalAndVanishing)
{
    desk.AddBill(desk.dm().PendBills, "P2", "EURUSD", false, 1, 1.2100, "EL").Limit = 1.2050;
    // A refused deletion shows the message; the order stays as the server has it.
    peer.refuseChanges = trade::CannotCancel;
    auto refused = openPending("P2");
    Click(Child<QPushButton>(*refused, "btnDelete"));
    // The cancel request reaches the peer, and the refusal text then shows in one info box while
    // the dialog stays visible for another try.
    ASSERT_EQ(peer.cancels.size(), 1);
    EXPECT_EQ(TBoxes::infos, QStringList{"该订单不能被取消."});
    EXPECT_TRUE(refused->isVisible());
    EXPECT_TRUE(TBoxes::questions.isEmpty()) << "deleting asks nothing";
    Child<QCheckBox>(*refused, "chkLimit")->setChecked(true);
    TypePrice(Child<TPriceEdit>(*refused, "edtLimit"), "1.2080");
    // refuseChanges is still set, so this limit change is refused too, and PendBills keeps 1.2050.
    Click(Child<QPushButton>(*refused, "btnChange"));
    EXPECT_EQ(desk.dm().PendBills.FindBill("P2")->Limit, 1.2050) << "a refused change leaves the list alone";

    // With refusals cleared, the next delete sends a cancel that carries the bill id and accepts
    // the dialog.
    peer.refuseChanges = 0;
    auto dlg = openPending("P2");
    Click(Child<QPushButton>(*dlg, "btnDelete"));
    ASSERT_EQ(peer.cancels.size(), 2);
    EXPECT_EQ(TOrderPeer::Decode(peer.cancels[1]).BillId, "P2");
    EXPECT_EQ(dlg->result(), QDialog::Accepted);

    // The order is filled while its dialog is open.
    auto open = openPending("P2");
    ASSERT_TRUE(testsupport::WaitFor([&] { return open->TickFeedSubscribed(); }, 3000));
    // Removing the order from PendBills stands for its fill. The next tick disables Change and
    // Delete, and the direct slot calls add no cancel, so the count stays 2.
    desk.dm().PendBills.DeleteBill("P2");
    desk.Feed("EURUSD", 1.2100, 1.2103);
    ASSERT_TRUE(testsupport::WaitFor([&] { return !Child<QPushButton>(*open, "btnChange")->isEnabled(); }, 2000));
    EXPECT_FALSE(Child<QPushButton>(*open, "btnDelete")->isEnabled());
    open->SubmitChange();
    open->SubmitDelete();
    EXPECT_EQ(peer.cancels.size(), 2);
    // Cancel still works on a dialog whose order is gone and rejects it.
    Click(Child<QPushButton>(*open, "btnCancel"));
    EXPECT_EQ(open->result(), QDialog::Rejected);
}

TEST_F(PositionDialogsTest, ServerTextShowsAsPlainText)
{
    // The product name and the bill id both carry markup. The labels must use plain text, so the
    // tags appear literally instead of being rendered.
    desk.AddProduct({"MARK", 1.0, 1.1, 2, 0.01, 10, 10, 10, 1, 100000, "<b>Bold</b><img src=\"http://example.invalid/x.png\">"});
    desk.AddBill(desk.dm().OpenBills, "<i>M1</i>", "MARK", true, 1, 1.05);
    auto dlg = openClose("<i>M1</i>");
    for (const char *name : {"lblProduct", "lblBillId"}) {
        QLabel *label = Child<QLabel>(*dlg, name);
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << name;
    }
    EXPECT_EQ(Child<QLabel>(*dlg, "lblProduct")->text(), "<b>Bold</b><img src=\"http://example.invalid/x.png\">");
    // The receipt ticket also carries markup. It must reach the result text as it is, and every
    // label on the done page must be plain text.
    peer.receipts << TOrderPeer::Receipt(trade::CloseReceipt, "<u>R</u>", 1.0);
    Click(Child<QPushButton>(*dlg, "btnCloseSubmit"));
    ASSERT_TRUE(testsupport::WaitFor([&] { return dlg->Pages()->currentWidget() == dlg->DonePage(); }));
    EXPECT_TRUE(dlg->ResultText().contains("#<u>R</u>"));
    for (QLabel *label : dlg->DonePage()->findChildren<QLabel *>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
}
