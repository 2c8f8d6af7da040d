/*
 * Keeps the desk's state in one SQLite connection that has a name of its own. Each operation
 * brackets its writes with a TTransaction, and only the outermost scope acts. Without batching,
 * the end of that scope commits, or rolls back if a write failed. With batching, the transaction
 * stays open across operations until CommitBatch. m_touched collects the owners written since the
 * last commit, so that after a rollback the caller can reload them. Frequent statements are
 * prepared lazily, one slot per statement, and cached until Close.
 */
#include "StateStore.h"

#include "foundation/Log.h"
#include "foundation/Records.h"

#include <QAtomicInt>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

QAtomicInt g_connectionCounter;

const char *tableName(TStateStore::TTable table)
{
    switch (table) {
    case TStateStore::TTable::Customers: return "customers";
    case TStateStore::TTable::Bills: return "bills";
    case TStateStore::TTable::History: return "history";
    case TStateStore::TTable::Funds: return "funds";
    case TStateStore::TTable::Mails: return "mails";
    }
    // This is never reached for the five enumerators; it only keeps every path returning a name.
    return "bills";
}

} // namespace

// The counter gives each store its own Qt connection name, so two stores in one process do not
// share a connection.
TStateStore::TStateStore()
    : m_connection(QStringLiteral("vantrel-server-state-%1").arg(g_connectionCounter.fetchAndAddRelaxed(1)))
{
}

TStateStore::~TStateStore()
{
    Close();
}

bool TStateStore::Open(const QString &fileName, QString *error)
{
    Close();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(fileName);
        if (!db.open()) {
            if (error)
                *error = QStringLiteral("cannot open the state file %1: %2").arg(fileName, db.lastError().text());
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_connection);
            return false;
        }
    }
    const char *schema[] = {
        "PRAGMA journal_mode=WAL",
        "PRAGMA synchronous=NORMAL",
        "CREATE TABLE IF NOT EXISTS customers (key TEXT PRIMARY KEY COLLATE NOCASE, owner TEXT, record BLOB NOT NULL)",
        "CREATE TABLE IF NOT EXISTS bills (key TEXT PRIMARY KEY COLLATE NOCASE, owner TEXT, record BLOB NOT NULL)",
        "CREATE TABLE IF NOT EXISTS history (key TEXT PRIMARY KEY COLLATE NOCASE, owner TEXT, record BLOB NOT NULL)",
        "CREATE TABLE IF NOT EXISTS funds (key TEXT PRIMARY KEY COLLATE NOCASE, owner TEXT, record BLOB NOT NULL)",
        "CREATE TABLE IF NOT EXISTS mails (key TEXT PRIMARY KEY COLLATE NOCASE, owner TEXT, record BLOB NOT NULL)",
        "CREATE TABLE IF NOT EXISTS credentials (custid TEXT PRIMARY KEY COLLATE NOCASE, salt BLOB NOT NULL, hash BLOB NOT NULL)",
        "CREATE TABLE IF NOT EXISTS counters (name TEXT PRIMARY KEY, value INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS prices (symbol TEXT PRIMARY KEY COLLATE NOCASE, mid REAL NOT NULL)",
    };
    // With open set to false, this fetches the connection already opened above without opening it
    // again. The schema statements then run in order, and the first failure closes the store and
    // reports its text.
    m_db = QSqlDatabase::database(m_connection, false);
    for (const char *sql : schema) {
        if (!exec(QString::fromLatin1(sql))) {
            if (error)
                *error = QStringLiteral("cannot prepare the state file %1: %2").arg(fileName, m_lastError);
            Close();
            return false;
        }
    }
    return true;
}

void TStateStore::Close()
{
    // Writes still waiting in a batch are committed first. Then the cached statements and m_db are
    // released before removeDatabase, because Qt wants no query or handle of the connection left
    // alive.
    CommitBatch();
    m_statements.clear();
    m_db = QSqlDatabase();
    if (!QSqlDatabase::contains(m_connection))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
    // The depth is reset so that a store closed inside a TTransaction does not carry the count
    // over to the next file.
    m_depth = 0;
}

bool TStateStore::IsOpen() const
{
    return QSqlDatabase::contains(m_connection) && QSqlDatabase::database(m_connection, false).isOpen();
}

bool TStateStore::exec(const QString &sql)
{
    QSqlQuery q(m_db);
    if (!q.exec(sql)) {
        m_lastError = q.lastError().text();
        WriteLog(QStringLiteral("state store: %1 failed: %2").arg(sql, m_lastError));
        return false;
    }
    return true;
}

void TStateStore::begin()
{
    // Only the outermost begin opens a transaction, and not while a batch is open: the batch's
    // transaction is still running, and the operation joins it.
    if (m_depth++ == 0 && !m_batchOpen)
        m_db.transaction();
}

void TStateStore::end()
{
    // An unmatched end, or the end of an inner scope, does nothing; only the outermost scope
    // commits or keeps the batch waiting.
    if (m_depth == 0 || --m_depth > 0)
        return;
    if (!m_batching) {
        // A failed write rolls the whole operation back instead of committing what came before it.
        // m_lastError already holds the text of that failed write.
        if (m_writeFailed || !m_db.commit()) {
            if (!m_writeFailed)
                m_lastError = m_db.lastError().text();
            WriteLog(QStringLiteral("state store: commit failed: %1").arg(m_lastError));
            rollBack();
        }
        m_writeFailed = false;
        m_touched.clear();
        return;
    }
    // The callback fires once per batch, at the first operation that leaves writes waiting. Later
    // operations join silently until CommitBatch clears m_batchOpen.
    if (!m_batchOpen) {
        m_batchOpen = true;
        if (m_onBatchOpened)
            m_onBatchOpened();
    }
}

void TStateStore::SetBatching(bool on, std::function<void()> onBatchOpened)
{
    // Turning batching off commits what is waiting first; otherwise those writes would sit in a
    // transaction that no later end would commit.
    if (!on)
        CommitBatch();
    m_batching = on;
    m_onBatchOpened = std::move(onBatchOpened);
}

void TStateStore::rollBack()
{
    // After some failures SQLite has already rolled back; then there is nothing to undo.
    m_db.rollback();
}

bool TStateStore::CommitBatch()
{
    // Inside an operation (depth above 0), committing would split its writes, so nothing happens
    // and true is returned with the batch still open.
    if (!m_batchOpen || m_depth > 0)
        return true;
    m_batchOpen = false;
    bool kept = !m_writeFailed;
    // Each injected failure uses up one commit that would have succeeded and rolls it back like a
    // real failure. For example, with FailNextCommits(2), the next two non-empty batches are lost
    // and the third commits.
    if (kept && m_failCommits > 0) {
        --m_failCommits;
        m_lastError = QStringLiteral("database or disk is full (injected)");
        kept = false;
    } else if (kept && !m_db.commit()) {
        m_lastError = m_db.lastError().text();
        kept = false;
    }
    m_writeFailed = false;
    // The owner set is cleared only when the commit is kept. After a rollback it names the
    // accounts whose memory is now ahead of the file.
    if (kept) {
        m_touched.clear();
        return true;
    }
    WriteLog(QStringLiteral("state store: commit failed, its writes are rolled back: %1").arg(m_lastError));
    rollBack();
    return false;
}

QSet<QString> TStateStore::TakeTouchedOwners()
{
    QSet<QString> touched;
    touched.swap(m_touched);
    return touched;
}

TStateStore::TTransaction::TTransaction(TStateStore &store) : m_store(store)
{
    // Pairing begin with the destructor's end keeps the depth balanced on every return path of an
    // operation.
    m_store.begin();
}

TStateStore::TTransaction::~TTransaction()
{
    m_store.end();
}

static bool run(QSqlQuery &q, QString &lastError)
{
    if (q.exec())
        return true;
    lastError = q.lastError().text();
    WriteLog(QStringLiteral("state store: %1 failed: %2").arg(q.lastQuery(), lastError));
    return false;
}

bool TStateStore::write(QSqlQuery &q)
{
    if (m_writeFailed)
        return false;
    if (run(q, m_lastError))
        return true;
    // The failure is remembered only inside a transaction or batch, where it makes end or
    // CommitBatch roll back. Outside one, a failed write affects only itself.
    if (m_depth > 0 || m_batchOpen)
        m_writeFailed = true;
    return false;
}

QSqlQuery &TStateStore::statement(int which, const char *sqlText, const char *table) const
{
    // Slots are laid out as five for PutRecord, five for RemoveRecord, then one per remaining
    // statement. For example, Remove on Mails uses slot 5 + 4 = 9, so TTable's order must match.
    // Statements are prepared against the current m_db and are cleared by Close.
    if (m_statements.empty())
        m_statements.resize(StatementCount);
    std::unique_ptr<QSqlQuery> &q = m_statements[size_t(which)];
    if (!q) {
        QString sql = QString::fromLatin1(sqlText);
        if (table)
            sql = sql.arg(QLatin1String(table));
        q = std::make_unique<QSqlQuery>(m_db);
        if (!q->prepare(sql)) {
            m_lastError = q->lastError().text();
            WriteLog(QStringLiteral("state store: cannot prepare %1: %2").arg(sql, m_lastError));
        }
    }
    return *q;
}

bool TStateStore::Put(TTable table, const QString &key, const QString &owner, const TCollectionItemEx &record)
{
    // INSERT OR REPLACE makes Put both an insert and an update of the row under key.
    QSqlQuery &q = statement(PutRecord + int(table), "INSERT OR REPLACE INTO %1 (key, owner, record) VALUES (?, ?, ?)", tableName(table));
    q.bindValue(0, key);
    q.bindValue(1, owner);
    q.bindValue(2, record.Encode());
    // An empty owner is not tracked, so such a row is never named for a reload.
    if (!owner.isEmpty())
        m_touched.insert(owner.toUpper());
    return write(q);
}

bool TStateStore::Remove(TTable table, const QString &key, const QString &owner)
{
    QSqlQuery &q = statement(RemoveRecord + int(table), "DELETE FROM %1 WHERE key = ?", tableName(table));
    q.bindValue(0, key);
    if (!owner.isEmpty())
        m_touched.insert(owner.toUpper());
    return write(q);
}

bool TStateStore::ForEach(TTable table, const std::function<void(const QString &, const QString &, const QByteArray &)> &visit,
                          const QString &owner) const
{
    // The query is built on each call instead of cached, because its text depends on whether an
    // owner is given.
    QSqlQuery q(m_db);
    if (owner.isEmpty()) {
        q.prepare(QStringLiteral("SELECT key, owner, record FROM %1 ORDER BY rowid").arg(QLatin1String(tableName(table))));
    } else {
        q.prepare(QStringLiteral("SELECT key, owner, record FROM %1 WHERE owner = ? COLLATE NOCASE ORDER BY rowid")
                      .arg(QLatin1String(tableName(table))));
        q.bindValue(0, owner);
    }
    if (!run(q, m_lastError))
        return false;
    while (q.next())
        visit(q.value(0).toString(), q.value(1).toString(), q.value(2).toByteArray());
    return true;
}

bool TStateStore::PutCredentials(const QString &custId, const QByteArray &salt, const QByteArray &hash)
{
    QSqlQuery &q = statement(PutCredential, "INSERT OR REPLACE INTO credentials (custid, salt, hash) VALUES (?, ?, ?)");
    q.bindValue(0, custId);
    q.bindValue(1, salt);
    q.bindValue(2, hash);
    m_touched.insert(custId.toUpper());
    return write(q);
}

bool TStateStore::Credentials(const QString &custId, QByteArray &salt, QByteArray &hash) const
{
    QSqlQuery &q = statement(GetCredential, "SELECT salt, hash FROM credentials WHERE custid = ?");
    q.bindValue(0, custId);
    const bool found = run(q, m_lastError) && q.next();
    if (found) {
        salt = q.value(0).toByteArray();
        hash = q.value(1).toByteArray();
    }
    // finish releases the result set so the cached statement can be bound and run again on the
    // next call.
    q.finish();
    return found;
}

qint64 TStateStore::NextValue(const QString &name)
{
    // The bump and the read run inside one transaction scope, so they join any batch and roll back
    // with it.
    TTransaction transaction(*this);
    QSqlQuery &read = statement(ReadCounter, "SELECT value FROM counters WHERE name = ?");
    const auto stored = [&] {
        read.bindValue(0, name);
        const qint64 value = run(read, m_lastError) && read.next() ? read.value(0).toLongLong() : 0;
        read.finish();
        return value;
    };
    // On first use the highest value is loaded from the file; a missing row reads as 0, so the
    // bump that inserts 1 returns 1.
    auto highest = m_highestValue.find(name);
    if (highest == m_highestValue.end())
        highest = m_highestValue.insert(name, stored());
    QSqlQuery &bump = statement(BumpCounter, "INSERT INTO counters (name, value) VALUES (?, 1) "
                                             "ON CONFLICT(name) DO UPDATE SET value = value + 1");
    bump.bindValue(0, name);
    qint64 value = write(bump) ? stored() : 0;
    // A failed commit rolled the counter back: continue above what was handed out.
    if (value <= *highest) {
        value = *highest + 1;
        QSqlQuery &set = statement(SetCounter, "UPDATE counters SET value = ? WHERE name = ?");
        set.bindValue(0, value);
        set.bindValue(1, name);
        write(set);
    }
    *highest = value;
    return value;
}

bool TStateStore::PutPrice(const QString &symbol, double mid)
{
    QSqlQuery &q = statement(PutMid, "INSERT OR REPLACE INTO prices (symbol, mid) VALUES (?, ?)");
    q.bindValue(0, symbol);
    q.bindValue(1, mid);
    return write(q);
}

double TStateStore::Price(const QString &symbol) const
{
    QSqlQuery &q = statement(GetMid, "SELECT mid FROM prices WHERE symbol = ?");
    q.bindValue(0, symbol);
    // A missing row and a failed query both give 0.
    const double mid = run(q, m_lastError) && q.next() ? q.value(0).toDouble() : 0;
    q.finish();
    return mid;
}
