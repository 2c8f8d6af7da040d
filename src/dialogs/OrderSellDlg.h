#pragma once
// The close and stop-limit dialog for one open position: its close page closes all or
// part of the position at the market; its stop-limit page sets, changes or removes the
// position's stop-loss and take-profit.
//
// The dialog keeps the position's id, never the record: it looks the position up in the
// open-position list on every use, so a position closed meanwhile (by the server, a
// stop, another window) is never used once it is gone.
#include "dialogs/OrderDlgBase.h"
#include "dialogs/PriceEdit.h"
#include "records/CustBills.h"

class QComboBox;
class TProductItem;

class TfrmOrderSellDlg : public TfrmOrderDlgBase
{
    Q_OBJECT
public:
    TfrmOrderSellDlg(TAppDM &controller, QWidget *parent = nullptr);

    // Prepares the close (or stop-limit) page for the position and takes the receipts;
    // false when the open positions hold no such bill or its product is unknown. The
    // Show variants then run the dialog modally and are true when it ends with success.
    bool PrepareClose(const QString &billId, int mode = 0);
    bool PrepareStopLimit(const QString &billId);
    bool ShowClose(const QString &billId, int mode = 0);
    bool ShowStopLimit(const QString &billId);

    QString BillId() const { return m_billId; }
    bool IsStopLimitPage() const;
    // The close request built by the last close submission.
    const TCustBillItem &CloseRequest() const { return m_request; }
    // The position now, looked up by id (null when it is gone).
    TCustBillItem *Position() const;

    void SubmitClose();
    void SubmitStopLimit();
    // The change request that sets the prepared position's stop and limit, after the
    // stop-limit page's checks (the chart's order lines send the same). False with the
    // reason in msg and the failed field, or with msg empty when nothing would change.
    enum class TStopLimitField { None, Stop, Limit };
    bool BuildStopLimitChange(double newStop, double newLimit, TCustBillItem &change, QString &msg,
                              TStopLimitField *failed = nullptr) const;

protected:
    void Initialize() override;
    void RefreshFromTicks() override;
    void OrderResultArrived(const TOrderReceipt &result) override;
    void ReturnToEntryPage() override;
    void EntryPageActive(bool active) override;

private:
    bool prepare(const QString &billId, int mode, bool stopLimit);
    void buildPages();
    void fillFromPosition(const TCustBillItem &position, const TProductItem &product);
    void updateRanges(const TCustBillItem &position, const TProductItem &product);
    // The preset of an empty stop (or limit): the bound its check enforces (0: none).
    double presetFor(bool isStop) const;
    void clearErrors();
    void showMessage(const QString &text);
    const TProductItem *product() const;

    QString m_billId;
    QString m_symbol;
    int m_mode = 0;
    bool m_goneShown = false;
    QLabel *m_product = nullptr;
    QWidget *m_closePage = nullptr, *m_stopLimitPage = nullptr;
    QLabel *m_closeSide = nullptr, *m_slSide = nullptr;
    QComboBox *m_closeQty = nullptr, *m_slQty = nullptr;
    QLabel *m_closeAmount = nullptr;
    QLabel *m_closePrice = nullptr, *m_slPrice = nullptr;
    QLabel *m_closeOpenAmount = nullptr, *m_slOpenAmount = nullptr;
    QLabel *m_openPrice = nullptr, *m_profit = nullptr, *m_billLabel = nullptr;
    QLabel *m_closeMessage = nullptr, *m_slMessage = nullptr;
    QPushButton *m_closeSubmit = nullptr, *m_slSubmit = nullptr;
    TPriceRow m_stop, m_limit;
    TCustBillItem m_request;
    TCustBillItem m_closedPosition; // the position as it was when the close was sent
};
