/*
 * Packs a symbol of up to eight ASCII bytes into one integer with its letters upper-cased, working
 * on all eight bytes at once. Every entry point ends in SymbolKeyOf8, and a symbol that is longer
 * or not ASCII gets NoSymbolKey.
 */
#include "SymbolKey.h"

#include "foundation/Codec.h"

#include <cstring>

namespace {
constexpr quint64 kOnes = 0x0101010101010101ULL;
constexpr quint64 kHighBits = 0x8080808080808080ULL;

// Upper-cases the ASCII letters of eight packed bytes (all below 0x80).
quint64 foldAscii(quint64 v)
{
    // A byte's high bit turns on once the byte reaches 'a', and is off in aboveZ unless the byte
    // is past 'z'. Bytes below 0x80 never carry into the next byte. Example: 'c' (0x63) gives 0x82
    // and 0x68, so its flag 0x80 shifted down to 0x20 turns it into 0x43 'C'.
    const quint64 atLeastA = v + kOnes * (0x80 - 'a');
    const quint64 aboveZ = v + kOnes * (0x80 - 'z' - 1);
    const quint64 lower = atLeastA & ~aboveZ & kHighBits;
    return v ^ (lower >> 2); // 0x80 >> 2 is the case bit 0x20
}
} // namespace

TSymbolKey SymbolKeyOf8(const char (&bytes)[8])
{
    quint64 v;
    std::memcpy(&v, bytes, 8);
    const quint64 zeros = (v - kOnes) & ~v & kHighBits; // the lowest flag marks the first zero
    if (zeros != 0) {
        // Example: "AB" and then a zero gives n = 2 and the mask 0xFFFF. n = 0 is tested on its
        // own because a 64-bit shift is undefined.
        const int n = __builtin_ctzll(zeros) / 8;
        v &= n == 0 ? 0 : (~quint64(0) >> (64 - 8 * n));
    }
    if (v & kHighBits)
        return NoSymbolKey;
    return foldAscii(v);
}

TSymbolKey SymbolKeyOf(const char *bytes, int maxLen)
{
    char packed[8] = {};
    // A ninth nonzero byte within maxLen gives NoSymbolKey. Stopping at maxLen or at a zero leaves
    // the rest of packed zero.
    for (int n = 0; n < maxLen && bytes[n] != 0; ++n) {
        if (n == 8)
            return NoSymbolKey; // longer than a key holds
        packed[n] = bytes[n];
    }
    return SymbolKeyOf8(packed);
}

TSymbolKey SymbolKeyOf(const QString &symbol)
{
    if (symbol.size() > 8)
        return NoSymbolKey;
    char bytes[8] = {};
    for (qsizetype i = 0; i < symbol.size(); ++i) {
        const char16_t c = symbol[i].unicode();
        if (c == 0 || c >= 0x80)
            return NoSymbolKey;
        bytes[i] = char(c);
    }
    return SymbolKeyOf8(bytes);
}

TTickSymbol::TTickSymbol(const TTickRecord &tick)
    : key(SymbolKeyOf8(tick.Symbol))
{
    if (key == NoSymbolKey)
        text = Text(tick);
}

QString TTickSymbol::Text(const TTickRecord &tick)
{
    const int len = int(strnlen(tick.Symbol, sizeof tick.Symbol));
    return Codec::FromCP936(tick.Symbol, len);
}
