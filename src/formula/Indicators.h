#pragma once
// The indicator library of the charts: named indicator definitions (formula program,
// adjustable parameters, descriptive texts), their definition and engine texts, and the
// XML file "Chart.ind" that stores them. Text is UTF-8 throughout; no Qt.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::formula {

// One INPUT declaration of an indicator.
struct TIndPara {
    std::string SName;
    std::string STitle;
    std::string VRangeS;
    std::string VRangeE;
    std::string Value;
    std::string VDefault;
    std::string Remark;
    bool operator==(const TIndPara &) const = default;
};

// Description of one output line; kept as read from the file and written back.
struct TIndSerie {
    std::string SName;
    std::string STitle;
    std::string SProgram;
    std::string Remark;
    bool operator==(const TIndSerie &) const = default;
};

// An ordered list of items with the lookups the library needs.
template <class T>
class TIndList {
public:
    int Count() const { return int(items_.size()); }
    // Item by position (0 to Count()-1).
    T &Item(int index) { return items_[size_t(index)]; }
    const T &Item(int index) const { return items_[size_t(index)]; }
    T &operator[](int index) { return items_[size_t(index)]; }
    const T &operator[](int index) const { return items_[size_t(index)]; }
    T &Add() { return items_.emplace_back(); }
    // Removes the item at index; nothing when index is out of range.
    void Delete(int index)
    {
        if (index >= 0 && index < Count()) items_.erase(items_.begin() + index);
    }
    void Clear() { items_.clear(); }
    // First item whose SName equals name, ignoring ASCII letter case.
    T *Find(std::string_view name);
    const T *Find(std::string_view name) const;
    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    // Removes every item whose SName is empty.
    void DropUnnamed();
    bool operator==(const TIndList &other) const { return items_ == other.items_; }

private:
    std::vector<T> items_;
};

using TIndParas = TIndList<TIndPara>;
using TIndSeries = TIndList<TIndSerie>;

class TIndicator {
public:
    std::string GroupName; // TECHGROUP
    std::string SName;     // TECHNAME: the key, compared without regard to case
    std::string STitle;    // TECHTITLE
    bool MainWin = false;  // TECHWIN 0: drawn on the price pane
    std::string SProgram;  // program lines, each followed by CR LF
    std::string Remark;    // usage lines (starting with "*"), each followed by CR LF
    TIndParas Parameters;
    TIndSeries Serieses;

    // The whole definition: header lines, parameter lines, program, remarks.
    std::string FullText() const;
    // The text a pane engine compiles: name and title lines, parameters, program.
    std::string EngineText() const;
    // Replaces the contents from a definition text (see FullText).
    void ParseDefinition(std::string_view text);
    void Assign(const TIndicator &other) { *this = other; }
    bool operator==(const TIndicator &) const = default;
};

class TIndicators {
public:
    TIndicators() = default;
    TIndicators(const TIndicators &other) { Assign(other); }
    TIndicators &operator=(const TIndicators &other)
    {
        if (this != &other) Assign(other);
        return *this;
    }

    // Reads the library file (path, or the remembered path when empty; a non-empty path
    // is remembered). A missing file leaves the library unchanged and succeeds. A file
    // that cannot be read or parsed leaves the library unchanged, returns false with a
    // message in error, and that file is then never overwritten by SaveStore. A layered
    // library stops being one: SaveStore then writes the whole library.
    bool LoadStore(const std::string &path = {}, std::string *error = nullptr);
    // Writes the library (to path, or to the remembered path when empty) through a
    // temporary file renamed over the target; returns false with a message when the
    // file could not be written (the old file then stays as it was).
    bool SaveStore(const std::string &path = {}, std::string *error = nullptr) const;
    // The shipped library with the user's changes laid over it. shippedPath is only read:
    // the indicators of userPath replace the shipped ones of the same name (ignoring case)
    // or are added after them, and the names it lists as removed drop shipped ones. A
    // missing user file is no error. SaveStore without a path then writes only the
    // differences from the shipped library to userPath, so every indicator the user did not
    // touch follows a newer shipped library. A file that cannot be read or parsed makes
    // the call return false with a message; the user file is then never written over.
    bool LoadLayered(const std::string &shippedPath, const std::string &userPath, std::string *error = nullptr);
    bool Layered() const { return layered_; }
    // The user's part of a layered library: the file SaveStore writes.
    std::string UserXml() const;
    // The whole file as written by SaveStore.
    std::string ToXml() const;
    // Replaces the library with the indicators of an XML document; false with a message
    // when the text is not a well-formed library document.
    bool FromXml(std::string_view xml, std::string *error = nullptr);

    // Appends an indicator named name and fills it from a definition text.
    TIndicator &AddIndicator(std::string_view name, std::string_view text);
    TIndicator *Find(std::string_view name);
    const TIndicator *Find(std::string_view name) const;
    int IndexOf(std::string_view name) const;
    int Count() const { return int(items_.size()); }
    // Items are held by pointer: a reference stays valid until its item is deleted.
    TIndicator &Item(int index) { return *items_[size_t(index)]; }
    const TIndicator &Item(int index) const { return *items_[size_t(index)]; }
    void Delete(int index);
    void Clear() { items_.clear(); }
    // Copies every indicator; the remembered path stays this library's own.
    void Assign(const TIndicators &other);

    const std::string &FileName() const { return fileName_; }

private:
    std::vector<std::unique_ptr<TIndicator>> items_;
    std::string fileName_;
    std::string failedFile_; // a file that could not be loaded: never written over
    // A layered library: the shipped indicators the user's changes are measured against.
    bool layered_ = false;
    std::vector<TIndicator> shipped_;
};

} // namespace vantrel::formula
