/*
 * Builds the broadcast browser: a non-modal, stay-on-top dialog with read-only subject, sender and
 * content fields and << / >> buttons. The buttons move m_current through the mail list via
 * ShowMail, which copies one mail under the collection lock and then sets which arrows are
 * enabled. 退出 only hides the dialog. ShowMails jumps to the last index and brings the window
 * forward.
 */
#include "BroadcastDlg.h"

#include "app/AppDM.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmBroadcastDlg::TfrmBroadcastDlg(TAppDM &controller, QWidget *parent)
    : TfrmBaseDlgEx(controller, parent)
    , m_mails(&controller.Mails)
{
    setObjectName(QStringLiteral("TfrmBroadcastDlg"));
    setWindowTitle(QStringLiteral("系统广播"));
    // This overrides the setModal(true) of the base constructor, so the main window stays usable.
    setModal(false);
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    resize(714, 436);
    auto *root = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    root->addLayout(form);
    m_subject = new QLineEdit(this);
    m_subject->setObjectName(QStringLiteral("Edit1"));
    m_sender = new QLineEdit(this);
    m_sender->setObjectName(QStringLiteral("Edit2"));
    for (QLineEdit *e : {m_subject, m_sender})
        e->setReadOnly(true);
    auto *subjectLabel = new QLabel(QStringLiteral("主题"), this);
    subjectLabel->setObjectName(QStringLiteral("Label1"));
    auto *senderLabel = new QLabel(QStringLiteral("发送人"), this);
    senderLabel->setObjectName(QStringLiteral("Label2"));
    form->addRow(subjectLabel, m_subject);
    form->addRow(senderLabel, m_sender);
    m_content = new QPlainTextEdit(this);
    m_content->setObjectName(QStringLiteral("Memo2"));
    m_content->setReadOnly(true);
    root->addWidget(m_content, 1);
    auto *buttons = new QHBoxLayout;
    m_previous = new QPushButton(QStringLiteral("<<"), this);
    m_previous->setObjectName(QStringLiteral("Button1"));
    m_next = new QPushButton(QStringLiteral(">>"), this);
    m_next->setObjectName(QStringLiteral("Button2"));
    auto *close = new QPushButton(QStringLiteral("退出"), this);
    close->setObjectName(QStringLiteral("Button3"));
    buttons->addWidget(m_previous);
    buttons->addWidget(m_next);
    buttons->addStretch();
    buttons->addWidget(close);
    root->addLayout(buttons);
    connect(m_previous, &QPushButton::clicked, this, &TfrmBroadcastDlg::Previous);
    connect(m_next, &QPushButton::clicked, this, &TfrmBroadcastDlg::Next);
    connect(close, &QPushButton::clicked, this, &QDialog::hide);
    FinishCreation();
    // Index -1 shows no mail but sets the arrows: with 0 mails both arrows are off, and with 3
    // mails >> is on and shows mail 0.
    ShowMail(-1);
}

int TfrmBroadcastDlg::mailCount() const
{
    // A null list counts as empty.
    return m_mails ? m_mails->Count() : 0;
}

void TfrmBroadcastDlg::ShowMail(int index)
{
    const int count = mailCount();
    // An out-of-range index leaves m_current and the fields unchanged, so >> on the last mail only
    // refreshes the arrows.
    if (index >= 0 && index < count) {
        // The lock is held only while the mail's fields are copied into the widgets.
        TCollectionLock lock(*m_mails);
        const TMailItem &mail = *m_mails->Items(index);
        m_current = index;
        m_subject->setText(mail.subject);
        m_sender->setText(mail.mailfrom);
        QString content = mail.content;
        // CRLF is turned into LF before any lone CR is, otherwise each CRLF would become two line
        // breaks.
        content.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        m_content->setPlainText(content);
    }
    // With 3 mails and m_current 2, << is enabled and >> is disabled.
    m_previous->setEnabled(m_current > 0 && count > 0);
    m_next->setEnabled(m_current < count - 1);
}

void TfrmBroadcastDlg::ShowMails()
{
    // The newest mail is the last index; with no mails this is -1.
    m_current = mailCount() - 1;
    ShowMail(m_current);
    show();
    raise();
    activateWindow();
}
