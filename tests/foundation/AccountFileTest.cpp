// Per-account settings files: names that stay in their folder whatever the account is
// called, and files that are read back only when they are of their kind and version.
#include "foundation/AccountFile.h"
#include "foundation/AppPaths.h"
#include "foundation/Log.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

TEST(AccountFile, TheAccountNeverLeavesTheConfigurationFolder)
{
    const QString dir = testsupport::tempDir();
    const TAppFolders folders = TAppFolders::InOneFolder(dir);
    struct Case { const char *account; const char *file; } cases[] = {
        {"DM000001", "alerts-DM000001.json"},
        {"../../etc/passwd", "alerts-~002e~002e~002f~002e~002e~002fetc~002fpasswd.json"},
        {"a/b\\c", "alerts-a~002fb~005cc.json"},
        {"a_b", "alerts-a_b.json"}, // not the file of "a/b"
        {"  ", "alerts-none.json"},
        {"客户1", "alerts-~5ba2~62371.json"},
    };
    for (const Case &c : cases) {
        const QString name = AccountFileName(folders, QStringLiteral("alerts"), QString::fromUtf8(c.account));
        EXPECT_EQ(QFileInfo(name).fileName(), QLatin1String(c.file)) << c.account;
        EXPECT_EQ(QFileInfo(name).absolutePath(), QDir(dir).absolutePath()) << c.account;
    }
}

TEST(AccountFile, ReadsBackItsOwnKindAndVersionOnly)
{
    const QString file = testsupport::tempDir() + QStringLiteral("/alerts-X.json");
    QJsonObject root;
    EXPECT_FALSE(ReadAccountFile(file, QStringLiteral("alerts"), 1, root)); // missing
    ASSERT_TRUE(WriteAccountFile(file, QStringLiteral("alerts"), 1, QJsonObject{{"n", 3}}));
    ASSERT_TRUE(ReadAccountFile(file, QStringLiteral("alerts"), 1, root));
    EXPECT_EQ(root.value("n").toInt(), 3);
    EXPECT_TRUE(ReadAccountFile(file, QStringLiteral("alerts"), 2, root)); // an older version is read
    EXPECT_FALSE(ReadAccountFile(file, QStringLiteral("trails"), 1, root));
    ASSERT_TRUE(WriteAccountFile(file, QStringLiteral("alerts"), 3, {}));
    EXPECT_FALSE(ReadAccountFile(file, QStringLiteral("alerts"), 2, root)); // a newer one is not
    // Each broken file: not read, and said once in the log.
    const auto logLines = [] {
        QFile log(LogFileName());
        return log.open(QIODevice::ReadOnly) ? log.readAll().count("alerts-X.json") : qsizetype(0);
    };
    for (const QByteArray &broken : {QByteArray("{\"kind\":"), QByteArray("[]"), QByteArray(""), QByteArray("{\"kind\":\"alerts\"}")}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(broken);
        f.close();
        const qsizetype before = logLines();
        EXPECT_FALSE(ReadAccountFile(file, QStringLiteral("alerts"), 1, root)) << broken.toStdString();
        EXPECT_EQ(logLines(), before + 1) << broken.toStdString();
    }
}
