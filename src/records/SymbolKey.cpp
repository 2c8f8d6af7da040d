#include "SymbolKey.h"

#include "foundation/Codec.h"

#include <cstring>

namespace {
char foldAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c & 0xDF) : c;
}
} // namespace

TSymbolKey SymbolKeyOf(const char *bytes, int maxLen)
{
    char packed[8] = {};
    int n = 0;
    for (; n < maxLen && bytes[n] != 0; ++n) {
        if (n == 8 || quint8(bytes[n]) >= 0x80)
            return NoSymbolKey;
        packed[n] = foldAscii(bytes[n]);
    }
    TSymbolKey key;
    std::memcpy(&key, packed, sizeof key);
    return key;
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
    return SymbolKeyOf(bytes, int(symbol.size()));
}

TTickSymbol::TTickSymbol(const TTickRecord &tick)
    : key(SymbolKeyOf(tick.Symbol, int(sizeof tick.Symbol)))
{
    if (key == NoSymbolKey)
        text = Text(tick);
}

QString TTickSymbol::Text(const TTickRecord &tick)
{
    const int len = int(strnlen(tick.Symbol, sizeof tick.Symbol));
    return Codec::FromCP936(tick.Symbol, len);
}
