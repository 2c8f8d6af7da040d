#pragma once
// Text helpers shared by the formula compiler and the run loop.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::formula {

std::string ToUpperAscii(std::string_view s);
std::string ToLowerAscii(std::string_view s);
bool HasUpperAscii(std::string_view s);
std::string_view TrimView(std::string_view s);
bool IEquals(std::string_view a, std::string_view b);

// Field n (from 1) of text cut at every separator; the first quoted text ('...') is
// kept whole. Fewer than n fields give the empty text.
std::string SplitField(std::string_view text, std::string_view sep, int n);
// All fields of the same split, in order.
std::vector<std::string> SplitFields(std::string_view text, std::string_view sep);

bool IsOperatorChar(char c);
// Operator characters outside quotes; "<=" and ">=" count once; a "-" that is a sign
// (at the start, or directly after "(" or ",") does not count.
int CountOperators(std::string_view text);

// Where the assignment of a statement is: ":=" first, else ":", else "=" (an "=" after
// ">" or "<" is a comparison). With parenRule, a plain "=" counts only when the text
// holds a "(" and the first "(" lies after it. Quoted text is never searched.
struct Assignment {
    size_t pos = std::string_view::npos;
    size_t len = 0;
    bool found() const { return pos != std::string_view::npos; }
};
Assignment FindAssignment(std::string_view text, bool parenRule);

// Position of the comma that starts a style suffix: scanning from the end, stop at the
// first ")"; the leftmost "," met before it. npos when there is none.
size_t FindStyleComma(std::string_view expr);

// Position of c outside quotes from `from`, or npos.
size_t FindOutsideQuotes(std::string_view text, char c, size_t from = 0);

// A decimal number made only of "-", "." and digits.
std::optional<double> ParseNumber(std::string_view text);
bool IsNumberText(std::string_view text);
// A plain integer literal (optional sign, digits).
std::optional<long long> ParseIntegerLiteral(std::string_view text);

// Shortest text that reads back as the same double.
std::string FormatNumber(double v);

} // namespace vantrel::formula
