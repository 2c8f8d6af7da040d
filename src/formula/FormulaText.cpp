/*
 * Case folding, trimming and case-insensitive comparison for ASCII letters, plus quote-aware
 * scanning of formula text: splitting into fields, counting operators, and finding the assignment
 * and the style comma. Every scanner treats a single quote as a toggle, so text between a pair of
 * quotes is never examined, and an unmatched quote hides the rest of the text. ParseNumber and
 * ParseIntegerLiteral reject anything they cannot consume completely, and FormatNumber writes the
 * shortest round-tripping text with std::to_chars.
 */
#include "FormulaText.h"

#include <charconv>
#include <cmath>

namespace vantrel::formula {

// Only the bytes 'a' to 'z' change. Other bytes, including those of multibyte characters, are
// copied as is.
std::string ToUpperAscii(std::string_view s)
{
    std::string r(s);
    for (char &c : r)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return r;
}

std::string ToLowerAscii(std::string_view s)
{
    std::string r(s);
    for (char &c : r)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return r;
}

bool HasUpperAscii(std::string_view s)
{
    for (char c : s)
        if (c >= 'A' && c <= 'Z') return true;
    return false;
}

// Every byte up to and including the space counts as blank, control characters too. The unsigned
// cast keeps bytes of 0x80 and above from being trimmed.
std::string_view TrimView(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

// The length is compared first. Letters are then folded to lowercase in ASCII only.
bool IEquals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

namespace {

// Stands in for the protected quoted text while splitting, so a separator inside the quote cannot
// cut a field.
constexpr std::string_view kFieldPlaceholder = "@@_f";

// Replaces the first complete quoted text by the placeholder; returns the quoted text.
std::string ProtectFirstQuote(std::string &work)
{
    // Only the first complete pair is protected. A single unmatched quote protects nothing.
    size_t q1 = work.find('\'');
    if (q1 == std::string::npos) return {};
    size_t q2 = work.find('\'', q1 + 1);
    if (q2 == std::string::npos) return {};
    std::string quoted = work.substr(q1, q2 - q1 + 1);
    work.replace(q1, q2 - q1 + 1, kFieldPlaceholder);
    return quoted;
}

void RestoreQuote(std::string &field, const std::string &quoted)
{
    if (quoted.empty()) return;
    size_t p = field.find(kFieldPlaceholder);
    // Only the field holding the placeholder gets the quoted text back, including both quote
    // characters.
    if (p != std::string::npos) field.replace(p, kFieldPlaceholder.size(), quoted);
}

} // namespace

std::vector<std::string> SplitFields(std::string_view text, std::string_view sep)
{
    std::string work(text);
    const std::string quoted = ProtectFirstQuote(work);
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        // An empty separator leaves the whole text as one field. With ",", "a,,b" gives "a", "",
        // "b", and a trailing separator gives an empty last field.
        size_t p = sep.empty() ? std::string::npos : work.find(sep, start);
        fields.push_back(work.substr(start, p == std::string::npos ? std::string::npos : p - start));
        RestoreQuote(fields.back(), quoted);
        if (p == std::string::npos) break;
        start = p + sep.size();
    }
    return fields;
}

std::string SplitField(std::string_view text, std::string_view sep, int n)
{
    // Fields count from 1, so n below 1 gives the empty text.
    if (n < 1) return {};
    auto fields = SplitFields(text, sep);
    return size_t(n) <= fields.size() ? fields[size_t(n) - 1] : std::string();
}

bool IsOperatorChar(char c)
{
    switch (c) {
    case '&': case '*': case '+': case '-': case '/': case '<': case '=': case '>': case '^': case '|':
        return true;
    default:
        return false;
    }
}

int CountOperators(std::string_view text)
{
    int count = 0;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\'') { quoted = !quoted; continue; }
        if (quoted || !IsOperatorChar(c)) continue;
        // The "=" after "<" or ">" is skipped, so "A<=B-1" counts "<" and "-", 2 in all.
        if (c == '=' && i > 0 && (text[i - 1] == '<' || text[i - 1] == '>')) continue;
        if (c == '-' && (i == 0 || text[i - 1] == '(' || text[i - 1] == ',')) continue;
        ++count;
    }
    return count;
}

size_t FindOutsideQuotes(std::string_view text, char c, size_t from)
{
    bool quoted = false;
    // Scanning always starts at 0, even when `from` is larger, so the quote state is correct on
    // reaching `from`.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\'') { quoted = !quoted; continue; }
        if (!quoted && i >= from && text[i] == c) return i;
    }
    return std::string_view::npos;
}

Assignment FindAssignment(std::string_view text, bool parenRule)
{
    // ":=" first, then ":", then "=".
    bool quoted = false;
    size_t colon = std::string_view::npos, equal = std::string_view::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\'') { quoted = !quoted; continue; }
        if (quoted) continue;
        // ":=" wins even after an earlier lone ":". For example, "A:B:=1" gives position 3 with
        // length 2.
        if (c == ':' && i + 1 < text.size() && text[i + 1] == '=') return {i, 2};
        if (c == ':' && colon == std::string_view::npos) colon = i;
        if (c == '=' && equal == std::string_view::npos) equal = i;
    }
    if (colon != std::string_view::npos) return {colon, 1};
    if (equal == std::string_view::npos) return {};
    // Only the first "=" is checked. If it follows ">" or "<", there is no assignment at all, even
    // if a later "=" exists.
    if (equal > 0 && (text[equal - 1] == '>' || text[equal - 1] == '<')) return {};
    if (parenRule) {
        size_t paren = FindOutsideQuotes(text, '(');
        // With parenRule, "A=MA(C,5)" finds "=" at 1, since "(" is at 4. "IF(A=1,2,3)" finds
        // nothing, because "(" at 2 comes first.
        if (paren == std::string_view::npos || paren < equal) return {};
    }
    return {equal, 1};
}

size_t FindStyleComma(std::string_view expr)
{
    size_t comma = std::string_view::npos;
    bool quoted = false;
    for (size_t i = expr.size(); i-- > 0;) {
        const char c = expr[i];
        if (c == '\'') { quoted = !quoted; continue; }
        if (quoted) continue;
        if (c == ')') break;
        // The position keeps moving left until a ")" stops the scan. For example,
        // "MA(C,5),COLORRED,LINETHICK2" gives 7.
        if (c == ',') comma = i;
    }
    return comma;
}

std::optional<double> ParseNumber(std::string_view text)
{
    if (text.empty()) return std::nullopt;
    // The character filter rejects "+", exponents and blanks before from_chars is ever called.
    for (char c : text)
        if (c != '-' && c != '.' && (c < '0' || c > '9')) return std::nullopt;
    double v = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
    // The whole text must be consumed. "1-2" passes the filter, but from_chars stops at the "-",
    // so the result is nullopt.
    if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
    return v;
}

bool IsNumberText(std::string_view text) { return ParseNumber(text).has_value(); }

std::optional<long long> ParseIntegerLiteral(std::string_view text)
{
    std::string_view t = TrimView(text);
    // The leading "+" is removed because from_chars accepts only "-". Values out of long long's
    // range fail with an error code and give nullopt.
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    long long v = 0;
    auto res = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || res.ec != std::errc() || res.ptr != t.data() + t.size()) return std::nullopt;
    return v;
}

std::string FormatNumber(double v)
{
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

} // namespace vantrel::formula
