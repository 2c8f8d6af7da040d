#pragma once
// Widget tests save what they show as PNG under build/screens, so a person can look at
// each window after a run. Header-only: only executables that link QtWidgets include it.
#include <QDir>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace testsupport {

// The folder build/screens (created on first use).
inline QString screensDir()
{
    const QString dir = QStringLiteral(VANTREL_BIN_DIR "/../screens");
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}

// Renders the widget as it is now (it need not be visible on a screen) and writes
// build/screens/NAME.png; returns the file written, or an empty text on failure.
inline QString saveScreen(QWidget *widget, const QString &name)
{
    if (!widget)
        return {};
    if (!widget->testAttribute(Qt::WA_WState_Polished))
        widget->ensurePolished();
    const QString file = screensDir() + QLatin1Char('/') + name + QStringLiteral(".png");
    return widget->grab().save(file, "PNG") ? file : QString();
}

} // namespace testsupport
