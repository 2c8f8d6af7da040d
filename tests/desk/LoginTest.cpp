// The login dialog against vantrel-server: creation from the configuration, languages,
// the login and each failure, the line choice, the network settings, the agreement, and
// the form locked while the server is asked.
#include "DeskTestSupport.h"
#include "chart/ModalScript.h"
#include "desk/LinkLabel.h"
#include "desk/WarningDlg.h"
#include "dialogs/DialogTestSupport.h"
#include "foundation/IniFile.h"
#include "support/DemoServerSuite.h"
#include "support/Screens.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QSoundEffect>
#include <QTextBrowser>

using desktest::MakeController;
using desktest::MakeInstallDir;
using desktest::Seed;
using dialogtest::TBoxes;
using testsupport::WaitFor;

namespace {

// Each test gets its own installation folder, made in SetUp against the suite's demo server.
// controller() builds a new controller over that folder, so a second controller in the same test
// reads the user.cfg that an earlier login wrote.
class LoginTest : public testsupport::DemoServerSuite
{
protected:
    void SetUp() override
    {
        // TBoxes is installed before any dialog is built. Tests read the texts of the message
        // boxes from TBoxes::infos and clear that list themselves between steps.
        TBoxes::Install();
        dir = MakeInstallDir(server.get());
    }

    std::unique_ptr<TAppDM> controller() { return MakeController(dir); }

    // Finds a child anywhere below w by object name. A missing widget is a non-fatal failure that
    // names it, and the null pointer is still returned to the caller.
    template <class T> static T *child(QWidget &w, const char *name)
    {
        T *c = w.findChild<T *>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    // Sends a real left-button click at the widget's centre, so the widget's own press and release
    // handling runs.
    static void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
    // Returns the label's text colour from its palette. The dialog sets this colour to kAttention
    // to mark the field that needs the user.
    static QColor colourOf(QWidget &w, const char *label)
    {
        return child<QLabel>(w, label)->palette().color(QPalette::WindowText);
    }
    // Fills account and password as typed and presses the login button.
    static void login(TfrmLoginX &dlg, const QString &user, const QString &password)
    {
        // Both fields are cleared first so one dialog can take several attempts in a row.
        // keyClicks sends each character as a key event, unlike setText, so the dialog's own input
        // handling runs, including the upper-casing of the account name.
        auto *name = child<QComboBox>(dlg, "cmbUser");
        name->setEditText(QString());
        QTest::keyClicks(name->lineEdit(), user);
        auto *pwd = child<QLineEdit>(dlg, "edtPwd");
        pwd->clear();
        QTest::keyClicks(pwd, password);
        // BitBtn4 is the login button. The callers read dlg.result() right after this click, so
        // the whole login, with its waits, runs inside the click.
        click(child<QPushButton>(dlg, "BitBtn4"));
    }
    // Reads user.cfg from disk rather than the controller's state, so the checks see what the next
    // start of the program would load.
    QString userCfg(const QString &section, const QString &key) const
    {
        return TIniFile(dir + "/user.cfg").ReadString(section, key);
    }

    // The installation folder made for the current test. Every helper and check reads or writes
    // below it.
    QString dir;
};

} // namespace

TEST_F(LoginTest, LoginSavesTheChoicesAndLoadsTheAccount)
{
    auto dm = controller();
    // The dialog works on the controller by reference. Everything the login loads is checked on dm
    // afterwards.
    TfrmLoginX dlg(*dm);
    // The background picture is read when the dialog is first shown, not before.
    auto *picture = child<QLabel>(dlg, "Image1");
    EXPECT_TRUE(picture->pixmap().isNull());
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    // The frameless dialog and its background picture are both exactly 516 by 324.
    EXPECT_EQ(picture->pixmap().size(), QSize(516, 324));
    EXPECT_EQ(dlg.size(), QSize(516, 324));
    EXPECT_TRUE(dlg.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(dlg.windowTitle(), dm->Distribution.SoftName);
    // "Simplified", the configuration's default, is no entry of the list: Simplified Chinese.
    EXPECT_EQ(child<QComboBox>(dlg, "cmblanguage")->currentText(), QString::fromUtf8("简体中文"));
    // Label3 is already in Simplified Chinese, so the language file was applied while the dialog
    // was being built.
    EXPECT_EQ(child<QLabel>(dlg, "Label3")->text(), QString::fromUtf8("帐号类型"));
    EXPECT_FALSE(child<QCheckBox>(dlg, "chbConfirm")->isVisibleTo(&dlg)) << "no confirm.rtf, no agreement";
    EXPECT_EQ(child<QLineEdit>(dlg, "edtPwd")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(child<QLineEdit>(dlg, "Edit4")->echoMode(), QLineEdit::Password) << "the proxy password is masked";
    EXPECT_EQ(child<TLinkLabel>(dlg, "lblHomePage")->text(), dm->Distribution.CompHomepage);
    // The demo server names the pages it really serves, on the port it was given.
    EXPECT_EQ(dm->Distribution.CompHomepage, QString("http://127.0.0.1:%1/").arg(server->NewsPort()));
    testsupport::saveScreen(&dlg, "login");

    // Typed letters of the account name are taken in upper case; the password is trimmed.
    login(dlg, Seed("practice", "CustId").toLower(), "  " + Seed("practice", "Password") + " ");
    // If the login fails, the recorded box texts are joined into the assertion message to show
    // why.
    ASSERT_EQ(dlg.result(), QDialog::Accepted) << TBoxes::infos.join('|').toStdString();
    EXPECT_TRUE(TBoxes::infos.isEmpty());
    EXPECT_EQ(dm->Customer.CustId, Seed("practice", "CustId"));
    // A non-empty product list shows that the account data was fetched after the login was
    // accepted.
    EXPECT_GT(dm->Products.Count(), 0) << "the account was loaded";
    EXPECT_FALSE(child<QProgressBar>(dlg, "ProgressBar1")->isVisible()) << "hidden when the load is done";
    // The saved values follow the controls as the login left them. The language is stored as its
    // list text, the account as the server's id, and the account type and server as numbers
    // written as text.
    EXPECT_EQ(userCfg("userConfig", "SYSResourceFile"), QString::fromUtf8("简体中文"));
    EXPECT_EQ(userCfg("userConfig", "lastuser"), Seed("practice", "CustId"));
    EXPECT_EQ(userCfg("userConfig", "LastUserType"), "0");
    EXPECT_EQ(userCfg("userConfig", "LastServer"), "1");
    // The userlisg section keeps one key per remembered account. After one login it holds exactly
    // that account.
    EXPECT_EQ(TIniFile(dir + "/user.cfg").Keys("userlisg"), QStringList{Seed("practice", "CustId")});

    // The next start remembers the user; without the remember box the name is not kept.
    auto again = controller();
    // A new dialog over a new controller reads the user.cfg just written, as a second start of the
    // program would.
    TfrmLoginX second(*again);
    EXPECT_EQ(child<QComboBox>(second, "cmbUser")->currentText(), Seed("practice", "CustId"));
    // Unticking chbRemind only drops lastuser. The remembered list stays, as the check after the
    // login shows.
    child<QCheckBox>(second, "chbRemind")->setChecked(false);
    login(second, Seed("practice", "CustId"), Seed("practice", "Password"));
    ASSERT_EQ(second.result(), QDialog::Accepted);
    EXPECT_EQ(userCfg("userConfig", "lastuser"), "");
    EXPECT_EQ(TIniFile(dir + "/user.cfg").Keys("userlisg"), QStringList{Seed("practice", "CustId")}) << "the list is kept";
}

TEST_F(LoginTest, EachFailureIsToldAndTheDialogStays)
{
    // The first two cases are refused by the server and give one box whose text starts with the
    // message. The last two have a password that is empty once trimmed: they give no box and turn
    // the password label to the attention colour.
    const struct
    {
        QString user, password;
        QString message; // empty: no box, the password label turns the attention colour
    } cases[] = {
        {Seed("practice", "CustId"), "wrong-password", QString::fromUtf8("密码错误,登录失败")},
        {"DM999999", "whatever", QString::fromUtf8("帐号不存在,操作失败")},
        {Seed("practice", "CustId"), "", QString()},
        {Seed("practice", "CustId"), "    ", QString()},
    };
    auto dm = controller();
    TfrmLoginX dlg(*dm);
    dlg.show();
    // One dialog is reused for every case, so each case also shows that the dialog recovers. It
    // stays open, focus goes back to the password field, and the login button is enabled again.
    for (const auto &c : cases) {
        // The list is cleared for each case, so the size check counts only this attempt's boxes.
        TBoxes::infos.clear();
        login(dlg, c.user, c.password);
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        EXPECT_TRUE(dlg.isVisible());
        if (c.message.isEmpty()) {
            EXPECT_TRUE(TBoxes::infos.isEmpty());
            EXPECT_EQ(colourOf(dlg, "Label10"), TfrmLoginX::kAttention);
        } else {
            ASSERT_EQ(TBoxes::infos.size(), 1);
            EXPECT_TRUE(TBoxes::infos[0].startsWith(c.message)) << TBoxes::infos[0].toStdString();
            EXPECT_NE(colourOf(dlg, "Label10"), TfrmLoginX::kAttention);
        }
        EXPECT_EQ(dlg.focusWidget(), child<QLineEdit>(dlg, "edtPwd")) << c.password.toStdString();
        EXPECT_TRUE(child<QPushButton>(dlg, "BitBtn4")->isEnabled());
    }
    // After four failed attempts, no user.cfg exists in the folder.
    EXPECT_FALSE(QFileInfo::exists(dir + "/user.cfg")) << "nothing saved before a successful login";

    // No server answers: the network message.
    TSoftDistribution &dst = dm->Distribution;
    // Both trade hosts point at a local port from freePort, so the connection fails whichever line
    // is chosen.
    dst.TradeHost = dst.TradeHostB = "127.0.0.1";
    dst.TradePort = testsupport::freePort();
    TBoxes::infos.clear();
    login(dlg, Seed("practice", "CustId"), Seed("practice", "Password"));
    ASSERT_EQ(TBoxes::infos.size(), 1);
    // A failed connection gives exactly one box and leaves LastErrorId at 10002 on the controller.
    EXPECT_EQ(dm->LastErrorId, 10002);
}

TEST_F(LoginTest, TheChosenLineIsUsedAndRemembered)
{
    // Index 2 runs first, then index 1. So the second run also shows that LastNet is overwritten,
    // not kept from the first login.
    for (int line : {2, 1}) {
        auto dm = controller();
        TfrmLoginX dlg(*dm);
        child<QComboBox>(dlg, "cmbNet")->setCurrentIndex(line);
        login(dlg, Seed("practice", "CustId"), Seed("practice", "Password"));
        ASSERT_EQ(dlg.result(), QDialog::Accepted) << line;
        EXPECT_EQ(dm->Config.QRV_Host, line == 1 ? dm->Distribution.TradeHost : dm->Distribution.TradeHostB);
        EXPECT_EQ(userCfg("userConfig", "LastNet"), QString::number(line));
    }
}

TEST_F(LoginTest, LanguagesTranslateTheDialog)
{
    auto dm = controller();
    TfrmLoginX dlg(*dm);
    auto *language = child<QComboBox>(dlg, "cmblanguage");
    auto *type = child<QComboBox>(dlg, "cmbtype");
    // The account type is set before the language changes. The check below then shows that
    // retranslating keeps the choice even though the item texts are replaced.
    type->setCurrentIndex(1);
    // Index 0 is English. Changing the index reloads the language at once, without showing the
    // dialog.
    language->setCurrentIndex(0);
    EXPECT_EQ(child<QLabel>(dlg, "Label3")->text(), "Account type");
    EXPECT_EQ(child<QPushButton>(dlg, "BitBtn4")->text(), "Log in");
    EXPECT_EQ(type->itemText(0), "Practice account");
    EXPECT_EQ(type->currentIndex(), 1) << "the chosen type stays";
    // The English texts come from English.lng, which the controller's Resources now names.
    EXPECT_TRUE(dm->Resources.FileName.endsWith("/English.lng"));
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    testsupport::saveScreen(&dlg, "login_english");
    language->setCurrentIndex(2);
    EXPECT_EQ(child<QLabel>(dlg, "Label3")->text(), QString::fromUtf8("帳號類型"));
    language->setCurrentIndex(1);
    EXPECT_EQ(child<QLabel>(dlg, "Label3")->text(), QString::fromUtf8("帐号类型"));
    EXPECT_EQ(child<QPushButton>(dlg, "BitBtn4")->text(), QString::fromUtf8("登录"));

    // A configured English start.
    dm->Config.Language = "english";
    // The dialog is built after Config.Language changes, so the configured value picks the list
    // entry at construction. The lower-case "english" selects index 0.
    TfrmLoginX english(*dm);
    EXPECT_EQ(child<QComboBox>(english, "cmblanguage")->currentIndex(), 0);
    EXPECT_EQ(child<QLabel>(english, "Label9")->text(), "Account");
}

TEST_F(LoginTest, RememberedChoicesAreTakenOnlyWhenTheyFit)
{
    auto dm = controller();
    dm->Config.LastServer = 3; // the distribution names two servers: "automatic" stays
    // Type 7 is past the end of the account type list, so index 0 stays.
    dm->Config.LastUserType = 7;
    dm->Config.UserList = QStringList{"DM000001", "DM000002"};
    // LastUser is not in UserList, so the account field stays empty.
    dm->Config.LastUser = "DM000009";
    // For ProxyIs 9 the test expects ComboBox1 at index 3, not the first entry.
    dm->Config.ProxyIs = 9;
    {
        TfrmLoginX dlg(*dm);
        auto *servers = child<QComboBox>(dlg, "cmbServer");
        EXPECT_EQ(servers->count(), 3) << "automatic and the two named servers";
        EXPECT_EQ(servers->currentIndex(), 0);
        EXPECT_EQ(child<QComboBox>(dlg, "cmbtype")->currentIndex(), 0);
        EXPECT_EQ(child<QComboBox>(dlg, "cmbUser")->currentText(), "") << "a last user not in the list";
        EXPECT_EQ(child<QComboBox>(dlg, "ComboBox1")->currentIndex(), 3);
    }
    dm->Config.LastServer = 2;
    dm->Config.LastUserType = 1;
    // The lower-case last user still matches the list entry DM000002 and is shown as written in
    // the list.
    dm->Config.LastUser = "dm000002";
    dm->Config.ProxyIs = 1;
    TfrmLoginX dlg(*dm);
    EXPECT_EQ(child<QComboBox>(dlg, "cmbServer")->currentIndex(), 2);
    EXPECT_EQ(child<QComboBox>(dlg, "cmbtype")->currentIndex(), 1);
    EXPECT_EQ(child<QComboBox>(dlg, "cmbUser")->currentText(), "DM000002");
}

TEST_F(LoginTest, NetworkSettingsAreTakenOnlyByTheLoginButton)
{
    auto dm = controller();
    TfrmLoginX dlg(*dm);
    dlg.show();
    auto *panel = child<QFrame>(dlg, "pnOption");
    // The network panel starts hidden. The Label13 link opens it at (0, 140) in the dialog.
    EXPECT_FALSE(panel->isVisible());
    click(child<TLinkLabel>(dlg, "Label13"));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->pos(), QPoint(0, 140));
    child<QComboBox>(dlg, "ComboBox1")->setCurrentIndex(1);
    child<QLineEdit>(dlg, "Edit1")->setText("proxy.example");
    auto *port = child<QLineEdit>(dlg, "Edit2");
    // "80x" is no port. The panel's own button, AdvGlowButton2, closes the panel without checking
    // the port and without copying anything into Config.
    port->setText("80x");
    testsupport::saveScreen(&dlg, "login_network");
    click(child<QPushButton>(dlg, "AdvGlowButton2"));
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(dm->Config.ProxyIs, 0) << "nothing is taken by the panel's button";

    // A port that is no number from 1 to 65535: a clear message, no login.
    for (const char *bad : {"80x", "0", "65536", ""}) {
        TBoxes::infos.clear();
        port->setText(bad);
        login(dlg, Seed("practice", "CustId"), Seed("practice", "Password"));
        EXPECT_NE(dlg.result(), QDialog::Accepted) << bad;
        // The message names 65535, the top of the allowed range, for each of the four bad values.
        ASSERT_EQ(TBoxes::infos.size(), 1) << bad;
        EXPECT_TRUE(TBoxes::infos[0].contains("65535"));
        EXPECT_TRUE(panel->isVisible()) << "the panel shows the field";
        // bOnline stays 0, so the bad port stopped the login before the server was asked.
        EXPECT_EQ(dm->Customer.bOnline, 0) << "no login was attempted";
        EXPECT_EQ(dm->Config.ProxyIs, 0);
    }
    // Without a proxy the port does not matter; a good one is taken with the rest.
    child<QComboBox>(dlg, "ComboBox1")->setCurrentIndex(0);
    port->setText("3128");
    child<QLineEdit>(dlg, "Edit3")->setText("agent");
    child<QLineEdit>(dlg, "Edit4")->setText("s3cret");
    login(dlg, Seed("practice", "CustId"), Seed("practice", "Password"));
    ASSERT_EQ(dlg.result(), QDialog::Accepted) << TBoxes::infos.join('|').toStdString();
    EXPECT_EQ(dm->Config.ProxyHost, "proxy.example");
    EXPECT_EQ(dm->Config.ProxyPort, 3128);
    EXPECT_EQ(dm->Config.ProxyUser, "agent");
    EXPECT_EQ(dm->Config.ProxyPassword, "s3cret");
    // The raw bytes of user.cfg are searched, so the check holds whatever format the file uses.
    QFile cfg(dir + "/user.cfg");
    ASSERT_TRUE(cfg.open(QIODevice::ReadOnly));
    EXPECT_FALSE(cfg.readAll().contains("s3cret")) << "the proxy password is never written to user.cfg";
}

TEST_F(LoginTest, TheAgreementMustBeAcceptedWhenThereIsOne)
{
    // A confirm.rtf in the installation folder makes the agreement box appear.
    QFile rtf(dir + "/confirm.rtf");
    ASSERT_TRUE(rtf.open(QIODevice::WriteOnly));
    // A short rich-text agreement: a bold heading paragraph, then a plain paragraph with one
    // italic word.
    rtf.write("{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0 SimSun;}}\\pard\\qc\\b\\fs28 "
              "\\u20837?\\u24066?\\u21327?\\u35758?\\b0\\par\\pard\\fs20 1. Trading involves \\i risk\\i0 .\\par}");
    rtf.close();
    auto dm = controller();
    TfrmLoginX dlg(*dm);
    QStringList sounds;
    // PlaySound is replaced by a recorder, so nothing is played and the test sees each requested
    // file.
    dlg.PlaySound = [&](const QString &file) { sounds << file; };
    dlg.show();
    auto *agree = child<QCheckBox>(dlg, "chbConfirm");
    ASSERT_TRUE(agree->isVisible());
    // The box is unticked, so the login is stopped before anything is sent.
    login(dlg, Seed("practice", "CustId"), Seed("practice", "Password"));
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(colourOf(dlg, "lblConfirm"), TfrmLoginX::kAttention);
    EXPECT_EQ(dlg.focusWidget(), agree);
    EXPECT_EQ(sounds, QStringList{dir + "/fengxian.wav"});
    EXPECT_EQ(dm->Customer.bOnline, 0) << "nothing was sent";
    EXPECT_TRUE(TBoxes::infos.isEmpty());

    // The label opens the agreement, read from the rich text.
    charttest::ModalScript script;
    QString shown;
    bool bold = false;
    // The step passed to Then receives the modal window that the click below opens. Rejecting that
    // window ends its modal loop, so the click returns.
    script.Then([&](QWidget *w) {
        auto *warning = qobject_cast<TfrmWarningDlg *>(w);
        ASSERT_NE(warning, nullptr);
        EXPECT_EQ(warning->size(), QSize(627, 472));
        EXPECT_EQ(warning->windowTitle(), QString::fromUtf8("文本内容"));
        shown = warning->Content()->toPlainText();
        QTextCursor c(warning->Content()->document());
        // Position 1 lies inside the first paragraph, which the RTF marks bold.
        c.setPosition(1);
        bold = c.charFormat().fontWeight() == QFont::Bold;
        testsupport::saveScreen(warning, "agreement");
        warning->reject();
    });
    click(child<TLinkLabel>(dlg, "lblConfirm"));
    // In plain text the paragraph break becomes a newline and the italic marks leave no trace.
    EXPECT_EQ(shown, QString::fromUtf8("入市协议\n1. Trading involves risk."));
    EXPECT_TRUE(bold);

    // The dialog's own player takes the warning sound (heard where there is an output).
    {
        // This dialog keeps its own PlaySound, so its QSoundEffect named WarningSound receives the
        // file. Only the source is checked, since a test machine may have no audio output.
        TfrmLoginX own(*dm);
        own.show();
        login(own, Seed("practice", "CustId"), Seed("practice", "Password"));
        auto *sound = own.findChild<QSoundEffect *>("WarningSound");
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(sound->source(), QUrl::fromLocalFile(dir + "/fengxian.wav"));
    }

    // Without the sound file, no sound; ticked, the login goes on.
    QFile::remove(dir + "/fengxian.wav");
    login(dlg, Seed("practice", "CustId"), Seed("practice", "Password"));
    // The recorder still holds one entry: with the file removed, no sound was requested for this
    // blocked login.
    EXPECT_EQ(sounds.size(), 1);
    agree->setChecked(true);
    login(dlg, Seed("practice", "CustId"), Seed("practice", "Password"));
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // After a successful login the agreement label is no longer marked.
    EXPECT_NE(colourOf(dlg, "lblConfirm"), TfrmLoginX::kAttention);
}

TEST_F(LoginTest, TheFormIsLockedWhileTheServerIsAsked)
{
    auto dm = controller();
    TfrmLoginX dlg(*dm);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    // During the nested waits of the login, try everything a user could.
    int busySeen = 0, progressSeen = 0;
    bool closedMeanwhile = false;
    // The 2 ms timer fires only while the login's nested waits turn the event loop. On each tick
    // while the dialog is busy, it checks that the controls are disabled and tries four ways to
    // close the dialog.
    QTimer poke;
    poke.setInterval(2);
    QObject::connect(&poke, &QTimer::timeout, [&] {
        // Ticks outside the login are ignored, so the closing attempts happen only while the
        // server is being asked.
        if (!dlg.IsBusy())
            return;
        ++busySeen;
        for (const char *name : {"cmblanguage", "cmbtype", "Image2", "Label4", "Label13", "lblHomePage", "BitBtn4", "edtPwd"})
            EXPECT_FALSE(dlg.findChild<QWidget *>(name)->isEnabled()) << name;
        if (dlg.findChild<QProgressBar *>("ProgressBar1")->isVisible())
            ++progressSeen;
        click(dlg.findChild<QWidget *>("Image2"));
        dlg.close();
        dlg.reject();
        QTest::keyClick(&dlg, Qt::Key_Escape);
        // Once the dialog has been seen hidden, closedMeanwhile stays true.
        closedMeanwhile = closedMeanwhile || !dlg.isVisible();
    });
    poke.start();
    login(dlg, Seed("practice", "CustId"), Seed("practice", "Password"));
    // The timer stops before the checks, so no more clicks or close attempts reach the dialog
    // after the login.
    poke.stop();
    EXPECT_GT(busySeen, 0) << "the login waited with the event loop running";
    EXPECT_FALSE(closedMeanwhile);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // The progress bar was seen visible on at least one tick during the load.
    EXPECT_GT(progressSeen, 0) << "the progress bar showed the load";
}

TEST_F(LoginTest, ClosingDraggingAndLinks)
{
    auto dm = controller();
    // A fixed homepage makes the expected opened address known in advance.
    dm->Distribution.CompHomepage = "http://127.0.0.1:4794/";
    TfrmLoginX dlg(*dm);
    QStringList opened;
    // The hook records each address the dialog asks to open and reports success.
    SetOpenUrlHook([&](const QString &address) {
        opened << address;
        return true;
    });
    // The shared_ptr owns no object, but its deleter still runs at the end of the scope, even when
    // an assertion returns early. That clears the hook for the other tests.
    const std::shared_ptr<void> unhook(nullptr, [](void *) { SetOpenUrlHook(nullptr); });
    // Dragging: the top 120 pixels are the caption, except over the close picture.
    EXPECT_TRUE(dlg.IsCaptionAt({10, 10}));
    EXPECT_TRUE(dlg.IsCaptionAt({300, 119}));
    // The caption covers rows 0 to 119, so y 119 is inside and y 120 is not.
    EXPECT_FALSE(dlg.IsCaptionAt({300, 120}));
    const QRect close = dlg.findChild<QWidget *>("Image2")->geometry();
    EXPECT_EQ(close.size(), QSize(17, 17));
    EXPECT_FALSE(dlg.IsCaptionAt(close.center()));
    // A one-pixel margin around the close picture is also not caption: topLeft minus (1,1) is
    // excluded, and minus (2,2) is caption again.
    EXPECT_FALSE(dlg.IsCaptionAt(close.topLeft() - QPoint(1, 1)));
    EXPECT_TRUE(dlg.IsCaptionAt(close.topLeft() - QPoint(2, 2)));
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    const QPoint before = dlg.pos();
    QTest::mousePress(&dlg, Qt::LeftButton, {}, {100, 50});
    // The move event is built by hand so it carries the held left button. A press at (100,50) and
    // a move to (140,80) should shift the window by (40,30).
    QMouseEvent move(QEvent::MouseMove, QPointF(140, 80), dlg.mapToGlobal(QPointF(140, 80)), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&dlg, &move);
    QTest::mouseRelease(&dlg, Qt::LeftButton, {}, {140, 80});
    EXPECT_EQ(dlg.pos() - before, QPoint(40, 30));

    // Links: only web addresses are opened.
    click(dlg.findChild<QWidget *>("lblHomePage"));
    EXPECT_EQ(opened, QStringList{"http://127.0.0.1:4794/"});
    // A file address is not opened.
    dm->Distribution.CompHomepage = "file:///etc/passwd";
    click(dlg.findChild<QWidget *>("lblHomePage"));
    dm->Distribution.UserRegType = 1;
    dm->Distribution.UserRegUrl = "www.example.com/register";
    click(dlg.findChild<QWidget *>("Label4"));
    // This address contains "http" but does not start with a web scheme, so it is not opened.
    dm->Distribution.UserRegUrl = "javascript:alert('http')";
    click(dlg.findChild<QWidget *>("Label4"));
    EXPECT_EQ(opened, QStringList({"http://127.0.0.1:4794/", "http://www.example.com/register"}));

    // Registration type 2 hides its link.
    dm->Distribution.UserRegType = 2;
    TfrmLoginX noRegistration(*dm);
    EXPECT_TRUE(noRegistration.findChild<QWidget *>("Label4")->isHidden());

    // The close picture ends the dialog without a login.
    QTimer::singleShot(50, &dlg, [&] { click(dlg.findChild<QWidget *>("Image2")); });
    EXPECT_FALSE(dlg.ShowLogin());
}
