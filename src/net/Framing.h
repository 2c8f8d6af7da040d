#pragma once
// Wire framing shared by every server connection: a payload (compressed or not) followed
// by the marker "SendOK"; the first marker in the stream ends the frame. Also the two
// payload headers that sit inside the frames (quote packets and the trading channel).
#include "net/PayloadCompression.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The frame marker (53 65 6E 64 4F 4B).
inline constexpr QByteArrayView kFrameMarker("SendOK");
// The keep-alive frame: a one-byte payload (CR) and the marker; never compressed.
inline constexpr QByteArrayView kKeepAliveFrame("\rSendOK");

// Largest frame (before inflation) the receiver buffers while waiting for its marker.
inline constexpr qsizetype kMaxFrameBytes = 64 * 1024 * 1024;

// Payload -> frame bytes: compressed when asked (an empty payload stays empty), then the marker.
QByteArray BuildFrame(QByteArrayView payload, bool compress, TCompression level = TCompression::Default);

// True for the payload of a keep-alive frame (a lone CR).
bool IsKeepAlivePayload(QByteArrayView payload);

// Cuts a received byte stream into frames. Bytes may arrive in any pieces; each
// complete frame is returned once, without its marker. A frame that grows beyond
// kMaxFrameBytes without a marker is discarded up to the next marker.
class TFrameSplitter
{
public:
    void Append(QByteArrayView bytes);
    // Takes the next complete frame. Returns false when none is complete yet.
    bool Next(QByteArray &frame);
    // The same without a copy: frame stays valid until the next Append or Clear.
    bool Next(QByteArrayView &frame);
    // True (once) when an oversized frame started being discarded since the last call.
    bool TakeOverflow();
    void Clear();
    qsizetype Buffered() const { return m_buf.size() - m_start; }

private:
    QByteArray m_buf;
    qsizetype m_start = 0;    // first byte of the current frame
    qsizetype m_scanFrom = 0; // where the marker search resumes
    bool m_discarding = false;
    bool m_overflow = false;
};

// Quote packet header: code (unsigned 16-bit LE), two unused bytes, one unused byte.
inline constexpr qsizetype kQuoteHeaderBytes = 5;
struct TQuotePacket
{
    quint16 code = 0;
    QByteArrayView body;
};
// False when the payload is shorter than the header.
bool SplitQuotePayload(QByteArrayView payload, TQuotePacket &packet);

// Trading channel header: request tag (unsigned 32-bit LE), code (signed 16-bit LE).
inline constexpr qsizetype kTradingHeaderBytes = 6;
struct TTradingPacket
{
    quint32 tag = 0;
    qint16 code = 0;
    QByteArrayView body;
};
QByteArray BuildTradingPayload(quint32 tag, qint16 code, QByteArrayView body);
// False when the payload is shorter than the header.
bool SplitTradingPayload(QByteArrayView payload, TTradingPacket &packet);
