#pragma once
// The desk's application object. Every event passes through notify(); an exception
// that a handler lets escape stops there: it is written to the debug log as
// "Application Error: %s" and shown to the user once (a text already shown is only
// logged), from the event loop and never from inside the failing handler. No exception
// crosses the event loop.
#include <QApplication>
#include <QSet>

class TDeskApplication : public QApplication
{
    Q_OBJECT
public:
    TDeskApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    // Logs an error that reached the top and shows it unless that text was shown before.
    void ReportError(const QString &message);
    // Texts shown so far (a test reads them).
    const QSet<QString> &ShownErrors() const { return m_shown; }
    // False: errors are logged only (the screenshot mode has no one to read a box).
    void SetShowErrors(bool show) { m_showErrors = show; }

private:
    QSet<QString> m_shown;
    bool m_showErrors = true;
};
