#pragma once
// The report period dialog ("客户报表"): the account, and a start and an end date.
#include "dialogs/BaseDlgEx.h"

class QDateEdit;
class QLineEdit;

class TfrmAccountRpt : public TfrmBaseDlgEx
{
    Q_OBJECT
public:
    explicit TfrmAccountRpt(TAppDM &controller, QWidget *parent = nullptr);

    // Shows the dialog modally; true with the two dates (day numbers at 00:00) when it
    // closes with "提交".
    bool SelectPeriod(double &start, double &end);

    QDateEdit *StartPicker() const { return m_start; }
    QDateEdit *EndPicker() const { return m_end; }
    // "提交": closes with OK when the end is not before the start.
    void Submit();

private:
    QLineEdit *m_account = nullptr;
    QLineEdit *m_name = nullptr;
    QDateEdit *m_start = nullptr;
    QDateEdit *m_end = nullptr;
};
