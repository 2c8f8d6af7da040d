#pragma once
// The new-order dialog: a market order or a pending (stop or limit entry) order for one
// product, a side, a quantity and optionally a stop and a limit. Prices are checked
// against the product's bounds when the order is submitted; the order is then sent and
// the dialog waits for its receipt.
#include "dialogs/OrderDlgBase.h"
#include "dialogs/PriceEdit.h"
#include "grids/GridEvents.h"
#include "records/CustBills.h"

class QButtonGroup;
class QComboBox;
class TProductItem;

class TfrmOrderNewDlg : public TfrmOrderDlgBase
{
    Q_OBJECT
public:
    TfrmOrderNewDlg(TAppDM &controller, QWidget *parent = nullptr);

    // Prepares the market (or pending) page for symbol and side (ttAll: the user
    // chooses) and takes the receipts; the Show variants then run the dialog modally and
    // are true when it ends with the done page's confirmation.
    void PrepareMarketOrder(const QString &symbol, TTradeType side);
    void PreparePendingOrder(const QString &symbol, TTradeType side);
    bool ShowMarketOrder(const QString &symbol, TTradeType side);
    bool ShowPendingOrder(const QString &symbol, TTradeType side);

    // The order built by the last submission.
    const TCustBillItem &Order() const { return m_order; }
    // The symbol chosen now (empty when no product can be traded).
    QString SelectedSymbol() const;
    bool IsPendingPage() const;
    // Fills the order from the visible page; false (with a message) when the quantity
    // or the product's unit size is zero.
    bool BuildOrder(QString &message);
    // The checks of the visible page's prices; the first failing field turns red.
    bool ValidateOrder();
    // Builds, checks and sends (the submit buttons).
    void SubmitOrder();

protected:
    void Initialize() override;
    void TickArrived(const TTickRecord &tick) override;
    void OrderResultArrived(const TOrderReceipt &result) override;
    void ReturnToEntryPage() override;
    void EntryPageActive(bool active) override;

private:
    void buildPages();
    void selectSymbol(const QString &symbol);
    void showProduct();
    void updateBounds();
    void refreshPrices();
    void updateAmounts();
    void updateSubmit();
    void marketSideChanged();
    void pendingSideChanged();
    void pendingTypeChanged();
    void presetEntry();
    void clearErrors();
    void showMessage(const QString &text);
    void lockToMarket(bool locked);
    // The product chosen now, looked up by symbol each time (null: none).
    const TProductItem *product() const;
    bool marketSell() const;
    bool pendingSell() const;
    bool pendingIsStop() const;

    QComboBox *m_type = nullptr;
    QComboBox *m_product = nullptr;
    QLabel *m_account = nullptr;
    QWidget *m_marketPage = nullptr, *m_pendingPage = nullptr;
    // Market page.
    QPushButton *m_marketSellBtn = nullptr, *m_marketBuyBtn = nullptr;
    QButtonGroup *m_marketSide = nullptr;
    QLabel *m_marketBid = nullptr, *m_marketAsk = nullptr;
    QComboBox *m_marketQty = nullptr;
    QLabel *m_marketAmount = nullptr;
    TPriceRow m_marketStop, m_marketLimit;
    QLabel *m_marketMessage = nullptr;
    QPushButton *m_marketSubmit = nullptr;
    // Pending page.
    QPushButton *m_pendSellBtn = nullptr, *m_pendBuyBtn = nullptr;
    QButtonGroup *m_pendSide = nullptr;
    QLabel *m_pendBid = nullptr, *m_pendAsk = nullptr;
    QComboBox *m_pendType = nullptr;
    TPriceEdit *m_pendPrice = nullptr;
    QLabel *m_pendPriceHint = nullptr;
    QComboBox *m_pendQty = nullptr;
    QLabel *m_pendAmount = nullptr;
    TPriceRow m_pendStop, m_pendLimit;
    QLabel *m_pendMessage = nullptr;
    QPushButton *m_pendSubmit = nullptr;

    QTimer m_refresh; // coalesces tick updates to one per display frame
    TCustBillItem m_order;
};
