#include "FormulaEngine.h"

#include "FormulaCompiler.h"
#include "FormulaEngineInternal.h"
#include "FormulaText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <unordered_set>

namespace vantrel::formula {

namespace {

constexpr const char *kOverflowText = "数据长度大于 15000 溢出!";
constexpr std::array<const char *, 6> kDefaultColours = {"colorwhite", "coloryellow", "colormagenta",
                                                          "colorgreen", "colorgray", "colorblue"};

struct NamedColour {
    const char *name;
    uint32_t value;
};
constexpr NamedColour kColours[] = {
    {"COLORBLACK", 0x000000},      {"COLORBLUE", 0xFF0000},       {"COLORGREEN", 0x00FF00},
    {"COLORCYAN", 0xFFFF00},       {"COLORRED", 0x0000FF},        {"COLORMAGENTA", 0xFF00FF},
    {"COLORBROWN", 0x000080},      {"COLORLIGHTGRAY", 0xC0C0C0},  {"COLORGRAY", 0x808080},
    {"COLORLIGHTBLUE", 0x800000},  {"COLORLIGHTGREEN", 0x008000}, {"COLORLIGHTCYAN", 0x808000},
    {"COLORLIGHTRED", 0x000080},   {"COLORLIGHTMAGENTA", 0x800080}, {"COLORYELLOW", 0x00FFFF},
    {"COLORWHITE", 0xFFFFFF},
};
constexpr uint32_t kWhite = 0xFFFFFF;

// Days since 1970-01-01 of a proleptic Gregorian date.
long long DaysFromCivil(long long y, long long m, long long d)
{
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

std::string_view AliasOf(std::string_view key)
{
    if (key == "h") return "high";
    if (key == "l") return "low";
    if (key == "o") return "open";
    if (key == "c") return "close";
    if (key == "v") return "vol";
    return key;
}

enum class Derived { None, DateToDay, Year, Month, Day, Week, Hour, Minute, FromOpen };

Derived DerivedKind(std::string_view key)
{
    if (key == "datetoday") return Derived::DateToDay;
    if (key == "year") return Derived::Year;
    if (key == "month") return Derived::Month;
    if (key == "day") return Derived::Day;
    if (key == "week") return Derived::Week;
    if (key == "hour") return Derived::Hour;
    if (key == "minute") return Derived::Minute;
    if (key == "fromopen") return Derived::FromOpen;
    return Derived::None;
}

double DerivedValue(Derived kind, double source)
{
    const long long v = TruncInt64(source) % 100000000LL; // a date or time never needs more
    switch (kind) {
    case Derived::DateToDay:
        return double(DaysFromCivil(v / 10000, v / 100 % 100, v % 100) - DaysFromCivil(1990, 12, 19));
    case Derived::Year: return double(v / 10000);
    case Derived::Month: return double(v / 100 % 100);
    case Derived::Day: return double(v % 100);
    case Derived::Week: {
        const long long days = DaysFromCivil(v / 10000, v / 100 % 100, v % 100);
        return double(((days + 4) % 7 + 7) % 7 + 1); // 1970-01-01 was a Thursday; 1 = Sunday
    }
    case Derived::Hour: return double(v / 100);
    case Derived::Minute: return double(v % 100);
    case Derived::FromOpen: return double(v / 100 * 60 + v % 100 - 570);
    case Derived::None: break;
    }
    return 0;
}

// Finds one of the operators of a step outside quotes; "-" is not looked for at the
// start, where it is a sign.
size_t FindOperator(std::string_view expr, std::string_view op)
{
    bool quoted = false;
    for (size_t i = 0; i + op.size() <= expr.size(); ++i) {
        if (expr[i] == '\'') { quoted = !quoted; continue; }
        if (quoted || (op == "-" && i == 0)) continue;
        if (expr.compare(i, op.size(), op) == 0) return i;
    }
    return std::string_view::npos;
}

// Names whose value comes from the host's data, which may change without notice.
bool IsHostToken(std::string_view token)
{
    static const std::unordered_set<std::string_view> kHostTokens = {
        "capital", "totalcapital", "advance", "decline", "indexa", "indexadv",
        "indexdec", "indexc",  "indexh",       "indexl",  "indexo",  "indexv"};
    return kHostTokens.count(token) > 0;
}

bool IsDrawingDirective(std::string_view func)
{
    return std::any_of(std::begin(kDrawingDirectives), std::end(kDrawingDirectives),
                       [&](std::string_view d) { return IEquals(d, func); });
}

} // namespace

// ---- Tbian and TTextList ----------------------------------------------------------

void Tbian::Reserve(int n)
{
    if (n <= int(Values.size())) return;
    const int withHeadroom = std::min(kMaxValues, n + n / 4 + 64);
    Values.resize(size_t(std::max(n, withHeadroom)), 0.0);
}

std::string &TTextList::AddLine()
{
    if (n_ == items_.size()) items_.emplace_back();
    std::string &s = items_[n_++];
    s.clear();
    return s;
}

void TTextList::Add(std::initializer_list<std::string_view> parts)
{
    std::string &s = AddLine();
    for (auto p : parts) s.append(p);
}

void TTextList::Insert(size_t pos, std::string_view line)
{
    Add(line);
    std::rotate(items_.begin() + long(std::min(pos, n_ - 1)), items_.begin() + long(n_ - 1), items_.begin() + long(n_));
}

// ---- construction and host interface ---------------------------------------------

TGS::TGS(TGS *parent)
{
    if (parent) {
        inputs_ = parent->inputs_;
        dynaInfo_ = parent->dynaInfo_;
        finance_ = parent->finance_;
        indexData_ = parent->indexData_;
    } else {
        inputs_ = std::make_shared<InputSet>();
    }
    inputs_->engines.push_back(this);
    RegisterKeywords();
}

TGS::~TGS() { std::erase(inputs_->engines, this); }

void TGS::SetMessageFn(MessageFn fn)
{
    message_ = fn;
    funcs_.SetMessageFn(std::move(fn));
}

void TGS::ShowMessage(const std::string &text)
{
    if (message_) message_(text);
}

bool TGS::Fail(std::string text)
{
    lastError_ = std::move(text);
    return false;
}

void TGS::SetTitles(std::string symbolName, std::string symbolLabel, std::string periodName)
{
    symbolName_ = std::move(symbolName);
    symbolLabel_ = std::move(symbolLabel);
    periodName_ = std::move(periodName);
}

void TGS::SetHostData(std::vector<float> *dynaInfo, std::vector<float> *finance, TIndexData *indexData)
{
    dynaInfo_ = dynaInfo;
    finance_ = finance;
    indexData_ = indexData;
    dataReset_ = true;
}

std::vector<const Tbian *> TGS::WorkVariables() const
{
    std::vector<const Tbian *> r;
    for (const auto &v : work_) r.push_back(v.get());
    return r;
}

std::vector<const Tbian *> TGS::InputSeries() const
{
    std::vector<const Tbian *> r;
    for (const auto &v : inputs_->list) r.push_back(v.get());
    return r;
}

// ---- data input ------------------------------------------------------------------

bool TGS::SetSeries(std::string_view name, const double *values, int count)
{
    if (count < 0) count = 0;
    Tbian *v = FindVar(name);
    if (v && inputs_->index.find(v->Name) == inputs_->index.end()) v = nullptr; // only input series grow here
    const int have = v ? v->Count : 0;
    if (have + count > kMaxInputValues) return Fail(kOverflowText);
    if (!v) {
        auto owned = std::make_unique<Tbian>();
        owned->Name = ToLowerAscii(name);
        v = owned.get();
        inputs_->Add(std::move(owned));
    }
    inputs_->Reset();
    v->Reserve(have + count);
    if (count > 0) std::memcpy(v->Data() + have, values, sizeof(double) * size_t(count));
    v->Count = have + count;
    return true;
}

bool TGS::PutValue(std::string_view name, bool append, double value)
{
    // A tick writes three series: a lower-case name is looked up as it is.
    auto it = HasUpperAscii(name) ? inputs_->index.find(ToLowerAscii(name)) : inputs_->index.find(name);
    if (it == inputs_->index.end()) {
        if (!SetSeries(name, nullptr, 0)) return false;
        it = inputs_->index.find(ToLowerAscii(name));
    }
    Tbian &v = *it->second;
    if (append || v.Count == 0) {
        if (v.Count + 1 > kMaxInputValues) return Fail(kOverflowText);
        v.Reserve(v.Count + 1);
        inputs_->Touched(v.Count);
        v.Values[size_t(v.Count++)] = value;
    } else {
        inputs_->Touched(v.Count - 1);
        v.Values[size_t(v.Count - 1)] = value;
    }
    return true;
}

int TGS::BarCount() const { return inputs_->list.empty() ? 0 : inputs_->list.front()->Count; }

// ---- variables -------------------------------------------------------------------

Tbian *TGS::FindVar(std::string_view name)
{
    std::string lowered;
    if (HasUpperAscii(name)) {
        lowered = ToLowerAscii(name);
        name = lowered;
    }
    if (auto it = inputs_->index.find(name); it != inputs_->index.end()) return it->second;
    if (auto it = workIndex_.find(name); it != workIndex_.end()) return it->second;
    return nullptr;
}

Tbian *TGS::GetVar(std::string_view name)
{
    std::string lowered;
    if (HasUpperAscii(name)) {
        lowered = ToLowerAscii(name);
        name = lowered;
    }
    Tbian *v = nullptr;
    if (PlainVar(name, v)) return v;
    if (v) {
        RefreshDerived(*v);
        return v;
    }
    return DerivedVar(std::string(name));
}

// GetVar's lookup of a lower-case name, without creating or refreshing a derived series:
// true with what GetVar gives (null for nothing) when it does neither; false when GetVar
// refreshes `out` or (`out` null) creates a derived series.
bool TGS::PlainVar(std::string_view name, Tbian *&out)
{
    if ((out = FindVar(name))) return !IsDerived(out);
    const std::string_view target = AliasOf(name);
    if (target != name && (out = FindVar(target))) return true;
    if ((target == "high" || target == "low" || target == "open") && (out = FindVar("close"))) return true;
    return DerivedKind(name) == Derived::None;
}

bool TGS::IsDerived(const Tbian *v) const
{
    return std::any_of(derived_.begin(), derived_.end(), [v](const DerivedInfo &d) { return d.var == v; });
}

Tbian *TGS::AddWorkVar(std::string_view name, int count)
{
    auto owned = std::make_unique<Tbian>();
    owned->Name = std::string(name);
    owned->Reserve(count);
    owned->Count = count;
    Tbian *v = owned.get();
    workIndex_.emplace(v->Name, v);
    work_.push_back(std::move(owned));
    VariablesChanged();
    return v;
}

Tbian *TGS::Resized(Tbian *v, int count)
{
    v->Reserve(count);
    v->Count = count;
    return v;
}

Tbian *TGS::DerivedVar(const std::string &name)
{
    const Derived kind = DerivedKind(name);
    const bool fromDate = kind != Derived::Hour && kind != Derived::Minute && kind != Derived::FromOpen;
    auto src = inputs_->index.find(fromDate ? "date" : "time");
    if (src == inputs_->index.end()) return nullptr;
    Tbian *v = AddWorkVar(name, src->second->Count);
    derived_.push_back({v, runGeneration_ - 1});
    RefreshDerived(*v);
    return v;
}

// Derived series follow their source: recomputed once per run and whenever bars change.
void TGS::RefreshDerived(Tbian &v)
{
    auto info = std::find_if(derived_.begin(), derived_.end(), [&](const DerivedInfo &d) { return d.var == &v; });
    const Derived kind = DerivedKind(v.Name);
    const bool fromDate = kind != Derived::Hour && kind != Derived::Minute && kind != Derived::FromOpen;
    auto src = inputs_->index.find(fromDate ? "date" : "time");
    if (info == derived_.end() || src == inputs_->index.end()) return;
    const Tbian &s = *src->second;
    if (info->generation == runGeneration_ && v.Count == s.Count) return;
    info->generation = runGeneration_;
    v.Reserve(s.Count);
    v.Count = s.Count;
    for (int i = 0; i < s.Count; ++i) v.Values[size_t(i)] = DerivedValue(kind, s.Values[size_t(i)]);
}

Tbian *TGS::NewVar(std::string_view name, int count)
{
    std::string lowered;
    if (HasUpperAscii(name)) {
        lowered = ToLowerAscii(name);
        name = lowered;
    }
    count = std::clamp(count, 0, kMaxValues);
    Tbian *v = GetVar(name);
    if (v && inputs_->index.count(v->Name)) {
        Fail("原始数据不能被赋值: " + std::string(name));
        return nullptr;
    }
    if (!v) return AddWorkVar(name, count);
    if (std::erase_if(derived_, [v](const DerivedInfo &d) { return d.var == v; })) // now the formula's own
        VariablesChanged();
    return Resized(v, count);
}

// ---- values and colours ------------------------------------------------------------

std::optional<double> TGS::ValueOf(std::string_view token)
{
    std::string lowered;
    if (HasUpperAscii(token)) {
        lowered = ToLowerAscii(token);
        token = lowered;
    }
    if (finance_) {
        if (token == "capital" && finance_->size() > 7) return (*finance_)[7] / 100.0;
        if (token == "totalcapital" && finance_->size() > 1) return (*finance_)[1] / 100.0;
    }
    if (indexData_) {
        const TIndexData &d = *indexData_;
        float value = 0;
        if (token == "advance" && !GetVar(token)) value = d.IndexADV;
        else if (token == "decline" && !GetVar(token)) value = d.IndexDEC;
        else if (token == "indexa") value = d.IndexA;
        else if (token == "indexadv") value = d.IndexADV;
        else if (token == "indexdec") value = d.IndexDEC;
        else if (token == "indexc") value = d.IndexC;
        else if (token == "indexh") value = d.IndexH;
        else if (token == "indexl") value = d.IndexL;
        else if (token == "indexo") value = d.IndexO;
        else if (token == "indexv") value = d.IndexV;
        if (value != 0) return double(value);
    }
    if (Tbian *v = GetVar(token)) return v->At(0);
    for (const std::string &line : constants_) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos && IEquals(std::string_view(line).substr(0, eq), token))
            return ParseNumber(std::string_view(line).substr(eq + 1));
    }
    return ParseNumber(token);
}

uint32_t TGS::ColorOf(std::string_view token)
{
    std::string text = ToUpperAscii(token);
    if (text.find("COLOR") == std::string::npos) {
        bool found = false;
        for (const std::string &line : constants_) {
            const size_t eq = line.find('=');
            if (eq != std::string::npos && IEquals(std::string_view(line).substr(0, eq), text)) {
                text = ToUpperAscii(std::string_view(line).substr(eq + 1));
                found = true;
                break;
            }
        }
        if (!found) return kWhite;
    }
    for (const auto &c : kColours)
        if (text == c.name) return c.value;
    if (text.size() == 11 && text.compare(0, 5, "COLOR") == 0) {
        uint32_t v = 0;
        auto res = std::from_chars(text.data() + 5, text.data() + 11, v, 16);
        if (res.ec == std::errc() && res.ptr == text.data() + 11) return v;
    }
    return kWhite;
}

// ---- compile and run ---------------------------------------------------------------

bool TGS::SetFormula(std::string_view text)
{
    if (TrimView(text).empty()) {
        lastError_ = "程序长度不能为空!";
        ShowMessage(lastError_);
        return false;
    }
    std::vector<std::string> steps;
    std::string error;
    TFormulaCompiler compiler(funcs_, message_);
    if (!compiler.Compile(text, steps, error)) {
        if (!error.empty()) lastError_ = error;
        return false;
    }
    if (steps.empty()) return true;
    ClearWork();
    source_ = std::string(text);
    steps_ = std::move(steps);
    startBar_ = 0;
    Run();
    return true;
}

// Frees the work variables and forgets what the last run produced for painting.
void TGS::ResetResults()
{
    work_.clear();
    workIndex_.clear();
    derived_.clear();
    VariablesChanged();
    drawing_.Clear();
    techName_.clear();
    techTitle_.clear();
    symbolName_.clear();
    symbolLabel_.clear();
    periodName_.clear();
    drawK_ = -1;
    tailReady_ = false;
}

void TGS::ClearWork()
{
    ResetResults();
    constants_.Clear();
    source_.clear();
    steps_.clear();
    plans_.clear();
    plansValid_ = false;
    tailReady_ = false;
    startBar_ = 0;
}

void TGS::Clear()
{
    inputs_->Clear();
    ResetResults();
}

void TGS::BuildPlans()
{
    plans_.assign(steps_.size(), StepPlan{});
    size_t colour = 0;
    auto withColour = [&](const std::string &style) {
        if (style.find("color") != std::string::npos) return style;
        std::string s = kDefaultColours[colour++ % kDefaultColours.size()];
        return style.empty() ? s : s + "," + style;
    };
    for (size_t i = 0; i < steps_.size(); ++i) {
        StepPlan &p = plans_[i];
        p.text = ToLowerAscii(TrimView(steps_[i]));
        const std::string &t = p.text;
        if (t.empty() || t[0] == '#' || t[0] == '*' || t[0] == '{') continue;

        const Assignment a = FindAssignment(t, false);
        const bool output = a.found() && a.len == 1 && t[a.pos] == ':';
        p.name = a.found() ? t.substr(0, a.pos) : std::string();
        std::string rest = a.found() ? t.substr(a.pos + a.len) : t;
        std::string style;
        if (size_t comma = FindStyleComma(rest); comma != std::string::npos) {
            style = rest.substr(comma + 1);
            rest.erase(comma);
        }
        if (p.name == "techtitle" || p.name == "drawk" || p.name == "techname") {
            p.kind = p.name == "techtitle" ? StepPlan::Kind::TechTitle
                     : p.name == "drawk"   ? StepPlan::Kind::DrawK
                                           : StepPlan::Kind::TechName;
            p.expr = rest;
            continue;
        }
        if (output) p.drawLine = "syline=" + p.name + "::" + withColour(style);
        p.unnamed = p.name.empty();
        if (p.unnamed) p.name = "@tt_" + std::to_string(i);

        const size_t open = FindOutsideQuotes(rest, '(');
        const size_t close = open == std::string::npos ? open : FindOutsideQuotes(rest, ')', open);
        if (close != std::string::npos) {
            p.kind = StepPlan::Kind::Call;
            p.func = rest.substr(0, open);
            p.handler = funcs_.Find(p.func);
            for (auto &arg : SplitFields(std::string_view(rest).substr(open + 1, close - open - 1), ",")) {
                if (arg.empty() || p.args.size() >= size_t(kMaxArgs)) break;
                p.args.push_back(std::move(arg));
            }
            continue;
        }
        static constexpr std::pair<std::string_view, BinOp> kOperators[] = {
            {">=", BinOp::GreaterEq}, {"<=", BinOp::LessEq}, {"+", BinOp::Add},   {"*", BinOp::Mul},
            {"/", BinOp::Div},        {"<", BinOp::Less},    {">", BinOp::Greater}, {"=", BinOp::Equal},
            {"|", BinOp::Or},         {"&", BinOp::And},     {"^", BinOp::Pow},   {"-", BinOp::Sub},
        };
        bool isBinary = false;
        for (const auto &[token, op] : kOperators) {
            const size_t pos = FindOperator(rest, token);
            if (pos == std::string::npos) continue;
            p.kind = StepPlan::Kind::Binary;
            p.op = op;
            p.lhs = rest.substr(0, pos);
            p.rhs = rest.substr(pos + token.size());
            isBinary = true;
            break;
        }
        if (isBinary) continue;

        p.kind = StepPlan::Kind::Operand;
        p.expr = rest;
        p.unnamed = false; // copies and numbers are never renamed
        if (a.found()) {
            if (IsNumberText(rest)) p.constLine = p.name + "=" + rest;
        } else {
            p.name.clear();
            if (IsNumberText(rest)) p.drawLine = "syline=" + rest + "::" + withColour(style);
        }
    }
    VersionTemporaries();
    tailCapable_ = TailCapable();
    tailReady_ = false;
    ShareTemporaries();
    constantNames_.clear();
    for (StepPlan &p : plans_) {
        p.argBindings.resize(p.args.size());
        for (std::string_view name : {std::string_view(p.name), std::string_view(p.constLine)})
            if (!name.empty()) constantNames_.emplace(name.substr(0, name.find('=')));
    }
    plansValid_ = true;
}

// The compiler hands a temporary's name to a new sub-expression once the old one is no
// longer read. A run over the newest bars needs every result's earlier bars as the last
// run left them, so each write after the first gets a name of its own in the plans
// ("@_6_10#2"), and the reads up to the next write follow it. A temporary a drawing
// directive names keeps its name (the painter reads it by that name after the run).
void TGS::VersionTemporaries()
{
    const auto isTemporary = [](std::string_view name) { return name.size() > 2 && name[0] == '@' && name[1] == '_'; };
    std::unordered_set<std::string> named;
    for (const StepPlan &p : plans_)
        if (p.kind == StepPlan::Kind::Call && IsDrawingDirective(p.func))
            for (const std::string &arg : p.args) named.insert(!arg.empty() && arg[0] == '-' ? arg.substr(1) : arg);
    std::unordered_map<std::string, std::string> current; // temporary -> name of its latest write
    std::unordered_map<std::string, int> writes;
    const auto follow = [&](std::string &token) {
        const bool negated = !token.empty() && token[0] == '-';
        const auto it = current.find(negated ? token.substr(1) : token);
        if (it != current.end()) token = negated ? "-" + it->second : it->second;
    };
    for (StepPlan &p : plans_) {
        for (std::string &arg : p.args) follow(arg);
        follow(p.lhs);
        follow(p.rhs);
        if (p.kind == StepPlan::Kind::Operand) follow(p.expr);
        const bool writes_ = p.kind == StepPlan::Kind::Binary || p.kind == StepPlan::Kind::Call ||
                             (p.kind == StepPlan::Kind::Operand && !p.name.empty());
        if (!writes_ || !isTemporary(p.name) || named.count(p.name)) continue;
        const int k = ++writes[p.name];
        if (k > 1) {
            std::string version = p.name + "#" + std::to_string(k);
            current[p.name] = version;
            p.name = std::move(version);
        } else {
            current[p.name] = p.name;
        }
    }
}

// Whether the plans may run over the newest bars alone: every function is one whose
// value at a bar depends only on its arguments at that bar and earlier ones (and, for a
// recursive one, its own value at the bar before), every result name is written by one
// step, no step reads a name that it or a later step writes (it would see the last run's
// values), and no step reads the host's data (which may change without notice).
// Everything else, forward-looking functions, functions that spread the last bar's
// value over earlier ones or any function not listed, runs over all bars.
bool TGS::TailCapable() const
{
    static const std::unordered_set<std::string_view> kTailSafe = {
        // element by element
        "max", "min", "pow", "mod", "cross", "sin", "cos", "tan", "asin", "acos", "atan", "abs", "sqrt", "exp", "log",
        "ln", "reverse", "ceiling", "floor", "intpart", "not", "sgn", "if", "between", "barscount", "sumbars",
        // recursive: the bar before and the present one
        "barslast", "barssince", "barslastcount", "sma", "ema", "expma", "dma", "count", "every",
        // windows over the present and earlier bars
        "ma", "sum", "ref", "hhv", "llv",
        // results that do not depend on the bars
        "rgb", "input", "range"};
    using Kind = StepPlan::Kind;
    std::unordered_map<std::string_view, size_t> writer;
    std::vector<bool> directive(plans_.size(), false);
    for (size_t i = 0; i < plans_.size(); ++i) {
        const StepPlan &p = plans_[i];
        if (p.kind == Kind::Call) {
            directive[i] = IsDrawingDirective(p.func);
            if (!directive[i] && !kTailSafe.count(p.func)) return false;
        }
        const bool writes = p.kind == Kind::Binary || (p.kind == Kind::Call && !directive[i]) ||
                            (p.kind == Kind::Operand && !p.name.empty());
        if (writes && !writer.emplace(p.name, i).second) return false;
    }
    for (size_t i = 0; i < plans_.size(); ++i) {
        const StepPlan &p = plans_[i];
        const auto readable = [&](std::string_view token) {
            if (!token.empty() && token[0] == '-') token.remove_prefix(1);
            if (IsHostToken(token)) return false;
            const auto w = writer.find(token);
            return w == writer.end() || w->second < i;
        };
        // A directive's arguments are read by the painter after the run.
        if (!directive[i])
            for (const std::string &arg : p.args)
                if (!readable(arg)) return false;
        if (!readable(p.lhs) || !readable(p.rhs)) return false;
        if (p.kind == Kind::Operand && !readable(p.expr)) return false;
    }
    return true;
}

// Whether a step computes each bar from its arguments at that bar alone: it neither
// reads an argument at an earlier bar nor its own earlier values.
bool TGS::ElementWise(const StepPlan &p)
{
    static const std::unordered_set<std::string_view> kElementWise = {
        "max", "min", "pow", "mod", "sin", "cos", "tan", "asin", "acos", "atan", "abs", "sqrt", "exp", "log",
        "ln", "reverse", "ceiling", "floor", "intpart", "not", "sgn", "if", "between"};
    switch (p.kind) {
    case StepPlan::Kind::Binary:
    case StepPlan::Kind::Operand: return true;
    case StepPlan::Kind::Call: return kElementWise.count(p.func) > 0;
    default: return false;
    }
}

// The recursive kernels: each continues from its own values at the few bars before a
// run's first one (EMA from up to four bars before it, the others from the bar before).
bool TGS::Recursive(const StepPlan &p)
{
    static const std::unordered_set<std::string_view> kRecursive = {
        "ema", "expma", "sma", "dma", "count", "barslast", "barssince", "barslastcount"};
    return p.kind == StepPlan::Kind::Call && kRecursive.count(p.func) > 0;
}

// Whether a step, running over the newest bars, writes its result at exactly those bars
// (an EMA: from a few bars before them) without reading its own earlier values other
// than the ones a recursive kernel keeps aside: element-wise steps, the recursive
// kernels, REF, and HHV and LLV over windows of N bars (a running extreme continues from
// the bar before; a window the bar count has not reached yet gives the run up when the
// result's series is shared).
bool TGS::WritesOnlyNewBars(const StepPlan &p)
{
    if (ElementWise(p) || Recursive(p)) return true;
    if (p.kind != StepPlan::Kind::Call) return false;
    if (p.func == "ref") return true;
    if (p.func != "hhv" && p.func != "llv") return false;
    const std::optional<double> N = p.args.size() > 1 ? ParseNumber(p.args[1]) : std::nullopt;
    return !N || TruncPeriod(*N) > 0;
}

// The compiler's temporaries ("@_LINE_STEP") live from the step that writes them to the
// last step that reads them; most live for a step or two. Temporaries whose lives do not
// overlap share one series, so a formula holds a few work series instead of one per
// sub-expression (a 20,000-bar series is 160 KB). Only the plans are renamed: the step
// list, which users and messages see, keeps the compiler's names. A temporary that a
// drawing directive names is read after the run and keeps its own series.
//
// A run over the newest bars writes and reads a shared series only at the bars it
// computes; its earlier bars hold whatever the series' last writer left there. So in a
// formula that may run that way only temporaries that no step reads at an earlier bar
// share: every step reading one works bar by bar (operators, element-wise functions),
// the step writing it writes the new bars alone without reading its own earlier values
// (WritesOnlyNewBars), and no step between the write and the last read moves the run's
// first bar back (EMA redoes its step of four bars, and the steps after it start there).
// A temporary a window or recursive kernel reads (MA, REF, CROSS, SMA, ...) or one a
// recursive kernel writes (it continues from its own earlier values) keeps its series.
void TGS::ShareTemporaries()
{
    const auto isTemporary = [](std::string_view name) { return name.size() > 2 && name[0] == '@' && name[1] == '_'; };
    struct Life {
        size_t first = SIZE_MAX, last = 0;
        bool pinned = false;
    };
    std::unordered_map<std::string, Life> lives;
    const auto used = [&](std::string_view token, size_t step, bool pin) {
        if (!token.empty() && token[0] == '-') token.remove_prefix(1);
        if (!isTemporary(token)) return;
        Life &l = lives[std::string(token)];
        l.last = std::max(l.last, step);
        l.pinned = l.pinned || pin || l.first == SIZE_MAX || step < l.first; // read before any write: leave it alone
    };
    std::vector<size_t> movesBack; // steps that may move a run's first bar back
    for (size_t i = 0; i < plans_.size(); ++i) {
        const StepPlan &p = plans_[i];
        const bool directive = p.kind == StepPlan::Kind::Call && IsDrawingDirective(p.func);
        const bool pin = directive || (tailCapable_ && !ElementWise(p));
        // SMA and DMA read their series argument at the bars they compute alone.
        const bool firstBarByBar = p.kind == StepPlan::Kind::Call && (p.func == "sma" || p.func == "dma");
        for (size_t k = 0; k < p.args.size(); ++k) used(p.args[k], i, pin && !(k == 0 && firstBarByBar));
        used(p.lhs, i, pin);
        used(p.rhs, i, pin);
        if (p.kind == StepPlan::Kind::Operand) used(p.expr, i, pin);
        if (isTemporary(p.name)) {
            Life &l = lives[p.name];
            l.first = std::min(l.first, i);
            l.last = std::max(l.last, i);
            if (!p.drawLine.empty() || (tailCapable_ && !WritesOnlyNewBars(p))) l.pinned = true;
        }
        if (p.kind == StepPlan::Kind::Call && (p.func == "ema" || p.func == "expma")) movesBack.push_back(i);
    }
    if (tailCapable_)
        for (auto &[name, life] : lives)
            for (size_t step : movesBack)
                if (step > life.first && step <= life.last) life.pinned = true;
    // Greedy by first write: a temporary takes the series of one whose last read came
    // before this write, else keeps its own.
    std::vector<std::pair<size_t, std::string>> order;
    for (const auto &[name, life] : lives)
        if (!life.pinned) order.emplace_back(life.first, name);
    std::sort(order.begin(), order.end());
    for (StepPlan &p : plans_) {
        const auto life = lives.find(p.name);
        p.sharedOut = life != lives.end() && !life->second.pinned;
        p.carried = tailCapable_ && p.sharedOut && Recursive(p);
    }
    std::unordered_map<std::string, std::string> renamed;
    std::vector<std::pair<size_t, std::string>> free; // (last read, series name) of finished lives
    std::vector<std::pair<size_t, std::string>> active;
    for (const auto &[first, name] : order) {
        for (auto it = active.begin(); it != active.end();) {
            if (it->first < first) {
                free.push_back(*it);
                it = active.erase(it);
            } else {
                ++it;
            }
        }
        std::string series = name;
        if (!free.empty()) {
            series = std::move(free.back().second);
            free.pop_back();
            renamed[name] = series;
        }
        active.emplace_back(lives[name].last, std::move(series));
    }
    if (renamed.empty()) return;
    const auto rename = [&](std::string &token) {
        const bool negated = !token.empty() && token[0] == '-';
        const auto it = renamed.find(negated ? token.substr(1) : token);
        if (it != renamed.end()) token = negated ? "-" + it->second : it->second;
    };
    for (StepPlan &p : plans_) {
        rename(p.name);
        for (std::string &arg : p.args) rename(arg);
        rename(p.lhs);
        rename(p.rhs);
        if (p.kind == StepPlan::Kind::Operand) rename(p.expr);
    }
}

int TGS::Run()
{
    if (steps_.empty() || BarCount() == 0) {
        tailReady_ = false;
        return lastRunResult_ = -1;
    }
    if (!plansValid_) BuildPlans();
    int result = RunSteps(TailStart());
    if (tailAbandoned_) result = RunSteps(0);
    tailReady_ = result == int(plans_.size());
    dataFrom_ = kUntouched;
    dataReset_ = false;
    lastBarCount_ = BarCount();
    lastInputCount_ = inputs_->list.size();
    return lastRunResult_ = result;
}

// The first bar a run has to recompute, or 0 for all of them. A run over the newest bars
// needs plans that allow it, a last run that succeeded over them, input series changed
// since only through PutValue (a value replaced or appended; none shortened, none set
// anew) and all of one length. With nothing recorded as changed the run is a whole one:
// a host that wrote values into a series directly still gets them computed.
int TGS::TailStart() const
{
    if (!tailCapable_ || !tailReady_ || dataReset_ || dataFrom_ == kUntouched) return 0;
    const int n = BarCount();
    if (dataFrom_ < 1 || dataFrom_ >= n || dataFrom_ > lastBarCount_ || n < lastBarCount_) return 0;
    if (inputs_->list.size() != lastInputCount_) return 0;
    for (const auto &v : inputs_->list)
        if (v->Count != n) return 0;
    return dataFrom_;
}

// One pass over the steps, computing bars from `from` on. The drawing list and the
// constant table are rebuilt in full every time (they do not depend on the bars).
int TGS::RunSteps(int from)
{
    runFrom_ = from;
    tailAbandoned_ = false;
    drawing_.Clear();
    constants_.Clear();
    ++runGeneration_;
    int result = int(plans_.size());
    for (size_t i = 0; i < plans_.size(); ++i) {
        step_ = &plans_[i];
        const bool ok = RunStep(i, plans_[i]);
        step_ = nullptr;
        if (tailAbandoned_) break;
        if (!ok) {
            result = int(i);
            break;
        }
    }
    lastRunFrom_ = runFrom_;
    runFrom_ = 0;
    return result;
}

// A step that cannot compute the newest bars alone gives up the tail run; Run then
// computes every bar. Returns true so that the step itself reports no error.
bool TGS::AbandonTail()
{
    tailAbandoned_ = true;
    return true;
}

void TGS::RunError(size_t index)
{
    ShowMessage(symbolName_ + ":" + "\r\n" + "第" + std::to_string(index + 1) + "行发现错误:" +
                ToLowerAscii(TrimView(steps_[index])));
}

bool TGS::RunStep(size_t index, StepPlan &p)
{
    using Kind = StepPlan::Kind;
    switch (p.kind) {
    case Kind::Skip: return true;
    case Kind::TechTitle: techTitle_ = p.expr; return true;
    case Kind::TechName: techName_ = p.expr; return true;
    case Kind::DrawK: drawK_ = p.expr == "true" ? 1 : 0; return true;
    default: break;
    }
    if (!p.drawLine.empty()) drawing_.Add(p.drawLine);
    if (p.unnamed) {
        // The step keeps the name it was given, so later runs and messages show it.
        steps_[index] = "@TT_" + std::to_string(index) + ":=" + steps_[index];
        p.text = ToLowerAscii(TrimView(steps_[index]));
        p.unnamed = false;
    }
    switch (p.kind) {
    case Kind::Call:
        if (p.carried) return CarriedCall(p);
        return p.handler && (*p.handler)(*this, p.name, p.func, p.args);
    case Kind::Binary: {
        Operand a, b;
        if (!ResolveOperand(p.lhs, &p.lhsBinding, a) || !ResolveOperand(p.rhs, &p.rhsBinding, b) ||
            !BinaryOperation(p.op, p.name, a, b)) {
            RunError(index);
            return false;
        }
        return true;
    }
    case Kind::Operand: {
        if (p.name.empty()) return true; // a reference line (already listed) or nothing
        Operand src;
        if (!ResolveOperand(p.expr, &p.exprBinding, src)) return true; // defines nothing
        if (!src.var) {
            if (!p.constLine.empty()) constants_.Add(p.constLine);
            else AddConstant(p.name, src.value);
            return true;
        }
        const int n = src.var->Count;
        Tbian *out = OutputVar(p.name, n);
        if (!out) {
            RunError(index);
            return false;
        }
        const double *x = DataOf(src.var, n);
        double *y = out->Data();
        for (int i = TailFrom(n); i < n; ++i) y[i] = src.sign * x[i];
        return true;
    }
    default: return true;
    }
}

// A recursive kernel whose result shares its series: between runs other temporaries
// overwrite the values it continues from, so it keeps its last kKeptBars values aside.
// A run over the newest bars puts the kCarryBars before its first bar back for the
// kernel and then returns those bars to what the series held (the values of the series'
// last writer), except the ones the kernel wrote (an EMA moves the run's first bar back
// by up to three bars, and the steps after it start there: the values kept reach back
// far enough for a few EMAs in a row; a run that finds them short goes over all bars).
bool TGS::CarriedCall(StepPlan &p)
{
    constexpr int kCarryBars = 4, kKeptBars = 16;
    const auto result = [&] {
        return p.outBinding.generation == varGeneration_ && p.outBinding.var ? p.outBinding.var : FindVar(p.name);
    };
    Tbian *series = nullptr;
    std::array<double, kCarryBars> held{};
    const int from = runFrom_, lo = std::max(0, from - kCarryBars);
    if (from > 0) {
        series = result();
        if (!series || p.carryFrom < 0 || lo < p.carryFrom || from > p.carryFrom + int(p.carry.size()) ||
            series->Count < from)
            return AbandonTail();
        double *y = series->Data();
        for (int i = lo; i < from; ++i) {
            held[size_t(i - lo)] = y[i];
            y[i] = p.carry[size_t(i - p.carryFrom)];
        }
    }
    const int keptFrom = p.carryFrom;
    p.carryFrom = -1;
    if (!p.handler || !(*p.handler)(*this, p.name, p.func, p.args)) return false;
    if (tailAbandoned_) return true;
    Tbian *out = result();
    if (!out || (series && out != series)) return AbandonTail();
    // The values to keep: the series holds the kernel's own from `lo` on (all of them
    // after a run over all bars); earlier ones come from what was kept before.
    const int n = out->Count, keepFrom = std::max(0, n - kKeptBars);
    const double *y = out->Data();
    const int split = series ? std::clamp(lo, keepFrom, n) : keepFrom; // bars before it: kept before
    std::array<double, kKeptBars> next{};
    if (split > keepFrom) {
        if (keepFrom < keptFrom || split - keptFrom > int(p.carry.size())) return AbandonTail();
        std::copy(p.carry.data() + (keepFrom - keptFrom), p.carry.data() + (split - keptFrom), next.data());
    }
    std::copy(y + split, y + n, next.data() + (split - keepFrom));
    if (series)
        for (int i = lo; i < std::min(from, runFrom_); ++i) series->Data()[i] = held[size_t(i - lo)];
    p.carry.assign(next.begin(), next.begin() + (n - keepFrom));
    p.carryFrom = keepFrom;
    return true;
}

// ---- argument helpers --------------------------------------------------------------

// Binds a token of a plan (see Binding).
void TGS::Bind(std::string_view token, Binding &b)
{
    b = Binding{};
    b.generation = varGeneration_;
    if (HasUpperAscii(token) || IsHostToken(token)) return;
    if (!PlainVar(token, b.var)) return;
    if (!b.var && token.size() > 1 && token[0] == '-' && !PlainVar(token.substr(1), b.negated)) return;
    if (!b.var && constantNames_.count(token)) return;
    b.number = ParseNumber(token);
    b.fixed = true;
}

// Whether `b` (may be null) holds what `token` stands for, binding it anew when the
// variables changed since.
bool TGS::Bound(std::string_view token, Binding *b)
{
    if (!b) return false;
    if (b->generation != varGeneration_) Bind(token, *b);
    return b->fixed;
}

// The binding of argument k when `args` are the running step's own.
TGS::Binding *TGS::ArgBinding(const TArgList &args, size_t k)
{
    return step_ && &args == &step_->args && k < step_->argBindings.size() ? &step_->argBindings[k] : nullptr;
}

// NewVar for a function's result: the running step's result series is kept while the
// variables stay the same.
Tbian *TGS::OutputVar(const std::string &out, int n)
{
    Binding *b = step_ && &out == &step_->name ? &step_->outBinding : nullptr;
    if (b && b->generation == varGeneration_ && b->var) return Resized(b->var, std::clamp(n, 0, kMaxValues));
    Tbian *v = NewVar(out, n);
    if (b) {
        *b = Binding{};
        b->generation = varGeneration_;
        b->var = v;
    }
    return v;
}

bool TGS::OperandArg(const TArgList &args, size_t k, Operand &out)
{
    return ResolveOperand(k < args.size() ? args[k] : emptyArg_, ArgBinding(args, k), out);
}

bool TGS::ResolveOperand(std::string_view token, Binding *binding, Operand &out)
{
    out = Operand{};
    if (Bound(token, binding)) {
        if (binding->var) {
            out.var = binding->var;
        } else if (binding->negated) {
            out.var = binding->negated;
            out.sign = -1;
        } else if (binding->number) {
            out.value = *binding->number;
        } else {
            return false;
        }
        return true;
    }
    if (Tbian *v = GetVar(token)) {
        out.var = v;
        return true;
    }
    if (token.size() > 1 && token[0] == '-') {
        if (Tbian *v = GetVar(token.substr(1))) {
            out.var = v;
            out.sign = -1;
            return true;
        }
    }
    if (auto value = ValueOf(token)) {
        out.value = *value;
        return true;
    }
    return false;
}

bool TGS::SeriesAndNumber(const TArgList &args, Tbian *&x, double &number)
{
    x = SeriesArg(args, 0, true);
    return x && NumberArg(args, 1, number, "未定义!");
}

Tbian *TGS::SeriesArg(const TArgList &args, size_t k, bool withText)
{
    const std::string &arg = k < args.size() ? args[k] : emptyArg_;
    Binding *b = ArgBinding(args, k);
    Tbian *v = Bound(arg, b) ? b->var : GetVar(arg);
    if (!v && withText) Fail(arg + "未定义!");
    return v;
}

bool TGS::NumberArg(const TArgList &args, size_t k, double &out, const char *missingText)
{
    const std::string &arg = k < args.size() ? args[k] : emptyArg_;
    if (NumberOf(arg, ArgBinding(args, k), out)) return true;
    if (missingText) Fail(arg + missingText);
    return false;
}

// ValueOf through a binding; false when the token has no value.
bool TGS::NumberOf(std::string_view token, Binding *binding, double &out)
{
    if (Bound(token, binding)) {
        if (binding->var) out = binding->var->At(0);
        else if (binding->number) out = *binding->number;
        return binding->var || binding->number;
    }
    const std::optional<double> value = ValueOf(token);
    if (value) out = *value;
    return value.has_value();
}

const double *TGS::DataOf(Tbian *v, int n)
{
    v->Reserve(n);
    return v->Data();
}

const double *TGS::DataOf(const Operand &o, int n) { return o.var ? DataOf(o.var, n) : nullptr; }

// Results go straight into the output unless it is also one of the sources; then they
// are built in scratch storage and copied over at the end.
double *TGS::BeginOutput(Tbian *out, int n, std::initializer_list<const Tbian *> sources)
{
    for (const Tbian *s : sources) {
        if (s == out) {
            if (runFrom_ > 0) AbandonTail(); // scratch storage lacks the earlier bars
            if (scratch_.size() < size_t(n)) scratch_.resize(size_t(kMaxValues));
            return scratch_.data();
        }
    }
    return out->Data();
}

void TGS::EndOutput(Tbian *out, const double *y, int n)
{
    if (n > 0 && y != out->Data()) std::memcpy(out->Data(), y, sizeof(double) * size_t(n));
}

void TGS::AddConstant(std::string_view name, double value)
{
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    constants_.Add({name, "=", std::string_view(buf, size_t(res.ptr - buf))});
}

bool TGS::Fault(const std::string &func, const char *reason, int bar)
{
    return Fail(ToUpperAscii(func) + " 浮点运算错误: " + reason + " (第" + std::to_string(bar + 1) + "根K线)");
}

} // namespace vantrel::formula
