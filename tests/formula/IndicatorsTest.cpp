// The indicator library: definition texts, the XML file and its safe saving.

#include "Indicators.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vantrel::formula {
namespace {

namespace fs = std::filesystem;

// Five lines, each ending in CR LF: two header lines, one INPUT parameter line, a line starting
// with '*' that parsing keeps as the remark, and one program line; the tests below check how
// ParseDefinition sorts each of them.
const std::string kMaDefinition = "TECHNAME:=MA;\r\nTECHTITLE:=均线;\r\nN:=INPUT(1,100,5,5);\r\n*usage note\r\n"
                                  "MA1:MA(C,N);\r\n";

// Binary mode returns the bytes exactly as stored, CR LF included, so a byte-for-byte comparison
// can show that a file was left untouched.
std::string ReadAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream is flushed and closed at the end of the full expression, so the file is
// complete before the next statement reads it.
void WriteAll(const fs::path &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// Gives each test its own empty directory under the system temp directory; the name joins the
// process id and the test name, so tests and concurrent runs never share files.
class LibraryFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("vantrel-ind-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removes leftovers from an earlier aborted run with the same process id and test name, so
        // every test starts from an empty directory.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

// ParseDefinition replaces the name, title, parameters, program and remark, and drops the output
// lines, but leaves MainWin alone when the text has no TECHWIN line.
TEST(IndicatorDefinition, ParsesTheDefinitionText)
{
    TIndicator ind;
    ind.MainWin = true;
    ind.SName = "old";
    ind.SProgram = "X:C;\r\n";
    ind.Serieses.Add().SName = "gone";
    // The starting values old, X:C; and the output line gone must all be replaced or dropped by
    // the parse.
    ind.ParseDefinition(kMaDefinition);
    EXPECT_EQ(ind.SName, "MA");
    EXPECT_EQ(ind.STitle, "均线");
    EXPECT_TRUE(ind.MainWin) << "no TECHWIN line keeps the flag";
    ASSERT_EQ(ind.Parameters.Count(), 1);
    const TIndPara &n = ind.Parameters[0];
    EXPECT_EQ(n.SName, "N");
    // The INPUT line gives no title, so the parameter's title is its name; the four INPUT parts
    // are read as from, to, default and value.
    EXPECT_EQ(n.STitle, "N");
    EXPECT_EQ(n.VRangeS, "1");
    EXPECT_EQ(n.VRangeE, "100");
    EXPECT_EQ(n.VDefault, "5");
    EXPECT_EQ(n.Value, "5");
    EXPECT_EQ(ind.Remark, "*usage note\r\n");
    EXPECT_EQ(ind.SProgram, "MA1:MA(C,N);\r\n");
    EXPECT_EQ(ind.Serieses.Count(), 0);

    // EngineText leaves out the '*' remark and writes no TECHGROUP or TECHWIN line, while FullText
    // puts TECHGROUP and TECHWIN after the title and the remark last; TECHWIN:=0 here stands for
    // MainWin true.
    EXPECT_EQ(ind.EngineText(), "TECHNAME:=MA;\r\nTECHTITLE:=均线;\r\nN:=INPUT(1,100,5,5);\r\nMA1:MA(C,N);\r\n");
    ind.GroupName = "趋向类指标";
    EXPECT_EQ(ind.FullText(), "TECHNAME:=MA;\r\nTECHTITLE:=均线;\r\nTECHGROUP:=趋向类指标;\r\nTECHWIN:=0;\r\n"
                              "N:=INPUT(1,100,5,5);\r\nMA1:MA(C,N);\r\n*usage note\r\n");
    // FullText carries the edited value and the pane flag, so parsing it again gives the same
    // text, value 8 and MainWin false.
    ind.MainWin = false;
    ind.Parameters[0].Value = "8";
    TIndicator again;
    again.ParseDefinition(ind.FullText());
    EXPECT_EQ(again.FullText(), ind.FullText());
    EXPECT_EQ(again.Parameters[0].Value, "8");
    EXPECT_FALSE(again.MainWin);
}

// Each case starts with SName set to keep, so an expected name of keep shows that the text left
// the name unchanged.
TEST(IndicatorDefinition, LineRules)
{
    struct Case {
        const char *what;
        std::string text;
        std::string name, title, group, program, remark;
        bool mainWin;
        std::vector<std::vector<std::string>> params; // name, from, to, default, value
    };
    // In the first case any line containing INPUT becomes a parameter whose parts come from the
    // first parentheses split at commas: MA(C,5) gives from C and to 5, and the line does not go
    // into the program.
    const Case cases[] = {
        {"INPUT anywhere makes a parameter", "X:=MA(C,5); {INPUT}\r\n", "keep", "", "", "", "", false,
         {{"X", "C", "5", "", ""}}},
        {"a note mentioning the header words stays a note", "*TECHNAME:=hint;TECHGROUP:=x;\r\n", "keep", "", "", "",
         "*TECHNAME:=hint;TECHGROUP:=x;\r\n", false, {}},
        {"a note mentioning INPUT stays a note", "* N:=INPUT(1,2,3,4) sets N\r\n", "keep", "", "", "",
         "* N:=INPUT(1,2,3,4) sets N\r\n", false, {}},
        {"a name line without ';' keeps the name", "TECHNAME:=Broken\r\nTECHTITLE:=Title\r\n", "keep", "", "", "",
         "", false, {}},
        {"an empty name keeps the name", "TECHNAME:=;", "keep", "", "", "", "", false, {}},
        {"header values are trimmed", "  TECHNAME:=  KDJ ;  \nTECHGROUP:= 反趋向类指标 ;", "KDJ", "",
         "反趋向类指标", "", "", false, {}},
        {"TECHWIN 0 is the price pane", "TECHWIN:=0;", "keep", "", "", "", "", true, {}},
        {"TECHWIN 1 is a pane of its own", "TECHWIN:=1;", "keep", "", "", "", "", false, {}},
        {"a TECHWIN that is not a number reads as 0", "TECHWIN:=abc;", "keep", "", "", "", "", true, {}},
        {"INPUT without its parts gives empty parts", "INPUT\r\nN:=INPUT\r\nM:=INPUT(1,2\r\nK:=INPUT(7)\r\n",
         "keep", "", "", "", "", false,
         {{"", "", "", "", ""}, {"N", "", "", "", ""}, {"M", "", "", "", ""}, {"K", "7", "", "", ""}}},
        {"CR, LF and CR LF all end lines; empty lines are skipped", "A:C;\rB:C;\n\r\n  \r\nC1:C;", "keep", "", "",
         "A:C;\r\nB:C;\r\nC1:C;\r\n", "", false, {}},
        {"the tests are case-sensitive", "x:=techname+1;", "keep", "", "", "x:=techname+1;\r\n", "", false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TIndicator ind;
        ind.SName = "keep";
        ind.ParseDefinition(c.text);
        EXPECT_EQ(ind.SName, c.name);
        EXPECT_EQ(ind.STitle, c.title);
        EXPECT_EQ(ind.GroupName, c.group);
        EXPECT_EQ(ind.SProgram, c.program);
        EXPECT_EQ(ind.Remark, c.remark);
        EXPECT_EQ(ind.MainWin, c.mainWin);
        // ASSERT stops the case before the loop below could index past the parameters actually
        // parsed.
        ASSERT_EQ(ind.Parameters.Count(), int(c.params.size()));
        for (int i = 0; i < ind.Parameters.Count(); ++i) {
            const TIndPara &p = ind.Parameters[i];
            EXPECT_EQ((std::vector<std::string>{p.SName, p.VRangeS, p.VRangeE, p.VDefault, p.Value}),
                      c.params[size_t(i)]);
        }
    }
}

// Lookups by name ignore case, and copying or assigning a library copies every indicator rather
// than sharing them.
TEST(IndicatorLibrary, LookupsIgnoreCaseAndCopiesAreDeep)
{
    TIndicators lib;
    TIndicator &ma = lib.AddIndicator("MA", kMaDefinition);
    lib.AddIndicator("W&R", "TECHTITLE:=威廉;");
    EXPECT_EQ(lib.Count(), 2);
    EXPECT_EQ(lib.IndexOf("w&r"), 1);
    EXPECT_EQ(lib.IndexOf("none"), -1);
    // Find returns the address of the stored element, the same object AddIndicator returned a
    // reference to.
    EXPECT_EQ(lib.Find("ma"), &ma);
    EXPECT_EQ(ma.Parameters.Find("n"), &ma.Parameters[0]);
    EXPECT_EQ(ma.Parameters.Find("m"), nullptr);
    EXPECT_EQ(lib.Find("W&R")->STitle, "威廉");

    TIndicators copy(lib);
    copy.Find("MA")->Parameters[0].Value = "9";
    // Changing the value through the copy must leave the source's parameter at the 5 it was parsed
    // with.
    EXPECT_EQ(ma.Parameters[0].Value, "5") << "a copy shares nothing with its source";
    lib.Delete(0);
    // An index past the end is ignored, so the count drops only by the first Delete.
    lib.Delete(5); // out of range: nothing
    EXPECT_EQ(lib.Count(), 1);
    EXPECT_EQ(copy.Count(), 2);
    lib = copy;
    EXPECT_EQ(lib.Find("ma")->Parameters[0].Value, "9");
}

// Checks the XML shape: a utf-8 declaration, two-space indentation, booleans written as False or
// True, CR inside text written as the character reference &#13;, and lists opened with a type-name
// text before their first child.
TEST(IndicatorLibrary, FileLayout)
{
    TIndicators lib;
    TIndicator &ind = lib.AddIndicator("MA", kMaDefinition);
    // The remark is cleared so the check below can show that an empty text field gets no element
    // at all.
    ind.Remark.clear();
    ind.GroupName = "趋向类指标";
    TIndSerie &s = ind.Serieses.Add();
    s.SName = "MA1";
    const std::string xml = lib.ToXml();
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u) << xml;
    const std::string expected = "<StyleSheets>\n"
                                 "  <ChartIndicators>\n"
                                 "    <TIndicator>\n"
                                 "      <GroupName>趋向类指标</GroupName>\n"
                                 "      <SName>MA</SName>\n"
                                 "      <STitle>均线</STitle>\n"
                                 "      <MainWin>False</MainWin>\n"
                                 "      <SProgram>MA1:MA(C,N);&#13;\n</SProgram>\n"
                                 "      <Parameters>(TIndParas)<TIndPara>\n";
    EXPECT_NE(xml.find(expected), std::string::npos) << xml;
    EXPECT_EQ(xml.find("<Remark>"), std::string::npos) << "an empty text field is not written";
    EXPECT_NE(xml.find("<Serieses>(TIndSeries)<TIndSerie>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<SName>N</SName>"), std::string::npos);
    EXPECT_NE(xml.find("<VDefault>5</VDefault>"), std::string::npos);
}

// Saves and reloads through the real file, comparing every field of indicators, parameters and
// output lines.
TEST_F(LibraryFileTest, RoundTripKeepsEveryField)
{
    TIndicators lib;
    TIndicator &a = lib.AddIndicator("MA", kMaDefinition);
    a.GroupName = "趋向类指标";
    a.MainWin = true;
    // The remark holds '<', '&', quotes and leading spaces, so the writer must escape them and the
    // reader must restore them exactly.
    a.Remark = "*第一行 <tag> & \"quotes\"\r\n*  indented\r\n";
    a.Parameters[0].Remark = "周期";
    a.Parameters[0].STitle = "Period";
    TIndSerie &s = a.Serieses.Add();
    s.SName = "MA1";
    s.STitle = "均线一";
    s.SProgram = "MA(C,N)\r\n";
    s.Remark = "r";
    // The empty line between K:C; and D:K; is skipped by parsing, so the stored program has two
    // lines.
    TIndicator &b = lib.AddIndicator("KDJ", "TECHWIN:=1;\r\nK:C;\r\n\r\nD:K;");
    b.STitle = " padded ";

    const fs::path file = dir / "Chart.ind";
    std::string error;
    ASSERT_TRUE(lib.SaveStore(file.string(), &error)) << error;

    TIndicators back;
    ASSERT_TRUE(back.LoadStore(file.string(), &error)) << error;
    EXPECT_EQ(back.FileName(), file.string());
    ASSERT_EQ(back.Count(), 2);
    for (int i = 0; i < 2; ++i) {
        const TIndicator &x = lib.Item(i), &y = back.Item(i);
        EXPECT_EQ(y.FullText(), x.FullText());
        EXPECT_EQ(y.GroupName, x.GroupName);
        EXPECT_EQ(y.STitle, x.STitle);
        EXPECT_EQ(y.MainWin, x.MainWin);
        EXPECT_EQ(y.SProgram, x.SProgram);
        EXPECT_EQ(y.Remark, x.Remark);
        ASSERT_EQ(y.Parameters.Count(), x.Parameters.Count());
        for (int k = 0; k < x.Parameters.Count(); ++k) {
            const TIndPara &p = x.Parameters[k], &q = y.Parameters[k];
            EXPECT_EQ((std::vector{q.SName, q.STitle, q.VRangeS, q.VRangeE, q.Value, q.VDefault, q.Remark}),
                      (std::vector{p.SName, p.STitle, p.VRangeS, p.VRangeE, p.Value, p.VDefault, p.Remark}));
        }
        ASSERT_EQ(y.Serieses.Count(), x.Serieses.Count());
        for (int k = 0; k < x.Serieses.Count(); ++k) {
            const TIndSerie &p = x.Serieses[k], &q = y.Serieses[k];
            EXPECT_EQ((std::vector{q.SName, q.STitle, q.SProgram, q.Remark}),
                      (std::vector{p.SName, p.STitle, p.SProgram, p.Remark}));
        }
    }
    EXPECT_EQ(back.Item(0).SProgram, "MA1:MA(C,N);\r\n");
    // Header values are trimmed only when a definition text is parsed; a title set directly keeps
    // its spaces through the file.
    EXPECT_EQ(back.Item(1).STitle, " padded ");

    // Edit, save to the remembered file, load again.
    back.Item(0).Parameters[0].Value = "12";
    back.Delete(1);
    // An empty file name saves to the file the last LoadStore remembered.
    ASSERT_TRUE(back.SaveStore({}, &error)) << error;
    TIndicators third;
    ASSERT_TRUE(third.LoadStore(file.string(), &error)) << error;
    ASSERT_EQ(third.Count(), 1);
    EXPECT_EQ(third.Item(0).Parameters[0].Value, "12");
    EXPECT_EQ(third.Item(0).FullText(), back.Item(0).FullText());
    // A save must leave only the target file in the directory, even if it writes through a
    // temporary file first.
    for (const auto &entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename(), "Chart.ind") << "no temporary file is left behind";
}

// A hand-written file with LF line ends, nameless entries, an unfamiliar element and an XML
// comment still loads.
TEST_F(LibraryFileTest, ReadingIsLenient)
{
    const fs::path file = dir / "Chart.ind";
    WriteAll(file, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<StyleSheets><ChartIndicators>\n"
                   "<TIndicator><SName>A</SName><MainWin>True</MainWin><SProgram>X:C;\nY:C;\n</SProgram>\n"
                   "<Parameters>(TIndParas)<TIndPara><SName>N</SName><Value>3</Value></TIndPara>"
                   "<TIndPara><Value>lost</Value></TIndPara></Parameters>\n"
                   "<Serieses>(TIndSeries)<TIndSerie><STitle>no name</STitle></TIndSerie></Serieses></TIndicator>\n"
                   "<Other><SName>B</SName><Unknown>1</Unknown></Other>\n"
                   "<!-- a comment --></ChartIndicators></StyleSheets>\n");
    TIndicators lib;
    std::string error;
    ASSERT_TRUE(lib.LoadStore(file.string(), &error)) << error;
    ASSERT_EQ(lib.Count(), 2);
    EXPECT_TRUE(lib.Item(0).MainWin);
    EXPECT_EQ(lib.Item(0).SProgram, "X:C;\r\nY:C;\r\n") << "line ends of a hand-edited file become CR LF";
    ASSERT_EQ(lib.Item(0).Parameters.Count(), 1) << "a parameter without a name is dropped";
    EXPECT_EQ(lib.Item(0).Parameters[0].Value, "3");
    EXPECT_EQ(lib.Item(0).Serieses.Count(), 0) << "an output line without a name is dropped";
    // The element name under ChartIndicators is not checked, and its unknown child Unknown is
    // ignored.
    EXPECT_EQ(lib.Item(1).SName, "B") << "any element under ChartIndicators is an indicator";
    // With no MainWin element the flag reads as false.
    EXPECT_FALSE(lib.Item(1).MainWin);
}

// A missing file counts as success and changes nothing; a file that fails to parse leaves the
// library as it was, and its path is then refused as a save target.
TEST_F(LibraryFileTest, MissingAndBrokenFiles)
{
    TIndicators lib;
    lib.AddIndicator("KEEP", "");
    std::string error;
    // The library already holds KEEP, so the unchanged count shows that a missing file adds or
    // removes nothing.
    EXPECT_TRUE(lib.LoadStore((dir / "missing.ind").string(), &error));
    EXPECT_EQ(lib.Count(), 1) << "a missing file leaves the library as it was";

    struct Case {
        const char *what;
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"cut short", "<?xml version=\"1.0\"?><StyleSheets><ChartIndicators><TIndicator>", "not a well-formed"},
        {"not XML", "MA:=1;", "not a well-formed"},
        {"another document", "<?xml version=\"1.0\"?><Settings/>", "root element is <Settings>"},
        {"empty", "", "not a well-formed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir / "Chart.ind";
        WriteAll(file, c.text);
        TIndicators broken;
        broken.AddIndicator("KEEP", "");
        error.clear();
        // The error message must give the reason and the file's path.
        EXPECT_FALSE(broken.LoadStore(file.string(), &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_NE(error.find(file.string()), std::string::npos) << error;
        ASSERT_EQ(broken.Count(), 1) << "a failed load changes nothing";

        // The file that failed to load is never written over...
        EXPECT_FALSE(broken.SaveStore({}, &error));
        EXPECT_FALSE(broken.SaveStore(file.string(), &error));
        EXPECT_NE(error.find("not written over"), std::string::npos) << error;
        // The broken file keeps its exact bytes after both refused saves.
        EXPECT_EQ(ReadAll(file), c.text);
        // ...but the library can still be saved elsewhere.
        EXPECT_TRUE(broken.SaveStore((dir / "elsewhere.ind").string(), &error)) << error;
    }
}

// A layered library reads a shipped file and a user file, and saving with no name writes only the
// user's differences to the user file.
TEST_F(LibraryFileTest, ALayeredLibraryKeepsTheUserPartAndAPlainLoadAfterItWritesTheWhole)
{
    TIndicators shipped;
    shipped.AddIndicator("MA", "M:=C;");
    shipped.AddIndicator("RSI", "R:=C;");
    shipped.AddIndicator("OLD", "O:=C;");
    const std::string shippedFile = (dir / "shipped.ind").string(), userFile = (dir / "user.ind").string();
    std::string error;
    ASSERT_TRUE(shipped.SaveStore(shippedFile, &error)) << error;

    // The user changes one, drops one and adds one: the user file holds only those.
    TIndicators layered;
    ASSERT_TRUE(layered.LoadLayered(shippedFile, userFile, &error)) << error;
    layered.Find("RSI")->SProgram = "R:=O;";
    layered.Delete(layered.IndexOf("OLD"));
    layered.AddIndicator("MINE", "X:=H;");
    ASSERT_TRUE(layered.SaveStore({}, &error)) << error;
    TIndicators userPart;
    ASSERT_TRUE(userPart.LoadStore(userFile, &error)) << error;
    // MA is unchanged and OLD was dropped, so a plain read of the user file shows just the changed
    // RSI and the added MINE.
    ASSERT_EQ(userPart.Count(), 2);
    EXPECT_EQ(userPart.Item(0).SName, "RSI");
    EXPECT_EQ(userPart.Item(1).SName, "MINE");

    TIndicators again;
    ASSERT_TRUE(again.LoadLayered(shippedFile, userFile, &error)) << error;
    // Layering again gives MA, RSI and MINE: the drop of OLD survives even though a plain read of
    // the user file holds only two indicators.
    ASSERT_EQ(again.Count(), 3);
    EXPECT_EQ(again.Find("RSI")->SProgram, "R:=O;");
    EXPECT_EQ(again.Find("OLD"), nullptr);
    ASSERT_NE(again.Find("MINE"), nullptr);

    // The same library then reads a whole library file: saving it writes it whole.
    const std::string full = (dir / "full.ind").string();
    ASSERT_TRUE(shipped.SaveStore(full, &error)) << error;
    // A plain LoadStore into a layered library ends layering, so the next save writes every
    // indicator to full.ind.
    ASSERT_TRUE(again.LoadStore(full, &error)) << error;
    EXPECT_FALSE(again.Layered());
    ASSERT_TRUE(again.SaveStore({}, &error)) << error;
    TIndicators reread;
    ASSERT_TRUE(reread.LoadStore(full, &error)) << error;
    EXPECT_EQ(reread.Count(), 3) << "the whole library, not a difference from the shipped one";
    EXPECT_EQ(reread.Find("OLD")->SProgram, shipped.Find("OLD")->SProgram);

    // A failed layered load leaves no layered state behind either.
    WriteAll(dir / "broken.ind", "<StyleSheets><ChartIndicators>");
    // The user file lacks its closing tags, so the layered load fails and Layered reads false
    // afterwards.
    EXPECT_FALSE(again.LoadLayered(shippedFile, (dir / "broken.ind").string(), &error));
    EXPECT_FALSE(again.Layered());
}

TEST_F(LibraryFileTest, FailedWritesAreReportedAndKeepTheOldFile)
{
    TIndicators lib;
    lib.AddIndicator("MA", kMaDefinition);
    std::string error;
    // A save into a directory that does not exist fails, and the message names the missing
    // directory.
    EXPECT_FALSE(lib.SaveStore((dir / "no-such-dir" / "Chart.ind").string(), &error));
    EXPECT_NE(error.find("no-such-dir"), std::string::npos) << error;

    // A directory in the file's place cannot be replaced: the save fails, nothing is left.
    const fs::path blocked = dir / "Blocked.ind";
    fs::create_directories(blocked / "inside");
    error.clear();
    // A non-empty directory stands where the file should go, so replacing it fails with cannot
    // replace and the directory is left intact.
    EXPECT_FALSE(lib.SaveStore(blocked.string(), &error));
    EXPECT_NE(error.find("cannot replace"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_directory(blocked / "inside"));
    int files = 0;
    for (const auto &entry : fs::directory_iterator(dir)) files += entry.is_regular_file();
    // No regular file may remain in the test directory, so nothing written during the failed save
    // is left behind.
    EXPECT_EQ(files, 0) << "the temporary file is removed";

    TIndicators none;
    // A library that never loaded or saved a named file has no path to save to with an empty name.
    EXPECT_FALSE(none.SaveStore({}, &error)) << "no remembered file";
}

TEST_F(LibraryFileTest, SavingKeepsThePermissionsOfTheFile)
{
    const fs::path file = dir / "Chart.ind";
    // A root element with no ChartIndicators inside loads as a library with no indicators.
    WriteAll(file, "<StyleSheets/>");
    // Owner read and write plus group read is narrower than most default modes, so a save that
    // reset the mode would show up here.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    TIndicators lib;
    std::string error;
    ASSERT_TRUE(lib.LoadStore(file.string(), &error)) << error;
    EXPECT_EQ(lib.Count(), 0);
    lib.AddIndicator("MA", kMaDefinition);
    ASSERT_TRUE(lib.SaveStore({}, &error)) << error;
    // Masking with perms::all compares only the permission bits.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

} // namespace
} // namespace vantrel::formula
