/*
 * Tests the table of interface texts. GetText and GetMessageText look up by group and key ignoring
 * case, and add a missing key with its default. SetText and SetMessageText replace an existing
 * text only when told to. Language files load over the built-in texts, saving sorts by group then
 * key in code page 936 bytes, and lookups must follow reloads and direct edits. Oversized files
 * are refused with a message, and ParseLanguageSource builds a table from tab-separated text,
 * which the last test checks against the built-ins.
 */
#include "foundation/Codec.h"
#include "foundation/SYSResources.h"
#include "support/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

TEST(SYSResources, BuiltInTextsAndLookupsThatAdd)
{
    TSYSResources res;
    // Message texts are keyed by number, and a built-in text wins over the default given here.
    EXPECT_EQ(res.GetMessageText("", 20005, "whatever"), QString::fromUtf8("密码错误,登录失败"));
    EXPECT_EQ(res.GetText("", "sell", "x"), QString::fromUtf8("卖出")) << "keys ignore letter case";
    // A missing key is stored with its default, so the count grows by one. The later lookup in
    // other letter case returns the stored OK, not its own default.
    const int before = res.Count();
    EXPECT_EQ(res.GetText("frmLogin", "btnOK", "OK"), "OK");
    EXPECT_EQ(res.Count(), before + 1);
    EXPECT_EQ(res.GetText("FRMLOGIN", "BTNOK", "Other"), "OK");

    // With the flag false an existing text is kept; with true, as for 20005 below, it is replaced.
    res.SetText("", "Sell", false, "nope");
    EXPECT_EQ(res.GetText("", "Sell", ""), QString::fromUtf8("卖出"));
    res.SetMessageText("", 20005, true, "Wrong password");
    EXPECT_EQ(res.GetMessageText("", 20005, ""), "Wrong password");
}

TEST(SYSResources, FileRoundTripSortsAndKeepsRedefinedTexts)
{
    const QString dir = testsupport::tempDir();
    TSYSResources written;
    // Cleared so only these four texts, plus what loading merges back, take part.
    written.Clear();
    written.SetText("", "Sell", true, "SELL!");
    written.SetText("frmMain", "b", true, "B");
    written.SetText("frmMain", "Bb", true, "b2");
    written.SetText("", "Zeta", true, QString::fromUtf8("最后"));
    // LanguageIndex follows the file's language name: English gives 0 here, Simplified 1 and
    // Traditional 2 later.
    written.FileName = TSYSResources::LanguageFileName(dir, "English");
    ASSERT_TRUE(written.SaveToFile());

    TSYSResources loaded;
    loaded.FileName = written.FileName;
    ASSERT_TRUE(loaded.LoadFromFile());
    EXPECT_EQ(loaded.GetText("", "Sell", ""), "SELL!") << "the file wins over the built-in text";
    EXPECT_EQ(loaded.GetMessageText("", 30008, ""), QString::fromUtf8("交易保证金不足，交易失败.")) << "missing built-ins are added";
    EXPECT_EQ(loaded.LanguageIndex(), 0);

    // Saved order: group, then key, byte by byte with case significant.
    loaded.SaveToFile();
    TSYSResources reread;
    reread.Clear();
    reread.FileName = loaded.FileName;
    // The base collection's load is used so the items are checked in the order the file holds
    // them.
    reread.TCollectionEx::LoadFromFile();
    for (int i = 1; i < reread.Count(); ++i) {
        const TResItem *a = reread.Items(i - 1), *b = reread.Items(i);
        const QByteArray ga = Codec::ToCP936(a->ClassId), gb = Codec::ToCP936(b->ClassId);
        // Bytes compare with case significant, so frmMain's Bb (B is 0x42) comes before b (0x62).
        EXPECT_TRUE(ga < gb || (ga == gb && Codec::ToCP936(a->ResID) <= Codec::ToCP936(b->ResID)))
            << a->ResID.toStdString() << " before " << b->ResID.toStdString();
    }
    // Digit bytes are lower than letters, so the key 10001 comes first.
    EXPECT_EQ(reread.Items(0)->ResID, "10001") << "digits sort before letters";
}

TEST(SYSResources, LookupsFollowAReloadAndItemsReplacedBehindTheTable)
{
    // Two files of the same keys (so the reloaded table has the same size) and other texts.
    const QString dir = testsupport::tempDir();
    const QString first = TSYSResources::LanguageFileName(dir, "First"), second = TSYSResources::LanguageFileName(dir, "Second");
    // Both files hold the same 40 keys, so only the texts change between loads and the count stays
    // equal.
    for (const auto &[file, text] : {std::pair{first, QStringLiteral("one")}, std::pair{second, QStringLiteral("two")}}) {
        TSYSResources source;
        for (int i = 0; i < 40; ++i)
            source.SetText("frmTexts", QStringLiteral("key%1").arg(i), true, text + QString::number(i));
        source.FileName = file;
        ASSERT_TRUE(source.SaveToFile());
    }
    TSYSResources table;
    table.FileName = first;
    ASSERT_TRUE(table.LoadFromFile());
    const int size = table.Count();
    EXPECT_EQ(table.GetText("frmTexts", "key7", ""), "one7");
    table.FileName = second;
    ASSERT_TRUE(table.LoadFromFile());
    ASSERT_EQ(table.Count(), size);
    // Each lookup must return the second file's text; any first-file text means a stale lookup.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(table.GetText("frmTexts", QStringLiteral("key%1").arg(i), ""), QStringLiteral("two%1").arg(i));
    EXPECT_EQ(table.Count(), size) << "no text was added as missing";

    // An item deleted and another added in its place: same size, same first item.
    const int last = table.Count() - 1;
    const QString lastKey = table.Items(last)->ResID, lastGroup = table.Items(last)->ClassId;
    table.Delete(last);
    // The item is added through the base collection's Add and filled in directly rather than
    // through SetText, yet the lookup must find it.
    TResItem *added = static_cast<TResItem *>(table.TCollectionEx::Add());
    added->ClassId = "frmTexts";
    added->ResID = "newKey";
    added->Resource = "new text";
    EXPECT_EQ(table.GetText("frmTexts", "newKey", "missing"), "new text");
    // The deleted key is gone, so its default comes back.
    EXPECT_EQ(table.GetText(lastGroup, lastKey, "gone"), "gone");
}

TEST(SYSResources, MissingOrTruncatedLanguageFile)
{
    const QString dir = testsupport::tempDir();
    TSYSResources res;
    res.SetText("", "Extra", true, "e");
    res.FileName = dir + "/Traditional.lng";
    // A missing file still counts as loaded, and the file name alone sets LanguageIndex 2.
    EXPECT_TRUE(res.LoadFromFile());
    EXPECT_EQ(res.GetText("", "Extra", "default"), "default") << "the table was emptied first";
    EXPECT_EQ(res.LanguageIndex(), 2);

    TSYSResources full;
    full.Clear();
    full.SetText("", "AAA", true, "first");
    full.SetText("", "AAB", true, "second");
    const QByteArray bytes = full.Encode();
    QFile f(dir + "/Simplified.lng");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Two bytes short cuts AAB; AAA before it still loads and the built-ins are merged back.
    f.write(bytes.left(bytes.size() - 2));
    f.close();
    TSYSResources cut;
    cut.FileName = f.fileName();
    // The return value is left unchecked; only what was kept matters.
    cut.LoadFromFile();
    EXPECT_EQ(cut.GetText("", "AAA", ""), "first");
    EXPECT_EQ(cut.GetText("", "Buy", ""), QString::fromUtf8("买入"));
    EXPECT_EQ(cut.LanguageIndex(), 1);
}

// A language file far beyond any real one is not read, with a message that says why; one
// of many texts is read, and a lookup finds the first of equal keys in any letter case.
TEST(SYSResources, OversizedLanguageFileIsRefusedAndLargeOnesAreIndexed)
{
    const QString dir = testsupport::tempDir();
    TSYSResources many;
    many.Clear();
    // i % 30 picks the form, so Caption2977 (2977 % 30 = 7) lives in Form7 and is found below as
    // form7 and CAPTION2977.
    for (int i = 0; i < 3000; ++i)
        many.SetText(QStringLiteral("Form%1").arg(i % 30), QStringLiteral("Caption%1").arg(i), true, QStringLiteral("Text %1").arg(i));
    TResItem *twin = many.Add(); // a second text of a key: the first one counts
    twin->ClassId = "Form0";
    twin->ResID = "Caption0";
    twin->Resource = "second";
    many.FileName = dir + "/English.lng";
    ASSERT_TRUE(many.SaveToFile());
    TSYSResources loaded;
    loaded.FileName = many.FileName;
    ASSERT_TRUE(loaded.LoadFromFile());
    EXPECT_TRUE(loaded.LoadError().isEmpty());
    EXPECT_EQ(loaded.GetText("form7", "CAPTION2977", ""), "Text 2977");
    EXPECT_EQ(loaded.GetText("Form0", "Caption0", ""), "Text 0");
    EXPECT_EQ(loaded.GetText("", "sell", ""), QString::fromUtf8("卖出"));

    QFile big(dir + "/Simplified.lng");
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // The file is one byte over kMaxFileBytes.
    ASSERT_TRUE(big.resize(TSYSResources::kMaxFileBytes + 1));
    big.close();
    TSYSResources refused;
    refused.FileName = big.fileName();
    EXPECT_FALSE(refused.LoadFromFile());
    EXPECT_TRUE(refused.LoadError().contains("more than the 4 MB a language file may hold")) << refused.LoadError().toStdString();
    EXPECT_TRUE(refused.LoadError().contains(big.fileName()));
    EXPECT_EQ(refused.GetText("", "Buy", ""), QString::fromUtf8("买入")) << "the built-in texts stand";
}

TEST(SYSResources, LanguageSourcesParseWithLineNumbersOnError)
{
    TSYSResources table;
    table.Clear();
    QString error;
    // A # line is a comment, an empty first column means the global group, backslash-t and
    // backslash-n become a tab and a newline, and CRLF ends a line like LF.
    EXPECT_TRUE(ParseLanguageSource("# c\n\tSell\tVendre\nfrmX\tlbl\ta\\tb\\n\r\n", table, &error));
    EXPECT_EQ(table.GetText("", "Sell", ""), "Vendre");
    EXPECT_EQ(table.GetText("frmX", "lbl", ""), "a\tb\n");
    EXPECT_FALSE(ParseLanguageSource("\tok\tyes\nbroken line\n", table, &error));
    // Line numbers count from one, so the second line, which has no tabs, is named.
    EXPECT_EQ(error, "line 2: expected <group> TAB <key> TAB <text>");
}

TEST(SYSResources, ShippedLanguageFilesCoverEveryBuiltInKey)
{
    const QString dataDir = QStringLiteral(VANTREL_SOURCE_DIR "/data/lang");
    // A fresh table holds only the built-in texts, which serve as the list of keys.
    TSYSResources builtIns;
    for (const char *lang : {"English", "Simplified", "Traditional"}) {
        QFile src(dataDir + "/" + lang + ".txt");
        ASSERT_TRUE(src.open(QIODevice::ReadOnly)) << lang;
        TSYSResources table;
        table.Clear();
        QString error;
        ASSERT_TRUE(ParseLanguageSource(src.readAll(), table, &error)) << lang << error.toStdString();
        for (const TResItem *item : builtIns) {
            const QString text = table.GetText(item->ClassId, item->ResID, "<missing>");
            EXPECT_NE(text, "<missing>") << lang << " lacks " << item->ResID.toStdString();
            // Only the Simplified source must match the built-ins text for text; the others need
            // only have each key.
            if (QLatin1String(lang) == QLatin1String("Simplified")) {
                EXPECT_EQ(text, item->Resource) << item->ResID.toStdString();
            }
        }
    }
}
