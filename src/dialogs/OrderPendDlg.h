#pragma once
// The pending-order dialog: one stop or limit entry order with its kind, quantity and
// price; the user changes its stop-loss and take-profit or deletes it. Each request
// waits for the server's answer.
//
// The dialog keeps the order's id and looks the order up on every use; it sends a copy
// of the order, so a refused change leaves the list as the server has it.
#include "dialogs/BaseDlgEx.h"
#include "app/OrderBuilder.h"
#include "dialogs/PriceEdit.h"

class QComboBox;
class QPushButton;
class TCustBillItem;
class TProductItem;

class TfrmOrderPendDlg : public TfrmBaseDlgEx
{
    Q_OBJECT
public:
    TfrmOrderPendDlg(TAppDM &controller, QWidget *parent = nullptr);

    // Fills the dialog for the order; false with the error "not Found Bill" when the
    // pending orders hold no such bill (or its product is unknown). ShowPendingOrder then
    // runs it modally: true when it ends with a successful change or deletion.
    bool PreparePendingOrder(const QString &billId, QString *error = nullptr);
    bool ShowPendingOrder(const QString &billId, QString *error = nullptr);

    QString BillId() const { return m_billId; }
    // The order now, looked up by id (null when it is gone).
    TCustBillItem *Order() const;
    // The checks of the stop and limit; the first failing field turns red.
    bool Validate();
    // The change request of the prepared order: a new entry price (0: kept), stop and
    // limit, after the dialog's checks (the chart's order lines send the same). False with
    // the reason in msg and the field that failed.
    bool BuildChange(double newEntry, double newStop, double newLimit, TCustBillItem &change, QString &msg,
                     TOrderField *failed = nullptr) const;
    void SubmitChange();
    void SubmitDelete();

protected:
    void Initialize() override;
    void RefreshFromTicks() override;

private:
    void buildForm();
    // The preset of an empty stop (or limit): the bound its check enforces (0: none).
    double presetFor(bool isStop) const;
    const TProductItem *product() const;

    QString m_billId;
    QString m_symbol;
    QLabel *m_account = nullptr, *m_product = nullptr, *m_typeName = nullptr, *m_kind = nullptr;
    QComboBox *m_qty = nullptr;
    QLabel *m_amount = nullptr, *m_entry = nullptr, *m_message = nullptr;
    TPriceRow m_stop, m_limit;
    QPushButton *m_change = nullptr, *m_delete = nullptr, *m_cancel = nullptr;
};
