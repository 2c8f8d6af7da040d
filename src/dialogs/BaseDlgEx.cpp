/*
 * Implements the modal base dialog that the account dialogs derive from. Two single-shot timers
 * drive the quote feed: StartTickFeed arms the start timer, whose timeout installs the observer
 * callback and adds it to the controller's tick container. Each tick then only starts the refresh
 * timer, so a burst of ticks becomes one RefreshFromTicks call. StopTickFeed, reached from done
 * and the destructor, undoes the subscription. RunBlocking brackets a request that waits for its
 * answer with m_busy, a disabled dialog and a wait cursor; reject and closeEvent refuse to close
 * while m_busy is set.
 */
#include "BaseDlgEx.h"

#include "app/AppDM.h"
#include "app/OrderBuilder.h"
#include "foundation/ToolsUtils.h"
#include "grids/GridEvents.h"
#include "records/Products.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <algorithm>

TfrmBaseDlgEx::TfrmBaseDlgEx(TAppDM &controller, QWidget *parent)
    : QDialog(parent)
    , m_dm(controller)
{
    setModal(true);
    m_startTimer.setSingleShot(true);
    m_startTimer.setInterval(kTickFeedDelayMs);
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(kTickRefreshMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] { RefreshFromTicks(); });
    connect(&m_startTimer, &QTimer::timeout, this, [this] {
        // A second StartTickFeed before StopTickFeed fires the timer again; this check keeps the
        // observer from being added to the container twice.
        if (m_subscribed)
            return;
        // The callback is set before AddFollower so that the first notification already has a
        // target.
        m_observer.OnTick = [this](TTickUpdateObserver &, const TTickRecord &tick) { TickArrived(tick); };
        m_dm.TickContainer.AddFollower(&m_observer);
        m_subscribed = true;
    });
}

TfrmBaseDlgEx::~TfrmBaseDlgEx()
{
    // The container keeps a pointer to m_observer, a member that dies with the dialog, so it is
    // removed here as well as in done.
    StopTickFeed();
}

void TfrmBaseDlgEx::FinishCreation()
{
    m_dm.Resources.TranslateForm(this, objectName());
    Initialize();
}

void TfrmBaseDlgEx::StartTickFeed()
{
    m_startTimer.start();
}

void TfrmBaseDlgEx::StopTickFeed()
{
    m_startTimer.stop();
    if (!m_subscribed)
        return;
    m_observer.OnTick = nullptr;
    m_dm.TickContainer.RemoveFollower(&m_observer);
    m_subscribed = false;
}

void TfrmBaseDlgEx::done(int result)
{
    StopTickFeed();
    QDialog::done(result);
}

void TfrmBaseDlgEx::reject()
{
    if (!m_busy)
        QDialog::reject();
}

void TfrmBaseDlgEx::closeEvent(QCloseEvent *event)
{
    if (m_busy) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

bool TfrmBaseDlgEx::RunBlocking(const std::function<void()> &request)
{
    // If the request's event dispatching deletes the dialog, the QPointer becomes null and no
    // member is touched afterwards.
    QPointer<TfrmBaseDlgEx> self(this);
    m_busy = true;
    setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    request();
    // The override cursor is application-wide, so it is restored before the check, even when the
    // dialog is gone.
    QApplication::restoreOverrideCursor();
    if (!self)
        return false;
    m_busy = false;
    setEnabled(true);
    return true;
}

QString TfrmBaseDlgEx::LocalText(const QString &name, const QString &defaultText) const
{
    return m_dm.Resources.GetText(QString(), name, defaultText);
}

QString TfrmBaseDlgEx::TradingRefusal(bool newPendingOrder) const
{
    // The controller's own refusal comes first; the pending-order switch is asked only for a new
    // pending order.
    if (const QString refusal = m_dm.TradingRefusal(); !refusal.isEmpty())
        return refusal;
    if (newPendingOrder && !m_dm.PendingOrdersAllowed())
        return LocalText(QStringLiteral("PendingOrdersDisabled"), QStringLiteral("委托交易已停用。"));
    return QString();
}

TSYSResources &TfrmBaseDlgEx::Resources() const { return m_dm.Resources; }
TProducts &TfrmBaseDlgEx::Products() const { return m_dm.Products; }
TCustomerItem &TfrmBaseDlgEx::Customer() const { return m_dm.Customer; }
TClientTrading &TfrmBaseDlgEx::Trading() const { return m_dm.Trading; }

void TfrmBaseDlgEx::Initialize() {}

void TfrmBaseDlgEx::AddSubmitCancelRow(QBoxLayout &layout, const std::function<void()> &submit)
{
    auto *buttons = new QHBoxLayout;
    auto *ok = new QPushButton(QStringLiteral("提交"), this);
    ok->setObjectName(QStringLiteral("btnSubmit"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout.addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, submit);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}
void TfrmBaseDlgEx::TickArrived(const TTickRecord &)
{
    // While the timer runs, further ticks are absorbed: ticks at 0, 50 and 120 ms give one
    // refresh, kTickRefreshMs after the first.
    if (!m_refreshTimer.isActive())
        m_refreshTimer.start();
}

void TfrmBaseDlgEx::RefreshFromTicks() {}

void TfrmBaseDlgEx::RequestAndClose(const std::function<bool(TClientTrading &, QString &)> &request)
{
    bool ok = false;
    // The refusal is checked before anything blocks; ok stays false and nothing is sent.
    QString msg = TradingRefusal(false);
    if (!msg.isEmpty()) {
        ShowInfo(static_cast<QWidget *>(this), msg);
        return;
    }
    TClientTrading &trading = Trading();
    // The lambda writes ok and msg by reference; the request fills msg when it fails. A false
    // return means the dialog was destroyed, so nothing more may be done with it.
    if (!RunBlocking([&] { ok = request(trading, msg); }))
        return;
    if (ok)
        accept();
    else
        ShowInfo(static_cast<QWidget *>(this), msg);
}
void TfrmBaseDlgEx::OrderResultArrived(const TOrderReceipt &) {}

QString TfrmBaseDlgEx::BoundMessage(TOrderField field, const TPriceBound &bound, int digits) const
{
    const char *key = nullptr, *text = nullptr;
    switch (field) {
    case TOrderField::Stop:
        key = "StopMustBe", text = "止损价须 %s";
        break;
    case TOrderField::Limit:
        key = "LimitMustBe", text = "止盈价须 %s";
        break;
    case TOrderField::Entry:
        key = "EntryMustBe", text = "委托价须 %s";
        break;
    // These fields have no bound message, and callers get an empty string.
    case TOrderField::None:
    case TOrderField::Quantity:
        return QString();
    }
    // A minimum bound is prefixed with "≥ " and a maximum with "≤ ", followed by the price
    // formatted to digits.
    const QString limit = (bound.IsMinimum ? QStringLiteral("≥ ") : QStringLiteral("≤ ")) + FormatPrice(digits, false, QString(), bound.Bound);
    return FillPlaceholders(LocalText(QLatin1String(key), QString::fromUtf8(text)), {limit});
}

QString FillPlaceholders(QString format, const QStringList &args)
{
    qsizetype from = 0;
    for (const QString &arg : args) {
        const qsizetype at = format.indexOf(QLatin1String("%s"), from);
        if (at < 0)
            break;
        format.replace(at, 2, arg);
        // The search resumes after the inserted text, so a "%s" inside an argument is not filled
        // by the next one: "a %s b %s" with {"%s", "x"} gives "a %s b x". Surplus arguments are
        // ignored, and missing ones leave "%s".
        from = at + arg.size();
    }
    return format;
}

QString ReceiptPrice(const TProducts &products, const QString &symbol, double value)
{
    if (const TProductItem *product = products.FindProduct(symbol.trimmed()))
        return QString::number(value, 'f', std::clamp(product->Digit, 0, 8));
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}
