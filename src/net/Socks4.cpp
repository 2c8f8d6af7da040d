/*
 * Builds the SOCKS4 CONNECT request and reads the proxy's 8-byte reply, reporting Incomplete until
 * all 8 bytes are there.
 */
#include "Socks4.h"

#include <QtEndian>

QByteArray BuildSocks4Request(quint32 ipv4, quint16 port, QByteArrayView userId)
{
    const qsizetype nul = userId.indexOf('\0');
    if (nul >= 0)
        userId = userId.first(nul);
    QByteArray request(8, Qt::Uninitialized);
    request[0] = 0x04;
    request[1] = 0x01;
    qToBigEndian<quint16>(port, request.data() + 2);
    qToBigEndian<quint32>(ipv4, request.data() + 4);
    request.append(userId);
    request.append('\0');
    return request;
}

TSocks4Reply ParseSocks4Reply(QByteArrayView reply, quint8 *status)
{
    if (reply.size() < kSocks4ReplyBytes)
        return TSocks4Reply::Incomplete;
    const auto code = quint8(reply[1]);
    if (status)
        *status = code;
    // Only version 0 with status 0x5A is granted; any other complete reply is a rejection.
    return reply[0] == 0 && code == 0x5A ? TSocks4Reply::Granted : TSocks4Reply::Rejected;
}
