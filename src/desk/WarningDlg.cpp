/*
 * Builds a dialog with a coloured heading over a read-only text browser. The browser shows a
 * placeholder line until Initialize() loads confirm.rtf from the data folder into its document.
 */
#include "WarningDlg.h"

#include "RtfReader.h"
#include "app/AppDM.h"
#include "foundation/Log.h"
#include "foundation/ToolsUtils.h"

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>

TfrmWarningDlg::TfrmWarningDlg(TAppDM &controller, QWidget *parent)
    : TfrmBaseDlgEx(controller, parent)
{
    setObjectName(QStringLiteral("TfrmWarningDlg"));
    setWindowTitle(QStringLiteral("文本内容"));
    resize(627, 472);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *heading = new QLabel(QStringLiteral("请认真阅读以下文字"), this);
    heading->setObjectName(QStringLiteral("lblTitle"));
    heading->setTextFormat(Qt::PlainText);
    heading->setContentsMargins(12, 8, 12, 8);
    heading->setAutoFillBackground(true);
    QPalette p = heading->palette();
    p.setColor(QPalette::Window, QColor(28, 74, 140));
    p.setColor(QPalette::WindowText, Qt::white);
    heading->setPalette(p);
    QFont f = heading->font();
    f.setBold(true);
    heading->setFont(f);
    layout->addWidget(heading);
    m_content = new QTextBrowser(this);
    m_content->setObjectName(QStringLiteral("edtContent"));
    // Links in the agreement are not followed, either inside the browser or outside it.
    m_content->setOpenLinks(false);
    m_content->setOpenExternalLinks(false);
    m_content->document()->setDocumentMargin(12);
    m_content->setPlainText(QStringLiteral("入市协议"));
    layout->addWidget(m_content, 1);
    FinishCreation();
    // Centres the dialog on the primary screen's available area using the size set above; with no
    // primary screen the position is left alone.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TfrmWarningDlg::Initialize()
{
    QFile file(Controller().Folders().DataFile(QStringLiteral("confirm.rtf")));
    // A missing file is not logged, and the placeholder stays.
    if (!file.exists())
        return;
    QString error;
    // At most 4 MiB are read. When opening fails, the error text is still empty, so the log takes
    // the file's own error string. A failed parse logs ReadRtf's reason when it gives one.
    if (!file.open(QIODevice::ReadOnly) || !ReadRtf(file.read(4 * 1024 * 1024), *m_content->document(), &error))
        WriteLog(QStringLiteral("TfrmWarningDlg: confirm.rtf not shown: ") + (error.isEmpty() ? file.errorString() : error));
}
