#pragma once
// The function table of the formula language: names, descriptions and handlers.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::formula {

class TGS;

// Arguments of a call, as written in the step (lower case), at most kMaxArgs of them.
using TArgList = std::vector<std::string>;
inline constexpr int kMaxArgs = 19;

// A function handler: fills the work variable named outName (or adds a constant-table or
// drawing-list line) and returns success; on failure it may set the engine's last error.
using TFormulaFunc = std::function<bool(TGS &engine, std::string &outName, const std::string &funcName,
                                        const TArgList &args)>;

class TFunclist {
public:
    static constexpr int kCapacity = 400;
    static constexpr int kAddLimit = 396;

    // Reports a refused duplicate ("函数表已存在:" + name); may be empty.
    using MessageFn = std::function<void(const std::string &)>;
    void SetMessageFn(MessageFn fn) { message_ = std::move(fn); }

    void Add(std::string_view name, std::string_view description, TFormulaFunc handler);
    // Handler of name (any case); null when unknown or a reserved word.
    const TFormulaFunc *Find(std::string_view name) const;
    bool Contains(std::string_view name) const;
    void GetNames(std::vector<std::string> &list) const;
    int Size() const { return int(entries_.size()); }

private:
    struct Entry {
        std::string name; // lower case
        std::string description;
        TFormulaFunc handler;
    };
    const Entry *Lookup(std::string_view name) const;

    std::vector<Entry> entries_;
    MessageFn message_;
};

} // namespace vantrel::formula
