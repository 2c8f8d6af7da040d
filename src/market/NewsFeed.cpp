/*
 * Fetches an RSS news document over HTTP and turns it into a list of headline items, and turns an
 * item's headline and date text into the forms the news grid uses. Start or the periodic timer
 * calls Fetch, which sends one request at a time and keeps it in m_reply. onReadyRead collects the
 * body in m_body up to a size bound, and onFinished checks the outcome and parses the body with
 * ParseDocument. finish is the single exit for both success and failure. It swaps in the new list
 * or keeps the old one, updates the counters and error text, and calls OnFetched.
 */
#include "NewsFeed.h"

#include "foundation/Log.h"
#include "foundation/ToolsUtils.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>
#include <QXmlStreamReader>

// ------------------------------------------------------------------ headline and date

QString NewsHeadline(const QString &title)
{
    // The news agency's mark: "DJ US stocks rise", "*DJ: ..." lose it; "ADJUSTS RATES",
    // "DJIA closes higher" and a DJ from the fifth character on keep their text.
    const qsizetype at = title.indexOf(QLatin1String("DJ"));
    // The mark only counts within the first four characters. For "DJ US stocks rise", at is 0,
    // nothing precedes it and a blank follows, so the result is "US stocks rise".
    if (at >= 0 && at < 4) {
        bool leading = true;
        // Any letter or digit before the mark, as the A in "ADJUSTS", means it is part of a word
        // and stays.
        for (qsizetype i = 0; i < at && leading; ++i)
            leading = !title[i].isLetterOrNumber();
        const qsizetype after = at + 2;
        // A letter right after the mark, as in "DJIA", keeps the text whole; a mark that ends the
        // title counts as separated.
        const bool separated = after >= title.size() || !title[after].isLetterOrNumber();
        if (leading && separated)
            return title.mid(after).trimmed();
    }
    return title.trimmed();
}

namespace {
// The trimmed text before the first separator, taken out of source (which keeps the
// trimmed rest); without a separator the piece is empty and source stays.
QString takeBefore(QString &source, QChar separator)
{
    // Only the first separator splits, so the rest may hold further separators for the next call.
    const qsizetype at = source.indexOf(separator);
    if (at < 0)
        return {};
    const QString piece = source.left(at).trimmed();
    source = source.mid(at + 1).trimmed();
    return piece;
}

// A time of day as "4:30:00 PM", "4:30 PM", "16:30:00" or "16:30".
std::optional<QTime> timeOfDay(const QString &text)
{
    // Hours take one or two digits, minutes exactly two, seconds are optional, and an AM/PM suffix
    // may follow a blank or nothing.
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,2}):(\\d{2})(?::(\\d{2}))?\\s*([AaPp][Mm])?$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    int hour = m.captured(1).toInt();
    const int minute = m.captured(2).toInt();
    const int second = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
    const QString half = m.captured(4).toUpper();
    if (!half.isEmpty()) {
        // On a 12-hour clock only 1 to 12 is a real hour, so "0:30 PM" and "13:00 PM" give
        // nothing.
        if (hour < 1 || hour > 12)
            return std::nullopt;
        // 12 AM becomes 0 and 12 PM becomes 12 (12 % 12 + 12), while 4 PM becomes 16.
        hour = hour % 12 + (half == QLatin1String("PM") ? 12 : 0);
    }
    // QTime rejects out-of-range minutes and seconds, such as "16:75".
    const QTime time(hour, minute, second);
    if (!time.isValid())
        return std::nullopt;
    return time;
}
} // namespace

std::optional<double> NewsPublicationDate(const QString &written)
{
    QString text = written.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Feeds that follow the RSS standard write RFC 2822 dates; they show in local time.
    const QDateTime standard = QDateTime::fromString(text, Qt::RFC2822Date);
    // Only when the text is not RFC 2822 does the longer written form below get tried.
    if (standard.isValid())
        return ToDelphiDateTime(standard.toLocalTime());

    static const char *const months[] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};
    // Traced on "June 10, 2011 4:30:00 PM": this takes "June", the comma step takes "10", the next
    // blank step takes "2011", and "4:30:00 PM" remains for timeOfDay, giving 16:30:00.
    const QString monthName = takeBefore(text, QLatin1Char(' '));
    int month = 1;
    for (int i = 0; i < 12; ++i) {
        if (monthName.compare(QLatin1String(months[i]), Qt::CaseInsensitive) == 0) {
            month = i + 1;
            break;
        }
    }
    bool ok = false;
    int day = takeBefore(text, QLatin1Char(',')).toInt(&ok);
    if (!ok)
        day = 1;
    int year = takeBefore(text, QLatin1Char(' ')).toInt(&ok);
    if (!ok)
        year = 2011;
    const QDate date(year, month, day);
    const std::optional<QTime> time = timeOfDay(text.trimmed());
    // The fallbacks only cover missing pieces. An impossible day such as February 30, a year
    // outside 1900 to 9999 or an unreadable time still gives nothing.
    if (!date.isValid() || year < 1900 || year > 9999 || !time)
        return std::nullopt;
    return ToDelphiDateTime(QDateTime(date, *time));
}

// ------------------------------------------------------------------ parsing

bool TMarketNewsFeed::ParseDocument(const QByteArray &xml, std::vector<TNewsFeedItem> &items, QString *error)
{
    // The list is emptied first and again on any failure, so the caller never receives a
    // half-parsed document.
    items.clear();
    QXmlStreamReader reader(xml);
    const auto fail = [&](const QString &why) {
        items.clear();
        if (error)
            *error = why;
        return false;
    };
    if (!reader.readNextStartElement())
        return fail(reader.hasError() ? reader.errorString() : QStringLiteral("empty document"));
    const QStringView root = reader.name();
    // The root name is compared case-insensitively for RSS but exactly for RDF; only the local
    // name is compared, so a namespaced rdf:RDF matches.
    if (root.compare(QLatin1String("rss"), Qt::CaseInsensitive) != 0 && root != QLatin1String("RDF"))
        return fail(QStringLiteral("not an RSS document (root element %1)").arg(root.toString().left(40)));

    const auto cut = [](QString text, int max) {
        if (text.size() > max)
            text.truncate(max);
        return text;
    };
    // depth counts the open elements outside items, starting at 1 for the root. It reaches 0 only
    // when the root's end tag is read, which is how a complete document is told from one that
    // stops early.
    int depth = 1;
    while (depth > 0 && !reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement) {
            --depth;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        // An item's start tag does not raise depth, because the inner loop below reads up to and
        // including the item's end tag.
        if (reader.name() != QLatin1String("item")) {
            ++depth;
            continue;
        }
        // One item: its title, date and description, whatever else it holds.
        TNewsFeedItem item;
        // readNextStartElement returns false at the item's own end tag. Each child is either read
        // whole or skipped, so nested markup inside an unknown child is never taken for an item.
        while (reader.readNextStartElement()) {
            const QStringView name = reader.name();
            if (name == QLatin1String("title"))
                item.Title = cut(reader.readElementText(QXmlStreamReader::IncludeChildElements), kMaxTitleChars);
            else if (name == QLatin1String("pubDate") || name == QLatin1String("date"))
                item.PubDate = cut(reader.readElementText(QXmlStreamReader::IncludeChildElements), 100);
            else if (name == QLatin1String("description"))
                item.Description = cut(reader.readElementText(QXmlStreamReader::IncludeChildElements), kMaxDescriptionChars);
            else
                reader.skipCurrentElement();
        }
        if (reader.hasError())
            break;
        // Items past the limit are still parsed, so errors later in the document are reported, but
        // they are not kept.
        if (int(items.size()) < kMaxItems)
            items.push_back(std::move(item));
    }
    if (reader.hasError())
        return fail(QStringLiteral("line %1: %2").arg(reader.lineNumber()).arg(reader.errorString()));
    if (depth > 0)
        return fail(QStringLiteral("the document ends early"));
    return true;
}

// ------------------------------------------------------------------ fetching

TMarketNewsFeed::TMarketNewsFeed(QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
    setObjectName(QStringLiteral("TMarketNewsFeed"));
    // A timer tick while a fetch is still under way does nothing, because Fetch refuses to start a
    // second one.
    connect(&m_timer, &QTimer::timeout, this, [this] { Fetch(); });
}

TMarketNewsFeed::~TMarketNewsFeed()
{
    // Clearing the callback first means any finish that the abort below raises reaches nobody,
    // since the owner may already be gone.
    OnFetched = nullptr;
    if (m_reply)
        m_reply->abort();
}

void TMarketNewsFeed::Start()
{
    // Restarting the timer here is what resets the period when Start is called again.
    m_timer.start(PeriodMs);
    Fetch();
}

bool TMarketNewsFeed::IsFetching() const
{
    return !m_reply.isNull();
}

void TMarketNewsFeed::Stop()
{
    m_timer.stop();
}

void TMarketNewsFeed::applyProxy()
{
    m_network->setProxy(QtProxyFor(Proxy.ProxyType, Proxy.ProxyHost, Proxy.ProxyPort, Proxy.ProxyUser, Proxy.ProxyPassword));
}

bool TMarketNewsFeed::Fetch()
{
    // A blank address or a fetch in flight returns without counting; every other path counts as a
    // fetch, including the early failures below.
    if (Url.trimmed().isEmpty() || m_reply)
        return false;
    ++m_fetches;
    if (!IsWebAddress(Url)) {
        finish(false, QStringLiteral("the news address is not a web address"));
        return false;
    }
    if (Proxy.ProxyType == 2) {
        finish(false, QStringLiteral("a SOCKS4 proxy cannot carry the news fetch"));
        return false;
    }
    applyProxy();
    QNetworkRequest request(QUrl(Url.trimmed()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setRawHeader("Accept", "application/rss+xml, application/xml, text/xml");
    m_body.clear();
    m_tooLarge = false;
    m_reply = m_network->get(request);
    QNetworkReply *reply = m_reply;
    // The whole transfer has TimeoutMs, however slowly the bytes trickle in.
    QTimer::singleShot(TimeoutMs, reply, [reply] { reply->abort(); });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // A declared length over the bound stops the transfer before any body is read.
        if (length.isValid() && length.toLongLong() > kMaxDocumentBytes) {
            m_tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, &TMarketNewsFeed::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &TMarketNewsFeed::onFinished);
    return true;
}

void TMarketNewsFeed::onReadyRead()
{
    if (!m_reply || m_tooLarge)
        return;
    // At most one byte past the bound is read, which is just enough to tell an over-large body
    // apart from one of exactly kMaxDocumentBytes.
    m_body += m_reply->read(kMaxDocumentBytes + 1 - m_body.size());
    if (m_body.size() > kMaxDocumentBytes) {
        m_tooLarge = true;
        m_reply->abort();
    }
}

void TMarketNewsFeed::onFinished()
{
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    // This reads whatever arrived after the last readyRead. m_reply is cleared before finish so
    // that OnFetched may start the next fetch. deleteLater keeps the reply readable for the checks
    // below.
    onReadyRead();
    m_reply = nullptr;
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The size check comes before the error check: an abort for size also shows as a cancelled
    // reply, and it would otherwise be reported as a timeout.
    if (m_tooLarge) {
        finish(false, QStringLiteral("the feed is larger than %1 bytes").arg(kMaxDocumentBytes));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        // Here a cancelled reply can only come from the timeout abort, because the size aborts
        // were handled above.
        finish(false, reply->error() == QNetworkReply::OperationCanceledError
                          ? QStringLiteral("no answer within %1 ms").arg(TimeoutMs)
                          : reply->errorString());
        return;
    }
    if (status < 200 || status > 299) {
        finish(false, QStringLiteral("HTTP status %1").arg(status));
        return;
    }
    std::vector<TNewsFeedItem> items;
    QString error;
    if (!ParseDocument(m_body, items, &error)) {
        finish(false, error);
        return;
    }
    finish(true, {}, std::move(items));
}

void TMarketNewsFeed::finish(bool ok, const QString &error, std::vector<TNewsFeedItem> items)
{
    // The body is dropped on both paths. On failure m_items is left as it was, so the headlines
    // shown stay.
    m_body.clear();
    if (ok) {
        m_items = std::move(items);
        m_lastError.clear();
    } else {
        ++m_failures;
        m_lastError = error;
        WriteLog(QStringLiteral("News feed %1: %2; the headlines shown stay").arg(Url.left(120), error.left(200)));
    }
    if (OnFetched)
        OnFetched(ok);
}
