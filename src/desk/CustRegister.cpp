/*
 * A fixed-size customer registration dialog. buildForm lays out label and edit pairs in a grid.
 * Submit checks the fields, prepares a registration server, creates the customer, shows the new id
 * in both read-only account fields and accepts. ShowRegister runs the dialog modally and reports
 * success by whether the account field was filled. Close and Escape accept rather than reject, and
 * the blocking steps run through RunBlocking behind IsBusy.
 */
#include "CustRegister.h"

#include "app/AppDM.h"
#include "foundation/ToolsUtils.h"
#include "records/Customers.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmCustRegister::TfrmCustRegister(TAppDM &controller, QWidget *parent)
    : TfrmBaseDlgEx(controller, parent)
{
    setObjectName(QStringLiteral("TfrmCustRegister"));
    setWindowTitle(QStringLiteral("Customer Register"));
    buildForm();
    FinishCreation();
}

void TfrmCustRegister::buildForm()
{
    setFixedSize(527, 300);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 10, 16, 10);
    outer->setSpacing(4);
    auto *heading = new QLabel(QStringLiteral("个人资料"), this);
    heading->setObjectName(QStringLiteral("lblHeading"));
    QFont f = heading->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 2);
    heading->setFont(f);
    outer->addWidget(heading);
    auto *hint = new QLabel(QStringLiteral("请填写下列所有字段以开设账户"), this);
    hint->setObjectName(QStringLiteral("lblHint"));
    outer->addWidget(hint);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    outer->addLayout(grid);
    // Places a label at column col and its edit at col+1, spanning span columns. A maxLength of 0
    // keeps the edit's default limit. A non-empty tip becomes both the tooltip and the
    // placeholder.
    const auto field = [&](TField &into, const char *label, const char *edit, const QString &caption, int maxLength,
                           const QString &tip, int row, int col, int span) {
        into.label = new QLabel(caption, this);
        into.label->setObjectName(QLatin1String(label));
        into.label->setTextFormat(Qt::PlainText);
        into.edit = new QLineEdit(this);
        into.edit->setObjectName(QLatin1String(edit));
        if (maxLength > 0)
            into.edit->setMaxLength(maxLength);
        if (!tip.isEmpty()) {
            into.edit->setToolTip(tip);
            into.edit->setPlaceholderText(tip);
        }
        grid->addWidget(into.label, row, col);
        grid->addWidget(into.edit, row, col + 1, 1, span);
    };
    field(m_name, "Label1", "Edit1", QStringLiteral("名称:"), 15, {}, 0, 0, 1);
    field(m_idCard, "Label2", "Edit2", QStringLiteral("身份证号:"), 18, QStringLiteral("18位身份证号码"), 0, 2, 1);
    field(m_area, "Label5", "Edit3", QStringLiteral("地区:"), 20, {}, 1, 0, 1);
    field(m_tel, "Label6", "Edit4", QStringLiteral("电话:"), 20, QStringLiteral("电话号码"), 1, 2, 1);
    field(m_mobile, "Label7", "Edit5", QStringLiteral("手机："), 20, {}, 2, 0, 1);
    field(m_email, "Label8", "Edit6", QStringLiteral("E-mail:"), 30, {}, 2, 2, 1);
    // The address takes the whole row: its edit spans columns 1 to 3.
    field(m_address, "Label9", "Edit7", QStringLiteral("地址:"), 100, {}, 3, 0, 3);
    // The account and password fields have no length limit. Submit fills them.
    field(m_account, "Label10", "Edit8", QStringLiteral("帐号ID"), 0, {}, 4, 0, 1);
    field(m_password, "Label11", "Edit9", QStringLiteral("密码"), 0, {}, 4, 2, 1);
    // The hints inside the fields are texts of the language too.
    for (const auto &[edit, key] : {std::pair{m_idCard.edit, "RegHintIdCard"}, std::pair{m_tel.edit, "RegHintTel"}}) {
        const QString hint = LocalText(QLatin1String(key), edit->placeholderText());
        edit->setPlaceholderText(hint);
        edit->setToolTip(hint);
    }
    // These fields are read-only with click focus, so Tab moves past them.
    for (QLineEdit *readOnly : {m_account.edit, m_password.edit}) {
        readOnly->setReadOnly(true);
        readOnly->setFocusPolicy(Qt::ClickFocus);
    }
    // Only the edit columns 1 and 3 stretch as the dialog widens.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    outer->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_submit = new QPushButton(QStringLiteral("提交"), this);
    m_submit->setObjectName(QStringLiteral("AdvGlowButton1"));
    m_submit->setDefault(true);
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("AdvGlowButton2"));
    close->setAutoDefault(false);
    buttons->addWidget(m_submit);
    buttons->addWidget(close);
    outer->addLayout(buttons);
    connect(m_submit, &QPushButton::clicked, this, &TfrmCustRegister::Submit);
    // Close (and Escape) end the dialog with the OK result; the account id decides.
    connect(close, &QPushButton::clicked, this, [this] { accept(); });
}

// Escape ends the dialog like Close does. It does nothing while a blocking step is busy, so the
// dialog cannot close under a running request.
void TfrmCustRegister::reject()
{
    if (!IsBusy())
        accept();
}

// The facade is kept for Submit. Success means the account field holds text, which only a
// successful Submit writes.
bool TfrmCustRegister::ShowRegister(TClientTrading &facade, QString &custId)
{
    m_facade = &facade;
    exec();
    if (m_account.edit->text().trimmed().isEmpty())
        return false;
    custId = m_newCustId;
    return true;
}

void TfrmCustRegister::Submit()
{
    // A second click while a blocking step runs is ignored.
    if (IsBusy())
        return;
    // 1. Normal colours.
    const TField *checked[] = {&m_name, &m_area, &m_idCard, &m_email, &m_address, &m_tel, &m_mobile};
    // Each checked label is first reset to the dialog's text colour, which clears the red left by
    // an earlier failed Submit.
    for (const TField *f : checked) {
        QPalette p = f->label->palette();
        p.setColor(QPalette::WindowText, palette().color(QPalette::WindowText));
        f->label->setPalette(p);
    }
    // 2. The first failing field turns its label red.
    const auto filled = [](const TField &f) { return !f.edit->text().trimmed().isEmpty(); };
    // Checks run in this order: name, area, ID card, e-mail, address, phone, mobile. Only the
    // first failure is marked. For example, an empty area and a bad mobile number mark only the
    // area.
    const std::pair<const TField *, bool> checks[] = {
        {&m_name, filled(m_name)},
        {&m_area, filled(m_area)},
        {&m_idCard, IsIdCardNumber(m_idCard.edit->text().trimmed())},
        {&m_email, filled(m_email)},
        {&m_address, filled(m_address)},
        {&m_tel, IsPhoneNumber(m_tel.edit->text().trimmed())},
        {&m_mobile, IsPhoneNumber(m_mobile.edit->text().trimmed())},
    };
    for (const auto &[f, ok] : checks) {
        if (ok)
            continue;
        QPalette p = f->label->palette();
        p.setColor(QPalette::WindowText, QColor(255, 0, 0));
        f->label->setPalette(p);
        f->edit->setFocus();
        return;
    }
    // Uses the facade given to ShowRegister, or Trading() when none was given.
    TClientTrading &facade = m_facade ? *m_facade : Trading();
    // 3.-4. A registration server.
    QString msg;
    bool prepared = false;
    // A false result from RunBlocking ends Submit without a message.
    if (!RunBlocking([&] { prepared = Controller().PrepareRegistrationServer(msg); }))
        return;
    if (!prepared) {
        ShowInfo(static_cast<QWidget *>(this), msg);
        return;
    }
    // 5. The record: the name trimmed, the other fields as typed.
    TCustomerItem customer;
    // CustId starts empty and is read back after CreateCustomer, which fills it with the new
    // account's id.
    customer.CustId.clear();
    customer.FirstName = m_name.edit->text().trimmed();
    customer.itype = 0;
    // These fields are sent untrimmed, although they were checked trimmed.
    customer.IDCard = m_idCard.edit->text();
    customer.Area = m_area.edit->text();
    customer.Address = m_address.edit->text();
    customer.Tel = m_tel.edit->text();
    customer.Mobile = m_mobile.edit->text();
    customer.Email = m_email.edit->text();
    customer.bCanFund = 1;
    customer.bCanTrade = 1;
    // 6. Send it.
    bool created = false;
    // The facade is set active before the customer is created, inside the same blocking step.
    if (!RunBlocking([&] {
            facade.SetActive(true);
            created = facade.CreateCustomer(customer, msg);
        }))
        return;
    if (!created) {
        // 8. The server's own text is not shown.
        ShowInfo(static_cast<QWidget *>(this),
                 LocalText(QStringLiteral("RegistCustFailed"), QStringLiteral("注册账户失败,请稍后再试.")));
        return;
    }
    // 7. The new account: its password is its id.
    m_newCustId = customer.CustId;
    // Both read-only fields get the new id, since the password is the id.
    m_account.edit->setText(customer.CustId);
    m_password.edit->setText(customer.CustId);
    ShowInfo(static_cast<QWidget *>(this),
             FillPlaceholders(LocalText(QStringLiteral("RegistCustSuccess"), QStringLiteral("注册账户成功, 登录名: %s  密码: %s")),
                              {customer.CustId, customer.CustId}));
    // Submit is disabled and the dialog accepted. ShowRegister then finds the account field filled
    // and returns the new id.
    m_submit->setEnabled(false);
    accept();
}
