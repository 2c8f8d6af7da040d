#include "JsonWriter.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace vantrel::tools {

namespace {

// Length of the well-formed UTF-8 sequence starting at text[i], or 0.
size_t Utf8Length(std::string_view text, size_t i)
{
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: for example 0xC3 >> 5 is 0x6, so two bytes. A stray
    // continuation byte or 0xF8 and above gives 0.
    const size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > text.size()) return 0;
    for (size_t k = 1; k < len; ++k)
        if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return 0;
    return len;
}

} // namespace

void AppendJsonString(std::string &out, std::string_view text)
{
    out += '"';
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80) {
            const size_t len = Utf8Length(text, i);
            if (len == 0) {
                // Only the bad lead byte is replaced, and scanning resumes at the next byte, so
                // each following continuation byte is replaced too.
                out += "\\ufffd"; // not UTF-8: the replacement character
            } else {
                out.append(text.substr(i, len));
                i += len - 1;
            }
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

void AppendJsonNumber(std::string &out, double value)
{
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buf[64];
    // Without a format argument, to_chars writes the shortest round-trip text, e.g. 0.1 as "0.1",
    // which fits easily in 64 bytes.
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

} // namespace vantrel::tools
