#pragma once
// TfrmIndContent: the definition editor of an indicator. A plain text editor for the
// whole definition text with a test compilation ("编译") over six fixed bars.
#include <QDialog>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class TSYSResources;

namespace vantrel::chart {

class TfrmIndContent : public QDialog {
    Q_OBJECT
public:
    // Checks an edited text before the editor closes with OK: an empty answer accepts it,
    // a text is shown in the editor and keeps it open.
    using TValidator = std::function<QString(const QString &text)>;

    explicit TfrmIndContent(QWidget *owner = nullptr, TSYSResources *texts = nullptr);

    // Shows the editor modally with a caption and a text; on OK the text becomes what the
    // memo holds and the result is true, otherwise the text is unchanged.
    static bool Edit(QWidget *owner, const QString &caption, QString &text, const TValidator &validator = {},
                     TSYSResources *texts = nullptr);

    // The test compilation: compiles and runs the memo's text over the test bars, shows
    // the engine's own messages and then "编译通过" or "代码错误". True when it passed.
    bool TestCompile();
    // The same without any message box: the engine's messages and the verdict.
    struct TCompileResult {
        bool Compiled = false;
        bool Ran = false;
        QStringList Messages; // what the engine would have shown
        QString Detail;       // the recorded error, when the engine showed nothing
        int FailedStep = -1;  // the step the run stopped at, when nothing was said at all
        QString FailedStepText;
        bool Passed() const { return Compiled && Ran; }
    };
    static TCompileResult Compile(const QString &text);

    void SetValidator(TValidator validator) { m_validator = std::move(validator); }

    QPlainTextEdit *Memo() const { return m_memo; }
    QPushButton *OkButton() const { return m_ok; }
    QPushButton *CancelButton() const { return m_cancel; }
    QPushButton *CompileButton() const { return m_compile; }
    QLabel *MessageLabel() const { return m_message; }

    void accept() override;

private:
    QString Text(const char *key, const char *defaultText) const;

    TSYSResources *m_texts;
    QPlainTextEdit *m_memo;
    QLabel *m_message;
    QPushButton *m_ok, *m_cancel, *m_compile;
    TValidator m_validator;
};

} // namespace vantrel::chart
