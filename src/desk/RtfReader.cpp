/*
 * Converts RTF bytes into a QTextDocument in one pass. Run walks the bytes and keeps a stack of
 * group states: each '{' pushes a copy of the current state and each '}' pops it. Plain text bytes
 * and \'hh bytes collect in a buffer. flush decodes that buffer and writes it with the current
 * formatting, and it runs before any format change, special character or paragraph break, so text
 * keeps the format it had when it was read. Alignment goes on each block when that block is
 * closed.
 */
#include "RtfReader.h"

#include "foundation/Codec.h"

#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <vector>

namespace {

// What a group carries: character and paragraph formatting, the fallback length of \u,
// and whether its text is shown at all.
struct TGroupState
{
    bool bold = false, italic = false, underline = false;
    int halfPoints = 0; // 0: the document's size
    Qt::Alignment align = Qt::AlignLeft;
    int ucSkip = 1;
    // Set by a skipped destination or by \*, and inherited by nested groups. Only the '}' that
    // closes the group clears it.
    bool hidden = false;
};

// Destinations whose content is not text of the document.
const QSet<QByteArray> &skippedDestinations()
{
    static const QSet<QByteArray> set{"fonttbl", "colortbl", "stylesheet", "info", "pict", "header", "headerl",
                                      "headerr", "headerf", "footer", "footerl", "footerr", "footerf", "footnote",
                                      "fldinst", "object", "themedata", "colorschememapping", "latentstyles",
                                      "datastore", "xmlnstbl", "listtable", "listoverridetable", "rsidtbl",
                                      "generator", "filetbl", "revtbl", "annotation", "atnid", "atnauthor",
                                      "mmathPr", "pgdsctbl", "listtext", "pntext", "bkmkstart", "bkmkend"};
    return set;
}

class TRtfParser
{
public:
    TRtfParser(const QByteArray &rtf, QTextDocument &document)
        : m_in(rtf)
        , m_cursor(&document)
    {
    }

    void Run()
    {
        // The bottom state holds the document's defaults. The guard on '}' keeps it from being
        // popped, so an unbalanced closing brace cannot empty the stack.
        m_states.push_back(TGroupState{});
        m_cursor.beginEditBlock();
        const qsizetype n = m_in.size();
        while (m_pos < n) {
            const char c = m_in[m_pos++];
            if (c == '{') {
                flush();
                // Fallback skipping never crosses a group boundary.
                m_skip = 0;
                m_states.push_back(m_states.back());
            } else if (c == '}') {
                flush();
                m_skip = 0;
                if (m_states.size() > 1)
                    m_states.pop_back();
            } else if (c == '\\') {
                controlSequence();
            } else if (c == '\r' || c == '\n') {
                // Line ends of the file are not text.
            } else {
                textByte(quint8(c));
            }
        }
        flush();
        finishBlock();
        // The final \par of a file leaves an empty last paragraph behind.
        QTextDocument *doc = m_cursor.document();
        // Removing the last separator merges the empty block into the one before it. For example,
        // "{\rtf1 A\par}" leaves only the block "A".
        if (doc->blockCount() > 1 && doc->lastBlock().text().isEmpty()) {
            m_cursor.movePosition(QTextCursor::End);
            m_cursor.deletePreviousChar();
        }
        m_cursor.endEditBlock();
    }

private:
    TGroupState &state() { return m_states.back(); }

    void textByte(quint8 byte)
    {
        if (state().hidden)
            return;
        if (m_skip > 0) {
            --m_skip;
            return;
        }
        m_bytes.append(char(byte));
    }

    void controlSequence()
    {
        // A backslash at the very end of the input is dropped.
        if (m_pos >= m_in.size())
            return;
        const char c = m_in[m_pos];
        if (c == '\'') {
            ++m_pos;
            bool ok = false;
            // Exactly two characters are consumed even when they are not hex, but only a valid
            // pair yields a byte. For example, \'b0 gives byte 0xB0.
            const int value = m_in.mid(m_pos, 2).toInt(&ok, 16);
            m_pos += 2;
            if (ok)
                textByte(quint8(value));
            return;
        }
        if (!isLetter(c)) {
            ++m_pos;
            controlSymbol(c);
            return;
        }
        const qsizetype start = m_pos;
        while (m_pos < m_in.size() && isLetter(m_in[m_pos]))
            ++m_pos;
        const QByteArray word = m_in.mid(start, m_pos - start);
        bool hasParam = false;
        int param = 0;
        const qsizetype numStart = m_pos;
        if (m_pos < m_in.size() && (m_in[m_pos] == '-' || isDigit(m_in[m_pos]))) {
            ++m_pos;
            // At most 11 characters, sign included, are read. If toInt fails on the result,
            // hasParam stays false and param stays 0.
            while (m_pos < m_in.size() && isDigit(m_in[m_pos]) && m_pos - numStart < 11)
                ++m_pos;
            param = m_in.mid(numStart, m_pos - numStart).toInt(&hasParam);
        }
        // One space after a control word is its delimiter and is not text. In "\fs24 Hi", the text
        // is "Hi".
        if (m_pos < m_in.size() && m_in[m_pos] == ' ')
            ++m_pos;
        controlWord(word, hasParam, param);
    }

    void controlSymbol(char c)
    {
        switch (c) {
        case '\\':
        case '{':
        case '}':
            textByte(quint8(c));
            break;
        case '~':
            unicodeChar(QChar(0x00A0));
            break;
        case '_':
            unicodeChar(QChar(0x2011));
            break;
        case '*':
            // An ignorable destination: skipped unless a known word makes it text.
            state().hidden = true;
            break;
        case '\r':
        case '\n':
            paragraph();
            break;
        default: // \- optional hyphen, \| and others
            break;
        }
    }

    void controlWord(const QByteArray &word, bool hasParam, int param)
    {
        TGroupState &s = state();
        // A bare word or a nonzero parameter turns a toggle on. \b turns bold on; \b0 turns it
        // off.
        const bool on = !hasParam || param != 0;
        // This test comes before the hidden check, and so does \bin, so nested destinations and
        // binary data are handled even inside a hidden group.
        if (skippedDestinations().contains(word)) {
            s.hidden = true;
        } else if (word == "bin") {
            // The N bytes after \binN are skipped without being read. A negative N skips nothing.
            m_pos += std::max(0, param); // raw binary data
        } else if (s.hidden) {
            return;
        } else if (word == "par" || word == "sect" || word == "page" || word == "row") {
            paragraph();
        } else if (word == "line") {
            unicodeChar(QChar::LineSeparator);
        } else if (word == "tab" || word == "cell") {
            unicodeChar(QChar('\t'));
        } else if (word == "u") {
            unicodeChar(QChar(char16_t(param < 0 ? param + 65536 : param)));
            m_skip = s.ucSkip;
        } else if (word == "uc") {
            s.ucSkip = std::max(0, param);
        } else if (word == "b") {
            setFormat([&] { s.bold = on; });
        } else if (word == "i") {
            setFormat([&] { s.italic = on; });
        } else if (word == "ul") {
            setFormat([&] { s.underline = on; });
        } else if (word == "ulnone") {
            setFormat([&] { s.underline = false; });
        } else if (word == "fs") {
            // Half points: \fs24 gives 12 pt. 0 means the document's size.
            setFormat([&] { s.halfPoints = std::clamp(param, 0, 400); });
        } else if (word == "plain") {
            setFormat([&] { s.bold = s.italic = s.underline = false, s.halfPoints = 0; });
        } else if (word == "pard") {
            s.align = Qt::AlignLeft;
        } else if (word == "ql") {
            s.align = Qt::AlignLeft;
        } else if (word == "qc") {
            s.align = Qt::AlignHCenter;
        } else if (word == "qr") {
            s.align = Qt::AlignRight;
        } else if (word == "qj") {
            s.align = Qt::AlignJustify;
        } else if (word == "ansicpg") {
            // Every value other than 1252 decodes the text as CP936.
            m_latin = param == 1252;
        } else if (word == "emdash") {
            unicodeChar(QChar(0x2014));
        } else if (word == "endash") {
            unicodeChar(QChar(0x2013));
        } else if (word == "bullet") {
            unicodeChar(QChar(0x2022));
        } else if (word == "lquote") {
            unicodeChar(QChar(0x2018));
        } else if (word == "rquote") {
            unicodeChar(QChar(0x2019));
        } else if (word == "ldblquote") {
            unicodeChar(QChar(0x201C));
        } else if (word == "rdblquote") {
            unicodeChar(QChar(0x201D));
        }
        // Every other control word (fonts, colours, spacing, ...) changes nothing here.
    }

    template <class F> void setFormat(F change)
    {
        // Bytes read before the change are written with the old format.
        flush();
        change();
    }

    void unicodeChar(QChar c)
    {
        if (state().hidden)
            return;
        flush();
        write(QString(c));
    }

    void paragraph()
    {
        if (state().hidden)
            return;
        flush();
        finishBlock();
        m_cursor.insertBlock();
    }

    void finishBlock()
    {
        // Alignment is applied when a block is closed, so the last \ql, \qc, \qr or \qj before
        // \par sets it, wherever it appears in the paragraph.
        QTextBlockFormat f = m_cursor.blockFormat();
        f.setAlignment(state().align);
        m_cursor.setBlockFormat(f);
    }

    // The bytes collected so far, decoded in the document's code page.
    void flush()
    {
        if (m_bytes.isEmpty())
            return;
        // Decoding the buffered bytes together keeps the two bytes of a CP936 character whole,
        // even when they came as separate \'hh escapes.
        const QString text = m_latin ? QString::fromLatin1(m_bytes) : Codec::FromCP936(m_bytes);
        m_bytes.clear();
        write(text);
    }

    void write(const QString &text)
    {
        const TGroupState &s = state();
        // A fresh format each time: with halfPoints 0 the size is left unset, so the document's
        // default applies.
        QTextCharFormat f;
        f.setFontWeight(s.bold ? QFont::Bold : QFont::Normal);
        f.setFontItalic(s.italic);
        f.setFontUnderline(s.underline);
        if (s.halfPoints > 0)
            f.setFontPointSize(s.halfPoints / 2.0);
        m_cursor.insertText(text, f);
    }

    static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // Only a reference is kept, so the bytes must outlive the parser. ReadRtf ensures this by
    // using the parser only as a temporary.
    const QByteArray &m_in;
    qsizetype m_pos = 0;
    QTextCursor m_cursor;
    std::vector<TGroupState> m_states;
    QByteArray m_bytes;
    int m_skip = 0; // fallback characters of the last \u still to drop
    bool m_latin = false;
};

} // namespace

bool ReadRtf(const QByteArray &rtf, QTextDocument &document, QString *error)
{
    // Leading whitespace is tolerated. Only the opening of the file is checked.
    if (!rtf.trimmed().startsWith("{\\rtf")) {
        if (error)
            *error = QStringLiteral("not a rich-text file");
        return false;
    }
    // The document is cleared only after the check passes, so a rejected input leaves it
    // untouched.
    document.clear();
    TRtfParser(rtf, document).Run();
    return true;
}
