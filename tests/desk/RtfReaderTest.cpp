// The desk's rich-text reader on agreement files we write: paragraphs, character formats,
// Unicode and code page 936 characters, skipped destinations, hostile input.
#include "desk/RtfReader.h"
#include "foundation/Codec.h"

#include <QTextBlock>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A failed parse fails the test with the reader's error text, but the document is still returned
// so later checks can run.
std::unique_ptr<QTextDocument> read(const QByteArray &rtf)
{
    auto doc = std::make_unique<QTextDocument>();
    QString error;
    EXPECT_TRUE(ReadRtf(rtf, *doc, &error)) << error.toStdString();
    return doc;
}

// Collects one string per text block, that is, one per paragraph the reader produced.
QStringList paragraphs(const QTextDocument &doc)
{
    QStringList out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        out << b.text();
    return out;
}

// The format of the character at a position of the plain text.
QTextCharFormat formatAt(const QTextDocument &doc, int pos)
{
    // A cursor's charFormat is the format of the character before it, so pos + 1 gives the
    // character at pos. The const_cast is needed because QTextCursor takes a non-const document.
    QTextCursor c(const_cast<QTextDocument *>(&doc));
    c.setPosition(pos + 1);
    return c.charFormat();
}

} // namespace

TEST(RtfReader, ParagraphsAndCharacterFormats)
{
    // Besides text, the input has a font table, a colour table and an ignorable \* generator
    // destination. \fs counts half-points, so \fs32 is the 16-point size checked below.
    const auto owned = read(
        "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset134 SimSun;}}"
        "{\\colortbl ;\\red255\\green0\\blue0;}{\\*\\generator Writer 1.0;}\r\n"
        "\\pard\\qc\\b\\fs32 Title\\b0\\fs20\\par\r\n"
        "\\pard Plain {\\i slanted} and \\b bold\\b0 , \\ul under\\ulnone .\\par\r\n"
        "Line one\\line line two\\tab tabbed\\par\r\n"
        "Braces \\{ \\} and backslash \\\\ kept.\\par\r\n}");
    const QTextDocument &doc = *owned;
    EXPECT_EQ(paragraphs(doc), QStringList({"Title", "Plain slanted and bold, under.",
                                            QString("Line one") + QChar::LineSeparator + "line two\ttabbed",
                                            "Braces { } and backslash \\ kept."}));
    EXPECT_EQ(doc.begin().blockFormat().alignment(), Qt::AlignHCenter);
    // \pard resets paragraph properties, so the second paragraph loses the title's centring.
    EXPECT_EQ(doc.begin().next().blockFormat().alignment(), Qt::AlignLeft);
    EXPECT_EQ(formatAt(doc, 0).fontWeight(), QFont::Bold);
    EXPECT_DOUBLE_EQ(formatAt(doc, 0).fontPointSize(), 16.0);
    const QString text = doc.toPlainText();
    EXPECT_TRUE(formatAt(doc, int(text.indexOf("slanted"))).fontItalic());
    EXPECT_FALSE(formatAt(doc, int(text.indexOf("and"))).fontItalic()) << "the group ended the italics";
    EXPECT_EQ(formatAt(doc, int(text.indexOf("bold"))).fontWeight(), QFont::Bold);
    EXPECT_EQ(formatAt(doc, int(text.indexOf(", under"))).fontWeight(), QFont::Normal);
    EXPECT_TRUE(formatAt(doc, int(text.indexOf("under."))).fontUnderline());
    EXPECT_FALSE(text.contains("SimSun")) << "the font table is not text";
    EXPECT_FALSE(text.contains("Writer")) << "ignorable destinations are skipped";
}

TEST(RtfReader, UnicodeAndCodePage936Characters)
{
    // "入市协议" as \uN with a one-character fallback (a \'hh pair counts as one byte each
    // in \uc2), then the same words as code page 936 bytes.
    QByteArray gbk;
    // Each CP936 byte becomes a \'hh escape; the quint8 cast keeps bytes above 127 from being
    // written as negative numbers.
    for (char c : Codec::ToCP936(QStringLiteral("风险提示")))
        gbk += "\\'" + QByteArray::number(quint8(c), 16);
    const auto owned = read("{\\rtf1\\ansi\\ansicpg936 \\u20837?\\u24066?\\uc2\\u21327\\'d0\\'ad\\u35758??\\par\r\n"
                                   + gbk + "\\par\r\n\\uc1\\u-10179?\\u-8704? \\u8364?}");
    const QTextDocument &doc = *owned;
    EXPECT_EQ(paragraphs(doc),
              QStringList({QStringLiteral("入市协议"), QStringLiteral("风险提示"), QStringLiteral("\U0001F600 €")}))
        << "fallbacks are dropped; negative values are UTF-16 units above 32767";
}

TEST(RtfReader, LatinCodePageAndSymbols)
{
    const auto owned =
        read("{\\rtf1\\ansi\\ansicpg1252 Caf\\'e9 \\endash\\~terms\\emdash \\ldblquote ok\\rdblquote\\bullet}");
    const QTextDocument &doc = *owned;
    // toRawText keeps the non-breaking space from \~, which toPlainText would turn into a plain
    // blank.
    EXPECT_EQ(doc.toRawText(), QString::fromUtf8("Café –\u00a0terms—“ok”•")) << "a control word's delimiting blank is no text";
}

TEST(RtfReader, HostileInputNeverBreaksTheReader)
{
    QTextDocument doc;
    doc.setPlainText("kept");
    QString error;
    // Input that does not start as RTF is refused with an error text, and the document keeps its
    // earlier content.
    EXPECT_FALSE(ReadRtf("plain text, not RTF", doc, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(doc.toPlainText(), "kept") << "a refused file leaves the content";

    // Unbalanced groups, a cut \'h, a huge \bin, a number without end, a lone backslash.
    const QByteArray cases[] = {
        "{\\rtf1 a}}}} b {{{ c",
        "{\\rtf1 x\\'4",
        "{\\rtf1 x\\bin999999999 y}",
        "{\\rtf1 \\fs99999999999999999999 big}",
        "{\\rtf1 end\\",
        "{\\rtf1 {\\*\\unknown {nested} skipped} shown}",
        "{\\rtf1 \\u99999999999? \\uc-5\\u65? z}",
    };
    for (const QByteArray &rtf : cases) {
        QTextDocument d;
        // Each malformed input must still return true; only the result matters here, not the text
        // produced.
        EXPECT_TRUE(ReadRtf(rtf, d)) << rtf.constData();
    }
    QTextDocument nested;
    // An unknown destination marked with \* is skipped together with its nested groups, leaving
    // only the text after it.
    ReadRtf("{\\rtf1 {\\*\\unknown {nested} skipped} shown}", nested);
    EXPECT_EQ(nested.toPlainText().trimmed(), "shown");
}
