#pragma once
// A read-only view of HTML that comes from outside the program (news descriptions, the
// operator's statement): it never loads a resource (no pictures, style sheets or files,
// neither remote nor local) and never follows a link itself; a click on a web link
// (http or https) opens it in the system browser through OpenUrl, other links do nothing.
#include <QTextBrowser>

class TSafeTextBrowser : public QTextBrowser
{
    Q_OBJECT
public:
    explicit TSafeTextBrowser(QWidget *parent = nullptr);
    // Shows outside HTML. <link> elements go first: they load nothing here, and Qt's
    // reader, which does not know them as empty, would hide everything after one.
    // Nesting deeper than Qt's layout can take is flattened (LimitHtmlNesting).
    void ShowHtml(const QString &html);
    QVariant loadResource(int type, const QUrl &name) override;
    // Resources that were asked for and refused (for tests).
    int RefusedResources() const { return m_refused; }
    // What a click on a link does: opens web links; false for anything else.
    static bool FollowLink(const QUrl &link);

private:
    int m_refused = 0;
};
