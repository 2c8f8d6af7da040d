#pragma once
// The fund dialog ("客户出入金"). The operator's deposit and withdrawal page handles money,
// so it opens in the system browser, which shows the address and the site's certificate;
// the dialog says so, shows the address (to copy when no browser could be started) and
// can open it again.
#include "dialogs/BaseDlgEx.h"

class QLabel;
class QLineEdit;

class TfrmCustFundInOut : public TfrmBaseDlgEx
{
    Q_OBJECT
public:
    explicit TfrmCustFundInOut(TAppDM &controller, QWidget *parent = nullptr);

    // Opens the web page url (http or https only) in the system browser and shows the
    // dialog modally until the user closes it. False at once, with a message, for an
    // address that is not a web address.
    bool ShowFundPage(const QString &url);
    // Opens the page without showing the dialog; the dialog's texts follow the outcome.
    bool OpenPage(const QString &url);

    QString Address() const;
    QLabel *State() const { return m_state; }

private:
    QLabel *m_state = nullptr;
    QLineEdit *m_address = nullptr;
};

// A fund or custody page address with the account in it: every literal "%s" becomes the
// upper-case, percent-encoded account id; nothing else in the address is interpreted.
QString FundPageAddress(const QString &address, const QString &custId);
