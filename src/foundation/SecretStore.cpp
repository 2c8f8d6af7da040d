/*
 * Keeps secrets in a process-wide map guarded by one mutex and, unless the keyring is disabled,
 * mirrors them to the system keyring under one service name. Write updates the map first and then
 * runs a keyring write or delete job. Read answers from the map and falls back to the keyring,
 * caching what it finds there.
 */
#include "SecretStore.h"

#include "EventWait.h"
#include "Log.h"

#include <QHash>
#include <QMutex>
#include <qt6keychain/keychain.h>

namespace {
const QString kService = QStringLiteral("Vantrel Trade System");
QMutex mutex;
QHash<QString, QString> &memory()
{
    static QHash<QString, QString> m;
    return m;
}
bool &keyringEnabled()
{
    // The keyring starts disabled when that environment variable holds anything non-empty;
    // SetKeyringEnabled can change this later.
    static bool enabled = qEnvironmentVariableIsEmpty("VANTREL_NO_KEYRING");
    return enabled;
}

// Runs one keyring job to its end while the event loop keeps running.
bool runJob(QKeychain::Job &job)
{
    // The job lives on the caller's stack, so it must not delete itself once finished.
    job.setAutoDelete(false);
    TEventWait done;
    QObject::connect(&job, &QKeychain::Job::finished, [&done](QKeychain::Job *) { done.Signal(); });
    job.start();
    // A wait that times out counts as failure, as does any job error.
    if (!done.Wait(5000))
        return false;
    return job.error() == QKeychain::NoError;
}
} // namespace

namespace SecretStore {

void SetKeyringEnabled(bool enabled) { keyringEnabled() = enabled; }
bool KeyringEnabled() { return keyringEnabled(); }

bool Write(const QString &key, const QString &secret)
{
    {
        QMutexLocker lock(&mutex);
        // Memory is updated before the keyring, so this run sees the new value even when the
        // keyring fails.
        if (secret.isEmpty())
            memory().remove(key);
        else
            memory().insert(key, secret);
    }
    if (!keyringEnabled())
        return false;
    if (secret.isEmpty()) {
        QKeychain::DeletePasswordJob job(kService);
        job.setKey(key);
        return runJob(job);
    }
    QKeychain::WritePasswordJob job(kService);
    job.setKey(key);
    job.setTextData(secret);
    const bool stored = runJob(job);
    if (!stored)
        WriteLog(QStringLiteral("No system keyring: the secret \"%1\" is kept for this run only").arg(key));
    return stored;
}

QString Read(const QString &key)
{
    {
        QMutexLocker lock(&mutex);
        const auto it = memory().constFind(key);
        if (it != memory().constEnd())
            return it.value();
    }
    if (!keyringEnabled())
        return QString();
    QKeychain::ReadPasswordJob job(kService);
    job.setKey(key);
    if (!runJob(job))
        return QString();
    const QString secret = job.textData();
    QMutexLocker lock(&mutex);
    memory().insert(key, secret);
    return secret;
}

} // namespace SecretStore
