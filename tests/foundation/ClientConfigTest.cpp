/*
 * Checks how TClientConfig loads and saves the client's settings from the folder set in ConfigDir.
 * With no files it keeps built-in defaults. Server addresses and ports from CntConfig.ini are
 * taken only when Load gets the debug flag, while the developer flag and news host are read either
 * way. user.cfg is written in code page 936 with the proxy password left empty and handed to
 * SecretStore, and malformed values fall back to defaults.
 */
#include "foundation/ClientConfig.h"
#include "foundation/Codec.h"
#include "foundation/IniFile.h"
#include "foundation/SecretStore.h"
#include "support/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

class ClientConfigTest : public ::testing::Test
{
protected:
    // All files of a test are written to and read from this folder.
    QString dir = testsupport::tempDir();
    void write(const char *name, const QByteArray &bytes)
    {
        QFile f(dir + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray read(const char *name)
    {
        QFile f(dir + "/" + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // ConfigDir must be set before Load so that it reads from the test folder; the debug flag
    // decides whether CntConfig.ini's server settings count.
    std::unique_ptr<TClientConfig> loadPtr(bool debug)
    {
        auto c = std::make_unique<TClientConfig>();
        c->ConfigDir = dir;
        c->Load(debug);
        return c;
    }
};

} // namespace

TEST_F(ClientConfigTest, DefaultsWithoutFiles)
{
    auto cPtr = loadPtr(false);
    TClientConfig &c = *cPtr;
    EXPECT_EQ(c.QRV_Host, "127.0.0.1");
    EXPECT_EQ(c.TickCenter_Host, "127.0.0.1");
    EXPECT_EQ(c.Trade_Port, 4791);
    EXPECT_EQ(c.Tick_Port, 4792);
    EXPECT_EQ(c.TickCenter_Port, 4792);
    EXPECT_EQ(c.ProxyIs, 0);
    EXPECT_EQ(c.ProxyPort, 1080);
    EXPECT_EQ(c.Language, "Simplified");
    EXPECT_TRUE(c.UserList.isEmpty());
    EXPECT_FALSE(c.DesignMode);
    EXPECT_TRUE(c.NewsHost.isEmpty());
}

TEST_F(ClientConfigTest, CntConfigIsReadOnlyInDebugMode)
{
    // Tick_Port=oops cannot be parsed, and the NewsHost value carries spaces that loading trims.
    write("CntConfig.ini", "[SvrConfig]\r\nQRV_Host=10.1.2.3\r\nTrade_Port=9001\r\nTick_Port=oops\r\n[Client]\r\nDebug=1\r\n"
                           "NewsHost= http://127.0.0.1:4794 \r\n");
    auto normalPtr = loadPtr(false);
    TClientConfig &normal = *normalPtr;
    EXPECT_EQ(normal.QRV_Host, "127.0.0.1");
    EXPECT_EQ(normal.Trade_Port, 4791);
    EXPECT_TRUE(normal.DesignMode) << "the developer flag is read in any mode";
    EXPECT_EQ(normal.NewsHost, "http://127.0.0.1:4794") << "so is the news host";

    auto debugPtr = loadPtr(true);
    TClientConfig &debug = *debugPtr;
    EXPECT_EQ(debug.QRV_Host, "10.1.2.3");
    EXPECT_EQ(debug.Trade_Port, 9001);
    EXPECT_EQ(debug.Tick_Port, 4792) << "an unparsable port falls back to the default";
}

TEST_F(ClientConfigTest, UserCfgRoundTripInCodePage936)
{
    auto cPtr = loadPtr(false);
    TClientConfig &c = *cPtr;
    c.Language = "Traditional";
    c.LastUser = QString::fromUtf8("张三");
    c.LastUserType = 1;
    c.LastServer = 2;
    c.LastLine = 2;
    c.UserList = {QString::fromUtf8("李四")};
    c.ProxyIs = 3;
    c.ProxyHost = "127.0.0.1";
    c.ProxyPort = 1081;
    c.ProxyUser = "proxyuser";
    c.ProxyPassword = "s3cret";
    c.StoredPassword = "kept-as-is";
    // Save writes user.cfg into ConfigDir; it must succeed before the raw bytes are checked.
    ASSERT_TRUE(c.Save());

    const QByteArray raw = read("user.cfg");
    // The name is compared as code page 936 bytes, so the file is not UTF-8.
    EXPECT_TRUE(raw.contains(Codec::ToCP936(QString::fromUtf8("lastuser=张三"))));
    EXPECT_TRUE(raw.contains("userpassword=kept-as-is"));
    EXPECT_FALSE(raw.contains("s3cret")) << "the proxy password never reaches the file";
    EXPECT_TRUE(raw.contains("FirewallPassword=\r\n"));

    auto backPtr = loadPtr(false);
    TClientConfig &back = *backPtr;
    EXPECT_EQ(back.Language, "Traditional");
    EXPECT_EQ(back.LastUser, QString::fromUtf8("张三"));
    // The user of the last login is appended after the users already listed.
    EXPECT_EQ(back.UserList, (QStringList{QString::fromUtf8("李四"), QString::fromUtf8("张三")}));
    EXPECT_EQ(back.LastUserType, 1);
    EXPECT_EQ(back.LastServer, 2);
    EXPECT_EQ(back.LastLine, 2);
    EXPECT_EQ(back.ProxyIs, 3);
    EXPECT_EQ(back.ProxyPort, 1081);
    EXPECT_EQ(back.ProxyUser, "proxyuser");
    EXPECT_EQ(back.ProxyPassword, "s3cret") << "kept for the run without a keyring";
    EXPECT_EQ(back.StoredPassword, "kept-as-is");

    // Saving again does not list a user twice; an unremembered login leaves the list alone.
    back.Save();
    // The earlier Save must not add the same user again, and with LastUser cleared this one leaves
    // the two names in place.
    back.LastUser.clear();
    back.Save();
    auto thirdPtr = loadPtr(false);
    TClientConfig &third = *thirdPtr;
    EXPECT_EQ(third.UserList.size(), 2);
    EXPECT_TRUE(third.LastUser.isEmpty());
}

TEST_F(ClientConfigTest, LegacyPlainPasswordMovesOutOfTheFile)
{
    // An older user.cfg keeps the proxy password in plain text, which loading still reads.
    write("user.cfg", "[NetSetting]\r\nFirewallTypes=1\r\nFirewallPassword=legacy\r\n");
    auto cPtr = loadPtr(false);
    TClientConfig &c = *cPtr;
    EXPECT_EQ(c.ProxyPassword, "legacy");
    EXPECT_EQ(c.ProxyPort, 1080);
    // Saving drops the password from the file and stores it under ProxyPasswordKey in SecretStore.
    c.Save();
    EXPECT_FALSE(read("user.cfg").contains("legacy"));
    EXPECT_EQ(SecretStore::Read(TClientConfig::ProxyPasswordKey()), "legacy");
}

TEST_F(ClientConfigTest, GarbageAndInvalidBytesFallBackToDefaults)
{
    // Junk lines, an unclosed section and a line without a key come before a non-numeric
    // LastServer, an empty FirewallPort and FirewallTypes written as 0x2.
    QByteArray junk = "\xFF\xFE garbage\r\n[userConfig\r\n=novalue\r\n[userConfig]\r\nLastServer=abc\r\nlastuser=\x81\x30\xFF\r\n"
                      "[NetSetting]\r\nFirewallPort=\r\nFirewallTypes=0x2\r\n";
    write("user.cfg", junk);
    auto cPtr = loadPtr(false);
    TClientConfig &c = *cPtr;
    // abc falls back to 0 and the empty port to 1080, while 0x2 is read as proxy type 2.
    EXPECT_EQ(c.LastServer, 0);
    EXPECT_EQ(c.ProxyPort, 1080);
    EXPECT_EQ(c.ProxyIs, 2);
    EXPECT_EQ(c.Language, "Simplified");
}
