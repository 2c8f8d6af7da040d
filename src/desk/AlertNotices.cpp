/*
 * Turns each Fired signal of the price alerts into a log line, a sound, a desktop notice and the
 * Noticed signal, in that order. The notice text joins the product's name (or the raw symbol when
 * the product is unknown), the bid or ask side, the direction, and the level and fired price at
 * the product's digits, then the trimmed note on its own line. The sound goes through the
 * PlaySound hook when one is set, else through a QSoundEffect made on first use. The counter
 * counts each attempt to play.
 */
#include "AlertNotices.h"

#include "DeskTexts.h"
#include "app/AppDM.h"
#include "dialogs/BaseDlgEx.h"
#include "foundation/Log.h"
#include "foundation/ToolsUtils.h"
#include "trading/PriceAlerts.h"

#include <QApplication>
#include <QFileInfo>
#include <QSoundEffect>
#include <QSystemTrayIcon>
#include <QUrl>

TTrayNotifier::TTrayNotifier() = default;
TTrayNotifier::~TTrayNotifier() = default;

void TTrayNotifier::Notify(const QString &title, const QString &text)
{
    // Without a tray the notice is only logged and no icon is ever made.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        WriteLog(QStringLiteral("alert notice (no system tray): ") + text);
        return;
    }
    if (!m_tray) {
        // The icon is made on the first notice and kept, then shown again before each message.
        m_tray = std::make_unique<QSystemTrayIcon>(QApplication::windowIcon());
        m_tray->setToolTip(QApplication::applicationName());
    }
    m_tray->show();
    m_tray->showMessage(title, text, QSystemTrayIcon::Information, TAlertNotices::kNoticeMs);
}

TAlertNotices::TAlertNotices(TAppDM &dm, TPriceAlerts &alerts, QObject *parent)
    : QObject(parent)
    , m_dm(dm)
    , m_notifier(std::make_unique<TTrayNotifier>())
{
    connect(&alerts, &TPriceAlerts::Fired, this, &TAlertNotices::fired);
}

TAlertNotices::~TAlertNotices() = default;

void TAlertNotices::SetNotifier(std::unique_ptr<TAlertNotifier> notifier)
{
    m_notifier = std::move(notifier);
}

QString TAlertNotices::SoundFile() const
{
    return m_dm.Folders().DataFile(QStringLiteral("alert.wav"));
}

QString TAlertNotices::NoticeText(const TPriceAlert &alert) const
{
    const TProductItem *p = m_dm.Products.FindProduct(alert.Symbol);
    const int digits = DigitsOf(p);
    const bool bid = alert.Price == TAlertPrice::Bid;
    const QString kind = m_dm.Resources.GetText(QString(), bid ? QStringLiteral("Bid") : QStringLiteral("Ask"),
                                                bid ? QStringLiteral("卖价") : QStringLiteral("买价"));
    const QString direction = DeskText(m_dm, alert.Direction == TAlertDirection::Above ? "AlertAbove" : "AlertBelow");
    QString text = FillPlaceholders(DeskText(m_dm, "AlertNoticeText"),
                                    {p ? p->sName : alert.Symbol, kind, direction, FormatPrice(digits, false, QString(), alert.Level),
                                     FormatPrice(digits, false, QString(), alert.FiredPrice)});
    // A note of only blanks adds nothing; any other note is appended trimmed.
    if (!alert.Note.trimmed().isEmpty())
        text += QLatin1Char('\n') + alert.Note.trimmed();
    return text;
}

void TAlertNotices::fired(const TPriceAlert &alert)
{
    const QString text = NoticeText(alert);
    WriteLog(QStringLiteral("price alert fired: ") + text);
    play(SoundFile());
    // SetNotifier may have passed an empty pointer, in which case the notice is skipped but the
    // signal is still sent.
    if (m_notifier)
        m_notifier->Notify(DeskText(m_dm, "AlertNoticeTitle"), text);
    emit Noticed(text);
}

void TAlertNotices::play(const QString &file)
{
    // Counted before the hook and the file check, so a missing sound file still counts as played.
    ++m_sounds;
    if (PlaySound) {
        PlaySound(file);
        return;
    }
    // A missing file plays nothing, and no effect object is made for it.
    if (!QFileInfo::exists(file))
        return;
    // Played without waiting; where there is no sound output nothing is heard.
    if (!m_sound) {
        // Parented to this object, so it is freed along with it; its source is set only here, when
        // it is made.
        m_sound = new QSoundEffect(this);
        m_sound->setObjectName(QStringLiteral("AlertSound"));
        m_sound->setSource(QUrl::fromLocalFile(file));
    }
    m_sound->play();
}
