// Compilation: line preparation, statement and expression reduction, compile errors.

#include "FormulaCompiler.h"
#include "FormulaTestSupport.h"
#include "FormulaText.h"

namespace vantrel::formula::test {
namespace {

using Steps = std::vector<std::string>;

class CompilerTest : public FormulaFixture {
protected:
    void SetUp() override { FeedClose({1, 2, 3}); }
};

TEST_F(CompilerTest, ArithmeticPrecedenceAndTemporaryNames)
{
    Formula("X:=1+2*3;\nY:=(1+2)*3;");
    ExpectSeriesNear(Values("x"), {7, 7, 7});
    ExpectSeriesNear(Values("y"), {9, 9, 9});
    // Temporaries carry the 0-based line and the step count; a leading bracket group of
    // an assignment is an ordinary temporary.
    EXPECT_EQ(engine.Steps(), (Steps{"@_0_0:=2*3", "X:=1+@_0_0", "@_1_2:=1+2", "Y:=@_1_2*3"}));
}

TEST_F(CompilerTest, StepListShapes)
{
    struct Case {
        const char *formula;
        Steps steps;
    };
    const Case cases[] = {
        // A call whose arguments hold operators gets one temporary per such argument.
        {"X:=MA(C+O,5)", {"@_0_0:=C+O", "X:=MA(@_0_0,5)"}},
        // A group of a statement without assignment is an "L_" temporary; the run names
        // an unnamed step "@TT_" + its index.
        {"MA(C,5)>O", {"L_0_0:=MA(C,5)", "@TT_1:=L_0_0>O"}},
        // An identical earlier step is reused instead of computed twice.
        {"A:=HHV(H,9)-L;B:=HHV(H,9)-C", {"@_0_0:=HHV(H,9)", "A:=@_0_0-L", "B:=@_0_0-C"}},
        // ... but not once its name has been assigned again.
        {"A:=C>O;A:=1;B:=MA(C>O,5)", {"A:=C>O", "A:=1", "@_0_2:=C>O", "B:=MA(@_0_2,5)"}},
        // Style suffix stays on the final step only.
        {"M:MA(C*2,5),COLORRED,LINETHICK2", {"@_0_0:=C*2", "M:MA(@_0_0,5),COLORRED,LINETHICK2"}},
        // "and"/"or" words and spaces; case is raised outside quotes.
        {"x := c > o and c > 1", {"@_0_0:=C>O", "@_0_1:=C>1", "X:=@_0_0&@_0_1"}},
        // "&" binds tighter than "|".
        {"X:=A|B&C", {"@_0_0:=B&C", "X:=A|@_0_0"}},
        {"X:=A&B|C", {"@_0_0:=A&B", "X:=@_0_0|C"}},
        // A leading "-" is a sign.
        {"X:=-C+1", {"X:=-C+1"}},
        // Quoted text keeps its case, spaces and separators.
        {"DRAWTEXT(C>O,H,'Buy; Now')", {"@_0_0:=C>O", "@TT_1:=DRAWTEXT(@_0_0,H,'Buy; Now')"}},
    };
    for (const auto &c : cases) {
        TGS e;
        e.SetSeries("close", std::vector<double>{1, 2}.data(), 2);
        ASSERT_TRUE(e.SetFormula(c.formula)) << c.formula;
        EXPECT_EQ(e.Steps(), c.steps) << c.formula;
    }
}

TEST_F(CompilerTest, CompileErrorsNameTheSourceLine)
{
    struct Case {
        const char *formula;
        std::string error;
    };
    const Case cases[] = {
        {"* comment\n# comment\nX:=MA(C,5", "第 3 行:括号不配匹"},
        {"X:=C)+(O", "第 1 行:括号不配匹"},
        {"X:=1;\n\nY:=C+O+", "第 3 行:运算符不配匹!"},
    };
    for (const auto &c : cases) {
        TGS e;
        EXPECT_FALSE(e.SetFormula(c.formula)) << c.formula;
        EXPECT_EQ(e.LastError(), c.error) << c.formula;
    }
}

TEST_F(CompilerTest, UnknownFunctionIsReportedByMessage)
{
    EXPECT_FALSE(engine.SetFormula("X:=1;\nY:=FOO(C)+1"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "第2行 函数:FOO 尚不支持!");
    // A reserved word cannot be called either.
    EXPECT_FALSE(engine.SetFormula("Y:=HIGH(C)*2"));
    EXPECT_EQ(messages.back(), "第1行 函数:HIGH 尚不支持!");
}

TEST_F(CompilerTest, FailedCompileKeepsPreviousFormula)
{
    Formula("X:=C*2");
    EXPECT_FALSE(engine.SetFormula("Y:=(C"));
    EXPECT_EQ(engine.Steps(), Steps{"X:=C*2"});
    ExpectSeriesNear(Values("x"), {2, 4, 6});
    // Only comments: accepted, nothing changes.
    EXPECT_TRUE(engine.SetFormula("* nothing\n# here"));
    EXPECT_EQ(engine.Steps(), Steps{"X:=C*2"});
    EXPECT_EQ(engine.Source(), "X:=C*2");
    // Empty text is refused with a message.
    EXPECT_FALSE(engine.SetFormula("  "));
    EXPECT_EQ(engine.LastError(), "程序长度不能为空!");
    EXPECT_EQ(messages.back(), "程序长度不能为空!");
}

TEST_F(CompilerTest, StatementsPerLineAndEmptyStatement)
{
    std::string line;
    for (int i = 0; i < 105; ++i) line += "V" + std::to_string(i) + ":=" + std::to_string(i) + ";";
    Formula(line);
    EXPECT_EQ(engine.Steps().size(), 100u); // at most 100 statements on one line
    Formula("A:=1;;B:=2");
    EXPECT_EQ(engine.Steps(), Steps{"A:=1"}); // an empty statement ends the line
}

TEST(FormulaTextTest, SplitFieldKeepsQuotedText)
{
    EXPECT_EQ(SplitField("a,'b,c',d", ",", 2), "'b,c'");
    EXPECT_EQ(SplitField("a,'b,c',d", ",", 3), "d");
    EXPECT_EQ(SplitField("a,b", ",", 3), "");
    EXPECT_EQ(CountOperators("C>=O"), 1);
    EXPECT_EQ(CountOperators("C,-1"), 0);
    EXPECT_EQ(CountOperators("C*-1"), 2);
    EXPECT_EQ(CountOperators("'a+b'"), 0);
    EXPECT_EQ(TFormulaCompiler::PrepareLine("  x:c>o)and (c>1) ;"), "X:C>O)&(C>1)");
}

} // namespace
} // namespace vantrel::formula::test
