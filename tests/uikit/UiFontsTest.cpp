/*
 * Checks that the UI's named font families map to faces installed on the test machine: unknown
 * names pass through unchanged, and for one font the face Qt really resolves is checked as well.
 * Also checks that a label drawn in a mapped font is saved as a non-empty screen picture.
 */
#include "support/Screens.h"
#include "uikit/UiFonts.h"

#include <QFileInfo>
#include <QFontInfo>
#include <QLabel>
#include <gtest/gtest.h>

TEST(UiFonts, NamedFamiliesMapToInstalledOnes)
{
    struct Case { const char *named; const char *installed; };
    const Case cases[] = {{"宋体", "Noto Sans CJK SC"}, {"Tahoma", "DejaVu Sans"},
                          {"Courier New", "DejaVu Sans Mono"}, {"Some Other", "Some Other"}};
    for (const auto &c : cases)
        EXPECT_EQ(UiFontFamily(QString::fromUtf8(c.named)), QString::fromUtf8(c.installed)) << c.named;
    const QFont font = UiFont(QStringLiteral("宋体"), 12, true);
    EXPECT_EQ(font.pointSize(), 12);
    EXPECT_TRUE(font.bold());
    // The mapped family is really there: the resolved face is the one asked for.
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Noto Sans CJK SC"));
}

TEST(UiFonts, ScreensAreSavedUnderTheBuildFolder)
{
    QLabel label(QStringLiteral("账户 DM000001"));
    label.setFont(UiFont(QStringLiteral("宋体"), 12));
    label.resize(200, 30);
    const QString file = testsupport::saveScreen(&label, QStringLiteral("uikit_font_label"));
    ASSERT_FALSE(file.isEmpty());
    EXPECT_TRUE(QFileInfo(file).size() > 0);
}
