#pragma once
// The new-order dialog: a market order or a pending (stop or limit entry) order for one
// product, a side, a quantity and optionally a stop and a limit. Prices are checked
// against the product's bounds when the order is submitted; the order is then sent and
// the dialog waits for its receipt.
#include "dialogs/OrderDlgBase.h"
#include "dialogs/PriceEdit.h"
#include "grids/GridEvents.h"
#include "records/CustBills.h"

#include <functional>

class QButtonGroup;
class QComboBox;
class QGridLayout;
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
    void RefreshFromTicks() override;
    void OrderResultArrived(const TOrderReceipt &result) override;
    void ReturnToEntryPage() override;
    void EntryPageActive(bool active) override;

private:
    void buildPages();
    void prepare(const QString &symbol, TTradeType side, bool pending);
    void selectSymbol(const QString &symbol);
    void showProduct();
    void updateBounds();
    void updateAmounts();
    void updateSubmit();
    void marketSideChanged();
    void pendingSideChanged();
    void pendingTypeChanged();
    void presetEntry();
    // The kind box shows the kind the entry price gives against the market (the kind
    // that is sent); choosing a kind moves the entry to that kind's side instead.
    void showPendingKind(double entry);
    // A new product: every price is preset from its own market, nothing is carried over.
    void resetPrices();
    void clearErrors();
    void showMessage(const QString &text);
    void lockToMarket(bool locked);
    // The product chosen now, looked up by symbol each time (null: none).
    const TProductItem *product() const;
    bool marketSell() const;
    bool pendingSell() const;
    bool pendingIsStop() const;

    // The widgets both entry pages have.
    struct TOrderPage
    {
        QWidget *page = nullptr;
        QPushButton *sell = nullptr, *buy = nullptr;
        QButtonGroup *side = nullptr;
        QLabel *bid = nullptr, *ask = nullptr;
        QComboBox *qty = nullptr;
        QLabel *amount = nullptr;
        TPriceRow stop, limit;
        QLabel *message = nullptr;
        QPushButton *submit = nullptr;
    };
    // Builds an entry page; extraRows adds the page's own rows after the sides and
    // returns the next free row.
    void buildOrderPage(TOrderPage &page, const QString &name, const QString &submitText,
                        const std::function<int(QGridLayout &, int)> &extraRows);

    QComboBox *m_product = nullptr;
    TOrderPage m_market, m_pend;
    // The pending page's own: order kind and entry price.
    QComboBox *m_pendType = nullptr;
    TPriceEdit *m_pendPrice = nullptr;
    QLabel *m_pendPriceHint = nullptr;

    TCustBillItem m_order;
    // The product whose market the price fields were preset from (or typed for).
    QString m_pricesFor;
};
