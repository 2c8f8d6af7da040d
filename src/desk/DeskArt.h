#pragma once
// The desk's own pictures and sounds, drawn and synthesized here: the application icon,
// the login dialog's background picture and close button, the pictures of the main
// window's tool strip, the warning sound of the login dialog and the price alerts'
// sound. vantrel-art writes the files the program finds beside it (qrv.ico, login.png,
// fengxian.wav, alert.wav); the icon and the close button are also built in.
#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QString>
#include <QStringList>

namespace DeskArt {

// The application icon at one size (square).
QImage AppIcon(int size);
// The application icon at the sizes a window system asks for.
QIcon AppIconSet();
// The login dialog's background (516 x 324): a banner in the top 120 pixels, a light
// form area below.
QImage LoginPicture();
// The login dialog's 17 x 17 close button.
QImage CloseButton();
// A picture of the main window's tool strip by action name (actCrossHair, actZoomIn, ...);
// an empty icon for names it does not know. Each is drawn once (GUI thread only).
QIcon ToolIcon(const QString &actionName);
// The names ToolIcon knows.
QStringList ToolIconNames();
// The warning sound: a short falling two-tone chime as a 16-bit mono PCM wave file.
QByteArray WarningSound();
// The price alerts' sound: a short rising three-tone chime, as a wave file like the above.
QByteArray AlertSound();
// Writes qrv.ico, login.png, fengxian.wav and alert.wav into a folder; false (error says which)
// when one cannot be written.
bool WriteFiles(const QString &dir, QString *error = nullptr);

} // namespace DeskArt
