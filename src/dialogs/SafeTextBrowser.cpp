#include "SafeTextBrowser.h"

#include "foundation/ToolsUtils.h"

TSafeTextBrowser::TSafeTextBrowser(QWidget *parent)
    : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl &link) { FollowLink(link); });
}

QVariant TSafeTextBrowser::loadResource(int, const QUrl &)
{
    ++m_refused;
    return {};
}

bool TSafeTextBrowser::FollowLink(const QUrl &link)
{
    const QString address = QString::fromLatin1(link.toEncoded());
    return IsWebAddress(address) && OpenUrl(address);
}
