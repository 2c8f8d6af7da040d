#pragma once
// The detail window of a news headline: a white header strip with the time and title
// (plain text) over the item's description. The description is HTML from outside: it is
// shown with links off and without loading anything (no pictures, style sheets or files,
// neither remote nor local); a click on a web link opens it in the system browser, and a
// double-click on the text hides the window. Closing only hides it.
#include "dialogs/SafeTextBrowser.h"

#include <QWidget>

class QLabel;

class TFormNewsDetail : public QWidget
{
    Q_OBJECT
public:
    explicit TFormNewsDetail(QWidget *parent = nullptr);

    // "%s  %s": the time and the title, as plain text; the description as HTML.
    void ShowNews(const QString &time, const QString &title, const QString &descriptionHtml);
    QString HeaderText() const;
    TSafeTextBrowser *Viewer() const { return m_viewer; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *m_header = nullptr;
    TSafeTextBrowser *m_viewer = nullptr;
};
