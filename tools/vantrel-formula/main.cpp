// vantrel-formula: compiles a formula (from a file, or an indicator of a library file
// with its parameters), runs it over bars from a CSV file and prints the result
// (variables, drawing list, constants, steps, error) as JSON or plain text.
//
// Exit codes: 0 compiled and ran to the end, 1 compile error, 2 run error, 3 bad input.

#include "BarsCsv.h"
#include "FormulaEngine.h"
#include "FormulaText.h"
#include "Indicators.h"
#include "JsonWriter.h"

#include "platform/Version.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

using vantrel::formula::TGS;
using vantrel::formula::Tbian;
using namespace vantrel::tools;

namespace {

// These values are the process exit status that main returns.
enum ExitCode { kOk = 0, kCompileError = 1, kRunError = 2, kBadInput = 3 };

// Reads the file as raw bytes, and fails only if it cannot be opened.
bool ReadFile(const std::string &path, std::string &text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

// Writes each element on its own line indented four spaces, with the closing bracket indented two.
// An empty list gives "[]".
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

// Writes one JSON object with keys in a fixed order. Each work variable maps to an array of its
// first Count values, with non-finite values as null. "error" is null when the report is empty.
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
    // With no variables the object closes at once as "{}".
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

// Writes the same data as readable lines with numbers to 10 significant digits. techname,
// techtitle and error are left out when empty.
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

// The engine text of a library indicator with the given parameter values (NAME=VALUE).
bool LibraryFormula(const std::string &path, const std::string &name, const std::vector<std::string> &params,
                    std::string &formula, std::string &error)
{
    vantrel::formula::TIndicators library;
    // Opening the file first makes a missing file report this message rather than whatever
    // LoadStore says.
    std::ifstream probe(path, std::ios::binary);
    if (!probe) {
        error = path + ": cannot open the library file";
        return false;
    }
    if (!library.LoadStore(path, &error)) return false;
    // The indicator lives in the local library, so the parameter values set below change only this
    // copy, which is read by EngineText at the end.
    vantrel::formula::TIndicator *indicator = library.Find(name);
    if (!indicator) {
        error = path + ": no indicator named '" + name + "'";
        return false;
    }
    for (const std::string &assignment : params) {
        // Splits at the first '=', so "N=5=6" gives the value "5=6", which then fails as a whole
        // number.
        const size_t eq = assignment.find('=');
        if (eq == std::string::npos) {
            error = "--param " + assignment + ": expected NAME=VALUE";
            return false;
        }
        const std::string key = assignment.substr(0, eq);
        const std::string value = assignment.substr(eq + 1);
        vantrel::formula::TIndPara *p = indicator->Parameters.Find(key);
        if (!p) {
            error = "--param " + assignment + ": the indicator " + indicator->SName + " has no parameter '" + key + "'";
            return false;
        }
        const auto number = vantrel::formula::ParseIntegerLiteral(value);
        if (!number) {
            error = "--param " + assignment + ": the value must be a whole number";
            return false;
        }
        const auto low = vantrel::formula::ParseIntegerLiteral(p->VRangeS);
        const auto high = vantrel::formula::ParseIntegerLiteral(p->VRangeE);
        // The range is enforced only when both bounds parse as integers. For example, with bounds
        // "1" and "100", "N=0" is rejected. A later --param for the same key overwrites an earlier
        // one.
        if (low && high && (*number < *low || *number > *high)) {
            error = "--param " + assignment + ": " + p->SName + " must lie between " + p->VRangeS + " and " +
                    p->VRangeE;
            return false;
        }
        // The value text is stored as typed on the command line.
        p->Value = value;
    }
    formula = indicator->EngineText();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    CLI::App app{"Compiles a formula, runs it over bars from a CSV file and prints the result."};
    app.set_version_flag("--version", std::string("vantrel-formula ") + vantrel::VersionText());
    std::string barsPath, formulaPath, libraryPath, indicatorName;
    std::vector<std::string> params;
    bool json = false;
    // CLI11 enforces that --bars is given, that --formula and --library exclude each other, that
    // --library and --indicator need each other, and that --param needs --library.
    app.add_option("--bars", barsPath, "CSV file with the header date,time,open,high,low,close")->required();
    auto *formulaOpt = app.add_option("--formula", formulaPath, "formula text file (UTF-8)");
    auto *libraryOpt = app.add_option("--library", libraryPath, "indicator library file (Chart.ind)");
    auto *indicatorOpt = app.add_option("--indicator", indicatorName, "name of the library indicator to run");
    app.add_option("--param", params, "NAME=VALUE: a parameter value of the library indicator (repeatable)")
        ->needs(libraryOpt);
    formulaOpt->excludes(libraryOpt);
    libraryOpt->needs(indicatorOpt);
    indicatorOpt->needs(libraryOpt);
    app.add_flag("--json", json, "print the result as one JSON object");
    // On a parse error, --help or --version, this macro returns from main with CLI11's exit code.
    CLI11_PARSE(app, argc, argv);
    // CLI11 does not require one of the two sources, so giving neither is checked here.
    if (formulaPath.empty() && libraryPath.empty()) {
        std::cerr << "vantrel-formula: give --formula FILE or --library FILE --indicator NAME\n";
        return kBadInput;
    }

    // Bars are loaded before the formula, so a bad bar file is reported even when the formula is
    // also bad.
    BarColumns bars;
    std::string error;
    if (!LoadBarsCsv(barsPath, bars, error)) {
        std::cerr << "vantrel-formula: " << error << '\n';
        return kBadInput;
    }
    std::string formula;
    if (!libraryPath.empty()) {
        if (!LibraryFormula(libraryPath, indicatorName, params, formula, error)) {
            std::cerr << "vantrel-formula: " << error << '\n';
            return kBadInput;
        }
    } else if (!ReadFile(formulaPath, formula)) {
        std::cerr << "vantrel-formula: " << formulaPath << ": cannot open the formula file\n";
        return kBadInput;
    }
    // The mark is stripped whichever source the text came from.
    if (formula.compare(0, 3, "\xEF\xBB\xBF") == 0) formula.erase(0, 3); // UTF-8 byte order mark

    TGS engine;
    std::vector<std::string> messages;
    // Messages the engine emits while compiling or running are collected and added to the report
    // below.
    engine.SetMessageFn([&](const std::string &m) { messages.push_back(m); });
    for (size_t k = 0; k < BarColumns::kNames.size(); ++k) {
        const auto &column = bars.columns[k];
        // Each column is registered under its header name, so a formula reads the bars as date,
        // time, open, high, low and close.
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
    // The report is the engine's last error followed by each collected message, joined by
    // newlines.
    std::string report = engine.LastError();
    for (const auto &m : messages) report += (report.empty() ? "" : "\n") + m;
    if (code == kRunError && report.empty()) {
        const int step = engine.LastRunResult();
        // The step is shown counting from one: a LastRunResult of 2 prints "step 3" with the text
        // of Steps()[2].
        report = "run stopped at step " + std::to_string(step + 1) + ": " + engine.Steps()[size_t(step)];
    }

    // The result goes to standard output on success and on compile or run errors alike. The exit
    // code tells them apart.
    std::cout << (json ? ToJson(engine, report) : ToText(engine, report));
    return code;
}
