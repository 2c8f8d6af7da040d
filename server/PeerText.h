#pragma once
// Values that come from a peer go into the log only through PeerText: cut to a short
// length (the full length is noted) and with control characters shown as "?", so a
// peer can neither flood the log nor forge log lines.
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <algorithm>

inline constexpr qsizetype kPeerTextMax = 40;

namespace peertext {
inline QString clean(QString shown)
{
    for (QChar &c : shown)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
            || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char('?');
    return shown;
}
} // namespace peertext

inline QString PeerText(QStringView value, qsizetype max = kPeerTextMax)
{
    QString shown = peertext::clean(value.first(std::min(value.size(), max)).toString());
    if (value.size() > max)
        shown += QStringLiteral("...(%1 chars)").arg(value.size());
    return shown;
}

// Bytes shown as Latin-1 (request lines, protocol texts).
inline QString PeerText(QByteArrayView bytes, qsizetype max = kPeerTextMax)
{
    QString shown = peertext::clean(QString::fromLatin1(bytes.first(std::min(bytes.size(), max))));
    if (bytes.size() > max)
        shown += QStringLiteral("...(%1 bytes)").arg(bytes.size());
    return shown;
}
