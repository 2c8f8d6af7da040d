#pragma once
// Types shared by the engine's source files (not part of the public interface).

#include "FormulaEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vantrel::formula {

struct TGS::InputSet {
    std::vector<std::unique_ptr<Tbian>> list;
    std::unordered_map<std::string, Tbian *, StringHash, std::equal_to<>> index;
    std::vector<TGS *> engines; // every engine reading these series
    void Add(std::unique_ptr<Tbian> series)
    {
        index.emplace(series->Name, series.get());
        list.push_back(std::move(series));
        VariablesChanged();
    }
    void Clear()
    {
        index.clear();
        list.clear();
        VariablesChanged();
        Reset();
    }
    void VariablesChanged()
    {
        for (TGS *e : engines) e->VariablesChanged();
    }
    // Bar `bar` and later ones of a series changed, or anything else did.
    void Touched(int bar)
    {
        for (TGS *e : engines) e->dataFrom_ = std::min(e->dataFrom_, bar);
    }
    void Reset()
    {
        for (TGS *e : engines) e->MarkDataReset();
    }
};

enum class TGS::BinOp : uint8_t { Add, Sub, Mul, Div, Less, LessEq, Greater, GreaterEq, Equal, Or, And, Pow };

// Every built-in function, one code each; families switch on it.
enum class TGS::Fn : uint8_t {
    // two-argument family
    Pow, Max, Min, Mod, Cross,
    // one-argument family
    Sin, Cos, Tan, Asin, Acos, Atan, Abs, Sqrt, Exp, Log, Ln, Reverse, Ceiling, Floor, IntPart, Not, Sgn,
    BarsCount, BarsLast, BarsSince,
    // statistics family
    Std, Stdp, Var, Varp, Devsq, Avedev,
    // window family
    Ma, Ema, Wma, Xma, Dma, Sum, Count, Ref, Hhv, Llv, HhvBars, LlvBars, SumBars, BackSet, Filter, Slope, Forecast,
    // single handlers
    Sma, If, BarsLastCount, Exist, Every, Last, Between, UpNDay, DownNDay, NDay, Sar,
    // constant-table results
    Const, RefDate, DynaInfo, Finance, Rgb, Input,
};

// A value argument: a variable (optionally negated by a leading sign) or a number.
struct TGS::Operand {
    Tbian *var = nullptr;
    double value = 0;
    double sign = 1;
};

// What a token of a step stands for, looked up once and kept while varGeneration_ stays
// the same: the series GetVar gives for it, else (for a token with a leading '-') the
// series of the rest, else the number it spells. A token whose meaning can change
// otherwise (a derived date series refreshed on use, the host's data, a line of the
// constant table) is not kept: `fixed` is false and every use looks it up again.
struct TGS::Binding {
    uint64_t generation = 0; // 0: not looked up yet
    bool fixed = false;
    Tbian *var = nullptr;
    Tbian *negated = nullptr;
    std::optional<double> number;
};

// The drawing directives: calls that record their arguments for the pane to paint.
inline constexpr std::string_view kDrawingDirectives[] = {"PLOYLINE", "STICKLINE", "DRAWKLINE", "DRAWICON", "DRAWTEXT",
                                                          "PARTLINE", "COLORSTICK", "VOLSTICK", "TWR", "BTX"};

struct TGS::StepPlan {
    enum class Kind : uint8_t { Skip, TechTitle, DrawK, TechName, Call, Binary, Operand };
    Kind kind = Kind::Skip;
    std::string text;      // the step, lower case and trimmed
    std::string name;      // result name, lower case (generated for unnamed calls and operations)
    bool unnamed = false;  // still to be given its "@TT_" name in the step list
    bool sharedOut = false; // the result's series may hold other temporaries' values too
    bool carried = false;   // a recursive kernel whose shared result keeps its last values aside
    int carryFrom = -1;     // the bar of carry[0]; -1: nothing kept
    std::vector<double> carry;
    std::string drawLine;  // syline entry of an output line or reference line
    std::string expr;      // header value or operand
    std::string constLine; // NAME=number for a named literal
    const TFormulaFunc *handler = nullptr;
    std::string func;
    TArgList args;
    BinOp op = BinOp::Add;
    std::string lhs, rhs;
    // The bindings of the result name (var only), of args (one each), lhs, rhs and expr.
    Binding outBinding;
    std::vector<Binding> argBindings;
    Binding lhsBinding, rhsBinding, exprBinding;
};

// Truncation toward zero that saturates instead of overflowing (NaN gives 0).
inline int64_t TruncInt64(double v)
{
    if (!(v == v)) return 0;
    if (v >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (v <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

// A period or count argument: truncated toward zero, kept within +-1e9.
inline int TruncPeriod(double v)
{
    if (!(v == v)) return 0;
    if (v >= 1e9) return 1000000000;
    if (v <= -1e9) return -1000000000;
    return static_cast<int>(v);
}

} // namespace vantrel::formula
