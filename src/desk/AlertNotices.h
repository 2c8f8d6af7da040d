#pragma once
// What a fired price alert raises beyond its line in the alerts window: a sound of the
// desk's own (alert.wav beside the program) and a desktop notice. The notice goes through
// a small notifier, the system tray's by default; tests put their own in its place.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QSoundEffect;
class QSystemTrayIcon;
class TAppDM;
class TPriceAlerts;
struct TPriceAlert;

class TAlertNotifier
{
public:
    virtual ~TAlertNotifier() = default;
    virtual void Notify(const QString &title, const QString &text) = 0;
};

// The system tray's balloon. The tray icon is shown from the first notice on; where the
// platform has no tray the notice is only logged.
class TTrayNotifier : public TAlertNotifier
{
public:
    TTrayNotifier();
    ~TTrayNotifier() override;
    void Notify(const QString &title, const QString &text) override;

private:
    std::unique_ptr<QSystemTrayIcon> m_tray;
};

class TAlertNotices : public QObject
{
    Q_OBJECT
public:
    static constexpr int kNoticeMs = 10000;

    TAlertNotices(TAppDM &dm, TPriceAlerts &alerts, QObject *parent = nullptr);
    ~TAlertNotices() override;

    // Replaces the notifier (the tray's until then).
    void SetNotifier(std::unique_ptr<TAlertNotifier> notifier);
    // Plays a sound file; unset: through Qt Multimedia, without waiting.
    std::function<void(const QString &file)> PlaySound;
    int SoundsPlayed() const { return m_sounds; }

    // "EUR/USD Bid above 1.10250, now 1.10251" and the note on a line of its own.
    QString NoticeText(const TPriceAlert &alert) const;
    // The sound file (alert.wav in the program's data folder).
    QString SoundFile() const;

signals:
    // An alert fired; text as in the notice (the window puts it in the status line).
    void Noticed(const QString &text);

private:
    void fired(const TPriceAlert &alert);
    void play(const QString &file);

    TAppDM &m_dm;
    std::unique_ptr<TAlertNotifier> m_notifier;
    QSoundEffect *m_sound = nullptr;
    int m_sounds = 0;
};
