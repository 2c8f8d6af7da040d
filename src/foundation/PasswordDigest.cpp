/*
 * PasswordDigest normalises and encodes the password, then keeps the first 16 of Md5Hex's 32
 * hexadecimal digits.
 */
#include "PasswordDigest.h"

#include "Codec.h"

#include <QCryptographicHash>

QString Md5Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QString PasswordDigest(const QString &password)
{
    return Md5Hex(Codec::ToCP936(password.trimmed().toUpper())).left(16);
}
