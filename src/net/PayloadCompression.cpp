#include "PayloadCompression.h"

#include <algorithm>

#include <QtEndian>
#include <limits>
#include <zlib.h>

namespace {

// Deflate never expands data by more than about 1032:1, so a stream of n bytes cannot
// honestly declare much more than this many output bytes.
constexpr qsizetype kMaxInflateRatio = 1032;

// One zlib state per thread and direction, reset for every payload: zlib otherwise
// allocates its state (about 7 KB to inflate, over 256 KB to deflate) for each of the
// many small frames of a quote stream. A reset state makes the same bytes as a fresh one.
class TZStream
{
public:
    explicit TZStream(bool deflating, int level = Z_DEFAULT_COMPRESSION)
        : m_deflating(deflating)
    {
        m_ok = (deflating ? deflateInit(&m_zs, level) : inflateInit(&m_zs)) == Z_OK;
    }
    ~TZStream()
    {
        if (m_ok)
            m_deflating ? deflateEnd(&m_zs) : inflateEnd(&m_zs);
    }
    TZStream(const TZStream &) = delete;
    TZStream &operator=(const TZStream &) = delete;

    z_stream *Reset()
    {
        if (!m_ok)
            return nullptr;
        return (m_deflating ? deflateReset(&m_zs) : inflateReset(&m_zs)) == Z_OK ? &m_zs : nullptr;
    }

private:
    z_stream m_zs{};
    bool m_deflating;
    bool m_ok = false;
};

bool fail(QByteArray &out, QString *error, const QString &why)
{
    out.clear();
    if (error)
        *error = why;
    return false;
}

} // namespace

QByteArray CompressPayload(QByteArrayView payload, TCompression level)
{
    if (payload.isEmpty())
        return {};
    Q_ASSERT(payload.size() <= qsizetype(std::numeric_limits<quint32>::max()));
    thread_local TZStream deflater(true), fastDeflater(true, Z_BEST_SPEED);
    z_stream *zs = (level == TCompression::Fast ? fastDeflater : deflater).Reset();
    if (!zs)
        return {};
    const auto srcLen = uLong(payload.size());
    const uLong bound = deflateBound(zs, srcLen);
    QByteArray out(qsizetype(4 + bound), Qt::Uninitialized);
    qToLittleEndian<quint32>(quint32(payload.size()), out.data());
    zs->next_in = reinterpret_cast<Bytef *>(const_cast<char *>(payload.data()));
    zs->avail_in = uInt(srcLen);
    zs->next_out = reinterpret_cast<Bytef *>(out.data() + 4);
    zs->avail_out = uInt(bound);
    const int rc = deflate(zs, Z_FINISH);
    Q_ASSERT(rc == Z_STREAM_END); // a deflateBound-sized buffer always takes the whole stream
    if (rc != Z_STREAM_END)
        return {};
    out.truncate(qsizetype(4 + zs->total_out));
    return out;
}

bool DecompressPayload(QByteArrayView data, QByteArray &out, QString *error, qsizetype maxBytes)
{
    if (data.isEmpty()) {
        out.clear();
        return true;
    }
    if (data.size() < 4)
        return fail(out, error, QStringLiteral("compressed payload of %1 bytes has no length prefix").arg(data.size()));
    const quint32 declared = qFromLittleEndian<quint32>(data.data());
    const qsizetype streamLen = data.size() - 4;
    if (qsizetype(declared) > std::min(maxBytes, kMaxPayloadBytes))
        return fail(out, error, QStringLiteral("declared length %1 is over the limit of %2 bytes").arg(declared).arg(std::min(maxBytes, kMaxPayloadBytes)));
    if (qsizetype(declared) > streamLen * kMaxInflateRatio + 64)
        return fail(out, error, QStringLiteral("declared length %1 is implausible for a %2-byte stream").arg(declared).arg(streamLen));

    // Headroom past N lets zlib use its fast decoder (it needs 258 spare output bytes) and
    // lets an overlong stream show itself instead of stopping exactly at N.
    constexpr qsizetype kHeadroom = 300;
    out.resize(qsizetype(declared) + kHeadroom); // reuses the caller's buffer when it is large enough
    thread_local TZStream inflater(false);
    z_stream *zs = inflater.Reset();
    if (!zs)
        return fail(out, error, QStringLiteral("zlib could not set up inflation"));
    zs->next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data() + 4));
    zs->avail_in = uInt(streamLen);
    zs->next_out = reinterpret_cast<Bytef *>(out.data());
    zs->avail_out = uInt(out.size());
    const int rc = inflate(zs, Z_FINISH);
    const uLong produced = zs->total_out;
    const uInt leftover = zs->avail_in;

    if (rc != Z_STREAM_END) {
        if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT)
            return fail(out, error, QStringLiteral("invalid zlib stream"));
        if (produced > declared)
            return fail(out, error, QStringLiteral("zlib stream inflates beyond the declared length %1").arg(declared));
        return fail(out, error, QStringLiteral("zlib stream truncated after %1 of %2 bytes").arg(produced).arg(declared));
    }
    if (produced != declared)
        return fail(out, error, QStringLiteral("zlib stream inflates to %1 bytes, %2 declared").arg(produced).arg(declared));
    if (leftover != 0)
        return fail(out, error, QStringLiteral("%1 bytes follow the zlib stream").arg(leftover));
    out.truncate(qsizetype(declared));
    return true;
}
