// Frame receiving: arbitrary bytes, delivered in arbitrary pieces, through the frame
// splitter, the payload inflater and the quote and trading headers.
// Input: byte 0 picks the piece size (1..64) and whether frames are compressed; the
// rest is the received stream.
#include "net/Framing.h"
#include "net/PayloadCompression.h"
#include "net/Socks4.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const bool compressed = data[0] & 0x80;
    const qsizetype piece = 1 + (data[0] & 0x3F);
    const QByteArrayView stream(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    (void)ParseSocks4Reply(stream);

    TFrameSplitter splitter;
    QByteArrayView frame;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        splitter.Append(stream.sliced(at, qMin(piece, stream.size() - at)));
        while (splitter.Next(frame)) {
            if (frame.contains(kFrameMarker))
                std::abort(); // the first marker must end every frame
            QByteArray payload = frame.toByteArray();
            if (compressed && !IsKeepAlivePayload(frame)) {
                QString why;
                if (!DecompressPayload(frame, payload, &why)) {
                    if (why.isEmpty() || !payload.isEmpty())
                        std::abort();
                    continue;
                }
                if (CompressPayload(payload).isEmpty() != payload.isEmpty())
                    std::abort();
            }
            TQuotePacket quote;
            if (SplitQuotePayload(payload, quote) && quote.body.size() != payload.size() - kQuoteHeaderBytes)
                std::abort();
            TTradingPacket trading;
            if (SplitTradingPayload(payload, trading) && trading.body.size() != payload.size() - kTradingHeaderBytes)
                std::abort();
        }
    }
    (void)splitter.TakeOverflow();
    return 0;
}
