// vantrel-formula: compiles a formula, runs it over bars from a CSV file and prints the
// result (variables, drawing list, constants, steps, error) as JSON or plain text.
//
// Exit codes: 0 compiled and ran to the end, 1 compile error, 2 run error, 3 bad input.

#include "BarsCsv.h"
#include "FormulaEngine.h"
#include "JsonWriter.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

using vantrel::formula::TGS;
using vantrel::formula::Tbian;
using namespace vantrel::tools;

namespace {

enum ExitCode { kOk = 0, kCompileError = 1, kRunError = 2, kBadInput = 3 };

bool ReadFile(const std::string &path, std::string &text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

template <class List>
void AppendStringArray(std::string &out, const List &lines)
{
    out += '[';
    bool first = true;
    for (const std::string &line : lines) {
        out += first ? "\n    " : ",\n    ";
        first = false;
        AppendJsonString(out, line);
    }
    out += first ? "]" : "\n  ]";
}

std::string ToJson(const TGS &engine, const std::string &error)
{
    std::string out = "{\n  \"variables\": {";
    bool first = true;
    for (const Tbian *v : engine.WorkVariables()) {
        out += first ? "\n    " : ",\n    ";
        first = false;
        AppendJsonString(out, v->Name);
        out += ": [";
        for (int i = 0; i < v->Count; ++i) {
            if (i) out += ',';
            AppendJsonNumber(out, v->Values[size_t(i)]);
        }
        out += ']';
    }
    out += first ? "},\n" : "\n  },\n";
    out += "  \"drawing\": ";
    AppendStringArray(out, engine.DrawingList());
    out += ",\n  \"constants\": ";
    AppendStringArray(out, engine.Constants());
    out += ",\n  \"techname\": ";
    AppendJsonString(out, engine.TechName());
    out += ",\n  \"techtitle\": ";
    AppendJsonString(out, engine.TechTitle());
    out += ",\n  \"drawk\": " + std::to_string(engine.DrawK());
    out += ",\n  \"steps\": ";
    AppendStringArray(out, engine.Steps());
    out += ",\n  \"error\": ";
    if (error.empty()) out += "null";
    else AppendJsonString(out, error);
    out += "\n}\n";
    return out;
}

std::string ToText(const TGS &engine, const std::string &error)
{
    std::ostringstream s;
    s.precision(10);
    if (!engine.TechName().empty()) s << "techname: " << engine.TechName() << '\n';
    if (!engine.TechTitle().empty()) s << "techtitle: " << engine.TechTitle() << '\n';
    s << "drawk: " << engine.DrawK() << '\n';
    s << "steps:\n";
    for (const auto &step : engine.Steps()) s << "  " << step << '\n';
    s << "variables:\n";
    for (const Tbian *v : engine.WorkVariables()) {
        s << "  " << v->Name << ':';
        for (int i = 0; i < v->Count; ++i) s << ' ' << v->Values[size_t(i)];
        s << '\n';
    }
    s << "drawing:\n";
    for (const auto &line : engine.DrawingList()) s << "  " << line << '\n';
    s << "constants:\n";
    for (const auto &line : engine.Constants()) s << "  " << line << '\n';
    if (!error.empty()) s << "error: " << error << '\n';
    return s.str();
}

} // namespace

int main(int argc, char **argv)
{
    CLI::App app{"Compiles a formula, runs it over bars from a CSV file and prints the result."};
    std::string barsPath, formulaPath;
    bool json = false;
    app.add_option("--bars", barsPath, "CSV file with the header date,time,open,high,low,close")->required();
    app.add_option("--formula", formulaPath, "formula text file (UTF-8)")->required();
    app.add_flag("--json", json, "print the result as one JSON object");
    CLI11_PARSE(app, argc, argv);

    BarColumns bars;
    std::string error;
    if (!LoadBarsCsv(barsPath, bars, error)) {
        std::cerr << "vantrel-formula: " << error << '\n';
        return kBadInput;
    }
    std::string formula;
    if (!ReadFile(formulaPath, formula)) {
        std::cerr << "vantrel-formula: " << formulaPath << ": cannot open the formula file\n";
        return kBadInput;
    }
    if (formula.compare(0, 3, "\xEF\xBB\xBF") == 0) formula.erase(0, 3); // UTF-8 byte order mark

    TGS engine;
    std::vector<std::string> messages;
    engine.SetMessageFn([&](const std::string &m) { messages.push_back(m); });
    for (size_t k = 0; k < BarColumns::kNames.size(); ++k) {
        const auto &column = bars.columns[k];
        if (!engine.SetSeries(BarColumns::kNames[k], column.data(), int(column.size()))) {
            std::cerr << "vantrel-formula: " << barsPath << ": " << engine.LastError() << '\n';
            return kBadInput;
        }
    }

    int code = kOk;
    if (!engine.SetFormula(formula)) {
        code = kCompileError;
    } else if (!engine.Steps().empty() && engine.LastRunResult() >= 0 &&
               engine.LastRunResult() < int(engine.Steps().size())) {
        code = kRunError;
    }
    std::string report = engine.LastError();
    for (const auto &m : messages) report += (report.empty() ? "" : "\n") + m;
    if (code == kRunError && report.empty()) {
        const int step = engine.LastRunResult();
        report = "run stopped at step " + std::to_string(step + 1) + ": " + engine.Steps()[size_t(step)];
    }

    std::cout << (json ? ToJson(engine, report) : ToText(engine, report));
    return code;
}
