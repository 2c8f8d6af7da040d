#pragma once
// The dealing desk: accounts, their open positions, pending orders, closed trades, fund
// movements and mails, and the rules that change them. Market orders fill at the current
// price; pending orders fill when the price reaches them; stops and limits close their
// positions; an account whose risk ratio falls below the forced-liquidation level is
// closed out. Every change is written to the state store before anyone is told of it,
// and reported as pushes (code and body) for the account's sessions.
#include "Credentials.h"
#include "DemoSeed.h"
#include "StateStore.h"

#include "records/Companys.h"
#include "records/CustBills.h"
#include "records/CustFunds.h"
#include "records/Customers.h"
#include "records/Mails.h"
#include "records/Products.h"
#include "records/SYSParams.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <map>
#include <memory>

struct TPush
{
    qint16 code = 0;
    QByteArray body;
};
using TPushes = QList<TPush>;

// The outcome of an order command: the receipt's fields and what the account is told after.
struct TDeskResult
{
    quint16 resultId = 0; // 0 when carried out, else the message id of the refusal
    QString billId;
    double price = 0;
    TPushes pushes;
    bool Done() const { return resultId == 0; }
};

class TDealingDesk : public QObject
{
    Q_OBJECT
public:
    struct TAccount
    {
        TCustomerItem customer;
        TPasswordVerifier verifier;
        TCustBills open{false};
        TCustBills pending{true};
        TCustHistorys history;
        TCustFunds funds;
        TMails mails;
    };

    explicit TDealingDesk(QObject *parent = nullptr);
    ~TDealingDesk() override;

    // Takes the seed and the open store; creates the seeded accounts missing from the
    // store and loads everything it holds.
    bool Load(TDemoSeed &seed, TStateStore &store, QString *error);

    // Reads the accounts back from the store, dropping what memory holds of them (after a
    // failed commit, so that memory holds what the file holds); an account the file does
    // not hold is forgotten.
    void ReloadAccounts(const QSet<QString> &custIds);

    const TSYSParams &Params() const { return m_params; }
    TProducts &Products() { return m_products; }
    const TCompParams &CompParams() const { return m_compParams; }
    const TCompanyItem *FindCompany(const QString &compId) const;
    TAccount *FindAccount(const QString &custId);

    // Login check: the message id of the refusal, or 0.
    quint16 CheckLogin(const TCustomerItem &request, TAccount **account);
    // Registers a practice account from a registration record; 0 or a message id.
    quint16 CreatePracticeAccount(const TCustomerItem &request, TCustomerItem &created);
    quint16 ChangePassword(TAccount &account, const QString &digest);

    // The account's customer record with its figures valued at the current prices.
    TCustomerItem CustomerRecord(TAccount &account);
    TPush CustomerPush(TAccount &account);

    TDeskResult OpenOrder(TAccount &account, const TCustBillItem &order);
    TDeskResult CloseOrder(TAccount &account, const TCustBillItem &request);
    TDeskResult ModifyOrder(TAccount &account, const TCustBillItem &request);
    TDeskResult CancelOrder(TAccount &account, const TCustBillItem &request);

    // Mails of the account not yet delivered; marks them delivered.
    TPushes TakeUndeliveredMails(TAccount &account);
    // Stores a mail for each of the accounts (every account when custIds is empty); it
    // reaches a client at once when it is ready, else when it next reports ready.
    void SendMail(const TMailItem &mail, const QStringList &custIds = {});

    // Applies one feed tick: prices, position values, pending fills, stop and limit
    // triggers, forced liquidation. What accounts must hear comes out of AccountPushes.
    void ApplyTick(const TTickRecord &tick);

    // The local clock as the wire's date-time (days since 30 December 1899).
    static double NowDateTime();

signals:
    void AccountPushes(const QString &custId, const TPushes &pushes);
    // New mails wait for the account (delivered by TakeUndeliveredMails).
    void MailsWaiting(const QString &custId);

private:
    // Reads the accounts of the store (only owner's, when given) into memory.
    bool loadAccounts(const QString &owner, QString *failure);
    // Points the account's lists at the products and parameters of the desk.
    void attach(TAccount &account);
    TProductItem *tradableProduct(const TAccount &account, const QString &symbol, quint16 &resultId) const;
    int unitSizeOf(const TAccount &account, const TProductItem &product) const;
    double freeMargin(TAccount &account);
    QString nextBillId(const TAccount &account);
    int nextRowId(const QString &counter);
    void saveCustomer(TAccount &account);
    void saveBill(const TCustBillItem &bill);
    void addFund(TAccount &account, const QString &kind, double amount, const TCustBillItem *bill, const QString &des);
    void addMail(TAccount &account, const TMailItem &mail);
    TAccount &createAccount(const TCustomerItem &customer, const QString &digest);
    // Closes qty of a position at price; the history record and pushes go to out.
    void closePosition(TAccount &account, TCustBillItem &position, int qty, double price, const QString &reason,
                       TDeskResult &out);
    void fillPending(TAccount &account, TCustBillItem &order, double price, TPushes &pushes);
    void removePending(TAccount &account, const QString &billId, int state, TPushes &pushes);
    void applyTickTo(TAccount &account, const TTickRecord &tick, const QString &symbol);

    TSYSParams m_params;
    TCompParams m_compParams;
    TProducts m_products;
    std::vector<TCompanyItem> m_companies;
    std::map<QString, std::unique_ptr<TAccount>> m_accounts; // upper-case CustId
    TStateStore *m_store = nullptr;
    QString m_newAccountCompany;
    double m_newAccountBalance = 0;
    int m_newAccountLeverage = 100;
    int m_priceTolerancePips = 20;
    int m_maxOrderQty = 1000;
    QString m_deskName;
    std::vector<TMailItem> m_welcomeMails; // mails for every new account
};

// Bodies of pushes: the records of one list or one record.
QByteArray EncodeRecords(const QList<const TCollectionItemEx *> &records);
