/*
 * Describes the distribution record and its file layout: the field list makes the listed members
 * encodable, Server groups the numbered host and port fields, and the title image class names map
 * to picture formats. LoadFromBytes decodes the record from at most the first kRecordArea bytes
 * and then reads two length-prefixed images from where the record ends. ToBytes and SaveToFile
 * write the same sequence back.
 */
#include "SoftDistribution.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

VANTREL_FIELDS(TSoftDistribution,
               VFIELD(AdminUpdateFile), VFIELD(ClientUpdateFile), VFIELD(CompanyName), VFIELD(CompHomepage),
               VFIELD(CompShortName), VFIELD(CustPayType), VFIELD(CustPayUrl), VFIELD(DataHost), VFIELD(DataHost2),
               VFIELD(DataPort), VFIELD(DataPort2), VFIELD(ImgCompTitleClassName), VFIELD(ImgSoftTitleClassName),
               VFIELD(ManageUpdateFile), VFIELD(SoftHelpUrl), VFIELD(SoftName), VFIELD(SoftStatement),
               VFIELD(TickHPort), VFIELD(TickHPort2), VFIELD(TickHPort3), VFIELD(TickHPort4), VFIELD(TickHPort5),
               VFIELD(TickPort), VFIELD(TickPort2), VFIELD(TickPort3), VFIELD(TickPort4), VFIELD(TickPort5),
               VFIELD(TradeHost), VFIELD(TradeHost2), VFIELD(TradeHost2B), VFIELD(TradeHost3), VFIELD(TradeHost3B),
               VFIELD(TradeHost4), VFIELD(TradeHost4B), VFIELD(TradeHost5), VFIELD(TradeHost5B), VFIELD(TradeHostB),
               VFIELD(TradeHostName), VFIELD(TradeHostName2), VFIELD(TradeHostName3), VFIELD(TradeHostName4),
               VFIELD(TradeHostName5), VFIELD(TradePort), VFIELD(TradePort2), VFIELD(TradePort3), VFIELD(TradePort4),
               VFIELD(TradePort5), VFIELD(UpdateHost), VFIELD(UpdatePort), VFIELD(UserRegType), VFIELD(UserRegUrl))

TSoftDistribution::TPictureFormat TSoftDistribution::FormatFromClassName(const QString &className)
{
    // Matching ignores case; any other name, the empty one included, gives None.
    if (className.compare(QLatin1String("TGIFImage"), Qt::CaseInsensitive) == 0)
        return TPictureFormat::Gif;
    if (className.compare(QLatin1String("TJPEGImage"), Qt::CaseInsensitive) == 0)
        return TPictureFormat::Jpeg;
    if (className.compare(QLatin1String("TBitmap"), Qt::CaseInsensitive) == 0)
        return TPictureFormat::Bitmap;
    return TPictureFormat::None;
}

TSoftDistribution::TServer TSoftDistribution::Server(int number) const
{
    switch (number) {
    case 1: return {TradeHost, TradeHostB, TradeHostName, TradePort, TickPort};
    case 2: return {TradeHost2, TradeHost2B, TradeHostName2, TradePort2, TickPort2};
    case 3: return {TradeHost3, TradeHost3B, TradeHostName3, TradePort3, TickPort3};
    case 4: return {TradeHost4, TradeHost4B, TradeHostName4, TradePort4, TickPort4};
    case 5: return {TradeHost5, TradeHost5B, TradeHostName5, TradePort5, TickPort5};
    // Numbers outside 1 to 5 give empty hosts and zero ports.
    default: return {};
    }
}

bool TSoftDistribution::LoadFromFile(const QString &fileName, QString *error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString());
        return false;
    }
    return LoadFromBytes(file.readAll(), error);
}

bool TSoftDistribution::LoadFromBytes(const QByteArray &bytes, QString *error)
{
    // Cleared first so that a failed load leaves no images from an earlier one.
    SoftTitleImage.clear();
    CompTitleImage.clear();
    int used = 0;
    // The record must decode within the first 8192 bytes; a shorter input passes its whole size,
    // and used says where the record actually ended.
    const int area = int(std::min<qsizetype>(bytes.size(), kRecordArea));
    if (!ReadObjectFromBuf(bytes.constData(), area, used)) {
        if (error)
            *error = QStringLiteral("The distribution record does not decode");
        return false;
    }
    // Each image: a 4-byte signed length, then that many bytes (none when the length <= 0).
    qsizetype pos = used;
    for (QByteArray *image : {&SoftTitleImage, &CompTitleImage}) {
        if (bytes.size() - pos < 4) {
            if (error)
                *error = QStringLiteral("The distribution file ends before its title images");
            return false;
        }
        const qint32 len = qFromLittleEndian<qint32>(bytes.constData() + pos);
        // For example, a record ending at byte 3000 with a length of 500 there puts the image at
        // bytes 3004 to 3503, and the second length is read at 3504.
        pos += 4;
        // A zero or negative length means no image, and the next length follows directly.
        if (len <= 0)
            continue;
        if (len > bytes.size() - pos) {
            if (error)
                *error = QStringLiteral("The distribution file's title image is cut short");
            return false;
        }
        *image = bytes.mid(pos, len);
        pos += len;
    }
    return true;
}

QByteArray TSoftDistribution::ToBytes() const
{
    QByteArray out = Encode();
    for (const QByteArray *image : {&SoftTitleImage, &CompTitleImage}) {
        // An empty image still writes its zero length, so output from here always carries both
        // prefixes.
        const qint32 len = qToLittleEndian<qint32>(qint32(image->size()));
        out.append(reinterpret_cast<const char *>(&len), 4);
        out.append(*image);
    }
    return out;
}

bool TSoftDistribution::SaveToFile(const QString &fileName) const
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(ToBytes());
    // QSaveFile writes to a temporary file, and commit replaces the target only when every write
    // succeeded; otherwise the old file stays.
    return file.commit();
}
