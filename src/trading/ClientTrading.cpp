/*
 * Client side of the trading server connection. Blocking requests go through call, which waits on
 * the channel for the answer and reports the outcome to OnRequestEnded. Opening and closing orders
 * are only posted, and the receipts the server pushes later are matched to them by per-kind
 * counters. Pushed messages arrive through dispatch, which decodes them into the shared records
 * (customer, company, products, bills, history, mails) and fires the matching notify callback. A
 * reconnect resets the order counters and logs an online customer in again.
 */
#include "ClientTrading.h"

#include "foundation/ClientConfig.h"
#include "foundation/Codec.h"
#include "foundation/Log.h"
#include "foundation/SYSResources.h"
#include "market/TickContainer.h"
#include "records/Companys.h"
#include "records/CustBills.h"
#include "records/CustFunds.h"
#include "records/Customers.h"
#include "records/Mails.h"
#include "records/Products.h"
#include "records/SYSParams.h"

#include <QCoreApplication>
#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace {
const char *const kUnknownError = "未知的错误.";
const char *const kSerializeError = "对象序列化错误";
const char *const kTradeError = "交易发生未知错误.";
} // namespace

void ApplyProxy(const TClientConfig &config, TIPClientBase &connection)
{
    connection.FirewallType = config.ProxyIs;
    connection.FirewallHost = config.ProxyHost;
    connection.FirewallPort = config.ProxyPort;
    connection.FirewallUser = config.ProxyUser;
    connection.FirewallPassword = config.ProxyPassword;
}

void ApplyProxy(const TClientConfig &config, TConnectionSettings &settings)
{
    settings.ProxyType = config.ProxyIs;
    settings.ProxyHost = config.ProxyHost;
    settings.ProxyPort = config.ProxyPort;
    settings.ProxyUser = config.ProxyUser;
    settings.ProxyPassword = config.ProxyPassword;
}

bool EncodeRequestRecord(const TCollectionItemEx &record, QByteArray &out)
{
    // The buffer starts at RequestArea bytes and is then cut to the length the writer reports. On
    // failure it is cleared, so no partial record is ever sent.
    out.resize(TClientTrading::RequestArea);
    int len = 0;
    if (!record.WriteObjectToBuf(out.data(), TClientTrading::RequestArea, len)) {
        out.clear();
        return false;
    }
    out.resize(len);
    return true;
}

// ------------------------------------------------------------------ facade

TClientTrading::TClientTrading(QObject *owner)
    : QObject(owner)
{
    m_channel.Compress = true;
    m_channel.AutoReconnect = true;
    // OnDisconnected sets m_linkLost, so only a reconnect after a loss, not a first connect, makes
    // onConnected report the link restored.
    m_channel.OnConnected = [this](TIPClientBase *, const QString &, int) { onConnected(); };
    m_channel.OnDisconnected = [this](TIPClientBase *, const QString &, int) {
        m_linkLost = true;
        if (OnLinkState)
            OnLinkState(this, false, false);
    };
    m_channel.OnMessage = [this](TIPClientTrading *, qint16 code, QByteArrayView body) { dispatch(code, body); };
}

TClientTrading::~TClientTrading() = default;

QString TClientTrading::MessageText(int id, const QString &defaultText) const
{
    // Without Resources the caller's default text is returned as is.
    return Resources ? Resources->GetMessageText(QString(), id, defaultText) : defaultText;
}

QString TClientTrading::NetworkErrorText() const
{
    return MessageText(trade::NetworkErrorId, QString::fromUtf8(trade::kNetworkErrorText));
}

void TClientTrading::notify(const TNotify &handler)
{
    // Callbacks that were never set are skipped.
    if (handler)
        handler(this);
}

bool TClientTrading::call(qint16 code, QByteArrayView body, qint16 &respCode, QByteArray &respBody)
{
    QByteArrayView view;
    const bool ok = m_channel.Request(code, body, respCode, view);
    // The answer is copied out of the view, so respBody stays valid after the next request.
    respBody = view.toByteArray();
    // A failure is reported only while the link is still up. A failure caused by a lost link is
    // reported through OnLinkState instead.
    if (OnRequestEnded && (ok || m_channel.IsConnected()))
        OnRequestEnded(this, ok);
    return ok;
}

void TClientTrading::SetActive(bool value)
{
    // A request for the state the channel already has does nothing. Otherwise the channel is
    // always stopped first, so an activation picks up the current timeout, host, port and proxy.
    if (m_channel.IsConnected() == value)
        return;
    // Cleared so that a deliberate reconnect is not reported as a restored link.
    m_linkLost = false;
    m_channel.SetActive(false);
    if (!value)
        return;
    m_channel.WaitTimeout = ResponseTimeout;
    if (Config) {
        m_channel.RemoteHost = Config->QRV_Host;
        m_channel.RemotePort = Config->Trade_Port;
        ApplyProxy(*Config, m_channel);
    }
    m_channel.SetActive(true);
}

bool TClientTrading::IsConnected() const
{
    return m_channel.IsConnected();
}

void TClientTrading::onConnected()
{
    // Orders posted on a lost link are never answered.
    m_opens.answered = m_opens.posted;
    // After answered is set equal to posted, any receipt arriving later gets sequence 0 instead of
    // being matched to an order sent before the loss.
    m_closes.answered = m_closes.posted;
    // After a reconnect the server no longer knows the session: log in again.
    bool reloggedIn = false;
    // Only a kind-1 login of a customer marked online is redone. Its outcome reaches OnLinkState
    // only when the link had been lost.
    if (LoggedInKind == 1 && Customer && Customer->bOnline == 1) {
        QString ignored;
        reloggedIn = Relogin(*Customer, ignored);
    }
    if (m_linkLost) {
        m_linkLost = false;
        if (OnLinkState)
            OnLinkState(this, true, reloggedIn);
    }
}

// ------------------------------------------------------------------ requests

bool TClientTrading::Login(TCustomerItem &customer, int &errorId)
{
    QByteArray body;
    if (!EncodeRequestRecord(customer, body)) {
        errorId = 10003;
        return false;
    }
    // Only network failures are retried, up to three attempts, so errorId ends as NetworkErrorId.
    // Any answer from the server other than LoggedIn ends the loop at once.
    for (int attempt = 0; attempt < 3; ++attempt) {
        qint16 code = 0;
        QByteArray answer;
        if (!call(trade::Login, body, code, answer)) {
            errorId = trade::NetworkErrorId;
            continue;
        }
        if (code == trade::LoggedIn) {
            errorId = 0;
            customer.bOnline = 1;
            LoggedInKind = 1;
            return true;
        }
        errorId = trade::ErrorIdFromBody(answer);
        return false;
    }
    return false;
}

bool TClientTrading::Relogin(TCustomerItem &customer, QString &msg)
{
    QByteArray body;
    if (!EncodeRequestRecord(customer, body)) {
        msg = MessageText(10003, kSerializeError);
        return false;
    }
    qint16 code = 0;
    QByteArray answer;
    if (!call(trade::Relogin, body, code, answer)) {
        msg = NetworkErrorText();
        return false;
    }
    if (code == trade::LoggedIn)
        return true;
    msg = MessageText(trade::ErrorIdFromBody(answer), QStringLiteral("帐号或密码错误，登录失败."));
    return false;
}

bool TClientTrading::decodeCustomer(QByteArrayView body, TCustomerItem &customer)
{
    // Decoded aside and copied on success, so a bad record never half-overwrites the account.
    TCustomerItem decoded;
    int used = 0;
    if (!decoded.ReadObjectFromBuf(body.data(), int(body.size()), used))
        return false;
    // bOnline is client-side state and survives the copy. RecalcAccount then rebuilds the figures
    // from the new record and the current bills.
    const int online = customer.bOnline;
    customer.Assign(decoded);
    customer.bOnline = online;
    customer.RecalcAccount(false);
    return true;
}

bool TClientTrading::decodeCompany(QByteArrayView body, TCompanyItem &company)
{
    TCompanyItem decoded;
    int used = 0;
    if (!decoded.ReadObjectFromBuf(body.data(), int(body.size()), used))
        return false;
    const int online = company.Online;
    company.Assign(decoded);
    company.Online = online;
    return true;
}

bool TClientTrading::GetCustomer(const QString &custId, TCustomerItem &customer, QString &msg)
{
    qint16 code = 0;
    QByteArray answer;
    if (!call(trade::Customer, trade::IdBody(custId), code, answer)) {
        msg = NetworkErrorText();
        return false;
    }
    // A wrong answer code and an undecodable body both give the generic unknown-error text.
    if (code != trade::Customer || !decodeCustomer(answer, customer)) {
        msg = MessageText(10001, kUnknownError);
        return false;
    }
    notify(OnCustomerUpdated);
    return true;
}

bool TClientTrading::GetCompany(const QString &compId, TCompanyItem &company, QString &msg)
{
    qint16 code = 0;
    QByteArray answer;
    if (!call(trade::Company, trade::IdBody(compId), code, answer)) {
        msg = NetworkErrorText();
        return false;
    }
    // Unlike GetCustomer, an unexpected answer code returns false and leaves msg untouched.
    if (code != trade::Company)
        return false;
    if (!decodeCompany(answer, company)) {
        msg = MessageText(10001, kUnknownError);
        return false;
    }
    notify(OnCompanyUpdated);
    return true;
}

bool TClientTrading::GetCompParams(const QString &compId, TCompParams &compParams)
{
    qint16 code = 0;
    QByteArray answer;
    // Failures here carry no message, whether from the network, the answer code or decoding.
    if (!call(trade::CompParams, trade::IdBody(compId), code, answer) || code != trade::CompParams)
        return false;
    return compParams.ReadFromBuf(answer.constData(), int(answer.size()), true, false);
}

bool TClientTrading::GetSysParams(TSYSParams &sysParams, QString &msg)
{
    qint16 code = 0;
    QByteArray answer;
    if (!call(trade::SysParams, {}, code, answer)) {
        msg = NetworkErrorText();
        return false;
    }
    // As in GetCompany, an unexpected code fails without setting msg.
    if (code != trade::SysParams)
        return false;
    if (!sysParams.ReadFromBuf(answer.constData(), int(answer.size()), true, false)) {
        msg = MessageText(10001, kUnknownError);
        return false;
    }
    return true;
}


bool TClientTrading::replaceProducts(QByteArrayView body, TProducts &products)
{
    // A body that fails to read returns false before any filtering, symbol registration or
    // notification.
    if (!products.ReadFromBuf(body.data(), int(body.size()), true, false))
        return false;
    // Anyone told of the new list sees only what the customer's company may trade, the
    // same filter as the last step of the account load.
    if (Customer && !Customer->CompId.isEmpty())
        products.FilterForCompany(Customer->CompId);
    // New product symbols are handed to the tick container so that incoming ticks can be matched
    // to them.
    if (TickContainer)
        TickContainer->AddProductSymbols(products);
    notify(OnProductsUpdated);
    return true;
}

bool TClientTrading::GetProducts(TProducts &products, QString &msg)
{
    qint16 code = 0;
    QByteArray answer;
    if (!call(trade::Products, {}, code, answer)) {
        msg = NetworkErrorText();
        return false;
    }
    if (code != trade::Products || !replaceProducts(answer, products)) {
        msg = MessageText(10001, kUnknownError);
        return false;
    }
    return true;
}

bool TClientTrading::queryList(qint16 command, const TCollectionItemEx &query, std::initializer_list<qint16> accepted,
                               TCollectionEx &list)
{
    QByteArray body;
    if (!EncodeRequestRecord(query, body))
        return false;
    qint16 code = 0;
    QByteArray answer;
    // The request fails unless the answer code is one of those listed for this query.
    if (!call(command, body, code, answer) || std::find(accepted.begin(), accepted.end(), code) == accepted.end())
        return false;
    return list.ReadFromBuf(answer.constData(), int(answer.size()), true, false);
}

bool TClientTrading::QueryBills(const TCustBill_Query &query, TCustBills &bills)
{
    // Bill queries also accept the codes used for pushed refreshes of positions and pending
    // orders.
    return queryList(trade::QueryBills, query, {trade::QueryBills, trade::ListAnswer, trade::PositionsRefresh, trade::PendingRefresh}, bills);
}

bool TClientTrading::QueryHistory(const TCustBill_Query &query, TCustHistorys &historys)
{
    return queryList(trade::QueryHistory, query, {trade::QueryHistory}, historys);
}

bool TClientTrading::QueryFunds(const TCustFund_Query &query, TCustFunds &funds)
{
    return queryList(trade::Funds, query, {trade::Funds, trade::ListAnswer}, funds);
}

bool TClientTrading::QueryFundSumms(const TCustFund_Query &query, TCustFundSumms &summs)
{
    return queryList(trade::FundSumms, query, {trade::FundSumms, trade::ListAnswer}, summs);
}

bool TClientTrading::CreateCustomer(TCustomerItem &customer, QString &msg)
{
    QByteArray body;
    if (!EncodeRequestRecord(customer, body))
        return false;
    qint16 code = 0;
    QByteArray answer;
    if (!call(trade::CreateCustomer, body, code, answer)) {
        msg = NetworkErrorText();
        return false;
    }
    // Only Accepted carries a customer record. Any other code puts the server's error id into msg.
    if (code != trade::Accepted) {
        msg = MessageText(trade::ErrorIdFromBody(answer), QStringLiteral("新建账户未知错误."));
        return false;
    }
    // The record is decoded aside, so a bad answer leaves customer unchanged.
    TCustomerItem decoded;
    int used = 0;
    if (!decoded.ReadObjectFromBuf(answer.constData(), int(answer.size()), used)) {
        msg = MessageText(10003, kSerializeError);
        return false;
    }
    customer.Assign(decoded);
    return true;
}

bool TClientTrading::ChangePassword(const QString &custId, int kind, QString &msg, const QString &newDigest)
{
    // The new digest is sent together with the id and kind.
    const QByteArray body = trade::BuildChangePassword({custId, kind, newDigest});
    qint16 code = 0;
    QByteArray answer;
    if (!call(trade::ChangePassword, body, code, answer)) {
        msg = NetworkErrorText();
        return false;
    }
    if (code == trade::Accepted) {
        // The server now takes the new digest: a re-login after a lost link must send it.
        if (Customer && kind == 0 && Customer->CustId.compare(custId, Qt::CaseInsensitive) == 0)
            Customer->password = newDigest;
        return true;
    }
    msg = MessageText(trade::ErrorIdFromBody(answer), QStringLiteral("修改密码失败"));
    return false;
}

bool TClientTrading::orderAnswer(qint16 command, const TCustBillItem &bill, QString &msg)
{
    QByteArray body;
    if (!EncodeRequestRecord(bill, body)) {
        msg = MessageText(10003, kSerializeError);
        return false;
    }
    qint16 code = 0;
    QByteArray answer;
    if (!call(command, body, code, answer)) {
        msg = NetworkErrorText();
        return false;
    }
    TOrderReceipt receipt;
    // The receipt is decoded whatever the code, so a refusal can supply its own ResultId text.
    // Success needs both Accepted and Done.
    if (!TOrderReceipt::Decode(answer, receipt)) {
        msg = MessageText(30000, kTradeError);
        return false;
    }
    if (code == trade::Accepted && receipt.Done())
        return true;
    msg = MessageText(receipt.ResultId, kTradeError);
    return false;
}

bool TClientTrading::CancelOrder(const TCustBillItem &bill, QString &msg)
{
    return orderAnswer(trade::CancelOrder, bill, msg);
}

bool TClientTrading::ModifyOrder(const TCustBillItem &bill, QString &msg)
{
    return orderAnswer(trade::ModifyOrder, bill, msg);
}

bool TClientTrading::QueryBillsFor(const QString &custId, int billState, QString &msg, TCustBills &bills)
{
    TCustBill_Query query;
    query.CustId = custId;
    query.BillState = billState;
    query.CustiType = -1;
    query.CompId.clear();
    query.subCust = 1;
    // Any query failure gives the generic unknown-error text.
    if (QueryBills(query, bills))
        return true;
    msg = MessageText(10001, kUnknownError);
    return false;
}

bool TClientTrading::QueryHistoryRange(const QString &custId, int billState, TCustHistorys &historys, double dtStart, double dtEnd)
{
    TCustBill_Query query;
    query.CustId = custId;
    query.BillState = billState;
    query.CustiType = -1;
    query.subCust = 1;
    query.dtStart = dtStart;
    query.dtEnd = dtEnd;
    return QueryHistory(query, historys);
}

// ------------------------------------------------------------------ one-way messages

bool TClientTrading::postRecord(qint16 code, const TCustBillItem &bill, QString &msg)
{
    QByteArray body;
    if (!EncodeRequestRecord(bill, body)) {
        msg = MessageText(10003, kSerializeError);
        return false;
    }
    // Posting waits for no answer. The result comes later as a pushed receipt.
    if (!m_channel.Post(code, body)) {
        msg = NetworkErrorText();
        return false;
    }
    return true;
}

bool TClientTrading::OpenOrder(const TCustBillItem &bill, QString &msg)
{
    const bool posted = postRecord(trade::OpenOrder, bill, msg);
    // The counter moves only when the post succeeded, since a receipt is expected only for an
    // order that was sent.
    m_opens.posted += posted ? 1 : 0;
    return posted;
}

bool TClientTrading::CloseOrder(const TCustBillItem &bill, QString &msg)
{
    const bool posted = postRecord(trade::CloseOrder, bill, msg);
    m_closes.posted += posted ? 1 : 0;
    return posted;
}
// Requests a refresh without waiting. No receipt is counted for it.
bool TClientTrading::RequestRefresh(const QString &custId) { return m_channel.Post(trade::RequestRefresh, trade::IdBody(custId)); }
bool TClientTrading::SendReady() { return m_channel.Post(trade::ClientReady, {}); }

// ------------------------------------------------------------------ pushed messages

void TClientTrading::dispatch(qint16 code, QByteArrayView body)
{
    const char *data = body.data();
    const int len = int(body.size());
    switch (code) {
    case trade::KickedOut:
        if (MainWindow)
            QCoreApplication::postEvent(MainWindow, new QEvent(ServerLogoutEvent));
        break;
    case trade::Customer:
        if (Customer && decodeCustomer(body, *Customer))
            notify(OnCustomerUpdated);
        break;
    case trade::Company:
        if (Company && decodeCompany(body, *Company))
            notify(OnCompanyUpdated);
        break;
    case trade::Products:
        if (Products)
            replaceProducts(body, *Products);
        break;
    case trade::SysParams:
        if (SysParams)
            SysParams->ReadFromBuf(data, len, true, false);
        break;
    case trade::PositionsChanged:
    case trade::PendingChanged: {
        TCustBills *target = code == trade::PositionsChanged ? OpenBills : PendBills;
        if (!target)
            break;
        // The update is read into a separate collection that shares the target's products and
        // parameters. A body that fails to read leaves the target unchanged.
        TCustBills incoming(target->IsPending());
        incoming.Products = target->Products;
        incoming.SYSParams = target->SYSParams;
        if (!incoming.ReadFromBuf(data, len, false, false))
            break;
        // The decoded bills are merged into the target rather than replacing it.
        target->MergeBills(incoming);
        notify(code == trade::PositionsChanged ? OnBillsUpdated : OnPendingUpdated);
        break;
    }
    case trade::PositionsRefresh:
        if (OpenBills) {
            OpenBills->ReadFromBuf(data, len, true, false);
            notify(OnBillsUpdated);
        }
        break;
    case trade::PendingRefresh:
        if (PendBills) {
            {
                TCollectionLock lock(*PendBills);
                // The list is emptied under its lock and then refilled through the PendingChanged
                // path. If the body cannot be read, the pending list stays empty.
                PendBills->Clear();
            }
            dispatch(trade::PendingChanged, body);
        }
        break;
    case trade::HistoryAdded:
    case trade::QueryHistory:
        if (History) {
            // A QueryHistory answer and a HistoryAdded push pass different third arguments to
            // ReadFromBuf.
            History->ReadFromBuf(data, len, code == trade::QueryHistory, false);
            notify(OnHistoryUpdated);
        }
        break;
    case trade::Mail:
        if (Mails) {
            Mails->ReadFromBuf(data, len, false, false);
            notify(OnMailsUpdated);
        }
        break;
    case trade::OpenReceipt:
    case trade::OpenRefused:
    case trade::CloseReceipt:
    case trade::CloseRefused: {
        // Every receipt answers the oldest order of its kind still unanswered, readable or not.
        TOrderCount &count = code == trade::OpenReceipt || code == trade::OpenRefused ? m_opens : m_closes;
        // Example: with 3 posted and 1 answered, this receipt gets sequence 2. With none
        // outstanding it gets 0. The counter moves before decoding, so an unreadable receipt still
        // uses up its order.
        const quint64 sequence = count.answered < count.posted ? ++count.answered : 0;
        TOrderReceipt receipt;
        if (ReceiptTarget && TOrderReceipt::Decode(body, receipt)) {
            // m_receiptSequence holds the sequence only while OrderReceipt runs, and is reset to 0
            // afterwards.
            m_receiptSequence = sequence;
            ReceiptTarget->OrderReceipt(code, receipt);
            m_receiptSequence = 0;
        }
        break;
    }
    case trade::Notice:
        if (OnNotice)
            OnNotice(this, body);
        break;
    default:
        // Unknown codes are ignored.
        break;
    }
}
