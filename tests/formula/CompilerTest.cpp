#include "FormulaTestSupport.h"

namespace vantrel::formula::test {
namespace {

class CompilerTest : public FormulaFixture {};

TEST_F(CompilerTest, PrecedenceAndTemporaries)
{
    FeedClose({1, 2, 3});
    Formula("X:=1+2*3;\nY:=(1+2)*3;");
    ExpectSeriesNear(Values("x"), {7, 7, 7});
    ExpectSeriesNear(Values("y"), {9, 9, 9});
    EXPECT_EQ(engine.Steps(), (std::vector<std::string>{"@_0_0:=2*3", "X:=1+@_0_0", "@_1_2:=1+2", "Y:=@_1_2*3"}));
}

} // namespace
} // namespace vantrel::formula::test
