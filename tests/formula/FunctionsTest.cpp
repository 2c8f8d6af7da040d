// Built-in functions: tables of formula -> expected values over small series, failures
// with their texts, and the linear window kernels checked against direct definitions.

#include "FormulaTestSupport.h"

#include <cmath>
#include <numbers>
#include <random>

namespace vantrel::formula::test {
namespace {

// One table row: a close series, a formula that must assign X, and the value X must hold at every
// bar.
struct ValueCase {
    std::vector<double> close;
    const char *formula; // defines X
    std::vector<double> expected;
};

// googletest finds this overload by argument lookup, so a failing row prints its formula instead
// of raw bytes.
void PrintTo(const ValueCase &c, std::ostream *os) { *os << c.formula; }

class FunctionValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(FunctionValues, ComputesEveryBar)
{
    const ValueCase &c = GetParam();
    TGS e;
    std::string error;
    // Only the last message is kept, since each one overwrites error; it is appended to the run
    // assertion's output.
    e.SetMessageFn([&](const std::string &m) { error = m; });
    // Open is 2 at every bar, so O in a formula reads 2; for example IF(C>2,C,O) over closes 1, 3,
    // 0 gives 2, 3, 2.
    std::vector<double> open(c.close.size(), 2.0);
    ASSERT_TRUE(e.SetSeries("open", open.data(), int(open.size())));
    ASSERT_TRUE(e.SetSeries("close", c.close.data(), int(c.close.size())));
    ASSERT_TRUE(e.SetFormula(c.formula)) << e.LastError();
    // A run that stops at a failing step reports fewer than the step count, so equality means
    // every step ran.
    ASSERT_EQ(e.LastRunResult(), int(e.Steps().size())) << e.LastError() << error;
    const Tbian *x = e.GetVar("x");
    ASSERT_NE(x, nullptr);
    // Only the first Count values are compared, at the default 1e-4 relative tolerance.
    ExpectSeriesNear({x->Values.begin(), x->Values.begin() + x->Count}, c.expected);
}

// ASIN, ACOS and ATAN answer in radians, while SIN, COS and TAN take degrees, as SIN(90) = 1 below
// shows.
const double kPi = std::numbers::pi;

// Windows shorter than N at the start use the bars there are: MA(C,3) at bar 1 is (1+2)/2 = 1.5.
// An N of 0 covers every bar so far, as in SUM(C,0) and HHV(C,0). REF(C,2) repeats bar 0 until two
// bars exist. The BARS variants count back to the earliest of tied extremes: HHVBARS(C,3) over 1,
// 5, 5 gives 1. XMA is centred, so N = 3 and N = 4 both average one bar either side. SLOPE(C,3) at
// bar 2 fits 1, 2, 4 and gives 1.5.
INSTANTIATE_TEST_SUITE_P(WindowFamily, FunctionValues, ::testing::Values(
    ValueCase{{1, 2, 3, 4, 5}, "X:=MA(C,3)", {1, 1.5, 2, 3, 4}},
    ValueCase{{1, 2, 3, 4, 5}, "X:=EMA(C,3)", {1, 2, 2.6667, 3.3333, 4.1667}},
    ValueCase{{1, 2, 3, 4, 5}, "X:=EXPMA(C,3)", {1, 2, 2.6667, 3.3333, 4.1667}},
    ValueCase{{1, 2, 3, 4, 5}, "X:=WMA(C,3)", {1, 5.0 / 3, 14.0 / 6, 20.0 / 6, 26.0 / 6}},
    ValueCase{{1, 2, 3, 4, 5}, "X:=FORECAST(C,3)", {1, 2, 3, 4, 5}},
    ValueCase{{1, 2, 3, 4, 5}, "X:=XMA(C,3)", {1.5, 2, 3, 4, 4.5}},
    ValueCase{{1, 2, 3, 4, 5}, "X:=XMA(C,4)", {1.5, 2, 3, 4, 4.5}},
    ValueCase{{1, 2, 3}, "X:=DMA(C,0.5)", {1, 1.5, 2.25}},
    ValueCase{{1, 2, 3, 4}, "X:=SUM(C,0)", {1, 3, 6, 10}},
    ValueCase{{1, 2, 3, 4}, "X:=SUM(C,2)", {1, 3, 5, 7}},
    ValueCase{{1, 0, 1, 1, 0}, "X:=COUNT(C,2)", {1, 1, 1, 2, 1}},
    ValueCase{{1, 2, 3, 4}, "X:=REF(C,2)", {1, 1, 1, 2}},
    ValueCase{{1, 2, 3, 4}, "X:=REF(C,-1)", {2, 3, 4, -10000000}},
    ValueCase{{1, 5, 2, 3, 4}, "X:=HHV(C,2)", {1, 5, 5, 3, 4}},
    ValueCase{{1, 5, 2, 3, 4}, "X:=HHV(C,0)", {1, 5, 5, 5, 5}},
    ValueCase{{1, 5, 2, 3, 4}, "X:=LLV(C,2)", {1, 1, 2, 2, 3}},
    ValueCase{{1, 5, 2, 3, 4}, "X:=HHVBARS(C,2)", {0, 0, 1, 0, 0}},
    ValueCase{{1, 5, 5, 3, 4}, "X:=HHVBARS(C,3)", {0, 0, 1, 2, 2}},
    ValueCase{{1, 5, 2, 3, 4}, "X:=LLVBARS(C,2)", {0, 1, 0, 1, 1}},
    ValueCase{{3, 1, 2, 0.5}, "X:=LLVBARS(C,0)", {0, 0, 1, 0}},
    // Prices beyond a million either way: the search starts from the window's own values.
    ValueCase{{1.5e6, 1.6e6, 1.4e6, 1.45e6}, "X:=HHV(C,2)", {1.5e6, 1.6e6, 1.6e6, 1.45e6}},
    ValueCase{{1.5e6, 1.6e6, 1.4e6, 1.45e6}, "X:=LLV(C,3)", {1.5e6, 1.5e6, 1.4e6, 1.4e6}},
    ValueCase{{-1.5e6, -1.6e6, -1.4e6, -1.45e6}, "X:=HHV(C,3)", {-1.5e6, -1.5e6, -1.4e6, -1.4e6}},
    ValueCase{{-1.5e6, -1.6e6, -1.4e6, -1.45e6}, "X:=LLV(C,2)", {-1.5e6, -1.6e6, -1.6e6, -1.45e6}},
    ValueCase{{1.5e6, 1.6e6, 1.4e6, 1.45e6}, "X:=HHVBARS(C,3)", {0, 0, 1, 2}},
    ValueCase{{1.5e6, 1.6e6, 1.4e6, 1.45e6}, "X:=LLVBARS(C,0)", {0, 1, 0, 1}},
    ValueCase{{-1.5e6, -1.6e6, -1.4e6, -1.45e6}, "X:=HHVBARS(C,0)", {0, 1, 0, 1}},
    ValueCase{{-1.5e6, -1.6e6, -1.4e6, -1.45e6}, "X:=LLVBARS(C,3)", {0, 0, 1, 2}},
    ValueCase{{1, 1, 1, 1}, "X:=SUMBARS(C,2.5)", {0, 1, 2, 2}},
    ValueCase{{0, 0, 0, 1}, "X:=BACKSET(C,5)", {1, 1, 1, 1}},
    ValueCase{{0, 0, 0, 0, 1, 0}, "X:=BACKSET(C,1)", {0, 0, 0, 1, 1, 0}},
    ValueCase{{1, 1, 1, 1, 1}, "X:=FILTER(C,2)", {1, 0, 0, 1, 0}},
    ValueCase{{1, 2, 4, 8}, "X:=SLOPE(C,3)", {0, 1, 1.5, 3}},
    ValueCase{{5, 5, 5}, "X:=SLOPE(C,1)", {0, 0, 0}}));

// Bars before N-1 take the value of bar N-1, and fewer than N bars give 0 throughout. VAR(C,3)
// over 1, 2, 4 has mean 7/3 and squared deviations summing to 42/9, so 42/9 / 2 = 7/3. STD and VAR
// with N = 1 give 0 instead of dividing by zero.
INSTANTIATE_TEST_SUITE_P(StatisticsFamily, FunctionValues, ::testing::Values(
    ValueCase{{1, 2, 3, 4, 5}, "X:=STD(C,3)", {1, 1, 1, 1, 1}},
    ValueCase{{1, 2, 3, 4, 5}, "X:=STDP(C,3)", {0.8165, 0.8165, 0.8165, 0.8165, 0.8165}},
    ValueCase{{1, 2, 4, 4, 5}, "X:=VAR(C,3)", {7.0 / 3, 7.0 / 3, 7.0 / 3, 4.0 / 3, 1.0 / 3}},
    ValueCase{{1, 2, 3, 4, 5}, "X:=VARP(C,3)", {2.0 / 3, 2.0 / 3, 2.0 / 3, 2.0 / 3, 2.0 / 3}},
    ValueCase{{1, 2, 3, 4, 5}, "X:=DEVSQ(C,3)", {2, 2, 2, 2, 2}},
    ValueCase{{5, 1, 3}, "X:=AVEDEV(C,3)", {4.0 / 3, 4.0 / 3, 4.0 / 3}},
    ValueCase{{1, 2, 3}, "X:=STD(C,1)", {0, 0, 0}},
    ValueCase{{1, 2, 3}, "X:=VAR(C,1)", {0, 0, 0}},
    ValueCase{{1, 2}, "X:=STD(C,3)", {0, 0}}));

// C/0 gives 0 instead of failing. 1&2 = 0 and 1|2 = 3 match integer bitwise and/or, and 1|0&0 = 1
// shows & binding tighter. MOD(7.9,-3) gives 1, not the 1.9 a floating remainder would. NOT(0.5) =
// 0, since any non-zero value counts as true. The last row mixes functions with operators in one
// expression.
INSTANTIATE_TEST_SUITE_P(ArithmeticFamilies, FunctionValues, ::testing::Values(
    ValueCase{{1, 3, 3}, "X:=CROSS(C,2)", {0, 1, 0}},
    ValueCase{{1, 3}, "X:=MAX(C,2)", {2, 3}},
    ValueCase{{1, 3}, "X:=MIN(C,O)", {1, 2}},
    ValueCase{{2, -2, 4}, "X:=POW(C,3)", {8, -8, 64}},
    ValueCase{{4, 9}, "X:=POW(C,0.5)", {2, 3}},
    ValueCase{{0, 2}, "X:=POW(C,0)", {1, 1}},
    ValueCase{{2}, "X:=POW(C,-2)", {0.25}},
    ValueCase{{-7, 7}, "X:=MOD(C,3)", {-1, 1}},
    ValueCase{{7.9}, "X:=MOD(C,-3)", {1}},
    ValueCase{{90, 0}, "X:=SIN(C)", {1, 0}},
    ValueCase{{0, 180}, "X:=COS(C)", {1, -1}},
    ValueCase{{45}, "X:=TAN(C)", {1}},
    ValueCase{{1, 0}, "X:=ASIN(C)", {kPi / 2, 0}},
    ValueCase{{0, 1}, "X:=ACOS(C)", {kPi / 2, 0}},
    ValueCase{{1}, "X:=ATAN(C)", {kPi / 4}},
    ValueCase{{100}, "X:=LN(C)", {4.605170}},
    ValueCase{{100}, "X:=LOG(C)", {2}},
    ValueCase{{16}, "X:=SQRT(C)", {4}},
    ValueCase{{0, 1}, "X:=EXP(C)", {1, std::numbers::e}},
    ValueCase{{-3}, "X:=ABS(C)", {3}},
    ValueCase{{3}, "X:=REVERSE(C)", {-3}},
    ValueCase{{1.2, -1.2}, "X:=CEILING(C)", {2, -1}},
    ValueCase{{1.2, -1.2}, "X:=FLOOR(C)", {1, -2}},
    ValueCase{{1.7, -1.7}, "X:=INTPART(C)", {1, -1}},
    ValueCase{{0, 0.5}, "X:=NOT(C)", {1, 0}},
    ValueCase{{0, -2, 3}, "X:=SGN(C)", {0, -1, 1}},
    ValueCase{{5, 5, 5}, "X:=BARSCOUNT(C)", {1, 2, 3}},
    ValueCase{{0, 1, 0, 0, 1}, "X:=BARSLAST(C)", {0, 0, 1, 2, 0}},
    ValueCase{{0, 0, 1, 0, 1}, "X:=BARSSINCE(C)", {0, 0, 0, 1, 2}},
    ValueCase{{5, 0}, "X:=C/0", {0, 0}},
    ValueCase{{1}, "X:=1&2", {0}},
    ValueCase{{1}, "X:=1|2", {3}},
    ValueCase{{1, 2}, "X:=C>=2", {0, 1}},
    ValueCase{{1, 2}, "X:=C<=1", {1, 0}},
    ValueCase{{1, 2}, "X:=C=2", {0, 1}},
    ValueCase{{1, 0, 0}, "X:=1|0&0", {1, 1, 1}},
    ValueCase{{1, 3, 2}, "X:=SIN(C*90)+SQRT(C*C)", {2, 2, 2}}));

// SMA(C,2,1) starts from 0 and moves half way each bar: 10/2 = 5, then (10+5)/2 = 7.5, then 8.75.
// EVERY(C,2) is 0 on bar 0, which has only one bar to check. NDAY(C,O,2) compares against the
// constant open of 2, so closes 3, 3 give 1 on their second bar.
INSTANTIATE_TEST_SUITE_P(SingleHandlers, FunctionValues, ::testing::Values(
    ValueCase{{10, 10, 10}, "X:=SMA(C,2,1)", {5, 7.5, 8.75}},
    ValueCase{{1, 3, 0}, "X:=IF(C>2,C,O)", {2, 3, 2}},
    ValueCase{{1, 1, 0, 1}, "X:=BARSLASTCOUNT(C)", {1, 2, 0, 1}},
    ValueCase{{0, 1, 0, 0}, "X:=EXIST(C,2)", {0, 1, 1, 0}},
    ValueCase{{1, 1, 1, 1}, "X:=EVERY(C,2)", {0, 1, 1, 1}},
    ValueCase{{0, 1, 1, 0}, "X:=EVERY(C,2)", {0, 0, 1, 0}},
    ValueCase{{1, 1, 1, 0, 1, 1, 1, 1}, "X:=LAST(C,3,1)", {0, 0, 0, 1, 0, 0, 0, 1}},
    ValueCase{{1, 1, 1, 0, 1}, "X:=LAST(C,0,0)", {1, 1, 1, 0, 0}},
    ValueCase{{0, 2, 3}, "X:=BETWEEN(C,1,3)", {0, 1, 0}},
    ValueCase{{1, 2, 3, 2, 3, 4}, "X:=UPNDAY(C,2)", {0, 0, 1, 0, 0, 1}},
    ValueCase{{3, 2, 2, 1}, "X:=DOWNNDAY(C,1)", {0, 1, 0, 1}},
    ValueCase{{3, 3, 1, 3, 3}, "X:=NDAY(C,O,2)", {0, 1, 0, 0, 1}}));

// One failure row: a formula that compiles but fails when run, and the exact text LastError must
// hold afterwards.
struct ErrorCase {
    const char *formula;
    std::string error;
};

// Prints the failing formula in googletest output, as for ValueCase.
void PrintTo(const ErrorCase &c, std::ostream *os) { *os << c.formula; }

class FunctionErrors : public ::testing::TestWithParam<ErrorCase> {};

// Failing functions stop the run at their step and leave their text in the last error.
TEST_P(FunctionErrors, StopTheRunWithText)
{
    const ErrorCase &c = GetParam();
    TGS e;
    std::vector<double> close{1, 2, 3};
    ASSERT_TRUE(e.SetSeries("close", close.data(), 3));
    // Compilation must succeed; the failure comes from the run. The appended Z step proves the run
    // stopped: a run that went on would have created z.
    ASSERT_TRUE(e.SetFormula(std::string(c.formula) + ";Z:=C"));
    EXPECT_LT(e.LastRunResult(), int(e.Steps().size()));
    EXPECT_EQ(e.GetVar("z"), nullptr);
    EXPECT_EQ(e.LastError(), c.error);
}

// Bar numbers in run errors count from 1. With closes 1, 2, 3, SQRT(C-2) fails on bar 0 (reported
// as 1), while MOD(C,C-2) first divides by zero on bar 1 (reported as 2). An undefined name in a
// window function gives a different text from one in SMA. SAR checks N first, then requires 0 < S
// <= M.
INSTANTIATE_TEST_SUITE_P(Failures, FunctionErrors, ::testing::Values(
    ErrorCase{"X:=MA(FOO,5)", "foo未定义!"},
    ErrorCase{"X:=MA(C,BAR)", "bar未定义!"},
    ErrorCase{"X:=SMA(C,BAR,1)", "bar没有定义!"},
    ErrorCase{"X:=EXIST(C,0)", "EXIST(X,N) N不能小于1!"},
    ErrorCase{"X:=WMA(C,0)", "WMA(X,N) N不能小于1!"},
    ErrorCase{"X:=STD(C,0)", "STD(X,N) N不能小于1!"},
    ErrorCase{"X:=SQRT(C-2)", "SQRT 浮点运算错误: 负数不能开平方 (第1根K线)"},
    ErrorCase{"X:=LN(C-1)", "LN 浮点运算错误: 对数的参数必须大于0 (第1根K线)"},
    ErrorCase{"X:=LOG(C-3)", "LOG 浮点运算错误: 对数的参数必须大于0 (第1根K线)"},
    ErrorCase{"X:=POW(C-3,0.5)", "POW 浮点运算错误: 负数不能开非整数次方 (第1根K线)"},
    ErrorCase{"X:=MOD(C,C-2)", "MOD 浮点运算错误: 除数为零 (第2根K线)"},
    ErrorCase{"X:=ASIN(C)", "ASIN 浮点运算错误: 参数必须在-1与1之间 (第2根K线)"},
    ErrorCase{"X:=SMA(C,0,1)", "SMA 浮点运算错误: 除数为零 (第1根K线)"},
    ErrorCase{"X:=WINNER(C)", "尚不支持: winner函数 !"},
    ErrorCase{"X:=INPUT(1,10,5,2.5)", "'2.5' is not a valid integer value"},
    ErrorCase{"X:=REFDATE(C,1240105)", "没有Date原始数据,不能使用:REFDATE!"},
    ErrorCase{"X:=(C-3)^0.5", "^ 浮点运算错误: 负数不能开非整数次方 (第1根K线)"},
    ErrorCase{"X:=SAR(0,2,20)", "SAR(N,S,M) N不能小于1!"},
    ErrorCase{"X:=SAR(5,0,20)", "SAR(N,S,M) 要求 0<S<=M!"},
    ErrorCase{"X:=SAR(5,30,20)", "SAR(N,S,M) 要求 0<S<=M!"}));

// SAR(N,STEP,MAX) on high, low and close, against stops worked out by hand (step by step
// in the comments: move towards the extreme point, keep out of the last two bars, reverse
// when a bar crosses the stop).
struct SarCase {
    // high and low may be empty, in which case the run gets only close; the test then feeds
    // nothing under those names.
    const char *what;
    std::vector<double> high, low, close;
    const char *formula;
    std::vector<double> expected;
};

// Prints the case's description in googletest output.
void PrintTo(const SarCase &c, std::ostream *os) { *os << c.what; }

class SarValues : public ::testing::TestWithParam<SarCase> {};

TEST_P(SarValues, FollowTheTrendAndReverse)
{
    const SarCase &c = GetParam();
    TGS e;
    ASSERT_TRUE(e.SetSeries("close", c.close.data(), int(c.close.size())));
    // Empty vectors are not fed at all, which is what the close-only case relies on.
    if (!c.high.empty()) {
        ASSERT_TRUE(e.SetSeries("high", c.high.data(), int(c.high.size())));
    }
    if (!c.low.empty()) {
        ASSERT_TRUE(e.SetSeries("low", c.low.data(), int(c.low.size())));
    }
    ASSERT_TRUE(e.SetFormula(c.formula)) << e.LastError();
    ASSERT_EQ(e.LastRunResult(), int(e.Steps().size())) << e.LastError();
    const Tbian *x = e.GetVar("x");
    ASSERT_NE(x, nullptr);
    // The hand-worked stops are compared tightly, at 1e-9.
    ExpectSeriesNear({x->Values.begin(), x->Values.begin() + x->Count}, c.expected, 1e-9);
}

// Bars without a stop expect the engine's kNoValue marker.
const double kNone = kNoValue;

// S and M are hundredths: S = 10 gives the factor 0.1, and M = 20 caps it at 0.2. The first stop
// appears at bar N-1: bar 1 for N = 2, bar 2 for N = 3, and no bar at all when N exceeds the bar
// count.
INSTANTIATE_TEST_SUITE_P(Parabolic, SarValues, ::testing::Values(
    // Up from bar 1 (close 10.5 >= 9): stop 8 = lowest low, extreme 11, factor 0.1.
    // Bar 2: 8.3, held at the low 8 of bar 0; new high 12 -> factor 0.2. Bar 3: 8 + 0.2 * 4 = 8.8;
    // new high 13, factor stays at the cap 0.2. Bar 4: 9.64, the low 9 crosses it: down,
    // stop = extreme 13, extreme 9, factor 0.1. Bar 5: 12.6, held at the high 13 of bar 3;
    // new low 8 -> 0.2. Bar 6: 13 - 0.2 * 5 = 12; new low 7. Bar 7: 12 - 0.2 * 5 = 11, the high
    // 11 touches without crossing. Bar 8: 10.2, held at the high 11 of bar 7; the high 12
    // crosses it: up, stop = extreme 7.
    SarCase{"up, down, up again",
            {10, 11, 12, 13, 12, 10, 9, 11, 12},
            {8, 9, 10, 11, 9, 8, 7, 9, 10},
            {9, 10.5, 11.5, 12.5, 9.5, 8.5, 7.5, 10.5, 11.5},
            "X:=SAR(2,10,20)",
            {kNone, 8, 8, 8.8, 13, 13, 12, 11, 7}},
    // Down from bar 2 (close 8.5 < 9.8): stop 10 = highest high, extreme 8.2, factor 0.1.
    // Bar 3: 10 - 0.1 * 1.8 = 9.82; new low 7.9 -> 0.2. Bar 4: 9.82 - 0.2 * 1.92 = 9.436.
    // Bar 5: 9.436 - 0.2 * 1.536 = 9.1288, the high 9.6 crosses it: up, stop = extreme 7.9.
    SarCase{"down, then up",
            {10, 9.8, 9.2, 8.9, 9.0, 9.6},
            {9, 8.8, 8.2, 7.9, 8.0, 9.1},
            {9.8, 9, 8.5, 8.2, 8.6, 9.5},
            "X:=SAR(3,10,30)",
            {kNone, kNone, 10, 9.82, 9.436, 7.9}},
    SarCase{"fewer bars than N", {2, 3, 4}, {1, 2, 3}, {1.5, 2.5, 3.5}, "X:=SAR(5,2,20)", {kNone, kNone, kNone}},
    SarCase{"close only: the close stands in for high and low", {}, {}, {1, 2, 3, 2.5},
            "X:=SAR(1,50,50)", {1, 1, 1, 2}}));

// CONST records the last close, 2.5. B records 1.25, the close of the first bar. Constants are
// written with three decimals, and Y uses A at every bar. Only A, B and N appear in the table; Y
// and R do not.
TEST(FunctionConstants, ConstantTableResults)
{
    TGS e;
    std::vector<double> date{20240104, 20240105}, close{1.25, 2.5};
    e.SetSeries("date", date.data(), 2);
    e.SetSeries("close", close.data(), 2);
    ASSERT_TRUE(e.SetFormula("A:=CONST(C);B:=REFDATE(C,1240104);N:=RGB(0,128,300);Y:=C*A;R:=RANGE(C)"));
    EXPECT_EQ(e.Constants().ToVector(), (std::vector<std::string>{"a=2.500", "b=1.250", "n=COLOR12C8000"}));
    EXPECT_EQ(e.GetVar("y")->Values[0], 1.25 * 2.5);
    EXPECT_EQ(e.ColorOf("n"), 0xFFFFFFu); // a component above 255 makes no colour
}

// Drawing directives are stored in lower case with their temporaries substituted, so even quoted
// text reads 'buy now' here. A plain output line such as X:C gets a syline entry with colorwhite.
TEST(FunctionDirectives, RecordedAsDrawingLines)
{
    TGS e;
    std::vector<double> close{1, 2};
    e.SetSeries("close", close.data(), 2);
    ASSERT_TRUE(e.SetFormula("STICKLINE(C>O,C,O,COLORRED,COLORGREEN);DRAWTEXT(C>1,H,'Buy Now');X:C"));
    EXPECT_EQ(e.DrawingList().ToVector(),
              (std::vector<std::string>{"stickline=@_0_0,c,o,colorred,colorgreen", "drawtext=@_0_2,h,'buy now'",
                                        "syline=x::colorwhite"}));
}

// Direct definitions of the windowed functions, written for clarity rather than speed.
std::vector<double> Direct(const std::string &fn, const std::vector<double> &x, int N)
{
    const int n = int(x.size());
    std::vector<double> y(size_t(n), 0.0);
    // The window start is clamped at bar 0, so early bars use fewer than N values, as the engine
    // does.
    auto window = [&](int i) { return std::max(0, i - N + 1); };
    for (int i = 0; i < n; ++i) {
        if (fn == "HHV" || fn == "LLV" || fn == "HHVBARS" || fn == "LLVBARS") {
            const bool hi = fn[0] == 'H';
            // Any finite value replaces the start value. The strict comparison keeps the earliest
            // of tied extremes, which is what HHVBARS and LLVBARS must report.
            double best = hi ? -HUGE_VAL : HUGE_VAL;
            int at = 0;
            for (int j = window(i); j <= i; ++j)
                if (hi ? x[j] > best : x[j] < best) best = x[j], at = j;
            // Only HHVBARS and LLVBARS are longer than three letters, and they return the distance
            // back instead of the value.
            y[i] = fn.size() > 3 ? i - at : best;
        } else if (fn == "WMA") {
            double s = 0, w = 0;
            // Weights run from 1 at the oldest bar to the window length at the newest: at bar 1 of
            // 1, 2, 3, WMA(C,3) is (1*1+2*2)/3 = 5/3.
            for (int j = window(i), k = 1; j <= i; ++j, ++k) s += k * x[j], w += k;
            y[i] = s / w;
        } else if (fn == "XMA") {
            // The half-width r of the centred window: N = 3 or 4 gives 1, and N = 5 gives 2.
            const int r = N - (N / 2 + 1);
            double s = 0;
            int c = 0;
            // The window is clipped at both ends of the series, and c counts only the bars
            // actually summed.
            for (int j = std::max(0, i - r); j <= std::min(n - 1, i + r); ++j) s += x[j], ++c;
            y[i] = s / c;
        } else if (fn == "SLOPE") {
            // Least-squares slope against positions 0 to m-1, centred on mx; a single point gives
            // 0.
            const int s0 = window(i), m = i - s0 + 1;
            double mx = (m - 1) / 2.0, my = 0, sxy = 0, sxx = 0;
            for (int j = s0; j <= i; ++j) my += x[j] / m;
            for (int j = s0; j <= i; ++j) sxy += (j - s0 - mx) * (x[j] - my), sxx += (j - s0 - mx) * (j - s0 - mx);
            y[i] = m < 2 ? 0 : sxy / sxx;
        } else { // statistics over exactly N values, bars before N-1 copying bar N-1
            // Bars before N-1 reuse the window ending at bar N-1, which is why STD(C,3) over 1 to
            // 5 is 1 from bar 0.
            const int at = std::max(i, N - 1);
            // With fewer than N bars the loop stops and every bar stays 0.
            if (n < N) break;
            double mean = 0, d = 0, s = 0;
            for (int j = at - N + 1; j <= at; ++j) mean += x[j] / N;
            for (int j = at - N + 1; j <= at; ++j) d += (x[j] - mean) * (x[j] - mean), s += std::fabs(x[j] - mean);
            if (fn == "STD") y[i] = N == 1 ? 0 : std::sqrt(d / (N - 1));
            if (fn == "STDP") y[i] = std::sqrt(d / N);
            if (fn == "VAR") y[i] = N == 1 ? 0 : d / (N - 1);
            if (fn == "VARP") y[i] = d / N;
            if (fn == "DEVSQ") y[i] = d;
            if (fn == "AVEDEV") y[i] = s / N;
        }
    }
    return y;
}

TEST(LinearKernels, MatchDirectDefinitionsOnLongSeries)
{
    // The seed is fixed, so the series is the same on every run. Rounding to five decimals makes
    // exact ties likely.
    std::mt19937 rng(7);
    std::normal_distribution<double> step(0.0, 0.002);
    std::vector<double> x(9000);
    double price = 1.1;
    for (auto &v : x) {
        price += step(rng);
        v = std::round(price * 1e5) / 1e5;
    }
    // Fifty equal values in a row test how ties are handled and how a window of zero spread
    // behaves.
    for (int i = 5000; i < 5050; ++i) x[size_t(i)] = x[5000]; // a flat stretch with ties
    TGS e;
    ASSERT_TRUE(e.SetSeries("close", x.data(), int(x.size())));
    for (const char *fn : {"HHV", "LLV", "HHVBARS", "LLVBARS", "WMA", "XMA", "SLOPE", "STD", "STDP", "VAR", "VARP",
                           "DEVSQ", "AVEDEV"}) {
        for (int N : {1, 2, 5, 20, 250}) {
            ASSERT_TRUE(e.SetFormula(std::string("X:=") + fn + "(C," + std::to_string(N) + ")"));
            // The formula X:=fn(C,N) compiles to a single step, so a full run reports 1.
            ASSERT_EQ(e.LastRunResult(), 1) << fn << " " << N << " " << e.LastError();
            const Tbian *v = e.GetVar("x");
            const auto expected = Direct(fn, x, N);
            for (size_t i = 0; i < x.size(); ++i) {
                // The small absolute term lets results of exactly 0, as on the flat stretch,
                // compare.
                const double tol = 1e-9 * std::max(1.0, std::fabs(expected[i])) + 1e-12;
                ASSERT_NEAR(v->Values[i], expected[i], tol) << fn << "(C," << N << ") bar " << i;
            }
        }
    }
}

} // namespace
} // namespace vantrel::formula::test
