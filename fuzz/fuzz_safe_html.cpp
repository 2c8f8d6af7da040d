// The desk's safe text view of outside HTML (news descriptions, the operator's statement):
// arbitrary text, read as UTF-8, shown by TSafeTextBrowser and laid out offscreen at a
// fixed width, so that Qt's reader and layout see whatever nesting the input holds after
// LimitHtmlNesting. The input's first byte repeats the rest (up to 64 times) to reach
// deep nesting from short inputs.
#include "dialogs/SafeTextBrowser.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QTextDocument>
#include <cstdint>

// Qt keeps a few process-wide objects (font database, thread storage) that it never frees
// at exit; they are not leaks of the text view.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6Gui.so\nleak:libQt6Core.so\nleak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_safe_html";
    static char *argv[] = {name, nullptr};
    static const bool platform = qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    static TSafeTextBrowser *view = [] {
        auto *v = new TSafeTextBrowser;
        v->resize(480, 320);
        return v;
    }();
    (void)platform;
    if (size == 0)
        return 0;
    const int repeats = 1 + data[0] % 64;
    const QString piece = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    QString html;
    html.reserve(piece.size() * repeats);
    for (int i = 0; i < repeats; ++i)
        html += piece;
    view->ShowHtml(html);
    (void)view->document()->documentLayout()->documentSize();
    (void)view->document()->toPlainText();
    return 0;
}
