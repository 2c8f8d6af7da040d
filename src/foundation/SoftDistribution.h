#pragma once
// The operator's distribution record (Distribution.dst): trading servers with two lines
// each, chart-data and quote ports, web addresses, branding texts, and two title images.
#include "Records.h"

#include <QByteArray>

class TSoftDistribution : public TCollectionItemEx
{
    VANTREL_RECORD(TSoftDistribution, TCollectionItemEx)
public:
    enum class TPictureFormat { None, Gif, Jpeg, Bitmap };

    QString AdminUpdateFile, ClientUpdateFile, CompanyName, CompHomepage, CompShortName;
    int CustPayType = 0;
    QString CustPayUrl, DataHost, DataHost2;
    int DataPort = 0, DataPort2 = 0;
    QString ImgCompTitleClassName, ImgSoftTitleClassName, ManageUpdateFile, SoftHelpUrl, SoftName, SoftStatement;
    int TickHPort = 0, TickHPort2 = 0, TickHPort3 = 0, TickHPort4 = 0, TickHPort5 = 0;
    int TickPort = 0, TickPort2 = 0, TickPort3 = 0, TickPort4 = 0, TickPort5 = 0;
    QString TradeHost, TradeHost2, TradeHost2B, TradeHost3, TradeHost3B, TradeHost4, TradeHost4B, TradeHost5,
        TradeHost5B, TradeHostB;
    QString TradeHostName, TradeHostName2, TradeHostName3, TradeHostName4, TradeHostName5;
    int TradePort = 0, TradePort2 = 0, TradePort3 = 0, TradePort4 = 0, TradePort5 = 0;
    QString UpdateHost;
    int UpdatePort = 0;
    int UserRegType = 0;
    QString UserRegUrl;

public:
    // The title images as stored, with the format their class names announce.
    QByteArray SoftTitleImage;
    QByteArray CompTitleImage;
    TPictureFormat SoftTitleFormat() const { return FormatFromClassName(ImgSoftTitleClassName); }
    TPictureFormat CompTitleFormat() const { return FormatFromClassName(ImgCompTitleClassName); }
    // Display name of the server chosen at login (not stored in the file).
    QString ChosenServerName;

    // Reads the file; on false, error says why (missing, unreadable, or a record that does
    // not decode, in which case the fields decoded so far stay set).
    bool LoadFromFile(const QString &fileName, QString *error = nullptr);
    bool LoadFromBytes(const QByteArray &bytes, QString *error = nullptr);
    // Writes the same layout: the record, then each image behind its 4-byte length.
    QByteArray ToBytes() const;
    bool SaveToFile(const QString &fileName) const;

    // Servers 1 to 5: line A and B host, trading and quote port, display name.
    struct TServer { QString hostA, hostB, name; int tradePort = 0, tickPort = 0; };
    TServer Server(int number) const;

    static TPictureFormat FormatFromClassName(const QString &className);
    static constexpr int kRecordArea = 8192;
};
