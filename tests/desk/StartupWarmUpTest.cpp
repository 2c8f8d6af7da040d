// The work done ahead at the desk's start: the picture read on a worker thread, and the
// steps run on the GUI thread while the event loop turns.
#include "desk/DeskArt.h"
#include "desk/StartupWarmUp.h"
#include "support/TestSupport.h"

#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
QString writePicture(const QString &name, const QSize &size, const QColor &colour, const char *format = "PNG")
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const QString file = testsupport::tempDir() + QLatin1Char('/') + name;
    return image.save(file, format) ? file : QString();
}

// Turns the event loop until done() or two seconds have passed.
bool turnUntil(const std::function<bool()> &done)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}
} // namespace

TEST(StartupWarmUp, APreloadedPictureIsHandedOutOnceOthersAreReadWhenAsked)
{
    const QString red = writePicture("red.png", {40, 30}, Qt::red);
    const QString blue = writePicture("blue.png", {20, 10}, Qt::blue);
    ASSERT_FALSE(red.isEmpty());
    ASSERT_FALSE(blue.isEmpty());
    TStartupWarmUp warmUp;
    warmUp.WaitForFonts();
    warmUp.PreloadPicture(red);
    // Another file is read on the spot; the preloaded one stays for its owner.
    EXPECT_EQ(TStartupWarmUp::Picture(blue).size(), QSize(20, 10));
    const QImage first = TStartupWarmUp::Picture(red);
    EXPECT_EQ(first.size(), QSize(40, 30));
    EXPECT_EQ(QColor(first.pixel(5, 5)), QColor(Qt::red));
    // The file changed after it was handed out: it is read anew.
    ASSERT_TRUE(QFile::remove(red));
    EXPECT_TRUE(TStartupWarmUp::Picture(red).isNull()) << "a missing file gives no picture";
    // A preload of a file that cannot be read gives no picture either.
    warmUp.PreloadPicture(red);
    EXPECT_TRUE(TStartupWarmUp::Picture(red).isNull());
    // A picture named .png that is something else is read by its contents.
    const QString jpeg = writePicture("photo.png", {16, 12}, Qt::green, "JPEG");
    ASSERT_FALSE(jpeg.isEmpty());
    warmUp.PreloadPicture(jpeg);
    EXPECT_EQ(TStartupWarmUp::Picture(jpeg).size(), QSize(16, 12));
    EXPECT_EQ(TStartupWarmUp::Picture(jpeg).size(), QSize(16, 12)) << "read on the spot the second time";
}

TEST(StartupWarmUp, StepsRunWhileTheEventLoopTurnsAndEachToolPictureIsDrawnOnce)
{
    TStartupWarmUp warmUp;
    warmUp.WaitForFonts();
    warmUp.StartIdleWork();
    const int steps = warmUp.PendingIdleSteps();
    ASSERT_GT(steps, int(DeskArt::ToolIconNames().size())) << "fonts and every tool picture";
    EXPECT_TRUE(turnUntil([&] { return warmUp.PendingIdleSteps() == 0; }));
    // The tool pictures are drawn once: the main window gets the same icon.
    const QIcon zoom = DeskArt::ToolIcon("actZoomIn");
    EXPECT_FALSE(zoom.isNull());
    EXPECT_EQ(DeskArt::ToolIcon("actZoomIn").cacheKey(), zoom.cacheKey());
    EXPECT_TRUE(DeskArt::ToolIcon("noSuchAction").isNull());

}
