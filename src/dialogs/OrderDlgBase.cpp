/*
 * Base of the order dialogs. The constructor makes the root layout and the page stack; subclasses
 * call AddHead, add their entry pages, then FinishPages. PostOrder checks the refusal, sends
 * through Trading, claims the receipt target, records the kind and sequence, and switches to the
 * waiting page. OrderReceipt passes on only the matching receipt to OrderResultArrived, and
 * subclasses answer with ShowDone or ShowFailed. While m_waiting is set, reject and closeEvent
 * refuse to close; done and the destructor release the receipt target.
 */
#include "OrderDlgBase.h"

#include "app/AppDM.h"
#include "dialogs/PriceEdit.h"
#include "foundation/Log.h"
#include "foundation/ToolsUtils.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
QLabel *resultLabel(QWidget *page)
{
    auto *label = new QLabel(page);
    // Receipts carry server text: shown as it stands, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumHeight(120);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}
} // namespace

TfrmOrderDlgBase::TfrmOrderDlgBase(TAppDM &controller, QWidget *parent)
    : TfrmBaseDlgEx(controller, parent)
{
    m_root = new QVBoxLayout(this);
    // The stack joins the layout only in FinishPages, so the head added by AddHead sits above it.
    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("pcPages"));
}

TfrmOrderDlgBase::~TfrmOrderDlgBase()
{
    ReleaseReceiptTarget();
}

void TfrmOrderDlgBase::AddHead(const QString &typeCaption, const std::function<QWidget *()> &makeProduct)
{
    auto *head = new QGridLayout;
    head->addWidget(CaptionLabel(this, QStringLiteral("lblAccountCaption"), QStringLiteral("当前账户:")), 0, 0);
    m_account = ValueLabel(this, QStringLiteral("lblAccount"));
    head->addWidget(m_account, 0, 1);
    head->addWidget(CaptionLabel(this, QStringLiteral("lblTypeCaption"), typeCaption), 1, 0);
    m_type = new QComboBox(this);
    m_type->setObjectName(QStringLiteral("cbType"));
    head->addWidget(m_type, 1, 1);
    head->addWidget(CaptionLabel(this, QStringLiteral("lblProductCaption"), QStringLiteral("商品:")), 2, 0);
    // makeProduct runs after the type combo exists, so the product widget comes after it in tab
    // order.
    head->addWidget(makeProduct(), 2, 1);
    // An empty stretching third column keeps the caption and value columns at their natural width.
    head->setColumnStretch(2, 1);
    m_root->addLayout(head);
}

void TfrmOrderDlgBase::FinishPages()
{
    m_waitingPage = new QWidget(m_pages);
    m_waitingPage->setObjectName(QStringLiteral("pnlWaiting"));
    auto *wait = new QVBoxLayout(m_waitingPage);
    auto *waitText = new QLabel(QStringLiteral("订单已提交, 正在等待服务器的执行结果..."), m_waitingPage);
    waitText->setObjectName(QStringLiteral("lblWaiting"));
    waitText->setAlignment(Qt::AlignCenter);
    waitText->setMinimumHeight(120);
    auto *cancel = new QPushButton(QStringLiteral("取消"), m_waitingPage);
    cancel->setObjectName(QStringLiteral("btnWaitCancel"));
    wait->addWidget(waitText);
    wait->addWidget(cancel, 0, Qt::AlignHCenter);
    connect(cancel, &QPushButton::clicked, this, [this] {
        const QString question = LocalText(QStringLiteral("OrderCancelWaiting"),
                                           QStringLiteral("无法取消您的操作,系统已经接受你的请求,\n关闭这个窗口,并不会影响订单的执行"));
        if (AskYesNo(static_cast<QWidget *>(this), question)) {
            // m_waiting is cleared and QDialog::reject is called directly, because this class's
            // reject and closeEvent refuse while waiting; done still runs and releases the receipt
            // target.
            m_waiting = false;
            QDialog::reject();
        }
    });

    m_donePage = new QWidget(m_pages);
    m_donePage->setObjectName(QStringLiteral("pnlDone"));
    auto *doneLayout = new QVBoxLayout(m_donePage);
    m_doneText = resultLabel(m_donePage);
    auto *ok = new QPushButton(QStringLiteral("确定"), m_donePage);
    ok->setObjectName(QStringLiteral("btnDoneOk"));
    doneLayout->addWidget(m_doneText);
    doneLayout->addWidget(ok, 0, Qt::AlignHCenter);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    m_failedPage = new QWidget(m_pages);
    m_failedPage->setObjectName(QStringLiteral("pnlFailed"));
    auto *failedLayout = new QVBoxLayout(m_failedPage);
    m_failedText = resultLabel(m_failedPage);
    QPalette p = m_failedText->palette();
    // Failed results are shown in dark red.
    p.setColor(QPalette::WindowText, QColor(0xc0, 0, 0));
    m_failedText->setPalette(p);
    auto *back = new QPushButton(QStringLiteral("确定"), m_failedPage);
    back->setObjectName(QStringLiteral("btnFailedOk"));
    failedLayout->addWidget(m_failedText);
    failedLayout->addWidget(back, 0, Qt::AlignHCenter);
    // Confirming a failure returns to the entry page instead of closing, so the order can be
    // changed and sent again.
    connect(back, &QPushButton::clicked, this, [this] { ReturnToEntryPage(); });

    m_pages->addWidget(m_waitingPage);
    m_pages->addWidget(m_donePage);
    m_pages->addWidget(m_failedPage);
    m_root->addWidget(m_pages);
    connect(m_pages, &QStackedWidget::currentChanged, this, [this] {
        const QWidget *page = m_pages->currentWidget();
        // Any page other than the three result pages counts as an entry page.
        EntryPageActive(page != m_waitingPage && page != m_donePage && page != m_failedPage);
    });
}

void TfrmOrderDlgBase::EntryPageActive(bool) {}

QString TfrmOrderDlgBase::ResultText() const
{
    if (m_pages->currentWidget() == m_donePage)
        return m_doneText->text();
    if (m_pages->currentWidget() == m_failedPage)
        return m_failedText->text();
    return QString();
}

void TfrmOrderDlgBase::RegisterReceiptTarget()
{
    Trading().ReceiptTarget = this;
}

void TfrmOrderDlgBase::ReleaseReceiptTarget()
{
    m_waiting = false;
    // Cleared only if still ours, so a target claimed by another dialog is kept.
    if (Trading().ReceiptTarget == this)
        Trading().ReceiptTarget = nullptr;
}

bool TfrmOrderDlgBase::PostOrder(TSentKind kind, const TCustBillItem &bill)
{
    // A new pending order is an open whose stype is not "MO"; close requests never count.
    const bool newPending = kind == TSentKind::Open && bill.stype != QLatin1String("MO");
    QString msg = TradingRefusal(newPending);
    if (!msg.isEmpty()) {
        ShowFailed(msg);
        return false;
    }
    // On failure the facade's message arrives in msg.
    const bool posted = kind == TSentKind::Open ? Trading().OpenOrder(bill, msg) : Trading().CloseOrder(bill, msg);
    if (!posted) {
        ShowFailed(msg);
        return false;
    }
    // Taken again in case another dialog took the receipts meanwhile.
    Trading().ReceiptTarget = this;
    m_waiting = true;
    m_waitKind = kind;
    // The sequence is read after posting, so it belongs to the request just sent.
    m_waitSequence = kind == TSentKind::Open ? Trading().LastOpenSequence() : Trading().LastCloseSequence();
    m_pages->setCurrentWidget(m_waitingPage);
    return true;
}

void TfrmOrderDlgBase::OrderReceipt(qint16 code, const TOrderReceipt &receipt)
{
    const bool openReceipt = code == trade::OpenReceipt || code == trade::OpenRefused;
    // A receipt is ours only while waiting, with the awaited sequence and the matching class: open
    // receipts for Open, any other code for Close. A waiting Close with sequence 7 ignores an open
    // receipt with sequence 7.
    const bool mine = m_waiting && Trading().ReceiptSequence() == m_waitSequence
                      && openReceipt == (m_waitKind == TSentKind::Open);
    if (!mine) {
        WriteLogFmt("%s: receipt %d for bill %s is not the one awaited", objectName().toUtf8().constData(), int(code),
                    receipt.BillId.toUtf8().constData());
        return;
    }
    // Cleared before the handler runs, so the handler can show a result page or close the dialog.
    m_waiting = false;
    OrderResultArrived(receipt);
}

void TfrmOrderDlgBase::ShowDone(const QString &text)
{
    // A result page ends the wait, so the dialog can be closed again.
    m_waiting = false;
    m_doneText->setText(text);
    m_pages->setCurrentWidget(m_donePage);
}

void TfrmOrderDlgBase::ShowFailed(const QString &text)
{
    m_waiting = false;
    m_failedText->setText(text);
    m_pages->setCurrentWidget(m_failedPage);
}

QString TfrmOrderDlgBase::RefusalText(const TOrderReceipt &receipt) const
{
    // The receipt's error number in decimal is the text key (12 gives "12"); an unknown key gives
    // the default.
    return Resources().GetText(QString(), QString::number(receipt.ResultId), QStringLiteral("交易发生未知错误."));
}

void TfrmOrderDlgBase::done(int result)
{
    // The receipt target is dropped before the base stops the tick feed and closes.
    ReleaseReceiptTarget();
    TfrmBaseDlgEx::done(result);
}

void TfrmOrderDlgBase::reject()
{
    // While the order is with the server only the waiting page's cancel closes the dialog.
    if (m_waiting)
        return;
    TfrmBaseDlgEx::reject();
}

void TfrmOrderDlgBase::closeEvent(QCloseEvent *event)
{
    // The window's close button is ignored while the order is with the server.
    if (m_waiting) {
        event->ignore();
        return;
    }
    TfrmBaseDlgEx::closeEvent(event);
}

