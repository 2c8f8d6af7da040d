#pragma once
// The client's settings: server addresses (from CntConfig.ini in debug mode), the user's
// choices in user.cfg (language, remembered users, server and line, proxy), and the
// developer flag of CntConfig.ini.
#include "Records.h"

#include <QStringList>

class TClientConfig : public TCollectionItemEx
{
    VANTREL_RECORD(TClientConfig, TCollectionItemEx)
public:
    // Published: the keys of section SvrConfig of CntConfig.ini.
    QString QRV_Host;
    int Trade_Port = 0;
    int Tick_Port = 0;
    QString TickCenter_Host;
    int TickCenter_Port = 0;
    int ProxyIs = 0;
    QString ProxyHost;
    int ProxyPort = 0;
    QString ProxyUser;
    // Kept in the system keyring (or for the run only), never written to user.cfg.
    QString ProxyPassword;

    QString Language;
    QStringList UserList;
    QString LastUser;
    int LastUserType = 0;
    int LastServer = 0;
    int LastLine = 0;
    bool SavePassword = false;
    QString StoredPassword;
    // CntConfig.ini [Client] Debug: reports open in the designer, texts are saved at exit.
    bool DesignMode = false;
    // CntConfig.ini [Client] NewsHost: the operator's news host ("http://host:port") that
    // serves the market news feeds; empty: no news is fetched.
    QString NewsHost;
    // user.cfg [userConfig] QuoteStallSeconds: seconds without a quote frame on an open
    // quote link after which the desk shows its prices as stale (at least 1; default 20).
    int QuoteStallSeconds = 20;

    // The folder of user.cfg (the user's configuration folder by default).
    QString ConfigDir;
    // The operator's CntConfig.ini; empty: the one in ConfigDir.
    QString OperatorConfigFile;

    TClientConfig();
    // Reads CntConfig.ini (only when debugMode), then user.cfg, then applies the defaults.
    void Load(bool debugMode);
    // Writes user.cfg; false when it cannot be written.
    bool Save();

    QString UserCfgFileName() const;
    QString CntConfigFileName() const;

    static QString ProxyPasswordKey();
};
