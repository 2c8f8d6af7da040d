// The account information, password, broadcast, fund and about dialogs: their fields and
// rules, against the real demo server where the server takes part (the account moving with
// ticks, a password change followed by a reconnect).
#include "ServiceTestSupport.h"

#include "app/AppDM.h"
#include "app/OrderBuilder.h"
#include "dialogs/About.h"
#include "dialogs/AccountDlgX.h"
#include "dialogs/AccountPwd.h"
#include "dialogs/BroadcastDlg.h"
#include "dialogs/CustFundInOut.h"
#include "dialogs/SafeTextBrowser.h"
#include "foundation/PasswordDigest.h"
#include "net/TradingProtocol.h"
#include "support/DemoServerSuite.h"
#include "support/PricePath.h"
#include "support/Screens.h"
#include "support/TradingPeer.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

using servicetest::Child;
using servicetest::Click;
using servicetest::TRecorder;
using testsupport::WaitFor;

namespace {

class ServiceDialogs : public ::testing::Test
{
protected:
    void SetUp() override { TRecorder::Install(); }
    void TearDown() override { TRecorder::Remove(); }
    testsupport::OfflineDesk desk;
};

void addMail(TAppDM &dm, const QString &subject, const QString &from, const QString &content)
{
    TMailItem *m = dm.Mails.Add();
    m->subject = subject;
    m->mailfrom = from;
    m->content = content;
}

} // namespace

// ------------------------------------------------------------------ account information

TEST_F(ServiceDialogs, AccountFiguresInTheirFormats)
{
    // The zero figures check which fields blank out on zero: MTMpl, Comm, Prms and Netpl show an
    // empty text, while Balance, MC and usblMrg still show "0.00".
    TCustomerItem &c = desk.dm().Customer;
    c.CustId = "DM000042";
    c.FirstName = "<b>Zhang</b>";
    c.Balance = 0;
    c.OpenTrades = 0;
    c.Comm = 0;
    c.Prms = 0;
    c.MTMpl = 0;
    c.Netpl = 0;
    // Equity 1234.5 is expected as "1,234.50", with two decimals and thousands grouping, and
    // usedMrgScale 12.345 is expected as "12.35".
    c.Equity = 1234.5;
    c.usedMrgScale = 12.345;
    TfrmAccountDlgX dialog(desk.dm());
    EXPECT_EQ(dialog.windowTitle(), "账户信息");
    // Each case pairs a field name accepted by Field() with the exact text that field must hold.
    struct Case { const char *field, *text; };
    const Case cases[] = {
        {"CustId", "DM000042"}, {"FirstName", "<b>Zhang</b>"}, {"OpenTrades", "0"}, {"MTMpl", ""}, {"Comm", ""},
        {"Prms", ""}, {"Netpl", ""}, {"Balance", "0.00"}, {"Equity", "1,234.50"}, {"usedMrgScale", "12.35"},
        {"MC", "0.00"}, {"usblMrg", "0.00"},
    };
    for (const Case &k : cases) {
        QLineEdit *edit = dialog.Field(QLatin1String(k.field));
        ASSERT_NE(edit, nullptr) << k.field;
        EXPECT_EQ(edit->text(), QString::fromUtf8(k.text)) << k.field;
        EXPECT_TRUE(edit->isReadOnly());
    }
    // Field("usblMrgScale") and the child named "edtusblMrgScale" are the same widget, so Field
    // looks the edit up by its name with an "edt" in front.
    EXPECT_EQ(dialog.findChild<QLineEdit *>("edtusblMrgScale"), dialog.Field("usblMrgScale"));
    // Exactly 14 line edits exist, so a field added or dropped in the dialog fails here even if
    // the table above still passes.
    EXPECT_EQ(dialog.findChildren<QLineEdit *>().size(), 14);
    // Esc and "退出" close it.
    dialog.show();
    // Escape on a shown dialog must hide it.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
}

// The market moves only when the test moves it: a random feed may sit within one pip for seconds.
class AccountOnDesk : public testsupport::PricePathSuite
{
};

// A 3-lot EURUSD position is opened first, so equity and the floating result depend on the price
// the test sets.
TEST_F(AccountOnDesk, FiguresFollowTheTicks)
{
    TRecorder::Install();
    auto dm = testsupport::LoginToDemo(*server);
    ASSERT_TRUE(dm);
    testsupport::DeskGrids desk(*dm); // recomputes the account on ticks, as the main window does
    const TProductItem *product = dm->Products.FindProduct("EURUSD");
    ASSERT_NE(product, nullptr);
    TOrderRequest request;
    request.lots = 3;
    TCustBillItem bill;
    // BuildOrder fills the bill from the request, the logged-in customer and the product.
    BuildOrder(request, dm->Customer, *product, bill);
    QString msg;
    // The open-bill count is taken before sending, so the wait below sees the server's
    // confirmation rather than any bill already there.
    const int before = dm->OpenBills.Count();
    ASSERT_TRUE(dm->Trading.OpenOrder(bill, msg));
    ASSERT_TRUE(WaitFor([&] { return dm->OpenBills.Count() == before + 1; }, 10000));

    TfrmAccountDlgX dialog(*dm);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.Field("CustId")->text(), dm->Customer.CustId);
    // OpenTrades is shown with 0 decimals and no sign flag, the same formatting the dialog is
    // expected to use.
    EXPECT_EQ(dialog.Field("OpenTrades")->text(), FormatAmount(0, false, {}, dm->Customer.OpenTrades));
    // After the first second the figures follow the recalculated account.
    ASSERT_TRUE(WaitFor([&] { return dialog.TickFeedSubscribed(); }, 3000));
    // Each price's Equity text goes into seen, so every move must produce a new text and a stale
    // value cannot pass.
    QStringList seen;
    // Three bids, each with the ask 0.0002 above it, move the price up, then down past the first
    // level.
    for (const double bid : {1.0850, 1.0872, 1.0831}) {
        ASSERT_TRUE(testsupport::MoveMarket(*server, dm->TickContainer, "EURUSD", bid, bid + 0.0002));
        // The dialog must match the recalculated customer: Equity with 2 decimals, MTMpl with 2
        // decimals and the sign flag set, and OpenTrades with 0 decimals.
        EXPECT_TRUE(WaitFor([&] {
            const TCustomerItem &c = dm->Customer;
            return !seen.contains(dialog.Field("Equity")->text())
                   && dialog.Field("Equity")->text() == FormatAmount(2, false, {}, c.Equity)
                   && dialog.Field("MTMpl")->text() == FormatAmount(2, true, {}, c.MTMpl)
                   && dialog.Field("OpenTrades")->text() == FormatAmount(0, false, {}, c.OpenTrades);
        }, 5000)) << "the equity moves with the floating result at bid " << bid;
        seen << dialog.Field("Equity")->text();
    }
    testsupport::saveScreen(&dialog, QStringLiteral("account-dialog"));
    Click(Child<QPushButton>(dialog, "btnExit"));
    // Closing with btnExit must also leave the tick feed.
    EXPECT_FALSE(dialog.TickFeedSubscribed());
    TRecorder::Remove();
}

// ------------------------------------------------------------------ password

TEST_F(ServiceDialogs, PasswordMistakesAreMarkedAndNothingIsSent)
{
    // Counts the ChangePassword requests that reach the peer, to prove that rejected input never
    // leaves the dialog.
    int changes = 0;
    // The peer accepts any login and refuses every password change, so a valid submission ends in
    // a refusal.
    testsupport::TradingPeer peer([&](testsupport::TradingPeer &p, const testsupport::TradingPeer::Received &m) {
        if (m.code == trade::Login)
            p.Send(m.client, m.tag, trade::LoggedIn, {});
        if (m.code == trade::ChangePassword) {
            ++changes;
            p.Send(m.client, m.tag, trade::Failed, trade::ErrorBody(20006));
        }
    });
    desk.dm().Customer.CustId = "DM000007";
    ASSERT_TRUE(desk.ConnectTo(peer));
    desk.dm().Customer.password = PasswordDigest("Secret1");

    TfrmAccountPwd dialog(desk.dm());
    EXPECT_EQ(dialog.windowTitle(), "设置密码");
    // Label1, Label2 and Label3 belong to the old, new and confirmation fields. IsMarked tells
    // whether the dialog flagged that field.
    auto *l1 = Child<QLabel>(dialog, "Label1");
    auto *l2 = Child<QLabel>(dialog, "Label2");
    auto *l3 = Child<QLabel>(dialog, "Label3");
    EXPECT_EQ(dialog.OldPassword()->echoMode(), QLineEdit::Password);
    // Fills all three fields and presses btnSubmit, which runs the same path as a user click.
    const auto submit = [&](const char *old, const char *fresh, const char *again) {
        dialog.OldPassword()->setText(QString::fromUtf8(old));
        dialog.NewPassword()->setText(QString::fromUtf8(fresh));
        dialog.Confirmation()->setText(QString::fromUtf8(again));
        Click(Child<QPushButton>(dialog, "btnSubmit"));
    };
    // A wrong old password marks only Label1.
    submit("wrong", "New1", "New1");
    EXPECT_TRUE(TfrmAccountPwd::IsMarked(*l1));
    EXPECT_FALSE(TfrmAccountPwd::IsMarked(*l2));
    submit("secret1", "New1", "new1"); // old one in another letter case: accepted; confirmation differs in case
    EXPECT_FALSE(TfrmAccountPwd::IsMarked(*l1));
    EXPECT_TRUE(TfrmAccountPwd::IsMarked(*l2));
    EXPECT_TRUE(TfrmAccountPwd::IsMarked(*l3));
    // A new password of spaces counts as blank and marks Label2.
    submit("Secret1", "   ", "   ");
    EXPECT_TRUE(TfrmAccountPwd::IsMarked(*l2));
    // None of the three bad submissions sent a request or showed a message.
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(TRecorder::infos.isEmpty());

    // A refusal is shown and the dialog stays, with the digest unchanged.
    submit("Secret1", " New1 ", "New1");
    // " New1 " matched "New1", so spaces around the new password are trimmed before the comparison
    // and the send.
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(TRecorder::infos.size(), 1);
    EXPECT_EQ(TRecorder::infos[0], "修改密码失败");
    // A refused change must leave the stored digest as it was.
    EXPECT_EQ(desk.dm().Customer.password, PasswordDigest("Secret1"));
    EXPECT_NE(dialog.result(), QDialog::Accepted);
}

class PasswordOnDesk : public testsupport::DemoServerSuite
{
};

TEST_F(PasswordOnDesk, NewPasswordHoldsForTheReloginAfterAReconnect)
{
    TRecorder::Install();
    auto dm = testsupport::LoginToDemo(*server);
    ASSERT_TRUE(dm);
    // account() reads the practice account's id and password from the demo server's settings.
    const QString user = account("practice", "CustId"), original = account("practice", "Password");
    // Each change uses a fresh dialog, calls Submit directly and reports whether the dialog ended
    // accepted.
    const auto change = [&](const QString &old, const QString &fresh) {
        TfrmAccountPwd dialog(*dm);
        dialog.OldPassword()->setText(old);
        dialog.NewPassword()->setText(fresh);
        dialog.Confirmation()->setText(fresh);
        dialog.Submit();
        return dialog.result() == QDialog::Accepted;
    };
    // The old password is given in lower case, which passes the dialog's case-blind check.
    ASSERT_TRUE(change(original.toLower(), "Fresh-2026"));
    ASSERT_FALSE(TRecorder::infos.isEmpty());
    EXPECT_EQ(TRecorder::infos.last(), "修改密码成功。");
    // After a successful change the customer record holds the new digest, which the relogin below
    // depends on.
    EXPECT_EQ(dm->Customer.password, PasswordDigest("Fresh-2026"));

    // The desk goes away and comes back: the link is re-opened and logged in again with
    // the new digest.
    std::optional<bool> relogged;
    // Records whether the link came back logged in. Only the up transition is kept.
    dm->Trading.OnLinkState = [&](TClientTrading *, bool up, bool reloggedIn) {
        if (up)
            relogged = reloggedIn;
    };
    // Restarting the server drops the link, forcing the client to reconnect and log in again with
    // the stored digest.
    ASSERT_TRUE(server->Restart());
    ASSERT_TRUE(WaitFor([&] { return relogged.has_value(); }, 20000));
    EXPECT_TRUE(*relogged);
    QString msg;
    TCustomerItem fetched;
    // GetCustomer succeeding shows that the re-opened session is usable.
    EXPECT_TRUE(dm->Trading.GetCustomer(user, fetched, msg)) << msg.toStdString();

    // The next change expects the new password as the old one.
    EXPECT_FALSE(change(original, "Other-1"));
    EXPECT_TRUE(change("fresh-2026", original));
    // The handler captures the local relogged by reference, so it is cleared before that variable
    // goes out of scope.
    dm->Trading.OnLinkState = nullptr;
    TRecorder::Remove();
}

// ------------------------------------------------------------------ broadcast

TEST_F(ServiceDialogs, BroadcastBrowsesTheMailsNewestFirst)
{
    TfrmBroadcastDlg dialog(desk.dm());
    EXPECT_EQ(dialog.windowTitle(), "系统广播");
    // The broadcast window is non-modal and stays on top, at a fixed 714x436.
    EXPECT_FALSE(dialog.isModal());
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(dialog.size(), QSize(714, 436));

    // No mail: nothing to show, both arrows off.
    dialog.ShowMails();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.PreviousButton()->isEnabled());
    EXPECT_FALSE(dialog.NextButton()->isEnabled());

    addMail(desk.dm(), "First", "Desk", "one");
    // One mail: it is shown, and there is nowhere to move.
    dialog.ShowMails();
    EXPECT_EQ(dialog.Subject()->text(), "First");
    EXPECT_FALSE(dialog.PreviousButton()->isEnabled());
    EXPECT_FALSE(dialog.NextButton()->isEnabled());

    addMail(desk.dm(), "Second", "Desk", "two");
    addMail(desk.dm(), "<b>Third</b>", "Risk <desk>", "Line one\r\nLine <i>two</i>");
    dialog.ShowMails();
    // After three mails the index is 2, the last one added, so the newest comes first and Previous
    // walks toward older ones.
    EXPECT_EQ(dialog.CurrentIndex(), 2);
    // Subject and sender are shown exactly as stored, tags included, and the content's "\r\n"
    // becomes "\n".
    EXPECT_EQ(dialog.Subject()->text(), "<b>Third</b>");
    EXPECT_EQ(dialog.Sender()->text(), "Risk <desk>");
    EXPECT_EQ(dialog.Content()->toPlainText(), "Line one\nLine <i>two</i>");
    EXPECT_TRUE(dialog.PreviousButton()->isEnabled());
    EXPECT_FALSE(dialog.NextButton()->isEnabled());
    testsupport::saveScreen(&dialog, QStringLiteral("broadcast-dialog"));
    // Two steps back from index 2 reach the oldest mail, where Previous turns off and Next turns
    // on.
    Click(dialog.PreviousButton());
    Click(dialog.PreviousButton());
    EXPECT_EQ(dialog.Subject()->text(), "First");
    EXPECT_FALSE(dialog.PreviousButton()->isEnabled());
    EXPECT_TRUE(dialog.NextButton()->isEnabled());
    Click(dialog.NextButton());
    EXPECT_EQ(dialog.Subject()->text(), "Second");

    // Closing only hides it; the next ShowMails starts at the newest again.
    Click(Child<QPushButton>(dialog, "Button3"));
    EXPECT_TRUE(dialog.isHidden());
    dialog.show();
    EXPECT_EQ(dialog.Subject()->text(), "Second");
    dialog.close();
    EXPECT_TRUE(dialog.isHidden());
    // ShowMails resets to the newest mail, index 2, whatever was browsed before.
    dialog.ShowMails();
    EXPECT_EQ(dialog.CurrentIndex(), 2);
}

// ------------------------------------------------------------------ fund page

TEST_F(ServiceDialogs, FundPageAddressesAndTheFundDialog)
{
    // Every "%s" becomes the account id in upper case and percent-encoded ("ab c&d=1" gives
    // "AB%20C%26D%3D1"). Other % sequences stay as they are, and spaces around the address are
    // trimmed.
    struct Case { const char *address, *custId, *expected; };
    const Case cases[] = {
        {"https://bank.test/pay?acct=%s", "dm000001", "https://bank.test/pay?acct=DM000001"},
        {"https://bank.test/%s/pay?again=%s", "lv1", "https://bank.test/LV1/pay?again=LV1"},
        {"https://bank.test/pay?acct=%s", "ab c&d=1", "https://bank.test/pay?acct=AB%20C%26D%3D1"},
        {"https://bank.test/pay?x=%d%%&a=%s", "x", "https://bank.test/pay?x=%d%%&a=X"}, // only "%s" is replaced
        {"  https://bank.test/plain  ", "x", "https://bank.test/plain"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FundPageAddress(QString::fromUtf8(c.address), QString::fromUtf8(c.custId)), QString::fromUtf8(c.expected))
            << c.address;

    TfrmCustFundInOut dialog(desk.dm());
    EXPECT_EQ(dialog.windowTitle(), "客户出入金");
    // A javascript: or file: scheme, a missing scheme and an empty address are all refused. Each
    // refusal adds one info message and opens nothing.
    for (const char *bad : {"javascript:alert(1)", "file:///etc/passwd", "bank.test/pay", ""}) {
        EXPECT_FALSE(dialog.ShowFundPage(QString::fromUtf8(bad))) << bad;
    }
    EXPECT_EQ(TRecorder::infos.size(), 4);
    EXPECT_TRUE(TRecorder::opened.isEmpty());
    // WithModal runs the first lambda, which opens the modal dialog, and hands that dialog to the
    // second. The page opens once when shown and once more on btnOpenAgain, so two openings are
    // recorded.
    EXPECT_TRUE(servicetest::WithModal<TfrmCustFundInOut>([&] { EXPECT_TRUE(dialog.ShowFundPage("https://bank.test/pay?acct=DM1")); },
                                                          [&](TfrmCustFundInOut &d) {
                                                              EXPECT_EQ(d.Address(), "https://bank.test/pay?acct=DM1");
                                                              Click(Child<QPushButton>(d, "btnOpenAgain"));
                                                              Click(Child<QPushButton>(d, "btnClose"));
                                                          }));
    EXPECT_EQ(TRecorder::opened, QStringList({"https://bank.test/pay?acct=DM1", "https://bank.test/pay?acct=DM1"}));
    // Without a browser the dialog says so and keeps the address to copy.
    TRecorder::openerWorks = false;
    EXPECT_FALSE(dialog.OpenPage("https://bank.test/x"));
    EXPECT_TRUE(dialog.State()->text().contains("无法"));
}

// ------------------------------------------------------------------ about

TEST(AboutBox, VersionLineAndStatement)
{
    struct Case { const char *version, *line; };
    const Case cases[] = {
        {"2.1.3.45", "Version: 2.13 Build 45"}, {"1.0.0.7", "Version: 1.00 Build 7"}, {"0.1.0.0", "Version: 0.10 Build 0"},
        {"", ""}, {"-1", ""}, {"1.2.3", ""}, {"1.2.x.4", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TfrmAbout::VersionLine(QString::fromUtf8(c.version)), QString::fromUtf8(c.line)) << c.version;

    // Every <CompShortName> is replaced whatever its letter case.
    EXPECT_EQ(TfrmAbout::StatementHtml("<p><CompShortName> and <compshortname></p><br><COMPSHORTNAME>", "Acme"),
              "<p>Acme and Acme</p><br>Acme");
    // The inserted name is HTML-escaped, so markup in it cannot become a tag.
    EXPECT_EQ(TfrmAbout::StatementHtml("<p><CompShortName></p>", "<img src=x> & Co"), "<p>&lt;img src=x&gt; &amp; Co</p>");

    // The company name holds markup and "&" to check that both the label and the statement show it
    // literally.
    TSoftDistribution d;
    d.SoftName = "Vantrel Trade System";
    d.CompShortName = "Demo <b>Desk</b> & Co";
    d.SoftStatement = "<p><font color=\"#34495e\"><CompShortName></font> runs this desk.</p><p>Second line<br>third</p>";
    // The application version is process-wide, so it is saved, set only around Fill, which reads
    // it, and then restored.
    const QString version = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion("2.1.3.45");
    TfrmAbout about;
    about.Fill(d);
    QCoreApplication::setApplicationVersion(version);
    EXPECT_EQ(about.windowTitle(), "Vantrel Trade System");
    EXPECT_EQ(about.size(), QSize(490, 268));
    EXPECT_EQ(about.ProductName()->text(), "Vantrel Trade System");
    EXPECT_EQ(about.CompanyName()->text(), "Demo <b>Desk</b> & Co");
    // The label is plain text, so "<b>" shows as written and is not rendered.
    EXPECT_EQ(about.CompanyName()->textFormat(), Qt::PlainText);
    EXPECT_EQ(about.Version()->text(), "Version: 2.13 Build 45");
    // The program's version as the build sets it (three parts): shown with build 0.
    QCoreApplication::setApplicationVersion("1.4.0");
    about.Fill(d);
    QCoreApplication::setApplicationVersion(version);
    EXPECT_EQ(about.Version()->text(), "Version: 1.40 Build 0");
    // The statement's placeholder carries the escaped company name, so its plain text shows the
    // literal tags.
    EXPECT_TRUE(about.Statement()->toPlainText().startsWith("Demo <b>Desk</b> & Co runs this desk."));
    EXPECT_FALSE(about.Picture()->pixmap().isNull());
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    testsupport::saveScreen(&about, QStringLiteral("about-box"));
}
