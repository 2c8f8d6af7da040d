#pragma once
// Password verifiers. Clients prove their password with its 16-digit digest; the desk
// never keeps that digest (it would let anyone who reads the state file log in) but a
// salted PBKDF2 hash of it, and compares in constant time.
#include <QByteArray>
#include <QString>

struct TPasswordVerifier
{
    QByteArray salt;
    QByteArray hash;

    // A fresh salt and the hash of the digest (compared ignoring letter case).
    static TPasswordVerifier FromDigest(const QString &digest);
    bool Matches(const QString &digest) const;
    bool IsEmpty() const { return hash.isEmpty(); }
};

// True for a well-formed password digest: 16 hexadecimal digits.
bool IsPasswordDigest(const QString &digest);
