/*
 * Moves indicator definitions between three forms: definition text made of header, INPUT and
 * program lines; TIndicator objects that TIndicators holds by pointer; and an XML library document
 * written and parsed with pugixml. Loading runs ReadWholeFile and then ParseLibrary. It then
 * either replaces the whole list (LoadStore, FromXml) or lays a user file over a shipped one
 * (LoadLayered). Saving writes either the whole list or, for a layered library, only the
 * indicators that differ from the kept shipped copies, plus the names that were removed.
 * fileName_, failedFile_, layered_ and shipped_ are set by the loads and read by SaveStore, so
 * what a save writes depends on the last load.
 */
#include "Indicators.h"

#include "FormulaText.h"
#include "platform/Platform.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vantrel::formula {

namespace {

constexpr std::string_view kCrLf = "\r\n";

// The lines of a text cut at CR LF, LF or CR.
std::vector<std::string_view> Lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.push_back(text.substr(start, i - start));
        // A CR LF pair counts as one break, so "a\r\nb" gives two lines rather than an empty line
        // between them.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // Text after the last break becomes the final line, and a trailing break adds no empty line;
    // "a\n\nb" gives "a", "" and "b".
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// The trimmed text between the first ":=" and the ";" after it; empty when either is
// missing.
std::string HeaderValue(std::string_view line)
{
    const size_t assign = line.find(":=");
    if (assign == std::string_view::npos) return {};
    // The ';' is searched for only after the ':=', so "TECHTITLE:=A;B;" yields "A".
    const size_t end = line.find(';', assign + 2);
    if (end == std::string_view::npos) return {};
    return std::string(TrimView(line.substr(assign + 2, end - assign - 2)));
}

// An integer text with an optional sign; anything else reads as 0.
long long IntegerOrZero(std::string_view text)
{
    if (auto v = ParseIntegerLiteral(TrimView(text))) return *v;
    return 0;
}

// Reads a line such as "N:=INPUT(1,100,12,12);" into name N, range 1 to 100, default 12 and value
// 12, in that order; the title starts as a copy of the name.
TIndPara ParseParameter(std::string_view line)
{
    TIndPara p;
    const size_t assign = line.find(":=");
    if (assign != std::string_view::npos) p.SName = std::string(TrimView(line.substr(0, assign)));
    p.STitle = p.SName;
    const size_t open = line.find('(');
    const size_t close = open == std::string_view::npos ? open : line.find(')', open + 1);
    // Without a '(' followed later by a ')', only the name is filled; a missing '(' also leaves
    // close at npos.
    if (close == std::string_view::npos) return p;
    const std::string_view inner = line.substr(open + 1, close - open - 1);
    std::string *parts[] = {&p.VRangeS, &p.VRangeE, &p.VDefault, &p.Value};
    size_t from = 0;
    for (std::string *part : parts) {
        // After the last comma, from passes inner.size(), so "1,2" fills only the two range fields
        // and leaves the others empty; fields beyond the fourth are ignored.
        if (from > inner.size()) break;
        size_t comma = inner.find(',', from);
        if (comma == std::string_view::npos) comma = inner.size();
        *part = std::string(TrimView(inner.substr(from, comma - from)));
        from = comma + 1;
    }
    return p;
}

std::string ParameterLine(const TIndPara &p)
{
    // Writes the fields in the order ParseParameter reads them; STitle and Remark do not appear in
    // this form.
    return p.SName + ":=INPUT(" + p.VRangeS + "," + p.VRangeE + "," + p.VDefault + "," + p.Value + ");";
}

std::string HeaderLine(std::string_view key, std::string_view value)
{
    return std::string(key) + ":=" + std::string(value) + ";";
}

// Every line break of a text becomes CR LF.
std::string WithCrLf(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += kCrLf;
            // A CR followed by LF is a single break, so an existing CR LF is not doubled.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += kCrLf;
        } else {
            out += c;
        }
    }
    return out;
}

// ---- XML form ------------------------------------------------------------------------

void WriteText(pugi::xml_node parent, const char *name, const std::string &value)
{
    // An empty value writes no element, and ReadField of a missing element gives empty text, so
    // both cases read back the same.
    if (!value.empty()) parent.append_child(name).text().set(value.c_str());
}

// The text of an element: all its character data, in order.
std::string ReadText(pugi::xml_node node)
{
    std::string out;
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) out += child.value();
    return out;
}

std::string ReadField(pugi::xml_node parent, const char *name) { return ReadText(parent.child(name)); }

void WriteItem(pugi::xml_node e, const TIndPara &p)
{
    WriteText(e, "SName", p.SName);
    WriteText(e, "STitle", p.STitle);
    WriteText(e, "VRangeS", p.VRangeS);
    WriteText(e, "VRangeE", p.VRangeE);
    WriteText(e, "Value", p.Value);
    WriteText(e, "VDefault", p.VDefault);
    WriteText(e, "Remark", p.Remark);
}

void WriteItem(pugi::xml_node e, const TIndSerie &s)
{
    WriteText(e, "SName", s.SName);
    WriteText(e, "STitle", s.STitle);
    WriteText(e, "SProgram", s.SProgram);
    WriteText(e, "Remark", s.Remark);
}

void ReadItem(pugi::xml_node e, TIndPara &p)
{
    p.SName = ReadField(e, "SName");
    p.STitle = ReadField(e, "STitle");
    p.VRangeS = ReadField(e, "VRangeS");
    p.VRangeE = ReadField(e, "VRangeE");
    p.Value = ReadField(e, "Value");
    p.VDefault = ReadField(e, "VDefault");
    p.Remark = ReadField(e, "Remark");
}

void ReadItem(pugi::xml_node e, TIndSerie &s)
{
    s.SName = ReadField(e, "SName");
    s.STitle = ReadField(e, "STitle");
    s.SProgram = ReadField(e, "SProgram");
    s.Remark = ReadField(e, "Remark");
}

template <class Item>
void WriteCollection(pugi::xml_node parent, const char *name, const char *className, const char *itemName,
                     const TIndList<Item> &list)
{
    pugi::xml_node e = parent.append_child(name);
    // The "(className)" text comes before the items; ReadCollection takes only element children,
    // so this text is skipped when reading.
    e.append_child(pugi::node_pcdata).set_value((std::string("(") + className + ")").c_str());
    for (const Item &item : list) WriteItem(e.append_child(itemName), item);
}

template <class Item>
void ReadCollection(pugi::xml_node e, TIndList<Item> &list)
{
    list.Clear();
    for (pugi::xml_node child : e.children())
        if (child.type() == pugi::node_element) ReadItem(child, list.Add());
}

bool ReadBool(std::string_view text)
{
    text = TrimView(text);
    // Accepts "True" in any case, or "1"; anything else, including empty text, is false.
    return IEquals(text, "true") || text == "1";
}

// Collects the document text; every CR becomes a character reference, so the line breaks
// inside program and remark texts survive any reader's line-end normalisation.
class CrEscapingWriter : public pugi::xml_writer {
public:
    explicit CrEscapingWriter(std::string &out) : out_(out) {}
    void write(const void *data, size_t size) override
    {
        const char *p = static_cast<const char *>(data);
        for (size_t i = 0; i < size; ++i) {
            if (p[i] == '\r') out_ += "&#13;";
            else out_ += p[i];
        }
    }

private:
    std::string &out_;
};

bool ReadWholeFile(const std::string &path, std::string &data, bool &exists, std::string &error)
{
    std::error_code ec;
    // An error from exists counts as a missing file, so the call succeeds and leaves data
    // untouched.
    exists = std::filesystem::exists(path, ec);
    if (!exists) return true;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open the file: " + std::strerror(errno);
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) {
        error = path + ": cannot read the file";
        return false;
    }
    data = s.str();
    return true;
}

void SetError(std::string *error, std::string text)
{
    // A null pointer means the caller did not ask for the message.
    if (error) *error = std::move(text);
}

} // namespace

// ---- lists ----------------------------------------------------------------------------

template <class T>
T *TIndList<T>::Find(std::string_view name)
{
    for (T &item : items_)
        if (IEquals(item.SName, name)) return &item;
    return nullptr;
}

template <class T>
const T *TIndList<T>::Find(std::string_view name) const
{
    // Reuses the non-const lookup, which changes nothing.
    return const_cast<TIndList *>(this)->Find(name);
}

template <class T>
void TIndList<T>::DropUnnamed()
{
    std::erase_if(items_, [](const T &item) { return item.SName.empty(); });
}

// The member definitions live only in this file, so these two element types are the only ones that
// can use Find and DropUnnamed.
template class TIndList<TIndPara>;
template class TIndList<TIndSerie>;

// ---- one indicator ----------------------------------------------------------------------

std::string TIndicator::FullText() const
{
    std::string out;
    out += HeaderLine("TECHNAME", SName) + std::string(kCrLf);
    out += HeaderLine("TECHTITLE", STitle) + std::string(kCrLf);
    out += HeaderLine("TECHGROUP", GroupName) + std::string(kCrLf);
    // TECHWIN is 0 for the price pane and 1 otherwise; ParseDefinition turns 0, or a value it
    // cannot read, back into MainWin true.
    out += "TECHWIN:=" + std::to_string(MainWin ? 0 : 1) + ";" + std::string(kCrLf);
    for (const TIndPara &p : Parameters) out += ParameterLine(p) + std::string(kCrLf);
    // SProgram and Remark already end every line with CR LF, so no separator is added; the remark
    // lines follow the program.
    out += SProgram;
    out += Remark;
    return out;
}

std::string TIndicator::EngineText() const
{
    // Leaves out the group, window and remark lines that FullText writes.
    std::string out;
    out += HeaderLine("TECHNAME", SName) + std::string(kCrLf);
    out += HeaderLine("TECHTITLE", STitle) + std::string(kCrLf);
    for (const TIndPara &p : Parameters) out += ParameterLine(p) + std::string(kCrLf);
    out += SProgram;
    return out;
}

void TIndicator::ParseDefinition(std::string_view text)
{
    // GroupName, SName, STitle and MainWin are not reset, so a header missing from the text keeps
    // its old value.
    Parameters.Clear();
    Serieses.Clear();
    SProgram.clear();
    Remark.clear();
    // Lines are trimmed and blank ones skipped, so blank lines inside the program do not survive.
    // Each line goes to the first test it passes, and each header word is searched anywhere in the
    // line.
    for (std::string_view raw : Lines(text)) {
        const std::string_view line = TrimView(raw);
        if (line.empty()) continue;
        // Usage notes first: a note may well mention the header words.
        if (line.front() == '*') {
            Remark.append(line).append(kCrLf);
        } else if (line.find("TECHGROUP") != std::string_view::npos) {
            GroupName = HeaderValue(line);
        } else if (line.find("TECHNAME") != std::string_view::npos) {
            // The name is the indicator's key: a line without a value keeps it.
            if (std::string name = HeaderValue(line); !name.empty()) SName = std::move(name);
        } else if (line.find("TECHTITLE") != std::string_view::npos) {
            STitle = HeaderValue(line);
        } else if (line.find("TECHWIN") != std::string_view::npos) {
            MainWin = IntegerOrZero(HeaderValue(line)) == 0;
        } else if (line.find("INPUT") == std::string_view::npos) {
            SProgram.append(line).append(kCrLf);
        } else {
            // Each INPUT line adds a parameter, even when its name repeats an earlier one.
            Parameters.Add() = ParseParameter(line);
        }
    }
}

// ---- the library --------------------------------------------------------------------------

TIndicator &TIndicators::AddIndicator(std::string_view name, std::string_view text)
{
    auto &item = items_.emplace_back(std::make_unique<TIndicator>());
    // The name is set before parsing, so a TECHNAME line with a value replaces it. The name is not
    // checked against existing items, and Find returns the earlier one of two equal names.
    item->SName = std::string(name);
    item->ParseDefinition(text);
    return *item;
}

TIndicator *TIndicators::Find(std::string_view name)
{
    const int i = IndexOf(name);
    return i < 0 ? nullptr : items_[size_t(i)].get();
}

const TIndicator *TIndicators::Find(std::string_view name) const
{
    const int i = IndexOf(name);
    return i < 0 ? nullptr : items_[size_t(i)].get();
}

int TIndicators::IndexOf(std::string_view name) const
{
    for (size_t i = 0; i < items_.size(); ++i)
        if (IEquals(items_[i]->SName, name)) return int(i);
    return -1;
}

void TIndicators::Delete(int index)
{
    // An index outside 0 to Count()-1 is ignored.
    if (index >= 0 && index < Count()) items_.erase(items_.begin() + index);
}

void TIndicators::Assign(const TIndicators &other)
{
    if (this == &other) return;
    // The copies are built before items_ is replaced, so references to the old items become
    // invalid only at the final move. fileName_, failedFile_, layered_ and shipped_ are not
    // copied.
    std::vector<std::unique_ptr<TIndicator>> copy;
    copy.reserve(other.items_.size());
    for (const auto &item : other.items_) copy.push_back(std::make_unique<TIndicator>(*item));
    items_ = std::move(copy);
}

namespace {
// A library document of the given indicators; removed names (a layered library's user
// part) go into a <Removed> list after them, which readers of the plain library skip.
std::string LibraryXml(const std::vector<const TIndicator *> &items, const std::vector<std::string> &removed)
{
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    pugi::xml_node root = doc.append_child("StyleSheets");
    pugi::xml_node list = root.append_child("ChartIndicators");
    for (const TIndicator *item : items) {
        const TIndicator &ind = *item;
        pugi::xml_node e = list.append_child("TIndicator");
        WriteText(e, "GroupName", ind.GroupName);
        WriteText(e, "SName", ind.SName);
        WriteText(e, "STitle", ind.STitle);
        // MainWin is always written, as "True" or "False", which ReadBool reads back in any case.
        e.append_child("MainWin").text().set(ind.MainWin ? "True" : "False");
        WriteText(e, "SProgram", ind.SProgram);
        WriteText(e, "Remark", ind.Remark);
        WriteCollection(e, "Parameters", "TIndParas", "TIndPara", ind.Parameters);
        WriteCollection(e, "Serieses", "TIndSeries", "TIndSerie", ind.Serieses);
    }
    if (!removed.empty()) {
        pugi::xml_node gone = root.append_child("Removed");
        for (const std::string &name : removed) WriteText(gone, "SName", name);
    }
    std::string out;
    CrEscapingWriter writer(out);
    // The writer receives the serialised text so that each CR becomes a character reference;
    // indentation only adds whitespace between elements.
    doc.save(writer, "  ", pugi::format_indent, pugi::encoding_utf8);
    return out;
}

} // namespace

std::string TIndicators::ToXml() const
{
    std::vector<const TIndicator *> all;
    for (const auto &item : items_) all.push_back(item.get());
    return LibraryXml(all, {});
}

std::string TIndicators::UserXml() const
{
    std::vector<const TIndicator *> changed;
    for (const auto &item : items_) {
        // An indicator is written when no shipped indicator has its name (case ignored) or when
        // any field differs, parameters and series included. For shipped {A, B} and current {A
        // edited, C}, this writes A and C and lists B as removed. A renamed indicator therefore
        // shows up as a new name plus a removed old one.
        const auto base = std::find_if(shipped_.begin(), shipped_.end(),
                                       [&](const TIndicator &s) { return IEquals(s.SName, item->SName); });
        if (base == shipped_.end() || !(*base == *item)) changed.push_back(item.get());
    }
    std::vector<std::string> removed;
    for (const TIndicator &s : shipped_)
        if (IndexOf(s.SName) < 0) removed.push_back(s.SName);
    return LibraryXml(changed, removed);
}

namespace {
// A library file read and parsed: its indicators and the names it lists as removed.
struct TLibraryFile {
    bool exists = false;
    std::vector<std::unique_ptr<TIndicator>> items;
    std::vector<std::string> removed;
};

bool ParseLibrary(std::string_view xml, TLibraryFile &out, std::string *error)
{
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
    if (!parsed) {
        SetError(error, std::string("not a well-formed XML document: ") + parsed.description() + " at byte " +
                            std::to_string(parsed.offset));
        return false;
    }
    const pugi::xml_node root = doc.document_element();
    if (std::strcmp(root.name(), "StyleSheets") != 0) {
        SetError(error, std::string("not an indicator library: the root element is <") + root.name() + ">");
        return false;
    }
    // A missing ChartIndicators element gives an empty list, not an error.
    for (pugi::xml_node e : root.child("ChartIndicators").children()) {
        if (e.type() != pugi::node_element) continue;
        auto ind = std::make_unique<TIndicator>();
        ind->GroupName = ReadField(e, "GroupName");
        ind->SName = ReadField(e, "SName");
        ind->STitle = ReadField(e, "STitle");
        ind->MainWin = ReadBool(ReadField(e, "MainWin"));
        // Program and notes are lines ending in CR LF, also when the file was edited
        // by hand with other line ends.
        ind->SProgram = WithCrLf(ReadField(e, "SProgram"));
        ind->Remark = WithCrLf(ReadField(e, "Remark"));
        ReadCollection(e.child("Parameters"), ind->Parameters);
        ReadCollection(e.child("Serieses"), ind->Serieses);
        // Parameters and series without a name are dropped when reading.
        ind->Parameters.DropUnnamed();
        ind->Serieses.DropUnnamed();
        out.items.push_back(std::move(ind));
    }
    for (pugi::xml_node e : root.child("Removed").children("SName"))
        if (std::string name = std::string(TrimView(e.text().get())); !name.empty()) out.removed.push_back(std::move(name));
    return true;
}

// Reads and parses a library file; a missing file is no error (exists stays false).
// False with a message naming the file when it cannot be read or parsed.
bool ReadLibrary(const std::string &path, TLibraryFile &out, std::string &message)
{
    std::string data;
    if (!ReadWholeFile(path, data, out.exists, message)) return false;
    if (out.exists && !ParseLibrary(data, out, &message)) {
        // ReadWholeFile already names the file in its messages; ParseLibrary does not, so the path
        // is added here.
        message = path + ": " + message;
        return false;
    }
    return true;
}
} // namespace

bool TIndicators::FromXml(std::string_view xml, std::string *error)
{
    TLibraryFile parsed;
    if (!ParseLibrary(xml, parsed, error)) return false;
    // On failure items_ stays as it was; on success only items_ changes, and fileName_, layered_
    // and shipped_ keep their values.
    items_ = std::move(parsed.items);
    return true;
}

bool TIndicators::LoadStore(const std::string &path, std::string *error)
{
    if (!path.empty()) fileName_ = path;
    // Whatever it was before, the library is now the whole of its file.
    layered_ = false;
    shipped_.clear();
    // With no path given and none remembered, the call succeeds and the list is unchanged.
    if (fileName_.empty()) return true;
    TLibraryFile file;
    std::string message;
    if (!ReadLibrary(fileName_, file, message)) {
        // Marks this file so that SaveStore refuses to write over it.
        failedFile_ = fileName_;
        SetError(error, message);
        return false;
    }
    if (!file.exists) return true;
    // Reached only when the file exists and parsed, so only then is an earlier block on this file
    // lifted.
    if (failedFile_ == fileName_) failedFile_.clear();
    items_ = std::move(file.items);
    return true;
}

bool TIndicators::LoadLayered(const std::string &shippedPath, const std::string &userPath, std::string *error)
{
    fileName_ = userPath;
    layered_ = false;
    shipped_.clear();
    TLibraryFile shipped, user;
    std::string message;
    // Without the shipped library the user's differences cannot be told: nothing is
    // written over until both load.
    if (!ReadLibrary(shippedPath, shipped, message) || !ReadLibrary(userPath, user, message)) {
        failedFile_ = userPath;
        SetError(error, message);
        return false;
    }
    layered_ = true;
    if (failedFile_ == userPath) failedFile_.clear();
    // The copies kept here are the baseline UserXml compares against.
    for (const auto &item : shipped.items) shipped_.push_back(*item);
    items_ = std::move(shipped.items);
    // Removals are applied before the user's indicators. For shipped {A, B}, user removed {B} and
    // user items {B'}, B is deleted and B' is then appended, giving {A, B'}.
    for (const std::string &name : user.removed)
        if (const int i = IndexOf(name); i >= 0) Delete(i);
    for (auto &item : user.items) {
        // A replacement keeps the shipped position; new names are added at the end, in the user
        // file's order.
        if (const int i = IndexOf(item->SName); i >= 0) items_[size_t(i)] = std::move(item);
        else items_.push_back(std::move(item));
    }
    return true;
}

bool TIndicators::SaveStore(const std::string &path, std::string *error) const
{
    // An explicit path takes precedence over the remembered one.
    const std::string &target = path.empty() ? fileName_ : path;
    if (target.empty()) {
        SetError(error, "no file name for the indicator library");
        return false;
    }
    if (!failedFile_.empty() && target == failedFile_) {
        SetError(error, target + ": the file could not be loaded, so it is not written over");
        return false;
    }
    std::string message;
    // A layered library keeps only the user's part in its own file.
    const bool userPart = layered_ && path.empty();
    if (!platform::WriteFileAtomically(target, userPart ? UserXml() : ToXml(), message)) {
        SetError(error, message);
        return false;
    }
    return true;
}

} // namespace vantrel::formula
