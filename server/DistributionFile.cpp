/*
 * Builds the client distribution record from the seed's branding and the addresses the server
 * actually bound. Both client entries point at the same demo desk. The desk's web pages are
 * reached through the news port. Title images come from the seed's files when they can be read,
 * and otherwise from a generated gradient bitmap. The image class name is chosen by the image's
 * leading bytes.
 */
#include "DistributionFile.h"

#include "DemoSeed.h"

#include <QFile>
#include <QtEndian>

namespace {

// A missing or unreadable file falls back to a 320×48 gradient between the two colours.
QByteArray imageOrBanner(const QString &file, quint32 fromRgb, quint32 toRgb)
{
    if (!file.isEmpty()) {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly))
            return f.readAll();
    }
    return BannerBitmap(320, 48, fromRgb, toRgb);
}

// Any image not recognised by its leading bytes is labelled a bitmap.
QString classNameFor(const QByteArray &image)
{
    if (image.startsWith("GIF8"))
        return QStringLiteral("TGIFImage");
    if (image.startsWith("\xFF\xD8"))
        return QStringLiteral("TJPEGImage");
    return QStringLiteral("TBitmap");
}

} // namespace

QByteArray BannerBitmap(int width, int height, quint32 fromRgb, quint32 toRgb)
{
    // BMP rows are padded to a multiple of 4 bytes: width 5 gives 15 → 16, and width 320 gives
    // 960, so 48 rows hold 46080 bytes.
    const int rowBytes = (width * 3 + 3) & ~3;
    const int pixelBytes = rowBytes * height;
    // 54 is the 14-byte file header plus the 40-byte info header; the zero fill leaves unwritten
    // header fields and row padding at 0.
    QByteArray bmp(54 + pixelBytes, '\0');
    char *p = bmp.data();
    p[0] = 'B';
    p[1] = 'M';
    qToLittleEndian<quint32>(quint32(bmp.size()), p + 2);
    qToLittleEndian<quint32>(54, p + 10);
    qToLittleEndian<quint32>(40, p + 14);
    qToLittleEndian<qint32>(width, p + 18);
    // A positive height stores rows bottom-up, which a horizontal gradient does not notice.
    qToLittleEndian<qint32>(height, p + 22);
    qToLittleEndian<quint16>(1, p + 26);
    qToLittleEndian<quint16>(24, p + 28);
    qToLittleEndian<quint32>(quint32(pixelBytes), p + 34);
    auto channel = [](quint32 rgb, int shift) { return int((rgb >> shift) & 0xFF); };
    for (int y = 0; y < height; ++y) {
        char *row = p + 54 + y * rowBytes;
        for (int x = 0; x < width; ++x) {
            // f runs from 0 at the left column to 1 at the right, so the edges take the exact from
            // and to colours.
            const double f = width > 1 ? double(x) / (width - 1) : 0;
            // Shifts 0, 8 and 16 take the low, middle and high bytes of the 0xRRGGBB value, giving
            // BMP's blue, green, red order.
            for (int c = 0; c < 3; ++c) { // blue, green, red
                const int shift = 8 * c;
                row[x * 3 + c] = char(channel(fromRgb, shift) + int(f * (channel(toRgb, shift) - channel(fromRgb, shift))));
            }
        }
    }
    return bmp;
}

TSoftDistribution DemoDistribution(const TDemoSeed &seed, const TDeskAddresses &a)
{
    // An empty line B reuses line A for every B host.
    const QString hostB = a.hostB.isEmpty() ? a.hostA : a.hostB;
    TSoftDistribution d;
    d.CompanyName = seed.deskName;
    d.CompShortName = seed.deskName;
    d.CompHomepage = seed.homepage;
    d.SoftName = seed.softName;
    d.SoftStatement = seed.softStatement;
    d.TradeHost = a.hostA;
    d.TradeHostB = hostB;
    d.TradeHost2 = a.hostA;
    d.TradeHost2B = hostB;
    d.TradeHostName = QStringLiteral("Demo desk (practice)");
    d.TradeHostName2 = QStringLiteral("Demo desk (live)");
    d.TradePort = d.TradePort2 = a.tradePort;
    d.TickPort = d.TickPort2 = a.quotePort;
    d.TickHPort = d.TickHPort2 = a.historyPort;
    d.DataHost = a.hostA;
    d.DataHost2 = hostB;
    d.DataPort = d.DataPort2 = a.historyPort;
    d.UserRegType = 0;
    // The desk's web pages on the news port: deposits (in the fund dialog), bank custody
    // (opened directly) and registration; "%s" stands for the account.
    const QString web = QStringLiteral("http://%1:%2").arg(a.hostA).arg(a.newsPort);
    d.UserRegUrl = web + QStringLiteral("/register");
    d.CustPayType = 0;
    d.CustPayUrl = web + QStringLiteral("/fund?account=%s");
    d.TradeHost5 = QStringLiteral("1");
    d.TradeHost5B = web + QStringLiteral("/custody?account=%s");
    // With no homepage in the seed, the desk's own web root on the news port is used.
    if (d.CompHomepage.isEmpty())
        d.CompHomepage = web + QLatin1Char('/');
    d.SoftTitleImage = imageOrBanner(seed.softTitleImage, 0x1F3A68, 0x4F8AD0);
    d.CompTitleImage = imageOrBanner(seed.compTitleImage, 0x2E5E2E, 0x8CC08C);
    d.ImgSoftTitleClassName = classNameFor(d.SoftTitleImage);
    d.ImgCompTitleClassName = classNameFor(d.CompTitleImage);
    return d;
}
