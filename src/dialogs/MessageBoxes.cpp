#include "MessageBoxes.h"

#include "foundation/ToolsUtils.h"

#include <QMessageBox>

namespace {
// Owners are passed as QWidget pointers (or null).
QWidget *ownerWidget(void *owner) { return static_cast<QWidget *>(owner); }

void showInfoBox(void *owner, const QString &text)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("信息"), text, QMessageBox::Ok, ownerWidget(owner));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool askYesNoBox(void *owner, const QString &text)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("询问"), text, QMessageBox::Yes | QMessageBox::No,
                    ownerWidget(owner));
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}
} // namespace

void InstallMessageBoxHooks()
{
    SetDialogHooks(&showInfoBox, &askYesNoBox);
}
