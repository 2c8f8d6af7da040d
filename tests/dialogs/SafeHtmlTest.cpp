// Outside HTML nested thousands of levels deep (news descriptions, the operator's
// statement, report pages): laid out offscreen without running out of stack, with every
// word of it still shown; ordinary pages pass through unchanged.
#include "dialogs/AccountReport.h"
#include "dialogs/FormNewsDetail.h"
#include "dialogs/SafeTextBrowser.h"
#include "foundation/HtmlNesting.h"
#include "support/Screens.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QTextDocument>
#include <QTextFrame>
#include <gtest/gtest.h>

namespace {

// One nesting pattern. open is repeated once per level and close once per level after the
// innermost text, so an empty close leaves every level unterminated.
struct TDeepCase
{
    const char *name;
    const char *open;
    const char *close;
};

const TDeepCase kDeepCases[] = {
    {"tables", "<table border=1><tr><td>", "</td></tr></table>"},
    {"tables without end tags", "<table><tr><td>", ""},
    {"lists", "<ul><li>", "</li></ul>"},
    {"ordered lists without end tags", "<ol><li>", ""},
    {"spans", "<span style=\"color:#333\">", "</span>"},
    {"divs", "<div>", "</div>"},
    {"blockquotes", "<blockquote>", "</blockquote>"},
    {"mixed", "<div><blockquote><table><tr><td><ul><li><span>", "</span></li></ul></td></tr></table></blockquote></div>"},
};

// For 3000 levels the text holds L0 to L2999 and then deepest, between the before and after
// paragraphs. The text checks can then tell whether the deepest or the trailing content was
// dropped.
QString deepHtml(const TDeepCase &c, int levels)
{
    QString html = QStringLiteral("<p>before</p>");
    for (int i = 0; i < levels; ++i)
        html += QLatin1String(c.open) + QStringLiteral("L%1 ").arg(i);
    html += QStringLiteral("deepest");
    for (int i = 0; i < levels; ++i)
        html += QLatin1String(c.close);
    return html + QStringLiteral("<p>after</p>");
}

// Counts frames along the deepest path with the root frame as 1, which is why the check below
// allows kMaxHtmlNesting + 1.
int frameDepth(QTextFrame *frame)
{
    int deepest = 0;
    for (QTextFrame *child : frame->childFrames())
        deepest = std::max(deepest, frameDepth(child));
    return deepest + 1;
}

} // namespace

TEST(SafeHtml, DeeplyNestedNewsIsLaidOutWithAllItsText)
{
    for (const TDeepCase &c : kDeepCases) {
        SCOPED_TRACE(c.name);
        // Each pattern is 3000 levels deep. The news view must lay it out with a height above
        // zero, keep every word, and keep its frame tree within the nesting limit.
        const QString html = deepHtml(c, 3000);
        TFormNewsDetail form;
        form.resize(680, 480);
        form.ShowNews(QStringLiteral("2026-12-13 10:00"), QStringLiteral("Deep"), html);
        form.show();
        QApplication::processEvents();
        QTextDocument *document = form.Viewer()->document();
        EXPECT_GT(document->documentLayout()->documentSize().height(), 0);
        const QString text = document->toPlainText();
        EXPECT_TRUE(text.contains(QStringLiteral("deepest")));
        EXPECT_TRUE(text.contains(QStringLiteral("L2999 ")));
        EXPECT_TRUE(text.contains(QStringLiteral("after")));
        EXPECT_LE(frameDepth(document->rootFrame()), kMaxHtmlNesting + 1);
        // Only the plain table case is saved as a screenshot.
        if (QLatin1String(c.name) == QLatin1String("tables")) {
            EXPECT_FALSE(testsupport::saveScreen(&form, QStringLiteral("news_deep_tables")).isEmpty());
        }
    }
}

TEST(SafeHtml, DeeplyNestedStatementAndReportPagesAreLaidOut)
{
    const QString html = deepHtml(kDeepCases[0], 3000);
    TSafeTextBrowser statement;
    statement.resize(400, 300);
    // The statement browser gets the same 3000-level table nesting and must still show the
    // innermost word.
    statement.ShowHtml(html);
    statement.show();
    QApplication::processEvents();
    EXPECT_TRUE(statement.document()->toPlainText().contains(QStringLiteral("deepest")));

    // A report page whose server data or template nests as deep.
    const std::unique_ptr<QTextDocument> report = report::MakeDocument(deepHtml(kDeepCases[2], 3000));
    report->setPageSize(QSizeF(600, 800));
    // A page count above zero shows the paginated layout of the deep list nesting completed.
    EXPECT_GT(report->documentLayout()->pageCount(), 0);
    EXPECT_TRUE(report->toPlainText().contains(QStringLiteral("deepest")));
}

TEST(SafeHtml, OrdinaryPagesPassUnchanged)
{
    // Siblings left open as HTML allows are not nesting: hundreds of paragraphs, list
    // items, rows and cells without their end tags stay as they are.
    QString siblings = QStringLiteral("<html><body><table>");
    for (int i = 0; i < 300; ++i)
        siblings += QStringLiteral("<tr><td>a%1<td>b<th>c").arg(i);
    siblings += QStringLiteral("</table><ul>");
    for (int i = 0; i < 300; ++i)
        siblings += QStringLiteral("<li>item %1<p>para").arg(i);
    siblings += QStringLiteral("</ul><dl><dt>t<dd>d<dt>t<dd>d</dl><select><option>1<option>2</select>");
    siblings += QStringLiteral("<!-- <div><div><div> --><script>if (a<b) x='<div>';</script><br><img src=x><hr/>"
                               "<a title='>'>q</a> 1 < 2 </body></html>");
    // removed starts at -1, so the check shows that LimitHtmlNesting writes 0 when it cuts
    // nothing.
    int removed = -1;
    EXPECT_EQ(LimitHtmlNesting(siblings, kMaxHtmlNesting, &removed), siblings);
    EXPECT_EQ(removed, 0);

    // Deeper than the limit: the tags past it go (start and end), the text stays.
    int cut = 0;
    // With a limit of 2, the third <div> and the first </div> go, so x and y join:
    // "<div><div>xy</div>z</div>w". cut counts those two tags.
    const QString flat = LimitHtmlNesting(QStringLiteral("<div><div><div>x</div>y</div>z</div>w"), 2, &cut);
    EXPECT_EQ(flat, QStringLiteral("<div><div>x</div>y</div>z</div>w").replace(QStringLiteral("</div>y</div>z</div>"),
                                                                                QStringLiteral("y</div>z</div>")));
    EXPECT_EQ(cut, 2);
}
