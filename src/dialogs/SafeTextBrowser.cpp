/*
 * Keeps outside HTML inert: ShowHtml strips <link> elements and flattens nesting before setHtml,
 * loadResource refuses every resource, and clicks reach only FollowLink because the constructor
 * switches off the browser's own link handling.
 */
#include "SafeTextBrowser.h"

#include "foundation/HtmlNesting.h"
#include "foundation/ToolsUtils.h"

#include <QImage>
#include <QRegularExpression>
#include <QTextDocument>

TSafeTextBrowser::TSafeTextBrowser(QWidget *parent)
    : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl &link) { FollowLink(link); });
}

void TSafeTextBrowser::ShowHtml(const QString &html)
{
    static const QRegularExpression linkElement(QStringLiteral("<link\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    QString shown = html;
    setHtml(LimitHtmlNesting(shown.remove(linkElement)));
}

QVariant TSafeTextBrowser::loadResource(int type, const QUrl &)
{
    // Counted before the type check, so refused style sheets and other kinds are counted too, not
    // only pictures.
    ++m_refused;
    if (type != QTextDocument::ImageResource)
        return {};
    // A refused picture is drawn as nothing rather than as Qt's broken-picture sign.
    QImage none(1, 1, QImage::Format_ARGB32);
    none.fill(Qt::transparent);
    return none;
}

bool TSafeTextBrowser::FollowLink(const QUrl &link)
{
    const QString address = QString::fromLatin1(link.toEncoded());
    return IsWebAddress(address) && OpenUrl(address);
}
