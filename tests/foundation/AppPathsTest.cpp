// The folder rules: a build tree keeps everything beside the program; an installed
// program reads its data from share/vantrel and keeps the user's files in the user's
// folders; the operator's files come from beside the program, else /etc/vantrel; --dst
// wins. The user's indicator changes are laid over the shipped library, never written
// into it.
#include "Indicators.h"
#include "foundation/AppPaths.h"
#include "foundation/ClientConfig.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using vantrel::formula::TIndicators;

QByteArray readAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &file, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// An installed tree (root/usr/bin, root/usr/share/vantrel) and a home whose standard
// folders are named by the XDG variables for the life of the fixture.
class Installed : public ::testing::Test
{
protected:
    QString root = testsupport::tempDir();
    QString bin = root + "/usr/bin";
    QString share = root + "/usr/share/vantrel";
    QString home = root + "/home";
    QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME"), oldState = qgetenv("XDG_STATE_HOME");

    void SetUp() override
    {
        QDir().mkpath(bin);
        QDir().mkpath(share);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + "/.config"));
        qputenv("XDG_STATE_HOME", QFile::encodeName(home + "/.local/state"));
    }
    void TearDown() override
    {
        for (auto [name, old] : {std::pair{"XDG_CONFIG_HOME", &oldConfig}, std::pair{"XDG_STATE_HOME", &oldState}}) {
            if (old->isNull())
                qunsetenv(name);
            else
                qputenv(name, *old);
        }
    }
};

TEST_F(Installed, FolderRules)
{
    const QString tree = testsupport::tempDir() + "/build/bin";
    QDir().mkpath(tree);
    const TAppFolders built = TAppFolders::ForProgram(tree);
    const TAppFolders installed = TAppFolders::ForProgram(bin);
    writeAll(bin + "/CntConfig.ini", "[Client]\r\n"); // the operator's file beside the program wins

    struct Case {
        const char *what;
        QString got, want;
    } cases[] = {
        {"build tree: data beside the program", built.DataFile("English.lng"), tree + "/English.lng"},
        {"build tree: user.cfg beside the program", built.UserConfigFile("user.cfg"), tree + "/user.cfg"},
        {"build tree: log beside the program", built.UserStateFile("vantrel.log"), tree + "/vantrel.log"},
        {"build tree: distribution beside the program", built.DistributionFile(), tree + "/Distribution.dst"},
        {"build tree: --dst", built.DistributionFile("/tmp/broker.dst"), "/tmp/broker.dst"},
        {"installed: data in share/vantrel", installed.DataFile("Chart.ind"), share + "/Chart.ind"},
        {"installed: user.cfg in the configuration folder", installed.UserConfigFile("user.cfg"),
         home + "/.config/vantrel/user.cfg"},
        {"installed: log in the state folder", installed.UserStateFile("vantrel.log"),
         home + "/.local/state/vantrel/vantrel.log"},
        {"installed: no user template yet: the shipped one", installed.UserOrDataFile("chartind.dat"),
         share + "/chartind.dat"},
        {"installed: distribution from /etc/vantrel", installed.DistributionFile(), "/etc/vantrel/Distribution.dst"},
        {"installed: CntConfig.ini beside the program first", installed.OperatorFile("CntConfig.ini"),
         bin + "/CntConfig.ini"},
        {"installed: --dst", installed.DistributionFile("/tmp/broker.dst"), "/tmp/broker.dst"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
    EXPECT_FALSE(built.Installed);
    EXPECT_FALSE(built.LayeredIndicatorLibrary()) << "a build tree reads and writes its Chart.ind whole";
    EXPECT_TRUE(installed.Installed);
    EXPECT_TRUE(installed.LayeredIndicatorLibrary());
    EXPECT_EQ(built.OperatorDirs, QStringList{tree});
    EXPECT_EQ(installed.OperatorDirs, (QStringList{bin, "/etc/vantrel"}));

    // The user's copy of a file, once there, is the one read.
    writeAll(home + "/.config/vantrel/chartind.dat", "MA\r\n");
    EXPECT_EQ(installed.UserOrDataFile("chartind.dat"), home + "/.config/vantrel/chartind.dat");
}

// A home without the program's folders: they are made when the first file is written.
TEST_F(Installed, MissingUserFoldersAreMadeOnFirstUse)
{
    const TAppFolders f = TAppFolders::ForProgram(bin);
    ASSERT_FALSE(QFileInfo::exists(home));
    TClientConfig config;
    config.ConfigDir = f.ConfigDir;
    config.Language = "English";
    config.LastUser = "A1001";
    ASSERT_TRUE(config.Save());
    EXPECT_TRUE(QFileInfo::exists(home + "/.config/vantrel/user.cfg"));
    EXPECT_FALSE(QFileInfo::exists(f.StateDir));
    f.UserStateFile("vantrel.log");
    EXPECT_TRUE(QFileInfo(f.StateDir).isDir());
    EXPECT_EQ(QDir(share).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{}) << "nothing in share";
}

const char *const kShipped = R"(<?xml version="1.0" encoding="utf-8"?>
<StyleSheets><ChartIndicators>
<TIndicator><GroupName>Trend</GroupName><SName>MA</SName><STitle>Moving average</STitle><MainWin>True</MainWin>
<SProgram>MA1:MA(C,N);</SProgram><Parameters>(TIndParas)<TIndPara><SName>N</SName><Value>5</Value></TIndPara></Parameters></TIndicator>
<TIndicator><GroupName>Trend</GroupName><SName>EMA</SName><STitle>Exponential</STitle><MainWin>True</MainWin>
<SProgram>E:EMA(C,12);</SProgram></TIndicator>
<TIndicator><GroupName>Osc</GroupName><SName>RSI</SName><STitle>RSI</STitle><MainWin>False</MainWin>
<SProgram>R:RSI(C,14);</SProgram></TIndicator>
</ChartIndicators></StyleSheets>
)";

// The user changes MA, adds MINE and deletes RSI; the shipped file and folder are never
// written (the folder is read-only, as an installed one is). A newer shipped library then
// reaches the user for EMA, which the user did not touch, while the user's MA, MINE and
// the removal of RSI stay.
TEST_F(Installed, UserIndicatorChangesAreLaidOverTheShippedLibrary)
{
    const TAppFolders f = TAppFolders::ForProgram(bin);
    writeAll(f.ShippedIndicatorLibrary(), kShipped);
    ::chmod(QFile::encodeName(share).constData(), 0555);
    const QByteArray shippedBytes = readAll(f.ShippedIndicatorLibrary());

    TIndicators lib;
    QString error;
    ASSERT_TRUE(f.LoadIndicatorLibrary(lib, &error)) << error.toStdString();
    ASSERT_EQ(lib.Count(), 3);
    lib.Find("MA")->Parameters[0].Value = "9";
    lib.AddIndicator("MINE", "X:C;");
    lib.Delete(lib.IndexOf("RSI"));
    std::string saveError;
    ASSERT_TRUE(lib.SaveStore({}, &saveError)) << saveError;
    ::chmod(QFile::encodeName(share).constData(), 0755);

    EXPECT_EQ(readAll(f.ShippedIndicatorLibrary()), shippedBytes) << "the shipped library is never written";
    EXPECT_EQ(QDir(share).entryList(QDir::Files), QStringList{"Chart.ind"}) << "no temporary file in share";
    TIndicators own;
    ASSERT_TRUE(own.LoadStore(f.UserIndicatorLibrary().toStdString()));
    ASSERT_EQ(own.Count(), 2) << "only the changed and the added indicator";
    EXPECT_EQ(own.Item(0).SName, "MA");
    EXPECT_EQ(own.Item(1).SName, "MINE");

    // A newer shipped library: EMA changed, MA and RSI too (the user's win for those).
    QByteArray newer = QByteArray(kShipped).replace("EMA(C,12)", "EMA(C,26)").replace("RSI(C,14)", "RSI(C,6)");
    newer.replace("MA1:MA(C,N)", "MA1:MA(C,N*2)");
    writeAll(f.ShippedIndicatorLibrary(), newer);
    TIndicators again;
    ASSERT_TRUE(f.LoadIndicatorLibrary(again, &error)) << error.toStdString();
    ASSERT_EQ(again.Count(), 3);
    EXPECT_EQ(again.Item(0).SName, "MA") << "a changed indicator keeps its place";
    EXPECT_EQ(again.Find("MA")->Parameters[0].Value, "9");
    EXPECT_EQ(again.Find("MA")->SProgram, "MA1:MA(C,N);") << "the user's MA, not the newer shipped one";
    EXPECT_EQ(again.Find("EMA")->SProgram, "E:EMA(C,26);") << "untouched: the newer shipped one";
    EXPECT_EQ(again.Find("RSI"), nullptr) << "the user's removal stays";
    ASSERT_NE(again.Find("MINE"), nullptr);

    // Saving unchanged keeps the user's file as it was (no shipped indicator copied in).
    const QByteArray before = readAll(f.UserIndicatorLibrary());
    ASSERT_TRUE(again.SaveStore({}, &saveError)) << saveError;
    EXPECT_EQ(readAll(f.UserIndicatorLibrary()), before);
}

// A user file that cannot be read is reported and never written over.
TEST_F(Installed, BrokenUserIndicatorFileIsNotWrittenOver)
{
    const TAppFolders f = TAppFolders::ForProgram(bin);
    writeAll(f.ShippedIndicatorLibrary(), kShipped);
    writeAll(f.UserIndicatorLibrary(), "<StyleSheets><ChartIndicators><TIndicator>");
    TIndicators lib;
    QString error;
    EXPECT_FALSE(f.LoadIndicatorLibrary(lib, &error));
    EXPECT_TRUE(error.contains("Chart.ind")) << error.toStdString();
    std::string saveError;
    EXPECT_FALSE(lib.SaveStore({}, &saveError));
    EXPECT_EQ(readAll(f.UserIndicatorLibrary()), "<StyleSheets><ChartIndicators><TIndicator>");
}

} // namespace
