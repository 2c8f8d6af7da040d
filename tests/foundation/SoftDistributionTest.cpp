/*
 * Tests the distribution record, whose 51 fields in name order are encoded first, followed by two
 * title images; ToBytes writes this and LoadFromBytes or LoadFromFile reads it back. Server(n)
 * gathers one server's host, port and name fields, and each image's format comes from its stored
 * class name. Truncated input fails with an error text, while fields read before the cut keep
 * their values.
 */
#include "foundation/SoftDistribution.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {
// Fills hosts, ports, non-Latin names and both images, and leaves AdminUpdateFile at its default
// for the truncation test to compare.
TSoftDistribution sample()
{
    TSoftDistribution d;
    d.SoftName = QString::fromUtf8("Vantrel 交易系统");
    d.CompShortName = "Vantrel";
    d.TradeHost = "127.0.0.1";
    d.TradeHostB = "127.0.0.2";
    d.TradeHostName = QString::fromUtf8("主服务器");
    d.TradePort = 4791;
    d.TickPort = 4792;
    d.TradeHost3 = "127.0.0.3";
    d.TradePort3 = 5791;
    d.DataHost = "127.0.0.1";
    d.DataPort = 4793;
    d.UserRegType = 2;
    d.ImgSoftTitleClassName = "TGIFImage";
    // In lower case where the other class name is mixed; CompTitleFormat still reports Jpeg.
    d.ImgCompTitleClassName = "tjpegimage";
    d.SoftTitleImage = QByteArray("GIF89a-soft");
    d.CompTitleImage = QByteArray("\xFF\xD8\xFF-comp");
    return d;
}
} // namespace

TEST(SoftDistribution, HasFiftyOneFieldsInFileOrder)
{
    TSoftDistribution d;
    const auto &fields = d.Fields().Fields();
    ASSERT_EQ(fields.size(), 51u);
    // This is the order the fields are encoded in, by name and not by the order sample() sets
    // them.
    EXPECT_EQ(fields.front().name, "AdminUpdateFile");
    EXPECT_EQ(fields[11].name, "ImgCompTitleClassName");
    EXPECT_EQ(fields[27].name, "TradeHost");
    EXPECT_EQ(fields[36].name, "TradeHostB");
    EXPECT_EQ(fields[37].name, "TradeHostName");
    EXPECT_EQ(fields.back().name, "UserRegUrl");
}

TEST(SoftDistribution, WritesAndReadsBackBothImages)
{
    const TSoftDistribution d = sample();
    TSoftDistribution back;
    QString error;
    ASSERT_TRUE(back.LoadFromBytes(d.ToBytes(), &error)) << error.toStdString();
    EXPECT_EQ(back.SoftName, d.SoftName);
    // Server(1) takes the unnumbered host fields and Server(3) the ones ending in 3.
    EXPECT_EQ(back.Server(1).hostB, "127.0.0.2");
    EXPECT_EQ(back.Server(3).tradePort, 5791);
    EXPECT_EQ(back.Server(1).name, QString::fromUtf8("主服务器"));
    EXPECT_EQ(back.SoftTitleImage, d.SoftTitleImage);
    EXPECT_EQ(back.CompTitleImage, d.CompTitleImage);
    EXPECT_EQ(back.SoftTitleFormat(), TSoftDistribution::TPictureFormat::Gif);
    EXPECT_EQ(back.CompTitleFormat(), TSoftDistribution::TPictureFormat::Jpeg);

    const QString file = testsupport::tempDir() + "/Distribution.dst";
    ASSERT_TRUE(d.SaveToFile(file));
    TSoftDistribution fromFile;
    EXPECT_TRUE(fromFile.LoadFromFile(file));
    EXPECT_EQ(fromFile.CompTitleImage, d.CompTitleImage);
}

TEST(SoftDistribution, AbsentFirstImageStillReadsTheSecond)
{
    TSoftDistribution d = sample();
    d.SoftTitleImage.clear();
    TSoftDistribution back;
    // An empty first image is written so that the second can still be found after it.
    ASSERT_TRUE(back.LoadFromBytes(d.ToBytes()));
    EXPECT_TRUE(back.SoftTitleImage.isEmpty());
    EXPECT_EQ(back.CompTitleImage, d.CompTitleImage);
}

TEST(SoftDistribution, TruncatedOrMissingFileIsReportedUnusable)
{
    const QByteArray full = sample().ToBytes();
    const TSoftDistribution d = sample();
    const int recordSize = int(d.Encode().size());
    // keep is the byte count left at the front. Half the record cuts the record itself, recordSize
    // + 2 keeps it plus two bytes, and full size minus three cuts the second image.
    struct Case { const char *what; qsizetype keep; bool recordIntact; } cases[] = {
        {"inside the record", recordSize / 2, false},
        {"before the first length", recordSize + 2, true},
        {"inside the second image", full.size() - 3, true},
    };
    for (const Case &c : cases) {
        TSoftDistribution back;
        QString error;
        EXPECT_FALSE(back.LoadFromBytes(full.left(c.keep), &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
        // AdminUpdateFile keeps its default in every case, even when the record was cut.
        EXPECT_EQ(back.AdminUpdateFile, d.AdminUpdateFile);
        if (c.recordIntact) {
            EXPECT_EQ(back.UserRegType, 2) << c.what;
        }
    }
    TSoftDistribution missing;
    QString error;
    EXPECT_FALSE(missing.LoadFromFile("/nonexistent/Distribution.dst", &error));
    // The error names the file that could not be read.
    EXPECT_TRUE(error.contains("Distribution.dst"));
}
