// Trading from the windows against the real demo server: a market order entered in the
// dialog becomes a position row and moves the account grid, the position is closed
// partly and wholly, a pending order is placed, changed and deleted from its dialogs.
#include "DialogTestSupport.h"

#include "app/AppDM.h"
#include "dialogs/OrderNewDlg.h"
#include "dialogs/OrderPendDlg.h"
#include "dialogs/OrderSellDlg.h"
#include "grids/AccountInfoGrid.h"
#include "grids/HistOrderGrid.h"
#include "grids/OrderGridS.h"
#include "grids/PendOrderGridS.h"
#include "support/DemoServerSuite.h"
#include "support/Screens.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <gtest/gtest.h>

using dialogtest::Click;
using dialogtest::TypePrice;
using testsupport::WaitFor;

namespace {

// Each test logs in to the demo server afresh and shows the desk grids, so position, pending,
// account and history rows change only through what that server pushes while a test waits.
class LiveTradingTest : public testsupport::DemoServerSuite
{
protected:
    void SetUp() override
    {
        // Installed before logging in so that message boxes raised from here on are recorded and
        // questions are answered yes.
        dialogtest::TBoxes::Install();
        dm = testsupport::LoginToDemo(*server);
        ASSERT_TRUE(dm);
        grids = std::make_unique<testsupport::DeskGrids>(*dm);
        grids->resize(1000, 760);
        grids->show();
        // Screenshots and grid cells are read only after the window is actually exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(grids.get()));
    }
    void TearDown() override
    {
        // The grids were built from *dm, so they are destroyed before it.
        grids.reset();
        dm.reset();
    }

    // Runs a dialog's submit and waits for its done page; returns the receipt's bill number.
    template <class Dlg> static QString submitAndConfirm(Dlg &dlg, const char *button)
    {
        // The template keyword is needed because Dlg is a dependent type.
        Click(dlg.template findChild<QPushButton *>(button));
        // Up to ten seconds for the server's receipt; on a timeout the dialog's current result
        // text is printed.
        EXPECT_TRUE(WaitFor([&] { return dlg.Pages()->currentWidget() == dlg.DonePage(); }, 10000)) << dlg.ResultText().toStdString();
        const QString text = dlg.ResultText();
        Click(dlg.template findChild<QPushButton *>("btnDoneOk"));
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        // The bill number is the run of non-space characters after '#': "市价订单 #DM0001234 \n\n..."
        // gives "DM0001234", and a text without '#' gives an empty string.
        return QRegularExpression("#(\\S+)").match(text).captured(1);
    }

    std::unique_ptr<TAppDM> dm;
    std::unique_ptr<testsupport::DeskGrids> grids;
};

} // namespace

TEST_F(LiveTradingTest, MarketOrderBecomesAPositionThatClosesPartlyAndWholly)
{
    TQXOrderGridS &positions = *grids->positions;
    TQXAccountInfoGrid &account = *grids->account;
    // Sampled before ordering so the test can later wait for this cell to change.
    const QString marginBefore = account.GetCell(1, 5);

    TfrmOrderNewDlg order(*dm);
    order.PrepareMarketOrder("EURUSD", ttBuy);
    order.show();
    auto *qty = order.findChild<QComboBox *>("cbMarketQty");
    qty->setCurrentIndex(qty->findText("2.0"));
    const QString billId = submitAndConfirm(order, "btnMarketSubmit");
    ASSERT_FALSE(billId.isEmpty());
    // The position row arrives by a separate push after the receipt, so the test polls for it.
    ASSERT_TRUE(WaitFor([&] { return positions.RowOfKey(billId) >= 0; }, 10000)) << "the pushed position is listed";
    const int row = positions.RowOfKey(billId);
    EXPECT_EQ(positions.GetCell(1, row), "EUR/USD");
    EXPECT_EQ(positions.GetCell(2, row), "买入");
    EXPECT_EQ(positions.GetCell(3, row), "2.0");
    // The account grid is also updated by a push, so this is awaited rather than read at once.
    ASSERT_TRUE(WaitFor([&] { return account.GetCell(1, 5) != marginBefore; }, 10000)) << "the account grid moves";
    // Ticks keep revaluing the row.
    const QString close = positions.GetCell(5, row);
    EXPECT_FALSE(close.isEmpty());
    testsupport::saveScreen(grids.get(), "desk_grids_live");

    // Close one of the two lots, then the rest.
    {
        TfrmOrderSellDlg dlg(*dm);
        ASSERT_TRUE(dlg.PrepareClose(billId));
        dlg.show();
        auto *lots = dlg.findChild<QComboBox *>("cbCloseQty");
        // The close dialog starts at the whole quantity; choosing 1.0 closes half of it.
        EXPECT_EQ(lots->currentText(), "2.0");
        lots->setCurrentIndex(lots->findText("1.0"));
        testsupport::saveScreen(&dlg, "dialog_close_position_live");
        submitAndConfirm(dlg, "btnCloseSubmit");
    }
    // RowOfKey is checked first so GetCell is never called with a missing row of -1.
    ASSERT_TRUE(WaitFor([&] { return positions.RowOfKey(billId) >= 0 && positions.GetCell(3, positions.RowOfKey(billId)) == "1.0"; }, 10000));
    {
        TfrmOrderSellDlg dlg(*dm);
        ASSERT_TRUE(dlg.PrepareClose(billId));
        dlg.show();
        // The second dialog starts at the remaining 1.0, so submitting unchanged closes the rest.
        EXPECT_EQ(dlg.findChild<QComboBox *>("cbCloseQty")->currentText(), "1.0");
        submitAndConfirm(dlg, "btnCloseSubmit");
    }
    ASSERT_TRUE(WaitFor([&] { return positions.RowOfKey(billId) < 0; }, 10000)) << "the closed position leaves the grid";
    // Two closed trades are expected, one for each partial close.
    ASSERT_TRUE(WaitFor([&] { return grids->history->DataRowCount() >= 2; }, 10000)) << "two closed trades";
    testsupport::saveScreen(grids->history, "grid_history_live");
}

TEST_F(LiveTradingTest, PendingOrderChangedAndDeletedFromItsDialog)
{
    TQXPendOrderGridS &pending = *grids->pending;
    const TProductItem *eurusd = dm->Products.FindProduct("EURUSD");
    ASSERT_NE(eurusd, nullptr);

    // A buy limit a hundred pips below the market.
    TfrmOrderNewDlg order(*dm);
    order.PreparePendingOrder("EURUSD", ttBuy);
    order.show();
    // The entry is formatted to four decimals from the live ask: an ask of 1.2003 gives 1.1903.
    TypePrice(order.findChild<TPriceEdit *>("edtPendPrice"), QString::number(eurusd->Ask - 0.0100, 'f', 4));
    testsupport::saveScreen(&order, "dialog_new_order_pending");
    const QString billId = submitAndConfirm(order, "btnPendSubmit");
    ASSERT_TRUE(WaitFor([&] { return pending.RowOfKey(billId) >= 0; }, 10000));
    EXPECT_EQ(pending.GetCell(2, pending.RowOfKey(billId)), "买入限价");
    EXPECT_EQ(pending.GetCell(6, pending.RowOfKey(billId)), "") << "no stop yet";

    // Give it a stop at its bound.
    {
        TfrmOrderPendDlg dlg(*dm);
        QString error;
        // On failure, the reason written into error is printed.
        ASSERT_TRUE(dlg.PreparePendingOrder(billId, &error)) << error.toStdString();
        dlg.show();
        dlg.findChild<QCheckBox *>("chkStop")->setChecked(true);
        testsupport::saveScreen(&dlg, "dialog_pending_order_live");
        Click(dlg.findChild<QPushButton *>("btnChange"));
        // On failure, any recorded info boxes are printed, which is where a refused change shows
        // its reason.
        EXPECT_EQ(dlg.result(), QDialog::Accepted) << dialogtest::TBoxes::infos.join(", ").toStdString();
    }
    // The stop reaches the grid only once the server confirms it, so the test polls.
    ASSERT_TRUE(WaitFor([&] { return pending.RowOfKey(billId) >= 0 && !pending.GetCell(6, pending.RowOfKey(billId)).isEmpty(); }, 10000));
    EXPECT_GT(dm->PendBills.FindBill(billId)->Stop, 0);

    // And delete it.
    {
        TfrmOrderPendDlg dlg(*dm);
        ASSERT_TRUE(dlg.PreparePendingOrder(billId));
        dlg.show();
        // Unlike submitAndConfirm, deletion is checked only through the dialog's result, with no
        // done page.
        Click(dlg.findChild<QPushButton *>("btnDelete"));
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
    ASSERT_TRUE(WaitFor([&] { return pending.RowOfKey(billId) < 0; }, 10000));
    // Once the row has left the grid, the pending bill is also gone from the data module.
    EXPECT_EQ(dm->PendBills.FindBill(billId), nullptr);
}
