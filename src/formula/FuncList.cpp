/*
 * Keeps the formula language's functions in a vector that is searched in order, with ASCII letter
 * case ignored. Add stores each name in lower case and refuses a name already present, reporting
 * it through the optional message callback. Once kAddLimit entries exist, Add drops any further
 * entry without a message.
 */
#include "FuncList.h"

#include "FormulaText.h"

namespace vantrel::formula {

const TFunclist::Entry *TFunclist::Lookup(std::string_view name) const
{
    if (name.empty()) return nullptr;
    for (const Entry &e : entries_)
        if (IEquals(e.name, name)) return &e;
    return nullptr;
}

void TFunclist::Add(std::string_view name, std::string_view description, TFormulaFunc handler)
{
    if (int(entries_.size()) >= kAddLimit) return;
    if (Lookup(name)) {
        if (message_) message_("函数表已存在:" + std::string(name));
        return;
    }
    entries_.push_back({ToLowerAscii(name), std::string(description), std::move(handler)});
}

const TFormulaFunc *TFunclist::Find(std::string_view name) const
{
    const Entry *e = Lookup(name);
    // A name registered with an empty handler reads as unknown here, yet Contains still reports
    // it.
    return e && e->handler ? &e->handler : nullptr;
}

bool TFunclist::Contains(std::string_view name) const { return Lookup(name) != nullptr; }

void TFunclist::GetNames(std::vector<std::string> &list) const
{
    list.clear();
    for (const Entry &e : entries_) list.push_back(e.name);
}

} // namespace vantrel::formula
