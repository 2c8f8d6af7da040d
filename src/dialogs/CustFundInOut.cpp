/*
 * FundPageAddress puts the account id into a page address. The dialog's OpenPage writes the
 * address into its read-only field, asks OpenUrl to start the system browser and sets the state
 * label to match the outcome. The 重新打开 button repeats OpenPage with the field's text. ShowFundPage
 * checks the address with IsWebAddress first, then opens the page and runs the dialog modally.
 */
#include "CustFundInOut.h"

#include "app/AppDM.h"
#include "foundation/ToolsUtils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

QString FundPageAddress(const QString &address, const QString &custId)
{
    QString out = address.trimmed();
    // The id is trimmed, upper-cased and percent-encoded, and every "%s" is replaced: " ab12 "
    // becomes "AB12". An address without "%s" comes back only trimmed.
    return out.replace(QLatin1String("%s"), QString::fromLatin1(QUrl::toPercentEncoding(custId.trimmed().toUpper())));
}

TfrmCustFundInOut::TfrmCustFundInOut(TAppDM &controller, QWidget *parent)
    : TfrmBaseDlgEx(controller, parent)
{
    setObjectName(QStringLiteral("TfrmCustFundInOut"));
    setWindowTitle(QStringLiteral("客户出入金"));
    setMinimumWidth(520);
    auto *root = new QVBoxLayout(this);
    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("lblState"));
    m_state->setTextFormat(Qt::PlainText);
    m_state->setWordWrap(true);
    root->addWidget(m_state);
    m_address = new QLineEdit(this);
    m_address->setObjectName(QStringLiteral("edtAddress"));
    m_address->setReadOnly(true);
    root->addWidget(m_address);
    auto *buttons = new QHBoxLayout;
    auto *again = new QPushButton(QStringLiteral("重新打开"), this);
    again->setObjectName(QStringLiteral("btnOpenAgain"));
    auto *close = new QPushButton(QStringLiteral("退出"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    close->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(again);
    buttons->addWidget(close);
    root->addLayout(buttons);
    connect(again, &QPushButton::clicked, this, [this] { OpenPage(m_address->text()); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    FinishCreation();
}

QString TfrmCustFundInOut::Address() const
{
    return m_address->text();
}

bool TfrmCustFundInOut::OpenPage(const QString &url)
{
    m_address->setText(url);
    // The address stays in the field either way, so it can be copied when no browser started.
    if (OpenUrl(url)) {
        m_state->setText(LocalText(QStringLiteral("FundPageOpened"), QStringLiteral("出入金页面已在系统浏览器中打开。完成后请关闭本窗口。")));
        return true;
    }
    m_state->setText(LocalText(QStringLiteral("FundPageNotOpened"),
                               QStringLiteral("无法启动系统浏览器。请将下面的地址复制到浏览器中打开：")));
    return false;
}

bool TfrmCustFundInOut::ShowFundPage(const QString &url)
{
    if (!IsWebAddress(url)) {
        // The dialog is not shown yet, so the box goes to its parent. The bad address is cut to
        // 200 characters, and every "%s" in the text receives it.
        ShowInfo(parentWidget(), LocalText(QStringLiteral("FundPageInvalid"), QStringLiteral("出入金页面的地址无效：%s"))
                                     .replace(QLatin1String("%s"), url.left(200)));
        return false;
    }
    OpenPage(url);
    // The dialog's result is not used; true only means the address was accepted.
    exec();
    return true;
}
