/*
 * Wraps event delivery so that an exception escaping any handler is caught in notify() and logged.
 * Unless the same text was already shown, or showing is switched off, it is also displayed once in
 * a non-modal warning box queued on the event loop.
 */
#include "DeskApplication.h"

#include "foundation/Log.h"

#include <QMessageBox>
#include <QTimer>
#include <exception>

TDeskApplication::TDeskApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

bool TDeskApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        ReportError(QString::fromUtf8(e.what()));
    } catch (...) {
        ReportError(QStringLiteral("unknown exception"));
    }
    // A caught exception is reported and the event counts as not handled.
    return false;
}

void TDeskApplication::ReportError(const QString &message)
{
    WriteLog(QStringLiteral("Application Error: %1").arg(message));
    if (!m_showErrors || m_shown.contains(message))
        return;
    m_shown.insert(message);
    // Shown from the event loop, without blocking whatever raised it.
    QTimer::singleShot(0, this, [message] {
        auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Application Error"), message, QMessageBox::Ok);
        box->setObjectName(QStringLiteral("ApplicationErrorBox"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setTextFormat(Qt::PlainText);
        box->open();
    });
}
