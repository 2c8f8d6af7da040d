/*
 * Encodes and decodes the fixed-layout trading bodies. Texts are converted to and from CP936 and
 * kept zero-terminated inside fixed fields, and numbers are little-endian at fixed offsets. The
 * layout BuildReceipt writes is the one TOrderReceipt::Decode reads.
 */
#include "TradingProtocol.h"

#include "foundation/Codec.h"
#include "foundation/Records.h"

#include <QtEndian>
#include <cstring>

namespace trade {

namespace {
// A zero-terminated text in a fixed field: the terminator always fits.
void putText(QByteArray &out, qsizetype at, qsizetype size, const QString &text)
{
    // The text is cut to size - 1 bytes, so the zero-filled field keeps at least one terminating
    // zero. For example, the 12-byte bill field holds at most 11 bytes of text.
    const QByteArray bytes = Codec::ToCP936(text).left(size - 1);
    std::memcpy(out.data() + at, bytes.constData(), size_t(bytes.size()));
}
} // namespace

QByteArray BuildReceipt(const QString &billId, double price, quint16 status, quint16 resultId)
{
    // The body is zero-filled, so unused field bytes and the terminators are 0.
    QByteArray body(kReceiptBytes, '\0');
    putText(body, 0, kReceiptBillIdBytes, billId);
    // Layout: bill id at 0..11, an 8-byte price at 12, status at 20 and result id at 22, 24 bytes
    // in all.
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

int ErrorIdFromBody(QByteArrayView body)
{
    // A body shorter than 4 bytes gives UnknownError (10001).
    return body.size() < 4 ? int(UnknownError) : qFromLittleEndian<qint32>(body.data());
}

static QString zeroEndedText(QByteArrayView bytes)
{
    const qsizetype end = bytes.indexOf('\0');
    // When a field has no zero byte, the whole field is taken as text.
    return Codec::FromCP936(bytes.data(), end < 0 ? bytes.size() : end);
}

QByteArray BuildChangePassword(const TChangePasswordRequest &request)
{
    QByteArray body(kChangePasswordBytes, '\0');
    putText(body, 0, 20, request.custId);
    body[20] = char(request.kind);
    putText(body, 21, 20, request.digest);
    return body;
}

bool ParseChangePassword(QByteArrayView body, TChangePasswordRequest &request)
{
    if (body.size() < kChangePasswordBytes)
        return false;
    request.custId = zeroEndedText(body.sliced(0, 20));
    request.kind = quint8(body[20]);
    request.digest = zeroEndedText(body.sliced(21, 20));
    return true;
}

QByteArray IdBody(const QString &id)
{
    return Codec::ToCP936(id);
}

QString IdFromBody(QByteArrayView body)
{
    // A zero byte ends the id, and surrounding white space is dropped.
    return zeroEndedText(body).trimmed();
}

bool DecodeRecord(QByteArrayView bytes, TCollectionItemEx &record)
{
    int used = 0;
    // The count of bytes the record used is discarded.
    return !bytes.isEmpty() && record.ReadObjectFromBuf(bytes.data(), int(bytes.size()), used);
}

} // namespace trade

bool TOrderReceipt::Decode(QByteArrayView body, TOrderReceipt &receipt)
{
    if (body.size() != Size)
        return false;
    const char *p = body.data();
    // qstrnlen stops at 12 bytes even when the bill field holds no zero.
    receipt.BillId = Codec::FromCP936(p, qstrnlen(p, trade::kReceiptBillIdBytes));
    receipt.Price = qFromLittleEndian<double>(p + 12);
    receipt.Status = qFromLittleEndian<quint16>(p + 20);
    receipt.ResultId = qFromLittleEndian<quint16>(p + 22);
    return true;
}
