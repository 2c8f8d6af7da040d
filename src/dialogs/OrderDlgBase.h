#pragma once
// The page scheme that the new-order and close dialogs share: their entry pages, then a
// waiting page while the server executes the order, and a done or failed page with the
// receipt. The dialog is the facade's receipt target from when it is shown until it
// closes, and it takes only the receipt of the order it sent, while it waits for it.
#include "dialogs/BaseDlgEx.h"
#include "trading/ClientTrading.h"

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class TCustBillItem;

class TfrmOrderDlgBase : public TfrmBaseDlgEx, public TReceiptTarget
{
    Q_OBJECT
public:
    // Which one-way command the dialog sends, and so which receipts answer it.
    enum class TSentKind { Open, Close };

    TfrmOrderDlgBase(TAppDM &controller, QWidget *parent = nullptr);
    ~TfrmOrderDlgBase() override;

    bool IsWaiting() const { return m_waiting; }
    QStackedWidget *Pages() const { return m_pages; }
    QWidget *WaitingPage() const { return m_waitingPage; }
    QWidget *DonePage() const { return m_donePage; }
    QWidget *FailedPage() const { return m_failedPage; }
    // The text of the done or failed page.
    QString ResultText() const;

    void OrderReceipt(qint16 code, const TOrderReceipt &receipt) override;
    void done(int result) override;
    void reject() override;

protected:
    // Adds the head both dialogs open with: the account, the type choice captioned
    // typeCaption, and the product widget that makeProduct creates (made after the type
    // choice, so the two keep their tab order).
    void AddHead(const QString &typeCaption, const std::function<QWidget *()> &makeProduct);
    // Adds the waiting, done and failed pages after the entry pages and puts the pages
    // into the layout (the dialogs call it once their entry pages are added).
    void FinishPages();
    void RegisterReceiptTarget();
    void ReleaseReceiptTarget();
    // Posts the order (5301) or close request (5304); the waiting page on success, else
    // the failed page with the facade's message.
    bool PostOrder(TSentKind kind, const TCustBillItem &bill);
    void ShowDone(const QString &text);
    void ShowFailed(const QString &text);
    // The page the failed page's confirmation returns to.
    virtual void ReturnToEntryPage() = 0;
    // Called when the pages change: active is true on an entry page (the dialogs lock
    // their type and product choices while an order is with the server or its result shows).
    virtual void EntryPageActive(bool active);
    // A refused receipt's text: the language text named by its error number.
    QString RefusalText(const TOrderReceipt &receipt) const;

    void closeEvent(QCloseEvent *event) override;

    QVBoxLayout *m_root = nullptr;      // the dialog's layout; the stack is its last item
    QStackedWidget *m_pages = nullptr;  // entry pages first (added by the dialogs)
    QLabel *m_account = nullptr;        // the head's account and type choice (AddHead)
    QComboBox *m_type = nullptr;

private:
    QWidget *m_waitingPage = nullptr, *m_donePage = nullptr, *m_failedPage = nullptr;
    QLabel *m_doneText = nullptr, *m_failedText = nullptr;
    bool m_waiting = false;
    quint64 m_waitSequence = 0;
    TSentKind m_waitKind = TSentKind::Open;
};
