// Wire formats without sockets: payload compression, frame splitting, packet headers,
// the SOCKS4 handshake bytes and the socket error codes.
#include "net/Framing.h"
#include "net/IPServer.h"
#include "net/PayloadCompression.h"
#include "net/Socks4.h"
#include "support/TestSupport.h"

#include <QtEndian>
#include <gtest/gtest.h>
#include <zlib.h>

using testsupport::hex;

namespace {

// Inflates a zlib stream that has no length prefix, using zlib's own uncompress into a buffer of
// exactly the expected size. A stream that is broken, or that would need more room, yields the
// fixed error text, so the comparison fails visibly instead of passing on a truncated buffer.
QByteArray inflateRaw(const QByteArray &zlibStream, qsizetype expected)
{
    QByteArray out(expected, '\0');
    uLongf len = uLongf(expected);
    const int rc = uncompress(reinterpret_cast<Bytef *>(out.data()), &len,
                              reinterpret_cast<const Bytef *>(zlibStream.data()), uLong(zlibStream.size()));
    return rc == Z_OK ? out.left(qsizetype(len)) : QByteArray("<zlib error>");
}

// Puts a chosen 4-byte little-endian length in front of a stream, the same layout CompressPayload
// produces. Tests use it to pair a valid stream with a wrong declared length; for example, 299
// becomes 2B 01 00 00.
QByteArray withLength(quint32 declared, const QByteArray &stream)
{
    QByteArray out(4, '\0');
    qToLittleEndian<quint32>(declared, out.data());
    return out + stream;
}

// Reference output from zlib's compress at its default level; the buffer is sized by compressBound
// for the worst case and then trimmed to the length compress reports.
QByteArray zlibOf(const QByteArray &data)
{
    uLongf len = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(len), '\0');
    compress(reinterpret_cast<Bytef *>(out.data()), &len, reinterpret_cast<const Bytef *>(data.data()), uLong(data.size()));
    return out.left(qsizetype(len));
}

} // namespace

TEST(PayloadCompression, ThousandZerosHaveLittleEndianLengthAndDefaultLevelZlibStream)
{
    const QByteArray zeros(1000, '\0');
    const QByteArray packed = CompressPayload(zeros);
    ASSERT_GT(packed.size(), 6);
    // The first four bytes are the uncompressed size in little-endian order: 1000 is 0x3E8, stored
    // as E8 03 00 00.
    EXPECT_EQ(packed.left(4), hex("E8 03 00 00"));
    EXPECT_EQ(packed.mid(4, 2), hex("78 9C")); // zlib header of the default level
    // Everything after the prefix is a plain zlib stream that a stock inflater reads back.
    EXPECT_EQ(inflateRaw(packed.mid(4), 1000), zeros);

    QByteArray back;
    ASSERT_TRUE(DecompressPayload(packed, back));
    EXPECT_EQ(back, zeros);
}

TEST(PayloadCompression, EmptyPayloadStaysEmptyBothWays)
{
    // An empty payload gets no prefix at all, and decompressing nothing succeeds and clears an
    // output that started out holding bytes.
    EXPECT_TRUE(CompressPayload({}).isEmpty());
    QByteArray out("junk");
    EXPECT_TRUE(DecompressPayload({}, out));
    EXPECT_TRUE(out.isEmpty());
}

TEST(PayloadCompression, RoundTripsAndMatchesZlibCompressByteForByte)
{
    QByteArray data;
    // A deterministic 70000-byte pattern; together with a single byte, a run of zeros and a
    // 95-byte slice, it covers payloads of very different sizes.
    for (int i = 0; i < 70000; ++i)
        data.append(char((i * 7919) >> 3));
    for (const QByteArray &payload : {data, QByteArray("x"), QByteArray(1000, '\0'), data.left(95)}) {
        const QByteArray packed = CompressPayload(payload);
        // Byte-for-byte equality with zlibOf ties the stream after the prefix to zlib's
        // default-level compress output, not merely to something that inflates correctly.
        EXPECT_EQ(packed.mid(4), zlibOf(payload)) << payload.size();
        QByteArray back;
        ASSERT_TRUE(DecompressPayload(packed, back));
        EXPECT_EQ(back, payload);
    }
}

TEST(PayloadCompression, CorruptPayloadsAreRejectedWithAReason)
{
    const QByteArray good = CompressPayload(QByteArray(300, 'x'));
    QByteArray badStream = good;
    // Byte 4 is the first byte of the zlib stream, directly after the length prefix.
    badStream[4] = 0x00; // breaks the zlib header check
    struct Case
    {
        const char *name;
        QByteArray data;
    } cases[] = {
        {"shorter than the length prefix", hex("05 00 00")},
        {"length prefix only", hex("05 00 00 00")},
        {"not a zlib stream", badStream},
        {"stream cut short", good.left(good.size() - 3)},
        {"declared length too small", withLength(299, good.mid(4))},
        {"declared length too large", withLength(301, good.mid(4))},
        {"declared length beyond the cap", withLength(0x7FFFFFFF, good.mid(4))},
        {"declared length beyond what the stream can hold", withLength(5000000, good.mid(4))},
        {"bytes after the stream", good + "zz"},
        {"garbage", QByteArray("\x10\x00\x00\x00garbage-garbage", 19)},
    };
    // Every case must fail, leave the output empty rather than holding the stale text, and give a
    // non-empty reason.
    for (const Case &c : cases) {
        QByteArray out("stale");
        QString why;
        EXPECT_FALSE(DecompressPayload(c.data, out, &why)) << c.name;
        EXPECT_TRUE(out.isEmpty()) << c.name;
        EXPECT_FALSE(why.isEmpty()) << c.name;
    }
}

TEST(PayloadCompression, ZeroDeclaredLengthWithEmptyStreamIsAccepted)
{
    QByteArray out("stale");
    // zlibOf("") is a non-empty stream that inflates to nothing, so a zero length paired with it
    // is valid. A bare zero prefix with no stream fails, like the "length prefix only" case.
    EXPECT_TRUE(DecompressPayload(withLength(0, zlibOf("")), out));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_FALSE(DecompressPayload(withLength(0, {}), out)); // a length without a stream
}

TEST(Framing, BuildFrameAppendsMarkerAfterOptionalCompression)
{
    // The marker follows the payload with no separator. An empty payload yields the bare marker
    // even when compression is requested, matching CompressPayload leaving empty input empty.
    EXPECT_EQ(BuildFrame("abc", false), QByteArray("abcSendOK"));
    EXPECT_EQ(BuildFrame({}, false), QByteArray("SendOK"));
    EXPECT_EQ(BuildFrame({}, true), QByteArray("SendOK"));
    const QByteArray framed = BuildFrame(QByteArray(1000, '\0'), true);
    EXPECT_EQ(framed, CompressPayload(QByteArray(1000, '\0')) + "SendOK");
    EXPECT_EQ(kKeepAliveFrame, hex("0D 53 65 6E 64 4F 4B"));
    // Only a payload of exactly one carriage return counts as keep-alive.
    EXPECT_TRUE(IsKeepAlivePayload("\r"));
    EXPECT_FALSE(IsKeepAlivePayload("\r\r"));
}

TEST(FrameSplitter, DeliversEachFrameOnceWhateverTheChunking)
{
    const QByteArray stream = QByteArray("first") + "SendOK" + "" + "SendOK" + "third-frame" + "SendOK" + "tail";
    const QList<QByteArray> expected = {"first", "", "third-frame"};
    // Chunks of 1, 2, 5 and 7 bytes split markers across Append calls, and the whole-stream size
    // delivers everything at once. The frames must be identical in every case, including the empty
    // second frame.
    for (qsizetype chunk : {qsizetype(1), qsizetype(2), qsizetype(5), qsizetype(7), stream.size()}) {
        TFrameSplitter splitter;
        QList<QByteArray> frames;
        QByteArray frame;
        for (qsizetype at = 0; at < stream.size(); at += chunk) {
            splitter.Append(QByteArrayView(stream).sliced(at, qMin(chunk, stream.size() - at)));
            while (splitter.Next(frame))
                frames << frame;
        }
        EXPECT_EQ(frames, expected) << "chunk " << chunk;
        // Bytes after the last marker stay buffered; "tail" is 4 bytes.
        EXPECT_EQ(splitter.Buffered(), 4) << "chunk " << chunk; // "tail" waits for its marker
    }
}

TEST(FrameSplitter, FirstMarkerEndsTheFrame)
{
    TFrameSplitter splitter;
    // "aSendO" is not a marker, so the first complete marker ends the frame "aSendO". The marker
    // right after it ends an empty frame, and the last one ends "b".
    splitter.Append("aSendOSendOKSendOKbSendOK");
    QByteArray frame;
    ASSERT_TRUE(splitter.Next(frame));
    EXPECT_EQ(frame, QByteArray("aSendO"));
    ASSERT_TRUE(splitter.Next(frame));
    EXPECT_EQ(frame, QByteArray());
    ASSERT_TRUE(splitter.Next(frame));
    EXPECT_EQ(frame, QByteArray("b"));
    EXPECT_FALSE(splitter.Next(frame));
}

TEST(FrameSplitter, OversizedFrameIsDiscardedAndTheStreamResynchronises)
{
    TFrameSplitter splitter;
    QByteArray frame;
    const QByteArray block(1024 * 1024, 'z');
    // The condition is checked before each append, so the loop appends one block past
    // kMaxFrameBytes and pushes an unterminated frame over the limit.
    for (qsizetype sent = 0; sent <= kMaxFrameBytes; sent += block.size()) {
        splitter.Append(block);
        ASSERT_FALSE(splitter.Next(frame));
    }
    // The overflow is reported once, because TakeOverflow clears it.
    EXPECT_TRUE(splitter.TakeOverflow());
    EXPECT_FALSE(splitter.TakeOverflow());
    // The oversized data is not kept; at most about one block plus a partial marker stays
    // buffered.
    EXPECT_LT(splitter.Buffered(), 1024 * 1024 + 6);
    // The leftover "zzz" is discarded up to the first marker instead of being delivered as a
    // frame, and the following frame comes through whole.
    splitter.Append("zzzSendOKnextSendOK");
    ASSERT_TRUE(splitter.Next(frame));
    EXPECT_EQ(frame, QByteArray("next"));
}

TEST(PacketHeaders, QuoteHeaderNeedsFiveBytes)
{
    TQuotePacket packet;
    for (int len = 0; len < 5; ++len)
        EXPECT_FALSE(SplitQuotePayload(QByteArray(len, '\1'), packet)) << len;
    // The code is the first two bytes read little-endian (0x0191 = 401). Bytes 3 to 5 are skipped
    // and the body starts at offset 5, so exactly five bytes give an empty body.
    ASSERT_TRUE(SplitQuotePayload(hex("91 01 AA BB CC"), packet));
    EXPECT_EQ(packet.code, 401);
    EXPECT_TRUE(packet.body.isEmpty());
    const QByteArray payload = hex("BA 01 00 00 00 01 02"); // the body is a view into it
    ASSERT_TRUE(SplitQuotePayload(payload, packet));
    // BA 01 read little-endian is 0x01BA = 442, and the body is the two bytes after the 5-byte
    // header.
    EXPECT_EQ(packet.code, 442);
    EXPECT_EQ(packet.body, hex("01 02"));
}

TEST(PacketHeaders, TradingHeaderRoundTrips)
{
    const QByteArray payload = BuildTradingPayload(0x01020304, -1, "body");
    // The header is a 4-byte little-endian tag followed by a 2-byte little-endian code, so -1
    // becomes FF FF; the body follows unchanged.
    EXPECT_EQ(payload, hex("04 03 02 01 FF FF") + "body");
    TTradingPacket packet;
    ASSERT_TRUE(SplitTradingPayload(payload, packet));
    EXPECT_EQ(packet.tag, 0x01020304u);
    EXPECT_EQ(packet.code, -1);
    EXPECT_EQ(packet.body, QByteArray("body"));
    // Five bytes are one short of the 6-byte header, so the split fails.
    EXPECT_FALSE(SplitTradingPayload(hex("01 00 00 00 32"), packet));
}

TEST(Socks4, RequestAndReplyBytes)
{
    EXPECT_EQ(BuildSocks4Request(0x7F000001, 8080, "bob"), hex("04 01 1F 90 7F 00 00 01 62 6F 62 00"));
    // The user id stops at its first zero byte, so "a\0b" sends only "a" before the terminator.
    EXPECT_EQ(BuildSocks4Request(0x0A000002, 1, QByteArrayView("a\0b", 3)), hex("04 01 00 01 0A 00 00 02 61 00"));

    quint8 status = 0;
    // Seven bytes are one short of the 8-byte reply, so the result is Incomplete.
    EXPECT_EQ(ParseSocks4Reply(hex("00 5A 00 00 00 00 00"), &status), TSocks4Reply::Incomplete);
    EXPECT_EQ(ParseSocks4Reply(hex("00 5A 1F 90 7F 00 00 01"), &status), TSocks4Reply::Granted);
    EXPECT_EQ(status, 0x5A);
    EXPECT_EQ(ParseSocks4Reply(hex("00 5B 00 00 00 00 00 00"), &status), TSocks4Reply::Rejected);
    EXPECT_EQ(status, 0x5B);
    // A non-zero first byte is rejected even with the granting status 5A, and the status pointer
    // may be left out.
    EXPECT_EQ(ParseSocks4Reply(hex("05 5A 00 00 00 00 00 00")), TSocks4Reply::Rejected);
}

TEST(SocketErrorCode, MapsQtErrorsOntoDistinctCodes)
{
    using E = QAbstractSocket::SocketError;
    EXPECT_EQ(SocketErrorCode(E::ConnectionRefusedError), 10061);
    // A refusal by a proxy maps to the same code as a refusal by the server.
    EXPECT_EQ(SocketErrorCode(E::ProxyConnectionRefusedError), 10061);
    EXPECT_EQ(SocketErrorCode(E::RemoteHostClosedError), 10054);
    EXPECT_EQ(SocketErrorCode(E::HostNotFoundError), 11001);
    EXPECT_EQ(SocketErrorCode(E::SocketTimeoutError), 10060);
    EXPECT_EQ(SocketErrorCode(E::ProxyAuthenticationRequiredError), NetError::ProxyAuthFailed);
    EXPECT_EQ(SocketErrorCode(E::UnknownSocketError), NetError::Unknown);
    // NetworkError must map to something other than the not-connected code.
    EXPECT_NE(SocketErrorCode(E::NetworkError), NetError::NotConnected);
}
