// The vantrel-formula command-line tool, run as a separate process on files it is given.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Exit status and combined output of one run; exitCode stays -1 when the process could not be
// started or did not exit normally.
struct ToolResult {
    int exitCode = -1;
    std::string output; // stdout and stderr
};

class FormulaToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Suffixing the process id keeps test processes run side by side from sharing one folder;
        // bars.csv holds three bars with closes 1.5, 2 and 4, from which the expected series below
        // follow.
        dir = fs::temp_directory_path() / ("vantrel-formula-test-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        Write("bars.csv", "date,time,open,high,low,close\n"
                          "20240105,930,1,2,0.5,1.5\n"
                          "20240107,1500,3,4,2,2\n"
                          "20240108,1000,2,5,1,4\n");
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Write(const std::string &name, const std::string &text)
    {
        // Binary mode keeps the newline bytes exactly as given, and an existing file of the same
        // name is overwritten, which the looping cases rely on.
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    }

    ToolResult Run(const std::string &bars, const std::string &formulaText, bool json = true)
    {
        // Every call rewrites formula.txt, so each run sees only its own formula text.
        const std::string formula = Write("formula.txt", formulaText);
        // Single quotes make the shell pass each path as one word; json defaults to true because
        // most checks search the JSON text.
        return RunArgs("--bars '" + (dir / bars).string() + "' --formula '" + formula + "'" + (json ? " --json" : ""));
    }

    ToolResult RunArgs(const std::string &args)
    {
        // VANTREL_FORMULA_TOOL must be a string literal naming the executable; 2>&1 merges stderr
        // into the pipe so error messages land in output too.
        const std::string cmd = std::string("'") + VANTREL_FORMULA_TOOL + "' " + args + " 2>&1";
        ToolResult r;
        FILE *p = ::popen(cmd.c_str(), "r");
        if (!p) return r;
        char buf[4096];
        size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, got);
        const int status = ::pclose(p);
        // pclose returns a wait status, and a run ended by a signal maps to -1.
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    }

    fs::path dir;
};

TEST_F(FormulaToolTest, PrintsResultAsJson)
{
    // MA(C,2) over closes 1.5, 2, 4 gives 1.5 on the first bar, then (1.5+2)/2 = 1.75 and (2+4)/2
    // = 3; the bare 80 becomes a white constant line and INPUT yields the constant n=2.
    const ToolResult r = Run("bars.csv", "TECHNAME:=Demo\nMA2:MA(C,2),COLORRED;\nN:=INPUT(1,9,2,2);80\n");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("\"ma2\": [1.5,1.75,3]"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\"syline=ma2::colorred\""), std::string::npos);
    EXPECT_NE(r.output.find("\"syline=80::colorwhite\""), std::string::npos);
    EXPECT_NE(r.output.find("\"constants\": [\n    \"n=2\"\n  ]"), std::string::npos);
    EXPECT_NE(r.output.find("\"techname\": \"demo\""), std::string::npos);
    EXPECT_NE(r.output.find("\"drawk\": -1"), std::string::npos);
    EXPECT_NE(r.output.find("\"MA2:MA(C,2),COLORRED\""), std::string::npos);
    EXPECT_NE(r.output.find("\"error\": null"), std::string::npos);
}

TEST_F(FormulaToolTest, ExitCodesTellCompileAndRunErrors)
{
    ToolResult r = Run("bars.csv", "X:=1\nY:=MA(C,5\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("\"error\": \"第 2 行:括号不配匹\""), std::string::npos) << r.output;

    r = Run("bars.csv", "X:=C>O&&C>1\n");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.output.find("第3行发现错误:@_0_2:=@_0_0&"), std::string::npos) << r.output;

    // Every close is positive, so 0-C is negative on each bar and the square root fails while
    // running, with exit code 2.
    r = Run("bars.csv", "X:=SQRT(0-C)\n");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.output.find("负数不能开平方"), std::string::npos) << r.output;
}

TEST_F(FormulaToolTest, BadBarFilesNameTheLine)
{
    struct Case {
        std::string csv;
        std::string message;
    };
    std::string tooMany = "date,time,open,high,low,close\n";
    for (int i = 0; i < 20000; ++i) tooMany += "20240105,930,1,2,0.5,1.5\n";
    const Case cases[] = {
        {"date,time,open,high,low\n20240105,930,1,2,0.5\n", ":1: the header must be date,time,open,high,low,close"},
        {"date,time,open,high,low,close\n20240105,930,1,2,0.5,1.5\n20240106,930,1,abc,0.5,1.5\n",
         ":3: column 'high' is not a number: 'abc'"},
        {"date,time,open,high,low,close\n20240105,930,1,2,0.5\n", ":2: expected 6 columns"},
        {tooMany, ":20001: more than 19999 bars"},
        {"date,time,open,high,low,close\n", ": no bars after the header"},
    };
    // Each case overwrites bad.csv and expects exit code 3 with the file name directly followed by
    // the line-numbered message.
    for (const auto &c : cases) {
        Write("bad.csv", c.csv);
        const ToolResult r = Run("bad.csv", "X:=C");
        EXPECT_EQ(r.exitCode, 3) << c.message;
        EXPECT_NE(r.output.find("bad.csv" + c.message), std::string::npos) << r.output;
    }
    const ToolResult r = Run("missing.csv", "X:=C");
    EXPECT_EQ(r.exitCode, 3);
}

TEST_F(FormulaToolTest, RunsAnIndicatorOfALibrary)
{
    // AVG computes A:MA(C,N), with N allowed from 1 to 10 and set to 2.
    const std::string library = Write(
        "Chart.ind", "<?xml version=\"1.0\" encoding=\"utf-8\"?><StyleSheets><ChartIndicators><TIndicator>"
                     "<SName>AVG</SName><STitle>Average</STitle><SProgram>A:MA(C,N);&#13;\n</SProgram>"
                     "<Parameters>(TIndParas)<TIndPara><SName>N</SName><VRangeS>1</VRangeS><VRangeE>10</VRangeE>"
                     "<Value>2</Value><VDefault>2</VDefault></TIndPara></Parameters></TIndicator>"
                     "</ChartIndicators></StyleSheets>");
    const std::string bars = "--bars '" + (dir / "bars.csv").string() + "' --json --library '" + library + "'";
    // Lower-case avg still finds AVG, and with N=2 the series matches the MA2 one above.
    ToolResult r = RunArgs(bars + " --indicator avg");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("\"a\": [1.5,1.75,3]"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\"techtitle\": \"average\""), std::string::npos) << r.output;

    // With N=3 the third bar averages 1.5, 2 and 4, giving 2.5, while the first two bars keep 1.5
    // and 1.75.
    r = RunArgs(bars + " --indicator AVG --param N=3");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("\"a\": [1.5,1.75,2.5]"), std::string::npos) << r.output;

    struct Case {
        std::string args;
        std::string message;
    };
    // N=11 lies outside VRangeS..VRangeE, x is not an integer and a bare N lacks its value; each
    // refusal exits with 3.
    const Case refused[] = {
        {" --indicator NONE", "no indicator named 'NONE'"},
        {" --indicator AVG --param M=3", "has no parameter 'M'"},
        {" --indicator AVG --param N=11", "N must lie between 1 and 10"},
        {" --indicator AVG --param N=x", "must be a whole number"},
        {" --indicator AVG --param N", "expected NAME=VALUE"},
    };
    for (const Case &c : refused) {
        r = RunArgs(bars + c.args);
        EXPECT_EQ(r.exitCode, 3) << c.args;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
    // A truncated XML file and a missing library file give different messages.
    r = RunArgs("--bars '" + (dir / "bars.csv").string() + "' --library '" + Write("bad.ind", "<Chart") +
                "' --indicator AVG");
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.output.find("bad.ind: not a well-formed XML document"), std::string::npos) << r.output;
    r = RunArgs("--bars '" + (dir / "bars.csv").string() + "' --library '" + (dir / "missing.ind").string() +
                "' --indicator AVG");
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.output.find("cannot open the library file"), std::string::npos) << r.output;
    r = RunArgs("--bars '" + (dir / "bars.csv").string() + "'");
    EXPECT_EQ(r.exitCode, 3) << "neither a formula nor a library";
}

// The library delivered beside the programs runs from the shell.
TEST_F(FormulaToolTest, RunsTheDeliveredLibrary)
{
    // VANTREL_BIN_DIR must expand to a string literal, joined at compile time with the Chart.ind
    // name; only the KDJ name, its parameter and a j line are checked.
    const ToolResult r = RunArgs("--bars '" + (dir / "bars.csv").string() + "' --library '" VANTREL_BIN_DIR
                                 "/Chart.ind' --indicator KDJ --param N=2 --json");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("\"techname\": \"kdj\""), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\"n=2\""), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\"syline=j::"), std::string::npos) << r.output;
}

} // namespace
