/*
 * Runs start-up work ahead of need. The font configuration and one picture load through
 * std::async, and the GUI thread later blocks on their futures, while a zero-interval timer runs
 * one queued lambda per event-loop turn. The single preloaded picture sits in file-level state
 * under a mutex, so the static Picture can hand it out exactly once.
 */
#include "StartupWarmUp.h"

#include "DeskArt.h"
#include "uikit/UiFonts.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImageReader>
#include <QMutex>
#include <QTimer>

#include "platform/Platform.h"

namespace {
// The one picture read ahead, and the file it is for.
QMutex pictureLock;
QString preloadedFile;
std::shared_future<QImage> preloaded;

QImage readPicture(const QString &file)
{
    QImageReader reader(file);
    return reader.read();
}
} // namespace

TStartupWarmUp::TStartupWarmUp()
{
    // The worker starts in the constructor. WaitForFonts, or the destructor through it, joins the
    // worker and rethrows any exception it threw.
    m_fonts = std::async(std::launch::async, [] { vantrel::platform::WarmUpFontConfiguration(); });
}

void TStartupWarmUp::PreloadPicture(const QString &file)
{
    QMutexLocker lock(&pictureLock);
    // An earlier read that is still running is waited for before its future is replaced, so only
    // one picture is pending at a time.
    if (preloaded.valid())
        preloaded.wait();
    preloadedFile = file;
    preloaded = std::async(std::launch::async, [file] { return readPicture(file); }).share();
}

TStartupWarmUp::~TStartupWarmUp()
{
    // The timer is destroyed first, so its lambda, which captures this, cannot run again.
    StopIdleWork();
    WaitForFonts();
    QMutexLocker lock(&pictureLock);
    if (preloaded.valid())
        preloaded.wait();
    preloaded = {};
    preloadedFile.clear();
}

void TStartupWarmUp::WaitForFonts()
{
    if (m_fonts.valid())
        m_fonts.get();
}

QImage TStartupWarmUp::Picture(const QString &file)
{
    std::shared_future<QImage> pending;
    {
        QMutexLocker lock(&pictureLock);
        // Any other file is read synchronously, and the pending preload stays for its own file.
        if (preloaded.valid() && preloadedFile == file) {
            pending = preloaded;
            preloaded = {};
            preloadedFile.clear();
        }
    }
    // The read is awaited outside the lock, so a PreloadPicture call is not blocked during it.
    return pending.valid() ? pending.get() : readPicture(file);
}

void TStartupWarmUp::StartIdleWork()
{
    StopIdleWork();
    // The families of the main window (its grids, tiles and charts) and the application's
    // own, plain and bold: the first measurement loads the face, its Chinese fallback and
    // their shaping tables.
    QList<QFont> fonts;
    // Three families, each plain and bold, make six font steps, followed by one step per tool
    // icon.
    for (const QString &family : {UiFontFamily(QStringLiteral("宋体")), UiFontFamily(QStringLiteral("Tahoma")),
                                  QApplication::font().family()})
        for (bool bold : {false, true}) {
            QFont font = QApplication::font();
            font.setFamily(family);
            font.setBold(bold);
            fonts << font;
        }
    for (const QFont &font : fonts)
        m_steps.emplace_back([font] {
            QFontMetrics(font).horizontalAdvance(QStringLiteral("持仓订单 EURUSD 1.08765"));
        });
    for (const QString &name : DeskArt::ToolIconNames())
        m_steps.emplace_back([name] { DeskArt::ToolIcon(name); });
    m_idle = std::make_unique<QTimer>();
    m_idle->setInterval(0);
    QObject::connect(m_idle.get(), &QTimer::timeout, [this] {
        if (m_steps.empty()) {
            m_idle->stop();
            return;
        }
        // The step is moved out and popped before it runs.
        const std::function<void()> step = std::move(m_steps.front());
        m_steps.pop_front();
        step();
    });
    m_idle->start();
}

void TStartupWarmUp::StopIdleWork()
{
    m_idle.reset();
    m_steps.clear();
}
