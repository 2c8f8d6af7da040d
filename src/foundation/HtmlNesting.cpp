#include "HtmlNesting.h"

#include <QHash>
#include <QStringView>
#include <initializer_list>
#include <vector>

namespace {

bool oneOf(const QString &name, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (name == QLatin1String(n))
            return true;
    return false;
}

// Elements that have no content and no end tag.
bool isVoid(const QString &name)
{
    return oneOf(name, {"area", "base", "basefont", "br", "col", "embed", "frame", "hr", "img", "input", "isindex",
                        "keygen", "link", "meta", "param", "source", "track", "wbr"});
}

// Elements whose content is text up to their end tag: they hold no elements.
bool isRawText(const QString &name)
{
    return oneOf(name, {"script", "style", "title", "textarea", "xmp"});
}

class TNestingLimiter
{
public:
    TNestingLimiter(const QString &html, int maxDepth) : m_html(html), m_maxDepth(qMax(1, maxDepth))
    {
        m_out.reserve(html.size());
    }

    QString Run(int *removed)
    {
        const qsizetype n = m_html.size();
        qsizetype i = 0;
        while (i < n) {
            const qsizetype lt = m_html.indexOf(QLatin1Char('<'), i);
            if (lt < 0) {
                m_out.append(QStringView(m_html).mid(i));
                break;
            }
            m_out.append(QStringView(m_html).mid(i, lt - i));
            i = tag(lt);
        }
        if (removed)
            *removed = m_removed;
        return m_out;
    }

private:
    void copy(qsizetype from, qsizetype to) { m_out.append(QStringView(m_html).mid(from, to - from)); }

    // Handles the markup at at ('<'); returns where the text goes on.
    qsizetype tag(qsizetype at)
    {
        const qsizetype n = m_html.size();
        if (QStringView(m_html).mid(at, 4) == QLatin1String("<!--")) {
            const qsizetype end = m_html.indexOf(QLatin1String("-->"), at + 4);
            const qsizetype next = end < 0 ? n : end + 3;
            copy(at, next);
            return next;
        }
        const QChar second = at + 1 < n ? m_html.at(at + 1) : QChar();
        if (second == QLatin1Char('!') || second == QLatin1Char('?')) {
            const qsizetype end = m_html.indexOf(QLatin1Char('>'), at);
            const qsizetype next = end < 0 ? n : end + 1;
            copy(at, next);
            return next;
        }
        const bool closing = second == QLatin1Char('/');
        const qsizetype nameStart = at + (closing ? 2 : 1);
        qsizetype p = nameStart;
        while (p < n && (m_html.at(p).isLetterOrNumber() || m_html.at(p) == QLatin1Char('-') || m_html.at(p) == QLatin1Char(':')))
            ++p;
        if (p == nameStart || !m_html.at(nameStart).isLetter()) {
            m_out.append(QLatin1Char('<')); // a '<' of the text
            return at + 1;
        }
        const QString name = m_html.mid(nameStart, p - nameStart).toLower();
        // The tag ends at the first '>' outside a quoted attribute value.
        QChar quote;
        qsizetype q = p;
        for (; q < n; ++q) {
            const QChar c = m_html.at(q);
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                quote = c;
            } else if (c == QLatin1Char('>')) {
                break;
            }
        }
        const qsizetype next = q < n ? q + 1 : n;
        if (closing)
            endTag(name, at, next);
        else
            return startTag(name, at, next);
        return next;
    }

    qsizetype startTag(const QString &name, qsizetype at, qsizetype next)
    {
        if (isVoid(name)) {
            copy(at, next);
            return next;
        }
        if (isRawText(name)) {
            // Copied with its text as it is, up to its end tag (which follows as a stray end).
            copy(at, next);
            const qsizetype end = m_html.indexOf(QStringLiteral("</") + name, next, Qt::CaseInsensitive);
            const qsizetype textEnd = end < 0 ? m_html.size() : end;
            copy(next, textEnd);
            return textEnd;
        }
        // Below an element whose tags were removed, every element loses its tags. A table
        // opens only with room for a row and a cell, a row only with room for a cell:
        // Qt shows no text that stands in a table outside its cells.
        if (m_dropped.empty())
            closeImplied(name);
        const int needed = name == QLatin1String("table") || oneOf(name, {"thead", "tbody", "tfoot"}) ? 3
                         : name == QLatin1String("tr") ? 2 : 1;
        const bool table = name == QLatin1String("table");
        if (!m_dropped.empty() || int(m_open.size()) + needed > m_maxDepth || (table && m_tables >= kMaxTableNesting)) {
            m_dropped.push_back(name);
            ++m_droppedCount[name];
            ++m_removed;
        } else {
            m_open.push_back(name);
            m_tables += table ? 1 : 0;
            copy(at, next);
        }
        return next;
    }

    void endTag(const QString &name, qsizetype at, qsizetype next)
    {
        if (m_droppedCount.value(name) > 0) {
            // The end of an element whose start tag was removed goes as well.
            while (!m_dropped.empty()) {
                const QString last = m_dropped.back();
                m_dropped.pop_back();
                --m_droppedCount[last];
                if (last == name)
                    break;
            }
            ++m_removed;
            return;
        }
        for (size_t k = m_open.size(); k-- > 0;) {
            if (m_open[k] == name) {
                popTo(k);
                break;
            }
        }
        copy(at, next);
    }

    // Leaves only the first depth elements open; whatever was removed inside them ends too.
    void popTo(size_t depth)
    {
        for (size_t k = depth; k < m_open.size(); ++k)
            m_tables -= m_open[k] == QLatin1String("table") ? 1 : 0;
        m_open.resize(depth);
        m_dropped.clear();
        m_droppedCount.clear();
    }

    // HTML leaves some elements open where the next of their kind starts: a new row ends
    // the open row, a new cell the open cell, and so on. Closes what the start of name
    // ends, so that siblings are not counted as nested.
    void closeImplied(const QString &name)
    {
        auto closeNearest = [&](std::initializer_list<const char *> closes, std::initializer_list<const char *> scope) {
            for (size_t k = m_open.size(); k-- > 0;) {
                if (oneOf(m_open[k], closes)) {
                    popTo(k);
                    return;
                }
                if (oneOf(m_open[k], scope))
                    return;
            }
        };
        if (name == QLatin1String("p") || name == QLatin1String("option")) {
            if (!m_open.empty() && m_open.back() == name)
                popTo(m_open.size() - 1);
        } else if (name == QLatin1String("li")) {
            closeNearest({"li"}, {"ul", "ol", "menu", "dir"});
        } else if (name == QLatin1String("dt") || name == QLatin1String("dd")) {
            closeNearest({"dt", "dd"}, {"dl"});
        } else if (name == QLatin1String("td") || name == QLatin1String("th")) {
            closeNearest({"td", "th"}, {"tr", "table"});
        } else if (name == QLatin1String("tr")) {
            closeNearest({"tr"}, {"table", "thead", "tbody", "tfoot"});
        } else if (oneOf(name, {"thead", "tbody", "tfoot"})) {
            closeNearest({"thead", "tbody", "tfoot"}, {"table"});
        }
    }

    const QString &m_html;
    const int m_maxDepth;
    QString m_out;
    std::vector<QString> m_open;    // elements open within the limit, innermost last
    std::vector<QString> m_dropped; // elements beyond it, whose tags were removed
    QHash<QString, int> m_droppedCount;
    int m_tables = 0; // tables among m_open
    int m_removed = 0;
};

} // namespace

QString LimitHtmlNesting(const QString &html, int maxDepth, int *removed)
{
    return TNestingLimiter(html, maxDepth).Run(removed);
}
