#pragma once
// Reads chart bars from a CSV file with the header date,time,open,high,low,close.

#include <array>
#include <string>
#include <vector>

namespace vantrel::tools {

struct BarColumns {
    static constexpr std::array<const char *, 6> kNames = {"date", "time", "open", "high", "low", "close"};
    std::array<std::vector<double>, 6> columns; // in the order of kNames
    size_t Rows() const { return columns[0].size(); }
};

// Loads the bars; on failure returns false and a message naming the file and line.
bool LoadBarsCsv(const std::string &path, BarColumns &bars, std::string &error);

} // namespace vantrel::tools
