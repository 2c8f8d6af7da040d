#pragma once
// The login dialog: the first window of the desk. The user picks the language and the
// account type, enters account and password, may set the network line and a proxy, and
// logs in; the dialog runs the controller's login and account load with a progress bar,
// saves the user's choices and closes with OK. It also opens the registration dialog,
// the agreement and the operator's home page.
//
// While a login or a registration runs (both wait for the server with the event loop
// running) the whole form is disabled and the dialog cannot be closed.
#include <QDialog>
#include <QPoint>
#include <functional>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSoundEffect;
class TAppDM;
class TLinkLabel;

class TfrmLoginX : public QDialog
{
    Q_OBJECT
public:
    // The attention colour of a label whose input is missing (red 1, green 52, blue 90).
    static inline const QColor kAttention{1, 52, 90};
    static constexpr int kCaptionHeight = 120;

    explicit TfrmLoginX(TAppDM &controller, QWidget *parent = nullptr);
    ~TfrmLoginX() override;

    // Shows the dialog modally; true when it closed after a successful login and load.
    bool ShowLogin();
    // The login button: checks, login, saving the choices, loading the account. True when
    // the account is loaded (the dialog is then accepted).
    bool Login();
    // Fills in an account, its password and type (the demo start passes them).
    void Prefill(const QString &user, const QString &password, bool live);
    // True while a login or registration waits for the server.
    bool IsBusy() const { return m_busy; }

    // Selecting a language (0 English, 1 Simplified, 2 Traditional) loads its texts.
    void LanguageChanged();
    void ToggleNetworkPanel();
    void OpenRegistration();
    void OpenAgreement();
    void OpenHomePage();

    // Plays the warning sound (tests replace it).
    std::function<void(const QString &file)> PlaySound;

    // The mouse position counts as the window's caption (the window can be dragged).
    bool IsCaptionAt(const QPoint &pos) const;

    // Escape and the window system's close: not while the server is being asked.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void buildForm();
    void create();
    void setBusy(bool busy);
    // Opens an http(s) address (OpenUrl); anything else is refused and logged.
    void openWebAddress(const QString &url);
    QString exeFile(const QString &name) const;
    bool takeProxySettings();
    void playWarning(const QString &file);

    TAppDM &m_dm;
    bool m_busy = false;
    bool m_dragging = false;
    QPoint m_dragOffset;

    QWidget *m_form = nullptr; // every control; disabled while busy
    QLabel *Image1 = nullptr;
    TLinkLabel *Image2 = nullptr;
    QLabel *Label3 = nullptr, *Label2 = nullptr, *Label9 = nullptr, *Label10 = nullptr, *Label12 = nullptr;
    QComboBox *cmbtype = nullptr, *cmblanguage = nullptr, *cmbUser = nullptr;
    QLineEdit *edtPwd = nullptr;
    QCheckBox *chbRemind = nullptr, *chbConfirm = nullptr;
    TLinkLabel *lblConfirm = nullptr, *Label4 = nullptr, *Label13 = nullptr, *lblHomePage = nullptr;
    QPushButton *BitBtn4 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QFrame *pnOption = nullptr;
    QComboBox *cmbNet = nullptr, *cmbServer = nullptr, *ComboBox1 = nullptr;
    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr, *Edit4 = nullptr;
    QPushButton *AdvGlowButton2 = nullptr;
    QSoundEffect *m_sound = nullptr;
    QString m_picture; // the background picture's file until it is read
};
