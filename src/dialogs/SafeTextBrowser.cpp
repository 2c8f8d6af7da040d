#include "SafeTextBrowser.h"

#include "foundation/ToolsUtils.h"

#include <QImage>
#include <QTextDocument>

TSafeTextBrowser::TSafeTextBrowser(QWidget *parent)
    : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl &link) { FollowLink(link); });
}

QVariant TSafeTextBrowser::loadResource(int type, const QUrl &)
{
    ++m_refused;
    // A picture that is not loaded takes no room (rather than a broken-picture sign).
    if (type == QTextDocument::ImageResource) {
        QImage nothing(1, 1, QImage::Format_ARGB32);
        nothing.fill(Qt::transparent);
        return nothing;
    }
    return {};
}

bool TSafeTextBrowser::FollowLink(const QUrl &link)
{
    const QString address = QString::fromLatin1(link.toEncoded());
    return IsWebAddress(address) && OpenUrl(address);
}
