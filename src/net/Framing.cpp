/*
 * Builds outgoing frames (the payload, compressed when asked, then the marker), cuts incoming
 * bytes into frames, and packs or unpacks the quote and trading payload headers. TFrameSplitter
 * keeps one buffer with two cursors: m_start marks the first unconsumed byte and m_scanFrom is
 * where the marker search resumes. Next moves both past each marker it finds. Append compacts
 * consumed bytes before adding more, which is why a view returned by Next lasts only until the
 * next Append.
 */
#include "Framing.h"

#include "PayloadCompression.h"

#include <QtEndian>
#include <cstring>

QByteArray BuildFrame(QByteArrayView payload, bool compress, TCompression level)
{
    QByteArray frame;
    if (compress) {
        frame = CompressPayload(payload, level);
    } else {
        frame.reserve(payload.size() + kFrameMarker.size());
        frame.append(payload);
    }
    frame.append(kFrameMarker);
    return frame;
}

bool IsKeepAlivePayload(QByteArrayView payload)
{
    return payload.size() == 1 && payload.front() == '\r';
}

void TFrameSplitter::Append(QByteArrayView bytes)
{
    // Drop consumed bytes before growing, so the buffer never holds old frames.
    if (m_start > 0 && (m_start == m_buf.size() || m_start >= 64 * 1024)) {
        m_buf.remove(0, m_start);
        m_scanFrom -= m_start;
        m_start = 0;
    }
    m_buf.append(bytes);
}

bool TFrameSplitter::Next(QByteArrayView &frame)
{
    while (true) {
        const qsizetype at = m_buf.indexOf(kFrameMarker, m_scanFrom);
        if (at < 0) {
            // A marker may straddle two reads, so the last five bytes are searched again. With the
            // 6-byte marker, a 100-byte buffer and m_start at 0, the search resumes at 95; it
            // never goes back before m_start.
            m_scanFrom = qMax(m_start, m_buf.size() - (kFrameMarker.size() - 1));
            // The discard flag makes the overflow reported once per oversized frame; later misses
            // while discarding only trim the buffer again.
            if (m_buf.size() - m_start > kMaxFrameBytes) {
                // Keep only the tail that may hold the start of a marker.
                if (!m_discarding)
                    m_overflow = true;
                m_discarding = true;
                m_buf.remove(0, m_scanFrom);
                m_start = m_scanFrom = 0;
            }
            return false;
        }
        const qsizetype end = at + kFrameMarker.size();
        // The first marker after an overflow ends the discarded frame, which is skipped rather
        // than returned, and the search goes on for a real frame.
        if (m_discarding) {
            m_discarding = false;
            m_start = m_scanFrom = end;
            continue;
        }
        frame = QByteArrayView(m_buf.constData() + m_start, at - m_start);
        m_start = m_scanFrom = end;
        return true;
    }
}

bool TFrameSplitter::Next(QByteArray &frame)
{
    QByteArrayView view;
    if (!Next(view))
        return false;
    // Copy into the caller's buffer, reusing its allocation from earlier frames.
    frame.resize(view.size());
    if (!view.isEmpty())
        std::memcpy(frame.data(), view.data(), size_t(view.size()));
    return true;
}

bool TFrameSplitter::TakeOverflow()
{
    const bool overflow = m_overflow;
    m_overflow = false;
    return overflow;
}

void TFrameSplitter::Clear()
{
    m_buf.clear();
    m_start = m_scanFrom = 0;
    m_discarding = m_overflow = false;
}

// The body is a view into payload, so it stays valid only as long as the payload's bytes do.
bool SplitQuotePayload(QByteArrayView payload, TQuotePacket &packet)
{
    if (payload.size() < kQuoteHeaderBytes)
        return false;
    packet.code = qFromLittleEndian<quint16>(payload.data());
    packet.body = payload.sliced(kQuoteHeaderBytes);
    return true;
}

QByteArray BuildTradingPayload(quint32 tag, qint16 code, QByteArrayView body)
{
    // Left uninitialized because the tag and the code together overwrite all six header bytes.
    QByteArray payload(kTradingHeaderBytes, Qt::Uninitialized);
    qToLittleEndian<quint32>(tag, payload.data());
    qToLittleEndian<qint16>(code, payload.data() + 4);
    payload.append(body);
    return payload;
}

bool SplitTradingPayload(QByteArrayView payload, TTradingPacket &packet)
{
    if (payload.size() < kTradingHeaderBytes)
        return false;
    packet.tag = qFromLittleEndian<quint32>(payload.data());
    packet.code = qFromLittleEndian<qint16>(payload.data() + 4);
    packet.body = payload.sliced(kTradingHeaderBytes);
    return true;
}
