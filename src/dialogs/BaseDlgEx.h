#pragma once
// The modal base of the account dialogs: localizes its texts by object name, reaches the
// controller's shared objects, and follows the quote stream while it is open (from one
// second after creation until it closes).
#include "foundation/TickRecord.h"
#include "market/TickContainer.h"

#include <QDialog>
#include <QTimer>
#include <functional>

class TAppDM;
class TClientTrading;
class TCustomerItem;
class TProducts;
class TSYSResources;
class QBoxLayout;
struct TOrderReceipt;
struct TPriceBound;
enum class TOrderField;

class TfrmBaseDlgEx : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kTickFeedDelayMs = 1000;

    TfrmBaseDlgEx(TAppDM &controller, QWidget *parent = nullptr);
    ~TfrmBaseDlgEx() override;

    // Arms the one-second start timer; when it fires the dialog follows ticks.
    void StartTickFeed();
    // Stops following ticks (called when the dialog closes).
    void StopTickFeed();
    bool TickFeedSubscribed() const { return m_subscribed; }

    // The language text named name (group empty), or the default.
    QString LocalText(const QString &name, const QString &defaultText) const;

    TAppDM &Controller() const { return m_dm; }
    TSYSResources &Resources() const;
    TProducts &Products() const;
    TCustomerItem &Customer() const;
    TClientTrading &Trading() const;

    void done(int result) override;
    void reject() override;
    // True while a request that waits for its answer runs (the dialog is disabled).
    bool IsBusy() const { return m_busy; }
    // Why an order may not be sent now (empty: it may): the customer may not trade, or,
    // for a new pending order, pending orders are switched off. Asked when the order is
    // sent, as the server may have changed either since the dialog opened.
    QString TradingRefusal(bool newPendingOrder) const;
    // The message of a price outside its bound, naming the bound: "止损价须 ≤ 1.0845".
    // field: Stop, Limit or Entry (any other gives no message).
    QString BoundMessage(TOrderField field, const TPriceBound &bound, int digits) const;

protected:
    // Runs a request that waits for its answer (and dispatches events meanwhile) with the
    // dialog disabled and a busy cursor, so that it can be neither closed nor re-entered.
    // False when the dialog was destroyed during the wait.
    bool RunBlocking(const std::function<void()> &request);
    // Runs a trading request that waits for its answer (RunBlocking); the dialog closes
    // with success when the server accepts, else the information box shows the message
    // and the dialog stays. Nothing is sent while the customer may not trade.
    void RequestAndClose(const std::function<bool(TClientTrading &trading, QString &msg)> &request);
    void closeEvent(QCloseEvent *event) override;
    // Translates the dialog's captions (group: its object name) and calls Initialize;
    // the dialogs call it at the end of their construction.
    void FinishCreation();
    // Called once at creation after the texts were localized.
    virtual void Initialize();
    // Adds the row of "提交" (btnSubmit, the default button, runs submit) and "取消"
    // (btnCancel, closes without OK) at the bottom of layout.
    void AddSubmitCancelRow(QBoxLayout &layout, const std::function<void()> &submit);
    // Every tick while the feed is on (inside the tick notification: no waits, no boxes).
    // The base asks for RefreshFromTicks at the next refresh.
    virtual void TickArrived(const TTickRecord &tick);
    // What ticks change on the dialog, at most every kTickRefreshMs (empty in the base).
    virtual void RefreshFromTicks();
    // The receipt of an order this dialog sent.
    virtual void OrderResultArrived(const TOrderReceipt &result);

private:
    TAppDM &m_dm;
    TTickUpdateObserver m_observer;
    bool m_subscribed = false;
    bool m_busy = false;
    QTimer m_startTimer;
    QTimer m_refreshTimer;
};

// "%s" placeholders filled in order (the desk's texts use them).
QString FillPlaceholders(QString format, const QStringList &args);
// A price of a receipt at its product's digits (1.1950, 150.50); the shortest decimal
// text that reads back as the same number when the product is unknown.
QString ReceiptPrice(const TProducts &products, const QString &symbol, double value);
