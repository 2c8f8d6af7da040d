// The run loop: output and reference lines, header statements, run errors, variable
// lookup, data input limits and reuse of storage between runs.

#include "FormulaTestSupport.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

// Counts allocations while a run is measured; the replacement operators pair malloc/free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
// Counting is switched on only around the measured Run, so allocations made while the formula is
// set or bars are appended are not counted.
std::atomic<bool> gCountAllocations{false};
std::atomic<long> gAllocations{0};
} // namespace

// Each allocation adds one to the counter while counting is on. A zero-byte request asks malloc
// for one byte so that a unique pointer comes back, and a failed malloc throws bad_alloc as
// operator new must.
void *operator new(std::size_t n)
{
    if (gCountAllocations) ++gAllocations;
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Both delete forms release with free, because every block came from the malloc in the operator
// new above.
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace vantrel::formula::test {
namespace {

using Lines = std::vector<std::string>;

// Each test gets three bars of date, time and open/high/low/close. The times are 9:30, 15:00 and
// 10:00, so FROMOPEN gives 0, 330 and 30 minutes.
class RunLoopTest : public FormulaFixture {
protected:
    void SetUp() override
    {
        Feed("date", {20240105, 20240107, 20240108});
        Feed("time", {930, 1500, 1000});
        Feed("open", {1, 3, 2});
        Feed("high", {2, 4, 5});
        Feed("low", {0.5, 2, 1});
        Feed("close", {1.5, 2, 4});
    }
};

// A line with its own colour keeps it. The default colours run white, yellow, magenta, green,
// gray, blue, then start again at white for the eighth line. Names, TECHNAME and TECHTITLE come
// back lower-cased, and DrawK stays -1 without a DRAWK statement.
TEST_F(RunLoopTest, OutputLinesTakeDefaultColoursInTurn)
{
    Formula("A:C;B:C;C1:C,COLORRED,LINETHICK2;D:C,LINETHICK3;E:C;F:C;G:C;H1:C;80;TECHNAME:=My;TECHTITLE:=Ttl");
    EXPECT_EQ(engine.DrawingList().ToVector(),
              (Lines{"syline=a::colorwhite", "syline=b::coloryellow", "syline=c1::colorred,linethick2",
                     "syline=d::colormagenta,linethick3", "syline=e::colorgreen", "syline=f::colorgray",
                     "syline=g::colorblue", "syline=h1::colorwhite", "syline=80::coloryellow"}));
    EXPECT_EQ(engine.TechName(), "my");
    EXPECT_EQ(engine.TechTitle(), "ttl");
    EXPECT_EQ(engine.DrawK(), -1);
    EXPECT_EQ(engine.Run(), int(engine.Steps().size()));
}

// Only the results shown are relied on: TRUE gives 1, YES gives 0.
TEST_F(RunLoopTest, DrawKStatement)
{
    Formula("DRAWK:=TRUE;X:=C");
    EXPECT_EQ(engine.DrawK(), 1);
    Formula("DRAWK:=YES;X:=C");
    EXPECT_EQ(engine.DrawK(), 0);
}

TEST_F(RunLoopTest, RunErrorStopsAtStepWithMessage)
{
    Formula("Y:=C;\nX:=C>O&&C>REF(C,1);\nZ:=C");
    engine.SetTitles("EURUSD", "Euro", "H1");
    messages.clear();
    const int failed = engine.Run();
    ASSERT_EQ(failed, 4);
    EXPECT_EQ(engine.Steps()[4], "@_1_4:=@_1_2&");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "EURUSD:\r\n第5行发现错误:@_1_4:=@_1_2&");
    EXPECT_EQ(engine.GetVar("z"), nullptr); // later steps did not run

    // The same test written with AND runs: at bar 2, 4>2 and 4>REF(C,1)=2, giving 1.
    Formula("X:=C>O AND C>REF(C,1)");
    ExpectSeriesNear(Values("x"), {0, 0, 1});
}

TEST_F(RunLoopTest, SignAtStartOfExpression)
{
    // A leading minus works on a constant, a series and after "*". Only X, which is a plain
    // number, is listed as a constant (x=-5). V at bar 0 is 1.5*-2 = -3.
    Formula("X:=-5;Y:=X+0;Z:=-C+1;W:=0-5;V:=C*-2;U:=-C");
    ExpectSeriesNear(Values("y"), {-5, -5, -5});
    ExpectSeriesNear(Values("z"), {-0.5, -1, -3});
    ExpectSeriesNear(Values("w"), {-5, -5, -5});
    ExpectSeriesNear(Values("v"), {-3, -4, -8});
    ExpectSeriesNear(Values("u"), {-1.5, -2, -4});
    EXPECT_EQ(engine.Constants().ToVector(), Lines{"x=-5"});
}

TEST_F(RunLoopTest, PowerOperatorAtItsLevel)
{
    Formula("X:=2^3;Y:=1+2^2;Z:=2^2*3;Q:=C^2");
    ExpectSeriesNear(Values("x"), {8, 8, 8});
    ExpectSeriesNear(Values("y"), {9, 9, 9});  // "+" binds tighter than "^"
    // Since "^" binds looser than "*", this is 2^(2*3) = 64.
    ExpectSeriesNear(Values("z"), {64, 64, 64});
    ExpectSeriesNear(Values("q"), {2.25, 4, 16});
}

// A step without a name is given @TT_0 on the first run, and a second run keeps that name rather
// than renaming it.
TEST_F(RunLoopTest, UnnamedStepsAreNamedOnFirstRun)
{
    Formula("C>O");
    EXPECT_EQ(engine.Steps(), Lines{"@TT_0:=C>O"});
    ExpectSeriesNear(Values("@tt_0"), {1, 0, 1});
    EXPECT_EQ(engine.Run(), 1);
    EXPECT_EQ(engine.Steps(), Lines{"@TT_0:=C>O"});
}

TEST_F(RunLoopTest, AliasesAndDerivedSeries)
{
    Formula("A:=H+HIGH;B:=high;W:=WEEK;F:=FROMOPEN;Y:=YEAR*100+MONTH;D:=DAY;HR:=HOUR;MI:=MINUTE;DD:=DATETODAY");
    ExpectSeriesNear(Values("a"), {4, 8, 10});
    ExpectSeriesNear(Values("b"), {2, 4, 5});
    ExpectSeriesNear(Values("w"), {6, 1, 2}); // 2024-01-07 is a Sunday
    ExpectSeriesNear(Values("f"), {0, 330, 30});
    ExpectSeriesNear(Values("y"), {202401, 202401, 202401});
    ExpectSeriesNear(Values("d"), {5, 7, 8});
    ExpectSeriesNear(Values("hr"), {9, 15, 10});
    ExpectSeriesNear(Values("mi"), {30, 0, 0});
    // DATETODAY rises by 2 from the 5th to the 7th and by 1 to the 8th, following the calendar
    // days.
    ExpectSeriesNear(Values("dd"), {12070, 12072, 12073});

    // Derived series follow bars appended later.
    ASSERT_TRUE(engine.PutValue("date", true, 20240109));
    // PutValue with true appends a bar. Every input series gets one, so the rerun sees four bars.
    for (const char *s : {"time", "open", "high", "low"}) ASSERT_TRUE(engine.PutValue(s, true, 1000));
    ASSERT_TRUE(engine.PutValue("close", true, 3));
    engine.Run();
    ExpectSeriesNear(Values("w"), {6, 1, 2, 3});
}

// With only close set, HIGH, LOW and O all read close, so bar 2 gives 3+3+3 = 9.
TEST_F(RunLoopTest, OnlyCloseStandsInForHighLowOpen)
{
    TGS e;
    std::vector<double> close{1, 2, 3};
    e.SetSeries("close", close.data(), 3);
    ASSERT_TRUE(e.SetFormula("X:=HIGH+LOW+O"));
    const Tbian *x = e.GetVar("x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->Values[2], 9);
}

TEST_F(RunLoopTest, InputSeriesCannotBeOverwritten)
{
    Formula("X:=C;C:=C*2");
    EXPECT_EQ(engine.LastRunResult(), 1);
    EXPECT_EQ(messages.back(), ":\r\n第2行发现错误:c:=c*2");
    ExpectSeriesNear(Values("close"), {1.5, 2, 4});
}

TEST_F(RunLoopTest, ResultMayReuseItsOwnArgument)
{
    // A step may read the series it writes. MA(X,2) at bar 2 is (2+4)/2 = 3, REF(Y,1) at bar 0
    // stays at 1.5, and Z crosses 1.8 between 1.5 and 2 at bar 1.
    Formula("X:=C;X:=MA(X,2);Y:=C;Y:=REF(Y,1);Z:=C;Z:=CROSS(Z,1.8)");
    ExpectSeriesNear(Values("x"), {1.5, 1.75, 3});
    ExpectSeriesNear(Values("y"), {1.5, 1.5, 2});
    ExpectSeriesNear(Values("z"), {0, 1, 0});
}

TEST_F(RunLoopTest, ValueOfAndColorOf)
{
    // INPUT(1,100,5,2) yields 2, so M equals MA(C,2). RGB(255,0,0) is kept as COLOR0000FF, the
    // same value that colorred gives. An out-of-range hex colour and an unknown name both fall
    // back to 0xFFFFFF, and ValueOf turns down exponent notation.
    Formula("N:=INPUT(1,100,5,2);K:=RGB(255,0,0);M:=MA(C,N);T:=N*C");
    ExpectSeriesNear(Values("m"), {1.5, 1.75, 3});
    ExpectSeriesNear(Values("t"), {3, 4, 8});
    EXPECT_EQ(engine.Constants().ToVector(), (Lines{"n=2", "k=COLOR0000FF"}));
    EXPECT_EQ(engine.ValueOf("N"), 2.0);
    EXPECT_EQ(engine.ValueOf("close"), 1.5); // a variable counts with its first value
    EXPECT_EQ(engine.ValueOf("-2.5"), -2.5);
    EXPECT_FALSE(engine.ValueOf("1e5").has_value());
    EXPECT_EQ(engine.ColorOf("k"), 0x0000FFu);
    EXPECT_EQ(engine.ColorOf("colorred"), 0x0000FFu);
    EXPECT_EQ(engine.ColorOf("COLORLIGHTBLUE"), 0x800000u);
    EXPECT_EQ(engine.ColorOf("COLOR00FF00"), 0x00FF00u);
    EXPECT_EQ(engine.ColorOf("COLOR1000000"), 0xFFFFFFu);
    EXPECT_EQ(engine.ColorOf("nothing"), 0xFFFFFFu);
}

TEST_F(RunLoopTest, HostDataTokens)
{
    std::vector<float> dyna(101, 0.0f), finance(101, 0.0f);
    dyna[3] = 1.5f;
    finance[7] = 250000.0f;
    TIndexData index;
    index.IndexC = 3000.0f;
    // The engine keeps pointers to these three objects. DYNAINFO(3) reads dyna[3], and CAPITAL
    // follows finance[7]: 250000 shows as 2500, so Y at bar 0 is 1.5*2500 = 3750. DYNAINFO and
    // FINANCE constants print with three decimals.
    engine.SetHostData(&dyna, &finance, &index);
    Formula("D:=DYNAINFO(3);X:=C*D;K:=CAPITAL;I:=INDEXC;Y:=C*CAPITAL");
    EXPECT_EQ(engine.Constants().ToVector(), (Lines{"d=1.500", "k=2500", "i=3000"}));
    ExpectSeriesNear(Values("x"), {2.25, 3, 6});
    ExpectSeriesNear(Values("y"), {3750, 5000, 10000});
    // A child built on the engine reads the parent's host data.
    TGS child(&engine);
    ASSERT_TRUE(child.SetFormula("F:=FINANCE(7)"));
    EXPECT_EQ(child.Constants().ToVector(), Lines{"f=250000.000"});
    // The host's data may change between runs without a word: every run reads it anew.
    dyna[3] = 2.0f;
    finance[7] = 500000.0f;
    index.IndexC = 3100.0f;
    engine.Run();
    EXPECT_EQ(engine.Constants().ToVector(), (Lines{"d=2.000", "k=5000", "i=3100"}));
    ExpectSeriesNear(Values("x"), {3, 4, 8});
    ExpectSeriesNear(Values("y"), {7500, 10000, 20000});
}

TEST_F(RunLoopTest, ChildEngineSharesInputSeries)
{
    // The child reads the parent's series: it sees three bars, X at bar 2 is 4+1 = 5, and a series
    // added to the parent later is found at once.
    TGS child(&engine);
    ASSERT_TRUE(child.SetFormula("X:=C+1"));
    ASSERT_EQ(child.BarCount(), 3);
    ASSERT_TRUE(engine.PutValue("volx", true, 7));
    EXPECT_NE(child.FindVar("volx"), nullptr); // seen the moment it is added
    EXPECT_EQ(child.GetVar("x")->Values[2], 5);
}

TEST_F(RunLoopTest, DataInputLimits)
{
    TGS e;
    std::vector<double> many(19998, 1.0);
    // With false, PutValue appends to an empty series and otherwise overwrites the last value, so
    // the count stays at 1.
    EXPECT_TRUE(e.PutValue("close", false, 5)); // append on an empty series
    EXPECT_TRUE(e.PutValue("close", false, 6)); // then replace the last value
    EXPECT_EQ(e.BarCount(), 1);
    // SetSeries adds to the value already there: 1 + 19998 = 19999 bars. At that count, both
    // PutValue with true and SetSeries are refused with the overflow message.
    EXPECT_TRUE(e.SetSeries("close", many.data(), int(many.size())));
    EXPECT_EQ(e.BarCount(), 19999);
    EXPECT_FALSE(e.PutValue("close", true, 1));
    EXPECT_EQ(e.LastError(), "数据长度大于 15000 溢出!");
    // The error is cleared, so the next check proves that SetSeries sets it again by itself.
    e.SetLastError("");
    EXPECT_FALSE(e.SetSeries("close", many.data(), 1));
    EXPECT_EQ(e.LastError(), "数据长度大于 15000 溢出!");
    EXPECT_TRUE(e.PutValue("close", false, 2)); // replacing stays within the limit
    EXPECT_EQ(e.BarCount(), 19999);
    ASSERT_TRUE(e.SetFormula("X:=MA(C,5)"));
    EXPECT_EQ(e.GetVar("x")->Count, 19999);
}

// ClearWork drops the steps and variables. Clear drops the bars but keeps the formula and its
// constants. Either way Run then returns -1.
TEST_F(RunLoopTest, ClearAndClearWork)
{
    Formula("X:C;K:=5");
    engine.ClearWork();
    EXPECT_TRUE(engine.Steps().empty());
    EXPECT_EQ(engine.GetVar("x"), nullptr);
    EXPECT_EQ(engine.Run(), -1);
    Formula("X:C;K:=5");
    engine.Clear();
    EXPECT_EQ(engine.BarCount(), 0);
    EXPECT_EQ(engine.Steps().size(), 2u); // the formula stays
    EXPECT_EQ(engine.Constants().Size(), 1u);
    EXPECT_EQ(engine.Run(), -1);
}

// The table lists 114 names, with drawk first and trough last. Find ignores case ("Ma"), but it
// returns nothing for DRAWK. Adding a name that exists already only reports it, so the size stays
// 114.
TEST_F(RunLoopTest, FunctionTableOrderAndDuplicates)
{
    std::vector<std::string> names;
    engine.Functions().GetNames(names);
    ASSERT_EQ(names.size(), 114u);
    EXPECT_EQ(names.front(), "drawk");
    EXPECT_EQ(names[33], "barslastcount");
    EXPECT_EQ(names[81], "ployline");
    EXPECT_EQ(names.back(), "trough");
    EXPECT_EQ(engine.Functions().Find("DRAWK"), nullptr);
    EXPECT_NE(engine.Functions().Find("Ma"), nullptr);
    engine.Functions().Add("ma", "", nullptr);
    EXPECT_EQ(messages.back(), "函数表已存在:ma");
    EXPECT_EQ(engine.Functions().Size(), 114);
}

// After a full run and one appended bar on every input series, the rerun must reuse the storage it
// already has. Any new, even in a kernel or when a temporary series grows, makes the count
// nonzero.
TEST_F(RunLoopTest, RerunAfterAppendedBarAllocatesNothing)
{
    Formula("MA5:MA(C,5);DIF:EMA(C,12)-EMA(C,26);DEA:EMA(DIF,9);"
            "RSV:=(C-LLV(L,9))/(HHV(H,9)-LLV(L,9))*100;K:SMA(RSV,3,1);D:SMA(K,3,1);J:3*K-2*D;"
            "MID:MA(C,20);UP:MID+2*STD(C,20);W:=WEEK;CC:=CONST(C);DRAWTEXT(C>O,H,'x')");
    ASSERT_EQ(engine.LastRunResult(), int(engine.Steps().size()));
    for (const char *s : {"date", "time", "open", "high", "low", "close"}) ASSERT_TRUE(engine.PutValue(s, true, 3));
    gAllocations = 0;
    gCountAllocations = true;
    const int result = engine.Run();
    gCountAllocations = false;
    EXPECT_EQ(result, int(engine.Steps().size()));
    EXPECT_EQ(gAllocations.load(), 0);
}

} // namespace
} // namespace vantrel::formula::test

namespace vantrel::formula::test {
namespace {

// Temporaries whose lives do not overlap share one series in a formula that always runs
// over all bars (here for its FILTER, which rewrites later bars); the results stay those
// of the formula, the step list keeps its names, and a temporary that a drawing directive
// names keeps its own series, read after the run. (Which ones share in a formula that
// may run over the newest bars alone: IncrementalRunTest.)
TEST(TemporarySeries, SharedWhereTheirLivesDoNotOverlap)
{
    // Bar 3 gives A = |7-6|+|8-5| = 4 and B = max(7-1,0) = 6, so X = 24, the value checked after
    // the second run.
    const std::vector<double> open{1, 4, 2, 6, 5, 3}, high{3, 6, 4, 8, 7, 5}, low{0.5, 3, 1, 5, 4, 2}, close{2, 5, 1, 7, 4, 4};
    // FILTER makes the formula run over all bars every time; without it, the formula may
    // run over the newest bars alone, and its temporaries, all computed bar by bar or
    // taken as REF's result, share all the same.
    for (const char *extra : {";W:FILTER(C>O,2)", ""}) {
        SCOPED_TRACE(extra);
        TGS e;
        e.SetSeries("open", open.data(), 6);
        e.SetSeries("high", high.data(), 6);
        e.SetSeries("low", low.data(), 6);
        e.SetSeries("close", close.data(), 6);
        ASSERT_TRUE(e.SetFormula(std::string("A:=ABS(C-O)+ABS(H-L);B:=MAX(C-REF(C,1),0);STICKLINE(C>O,C,O,COLORRED,COLORGREEN);"
                                             "X:A*B;Y:(H+L)/2-C*2") + extra));
        ASSERT_EQ(e.LastRunResult(), int(e.Steps().size())) << e.LastError();
        for (int i = 0; i < 6; ++i) {
            const double a = std::fabs(close[i] - open[i]) + std::fabs(high[i] - low[i]);
            // REF(C,1) at bar 0 counts here as the bar itself, so B there is 0.
            const double b = std::max(close[i] - close[i == 0 ? 0 : i - 1], 0.0);
            EXPECT_DOUBLE_EQ(e.GetVar("x")->Values[i], a * b) << i;
            EXPECT_DOUBLE_EQ(e.GetVar("y")->Values[i], (high[i] + low[i]) / 2 - close[i] * 2) << i;
        }
        // Steps and series that start with "@_" are temporaries. Fewer series than half the
        // temporary steps shows that their storage is shared.
        size_t temporaries = 0, temporarySeries = 0;
        for (const std::string &step : e.Steps())
            temporaries += step.rfind("@_", 0) == 0 ? 1 : 0;
        for (const Tbian *v : e.WorkVariables())
            temporarySeries += v->Name.rfind("@_", 0) == 0 ? 1 : 0;
        EXPECT_GE(temporaries, 8u);
        EXPECT_LT(temporarySeries, temporaries / 2) << "temporaries should share their series";

        // The directive's condition is still there after the run, with its own values.
        std::string line;
        for (const std::string &entry : e.DrawingList())
            if (entry.rfind("stickline=", 0) == 0) line = entry;
        ASSERT_FALSE(line.empty());
        // The text between the first '=' and the first ',' is the name of the directive's
        // condition series, which must still hold C>O for each bar.
        const std::string condition = line.substr(line.find('=') + 1, line.find(',') - line.find('=') - 1);
        const Tbian *c = e.GetVar(condition);
        ASSERT_NE(c, nullptr) << line;
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(c->Values[i], close[i] > open[i] ? 1.0 : 0.0) << i;
        // A second run gives the same.
        e.Run();
        EXPECT_DOUBLE_EQ(e.GetVar("x")->Values[3], (1 + 3) * 6.0);
    }
}

} // namespace
} // namespace vantrel::formula::test
