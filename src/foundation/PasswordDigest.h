#pragma once
#include <QString>

// The 16-character password digest the server stores: the first 16 lower-case
// hexadecimal digits of the MD5 digest of the trimmed, upper-cased password (its code
// page 936 bytes).
QString PasswordDigest(const QString &password);

// MD5 of bytes in lower-case hexadecimal.
QString Md5Hex(const QByteArray &bytes);
