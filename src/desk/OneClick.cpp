/*
 * Sends market orders in one click and shows the tool-bar panel that sets their lots and the
 * switch. Send checks the switch, the refusal hooks, the product and the built order, then posts
 * the order through the trading object and records a TSent with the sequence of that open. It also
 * makes itself the trading receipt target and starts a one-second timer. OrderReceipt matches each
 * receipt to its record by sequence, expire drops records left too long, and release stops the
 * timer and unregisters once nothing waits. The panel writes the chosen lots and the switch into
 * the shared TTradingTools, and Send reads them from there.
 */
#include "OneClick.h"

#include "DeskTexts.h"
#include "app/AppDM.h"
#include "app/OrderBuilder.h"
#include "app/TradingTools.h"
#include "dialogs/BaseDlgEx.h"
#include "dialogs/OrderQuantities.h"
#include "foundation/Log.h"
#include "foundation/ToolsUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

// ------------------------------------------------------------------ sender

TOneClickTrader::TOneClickTrader(TAppDM &dm, TTradingTools &tools, QObject *parent)
    : QObject(parent)
    , m_dm(dm)
    , m_tools(tools)
{
    // The timer only checks ages once a second, so an order is reported as not answered between
    // kReceiptTimeoutMs and one second after it.
    m_expiry.setInterval(1000);
    connect(&m_expiry, &QTimer::timeout, this, &TOneClickTrader::expire);
}

TOneClickTrader::~TOneClickTrader()
{
    // Clears the trading object's receipt target when it still points here, so no receipt is
    // handed to a destroyed sender.
    release();
}

QString TOneClickTrader::text(const char *key) const
{
    return DeskText(m_dm, key);
}

bool TOneClickTrader::Send(const QString &symbol, bool buy)
{
    const TProductItem *p = m_dm.Products.FindProduct(symbol);
    const QString side = SideText(m_dm, buy);
    const double lots = m_tools.OneClickLots();
    // For example, buying 1.5 lots of a known product gives the side text, "1.50" and the
    // product's name; an unknown symbol is shown as it was passed.
    const QString what = QStringList{side, FormatAmount(2, false, QString(), lots), p ? p->sName : symbol}.join(QLatin1Char(' '));
    const auto refuse = [&](const QString &reason) {
        WriteLog(QStringLiteral("one-click: %1 not sent: %2").arg(what, reason));
        emit Status(FillPlaceholders(text("OneClickRefused"), {what, reason}), true);
        return false;
    };
    // Never without the trader's consent: the switch must be on.
    QString reason = m_tools.OneClick() ? QString() : text("OneClickOff");
    // The first non-empty reason wins and later checks are not asked: the switch, then the
    // optional hook, then the controller's own refusal.
    if (reason.isEmpty() && TradingRefusal)
        reason = TradingRefusal();
    if (reason.isEmpty())
        reason = m_dm.TradingRefusal();
    if (!reason.isEmpty())
        return refuse(reason);
    // A product that is not found and one whose State is not 1 get the same refusal text.
    if (!p || p->State != 1)
        return refuse(m_dm.Resources.GetMessageText(QString(), 30005, QStringLiteral("无效的商品.")));
    // The order the new-order dialog builds for a market order without stop or limit.
    TOrderRequest request;
    request.sell = !buy;
    request.lots = lots;
    TCustBillItem order;
    BuildOrder(request, m_dm.Customer, *p, order);
    // A zero unit size or quantity, or any field ValidateOrder flags, refuses the order before
    // anything is posted.
    if (order.UnitSize <= 0 || order.Qty <= 0 || ValidateOrder(order, *p) != TOrderField::None)
        return refuse(m_dm.Resources.GetMessageText(QString(), 30007, QStringLiteral("无效的交易数量.")));
    QString msg;
    if (!m_dm.Trading.OpenOrder(order, msg))
        return refuse(msg);
    // Set after every successful post, so receipts come here even if another target held the slot;
    // release clears it only while it is still this sender.
    m_dm.Trading.ReceiptTarget = this;
    TSent sent;
    // OrderReceipt compares this sequence with the trading object's receipt sequence to find the
    // record.
    sent.sequence = m_dm.Trading.LastOpenSequence();
    sent.what = what;
    sent.symbol = p->Symbol;
    sent.since.start();
    m_sent.append(sent);
    if (!m_expiry.isActive())
        m_expiry.start();
    WriteLog(QStringLiteral("one-click: %1 sent").arg(what));
    emit Status(FillPlaceholders(text("OneClickSent"), {what}), false);
    return true;
}

void TOneClickTrader::OrderReceipt(qint16 code, const TOrderReceipt &receipt)
{
    // Only opens and refused opens concern one-click orders; other receipt codes return without a
    // log line.
    if (code != trade::OpenReceipt && code != trade::OpenRefused)
        return;
    const quint64 sequence = m_dm.Trading.ReceiptSequence();
    for (qsizetype i = 0; i < m_sent.size(); ++i) {
        if (m_sent[i].sequence != sequence)
            continue;
        // The record is removed before reporting; when it was the last one waiting, the timer
        // stops and the target is cleared.
        const TSent sent = m_sent.takeAt(i);
        if (m_sent.isEmpty())
            release();
        if (receipt.Done()) {
            WriteLog(QStringLiteral("one-click: %1 done, bill %2").arg(sent.what, receipt.BillId));
            emit Status(FillPlaceholders(text("OneClickDone"),
                                         {receipt.BillId, sent.what, ReceiptPrice(m_dm.Products, sent.symbol, receipt.Price)}),
                        false);
        } else {
            const QString reason =
                m_dm.Resources.GetText(QString(), QString::number(receipt.ResultId), QStringLiteral("交易发生未知错误."));
            WriteLog(QStringLiteral("one-click: %1 refused: %2").arg(sent.what, reason));
            emit Status(FillPlaceholders(text("OneClickRefused"), {sent.what, reason}), true);
        }
        return;
    }
    // Reached when no record has the sequence, for example a late receipt for an order already
    // reported as not answered while other orders still wait.
    WriteLogFmt("one-click: receipt %d for bill %s is not one of its orders", int(code), receipt.BillId.toUtf8().constData());
}

void TOneClickTrader::expire()
{
    // Walks backwards so that takeAt does not skip the entry after a removed one.
    for (qsizetype i = m_sent.size() - 1; i >= 0; --i) {
        if (m_sent[i].since.elapsed() < kReceiptTimeoutMs)
            continue;
        const TSent sent = m_sent.takeAt(i);
        WriteLog(QStringLiteral("one-click: %1 not answered").arg(sent.what));
        emit Status(FillPlaceholders(text("OneClickNoAnswer"), {sent.what}), true);
    }
    if (m_sent.isEmpty())
        release();
}

void TOneClickTrader::release()
{
    m_expiry.stop();
    if (m_dm.Trading.ReceiptTarget == this)
        m_dm.Trading.ReceiptTarget = nullptr;
}

// ------------------------------------------------------------------ panel

TOneClickPanel::TOneClickPanel(TAppDM &dm, TTradingTools &tools, QWidget *parent)
    : QWidget(parent)
    , m_dm(dm)
    , m_tools(tools)
{
    setObjectName(QStringLiteral("pnOneClick"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(4);
    m_lotsLabel = new QLabel(this);
    m_lotsLabel->setObjectName(QStringLiteral("lblOneClickLots"));
    m_lots = new QComboBox(this);
    m_lots->setObjectName(QStringLiteral("cmbOneClickLots"));
    m_lots->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_switch = new QCheckBox(this);
    m_switch->setObjectName(QStringLiteral("chkOneClick"));
    // On is plain to see: the trade buttons send without asking.
    m_switch->setStyleSheet(QStringLiteral("QCheckBox:checked{color:#c02818;font-weight:bold;}"));
    row->addWidget(m_lotsLabel);
    row->addWidget(m_lots);
    row->addWidget(m_switch);
    // Texts and quantities are in place before any signal is connected, and Refill stores the
    // preselected lots once.
    Translate();
    Refill();
    m_switch->setChecked(m_tools.OneClick());
    connect(m_lots, &QComboBox::currentIndexChanged, this, &TOneClickPanel::lotsChosen);
    connect(m_switch, &QCheckBox::clicked, this, [this](bool on) { SwitchOn(on); });
    // Keeps the box in step when the shared state changes elsewhere. The comparison leaves an
    // unchanged box alone.
    connect(&m_tools, &TTradingTools::OneClickChanged, this, [this](bool on) {
        if (m_switch->isChecked() != on)
            m_switch->setChecked(on);
    });
}

void TOneClickPanel::Translate()
{
    m_lotsLabel->setText(DeskText(m_dm, "OneClickLots"));
    m_switch->setText(DeskText(m_dm, "OneClickSwitch"));
    const QString tip = DeskText(m_dm, "OneClickTip");
    m_switch->setToolTip(tip);
    m_lots->setToolTip(tip);
}

void TOneClickPanel::Refill()
{
    const double unitLots = m_dm.Customer.UnitLots();
    const QVector<int> entries = BaseQuantityEntries(m_dm.Company.QtyList);
    // Keeps the quantity chosen while it is still offered; the account's default first.
    int preselect = m_dm.Customer.DefaultQty;
    if (m_tools.OneClickLots() > 0 && unitLots > 0) {
        const int chosen = QtyFromLots(m_tools.OneClickLots(), unitLots);
        if (entries.contains(chosen))
            preselect = chosen;
    }
    {
        // The change signal is blocked while the box is refilled, so lotsChosen does not run for
        // passing indexes; the call after the block stores the final choice once.
        const QSignalBlocker block(m_lots);
        FillQuantityBox(*m_lots, entries, unitLots, preselect);
    }
    lotsChosen();
}

void TOneClickPanel::lotsChosen()
{
    m_tools.SetOneClickLots(ChosenLots(*m_lots));
}

bool TOneClickPanel::SwitchOn(bool on)
{
    // The question comes only when switching on without consent given. Switching off, or on again
    // after consent, skips it.
    if (on && !m_tools.OneClickConsented()) {
        // Not shown as on while the trader is asked whether it may be.
        m_switch->setChecked(false);
        // The panel's window is the parent of the question; when the trader declines, both the box
        // and the shared state stay off.
        if (!AskYesNo(static_cast<QWidget *>(window()), DeskText(m_dm, "OneClickWarning"))) {
            m_switch->setChecked(false);
            return false;
        }
        m_tools.SetOneClickConsented();
    }
    m_switch->setChecked(on);
    m_tools.SetOneClick(on);
    WriteLog(on ? QStringLiteral("one-click trading on") : QStringLiteral("one-click trading off"));
    return on;
}
