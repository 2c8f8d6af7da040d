/*
 * Reads chart bars from a CSV file into six parallel column vectors, failing with a message
 * prefixed "path:line: " at the first bad line. Each line is trimmed, and a UTF-8 byte order mark
 * on the first line is dropped. Blank lines are skipped anywhere. The first non-blank line must be
 * the six column names in order, compared without regard to case. Every later line must hold six
 * numbers, which are appended to the columns in the order of BarColumns::kNames. Rows are appended
 * to whatever the columns already hold, and the file must have the header and at least one bar.
 */
#include "BarsCsv.h"

#include "FormulaText.h"
#include "FormulaTypes.h"

#include <charconv>
#include <cmath>
#include <fstream>

namespace vantrel::tools {

namespace {

// Splits at every comma and trims each field, so an empty line gives one empty field, "a,,b" gives
// three fields with an empty middle one, and a trailing comma gives an empty last field.
std::vector<std::string_view> SplitComma(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (true) {
        const size_t p = line.find(',', start);
        // For the last field p is npos, and substr with npos takes the rest of the line.
        fields.push_back(formula::TrimView(line.substr(start, p == std::string_view::npos ? p : p - start)));
        if (p == std::string_view::npos) return fields;
        start = p + 1;
    }
}

} // namespace

bool LoadBarsCsv(const std::string &path, BarColumns &bars, std::string &error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open the bar file";
        return false;
    }
    auto where = [&](size_t line) { return path + ":" + std::to_string(line) + ": "; };
    std::string line;
    size_t lineNo = 0;
    bool header = false;
    while (std::getline(in, line)) {
        ++lineNo;
        std::string_view text = formula::TrimView(line);
        if (lineNo == 1 && text.substr(0, 3) == "\xEF\xBB\xBF") text = formula::TrimView(text.substr(3)); // BOM
        if (text.empty()) continue;
        const auto fields = SplitComma(text);
        if (!header) {
            bool ok = fields.size() == BarColumns::kNames.size();
            for (size_t k = 0; ok && k < fields.size(); ++k) ok = formula::IEquals(fields[k], BarColumns::kNames[k]);
            if (!ok) {
                error = where(lineNo) + "the header must be date,time,open,high,low,close";
                return false;
            }
            header = true;
            continue;
        }
        if (fields.size() != BarColumns::kNames.size()) {
            error = where(lineNo) + "expected 6 columns (date,time,open,high,low,close), found " +
                    std::to_string(fields.size());
            return false;
        }
        // The limit is checked before the row is appended, so at most kMaxInputValues bars are
        // accepted.
        if (bars.Rows() >= size_t(formula::kMaxInputValues)) {
            error = where(lineNo) + "more than " + std::to_string(formula::kMaxInputValues) + " bars";
            return false;
        }
        for (size_t k = 0; k < fields.size(); ++k) {
            double v = 0;
            const auto f = fields[k];
            const auto res = std::from_chars(f.data(), f.data() + f.size(), v);
            // from_chars must consume the whole field, so "1.5x" and "+3" are rejected, while
            // "inf" and "nan" parse but fail the isfinite test. Date and time must be plain
            // numbers as well.
            if (f.empty() || res.ec != std::errc() || res.ptr != f.data() + f.size() || !std::isfinite(v)) {
                error = where(lineNo) + "column '" + BarColumns::kNames[k] + "' is not a number: '" + std::string(f) + "'";
                return false;
            }
            bars.columns[k].push_back(v);
        }
    }
    if (!header) {
        error = path + ": empty file, expected the header date,time,open,high,low,close";
        return false;
    }
    if (bars.Rows() == 0) {
        error = path + ": no bars after the header";
        return false;
    }
    return true;
}

} // namespace vantrel::tools
