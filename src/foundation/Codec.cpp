/*
 * Converts between QString and code page 936 bytes, with a fast path for pure ASCII that skips the
 * converter. Converters are thread-local and are reset before each use, so no partial byte
 * sequence from one call carries into the next.
 */
#include "Codec.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {

// GBK is the code page 936 repertoire; ICU's converter backs it.
constexpr const char *kCodePage = "GBK";

bool isAscii(const char *data, qsizetype len)
{
    for (qsizetype i = 0; i < len; ++i)
        if (static_cast<unsigned char>(data[i]) >= 0x80)
            return false;
    return true;
}

QStringDecoder &decoder()
{
    thread_local QStringDecoder d(kCodePage);
    d.resetState();
    return d;
}

} // namespace

namespace Codec {

QByteArray ToCP936(const QString &text)
{
    bool ascii = true;
    for (QChar c : text)
        if (c.unicode() >= 0x80) { ascii = false; break; }
    if (ascii)
        return text.toLatin1();
    thread_local QStringEncoder e(kCodePage, QStringConverter::Flag::Default);
    e.resetState();
    return e.encode(text);
}

QString FromCP936(const char *data, qsizetype len)
{
    if (len <= 0)
        return QString();
    if (isAscii(data, len))
        return QString::fromLatin1(data, len);
    return decoder().decode(QByteArrayView(data, len));
}

QString FromCP936(const QByteArray &bytes)
{
    return FromCP936(bytes.constData(), bytes.size());
}

bool IsValidCP936(const QByteArray &bytes)
{
    if (isAscii(bytes.constData(), bytes.size()))
        return true;
    // A fresh Stateless decoder for each call, so a multi-byte sequence cut off at the end counts
    // as an error instead of being held back.
    QStringDecoder d(kCodePage, QStringConverter::Flag::Stateless);
    QString text = d.decode(bytes);
    return !d.hasError() && !text.contains(QChar::ReplacementCharacter);
}

} // namespace Codec
