/*
 * A modal editor for an indicator's definition text, with a memo, a message line and Compile, OK
 * and Cancel buttons. Edit creates the dialog, copies the text in, and copies it back out only
 * when OK closes it. OK first goes through accept, where an optional validator can refuse the
 * text. Compile feeds the text to a local formula engine over fixed test series and gathers the
 * engine's messages with a verdict. TestCompile shows that result in message boxes.
 */
#include "IndContent.h"

#include "ChartDialogKit.h"
#include "FormulaEngine.h"
#include "foundation/SYSResources.h"

#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

namespace vantrel::chart {

namespace {

// The test bars: six closes, the first two sharing one date.
constexpr double kTestClose[] = {0.191, 0.382, 0.5, 0.618, 0.809, 1.0};
// The dates and times pair with the closes index by index; each series is handed over with its own
// length of six.
constexpr double kTestDate[] = {20120101, 20120101, 20120102, 20120103, 20120104, 20120105};
constexpr double kTestTime[] = {1010, 1011, 1012, 1013, 1014, 1015};

} // namespace

TfrmIndContent::TfrmIndContent(QWidget *owner, TSYSResources *texts)
    : QDialog(owner)
    , m_texts(texts)
{
    PrepareDialog(this, "TfrmIndContent");
    setFixedSize(379, 301);

    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName(QStringLiteral("mmConent"));
    m_memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_memo->setGeometry(8, 8, 363, 236);

    m_message = NewMessageLabel(this, QRect(8, 248, 363, 16));
    m_compile = NewButton(this, "btnCompile", "编译", QRect(8, 268, 75, 25));
    m_ok = NewButton(this, "btnOk", "确定", QRect(215, 268, 75, 25));
    m_cancel = NewButton(this, "btnCancel", "取消", QRect(296, 268, 75, 25));
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_compile, &QPushButton::clicked, this, &TfrmIndContent::TestCompile);
    if (m_texts) m_texts->TranslateForm(this);
}

QString TfrmIndContent::Text(const char *key, const char *defaultText) const
{
    return LocalText(m_texts, objectName(), key, defaultText);
}

bool TfrmIndContent::Edit(QWidget *owner, const QString &caption, QString &text, const TValidator &validator,
                          TSYSResources *texts)
{
    // exec runs an event loop in which the owner may destroy the dialog; the guarded pointer then
    // reads null instead of dangling.
    QPointer<TfrmIndContent> dialog = new TfrmIndContent(owner, texts);
    dialog->setWindowTitle(caption);
    dialog->m_memo->setPlainText(text);
    dialog->SetValidator(validator);
    const bool ok = dialog->exec() == QDialog::Accepted;
    if (!dialog) return false; // freed with its owner meanwhile
    // On Cancel or a closed window the caller's text is left as it was.
    if (ok) text = dialog->m_memo->toPlainText();
    // The dialog has the owner as parent, so without this it would live on until the owner goes.
    delete dialog;
    return ok;
}

void TfrmIndContent::accept()
{
    // An empty validator accepts at once.
    if (m_validator) {
        const QString problem = m_validator(m_memo->toPlainText());
        // Returning without QDialog::accept keeps exec running, so the dialog stays open with the
        // problem under the memo.
        if (!problem.isEmpty()) {
            m_message->setText(problem);
            return;
        }
    }
    QDialog::accept();
}

TfrmIndContent::TCompileResult TfrmIndContent::Compile(const QString &text)
{
    TCompileResult result;
    formula::TGS engine;
    // The engine is local and is destroyed before return, so the captured reference never outlives
    // result.
    engine.SetMessageFn([&](const std::string &m) { result.Messages << QString::fromStdString(m); });
    engine.SetSeries("Close", kTestClose, int(std::size(kTestClose)));
    engine.SetSeries("Date", kTestDate, int(std::size(kTestDate)));
    engine.SetSeries("Time", kTestTime, int(std::size(kTestTime)));
    result.Compiled = engine.SetFormula(text.toStdString());
    // A run that stopped before its last step failed, whatever the compiler said.
    const int steps = int(engine.Steps().size());
    // With 4 steps, a last result of 4 means every step ran, while 2 means the run stopped at the
    // third step. A formula with no steps counts as run once compiled.
    result.Ran = result.Compiled && (steps == 0 || engine.LastRunResult() == steps);
    // Detail and the failed step are filled only when the engine said nothing, so TestCompile
    // shows either the messages or these.
    if (!result.Passed() && result.Messages.isEmpty()) {
        result.Detail = QString::fromStdString(engine.LastError());
        // A call the engine could not run stops the run without a word: name the step.
        const int failed = engine.LastRunResult();
        // FailedStep stays -1 when there is error text, when compiling failed, or when the last
        // result lies outside the steps.
        if (result.Detail.isEmpty() && result.Compiled && failed >= 0 && failed < steps) {
            result.FailedStep = failed;
            result.FailedStepText = QString::fromStdString(engine.Steps()[size_t(failed)]);
        }
    }
    return result;
}

bool TfrmIndContent::TestCompile()
{
    // Each message box runs a nested loop in which this dialog may be destroyed; self turns null
    // then, and the loop stops before touching members.
    QPointer<TfrmIndContent> self(this);
    const TCompileResult result = Compile(m_memo->toPlainText());
    const QString title = windowTitle();
    for (const QString &message : result.Messages) {
        QMessageBox::warning(this, title, message);
        if (!self) return false;
    }
    if (result.Passed()) {
        QMessageBox::information(this, title, Text("CompileOk", "编译通过"));
    } else {
        QString text = Text("CompileError", "代码错误");
        // Detail wins over the failed step. The step is shown one-based, so index 2 reads as step
        // 3.
        if (!result.Detail.isEmpty()) text += QLatin1Char('\n') + result.Detail;
        else if (result.FailedStep >= 0)
            text += QLatin1Char('\n') + Text("RunStopped", "运行停在第 %1 步: %2").arg(result.FailedStep + 1).arg(result.FailedStepText);
        QMessageBox::warning(this, title, text);
    }
    // The engine's messages are shown even for a text that passed.
    return result.Passed();
}

} // namespace vantrel::chart
