#pragma once
// Basic value types of the formula engine: series variables and reusable text lists.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::formula {

// Hash for maps keyed by std::string that are searched with std::string_view.
struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// Largest number of values a series can hold; input series stop one short of it.
inline constexpr int kMaxValues = 20000;
inline constexpr int kMaxInputValues = 19999;
// Marks a missing value in a series; painting leaves such values out of a pane's range.
inline constexpr double kNoValue = -10000000.0;

// One named series of numbers (index 0 is the oldest bar). Storage grows with the bar
// count plus headroom, so appending a bar or rerunning a formula does not reallocate.
struct Tbian {
    std::string Name;             // lower case
    int Count = 0;                // number of valid values
    std::vector<double> Values;   // at least Count entries; entries past Count are zero or stale

    // Makes room for n values (new entries are 0), growing with headroom.
    void Reserve(int n);
    double *Data() { return Values.data(); }
    const double *Data() const { return Values.data(); }
    double At(int i) const { return i >= 0 && i < int(Values.size()) ? Values[size_t(i)] : 0.0; }
};

// An ordered list of text lines whose storage is kept between runs: clearing and
// refilling it with lines of the same lengths allocates nothing.
class TTextList {
public:
    void Clear() { n_ = 0; }
    void Add(std::string_view line) { Add({line}); }
    void Add(std::initializer_list<std::string_view> parts);
    void Insert(size_t pos, std::string_view line);
    // A new, empty last line to be filled in place.
    std::string &AddLine();
    size_t Size() const { return n_; }
    bool Empty() const { return n_ == 0; }
    const std::string &operator[](size_t i) const { return items_[i]; }
    const std::string *begin() const { return items_.data(); }
    const std::string *end() const { return items_.data() + n_; }
    std::vector<std::string> ToVector() const { return {begin(), end()}; }

private:
    std::vector<std::string> items_;
    size_t n_ = 0;
};

} // namespace vantrel::formula
