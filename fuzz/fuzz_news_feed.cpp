// The news feed's decoders of outside input: an RSS document of any bytes, and each
// item's title and publication date through the headline and date rules.
// Input: the document.
#include "market/NewsFeed.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray document(reinterpret_cast<const char *>(data), qsizetype(size));
    std::vector<TNewsFeedItem> items;
    QString error;
    const bool ok = TMarketNewsFeed::ParseDocument(document, items, &error);
    if (int(items.size()) > TMarketNewsFeed::kMaxItems || (!ok && !items.empty()))
        std::abort();
    for (const TNewsFeedItem &item : items) {
        if (item.Title.size() > TMarketNewsFeed::kMaxTitleChars || item.Description.size() > TMarketNewsFeed::kMaxDescriptionChars)
            std::abort();
        (void)NewsHeadline(item.Title);
        (void)NewsPublicationDate(item.PubDate);
    }
    // The date rules on the raw text as well.
    (void)NewsPublicationDate(QString::fromUtf8(document.left(200)));
    (void)NewsHeadline(QString::fromUtf8(document.left(200)));
    return 0;
}
