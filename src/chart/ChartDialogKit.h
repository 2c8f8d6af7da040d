#pragma once
// Small pieces the chart's dialogs share: their common window settings, a red message
// line, a push button placed at a fixed spot, and a localized text with its built-in default.
#include <QRect>
#include <QString>

class QDialog;
class QLabel;
class QPushButton;
class QWidget;
class TSYSResources;

namespace vantrel::chart {

// Names the dialog and gives it the chart dialogs' font (宋体 9) and no help button.
void PrepareDialog(QDialog *dialog, const char *objectName);
// An empty label for refused input, in red.
QLabel *NewMessageLabel(QWidget *parent, const QRect &geometry);
QPushButton *NewButton(QWidget *parent, const char *objectName, const char *caption, const QRect &geometry);
// The text of a key in a group, or the default (UTF-8) without texts.
QString LocalText(TSYSResources *texts, const QString &group, const char *key, const char *defaultText);

} // namespace vantrel::chart
