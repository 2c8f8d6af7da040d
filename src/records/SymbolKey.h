#pragma once
// Product symbols as one 64-bit key: up to 8 ASCII characters, letters folded to upper
// case, zero-padded. Ticks carry their symbol in 8 bytes, so a tick is matched against
// products and bills by comparing integers instead of building and folding strings.
// Symbols that do not fit (longer, or not ASCII) get NoSymbolKey and are compared as text.
#include "foundation/TickRecord.h"

#include <QString>
#include <QtGlobal>

using TSymbolKey = quint64;
inline constexpr TSymbolKey NoSymbolKey = ~TSymbolKey(0);

// Key of the bytes up to the first zero byte or maxLen bytes (nothing beyond is read).
TSymbolKey SymbolKeyOf(const char *bytes, int maxLen);
// Key of an 8-byte symbol field (all 8 bytes are read at once).
TSymbolKey SymbolKeyOf8(const char (&bytes)[8]);
TSymbolKey SymbolKeyOf(const QString &symbol);

// The symbol of a tick (or a symbol looked up like one): its key and, only when it has
// none, its text.
struct TTickSymbol
{
    explicit TTickSymbol(const TTickRecord &tick);
    TTickSymbol(const QString &symbol, TSymbolKey symbolKey)
        : key(symbolKey), text(symbolKey == NoSymbolKey ? symbol : QString()) {}
    // The text read up to the first zero byte (code page 936).
    static QString Text(const TTickRecord &tick);
    // True when symbol (with its key) names the same product, ignoring letter case.
    bool Matches(const QString &symbol, TSymbolKey symbolKey) const
    {
        if (key != NoSymbolKey)
            return symbolKey == key;
        return symbolKey == NoSymbolKey && symbol.compare(text, Qt::CaseInsensitive) == 0;
    }

    TSymbolKey key;
    QString text;
};

// The key of a string member, recomputed only when the string's data changed. The cached
// copy shares the data, so an edit in place detaches the member and shows as a change.
class TSymbolKeyCache
{
public:
    TSymbolKey Get(const QString &symbol) const
    {
        if (symbol.constData() != m_source.constData() || symbol.size() != m_source.size()) {
            m_source = symbol;
            m_key = SymbolKeyOf(symbol);
        }
        return m_key;
    }

private:
    mutable QString m_source;
    mutable TSymbolKey m_key = 0;
};
