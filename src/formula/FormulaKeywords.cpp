// The keyword table: reserved words and built-in functions, in their fixed order.

#include "FormulaEngineInternal.h"

namespace vantrel::formula {

// Fills funcs_ with every keyword name in a fixed order. Plain reserved words come first, with no
// handler. Function names follow, each bound to a family member together with the Fn code that
// picks the computation inside that member. Drawing directives, RANGE and the functions that
// always fail have their own inline handlers.
void TGS::RegisterKeywords()
{
    using Family = bool (TGS::*)(Fn, std::string &, const std::string &, const TArgList &);
    // Captures the member pointer and the Fn value, so one family member can serve many names. At
    // call time the handler forwards the name and arguments unchanged, and the Fn tells the member
    // which function to compute.
    auto bind = [](Family family, Fn fn) {
        return TFormulaFunc([family, fn](TGS &g, std::string &out, const std::string &name, const TArgList &args) {
            return (g.*family)(fn, out, name, args);
        });
    };
    // Each function is registered with an empty second field. Only the handler differs between
    // entries.
    auto add = [&](const char *name, Family family, Fn fn) { funcs_.Add(name, "", bind(family, fn)); };

    // These words are known names but have a null handler, so nothing can be computed from them as
    // a call.
    for (const char *word : {"DRAWK", "TECHNAME", "TECHTITLE", "INDEXA", "INDEXADV", "INDEXDEC", "INDEXC", "INDEXH",
                             "INDEXL", "INDEXO", "INDEXV", "CAPITAL", "TOTALCAPITAL", "ADVANCE", "DECLINE", "H", "L",
                             "O", "C", "V", "HIGH", "LOW", "OPEN", "CLOSE", "VOL", "AMOUNT", "YEAR", "MONTH", "DAY",
                             "WEEK", "HOUR", "MINUTE", "FROMOPEN"})
        funcs_.Add(word, "", nullptr);

    // Short aliases for the six handler families, so each registration below reads as a name, a
    // family and an Fn code.
    const Family two = &TGS::TwoArg, one = &TGS::OneArg, stat = &TGS::Statistics, win = &TGS::Window,
                 single = &TGS::Single, constant = &TGS::ConstantFunc;
    add("BARSLASTCOUNT", single, Fn::BarsLastCount);
    add("RGB", constant, Fn::Rgb);
    add("EXIST", single, Fn::Exist);
    add("DOWNNDAY", single, Fn::DownNDay);
    add("UPNDAY", single, Fn::UpNDay);
    add("NDAY", single, Fn::NDay);
    add("EVERY", single, Fn::Every);
    add("CONST", constant, Fn::Const);
    add("REFDATE", constant, Fn::RefDate);
    add("FINANCE", constant, Fn::Finance);
    add("DYNAINFO", constant, Fn::DynaInfo);
    add("EMA", win, Fn::Ema);
    add("WMA", win, Fn::Wma);
    add("XMA", win, Fn::Xma);
    // EXPMA is bound to the same family and Fn as EMA, so the two names compute identical results.
    add("EXPMA", win, Fn::Ema);
    add("HHV", win, Fn::Hhv);
    add("LLV", win, Fn::Llv);
    add("MA", win, Fn::Ma);
    add("SMA", single, Fn::Sma);
    add("DMA", win, Fn::Dma);
    add("REF", win, Fn::Ref);
    add("IF", single, Fn::If);
    add("VAR", stat, Fn::Var);
    add("VARP", stat, Fn::Varp);
    add("STD", stat, Fn::Std);
    add("STDP", stat, Fn::Stdp);
    add("DEVSQ", stat, Fn::Devsq);
    add("AVEDEV", stat, Fn::Avedev);
    add("MAX", two, Fn::Max);
    add("MIN", two, Fn::Min);
    add("SUM", win, Fn::Sum);
    add("POW", two, Fn::Pow);
    add("MOD", two, Fn::Mod);
    add("CROSS", two, Fn::Cross);
    add("SIN", one, Fn::Sin);
    add("ABS", one, Fn::Abs);
    add("COS", one, Fn::Cos);
    add("SQRT", one, Fn::Sqrt);
    add("LOG", one, Fn::Log);
    add("TAN", one, Fn::Tan);
    add("EXP", one, Fn::Exp);
    add("REVERSE", one, Fn::Reverse);
    add("ACOS", one, Fn::Acos);
    add("SGN", one, Fn::Sgn);
    add("LN", one, Fn::Ln);
    add("NOT", one, Fn::Not);
    add("ATAN", one, Fn::Atan);
    add("ASIN", one, Fn::Asin);

    // Every drawing directive goes to DrawingDirective, which gets the name and arguments. The
    // output variable name is ignored here.
    for (std::string_view directive : kDrawingDirectives)
        funcs_.Add(directive, "", [](TGS &g, std::string &, const std::string &name, const TArgList &args) {
            return g.DrawingDirective(name, args);
        });

    add("BACKSET", win, Fn::BackSet);
    add("BARSCOUNT", one, Fn::BarsCount);
    add("BARSLAST", one, Fn::BarsLast);
    add("BARSSINCE", one, Fn::BarsSince);
    add("COUNT", win, Fn::Count);
    add("HHVBARS", win, Fn::HhvBars);
    add("LLVBARS", win, Fn::LlvBars);
    add("FILTER", win, Fn::Filter);
    add("SUMBARS", win, Fn::SumBars);
    // RANGE returns success without writing any output or recording anything.
    funcs_.Add("RANGE", "", [](TGS &, std::string &, const std::string &, const TArgList &) { return true; });
    add("CEILING", one, Fn::Ceiling);
    add("FLOOR", one, Fn::Floor);
    add("INTPART", one, Fn::IntPart);
    add("BETWEEN", single, Fn::Between);
    add("LAST", single, Fn::Last);
    add("INPUT", constant, Fn::Input);
    add("FORECAST", win, Fn::Forecast);
    add("SLOPE", win, Fn::Slope);
    add("SAR", single, Fn::Sar);

    // These four names are reserved, but each call fails with a message that includes the
    // function's name.
    for (const char *name : {"WINNER", "COST", "PEAK", "TROUGH"})
        funcs_.Add(name, "", [](TGS &g, std::string &, const std::string &fn, const TArgList &) {
            return g.Fail("尚不支持: " + fn + "函数 !");
        });
}

} // namespace vantrel::formula
