/*
 * Runs the frameless login dialog. buildForm places every control at fixed positions, and create
 * fills them from the distribution and the saved configuration. Login checks the password, the
 * agreement and the proxy port, then calls the controller's login and account load while the form
 * is disabled (m_busy). On success it saves the user's choices and accepts. While m_busy is set,
 * closing, Escape, the close picture and the links do nothing. After each blocking call, a
 * QPointer checks that the dialog still exists before it is used again.
 */
#include "LoginX.h"

#include "CustRegister.h"
#include "DeskArt.h"
#include "DeskTexts.h"
#include "LinkLabel.h"
#include "StartupTrace.h"
#include "StartupWarmUp.h"
#include "WarningDlg.h"
#include "app/AppDM.h"
#include "foundation/Log.h"
#include "foundation/ToolsUtils.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSoundEffect>
#include <QUrl>
#include <QValidator>

namespace {

// This name is both the dialog's object name and the group that TranslateForm translates it under.
const char *const kGroup = "frmLoginX";

// Typed letters of the account name are shown and taken in upper case.
class TUpperCaseValidator : public QValidator
{
public:
    using QValidator::QValidator;
    // Every text is accepted, empty text included; the validator only upper-cases it.
    State validate(QString &input, int &) const override
    {
        input = input.toUpper();
        return Acceptable;
    }
};

// The label's colour goes through its palette. Login uses this to mark a label with kAttention and
// to set it back.
void setLabelColour(QLabel *label, const QColor &colour)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

QLabel *makeLabel(QWidget *parent, const char *name, const QString &text, const QRect &geometry)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Links are underlined and blue. lblConfirm is later recoloured to look like the plain labels.
TLinkLabel *makeLink(QWidget *parent, const char *name, const QString &text, const QRect &geometry)
{
    auto *link = new TLinkLabel(parent);
    link->setObjectName(QLatin1String(name));
    link->setText(text);
    link->setGeometry(geometry);
    QFont f = link->font();
    f.setUnderline(true);
    link->setFont(f);
    QPalette p = link->palette();
    p.setColor(QPalette::WindowText, QColor(28, 74, 140));
    link->setPalette(p);
    return link;
}

} // namespace

// buildForm must run before create, which fills the widgets it made. PlaySound is a replaceable
// function member that defaults to playWarning.
TfrmLoginX::TfrmLoginX(TAppDM &controller, QWidget *parent)
    : QDialog(parent)
    , m_dm(controller)
{
    setObjectName(QLatin1String(kGroup));
    // Its own caption is the application's title and is not translated.
    setProperty("tag", 99);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // buildForm computes its positions from width() and height(), so the size is fixed before it
    // runs.
    setFixedSize(516, 324);
    PlaySound = [this](const QString &file) { playWarning(file); };
    buildForm();
    create();
}

TfrmLoginX::~TfrmLoginX() = default;

QString TfrmLoginX::exeFile(const QString &name) const
{
    return m_dm.Folders().DataFile(name);
}

void TfrmLoginX::buildForm()
{
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, width(), height());
    Image1->setScaledContents(true);

    // Every control sits on m_form, so setBusy disables them all by disabling m_form alone. The
    // progress bar is a child of the dialog and stays usable.
    m_form = new QWidget(this);
    m_form->setObjectName(QStringLiteral("pnForm"));
    m_form->setGeometry(0, 0, width(), height());

    Image2 = new TLinkLabel(m_form);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setPixmap(QPixmap::fromImage(DeskArt::CloseButton()));
    // The close picture is 17 by 17 pixels, 6 pixels in from the top and right edges: x = 516 − 17
    // − 6 = 493.
    Image2->setGeometry(width() - 17 - 6, 6, 17, 17);
    connect(Image2, &TLinkLabel::Clicked, this, [this] {
        if (!m_busy)
            QDialog::reject();
    });

    Label3 = makeLabel(m_form, "Label3", QStringLiteral("帐号类型"), {28, 134, 84, 22});
    cmbtype = new QComboBox(m_form);
    cmbtype->setObjectName(QStringLiteral("cmbtype"));
    cmbtype->addItems({QStringLiteral("模拟账户"), QStringLiteral("实盘账户")});
    cmbtype->setGeometry(115, 132, 130, 24);
    Label2 = makeLabel(m_form, "Label2", QStringLiteral("选择语言"), {256, 134, 84, 22});
    cmblanguage = new QComboBox(m_form);
    cmblanguage->setObjectName(QStringLiteral("cmblanguage"));
    cmblanguage->addItems({QStringLiteral("English"), QStringLiteral("简体中文"), QStringLiteral("繁體中文")});
    cmblanguage->setGeometry(342, 132, 130, 24);

    Label9 = makeLabel(m_form, "Label9", QStringLiteral("用户账户"), {28, 170, 84, 22});
    cmbUser = new QComboBox(m_form);
    cmbUser->setObjectName(QStringLiteral("cmbUser"));
    cmbUser->setEditable(true);
    cmbUser->setInsertPolicy(QComboBox::NoInsert);
    cmbUser->lineEdit()->setValidator(new TUpperCaseValidator(cmbUser));
    cmbUser->setGeometry(115, 168, 200, 26);
    Label10 = makeLabel(m_form, "Label10", QStringLiteral("用户密码"), {28, 206, 84, 22});
    edtPwd = new QLineEdit(m_form);
    edtPwd->setObjectName(QStringLiteral("edtPwd"));
    edtPwd->setEchoMode(QLineEdit::Password);
    edtPwd->setGeometry(115, 204, 200, 26);

    // As the default button, it makes Enter in a field run Login.
    BitBtn4 = new QPushButton(QStringLiteral("登录"), m_form);
    BitBtn4->setObjectName(QStringLiteral("BitBtn4"));
    BitBtn4->setDefault(true);
    BitBtn4->setAutoDefault(true);
    BitBtn4->setGeometry(336, 168, 136, 62);
    QFont big = BitBtn4->font();
    big.setPointSize(big.pointSize() + 3);
    big.setBold(true);
    BitBtn4->setFont(big);
    BitBtn4->setStyleSheet(QStringLiteral(
        "QPushButton{color:white;border:1px solid #123a70;border-radius:4px;"
        "background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #3b7bd0,stop:1 #1c4a8c);}"
        "QPushButton:hover{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #4a8ae0,stop:1 #24589f);}"
        "QPushButton:pressed{background:#1c4a8c;}"
        "QPushButton:disabled{color:#dde4ee;background:#8a9bb3;border-color:#7a8aa0;}"));
    connect(BitBtn4, &QPushButton::clicked, this, [this] { Login(); });

    chbRemind = new QCheckBox(m_form);
    chbRemind->setObjectName(QStringLiteral("chbRemind"));
    chbRemind->setChecked(true);
    chbRemind->setGeometry(115, 240, 20, 20);
    Label12 = makeLabel(m_form, "Label12", QStringLiteral("记住我?"), {136, 239, 100, 22});
    chbConfirm = new QCheckBox(m_form);
    chbConfirm->setObjectName(QStringLiteral("chbConfirm"));
    chbConfirm->setGeometry(240, 240, 20, 20);
    lblConfirm = makeLink(m_form, "lblConfirm", QStringLiteral("同意入市协议"), {261, 239, 236, 22});
    // Login resets this label to the same plain colour before marking it.
    setLabelColour(lblConfirm, Label3->palette().color(QPalette::WindowText));
    connect(lblConfirm, &TLinkLabel::Clicked, this, &TfrmLoginX::OpenAgreement);

    Label4 = makeLink(m_form, "Label4", QStringLiteral("注册模拟帐号"), {28, 282, 176, 22});
    connect(Label4, &TLinkLabel::Clicked, this, &TfrmLoginX::OpenRegistration);
    Label13 = makeLink(m_form, "Label13", QStringLiteral("网络设置"), {208, 282, 120, 22});
    connect(Label13, &TLinkLabel::Clicked, this, &TfrmLoginX::ToggleNetworkPanel);
    lblHomePage = makeLink(m_form, "lblHomePage", QString(), {300, 282, 188, 22});
    lblHomePage->setProperty("tag", 99);
    lblHomePage->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(lblHomePage, &TLinkLabel::Clicked, this, &TfrmLoginX::OpenHomePage);

    // The network settings panel, over the lower part of the window.
    pnOption = new QFrame(m_form);
    pnOption->setObjectName(QStringLiteral("pnOption"));
    pnOption->setFrameShape(QFrame::StyledPanel);
    pnOption->setAutoFillBackground(true);
    // The panel covers y 140 to 312 and leaves the 10-pixel progress bar strip at the bottom
    // visible.
    pnOption->setGeometry(0, 140, width(), height() - 140 - 12);
    auto *grid = new QGridLayout(pnOption);
    grid->setContentsMargins(40, 10, 40, 8);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    // A labelled field of the panel: its label at (row, col), the field right of it.
    const auto field = [&](auto *widget, const char *name, const char *label, const QString &caption, int row, int col,
                           int span = 1) {
        widget->setObjectName(QLatin1String(name));
        grid->addWidget(makeLabel(pnOption, label, caption, {}), row, col);
        grid->addWidget(widget, row, col + 1, 1, span);
        return widget;
    };
    cmbNet = field(new QComboBox(pnOption), "cmbNet", "Label1", QStringLiteral("网络线路"), 0, 0);
    cmbNet->addItems({QStringLiteral("自动选择"), QStringLiteral("电信线路"), QStringLiteral("联通线路")});
    cmbServer = field(new QComboBox(pnOption), "cmbServer", "Label11", QStringLiteral("服务器"), 0, 2);
    ComboBox1 = field(new QComboBox(pnOption), "ComboBox1", "Label5", QStringLiteral("代理类型"), 1, 0);
    ComboBox1->addItems({QStringLiteral("None"), QStringLiteral("HTTP"), QStringLiteral("SOCKS4"), QStringLiteral("SOCKS5")});
    Edit1 = field(new QLineEdit(pnOption), "Edit1", "Label6", QStringLiteral("主机名称"), 2, 0, 2);
    // The port has no label of its own.
    Edit2 = new QLineEdit(pnOption);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setMaxLength(5);
    Edit2->setPlaceholderText(QStringLiteral("1080"));
    // The port sits in column 3 of the host row, where the host field spans columns 1 and 2.
    grid->addWidget(Edit2, 2, 3);
    Edit3 = field(new QLineEdit(pnOption), "Edit3", "Label7", QStringLiteral("用户名称"), 3, 0);
    Edit4 = field(new QLineEdit(pnOption), "Edit4", "Label8", QStringLiteral("用户密码"), 3, 2);
    Edit4->setEchoMode(QLineEdit::Password);
    AdvGlowButton2 = new QPushButton(QStringLiteral("确定"), pnOption);
    AdvGlowButton2->setObjectName(QStringLiteral("AdvGlowButton2"));
    AdvGlowButton2->setAutoDefault(false);
    grid->addWidget(AdvGlowButton2, 4, 3);
    // OK only hides the panel; the values are read at login by takeProxySettings.
    connect(AdvGlowButton2, &QPushButton::clicked, this, &TfrmLoginX::ToggleNetworkPanel);
    pnOption->hide();

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setGeometry(0, height() - 10, width(), 10);
    ProgressBar1->hide();

    // The tab order runs user, password, agreement, login, type, language, remember me.
    setTabOrder(cmbUser, edtPwd);
    setTabOrder(edtPwd, chbConfirm);
    setTabOrder(chbConfirm, BitBtn4);
    setTabOrder(BitBtn4, cmbtype);
    setTabOrder(cmbtype, cmblanguage);
    setTabOrder(cmblanguage, chbRemind);
}

void TfrmLoginX::create()
{
    const TSoftDistribution &dst = m_dm.Distribution;
    TClientConfig &cfg = m_dm.Config;
    // 1. (the network settings panel is placed at 0, 140 and hidden by buildForm)
    // 2. Registration may be switched off by the operator.
    Label4->setVisible(dst.UserRegType != 2);
    // 3. The background picture: read when the dialog is first shown (a login run without
    // showing the dialog never needs it).
    m_picture = exeFile(QStringLiteral("login.png"));
    // 4. Titles.
    QCoreApplication::setApplicationName(dst.SoftName);
    setWindowTitle(dst.SoftName);
    lblHomePage->setText(dst.CompHomepage);
    // 5. Servers: "automatic", then every named server; the last one that accepted.
    cmbServer->addItem(QStringLiteral("自动选择"));
    for (const QString &name : {dst.TradeHostName, dst.TradeHostName2, dst.TradeHostName3, dst.TradeHostName4,
                                dst.TradeHostName5})
        if (!name.isEmpty())
            cmbServer->addItem(name);
    cmbServer->setCurrentIndex(0);
    if (cfg.LastServer >= 0 && cfg.LastServer < cmbServer->count())
        cmbServer->setCurrentIndex(cfg.LastServer);
    // 6. The configured language, else Simplified Chinese.
    int language = cmblanguage->findText(cfg.Language, Qt::MatchFixedString);
    if (language < 0)
        language = 1;
    cmblanguage->setCurrentIndex(language);
    // This is called directly because the signal is connected only after the index was set above.
    LanguageChanged();
    connect(cmblanguage, &QComboBox::currentIndexChanged, this, [this] { LanguageChanged(); });
    // 7. Account type.
    cmbtype->setCurrentIndex(cfg.LastUserType >= 0 && cfg.LastUserType < cmbtype->count() ? cfg.LastUserType : 0);
    // 8. Remembered users and the proxy.
    cmbUser->addItems(cfg.UserList);
    // A stored proxy type outside 0..3 is clamped into range.
    ComboBox1->setCurrentIndex(std::clamp(cfg.ProxyIs, 0, ComboBox1->count() - 1));
    Edit1->setText(cfg.ProxyHost);
    Edit2->setText(QString::number(cfg.ProxyPort));
    Edit3->setText(cfg.ProxyUser);
    Edit4->setText(cfg.ProxyPassword);
    // 9. The last user, when the list knows it.
    if (cmbUser->count() > 0) {
        // The stored user is matched case-insensitively. With no match, or no stored user, the
        // edit text is cleared so no list entry shows.
        const int last = cmbUser->findText(cfg.LastUser, Qt::MatchFixedString);
        if (last >= 0 && !cfg.LastUser.isEmpty())
            cmbUser->setCurrentIndex(last);
        else
            cmbUser->setEditText(QString());
    }
    // 10. Without an agreement text nothing has to be accepted.
    if (!QFileInfo::exists(exeFile(QStringLiteral("confirm.rtf")))) {
        chbConfirm->hide();
        lblConfirm->hide();
    }
    cmbUser->setFocus();
    // Centred on the desktop.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TfrmLoginX::LanguageChanged()
{
    // Index 1 loads Simplified, index 2 Traditional, and any other index, including −1, loads
    // English.
    static const char *const files[] = {"English", "Simplified", "Traditional"};
    const int index = cmblanguage->currentIndex();
    const char *file = index == 1 ? files[1] : index == 2 ? files[2] : files[0];
    m_dm.Resources.FileName = TSYSResources::LanguageFileName(m_dm.Folders().DataDir, QLatin1String(file));
    m_dm.Resources.LoadFromFile();
    m_dm.Resources.TranslateForm(this, QLatin1String(kGroup));
    // The account type choice is kept across the retranslation of its items.
    const int type = cmbtype->currentIndex();
    cmbtype->setItemText(0, m_dm.Resources.GetText(QString(), QStringLiteral("PRACTICE"), QStringLiteral("模拟账户")));
    cmbtype->setItemText(1, m_dm.Resources.GetText(QString(), QStringLiteral("LIVE"), QStringLiteral("实盘账户")));
    cmbtype->setCurrentIndex(type);
    // The choices of the lines and the first server entry follow the language too.
    const auto text = [this](const char *key, const char *defaultText) {
        return m_dm.Resources.GetText(QString(), QLatin1String(key), QString::fromUtf8(defaultText));
    };
    cmbNet->setItemText(0, text("LineAuto", "自动选择"));
    cmbNet->setItemText(1, text("LineTelecom", "电信线路"));
    cmbNet->setItemText(2, text("LineUnicom", "联通线路"));
    if (cmbServer->count() > 0)
        cmbServer->setItemText(0, text("LineAuto", "自动选择"));
}

void TfrmLoginX::Prefill(const QString &user, const QString &password, bool live)
{
    cmbtype->setCurrentIndex(live ? 1 : 0);
    // Upper-cased to match what the validator would make of typed text. Focus on the login button
    // lets Enter log in at once.
    cmbUser->setEditText(user.toUpper());
    edtPwd->setText(password);
    BitBtn4->setFocus();
}

// Modal; true only once Login has called accept().
bool TfrmLoginX::ShowLogin()
{
    return exec() == QDialog::Accepted;
}

void TfrmLoginX::setBusy(bool busy)
{
    // The override cursor is a stack, so each busy true must be matched by a false to give the
    // cursor back.
    m_busy = busy;
    m_form->setEnabled(!busy);
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

bool TfrmLoginX::takeProxySettings()
{
    TClientConfig &cfg = m_dm.Config;
    bool ok = false;
    // For example, "70000" parses but is out of range, and "" does not parse. Either one stops the
    // login only when a proxy type other than None is chosen.
    const int port = Edit2->text().trimmed().toInt(&ok);
    const bool validPort = ok && port >= 1 && port <= 65535;
    if (!validPort && ComboBox1->currentIndex() != 0) {
        pnOption->show();
        Edit2->setFocus();
        Edit2->selectAll();
        ShowInfo(static_cast<QWidget *>(this), DeskText(m_dm, "ProxyPortInvalid"));
        return false;
    }
    cfg.ProxyIs = ComboBox1->currentIndex();
    cfg.ProxyHost = Edit1->text().trimmed();
    // An invalid port, possible only with no proxy, leaves the stored port as it was.
    if (validPort)
        cfg.ProxyPort = port;
    cfg.ProxyUser = Edit3->text();
    cfg.ProxyPassword = Edit4->text();
    return true;
}

bool TfrmLoginX::Login()
{
    // Stops a second login starting while the first one's blocking calls are still running.
    if (m_busy)
        return false;
    // 1. Normal colours.
    const QColor normal = Label3->palette().color(QPalette::WindowText);
    setLabelColour(Label10, normal);
    setLabelColour(lblConfirm, normal);
    // 2. A password is needed.
    if (edtPwd->text().trimmed().isEmpty()) {
        setLabelColour(Label10, kAttention);
        edtPwd->setFocus();
        return false;
    }
    // 3. So is the agreement, when there is one.
    if (!chbConfirm->isHidden() && !chbConfirm->isChecked()) {
        setLabelColour(lblConfirm, kAttention);
        chbConfirm->setFocus();
        const QString sound = exeFile(QStringLiteral("fengxian.wav"));
        if (QFileInfo::exists(sound) && PlaySound)
            PlaySound(sound);
        return false;
    }
    // 4. The network settings.
    if (!takeProxySettings())
        return false;
    // 5.-7. Log in with the whole form disabled.
    QPointer<TfrmLoginX> self(this);
    setBusy(true);
    int line = cmbNet->currentIndex();
    int server = 0;
    QString msg;
    const QString user = cmbUser->currentText().trimmed();
    // The server saved later as LastServer is whatever server holds once this call returns.
    const bool loggedIn = m_dm.Login(user, edtPwd->text().trimmed(), cmbtype->currentIndex(), line, server, msg);
    StartupTrace::Mark("logged in");
    // If the dialog was destroyed during the call, nothing of it is touched.
    if (!self)
        return false;
    if (!loggedIn) {
        setBusy(false);
        ShowInfo(static_cast<QWidget *>(this), msg);
        edtPwd->setFocus();
        return false;
    }
    // 8. The user's choices.
    TClientConfig &cfg = m_dm.Config;
    cfg.Language = cmblanguage->currentText();
    cfg.LastUserType = cmbtype->currentIndex();
    // The user is remembered only when the box is checked. A failed save is only logged, and the
    // login goes on.
    cfg.LastUser = IfThenText(chbRemind->isChecked(), cmbUser->currentText(), QString());
    cfg.LastServer = server;
    cfg.LastLine = line;
    if (!cfg.Save())
        WriteLog(QStringLiteral("TfrmLoginX: user.cfg could not be written"));
    // 9. The account, with the progress bar.
    const bool loaded = m_dm.LoadAccount(
        msg,
        [this](int step) { ProgressBar1->setValue(step); },
        [this] { ProgressBar1->hide(); },
        [this](int steps) {
            ProgressBar1->setRange(0, steps);
            ProgressBar1->setValue(0);
            ProgressBar1->show();
        });
    StartupTrace::Mark("account loaded");
    if (!self)
        return false;
    setBusy(false);
    // On failure the dialog stays open with the message, so the user can try again.
    if (!loaded) {
        ProgressBar1->hide();
        ShowInfo(static_cast<QWidget *>(this), msg);
        return false;
    }
    accept();
    return true;
}

void TfrmLoginX::playWarning(const QString &file)
{
    // Played without waiting; where there is no sound output nothing is heard.
    if (!m_sound) {
        // Made on first use and then reused, with only its source changed per call.
        m_sound = new QSoundEffect(this);
        m_sound->setObjectName(QStringLiteral("WarningSound"));
    }
    m_sound->setSource(QUrl::fromLocalFile(file));
    m_sound->play();
}

void TfrmLoginX::ToggleNetworkPanel()
{
    pnOption->setVisible(pnOption->isHidden());
    // Raised so that the open panel lies over the sibling controls it covers.
    if (pnOption->isVisible())
        pnOption->raise();
}

void TfrmLoginX::OpenRegistration()
{
    if (m_busy)
        return;
    // Registration type 1 opens the web page. Type 2 hid the link in create, and any other type
    // uses the registration dialog.
    if (m_dm.Distribution.UserRegType == 1) {
        openWebAddress(m_dm.Distribution.UserRegUrl);
        return;
    }
    QPointer<TfrmLoginX> self(this);
    QString custId;
    bool registered = false;
    setBusy(true);
    {
        // The dialog lives in its own block, so it is destroyed before the QPointer check.
        TfrmCustRegister dialog(m_dm, this);
        registered = dialog.ShowRegister(m_dm.Trading, custId);
    }
    if (!self)
        return;
    setBusy(false);
    if (!registered)
        return;
    // A new account is filled in as a practice account, with its id as both user and password.
    cmbtype->setCurrentIndex(0);
    cmbUser->setEditText(custId);
    edtPwd->setText(custId);
}

void TfrmLoginX::OpenAgreement()
{
    if (m_busy)
        return;
    TfrmWarningDlg dialog(m_dm, this);
    dialog.exec();
}

void TfrmLoginX::OpenHomePage()
{
    openWebAddress(m_dm.Distribution.CompHomepage);
}

void TfrmLoginX::openWebAddress(const QString &url)
{
    // Also covers the home page link, which calls this.
    if (m_busy)
        return;
    // OpenUrl opens web addresses only (and logs anything else).
    OpenUrl(url);
}

bool TfrmLoginX::IsCaptionAt(const QPoint &pos) const
{
    if (pos.y() < 0 || pos.y() >= kCaptionHeight)
        return false;
    // The caption strip is the top kCaptionHeight rows, minus the close picture's area widened by
    // one pixel (492–510 by 5–23).
    return !Image2->geometry().adjusted(-1, -1, 1, 1).contains(pos);
}

void TfrmLoginX::reject()
{
    // Escape goes through here, so it is ignored while a login runs.
    if (!m_busy)
        QDialog::reject();
}

void TfrmLoginX::showEvent(QShowEvent *event)
{
    // The picture is read on the first show only. The path is cleared even when the file is
    // missing, so later shows skip it.
    if (!m_picture.isEmpty()) {
        if (QFileInfo::exists(m_picture))
            Image1->setPixmap(QPixmap::fromImage(TStartupWarmUp::Picture(m_picture)));
        m_picture.clear();
    }
    QDialog::showEvent(event);
}

void TfrmLoginX::closeEvent(QCloseEvent *event)
{
    if (m_busy) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TfrmLoginX::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton && IsCaptionAt(pos)) {
        m_dragging = true;
        // The offset from the frame's corner is kept so the window moves with the cursor without
        // jumping.
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
        event->accept();
        return;
    }
    QDialog::mousePressEvent(event);
}

void TfrmLoginX::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - m_dragOffset);
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void TfrmLoginX::mouseReleaseEvent(QMouseEvent *event)
{
    // Any release ends dragging, whichever button was released.
    m_dragging = false;
    QDialog::mouseReleaseEvent(event);
}
