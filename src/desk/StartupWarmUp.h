#pragma once
// Work of the desk's start that does not depend on the login, done ahead so that it
// overlaps other work:
// - on worker threads as the program starts: the font configuration (the system's font
//   configuration files are parsed once per process, several milliseconds, before the
//   first text can be measured) and the login dialog's background picture; the GUI
//   thread waits for each where it needs it;
// - on the GUI thread, one small step per turn of the event loop while the login runs
//   (its network waits, or the dialog waiting for its user): the fonts the main window
//   uses are loaded and the tool strip's pictures drawn, so creating the main window
//   later finds them ready. Nothing the user sees changes; what is not done in time is
//   simply done when needed.
#include <QImage>
#include <QString>

#include <deque>
#include <functional>
#include <future>
#include <memory>

class QTimer;

class TStartupWarmUp
{
public:
    // Starts loading the font configuration.
    TStartupWarmUp();
    // Waits for what is still running.
    ~TStartupWarmUp();
    TStartupWarmUp(const TStartupWarmUp &) = delete;
    TStartupWarmUp &operator=(const TStartupWarmUp &) = delete;

    // Returns once the font configuration is loaded; call before the first text is laid
    // out, so the GUI thread does not load a second one alongside.
    void WaitForFonts();

    // Starts reading the picture of file (once the application object exists: the
    // reader looks for image plugins where the application says).
    void PreloadPicture(const QString &file);

    // The picture of file when it is the one being read (null image when it could not be
    // read); otherwise reads file now. Each preloaded picture is handed out once.
    static QImage Picture(const QString &file);

    // Starts the GUI thread's steps (the application object must exist); StopIdleWork
    // drops those not done yet.
    void StartIdleWork();
    void StopIdleWork();
    // Steps not done yet.
    int PendingIdleSteps() const { return int(m_steps.size()); }

private:
    std::future<void> m_fonts;
    std::deque<std::function<void()>> m_steps;
    std::unique_ptr<QTimer> m_idle;
};
