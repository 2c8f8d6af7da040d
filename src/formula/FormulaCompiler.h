#pragma once
// Turns formula source text into the step list: one simple statement per step, each a
// call, a single binary operation, a copy or a header line.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::formula {

class TFunclist;

class TFormulaCompiler {
public:
    using MessageFn = std::function<void(const std::string &)>;
    TFormulaCompiler(const TFunclist &funcs, MessageFn message);

    // Compiles the whole source. On failure returns false; `error` holds the error text
    // for bracket and operator faults (unknown functions are reported by message only).
    bool Compile(std::string_view source, std::vector<std::string> &steps, std::string &error);

    // Line preparation for one source line: and/or words, spaces and case outside quotes,
    // trailing ";". Exposed for tests.
    static std::string PrepareLine(std::string_view line);

private:
    bool CompileStatement(std::string statement);
    bool CompileExpression(const std::string &text, const std::string &suffix);
    std::string NewTemp(bool opensStatement) const;
    std::string ReuseOrCompile(const std::string &text, bool opensStatement, bool &ok);
    bool Fail(const char *what);

    const TFunclist &funcs_;
    MessageFn message_;
    std::vector<std::string> *steps_ = nullptr;
    std::string *error_ = nullptr;
    int lineIndex_ = 0; // 0-based source line
};

} // namespace vantrel::formula
