#pragma once
// The account information dialog ("账户信息"): fourteen read-only figures of the
// customer record, kept current while quotes arrive.
#include "dialogs/BaseDlgEx.h"

#include <QLineEdit>
#include <vector>

class TfrmAccountDlgX : public TfrmBaseDlgEx
{
    Q_OBJECT
public:
    explicit TfrmAccountDlgX(TAppDM &controller, QWidget *parent = nullptr);

    // The field of a customer field name ("Balance" -> edtBalance), or null.
    QLineEdit *Field(const QString &customerField) const;
    // Writes the figures of the customer record into the fields (only changed texts).
    void FillFields();

protected:
    void TickArrived(const TTickRecord &tick) override;
    void RefreshFromTicks() override;

private:
    struct TFigure
    {
        const char *field;
        QLineEdit *edit;
    };
    std::vector<TFigure> m_figures;
};
