/*
 * Loads and saves the client's settings from two INI files. Load reads the server addresses in
 * CntConfig.ini's SvrConfig section through the field table, but only in debug mode. It reads the
 * Client section whenever the file exists, then reads user.cfg, and finally fills empty addresses,
 * ports and language with defaults. Save writes user.cfg back, rebuilding the remembered-user list
 * and moving the proxy password into SecretStore.
 */
#include "ClientConfig.h"

#include "AppPaths.h"
#include "IniFile.h"
#include "Log.h"
#include "SecretStore.h"
#include "Serializer.h"
#include "ToolsUtils.h"

#include <QFileInfo>
#include <algorithm>

// These ten fields are what TIniSerializer::LoadFromIni fills from SvrConfig in Load.
VANTREL_FIELDS(TClientConfig, VFIELD(QRV_Host), VFIELD(Trade_Port), VFIELD(Tick_Port), VFIELD(TickCenter_Host),
               VFIELD(TickCenter_Port), VFIELD(ProxyIs), VFIELD(ProxyHost), VFIELD(ProxyPort), VFIELD(ProxyUser),
               VFIELD(ProxyPassword))

namespace {
const QString kUserConfig = QStringLiteral("userConfig");
const QString kUserList = QStringLiteral("userlisg");
const QString kNetSetting = QStringLiteral("NetSetting");
} // namespace

TClientConfig::TClientConfig()
    : ConfigDir(TAppFolders::Current().ConfigDir)
{
}

QString TClientConfig::UserCfgFileName() const { return JoinPath({ConfigDir, QStringLiteral("user.cfg")}); }
QString TClientConfig::CntConfigFileName() const
{
    // OperatorConfigFile, when set, wins over the copy in ConfigDir.
    return OperatorConfigFile.isEmpty() ? JoinPath({ConfigDir, QStringLiteral("CntConfig.ini")}) : OperatorConfigFile;
}
QString TClientConfig::ProxyPasswordKey() { return QStringLiteral("ProxyPassword"); }

void TClientConfig::Load(bool debugMode)
{
    const QString cnt = CntConfigFileName();
    if (debugMode && QFileInfo::exists(cnt)) {
        // A bad CntConfig.ini is logged and skipped, so the rest of Load still runs and the
        // defaults below still apply.
        try {
            TIniSerializer::LoadFromIni(cnt, this, QStringLiteral("SvrConfig"));
        } catch (const std::exception &e) {
            WriteLogFmt("TClientConfig.Load: %s", e.what());
        }
    }
    if (QFileInfo::exists(cnt)) {
        const TIniFile client(cnt);
        DesignMode = client.ReadBool(QStringLiteral("Client"), QStringLiteral("Debug"), false);
        NewsHost = client.ReadString(QStringLiteral("Client"), QStringLiteral("NewsHost")).trimmed();
    } else {
        DesignMode = false;
        NewsHost.clear();
    }

    const TIniFile user(UserCfgFileName());
    Language = user.ReadString(kUserConfig, QStringLiteral("SYSResourceFile"));
    LastUser = user.ReadString(kUserConfig, QStringLiteral("lastuser"));
    LastUserType = int(user.ReadInteger(kUserConfig, QStringLiteral("LastUserType"), 0));
    LastServer = int(user.ReadInteger(kUserConfig, QStringLiteral("LastServer"), 0));
    LastLine = int(user.ReadInteger(kUserConfig, QStringLiteral("LastNet"), 0));
    // The remembered users are the key names of this section; Save writes each name as both key
    // and value.
    UserList = user.Keys(kUserList);
    ProxyIs = int(user.ReadInteger(kNetSetting, QStringLiteral("FirewallTypes"), 0));
    ProxyHost = user.ReadString(kNetSetting, QStringLiteral("FirewallHost"));
    ProxyPort = int(user.ReadInteger(kNetSetting, QStringLiteral("FirewallPort"), 1080));
    ProxyUser = user.ReadString(kNetSetting, QStringLiteral("FirewallUser"));
    // A password left in user.cfg by an older client moves into the keyring on the next save.
    const QString legacyPassword = user.ReadString(kNetSetting, QStringLiteral("FirewallPassword"));
    // Example: FirewallPassword "x" in user.cfg gives "x" here; Save then blanks it in user.cfg
    // and writes "x" through SecretStore.
    ProxyPassword = legacyPassword.isEmpty() ? SecretStore::Read(ProxyPasswordKey()) : legacyPassword;
    SavePassword = user.ReadString(kUserConfig, QStringLiteral("savepassword")) == QLatin1String("1");
    // Clamped to at least 1: a stored 0 or -5 becomes 1, and a missing key gives 20.
    QuoteStallSeconds = std::max(1, int(user.ReadInteger(kUserConfig, QStringLiteral("QuoteStallSeconds"), 20)));
    StoredPassword = user.ReadString(kUserConfig, QStringLiteral("userpassword"));

    // Defaults fill only what the SvrConfig read left empty or zero, so they also apply when
    // debugMode is false.
    if (TickCenter_Host.isEmpty())
        TickCenter_Host = QStringLiteral("127.0.0.1");
    if (QRV_Host.isEmpty())
        QRV_Host = QStringLiteral("127.0.0.1");
    if (TickCenter_Port == 0)
        TickCenter_Port = 4792;
    if (Trade_Port == 0)
        Trade_Port = 4791;
    if (Tick_Port == 0)
        Tick_Port = 4792;
    if (Language.isEmpty())
        Language = QStringLiteral("Simplified");
}

bool TClientConfig::Save()
{
    TIniFile user(UserCfgFileName());
    user.WriteString(kUserConfig, QStringLiteral("SYSResourceFile"), Language);
    user.WriteString(kUserConfig, QStringLiteral("lastuser"), LastUser);
    user.WriteInteger(kUserConfig, QStringLiteral("LastUserType"), LastUserType);
    user.WriteInteger(kUserConfig, QStringLiteral("LastServer"), LastServer);
    user.WriteInteger(kUserConfig, QStringLiteral("LastNet"), LastLine);
    user.WriteString(kUserConfig, QStringLiteral("savepassword"), SavePassword ? QStringLiteral("1") : QString());
    user.WriteString(kUserConfig, QStringLiteral("userpassword"), StoredPassword);

    // The last user joins the list once; a name already in the list is not added again.
    if (!LastUser.isEmpty() && !UserList.contains(LastUser))
        UserList << LastUser;
    // Every old key is erased first, so a name removed from UserList does not linger in the file.
    for (const QString &key : user.Keys(kUserList))
        user.EraseKey(kUserList, key);
    for (const QString &name : UserList)
        user.WriteString(kUserList, name, name);

    user.WriteInteger(kNetSetting, QStringLiteral("FirewallTypes"), ProxyIs);
    user.WriteString(kNetSetting, QStringLiteral("FirewallHost"), ProxyHost);
    user.WriteInteger(kNetSetting, QStringLiteral("FirewallPort"), ProxyPort);
    user.WriteString(kNetSetting, QStringLiteral("FirewallUser"), ProxyUser);
    // An empty FirewallPassword is written so a password from an older user.cfg is cleared.
    user.WriteString(kNetSetting, QStringLiteral("FirewallPassword"), QString());
    SecretStore::Write(ProxyPasswordKey(), ProxyPassword);
    // The user's configuration folder is made on first use (by the atomic write).
    return user.Save(UserCfgFileName());
}
