#pragma once
// The desk's state in one SQLite file: accounts (record and password verifier), bills,
// closed trades, fund movements, mails, counters and last prices. Records are stored as
// their wire encoding, so the file holds exactly what the desk sends. Every statement
// binds its values; nothing from a peer is ever spliced into SQL text.
#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TCollectionItemEx;
class QSqlQuery;

class TStateStore
{
public:
    enum class TTable { Customers, Bills, History, Funds, Mails };

    TStateStore();
    ~TStateStore();
    TStateStore(const TStateStore &) = delete;
    TStateStore &operator=(const TStateStore &) = delete;

    // Opens (creating when needed) the file and its tables.
    bool Open(const QString &fileName, QString *error);
    void Close();
    bool IsOpen() const;

    // Group commit: while on, the outermost transaction's end does not commit; the writes
    // of every operation wait in one open transaction until CommitBatch. onBatchOpened is
    // called when the first such writes wait, so the owner can arrange the commit (and
    // hold back whatever must not leave before it).
    void SetBatching(bool on, std::function<void()> onBatchOpened = {});
    // Commits the writes waiting since the last commit; true when nothing failed. When a
    // write or the commit fails, every write since the last commit is rolled back: the
    // file then holds what it held before them (see TakeTouchedOwners).
    bool CommitBatch();
    // The accounts (owners) written since the last commit, upper-case; clears the set.
    // After a failed commit these are the accounts whose memory is ahead of the file.
    QSet<QString> TakeTouchedOwners();
    bool BatchOpen() const { return m_batchOpen; }
    // Makes the next count commits fail as on a full disk (their writes are rolled back):
    // how the tests show what the desk does when its state cannot be written.
    void FailNextCommits(int count) { m_failCommits = count; }

    // Groups the writes of one operation; nested scopes join the outer one.
    class TTransaction
    {
    public:
        explicit TTransaction(TStateStore &store);
        ~TTransaction();
    private:
        TStateStore &m_store;
    };

    // Inserts or replaces a record under its key; owner is the account it belongs to.
    bool Put(TTable table, const QString &key, const QString &owner, const TCollectionItemEx &record);
    bool Remove(TTable table, const QString &key, const QString &owner);
    // Calls visit(key, owner, encoded record) for every row (of one owner, when given), in
    // insertion order.
    bool ForEach(TTable table, const std::function<void(const QString &, const QString &, const QByteArray &)> &visit,
                 const QString &owner = {}) const;

    // Password verifiers of accounts.
    bool PutCredentials(const QString &custId, const QByteArray &salt, const QByteArray &hash);
    bool Credentials(const QString &custId, QByteArray &salt, QByteArray &hash) const;

    // A persistent counter: returns the next value (1 on first use). A value handed out
    // once is never handed out again while the store is open, even when the write of the
    // counter was rolled back by a failed commit.
    qint64 NextValue(const QString &name);

    bool PutPrice(const QString &symbol, double mid);
    // 0 when none is stored.
    double Price(const QString &symbol) const;

    QString LastError() const { return m_lastError; }

private:
    // The statements the desk runs on every operation, prepared once per open file.
    enum TStatement : int { PutRecord, RemoveRecord = PutRecord + 5, PutCredential = RemoveRecord + 5, GetCredential,
                            BumpCounter, ReadCounter, SetCounter, PutMid, GetMid, StatementCount };

    bool exec(const QString &sql);
    // The prepared statement; its values are bound by position before each use. The text
    // (its "%1" standing for table, when given) is only formatted when first prepared.
    QSqlQuery &statement(int which, const char *sql, const char *table = nullptr) const;
    void begin();
    void end();
    // Runs a write of the open transaction: none runs after one has failed (SQLite may
    // have rolled the transaction back, and later writes would then be kept on their own).
    bool write(QSqlQuery &q);
    void rollBack();

    QString m_connection;
    QSqlDatabase m_db;
    mutable std::vector<std::unique_ptr<QSqlQuery>> m_statements;
    int m_depth = 0;
    bool m_batching = false;
    bool m_batchOpen = false;
    std::function<void()> m_onBatchOpened;
    mutable QString m_lastError;
    bool m_writeFailed = false;
    QSet<QString> m_touched;
    QHash<QString, qint64> m_highestValue; // per counter, the highest value handed out
    int m_failCommits = 0;
};
