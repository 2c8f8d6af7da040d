#pragma once
// The trading-command facade: every business operation of the client as a command of
// the trading protocol (encode the request record, send it, check the answer's code,
// decode the answer, turn failures into message texts), and the dispatcher that applies
// what the server pushes unasked to the controller's collections.
#include "foundation/Records.h"
#include "net/ConnectionSettings.h"
#include "net/IPTrading.h"
#include "net/TradingProtocol.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <functional>
#include <initializer_list>

class TClientConfig;
class TCompParams;
class TProducts;
class TCompanyItem;
class TCustomerItem;
class TSYSParams;
class TSYSResources;
class TTickContainer;
class TCustBills;
class TCustHistorys;
class TCustFunds;
class TCustFundSumms;
class TCustBill_Query;
class TCustFund_Query;
class TCustBillItem;
class TMails;

// Implemented by the dialog that waits for the receipt of an order it sent.
class TReceiptTarget
{
public:
    virtual ~TReceiptTarget() = default;
    virtual void OrderReceipt(qint16 code, const TOrderReceipt &receipt) = 0;
};

class TClientTrading : public QObject
{
    Q_OBJECT
public:
    // Posted to MainWindow for the server's notice 108 (the account logged in elsewhere).
    static constexpr QEvent::Type ServerLogoutEvent = QEvent::Type(QEvent::User + 101);
    // Requests carry their record in an area of this size.
    static constexpr int RequestArea = 8187;

    explicit TClientTrading(QObject *owner = nullptr);
    ~TClientTrading() override;

    // --- requests that wait for an answer
    bool Login(TCustomerItem &customer, int &errorId);
    bool Relogin(TCustomerItem &customer, QString &msg);
    bool GetCustomer(const QString &custId, TCustomerItem &customer, QString &msg);
    bool GetCompany(const QString &compId, TCompanyItem &company, QString &msg);
    bool GetCompParams(const QString &compId, TCompParams &compParams);
    bool GetSysParams(TSYSParams &sysParams, QString &msg);
    bool GetProducts(TProducts &products, QString &msg);
    bool QueryBills(const TCustBill_Query &query, TCustBills &bills);
    bool QueryHistory(const TCustBill_Query &query, TCustHistorys &historys);
    bool QueryFunds(const TCustFund_Query &query, TCustFunds &funds);
    bool QueryFundSumms(const TCustFund_Query &query, TCustFundSumms &summs);
    bool CreateCustomer(TCustomerItem &customer, QString &msg);
    // On success the logged-in customer's stored digest becomes newDigest (kind 0, same
    // account), so that the automatic re-login after a lost link still gets in.
    bool ChangePassword(const QString &custId, int kind, QString &msg, const QString &newDigest);
    bool CancelOrder(const TCustBillItem &bill, QString &msg);
    bool ModifyOrder(const TCustBillItem &bill, QString &msg);
    bool QueryBillsFor(const QString &custId, int billState, QString &msg, TCustBills &bills);
    bool QueryHistoryRange(const QString &custId, int billState, TCustHistorys &historys, double dtStart, double dtEnd);

    // --- one-way messages (true when handed to the connection)
    bool OpenOrder(const TCustBillItem &bill, QString &msg);
    bool CloseOrder(const TCustBillItem &bill, QString &msg);
    bool RequestRefresh(const QString &custId);
    bool SendReady();

    // Orders posted without waiting are answered by one pushed receipt each, in the order
    // they were posted on the link: open orders (5301) by 5302 or 5303, close orders (5304)
    // by 5305 or 5306. The Last...Sequence functions number the last order of each kind
    // posted; while a receipt is handed to the ReceiptTarget, ReceiptSequence is the number
    // of the order of its kind that it answers (0 when it answers none posted on this link).
    quint64 LastOpenSequence() const { return m_opens.posted; }
    quint64 LastCloseSequence() const { return m_closes.posted; }
    quint64 ReceiptSequence() const { return m_receiptSequence; }

    // --- connection
    void SetActive(bool value);
    bool IsConnected() const;
    TIPClientTrading &Channel() { return m_channel; }

    // The text of a message id from the localized texts (the default without them).
    QString MessageText(int id, const QString &defaultText) const;
    // The text of message 10002: no connection, a failed send or no answer in time.
    QString NetworkErrorText() const;

    // Change notifications.
    using TNotify = std::function<void(TClientTrading *sender)>;
    TNotify OnCompanyUpdated, OnCustomerUpdated, OnProductsUpdated, OnBillsUpdated, OnPendingUpdated,
        OnHistoryUpdated, OnMailsUpdated;
    std::function<void(TClientTrading *sender, QByteArrayView data)> OnNotice;
    // The trading link went down (up = false) or came back (up = true, raised after the
    // automatic re-login, with its outcome in reloggedIn). Not raised by SetActive.
    std::function<void(TClientTrading *sender, bool up, bool reloggedIn)> OnLinkState;
    // A request that waits for its answer ended: answered, or timed out on a link that
    // is still open (a server that stopped answering). Not raised when the link is down.
    std::function<void(TClientTrading *sender, bool answered)> OnRequestEnded;

    int ResponseTimeout = 5000;
    // 0 before login, 1 after a customer login.
    quint8 LoggedInKind = 0;

    // References set by the controller (not owned).
    TClientConfig *Config = nullptr;
    TCompParams *CompParams = nullptr;
    TProducts *Products = nullptr;
    TCompanyItem *Company = nullptr;
    TCustomerItem *Customer = nullptr;
    TSYSParams *SysParams = nullptr;
    TSYSResources *Resources = nullptr;
    TTickContainer *TickContainer = nullptr;
    TCustBills *OpenBills = nullptr;
    TCustBills *PendBills = nullptr;
    TCustHistorys *History = nullptr;
    TMails *Mails = nullptr;
    // Receives ServerLogoutEvent.
    QPointer<QObject> MainWindow;
    // The dialog waiting for an order receipt, if any.
    TReceiptTarget *ReceiptTarget = nullptr;

private:
    // Sends a request; the answer's body is copied out. False: no connection or no answer.
    bool call(qint16 code, QByteArrayView body, qint16 &respCode, QByteArray &respBody);
    // A query whose answer, under one of the accepted codes, replaces the list's items.
    bool queryList(qint16 command, const TCollectionItemEx &query, std::initializer_list<qint16> accepted, TCollectionEx &list);
    bool orderAnswer(qint16 code, const TCustBillItem &bill, QString &msg);
    bool postRecord(qint16 code, const TCustBillItem &bill, QString &msg);
    bool decodeCustomer(QByteArrayView body, TCustomerItem &customer);
    bool decodeCompany(QByteArrayView body, TCompanyItem &company);
    bool replaceProducts(QByteArrayView body, TProducts &products);
    void dispatch(qint16 code, QByteArrayView body);
    void onConnected();
    void notify(const TNotify &handler);

    TIPClientTrading m_channel;
    bool m_linkLost = false; // the link dropped and has not come back yet
    struct TOrderCount
    {
        quint64 posted = 0, answered = 0;
    };
    TOrderCount m_opens, m_closes;
    quint64 m_receiptSequence = 0;
};

// Copies the configured proxy (type, host, port, user, password) into a connection, or
// into the settings its owner copies into it.
void ApplyProxy(const TClientConfig &config, TIPClientBase &connection);
void ApplyProxy(const TClientConfig &config, TConnectionSettings &settings);
// Encodes a record into the request area; false when it does not fit.
bool EncodeRequestRecord(const TCollectionItemEx &record, QByteArray &out);
