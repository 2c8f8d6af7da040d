// The new-order dialog on an offline desk (prices set by the test, ticks fed by the test)
// and against a scripted peer (receipts late, odd or refused): bounds and presets as the
// checks enforce them, ranges that follow ticks, quantity lists, receipts.
#include "DialogTestSupport.h"

#include "app/AppDM.h"
#include "app/OrderBuilder.h"
#include "dialogs/OrderNewDlg.h"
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

class OrderNewDlgTest : public dialogtest::TOrderDialogTest
{
protected:
    std::unique_ptr<TfrmOrderNewDlg> open(bool pending, const QString &symbol, TTradeType side)
    {
        auto dlg = std::make_unique<TfrmOrderNewDlg>(desk.dm());
        if (pending)
            dlg->PreparePendingOrder(symbol, side);
        else
            dlg->PrepareMarketOrder(symbol, side);
        dlg->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        return dlg;
    }
};

// What submitting did: nothing (a field or message shows why) or sent (the offline desk
// has no link, so a sent order lands on the failed page with the network message).
enum class TOutcome { Refused, Sent };

TOutcome submit(TfrmOrderNewDlg &dlg)
{
    const bool pending = dlg.IsPendingPage();
    Click(dlg.findChild<QPushButton *>(pending ? "btnPendSubmit" : "btnMarketSubmit"));
    return dlg.Pages()->currentWidget() == dlg.FailedPage() ? TOutcome::Sent : TOutcome::Refused;
}

} // namespace

TEST_F(OrderNewDlgTest, MarketStopsAndLimitsAgainstTheirBounds)
{
    // Bid 1.2000, ask 1.2003, 10 stop pips, 15 limit pips.
    struct Case { TTradeType side; bool stop; const char *price; TOutcome outcome; } cases[] = {
        {ttBuy, true, "1.1980", TOutcome::Sent},    {ttBuy, true, "1.1990", TOutcome::Sent},
        {ttBuy, true, "1.1995", TOutcome::Refused}, {ttBuy, false, "1.2010", TOutcome::Refused},
        {ttBuy, false, "1.2015", TOutcome::Sent},   {ttSell, true, "1.2013", TOutcome::Sent},
        {ttSell, true, "1.2010", TOutcome::Refused}, {ttSell, false, "1.1988", TOutcome::Sent},
        {ttSell, false, "1.1989", TOutcome::Refused},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString("%1 %2 %3").arg(c.side == ttBuy ? "buy" : "sell", c.stop ? "stop" : "limit", c.price).toStdString());
        auto dlg = open(false, "EURUSD", c.side);
        const QString name = c.stop ? "MarketStop" : "MarketLimit";
        auto *box = Child<QCheckBox>(*dlg, qPrintable("chk" + name));
        auto *edit = Child<TPriceEdit>(*dlg, qPrintable("edt" + name));
        box->setChecked(true);
        TypePrice(edit, c.price);
        EXPECT_EQ(submit(*dlg), c.outcome);
        EXPECT_EQ(edit->HasError(), c.outcome == TOutcome::Refused) << "the field in error turns red";
        if (c.outcome == TOutcome::Refused) {
            // The message names the limit the price broke.
            const TPriceBound bound = MarketStopLimitBound(*desk.dm().Products.FindProduct("EURUSD"), c.side == ttSell, c.stop);
            const QString expected = QString("%1须 %2 %3").arg(c.stop ? "止损价" : "止盈价", bound.IsMinimum ? "≥" : "≤")
                                         .arg(bound.Bound, 0, 'f', 4);
            EXPECT_EQ(Child<QLabel>(*dlg, "lblMarketMessage")->text(), expected);
        }
        if (c.outcome == TOutcome::Sent) {
            EXPECT_EQ(dlg->ResultText(), desk.dm().Resources.GetMessageText("", 10002, "")) << "the network message";
            EXPECT_EQ(dlg->Order().stype, "MO");
            EXPECT_EQ(c.stop ? dlg->Order().Stop : dlg->Order().Limit, edit->value());
        }
    }
}

TEST_F(OrderNewDlgTest, CheckingABoxPresetsTheBoundAndHintsShowTheDistance)
{
    auto dlg = open(false, "EURUSD", ttBuy);
    auto *stop = Child<TPriceEdit>(*dlg, "edtMarketStop");
    auto *limit = Child<TPriceEdit>(*dlg, "edtMarketLimit");
    EXPECT_TRUE(stop->isReadOnly());
    Child<QCheckBox>(*dlg, "chkMarketStop")->setChecked(true);
    Child<QCheckBox>(*dlg, "chkMarketLimit")->setChecked(true);
    EXPECT_FALSE(stop->isReadOnly());
    EXPECT_DOUBLE_EQ(stop->value(), 1.1990);
    EXPECT_DOUBLE_EQ(limit->value(), 1.2015);
    EXPECT_DOUBLE_EQ(stop->AllowedHigh(), 1.1990) << "a buy's stop has a maximum";
    EXPECT_DOUBLE_EQ(limit->AllowedLow(), 1.2015) << "a buy's limit has a minimum";
    EXPECT_EQ(Child<QLabel>(*dlg, "lblMarketStopHint")->text(), "距离当前价格 0.0010");
    EXPECT_EQ(Child<QLabel>(*dlg, "lblMarketLimitHint")->text(), "距离当前价格 0.0015");
    EXPECT_EQ(Child<QLabel>(*dlg, "lblMarketBid")->text(), "1.2000");
    EXPECT_EQ(Child<QLabel>(*dlg, "lblAccount")->text(), "DM000042");
    testsupport::saveScreen(dlg.get(), "dialog_new_order_market");

    // The other side clears both fields.
    Click(Child<QPushButton>(*dlg, "btnMarketSell"));
    EXPECT_EQ(stop->value(), 0);
    EXPECT_EQ(limit->value(), 0);
    EXPECT_DOUBLE_EQ(stop->AllowedLow(), 1.2013) << "a sell's stop has a minimum";

    // Step buttons: from an empty field a click jumps to the bound; then one step (dUnit x 100).
    stop->stepBy(1);
    EXPECT_DOUBLE_EQ(stop->value(), 1.2013);
    stop->stepBy(1);
    EXPECT_DOUBLE_EQ(stop->value(), 1.2113);
    EXPECT_EQ(submit(*dlg), TOutcome::Sent);
}

TEST_F(OrderNewDlgTest, PendingEntriesStopsAndLimits)
{
    // Ask 1.2003, bid 1.2000, 20 pips from the market for an entry (dUnit 0.0001).
    struct Case { TTradeType side; const char *entry; const char *stop; const char *stype; TOutcome outcome; const char *red; } cases[] = {
        {ttBuy, "1.2030", "", "ES", TOutcome::Sent, ""},                  // buy stop: entry >= 1.2023
        {ttBuy, "1.2023", "", "ES", TOutcome::Sent, ""},
        {ttBuy, "1.2010", "", "ES", TOutcome::Refused, "edtPendPrice"},   // above the ask: a buy stop, too close
        {ttBuy, "1.1990", "", "EL", TOutcome::Refused, "edtPendPrice"},   // a buy limit must be <= 1.1983
        {ttBuy, "1.1983", "", "EL", TOutcome::Sent, ""},
        {ttBuy, "0", "", "EL", TOutcome::Refused, "edtPendPrice"},
        {ttSell, "1.2100", "1.2120", "EL", TOutcome::Sent, ""},           // sell limit, stop >= 1.2110
        {ttSell, "1.2100", "1.2110", "EL", TOutcome::Sent, ""},
        {ttSell, "1.2100", "1.2105", "EL", TOutcome::Refused, "edtPendStop"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString("%1 entry %2 stop %3").arg(c.side == ttBuy ? "buy" : "sell", c.entry, c.stop).toStdString());
        auto dlg = open(true, "EURUSD", c.side);
        TypePrice(Child<TPriceEdit>(*dlg, "edtPendPrice"), c.entry);
        if (*c.stop) {
            Child<QCheckBox>(*dlg, "chkPendStop")->setChecked(true);
            TypePrice(Child<TPriceEdit>(*dlg, "edtPendStop"), c.stop);
        }
        EXPECT_EQ(submit(*dlg), c.outcome);
        EXPECT_EQ(dlg->Order().stype, c.stype) << "the entry against the market decides the type";
        EXPECT_EQ(dlg->Order().State, 2);
        if (*c.red) {
            EXPECT_TRUE(Child<TPriceEdit>(*dlg, c.red)->HasError());
        }
    }
}

TEST_F(OrderNewDlgTest, PresetsPassTheirOwnChecksWhenPipsAreNotDigits)
{
    // Five decimals, pips of 0.0001: the step of the last digit is not the pip.
    desk.AddProduct({"EURUSD5", 1.20000, 1.20030, 5, 0.0001, 10, 15, 20, 1, 100000, "EUR/USD 5"});
    for (const TTradeType side : {ttSell, ttBuy}) {
        SCOPED_TRACE(side == ttSell ? "sell" : "buy");
        auto dlg = open(true, "EURUSD5", side);
        auto *entry = Child<TPriceEdit>(*dlg, "edtPendPrice");
        // The limit entry preset is the bound the check enforces: 20 pips of 0.0001.
        EXPECT_DOUBLE_EQ(entry->value(), side == ttSell ? 1.20200 : 1.19830);
        EXPECT_EQ(Child<QLabel>(*dlg, "lblPendPriceHint")->text(), "距离当前价格 0.00200");
        // A pending order's stop and limit keep 10^-Digit steps from the entry: the hint says so.
        EXPECT_EQ(Child<QLabel>(*dlg, "lblPendStopHint")->text(), "距离委托价 0.00010");
        EXPECT_EQ(Child<QLabel>(*dlg, "lblPendLimitHint")->text(), "距离委托价 0.00015");
        // The stop type preset, too.
        auto *type = Child<QComboBox>(*dlg, "cbPendType");
        type->setCurrentIndex(type->findData("ES"));
        EXPECT_DOUBLE_EQ(entry->value(), side == ttSell ? 1.19800 : 1.20230);
        EXPECT_EQ(submit(*dlg), TOutcome::Sent);
    }
    auto market = open(false, "EURUSD5", ttBuy);
    Child<QCheckBox>(*market, "chkMarketStop")->setChecked(true);
    EXPECT_DOUBLE_EQ(Child<TPriceEdit>(*market, "edtMarketStop")->value(), 1.19900);
    EXPECT_EQ(submit(*market), TOutcome::Sent);
}

TEST_F(OrderNewDlgTest, TicksMoveTheRangesButNeverATypedPrice)
{
    auto dlg = open(false, "EURUSD", ttBuy);
    ASSERT_TRUE(testsupport::WaitFor([&] { return dlg->TickFeedSubscribed(); }, 3000)) << "ticks are followed after a second";
    auto *stop = Child<TPriceEdit>(*dlg, "edtMarketStop");
    Child<QCheckBox>(*dlg, "chkMarketStop")->setChecked(true);
    TypePrice(stop, "1.1985");
    desk.Feed("EURUSD", 1.2100, 1.2103);
    ASSERT_TRUE(testsupport::WaitFor([&] { return stop->AllowedHigh() > 1.2; }, 2000));
    EXPECT_DOUBLE_EQ(stop->AllowedHigh(), 1.2090);
    EXPECT_DOUBLE_EQ(stop->value(), 1.1985) << "the typed price stays";
    EXPECT_EQ(Child<QLabel>(*dlg, "lblMarketBid")->text(), "1.2100");
    // Ticks of any symbol refresh the prices.
    desk.AddProduct({"XAUUSD", 2345, 2345.5, 2, 0.01, 10, 10, 10, 1, 100, "Gold"});
    desk.Feed("XAUUSD", 2346, 2346.5);
    EXPECT_EQ(submit(*dlg), TOutcome::Sent);
    EXPECT_DOUBLE_EQ(dlg->Order().Stop, 1.1985);

    // The pending page's typed entry stays too; only an empty one follows the bound.
    auto pending = open(true, "EURUSD", ttBuy);
    ASSERT_TRUE(testsupport::WaitFor([&] { return pending->TickFeedSubscribed(); }, 3000));
    auto *entry = Child<TPriceEdit>(*pending, "edtPendPrice");
    TypePrice(entry, "1.1900");
    desk.Feed("EURUSD", 1.1800, 1.1803);
    ASSERT_TRUE(testsupport::WaitFor([&] { return entry->AllowedLow() > 1.18; }, 2000));
    EXPECT_DOUBLE_EQ(entry->AllowedLow(), 1.1823) << "above the market now, the entry is a stop's";
    EXPECT_EQ(Child<QComboBox>(*pending, "cbPendType")->currentData().toString(), "ES") << "the kind shown follows the market";
    EXPECT_DOUBLE_EQ(entry->value(), 1.1900);
    EXPECT_EQ(submit(*pending), TOutcome::Sent) << "1.1900 is now a buy stop above the market";
    EXPECT_EQ(pending->Order().stype, "ES");

    // A tick while an entry is being typed (not yet confirmed) judges the typed price.
    auto typing = open(true, "EURUSD", ttBuy);
    ASSERT_TRUE(testsupport::WaitFor([&] { return typing->TickFeedSubscribed(); }, 3000));
    auto *typed = Child<TPriceEdit>(*typing, "edtPendPrice");
    auto *kind = Child<QComboBox>(*typing, "cbPendType");
    typed->setFocus();
    typed->selectAll();
    QTest::keyClicks(typed, "1.1950"); // above the ask of 1.1803: a buy stop
    ASSERT_EQ(kind->currentData().toString(), "ES");
    const double low = typed->AllowedLow(), high = typed->AllowedHigh();
    desk.Feed("EURUSD", 1.1801, 1.1804);
    ASSERT_TRUE(testsupport::WaitFor([&] { return typed->AllowedLow() != low || typed->AllowedHigh() != high; }, 2000));
    EXPECT_EQ(kind->currentData().toString(), "ES") << "the typed entry, not the last confirmed one";
}

// Every product's pending prices come from its own market: opened on a product other than
// the first of the list, or switched to one inside the dialog, the entry is that product's
// preset for the side and kind, and nothing typed for another product is carried over.
TEST_F(OrderNewDlgTest, PendingPresetsComeFromTheChosenProduct)
{
    // EUR/USD 1.2000/1.2003 (first in the list), USD/JPY 150.00/150.03, gold 2345.00/2345.50.
    desk.AddProduct({"USDJPY", 150.00, 150.03, 2, 0.01, 10, 15, 20, 1, 100000, "USD/JPY"});
    desk.AddProduct({"XAUUSD", 2345.00, 2345.50, 2, 0.01, 30, 30, 50, 1, 100, "XAU/USD"});
    struct Case { const char *symbol; TTradeType side; const char *kind; double entry; } cases[] = {
        {"EURUSD", ttBuy, "EL", 1.1983},   {"EURUSD", ttBuy, "ES", 1.2023},
        {"EURUSD", ttSell, "EL", 1.2020},  {"EURUSD", ttSell, "ES", 1.1980},
        {"USDJPY", ttBuy, "EL", 149.83},   {"USDJPY", ttBuy, "ES", 150.23},
        {"USDJPY", ttSell, "EL", 150.20},  {"USDJPY", ttSell, "ES", 149.80},
        {"XAUUSD", ttBuy, "EL", 2345.00},  {"XAUUSD", ttBuy, "ES", 2346.00},
        {"XAUUSD", ttSell, "EL", 2345.50}, {"XAUUSD", ttSell, "ES", 2344.50},
    };
    for (const Case &c : cases) {
        for (const bool switched : {false, true}) {
            SCOPED_TRACE(QString("%1 %2 %3%4").arg(c.symbol, c.side == ttBuy ? "buy" : "sell", c.kind,
                                                  switched ? " (product changed in the dialog)" : "").toStdString());
            // Opened from the quote list on the symbol, or on EUR/USD and switched with a
            // price typed and a stop set for EUR/USD.
            auto dlg = open(true, switched ? "EURUSD" : c.symbol, c.side);
            auto *type = Child<QComboBox>(*dlg, "cbPendType");
            auto *entry = Child<TPriceEdit>(*dlg, "edtPendPrice");
            type->setCurrentIndex(type->findData(c.kind));
            if (switched) {
                TypePrice(entry, "1.0800");
                Child<QCheckBox>(*dlg, "chkPendStop")->setChecked(true);
                TypePrice(Child<TPriceEdit>(*dlg, "edtPendStop"), "1.0700");
                auto *product = Child<QComboBox>(*dlg, "cbProduct");
                product->setCurrentIndex(product->findData(c.symbol));
                if (QString(c.symbol) == "EURUSD") // the same product: the typed prices stay
                    continue;
                EXPECT_FALSE(Child<QCheckBox>(*dlg, "chkPendStop")->isChecked()) << "no stop carried over";
                EXPECT_EQ(Child<TPriceEdit>(*dlg, "edtPendStop")->value(), 0);
                // The kind chosen stays; the entry is the new product's preset for it.
                type->setCurrentIndex(type->findData(c.kind));
            }
            EXPECT_EQ(dlg->SelectedSymbol(), c.symbol);
            EXPECT_NEAR(entry->value(), c.entry, 1e-9);
            EXPECT_EQ(type->currentData().toString(), c.kind);
            ASSERT_EQ(submit(*dlg), TOutcome::Sent) << dlg->findChild<QLabel *>("lblPendMessage")->text().toStdString();
            EXPECT_EQ(dlg->Order().Symbol, c.symbol);
            EXPECT_EQ(dlg->Order().stype, c.kind) << "the kind shown is the kind sent";
            EXPECT_NEAR(dlg->Order().OpenPrice, c.entry, 1e-9);
        }
    }
    testsupport::saveScreen(open(true, "USDJPY", ttBuy).get(), "dialog_new_order_pending_usdjpy");
}

// The kind box cannot be overridden: it shows, live as the price is typed, the kind that
// the entry gives against the market (and that is sent); an entry too near the market for
// that kind is refused with the bound named.
TEST_F(OrderNewDlgTest, PendingKindShowsWhatTheEntryGives)
{
    auto dlg = open(true, "EURUSD", ttBuy); // ask 1.2003, 20 pips
    auto *type = Child<QComboBox>(*dlg, "cbPendType");
    auto *entry = Child<TPriceEdit>(*dlg, "edtPendPrice");
    auto *message = Child<QLabel>(*dlg, "lblPendMessage");
    EXPECT_EQ(type->currentData().toString(), "EL");
    struct Case { const char *typed; const char *kind; TOutcome outcome; const char *message; } cases[] = {
        {"1.2050", "ES", TOutcome::Sent, ""},                      // above the ask: a buy stop
        {"1.2010", "ES", TOutcome::Refused, "委托价须 ≥ 1.2023"},   // a stop, too near the market
        {"1.1990", "EL", TOutcome::Refused, "委托价须 ≤ 1.1983"},   // a limit, too near
        {"1.1950", "EL", TOutcome::Sent, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        entry->setFocus();
        entry->selectAll();
        QTest::keyClicks(entry, c.typed);
        EXPECT_EQ(type->currentData().toString(), c.kind) << "shown while typing, before the field is left";
        entry->interpretText();
        EXPECT_EQ(submit(*dlg), c.outcome);
        EXPECT_EQ(dlg->Order().stype, c.kind);
        EXPECT_EQ(message->text(), QString::fromUtf8(c.message));
        EXPECT_EQ(entry->HasError(), c.outcome == TOutcome::Refused);
        if (c.outcome == TOutcome::Refused)
            testsupport::saveScreen(dlg.get(), "dialog_new_order_pending_refused");
        if (dlg->Pages()->currentWidget() == dlg->FailedPage())
            Click(dlg->findChild<QPushButton *>("btnFailedOk"));
    }
}

// A product priced above ten million (an index cross in a weak currency): presets, typed
// prices and ranges are its own prices, not clipped at a fixed ceiling.
TEST_F(OrderNewDlgTest, PriceFieldsFitProductsPricedInTheMillions)
{
    desk.AddProduct({"IDXIDR", 15000000.00, 15000300.00, 2, 0.01, 1000, 1500, 2000, 1, 1, "IDX/IDR"});
    EXPECT_EQ(TPriceEdit::CeilingFor(1.2), TPriceEdit::kMaxPrice);
    EXPECT_EQ(TPriceEdit::CeilingFor(15000300), 1e10);
    auto dlg = open(false, "IDXIDR", ttBuy);
    auto *stop = Child<TPriceEdit>(*dlg, "edtMarketStop");
    auto *limit = Child<TPriceEdit>(*dlg, "edtMarketLimit");
    Child<QCheckBox>(*dlg, "chkMarketStop")->setChecked(true);
    Child<QCheckBox>(*dlg, "chkMarketLimit")->setChecked(true);
    EXPECT_DOUBLE_EQ(stop->value(), 14999990.00) << "the bid less 10.00";
    EXPECT_DOUBLE_EQ(limit->value(), 15000015.00) << "the bid plus 15.00";
    EXPECT_DOUBLE_EQ(limit->AllowedLow(), 15000015.00);
    EXPECT_GE(limit->AllowedHigh(), 1.5e9) << "a minimum's range reaches far above the product's price";
    TypePrice(limit, "15500000.00");
    EXPECT_DOUBLE_EQ(limit->value(), 15500000.00);
    EXPECT_EQ(submit(*dlg), TOutcome::Sent);
    EXPECT_DOUBLE_EQ(dlg->Order().Limit, 15500000.00);
    EXPECT_DOUBLE_EQ(dlg->Order().Stop, 14999990.00);
}

TEST_F(OrderNewDlgTest, QuantitiesAreNumbersBehindTheirTexts)
{
    // UnitSize 10000: lots of 0.1. Quantity 0.3 is 3 units (not 2.9999...).
    desk.dm().Customer.UnitSize = 10000;
    desk.dm().Customer.DefaultQty = 3;
    auto dlg = open(false, "EURUSD", ttBuy);
    auto *qty = Child<QComboBox>(*dlg, "cbMarketQty");
    EXPECT_EQ(qty->count(), 22) << "the built-in list";
    EXPECT_EQ(qty->currentText(), "0.3");
    EXPECT_EQ(Child<QLabel>(*dlg, "lblMarketAmount")->text(), "30000");
    EXPECT_EQ(submit(*dlg), TOutcome::Sent);
    EXPECT_EQ(dlg->Order().Qty, 3);
    EXPECT_EQ(dlg->Order().Amount, 3 * 10000);
    EXPECT_EQ(dlg->Order().UnitSize, 10000);

    // Lots of 0.05 show two decimals: 3 units are 0.15, not 0.2.
    desk.dm().Customer.UnitSize = 5000;
    desk.dm().Company.QtyList = "1;2;3;5;10";
    desk.dm().Customer.DefaultQty = 7; // not offered: the first entry
    auto small = open(false, "EURUSD", ttSell);
    auto *list = Child<QComboBox>(*small, "cbMarketQty");
    EXPECT_EQ(Items(list), (QStringList{"0.05", "0.1", "0.15", "0.25", "0.5"}));
    EXPECT_EQ(list->currentIndex(), 0);
    list->setCurrentIndex(2);
    EXPECT_EQ(submit(*small), TOutcome::Sent);
    EXPECT_EQ(small->Order().Qty, 3);
}

TEST_F(OrderNewDlgTest, NothingToTradeOrNoContractSizeIsRefused)
{
    // A product without contract size.
    desk.AddProduct({"ZERO", 1.0, 1.1, 2, 0.01, 10, 10, 10, 1, 0, "No size"});
    auto dlg = open(false, "ZERO", ttBuy);
    EXPECT_EQ(submit(*dlg), TOutcome::Refused);
    EXPECT_EQ(Child<QLabel>(*dlg, "lblMarketMessage")->text(), "该商品的合约单位为零, 无法下单.");
    EXPECT_EQ(desk.dm().Trading.LastOpenSequence(), 0u) << "nothing was sent";

    // An account without unit size: every quantity is zero lots.
    desk.dm().Customer.UnitSize = 0;
    auto none = open(false, "EURUSD", ttBuy);
    EXPECT_EQ(submit(*none), TOutcome::Refused);
    EXPECT_FALSE(Child<QLabel>(*none, "lblMarketMessage")->text().isEmpty());

    // No product offered for trading: submitting is impossible.
    desk.dm().Products.Items(0)->State = 0;
    desk.dm().Products.Items(1)->State = 0;
    desk.dm().Customer.UnitSize = 100000;
    auto halted = open(false, "EURUSD", ttBuy);
    EXPECT_EQ(Child<QComboBox>(*halted, "cbProduct")->count(), 0);
    EXPECT_FALSE(Child<QPushButton>(*halted, "btnMarketSubmit")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(*halted, "btnPendSubmit")->isEnabled());

    // Without a side chosen the order cannot be sent either.
    desk.dm().Products.Items(0)->State = 1;
    auto undecided = open(false, "EURUSD", ttAll);
    EXPECT_FALSE(Child<QPushButton>(*undecided, "btnMarketSubmit")->isEnabled());
    Click(Child<QPushButton>(*undecided, "btnMarketBuy"));
    EXPECT_TRUE(Child<QPushButton>(*undecided, "btnMarketSubmit")->isEnabled());
}

TEST_F(OrderNewDlgTest, DisablePendBillLocksTheTypeChoice)
{
    TSYSParamItem *p = desk.dm().SysParams.Add();
    p->ParamId = "DisablePendBill";
    p->ParamValue = "1";
    p->State = 1;
    auto dlg = open(false, "EURUSD", ttBuy);
    EXPECT_FALSE(Child<QComboBox>(*dlg, "cbType")->isEnabled());
    EXPECT_FALSE(dlg->IsPendingPage());
}

// ------------------------------------------------------------------ receipts

class OrderReceiptTest : public OrderNewDlgTest
{
protected:
    void SetUp() override
    {
        OrderNewDlgTest::SetUp();
        ASSERT_TRUE(desk.ConnectTo(peer.peer));
    }
    TOrderPeer peer;
};

TEST_F(OrderReceiptTest, DoneAndRefusedReceipts)
{
    peer.receipts << TOrderPeer::Receipt(trade::OpenReceipt, "DM0001234", 1.2003);
    auto dlg = open(false, "EURUSD", ttBuy);
    EXPECT_EQ(desk.dm().Trading.ReceiptTarget, dlg.get());
    submit(*dlg);
    ASSERT_TRUE(testsupport::WaitFor([&] { return dlg->Pages()->currentWidget() == dlg->DonePage(); }));
    EXPECT_EQ(dlg->ResultText(), "市价订单 #DM0001234 \n\n买入 1.00 EUR/USD \n\n于价位: 1.2003 成功");
    ASSERT_EQ(peer.opens.size(), 1);
    const TCustBillItem sent = TOrderPeer::Decode(peer.opens[0]);
    EXPECT_EQ(sent.Symbol, "EURUSD");
    EXPECT_EQ(sent.itype, 1);
    EXPECT_EQ(sent.Qty, 1);
    testsupport::saveScreen(dlg.get(), "dialog_new_order_done");
    Click(Child<QPushButton>(*dlg, "btnDoneOk"));
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(desk.dm().Trading.ReceiptTarget, nullptr) << "released when the dialog closes";

    // Refusals: the language text named by the error number, or the default.
    desk.dm().Resources.SetText("", "1234", true, "Rule 1234 forbids this");
    struct Case { quint16 error; const char *text; } cases[] = {{1234, "Rule 1234 forbids this"}, {4321, "交易发生未知错误."}};
    for (const Case &c : cases) {
        peer.receipts << TOrderPeer::Receipt(trade::OpenRefused, "", 0, 5002, c.error);
        auto refused = open(true, "EURUSD", ttSell);
        Child<QCheckBox>(*refused, "chkPendStop")->setChecked(true);
        TypePrice(Child<TPriceEdit>(*refused, "edtPendStop"), "1.2500");
        submit(*refused);
        ASSERT_TRUE(testsupport::WaitFor([&] { return refused->Pages()->currentWidget() == refused->FailedPage(); }));
        EXPECT_EQ(refused->ResultText(), c.text);
        testsupport::saveScreen(refused.get(), "dialog_new_order_failed");
        // The confirmation returns to the pending page with the entries kept.
        Click(Child<QPushButton>(*refused, "btnFailedOk"));
        EXPECT_TRUE(refused->IsPendingPage());
        EXPECT_DOUBLE_EQ(Child<TPriceEdit>(*refused, "edtPendStop")->value(), 1.2500);
    }
}

TEST_F(OrderReceiptTest, OnlyTheAwaitedReceiptIsShownAndLateOnesAreHarmless)
{
    // The first dialog sends; the desk is slow; the user gives up waiting.
    auto first = open(false, "EURUSD", ttBuy);
    submit(*first);
    ASSERT_TRUE(testsupport::WaitFor([&] { return peer.opens.size() == 1; }));
    EXPECT_EQ(first->Pages()->currentWidget(), first->WaitingPage());
    testsupport::saveScreen(first.get(), "dialog_new_order_waiting");
    // Closing is refused while waiting, except through the cancel question.
    first->reject();
    EXPECT_TRUE(first->isVisible());
    TBoxes::answer = false;
    Click(Child<QPushButton>(*first, "btnWaitCancel"));
    EXPECT_TRUE(first->isVisible());
    TBoxes::answer = true;
    Click(Child<QPushButton>(*first, "btnWaitCancel"));
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(TBoxes::questions.size(), 2);
    EXPECT_TRUE(TBoxes::questions[0].startsWith("无法取消您的操作"));
    EXPECT_EQ(desk.dm().Trading.ReceiptTarget, nullptr);
    first.reset();

    // A second dialog sends; the first order's receipt comes late, then an odd close
    // receipt, then its own.
    auto second = open(false, "EURUSD", ttSell);
    submit(*second);
    ASSERT_TRUE(testsupport::WaitFor([&] { return peer.opens.size() == 2; }));
    peer.Push(TOrderPeer::Receipt(trade::OpenReceipt, "LATE1", 1.2003));
    peer.Push(TOrderPeer::Receipt(trade::CloseReceipt, "ODD1", 1.2000));
    QTest::qWait(100);
    EXPECT_EQ(second->Pages()->currentWidget(), second->WaitingPage()) << "neither is this dialog's receipt";
    peer.Push(TOrderPeer::Receipt(trade::OpenReceipt, "MINE2", 1.2000));
    ASSERT_TRUE(testsupport::WaitFor([&] { return second->Pages()->currentWidget() == second->DonePage(); }));
    EXPECT_TRUE(second->ResultText().contains("#MINE2")) << second->ResultText().toStdString();
    // Another receipt after the done page changes nothing.
    peer.Push(TOrderPeer::Receipt(trade::OpenRefused, "", 0, 5002, 30008));
    QTest::qWait(100);
    EXPECT_TRUE(second->ResultText().contains("#MINE2"));
}
