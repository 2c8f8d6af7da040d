#pragma once
// Secrets (the proxy password) live in the system keyring, never in a settings file.
// Without a usable keyring a secret is kept in memory for the run only.
#include <QString>

namespace SecretStore {

// Stores the secret under key; an empty secret removes it. True when the keyring took it
// (false: kept for this run only).
bool Write(const QString &key, const QString &secret);

// The secret under key, from this run's memory or the keyring; empty when unknown.
QString Read(const QString &key);

// Tests and headless tools run without a keyring: memory only.
void SetKeyringEnabled(bool enabled);
bool KeyringEnabled();

} // namespace SecretStore
