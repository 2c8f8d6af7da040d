/*
 * Turns a password digest into a random 16-byte salt and a 32-byte PBKDF2-SHA256 hash of 2000
 * iterations, and checks later digests against it. The digest is trimmed and lower-cased before
 * hashing, so letter case and surrounding spaces do not matter.
 */
#include "Credentials.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>

namespace {

constexpr int kIterations = 2000;
constexpr int kHashBytes = 32;
constexpr int kSaltBytes = 16;

QByteArray hashOf(const QString &digest, const QByteArray &salt)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, digest.trimmed().toLower().toLatin1(), salt,
                                              kIterations, kHashBytes);
}

} // namespace

TPasswordVerifier TPasswordVerifier::FromDigest(const QString &digest)
{
    TPasswordVerifier v;
    v.salt.resize(kSaltBytes);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(v.salt.data()), kSaltBytes / 4);
    v.hash = hashOf(digest, v.salt);
    return v;
}

bool TPasswordVerifier::Matches(const QString &digest) const
{
    // A verifier with no stored hash, or one of the wrong length, never matches. Otherwise the
    // loop reads exactly kHashBytes of both arrays.
    if (hash.size() != kHashBytes)
        return false;
    const QByteArray candidate = hashOf(digest, salt);
    unsigned char diff = 0;
    for (int i = 0; i < kHashBytes; ++i)
        diff |= static_cast<unsigned char>(candidate[i] ^ hash[i]);
    return diff == 0;
}

bool IsPasswordDigest(const QString &digest)
{
    if (digest.size() != 16)
        return false;
    for (QChar c : digest)
        if (!std::isxdigit(static_cast<unsigned char>(c.toLatin1())))
            return false;
    return true;
}
