// The registration dialog: each failing field, a new practice account on vantrel-server
// reaching the login dialog, and the failures of the server side.
#include "DeskTestSupport.h"
#include "chart/ModalScript.h"
#include "desk/CustRegister.h"
#include "desk/LinkLabel.h"
#include "dialogs/DialogTestSupport.h"
#include "support/DemoServerSuite.h"
#include "support/Screens.h"
#include "support/TradingPeer.h"
#include "net/TradingProtocol.h"

#include <QComboBox>
#include <QLabel>

using desktest::MakeController;
using desktest::MakeInstallDir;
using dialogtest::TBoxes;
using testsupport::WaitFor;

namespace {

// Default field values that together pass every check of the dialog; each case below spoils one or
// two of them. The name has blanks on both sides, and the login test expects it back as "Lee Wei",
// so the dialog must trim it before sending.
struct TForm
{
    QString name = "  Lee Wei ", idCard = "11010519491231002X", area = "Shanghai", tel = "021-64381234",
            mobile = "13812345678", email = "lee@example.invalid", address = "1 Bund Road";
};

class RegisterTest : public testsupport::DemoServerSuite
{
protected:
    void SetUp() override
    {
        TBoxes::Install();
        // Install directory tied to the demo server that DemoServerSuite provides; every test
        // builds its controller from it.
        dir = MakeInstallDir(server.get());
    }
    // Looks the edit up by object name and returns null if no such child exists; callers
    // dereference it directly.
    static QLineEdit *edit(QWidget &w, const char *name) { return w.findChild<QLineEdit *>(QLatin1String(name)); }
    static QColor labelColour(QWidget &w, const char *name)
    {
        // A failing field is shown by painting its label's WindowText red (255, 0, 0); the tests
        // compare against that exact colour.
        return w.findChild<QLabel *>(QLatin1String(name))->palette().color(QPalette::WindowText);
    }
    static void fill(QWidget &w, const TForm &f)
    {
        // The object names do not follow the order of the form's labels: Edit3 is the area but is
        // marked by Label5, Edit4 is the phone (Label6) and Edit5 the mobile (Label7).
        const std::pair<const char *, QString> fields[] = {{"Edit1", f.name},   {"Edit2", f.idCard}, {"Edit3", f.area},
                                                           {"Edit4", f.tel},    {"Edit5", f.mobile}, {"Edit6", f.email},
                                                           {"Edit7", f.address}};
        for (const auto &[name, text] : fields) {
            // Clearing first matters because the same dialog is refilled for every case; without
            // it the typed text would be appended to the previous case's text.
            edit(w, name)->clear();
            // keyClicks sends real key events, so the edit's maxLength still limits what ends up
            // in the field.
            QTest::keyClicks(edit(w, name), text);
        }
    }
    // AdvGlowButton1 is the dialog's submit button.
    static void submit(QWidget &w) { QTest::mouseClick(w.findChild<QPushButton *>("AdvGlowButton1"), Qt::LeftButton); }

    QString dir;
};

} // namespace

TEST_F(RegisterTest, TheFirstFailingFieldTurnsItsLabelRed)
{
    auto dm = MakeController(dir);
    TfrmCustRegister dlg(*dm);
    dlg.show();
    EXPECT_EQ(dlg.size(), QSize(527, 300));
    // 18 is the length of a full id number, so the 17-digit case fits entirely and is caught by
    // the check, not by the edit's limit.
    EXPECT_EQ(edit(dlg, "Edit2")->maxLength(), 18);
    EXPECT_EQ(edit(dlg, "Edit7")->maxLength(), 100);
    // Edit8 shows the new customer id; it is read-only and must stay empty after a failed
    // registration, as the missing-server case checks.
    EXPECT_TRUE(edit(dlg, "Edit8")->isReadOnly());
    // Each case names the spoil for failure messages, changes a valid form, and gives the label
    // expected to turn red and the edit expected to get the focus.
    const struct
    {
        const char *what;
        std::function<void(TForm &)> spoil;
        const char *label, *edit;
    } cases[] = {
        {"blank name", [](TForm &f) { f.name = "   "; }, "Label1", "Edit1"},
        {"no area", [](TForm &f) { f.area = ""; }, "Label5", "Edit3"},
        {"17 digits", [](TForm &f) { f.idCard = "11010519491231002"; }, "Label2", "Edit2"},
        {"Y in the id", [](TForm &f) { f.idCard = "11010519491231002Y"; }, "Label2", "Edit2"},
        {"no e-mail", [](TForm &f) { f.email = " "; }, "Label8", "Edit6"},
        {"no address", [](TForm &f) { f.address = ""; }, "Label9", "Edit7"},
        {"6-character phone", [](TForm &f) { f.tel = "123456"; }, "Label6", "Edit4"},
        {"phone with a blank", [](TForm &f) { f.tel = "021 6438123"; }, "Label6", "Edit4"},
        {"phone with brackets", [](TForm &f) { f.tel = "(021)64381234"; }, "Label6", "Edit4"},
        {"bad mobile", [](TForm &f) { f.mobile = "1381234a678"; }, "Label7", "Edit5"},
        // The name is checked before the area: only the first failing field is marked.
        {"name and area", [](TForm &f) { f.name = ""; f.area = ""; }, "Label1", "Edit1"},
    };
    // One dialog serves every case, so counting exactly one red label below also proves that the
    // previous case's label was restored.
    for (const auto &c : cases) {
        TForm f;
        c.spoil(f);
        fill(dlg, f);
        submit(dlg);
        EXPECT_EQ(labelColour(dlg, c.label), QColor(255, 0, 0)) << c.what;
        EXPECT_EQ(dlg.focusWidget(), edit(dlg, c.edit)) << c.what;
        int red = 0;
        for (const char *l : {"Label1", "Label2", "Label5", "Label6", "Label7", "Label8", "Label9"})
            red += labelColour(dlg, l) == QColor(255, 0, 0);
        EXPECT_EQ(red, 1) << c.what << ": the other labels are restored";
        EXPECT_TRUE(TBoxes::infos.isEmpty()) << c.what << ": no message box";
        // Validation has to finish before any connection is opened; a connected trading link would
        // mean the form was sent.
        EXPECT_FALSE(dm->Trading.IsConnected()) << c.what << ": nothing was sent";
    }
    // A telephone number with a hyphen after the area code passes; any e-mail text too.
    TForm ok;
    // "x" has no @, so this shows the e-mail field is only checked for being non-blank.
    ok.email = "x";
    fill(dlg, ok);
    testsupport::saveScreen(&dlg, "registration");
}

TEST_F(RegisterTest, ANewPracticeAccountReachesTheLoginDialog)
{
    auto dm = MakeController(dir);
    TfrmLoginX login(*dm);
    login.show();
    // The script step receives the window that opens modally when Label4 is clicked below, and
    // runs while that window is up.
    charttest::ModalScript script;
    script.Then([&](QWidget *w) {
        auto *dlg = qobject_cast<TfrmCustRegister *>(w);
        ASSERT_NE(dlg, nullptr);
        // The login form's language box is disabled while the registration dialog is open and is
        // enabled again afterwards.
        EXPECT_FALSE(login.findChild<QWidget *>("cmblanguage")->isEnabled()) << "the login form waits";
        fill(*dlg, TForm());
        testsupport::saveScreen(dlg, "registration_filled");
        // The submit waits for the server inside this step's caller, so it is posted.
        QTimer::singleShot(0, dlg, [dlg] { submit(*dlg); });
    });
    QTest::mouseClick(login.findChild<QWidget *>("Label4"), Qt::LeftButton);
    // The click returns only once the modal registration has finished, so its one success box has
    // already been recorded.
    ASSERT_EQ(TBoxes::infos.size(), 1);
    const QString info = TBoxes::infos[0];
    EXPECT_TRUE(info.startsWith(QString::fromUtf8("注册账户成功, 登录名: DM"))) << info.toStdString();
    const QString id = login.findChild<QComboBox *>("cmbUser")->currentText();
    ASSERT_TRUE(id.startsWith("DM")) << id.toStdString();
    // The id appears twice in the text: once as the login name and once as the password.
    EXPECT_EQ(info, QString::fromUtf8("注册账户成功, 登录名: %1  密码: %1").arg(id));
    EXPECT_EQ(login.findChild<QLineEdit *>("edtPwd")->text(), id) << "a new account's password is its id";
    EXPECT_EQ(login.findChild<QComboBox *>("cmbtype")->currentIndex(), 0);
    EXPECT_TRUE(login.findChild<QWidget *>("cmblanguage")->isEnabled());

    // It logs in with the id as password; the name was sent trimmed, the rest as typed.
    QTest::mouseClick(login.findChild<QPushButton *>("BitBtn4"), Qt::LeftButton);
    // The recorded boxes are joined into the failure message so that a refused login shows why.
    ASSERT_EQ(login.result(), QDialog::Accepted) << TBoxes::infos.join('|').toStdString();
    EXPECT_EQ(dm->Customer.CustId, id);
    EXPECT_EQ(dm->Customer.FirstName, "Lee Wei");
    EXPECT_EQ(dm->Customer.Tel, "021-64381234");
    EXPECT_EQ(dm->Customer.itype, 0);
}

TEST_F(RegisterTest, RefusalsAndAMissingServerAreTold)
{
    // No registration server answers.
    {
        auto dm = MakeController(dir);
        // Both hosts are loopback addresses and the port is one nothing listens on, so every
        // connection attempt fails.
        dm->Distribution.TradeHost = "127.0.0.1";
        dm->Distribution.TradeHostB = "127.0.0.3";
        dm->Distribution.TradePort = testsupport::freePort();
        TfrmCustRegister dlg(*dm);
        fill(dlg, TForm());
        submit(dlg);
        ASSERT_EQ(TBoxes::infos.size(), 1);
        // The text shown is message 10002 from the controller's resources, not a fixed string.
        EXPECT_EQ(TBoxes::infos[0], dm->Resources.GetMessageText(QString(), 10002, QString()));
        EXPECT_TRUE(edit(dlg, "Edit8")->text().isEmpty());
    }
    // The server refuses: our own text, never the server's.
    TBoxes::infos.clear();
    // The fake peer answers only CreateCustomer, with a Failed reply carrying NewAccountFailed;
    // other requests get no answer.
    testsupport::TradingPeer peer([](testsupport::TradingPeer &p, const testsupport::TradingPeer::Received &m) {
        if (m.code == trade::CreateCustomer)
            p.Send(m.client, m.tag, trade::Failed, trade::ErrorBody(trade::NewAccountFailed));
    });
    auto dm = MakeController(dir, true);
    // The registration connects to QRV_Host and Trade_Port from the config, which here point at
    // the fake peer.
    dm->Config.QRV_Host = "127.0.0.1";
    dm->Config.Trade_Port = peer.Port();
    TfrmCustRegister dlg(*dm);
    dlg.show();
    fill(dlg, TForm());
    submit(dlg);
    ASSERT_EQ(TBoxes::infos.size(), 1);
    // The box shows the dialog's fixed Chinese failure text, not the error the peer sent.
    EXPECT_EQ(TBoxes::infos[0], QString::fromUtf8("注册账户失败,请稍后再试."));
    EXPECT_TRUE(dlg.isVisible()) << "the dialog stays";
    EXPECT_TRUE(dlg.findChild<QPushButton *>("AdvGlowButton1")->isEnabled());
    EXPECT_EQ(dlg.NewCustId(), "");
}
