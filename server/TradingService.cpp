#include "TradingService.h"

#include "FramedSession.h"
#include "Listener.h"
#include "PeerText.h"
#include "net/TradingProtocol.h"

#include "foundation/Log.h"
#include "net/Framing.h"
#include "records/PriceMath.h"

#include <QTcpSocket>
#include <algorithm>

using namespace trade;

namespace {

// Before login a peer may only probe, log in or register: small records. After login the
// largest real request is a few KiB; the limits leave ample room without letting a frame
// inflate to anything that could hurt the desk.
constexpr qsizetype kMaxPayloadBeforeLogin = 16 * 1024;
constexpr qsizetype kMaxPendingBeforeLogin = 64 * 1024;
constexpr qsizetype kMaxPayloadAfterLogin = 1024 * 1024;
constexpr qsizetype kMaxPendingAfterLogin = 1024 * 1024;

bool sameId(const QString &a, const QString &b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// A period end given as a bare date covers that whole day; 0 means open-ended.
bool inPeriod(double t, double start, double end)
{
    if (start != 0 && t < start)
        return false;
    if (end != 0) {
        const double last = end == std::floor(end) ? end + 1 : end;
        if (t >= last)
            return false;
    }
    return true;
}

} // namespace

TTradingService::TTradingService(TDealingDesk &desk, const TTimeouts &timeouts, QObject *parent)
    : QObject(parent), m_desk(desk), m_timeouts(timeouts)
{
    connect(&m_desk, &TDealingDesk::AccountPushes, this, &TTradingService::pushToAccount);
    // Queued: a mail written while an event is handled follows that event's pushes.
    connect(&m_desk, &TDealingDesk::MailsWaiting, this, &TTradingService::deliverMails, Qt::QueuedConnection);
}

TTradingService::~TTradingService()
{
    CloseAll();
}

void TTradingService::Attach(TListener &listener)
{
    connect(&listener, &TListener::Accepted, this, &TTradingService::accept);
}

void TTradingService::CloseAll()
{
    for (auto &[link, session] : m_sessions)
        link->Dismiss(this);
    m_sessions.clear();
}

void TTradingService::accept(QTcpSocket *socket)
{
    auto *link = new TFramedSession(socket, QStringLiteral("trade"),
                                    {kMaxPendingBeforeLogin, kMaxPayloadBeforeLogin, m_timeouts.idleMs}, this);
    m_sessions[link].link = link;
    link->SetGate(m_gate);
    if (m_timeouts.loginMs > 0)
        link->SetDeadline(m_timeouts.loginMs, QStringLiteral("no login within %1 s, closing the link").arg(m_timeouts.loginMs / 1000.0));
    WriteLog(QStringLiteral("trade %1: connected").arg(link->PeerText()));
    connect(link, &TFramedSession::PayloadReceived, this, [this, link](const QByteArray &payload) {
        const auto it = m_sessions.find(link);
        if (it != m_sessions.end())
            dispatch(it->second, payload);
    });
    connect(link, &TFramedSession::Closed, this, [this, link] {
        const auto it = m_sessions.find(link);
        if (it == m_sessions.end())
            return;
        WriteLog(QStringLiteral("trade %1: disconnected%2")
                     .arg(link->PeerText(), it->second.custId.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(it->second.custId)));
        m_sessions.erase(it);
        link->deleteLater();
    });
}

void TTradingService::answer(TSession &session, quint32 tag, qint16 code, QByteArrayView body)
{
    session.link->SendPayload(BuildTradingPayload(tag, code, body),
                              tag != 0 ? BuildTradingPayload(tag, Failed, ErrorBody(SystemError)) : QByteArray());
}

void TTradingService::answerAlways(TSession &session, quint32 tag, qint16 code, QByteArrayView body)
{
    const QByteArray payload = BuildTradingPayload(tag, code, body);
    session.link->SendPayload(payload, payload);
}

void TTradingService::refuse(TSession &session, quint32 tag, int messageId)
{
    answer(session, tag, Failed, ErrorBody(messageId));
}

void TTradingService::push(TSession &session, const TPushes &pushes)
{
    for (const TPush &p : pushes)
        answer(session, 0, p.code, p.body);
}

void TTradingService::pushToAccount(const QString &custId, const TPushes &pushes)
{
    for (auto &[link, session] : m_sessions)
        if (!session.custId.isEmpty() && sameId(session.custId, custId))
            push(session, pushes);
}

QStringList TTradingService::ReadyAccounts() const
{
    QStringList ids;
    for (const auto &[link, session] : m_sessions)
        if (session.ready && !session.custId.isEmpty() && !ids.contains(session.custId, Qt::CaseInsensitive))
            ids << session.custId;
    return ids;
}

void TTradingService::deliverMails(const QString &custId)
{
    for (auto &[link, session] : m_sessions) {
        if (session.ready && sameId(session.custId, custId)) {
            if (TDealingDesk::TAccount *account = m_desk.FindAccount(custId))
                push(session, m_desk.TakeUndeliveredMails(*account));
            return;
        }
    }
}

void TTradingService::dispatch(TSession &session, const QByteArray &payload)
{
    TTradingPacket packet;
    if (!SplitTradingPayload(payload, packet)) {
        session.link->DropFrame(payload.size(), QStringLiteral("shorter than the request header"));
        return;
    }
    const quint32 tag = packet.tag;
    const QByteArrayView body = packet.body;
    switch (packet.code) {
    case Probe:
        answerAlways(session, tag, Probe);
        return;
    case Login:
    case Relogin:
        login(session, tag, packet.code, body);
        return;
    case CreateCustomer:
        createCustomer(session, tag, body);
        return;
    default:
        break;
    }

    TDealingDesk::TAccount *account = session.custId.isEmpty() ? nullptr : m_desk.FindAccount(session.custId);
    if (!account) {
        WriteLog(QStringLiteral("trade %1: command %2 before login refused").arg(session.link->PeerText()).arg(packet.code));
        if (tag != 0)
            refuse(session, tag, InvalidAccount);
        return;
    }
    switch (packet.code) {
    case trade::Customer:
        if (!sameId(IdFromBody(body), account->customer.CustId))
            return refuse(session, tag, InvalidAccount);
        answer(session, tag, trade::Customer, m_desk.CustomerRecord(*account).Encode());
        return;
    case Company: {
        const QString compId = IdFromBody(body);
        const TCompanyItem *company = m_desk.FindCompany(compId);
        // An account sees the root company and its own, nothing of other members.
        if (!company || !(sameId(compId, QStringLiteral("root")) || sameId(compId, account->customer.CompId)))
            return refuse(session, tag, Refused);
        TCompanyItem shown;
        shown.Assign(*company);
        shown.Password.clear();
        answer(session, tag, Company, shown.Encode());
        return;
    }
    case CompParams: {
        const QString compId = IdFromBody(body);
        if (!sameId(compId, account->customer.CompId))
            return refuse(session, tag, Refused);
        QList<const TCollectionItemEx *> params;
        for (const TCompParamItem *p : m_desk.CompParams())
            if (sameId(p->CompId, compId))
                params.append(p);
        answer(session, tag, CompParams, EncodeRecords(params));
        return;
    }
    case SysParams:
        answer(session, tag, SysParams, m_desk.Params().Encode());
        return;
    case Products:
        answer(session, tag, Products, m_desk.Products().Encode());
        return;
    case QueryBills:
    case QueryHistory:
    case Funds:
    case FundSumms:
        query(session, *account, tag, packet.code, body);
        return;
    case trade::ChangePassword:
        changePassword(session, *account, tag, body);
        return;
    case trade::CancelOrder:
    case trade::ModifyOrder:
    case OpenOrder:
    case trade::CloseOrder:
        orderCommand(session, *account, tag, packet.code, body);
        return;
    case trade::RequestRefresh:
        if (!sameId(IdFromBody(body), account->customer.CustId)) {
            WriteLog(QStringLiteral("trade %1: refresh of another account refused").arg(session.link->PeerText()));
            return;
        }
        refresh(session, *account);
        return;
    case ClientReady:
        session.ready = true;
        push(session, m_desk.TakeUndeliveredMails(*account));
        return;
    default:
        WriteLog(QStringLiteral("trade %1: unknown command %2").arg(session.link->PeerText()).arg(packet.code));
        if (tag != 0)
            refuse(session, tag, UnknownTradeType);
        return;
    }
}

void TTradingService::login(TSession &session, quint32 tag, qint16 code, QByteArrayView body)
{
    TCustomerItem request;
    if (!DecodeRecord(body, request)) {
        WriteLog(QStringLiteral("trade %1: login record does not decode").arg(session.link->PeerText()));
        return refuse(session, tag, 10003);
    }
    TDealingDesk::TAccount *account = nullptr;
    const quint16 id = m_desk.CheckLogin(request, &account);
    if (id != NoError) {
        WriteLog(QStringLiteral("trade %1: login of %2 refused (%3)").arg(session.link->PeerText(), PeerText(request.CustId.trimmed())).arg(id));
        return refuse(session, tag, id);
    }
    const QString custId = account->customer.CustId;
    // One session per account: a session elsewhere is told and logged out.
    for (auto &[link, other] : m_sessions) {
        if (&other == &session || !sameId(other.custId, custId))
            continue;
        WriteLog(QStringLiteral("trade %1: %2 logged in elsewhere, session ended").arg(link->PeerText(), custId));
        answerAlways(other, 0, KickedOut);
        other.custId.clear();
        other.ready = false;
    }
    account->customer.IPLogin = session.link->Socket()->peerAddress().toString();
    session.link->ClearDeadline();
    session.link->SetLimits({kMaxPendingAfterLogin, kMaxPayloadAfterLogin, m_timeouts.idleMs});
    session.custId = custId;
    session.ready = false;
    WriteLog(QStringLiteral("trade %1: %2 %3").arg(session.link->PeerText(), custId,
                                                   code == Relogin ? QStringLiteral("logged in again") : QStringLiteral("logged in")));
    // The session is logged in whether or not the login time is written.
    answerAlways(session, tag, LoggedIn);
}

void TTradingService::createCustomer(TSession &session, quint32 tag, QByteArrayView body)
{
    TCustomerItem request, created;
    if (!DecodeRecord(body, request))
        return refuse(session, tag, 10003);
    const quint16 id = m_desk.CreatePracticeAccount(request, created);
    if (id != NoError) {
        WriteLog(QStringLiteral("trade %1: registration refused (%2)").arg(session.link->PeerText()).arg(id));
        return refuse(session, tag, id);
    }
    WriteLog(QStringLiteral("trade %1: registered practice account %2").arg(session.link->PeerText(), created.CustId));
    answer(session, tag, Accepted, created.Encode());
}

void TTradingService::changePassword(TSession &session, TDealingDesk::TAccount &account, quint32 tag, QByteArrayView body)
{
    TChangePasswordRequest request;
    if (!ParseChangePassword(body, request) || request.kind != 0 || !sameId(request.custId, account.customer.CustId)) {
        WriteLog(QStringLiteral("trade %1: password change refused").arg(session.link->PeerText()));
        return refuse(session, tag, PasswordNotChanged);
    }
    const quint16 id = m_desk.ChangePassword(account, request.digest);
    if (id != NoError)
        return refuse(session, tag, id);
    answer(session, tag, Accepted);
}

void TTradingService::orderCommand(TSession &session, TDealingDesk::TAccount &account, quint32 tag, qint16 code,
                                   QByteArrayView body)
{
    const bool opening = code == OpenOrder;
    const bool closing = code == trade::CloseOrder;
    TCustBillItem bill;
    TDeskResult result;
    if (!DecodeRecord(body, bill)) {
        WriteLog(QStringLiteral("trade %1: order record of command %2 does not decode").arg(session.link->PeerText()).arg(code));
        result.resultId = InvalidOrder;
    } else if (opening) {
        result = m_desk.OpenOrder(account, bill);
    } else if (closing) {
        result = m_desk.CloseOrder(account, bill);
    } else if (code == trade::ModifyOrder) {
        result = m_desk.ModifyOrder(account, bill);
    } else {
        result = m_desk.CancelOrder(account, bill);
    }
    // A refusal names the bill the request was about.
    const QString named = result.billId.isEmpty() ? (closing ? bill.RefBillId : bill.BillId) : result.billId;
    const QByteArray receipt = BuildReceipt(named, result.price,
                                            result.Done() ? kStatusDone : kStatusRefused, result.resultId);
    // Should the writes of the command not be kept, it is refused with SystemError
    // instead; a new bill's number is not named then, it does not exist.
    const QByteArray notKept = BuildReceipt(opening ? QString() : (closing ? bill.RefBillId : bill.BillId), 0,
                                            kStatusRefused, SystemError);
    quint32 answerTag = tag;
    qint16 answerCode = Accepted, notKeptCode = Accepted;
    if (opening || closing) {
        // One-way commands: the receipt is pushed, then what changed.
        answerTag = 0;
        answerCode = opening ? (result.Done() ? OpenReceipt : OpenRefused) : (result.Done() ? CloseReceipt : CloseRefused);
        notKeptCode = opening ? OpenRefused : CloseRefused;
    }
    session.link->SendPayload(BuildTradingPayload(answerTag, answerCode, receipt),
                              BuildTradingPayload(answerTag, notKeptCode, notKept));
    pushToAccount(account.customer.CustId, result.pushes);
}

void TTradingService::query(TSession &session, TDealingDesk::TAccount &account, quint32 tag, qint16 code, QByteArrayView body)
{
    QList<const TCollectionItemEx *> records;
    if (code == QueryBills || code == QueryHistory) {
        TCustBill_Query q;
        if (!DecodeRecord(body, q))
            return refuse(session, tag, 10003);
        if (!sameId(q.CustId, account.customer.CustId))
            return refuse(session, tag, InvalidAccount);
        const QString symbol = q.Symbol.trimmed();
        if (code == QueryBills) {
            auto take = [&](const TCustBills &list) {
                for (const TCustBillItem *b : list)
                    if (symbol.isEmpty() || sameId(b->Symbol, symbol))
                        records.append(b);
            };
            if (q.BillState == 1 || q.BillState == -1)
                take(account.open);
            if (q.BillState == 2 || q.BillState == -1)
                take(account.pending);
        } else {
            for (const TCustHistoryItem *h : account.history)
                if (inPeriod(h->CLOSEDT, q.dtStart, q.dtEnd) && (symbol.isEmpty() || sameId(h->SYMBOL, symbol)))
                    records.append(h);
        }
        return answer(session, tag, code, EncodeRecords(records));
    }

    TCustFund_Query q;
    if (!DecodeRecord(body, q))
        return refuse(session, tag, 10003);
    if (!sameId(q.CustId, account.customer.CustId))
        return refuse(session, tag, InvalidAccount);
    if (code == Funds) {
        const QString kind = q.stype.trimmed();
        for (const TCustFundItem *f : account.funds)
            if (inPeriod(f->DTLOG, q.dtStart, q.dtEnd) && (kind.isEmpty() || sameId(f->FUNDTYPE, kind)))
                records.append(f);
        return answer(session, tag, code, EncodeRecords(records));
    }

    // One summary of the period: balance at its start and end, totals per fund kind.
    const TCustomerItem now = m_desk.CustomerRecord(account);
    TCustFundSummItem s;
    s.CustId = now.CustId;
    s.custname = now.FirstName;
    s.compid = now.CompId;
    if (const TCompanyItem *company = m_desk.FindCompany(now.CompId))
        s.CompName = company->CName;
    s.iCustId = now.iCustId;
    s.Sale = now.Sale;
    s.dtStart = q.dtStart;
    s.dtEnd = q.dtEnd;
    s.Balance = now.Balance;
    s.Equity = now.Equity;
    s.usedMrg = now.usedMrg;
    s.MTMpl = now.MTMpl;
    bool started = false;
    for (const TCustFundItem *f : account.funds) {
        if (q.dtStart != 0 && f->DTLOG < q.dtStart) {
            s.Balance_Start = s.Balance_End = f->LASTAMOUNT;
            continue;
        }
        if (!inPeriod(f->DTLOG, q.dtStart, q.dtEnd))
            continue;
        if (!started) {
            s.Balance_Start = f->BEFAMOUNT;
            started = true;
        }
        s.Balance_End = f->LASTAMOUNT;
        const double amount = f->AMOUNT;
        const QString kind = f->FUNDTYPE.trimmed().toUpper();
        double *total = kind == QLatin1String("DP") ? &s.Amount_DP
                      : kind == QLatin1String("WH") ? &s.Amount_WH
                      : kind == QLatin1String("PL") ? &s.Amount_PL
                      : kind == QLatin1String("PF") ? &s.Amount_PF
                      : kind == QLatin1String("CF") ? &s.Amount_CF
                      : kind == QLatin1String("FC") ? &s.Amount_FC
                      : kind == QLatin1String("AD") ? &s.Amount_AD
                      : kind == QLatin1String("DV") ? &s.Amount_DV
                                                    : nullptr;
        if (total)
            *total = RoundTo(*total + amount, 2);
    }
    for (const TCustHistoryItem *h : account.history) {
        if (!inPeriod(h->CLOSEDT, q.dtStart, q.dtEnd))
            continue;
        s.HBillNum += 1;
        s.HBillQty += h->QTY;
        s.HBillAmount += h->AMOUNT;
    }
    answer(session, tag, code, s.Encode());
}

void TTradingService::RefreshAccounts(const QSet<QString> &custIds)
{
    for (auto &[link, session] : m_sessions) {
        if (session.custId.isEmpty() || !custIds.contains(session.custId.toUpper()))
            continue;
        if (TDealingDesk::TAccount *account = m_desk.FindAccount(session.custId))
            refresh(session, *account);
    }
}

void TTradingService::refresh(TSession &session, TDealingDesk::TAccount &account)
{
    push(session, {m_desk.CustomerPush(account),
                   {PositionsRefresh, account.open.Encode()},
                   {PendingRefresh, account.pending.Encode()}});
}
