/*
 * Supplies the two message boxes that the foundation's ShowInfo and AskYesNo reach through hooks.
 * InstallMessageBoxHooks stores the text source and registers both functions. Titles and button
 * captions come from that source by key, with the built-in Chinese defaults when no source is
 * installed.
 */
#include "MessageBoxes.h"

#include "foundation/SYSResources.h"
#include "foundation/ToolsUtils.h"

#include <QAbstractButton>
#include <QMessageBox>

namespace {
// Owners are passed as QWidget pointers (or null).
QWidget *ownerWidget(void *owner) { return static_cast<QWidget *>(owner); }

// Not owned; it stays null until InstallMessageBoxHooks is called.
TSYSResources *boxTexts = nullptr;

QString boxText(const char *key, const char *defaultText)
{
    const QString fallback = QString::fromUtf8(defaultText);
    return boxTexts ? boxTexts->GetText(QString(), QLatin1String(key), fallback) : fallback;
}

void showInfoBox(void *owner, const QString &text)
{
    QMessageBox box(QMessageBox::Information, boxText("InfoTitle", "信息"), text, QMessageBox::Ok, ownerWidget(owner));
    // Message text is shown as it stands, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.button(QMessageBox::Ok)->setText(boxText("BtnOK", "确定"));
    box.exec();
}

bool askYesNoBox(void *owner, const QString &text)
{
    QMessageBox box(QMessageBox::Question, boxText("AskTitle", "询问"), text, QMessageBox::Yes | QMessageBox::No,
                    ownerWidget(owner));
    box.setTextFormat(Qt::PlainText);
    // No is the default button, so Enter alone does not confirm.
    box.setDefaultButton(QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(boxText("BtnYes", "是(&Y)"));
    box.button(QMessageBox::No)->setText(boxText("BtnNo", "否(&N)"));
    // Escape or closing the box is not Yes and gives false.
    return box.exec() == QMessageBox::Yes;
}
} // namespace

void InstallMessageBoxHooks(TSYSResources *texts)
{
    boxTexts = texts;
    SetDialogHooks(&showInfoBox, &askYesNoBox);
}
