/*
 * Builds and parses the fixed-layout bodies of the trading port. Built bodies start zero-filled
 * and get little-endian numbers at fixed offsets; text passes through CP936, and parsed text ends
 * at its first zero byte.
 */
#include "TradingProtocol.h"

#include "foundation/Codec.h"
#include "foundation/Records.h"

#include <QtEndian>
#include <cstring>

namespace trade {

QByteArray BuildReceipt(const QString &billId, double price, quint16 status, quint16 resultId)
{
    QByteArray body(kReceiptBytes, '\0');
    // The number must keep its terminator inside its 12 bytes.
    const QByteArray id = Codec::ToCP936(billId).left(kReceiptBillIdBytes - 1);
    std::memcpy(body.data(), id.constData(), size_t(id.size()));
    // After the number come the price (8 bytes at offset 12), the status (2 bytes at 20) and the
    // result id (2 bytes at 22); untouched bytes stay zero.
    qToLittleEndian(price, body.data() + 12);
    qToLittleEndian(status, body.data() + 20);
    qToLittleEndian(resultId, body.data() + 22);
    return body;
}

QByteArray ErrorBody(int messageId)
{
    QByteArray body(4, '\0');
    qToLittleEndian<qint32>(messageId, body.data());
    return body;
}

static QString zeroEndedText(QByteArrayView bytes)
{
    const qsizetype end = bytes.indexOf('\0');
    return Codec::FromCP936(bytes.data(), end < 0 ? bytes.size() : end);
}

bool ParseChangePassword(QByteArrayView body, TChangePasswordRequest &request)
{
    // The body is checked for its full length before slicing. The account id sits in bytes 0–19,
    // the kind byte at 20 and the digest in bytes 21–40.
    if (body.size() < kChangePasswordBytes)
        return false;
    request.custId = zeroEndedText(body.sliced(0, 20));
    request.kind = quint8(body[20]);
    request.digest = zeroEndedText(body.sliced(21, 20));
    return true;
}

QString IdFromBody(QByteArrayView body)
{
    return zeroEndedText(body).trimmed();
}

bool DecodeRecord(QByteArrayView bytes, TCollectionItemEx &record)
{
    int used = 0;
    // An empty body is refused before decoding; the count of bytes used is discarded.
    return !bytes.isEmpty() && record.ReadObjectFromBuf(bytes.data(), int(bytes.size()), used);
}

} // namespace trade
