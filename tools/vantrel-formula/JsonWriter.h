#pragma once
// A minimal JSON writer for the tool's output.

#include <string>
#include <string_view>

namespace vantrel::tools {

void AppendJsonString(std::string &out, std::string_view text);
// Finite numbers in their shortest exact form; NaN and infinities as null.
void AppendJsonNumber(std::string &out, double value);

} // namespace vantrel::tools
