#pragma once
// The registration dialog: the user's details for a new practice account. The fields are
// checked in turn (the first failing one turns its label red), a registration server is
// chosen, and the account is created on it (command 303); the new id and password (the
// id) are shown. Every request waits with the dialog disabled.
#include "dialogs/BaseDlgEx.h"

class QLabel;
class QLineEdit;
class QPushButton;
class TClientTrading;

class TfrmCustRegister : public TfrmBaseDlgEx
{
    Q_OBJECT
public:
    explicit TfrmCustRegister(TAppDM &controller, QWidget *parent = nullptr);

    // Shows the dialog modally with the facade that creates the account; true with the
    // new id when an account was created.
    bool ShowRegister(TClientTrading &facade, QString &custId);
    // The submit button.
    void Submit();
    QString NewCustId() const { return m_newCustId; }
    // Escape closes like the close button, with the OK result (not while a request waits).
    void reject() override;

private:
    void buildForm();

    TClientTrading *m_facade = nullptr;
    QString m_newCustId;
    struct TField
    {
        QLabel *label;
        QLineEdit *edit;
    };
    TField m_name{}, m_idCard{}, m_area{}, m_tel{}, m_mobile{}, m_email{}, m_address{}, m_account{}, m_password{};
    QPushButton *m_submit = nullptr;
};
