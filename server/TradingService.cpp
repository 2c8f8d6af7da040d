/*
 * Serves the trading port. Sockets accepted by a TListener become TFramedSession links kept in
 * m_sessions. Each payload is split into tag, code and body, then dispatched: probe, login and
 * registration are open to anyone, and every other command needs the account the session logged
 * into. Each answer is sent with an alternative for when the state store's commit fails. While the
 * gate holds, a failed commit swaps the answer for that alternative, and the touched accounts are
 * reloaded and refreshed. Per-account and per-address failure tables slow down repeated failed
 * logins, and a per-address table limits registrations.
 */
#include "TradingService.h"

#include "FramedSession.h"
#include "Listener.h"
#include "PeerText.h"
#include "SendGate.h"
#include "StateStore.h"
#include "net/TradingProtocol.h"

#include "foundation/Log.h"
#include "net/Framing.h"
#include "records/PriceMath.h"

#include <QTcpSocket>
#include <QTimer>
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
    // Ids match after trimming and ignoring case, so " ab12" and "AB12" are the same account.
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// A period end given as a bare date covers that whole day; 0 means open-ended.
bool inPeriod(double t, double start, double end)
{
    if (start != 0 && t < start)
        return false;
    if (end != 0) {
        // For example, end 45000 is a bare date, so the last excluded time is 45001 and 45000.5
        // still counts. An end of 45000.5 excludes times from 45000.5 on.
        const double last = end == std::floor(end) ? end + 1 : end;
        if (t >= last)
            return false;
    }
    return true;
}

} // namespace

namespace {
// Failures of an account or address quiet for this long are forgotten.
constexpr qint64 kFailuresKeptMs = 15 * 60 * 1000;
// Failures that cost nothing: a person may mistype twice.
constexpr int kFreeFailures = 2;
// The delay doubles with each further failure, up to this many times the first one.
constexpr int kMaxDelayFactor = 16;
constexpr qint64 kHourMs = 60 * 60 * 1000;
// Passed as a limit to each of the three tables below.
constexpr int kMaxTracked = 4096;
// A full table of failures or registrations is swept of quiet entries at most this often.
constexpr qint64 kSweepEveryMs = 5000;
} // namespace

TTradingService::TTradingService(TDealingDesk &desk, const TLimits &limits, QObject *parent)
    : QObject(parent), m_desk(desk), m_limits(limits), m_accountFailures(kFailuresKeptMs, kMaxTracked, kSweepEveryMs),
      m_addressFailures(kFailuresKeptMs, kMaxTracked, kSweepEveryMs), m_registrations(kHourMs, kMaxTracked, kSweepEveryMs)
{
    connect(&m_desk, &TDealingDesk::AccountPushes, this, &TTradingService::pushToAccount);
    // Queued: a mail written while an event is handled follows that event's pushes.
    connect(&m_desk, &TDealingDesk::MailsWaiting, this, &TTradingService::deliverMails, Qt::QueuedConnection);
}

void TTradingService::JoinGroupCommit(TStateStore &store, TSendGate &gate)
{
    SetGate(&gate);
    // Once the store leaves writes waiting, the gate holds every frame sent after them. On a
    // failed commit, the gate reloads the touched accounts from the file and pushes fresh state to
    // their sessions, so clients see what was kept. Both callbacks keep references, so store and
    // gate must outlive this service or its use of them.
    store.SetBatching(true, [&gate] { gate.Hold(); });
    gate.SetOnNotKept([this, &store] {
        const QSet<QString> touched = store.TakeTouchedOwners();
        m_desk.ReloadAccounts(touched);
        RefreshAccounts(touched);
    });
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
    auto *link = new TFramedSession(socket, QStringLiteral("trade"), sessionLimits(false), this);
    // Sessions are keyed by their link. The link gets the gate so that its frames wait for the
    // commit like every other answer.
    m_sessions[link].link = link;
    link->SetGate(m_gate);
    if (m_limits.loginMs > 0)
        link->SetDeadline(m_limits.loginMs, QStringLiteral("no login within %1 s, closing the link").arg(m_limits.loginMs / 1000.0));
    link->Log(QStringLiteral("connected"));
    connect(link, &TFramedSession::PayloadReceived, this, [this, link](const QByteArray &payload) {
        // The session is looked up on every frame, because a login elsewhere or a close may have
        // changed or erased it.
        const auto it = m_sessions.find(link);
        if (it != m_sessions.end())
            dispatch(it->second, payload);
    });
    connect(link, &TFramedSession::Closed, this, [this, link] {
        const auto it = m_sessions.find(link);
        if (it == m_sessions.end())
            return;
        link->Log(QStringLiteral("disconnected%1").arg(it->second.custId.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(it->second.custId)));
        m_sessions.erase(it);
        // The link is deleted later because this runs inside its own Closed signal.
        link->deleteLater();
    });
}

TSessionLimits TTradingService::sessionLimits(bool loggedIn) const
{
    TSessionLimits limits = m_limits.session;
    // Only the two sizes depend on login; every other limit comes from the options.
    limits.maxPendingBytes = loggedIn ? kMaxPendingAfterLogin : kMaxPendingBeforeLogin;
    limits.maxPayloadBytes = loggedIn ? kMaxPayloadAfterLogin : kMaxPayloadBeforeLogin;
    return limits;
}

void TTradingService::answer(TSession &session, quint32 tag, qint16 code, QByteArrayView body)
{
    // A request (tag not 0) that cannot be kept gets a SystemError refusal in place of its answer.
    // A push (tag 0) gets an empty alternative.
    session.link->SendPayload(BuildTradingPayload(tag, code, body),
                              tag != 0 ? BuildTradingPayload(tag, Failed, ErrorBody(SystemError)) : QByteArray());
}

void TTradingService::answerAlways(TSession &session, quint32 tag, qint16 code, QByteArrayView body)
{
    const QByteArray payload = BuildTradingPayload(tag, code, body);
    // The same payload goes either way, for answers that tell of no write: probe, login and
    // kick-out.
    session.link->SendPayload(payload, payload);
}

void TTradingService::refuse(TSession &session, quint32 tag, int messageId)
{
    // A refusal is itself replaced by a SystemError refusal when the commit fails.
    answer(session, tag, Failed, ErrorBody(messageId));
}

void TTradingService::push(TSession &session, const TPushes &pushes)
{
    for (const TPush &p : pushes)
        answer(session, 0, p.code, p.body);
}

void TTradingService::pushToAccount(const QString &custId, const TPushes &pushes)
{
    // Sessions kicked out by a later login have an empty id and get no pushes.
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
        // Only the first ready session of the account gets the mails. Mails of an account with no
        // ready session stay undelivered until ClientReady takes them.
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

    // A session that was logged out by a login elsewhere has an empty id and lands here like one
    // that never logged in.
    TDealingDesk::TAccount *account = session.custId.isEmpty() ? nullptr : m_desk.FindAccount(session.custId);
    if (!account) {
        // Refused, and counted: a link that keeps sending them is closed.
        if (tag != 0)
            refuse(session, tag, InvalidAccount);
        session.link->DropFrame(payload.size(), QStringLiteral("command %1 before login refused").arg(packet.code));
        return;
    }
    switch (packet.code) {
    case trade::Customer:
        // Each account may read only its own record.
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
        // The copy is sent without the company's password.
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
        // A refresh of another account is logged but gets no answer.
        if (!sameId(IdFromBody(body), account->customer.CustId)) {
            session.link->Log(QStringLiteral("refresh of another account refused"));
            return;
        }
        refresh(session, *account);
        return;
    case ClientReady:
        // Mails are pushed only to ready sessions, so ClientReady sends any backlog now.
        session.ready = true;
        push(session, m_desk.TakeUndeliveredMails(*account));
        return;
    default:
        // Only a request with a tag waits for an answer; every unknown command is counted by
        // DropFrame.
        if (tag != 0)
            refuse(session, tag, UnknownTradeType);
        session.link->DropFrame(payload.size(), QStringLiteral("unknown command %1").arg(packet.code));
        return;
    }
}

qint64 TTradingService::allowedAt(const TFailureTable &table, const QString &key, qint64 now)
{
    const TFailures *f = table.Find(key, now);
    // A key with no record, or one forgotten after kFailuresKeptMs, gives 0, which never makes a
    // login wait.
    return f ? f->nextAllowedMs : 0;
}

void TTradingService::noteFailure(TFailureTable &table, const QString &key, qint64 now)
{
    // A full table of recent failures tracks no further key until some are forgotten.
    TFailures *f = table.Note(key, now);
    if (!f)
        return;
    ++f->count;
    // For example, with failedLoginDelayMs 1000: the third failure gives 1 s, the fourth 2 s, the
    // fifth 4 s, the seventh 16 s, and the eighth is capped at 16 s. The inner min keeps the shift
    // small however high the count climbs.
    const int beyond = f->count - kFreeFailures;
    if (beyond > 0 && m_limits.failedLoginDelayMs > 0)
        f->nextAllowedMs = now + qint64(m_limits.failedLoginDelayMs) * std::min(kMaxDelayFactor, 1 << std::min(beyond - 1, 10));
}

void TTradingService::login(TSession &session, quint32 tag, qint16 code, QByteArrayView body)
{
    TCustomerItem request;
    if (!DecodeRecord(body, request)) {
        session.link->Log(QStringLiteral("login record does not decode"));
        return refuse(session, tag, 10003);
    }
    const QString address = session.link->Address();
    // Failures of one account are counted under its trimmed, upper-case id, whatever case the
    // client sends.
    const QString accountKey = request.CustId.trimmed().toUpper();
    const qint64 now = TPeerLog::NowMs();
    // After repeated failures of the account or the address, a login waits its turn
    // (and the link is not read meanwhile): guessing slows down, the owner gets in.
    const qint64 waitUntil = std::max(allowedAt(m_accountFailures, accountKey, now),
                                      allowedAt(m_addressFailures, address, now));
    if (waitUntil > now) {
        TFramedSession *link = session.link;
        link->PauseInput();
        // The body is copied into the timer, because the view points into a payload that is gone
        // by then. The QPointer and the session lookup cover a link closed while waiting.
        QTimer::singleShot(int(waitUntil - now), this, [this, link = QPointer<TFramedSession>(link), tag, code,
                                                        bytes = body.toByteArray()] {
            if (!link)
                return;
            const auto it = m_sessions.find(link.data());
            if (it == m_sessions.end())
                return;
            // Resuming only queues the next read: should the login wait again (or close
            // the link), it pauses the input before the frames behind it are handled.
            link->ResumeInput();
            login(it->second, tag, code, bytes);
        });
        return;
    }
    TDealingDesk::TAccount *account = nullptr;
    const quint16 id = m_desk.CheckLogin(request, &account);
    if (id != NoError) {
        session.link->Log(QStringLiteral("login of %1 refused (%2)").arg(PeerText(request.CustId.trimmed())).arg(id));
        // Both outcomes count against the address, but only a wrong password counts against the
        // account, so an unknown id adds no account entry.
        if (id == WrongPassword || id == AccountUnknown) {
            noteFailure(m_addressFailures, address, now);
            if (id == WrongPassword)
                noteFailure(m_accountFailures, accountKey, now);
        }
        refuse(session, tag, id);
        if (m_limits.maxFailedLogins > 0 && ++session.failedLogins >= m_limits.maxFailedLogins) {
            session.link->Log(QStringLiteral("%1 failed logins, closing the link").arg(session.failedLogins));
            // After the refusal has left (queued behind the gate's release, if it holds).
            QTimer::singleShot(0, session.link, &TFramedSession::Close);
            // Pausing the input stops the frames already behind this login from being handled
            // before the close.
            session.link->PauseInput();
        }
        return;
    }
    // A login that succeeds clears the account's failures and its address's: people
    // behind one address are not kept waiting for someone else's slips.
    m_accountFailures.Remove(accountKey);
    m_addressFailures.Remove(address);
    const QString custId = account->customer.CustId;
    // One session per account: a session elsewhere is told and logged out.
    for (auto &[link, other] : m_sessions) {
        if (&other == &session || !sameId(other.custId, custId))
            continue;
        link->Log(QStringLiteral("%1 logged in elsewhere, session ended").arg(custId));
        // The kick-out tells of no write, so it goes out even if the commit fails.
        answerAlways(other, 0, KickedOut);
        other.custId.clear();
        other.ready = false;
    }
    account->customer.IPLogin = address;
    session.link->ClearDeadline();
    // The deadline is lifted and the larger after-login limits apply. The session stays not ready,
    // and gets no mails, until ClientReady.
    session.link->SetLimits(sessionLimits(true));
    session.custId = custId;
    session.ready = false;
    session.failedLogins = 0;
    session.link->Log(QStringLiteral("%1 %2").arg(custId, code == Relogin ? QStringLiteral("logged in again") : QStringLiteral("logged in")));
    // The session is logged in whether or not the login time is written.
    answerAlways(session, tag, LoggedIn);
}

bool TTradingService::registrationAllowed(const QString &address, qint64 now)
{
    if (m_limits.registrationsPerHour <= 0)
        return true;
    // A full table (as many addresses registering within the hour as it holds) refuses.
    std::deque<qint64> *tracked = m_registrations.Note(address, now);
    if (!tracked)
        return false;
    std::deque<qint64> &times = *tracked;
    // This is a sliding hour per address. For example, with a limit of 3 and registrations at 0,
    // 10 and 20 minutes, a fourth at 30 is refused; at 61 minutes the first has aged out and one
    // more is allowed.
    while (!times.empty() && now - times.front() > kHourMs)
        times.pop_front();
    if (int(times.size()) >= m_limits.registrationsPerHour)
        return false;
    times.push_back(now);
    return true;
}

void TTradingService::createCustomer(TSession &session, quint32 tag, QByteArrayView body)
{
    TCustomerItem request, created;
    // A record that does not decode is refused before the rate check, so it uses none of the
    // address's quota.
    if (!DecodeRecord(body, request))
        return refuse(session, tag, 10003);
    if (!registrationAllowed(session.link->Address(), TPeerLog::NowMs())) {
        session.link->Log(QStringLiteral("registration refused: %1 this hour from this address").arg(m_limits.registrationsPerHour));
        return refuse(session, tag, Refused);
    }
    const quint16 id = m_desk.CreatePracticeAccount(request, created);
    if (id != NoError) {
        session.link->Log(QStringLiteral("registration refused (%1)").arg(id));
        return refuse(session, tag, id);
    }
    session.link->Log(QStringLiteral("registered practice account %1").arg(created.CustId));
    answer(session, tag, Accepted, created.Encode());
}

void TTradingService::changePassword(TSession &session, TDealingDesk::TAccount &account, quint32 tag, QByteArrayView body)
{
    TChangePasswordRequest request;
    // Only kind 0, and only for the logged-in account, is accepted.
    if (!ParseChangePassword(body, request) || request.kind != 0 || !sameId(request.custId, account.customer.CustId)) {
        session.link->Log(QStringLiteral("password change refused"));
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
        session.link->Log(QStringLiteral("order record of command %1 does not decode").arg(code));
        // A record that does not decode becomes a refusal carrying InvalidOrder, answered like any
        // refusal from the desk.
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
        // Cancel and modify answer the request's tag with Accepted either way; the receipt's
        // status says whether they were done.
        answerCode = opening ? (result.Done() ? OpenReceipt : OpenRefused) : (result.Done() ? CloseReceipt : CloseRefused);
        notKeptCode = opening ? OpenRefused : CloseRefused;
    }
    session.link->SendPayload(BuildTradingPayload(answerTag, answerCode, receipt),
                              BuildTradingPayload(answerTag, notKeptCode, notKept));
    // The changes go to every session of the account. They pass through the gate after the
    // receipt, in the same order.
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
            // BillState 1 selects open bills, 2 pending ones, and -1 both; any other value selects
            // none.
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
        // Each movement before the period sets both balances to its after amount, so the last one
        // before the start gives the opening balance when no movement falls in the period.
        if (q.dtStart != 0 && f->DTLOG < q.dtStart) {
            s.Balance_Start = s.Balance_End = f->LASTAMOUNT;
            continue;
        }
        if (!inPeriod(f->DTLOG, q.dtStart, q.dtEnd))
            continue;
        // The first movement in the period sets the opening balance from its before amount. For
        // example, movements with before and after amounts of 100→150 and 150→120 give a start of
        // 100 and an end of 120.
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
        // A kind outside the eight codes still moves the closing balance but adds to no total.
        // Each total is rounded to 2 places after every addition.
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
        // The ids given are upper-case (as TakeTouchedOwners returns them), so the session's id is
        // upper-cased to match.
        if (session.custId.isEmpty() || !custIds.contains(session.custId.toUpper()))
            continue;
        if (TDealingDesk::TAccount *account = m_desk.FindAccount(session.custId))
            refresh(session, *account);
    }
}

void TTradingService::refresh(TSession &session, TDealingDesk::TAccount &account)
{
    // The refresh pushes the customer record, then the open positions, then the pending orders.
    push(session, {m_desk.CustomerPush(account),
                   {PositionsRefresh, account.open.Encode()},
                   {PendingRefresh, account.pending.Encode()}});
}
