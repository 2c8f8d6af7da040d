#pragma once
// The trading port: one session per connection, requests answered under their tag, order
// outcomes pushed as receipts, and the desk's account changes pushed to every session
// logged in to that account. Until a session has logged in it may only probe, log in or
// register; every other request is refused and never reaches an account.
#include "DealingDesk.h"
#include "ExpiringTable.h"
#include "FramedSession.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <map>

class TSendGate;
class TStateStore;
class TListener;
class QTcpSocket;

class TTradingService : public QObject
{
    Q_OBJECT
public:
    struct TLimits
    {
        // Each session's idle, frame and unsent-answer limits (its frame sizes follow its login).
        TSessionLimits session = [] {
            TSessionLimits limits;
            limits.maxUnsentBytes = 1 << 20;
            limits.kernelSendBufferBytes = TSessionLimits::kAnswerSendBufferBytes;
            return limits;
        }();
        int loginMs = 10000;               // a session must log in within this time (0: no limit)
        int maxFailedLogins = 5;           // failed logins that close a session
        int failedLoginDelayMs = 500;      // the first delay of repeated failures (it doubles)
        int registrationsPerHour = 10;     // practice accounts one address may register
    };

    TTradingService(TDealingDesk &desk, const TLimits &limits, QObject *parent = nullptr);
    ~TTradingService() override;

    void Attach(TListener &listener);
    // Every session's output waits at this gate while it holds (not owned; may be null).
    void SetGate(TSendGate *gate) { m_gate = gate; }
    // Group commit: the store's writes of one event-loop turn share one commit, and the
    // gate holds what this port sends about them until it is done. A failed commit reads
    // the accounts it touched back (memory holds what the file holds) and their clients
    // hear it. Neither is owned.
    void JoinGroupCommit(TStateStore &store, TSendGate &gate);
    int SessionCount() const { return int(m_sessions.size()); }
    // How many accounts and addresses have failed logins on record.
    int FailureEntries() const { return m_accountFailures.Size() + m_addressFailures.Size(); }
    // The accounts with a session that has told the desk it is ready (6501).
    QStringList ReadyAccounts() const;
    void CloseAll();

private:
    struct TSession
    {
        TFramedSession *link = nullptr;
        QString custId; // empty until logged in
        bool ready = false;
        int failedLogins = 0;
    };
    // Recent failed logins of an account or an address.
    struct TFailures
    {
        int count = 0;
        qint64 nextAllowedMs = 0; // a login is not checked before this time
    };
    using TFailureTable = TExpiringTable<TFailures>;

    // When a login of the key may be checked: a key without recent failures at once.
    static qint64 allowedAt(const TFailureTable &table, const QString &key, qint64 now);
    void noteFailure(TFailureTable &table, const QString &key, qint64 now);
    bool registrationAllowed(const QString &address, qint64 now);

    void accept(QTcpSocket *socket);
    TSessionLimits sessionLimits(bool loggedIn) const;
    void dispatch(TSession &session, const QByteArray &payload);
    // An answer (tag set) becomes a refusal with SystemError when the writes it tells of
    // are not kept; a push (tag 0) about them is dropped.
    void answer(TSession &session, quint32 tag, qint16 code, QByteArrayView body = {});
    // An answer that stands whether or not the writes of its turn are kept.
    void answerAlways(TSession &session, quint32 tag, qint16 code, QByteArrayView body = {});
    void refuse(TSession &session, quint32 tag, int messageId);
    void push(TSession &session, const TPushes &pushes);
    void pushToAccount(const QString &custId, const TPushes &pushes);
    void deliverMails(const QString &custId);

    void login(TSession &session, quint32 tag, qint16 code, QByteArrayView body);
    void createCustomer(TSession &session, quint32 tag, QByteArrayView body);
    void changePassword(TSession &session, TDealingDesk::TAccount &account, quint32 tag, QByteArrayView body);
    void orderCommand(TSession &session, TDealingDesk::TAccount &account, quint32 tag, qint16 code, QByteArrayView body);
    void query(TSession &session, TDealingDesk::TAccount &account, quint32 tag, qint16 code, QByteArrayView body);
    void refresh(TSession &session, TDealingDesk::TAccount &account);
public:
    // Sends every session of the accounts their account, positions and pending orders
    // afresh (after memory was read back from the file).
    void RefreshAccounts(const QSet<QString> &custIds);
private:

    TDealingDesk &m_desk;
    TLimits m_limits;
    // Failures of an account or an address, forgotten after a quiet quarter of an hour.
    TFailureTable m_accountFailures, m_addressFailures;
    TExpiringTable<std::deque<qint64>> m_registrations; // per address, times of the last hour
    TSendGate *m_gate = nullptr;
    std::map<TFramedSession *, TSession> m_sessions;
};
