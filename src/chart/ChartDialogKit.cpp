/*
 * Helpers the chart dialogs call while building themselves. Each new widget is created with the
 * given parent, which then owns and deletes it.
 */
#include "ChartDialogKit.h"

#include "foundation/SYSResources.h"
#include "uikit/UiFonts.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>

namespace vantrel::chart {

void PrepareDialog(QDialog *dialog, const char *objectName)
{
    dialog->setObjectName(QLatin1String(objectName));
    dialog->setFont(UiFont(QStringLiteral("宋体"), 9));
    // Only the help-button hint is cleared; the dialog's other window flags stay.
    dialog->setWindowFlags(dialog->windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

QLabel *NewMessageLabel(QWidget *parent, const QRect &geometry)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("lbMessage"));
    label->setStyleSheet(QStringLiteral("color: red"));
    label->setGeometry(geometry);
    return label;
}

QPushButton *NewButton(QWidget *parent, const char *objectName, const char *caption, const QRect &geometry)
{
    // The caption is read as UTF-8 and the object name as Latin-1.
    auto *button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setObjectName(QLatin1String(objectName));
    button->setGeometry(geometry);
    return button;
}

QString LocalText(TSYSResources *texts, const QString &group, const char *key, const char *defaultText)
{
    const QString fallback = QString::fromUtf8(defaultText);
    // With texts, the built-in default is also what GetText falls back to for a missing key.
    return texts ? texts->GetText(group, QLatin1String(key), fallback) : fallback;
}

} // namespace vantrel::chart
