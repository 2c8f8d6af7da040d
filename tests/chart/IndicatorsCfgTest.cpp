// The indicator settings dialog and the definition editor, driven as a person uses them:
// the grids, the remark, the parameter values with their ranges, the design-mode buttons,
// the working copy that the library takes only on OK, and the test compilation.
#include "ChartTestSupport.h"
#include "ModalScript.h"
#include "chart/IndContent.h"
#include "chart/IndicatorsCfg.h"
#include "foundation/SYSResources.h"
#include "foundation/ToolsUtils.h"
#include "support/Screens.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace charttest;
using vantrel::chart::TfrmIndContent;
using vantrel::chart::TfrmIndicatorsCfg;
using vantrel::formula::TIndicators;

namespace {

// The first example of the indicator library: MA with one parameter and a usage line.
constexpr const char *kMaText = "TECHNAME:=MA;\r\nTECHTITLE:=均线;\r\nN:=INPUT(1,100,5,5);\r\n*usage note\r\nMA1:MA(C,N);\r\n";

TIndicators ExampleLibrary()
{
    TIndicators lib;
    lib.AddIndicator("MA", kMaText);
    lib.AddIndicator("KDJ", "TECHNAME:=KDJ;\r\nTECHTITLE:=随机指标;\r\nTECHGROUP:=反趋向类指标;\r\nTECHWIN:=1;\r\n"
                            "N:=INPUT(2,90,9,9);\r\nK:SMA(C,N,1);\r\n");
    lib.AddIndicator("HL", "TECHNAME:=HL;\r\nTECHTITLE:=高低;\r\nH1:HHV(H,10);\r\n"); // no parameters
    return lib;
}

QString Cell(const QTableWidget *grid, int row, int column)
{
    const QTableWidgetItem *item = grid->item(row, column);
    return item ? item->text() : QString();
}

// A dialog shown on a copy of the library, as Edit shows it.
struct ShownDialog {
    TfrmIndicatorsCfg dialog;
    ShownDialog(const TIndicators &lib, bool design)
    {
        dialog.Load(lib, design);
        dialog.show();
        QCoreApplication::processEvents();
    }
    QTableWidget *Inds() { return dialog.IndicatorGrid(); }
    QTableWidget *Parms() { return dialog.ParameterGrid(); }
    void Select(int row)
    {
        const QRect r = Inds()->visualItemRect(Inds()->item(row, 0));
        QTest::mouseClick(Inds()->viewport(), Qt::LeftButton, {}, r.center());
    }
    void DoubleClick(int row)
    {
        const QRect r = Inds()->visualItemRect(Inds()->item(row, 0));
        QTest::mouseClick(Inds()->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(Inds()->viewport(), Qt::LeftButton, {}, r.center());
    }
};

// AskYesNo as the desk answers it: a question box.
bool AskWithBox(void *owner, const QString &text)
{
    return QMessageBox::question(static_cast<QWidget *>(owner), QStringLiteral("询问"), text) == QMessageBox::Yes;
}

struct AskHook {
    AskHook() { SetDialogHooks(nullptr, &AskWithBox); }
    ~AskHook() { SetDialogHooks(nullptr, nullptr); }
};

} // namespace

TEST(IndicatorsCfg, EmptyLibraryShowsOneEmptyRow)
{
    ShownDialog d(TIndicators{}, true);
    EXPECT_EQ(d.Inds()->rowCount(), 1);
    EXPECT_EQ(Cell(d.Inds(), 0, 0), QString());
    EXPECT_EQ(d.Parms()->rowCount(), 1);
    EXPECT_EQ(Cell(d.Parms(), 0, 0), QString());
    EXPECT_TRUE(d.dialog.windowTitle().isEmpty());
    EXPECT_TRUE(d.dialog.RemarkMemo()->toPlainText().isEmpty());
    EXPECT_EQ(d.dialog.Current(), nullptr);
    d.dialog.DeleteIndicator(); // nothing to delete, nothing asked
    EXPECT_EQ(d.dialog.WorkingCopy().Count(), 0);
}

TEST(IndicatorsCfg, ShowsTheLibraryAndTheSelectedIndicator)
{
    ShownDialog d(ExampleLibrary(), false);
    EXPECT_EQ(d.dialog.size(), QSize(563, 392));
    const QStringList header = {d.Inds()->horizontalHeaderItem(0)->text(), d.Inds()->horizontalHeaderItem(1)->text(),
                                d.Inds()->horizontalHeaderItem(2)->text()};
    EXPECT_EQ(header, (QStringList{"名称", "标题", "分类"}));
    EXPECT_EQ(d.Inds()->columnWidth(0), 61);
    EXPECT_EQ(d.Inds()->rowCount(), 3);
    EXPECT_EQ(Cell(d.Inds(), 1, 0), QStringLiteral("KDJ"));
    EXPECT_EQ(Cell(d.Inds(), 1, 2), QStringLiteral("反趋向类指标"));
    // The first row's details.
    EXPECT_EQ(d.dialog.windowTitle(), QStringLiteral("MA - 均线"));
    EXPECT_EQ(d.dialog.RemarkMemo()->toPlainText(), QStringLiteral("*usage note\n"));
    ASSERT_EQ(d.Parms()->rowCount(), 1);
    EXPECT_EQ(Cell(d.Parms(), 0, 0), QStringLiteral("N"));
    EXPECT_EQ(Cell(d.Parms(), 0, 1), QStringLiteral("5"));
    testsupport::saveScreen(&d.dialog, QStringLiteral("indicators_cfg"));
    // Another row; an indicator without parameters has the header row only.
    d.Select(1);
    EXPECT_EQ(d.dialog.windowTitle(), QStringLiteral("KDJ - 随机指标"));
    EXPECT_EQ(Cell(d.Parms(), 0, 1), QStringLiteral("9"));
    d.Select(2);
    EXPECT_EQ(d.dialog.windowTitle(), QStringLiteral("HL - 高低"));
    EXPECT_EQ(d.Parms()->rowCount(), 0);
}

// A value of 8 reaches the library on OK, and with it the pane formula; Cancel leaves the
// library exactly as it was, whatever was edited.
TEST(IndicatorsCfg, OkHandsTheCopyToTheLibraryAndCancelLeavesItUntouched)
{
    TIndicators lib = ExampleLibrary();
    ModalScript script;
    script.Then([](QWidget *w) {
        auto *d = qobject_cast<TfrmIndicatorsCfg *>(w);
        ASSERT_NE(d, nullptr);
        d->ParameterGrid()->item(0, 1)->setText(QStringLiteral("8"));
        QTest::mouseClick(d->OkButton(), Qt::LeftButton);
    });
    EXPECT_TRUE(TfrmIndicatorsCfg::Edit(lib, false));
    EXPECT_EQ(lib.Find("MA")->Parameters.Item(0).Value, "8");
    EXPECT_NE(lib.Find("MA")->EngineText().find("N:=INPUT(1,100,5,8);"), std::string::npos);

    const std::string before = lib.ToXml();
    script.Then([](QWidget *w) {
        auto *d = qobject_cast<TfrmIndicatorsCfg *>(w);
        ASSERT_NE(d, nullptr);
        d->ParameterGrid()->item(0, 1)->setText(QStringLiteral("20"));
        d->IndicatorGrid()->item(0, 1)->setText(QStringLiteral("changed"));
        d->CancelButton()->click();
    });
    EXPECT_FALSE(TfrmIndicatorsCfg::Edit(lib, true));
    EXPECT_EQ(lib.ToXml(), before);
    EXPECT_TRUE(script.Unexpected.isEmpty());
}

// Outside design mode: no add or delete, the indicator grid is read-only, a double-click
// opens nothing; parameter values can still be changed.
TEST(IndicatorsCfg, OutsideDesignModeOnlyParameterValuesChange)
{
    ShownDialog d(ExampleLibrary(), false);
    EXPECT_FALSE(d.dialog.AddButton()->isVisible());
    EXPECT_FALSE(d.dialog.DeleteButton()->isVisible());
    EXPECT_EQ(d.Inds()->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(d.Inds()->item(0, 1)->flags() & Qt::ItemIsEditable);
    ModalScript script;
    d.DoubleClick(0);
    QTest::qWait(30);
    EXPECT_TRUE(script.Unexpected.isEmpty()) << "no definition editor";
    EXPECT_TRUE(d.Parms()->item(0, 1)->flags() & Qt::ItemIsEditable);
    d.Parms()->item(0, 1)->setText(QStringLiteral("12"));
    EXPECT_EQ(d.dialog.WorkingCopy().Find("MA")->Parameters.Item(0).Value, "12");
    EXPECT_FALSE(d.Parms()->item(0, 0)->flags() & Qt::ItemIsEditable) << "the parameter's name stays";
}

// A parameter value must be a whole number within its range: anything else is refused
// with a message, and the cell shows the value kept.
TEST(IndicatorsCfg, ParameterValueOutsideItsRangeIsRefused)
{
    ShownDialog d(ExampleLibrary(), false);
    QTableWidgetItem *value = d.Parms()->item(0, 1);
    for (const char *text : {"0", "101", "abc", "5.5", "", "-3"}) {
        SCOPED_TRACE(text);
        value->setText(QLatin1String(text));
        EXPECT_EQ(value->text(), QStringLiteral("5"));
        EXPECT_EQ(d.dialog.WorkingCopy().Find("MA")->Parameters.Item(0).Value, "5");
        EXPECT_EQ(d.dialog.MessageLabel()->text(), QStringLiteral("参数 N 的值必须是 1 到 100 之间的整数."));
    }
    testsupport::saveScreen(&d.dialog, QStringLiteral("indicators_cfg_value_refused"));
    value->setText(QStringLiteral(" 100 "));
    EXPECT_EQ(value->text(), QStringLiteral("100"));
    EXPECT_EQ(d.dialog.WorkingCopy().Find("MA")->Parameters.Item(0).Value, "100");
    EXPECT_TRUE(d.dialog.MessageLabel()->text().isEmpty());
}

// Design mode: titles and groups are edited in place; "增加" refuses an empty name, a
// name the library holds (ignoring case) and one with ";", and adds any other.
TEST(IndicatorsCfg, DesignModeEditsInPlaceAndAddsOnlyNewNames)
{
    ShownDialog d(ExampleLibrary(), true);
    EXPECT_TRUE(d.dialog.AddButton()->isVisible());
    EXPECT_TRUE(d.dialog.DeleteButton()->isVisible());
    d.Inds()->item(1, 1)->setText(QStringLiteral("KD 指标"));
    d.Inds()->item(1, 2)->setText(QStringLiteral("其他指标"));
    EXPECT_EQ(d.dialog.WorkingCopy().Find("KDJ")->STitle, "KD 指标");
    EXPECT_EQ(d.dialog.WorkingCopy().Find("KDJ")->GroupName, "其他指标");
    EXPECT_FALSE(d.Inds()->item(1, 0)->flags() & Qt::ItemIsEditable) << "names change through the editor";

    const auto addNamed = [&](const QString &name) {
        ModalScript script;
        script.Then([name](QWidget *w) {
            auto *input = qobject_cast<QInputDialog *>(w);
            ASSERT_NE(input, nullptr);
            EXPECT_EQ(input->windowTitle(), QStringLiteral("指标"));
            EXPECT_EQ(input->labelText(), QStringLiteral("请输入名称:"));
            input->setTextValue(name);
            input->accept();
        });
        QTest::mouseClick(d.dialog.AddButton(), Qt::LeftButton);
        EXPECT_EQ(script.StepsLeft(), 0);
    };
    const struct {
        const char *name;
        const char *message;
    } refused[] = {{"  ", "指标名称不能为空."}, {"kdj", "指标 kdj 已经存在."}, {"A;B", "指标名称不能含有分号."}};
    for (const auto &r : refused) {
        SCOPED_TRACE(r.name);
        addNamed(QString::fromUtf8(r.name));
        EXPECT_EQ(d.dialog.WorkingCopy().Count(), 3);
        EXPECT_EQ(d.dialog.MessageLabel()->text(), QString::fromUtf8(r.message));
    }
    testsupport::saveScreen(&d.dialog, QStringLiteral("indicators_cfg_design_name_refused"));
    addNamed(QStringLiteral("NEW"));
    ASSERT_EQ(d.dialog.WorkingCopy().Count(), 4);
    EXPECT_EQ(Cell(d.Inds(), 3, 0), QStringLiteral("NEW"));
    EXPECT_EQ(d.dialog.windowTitle(), QStringLiteral("NEW - "));
    EXPECT_TRUE(d.dialog.MessageLabel()->text().isEmpty());
    testsupport::saveScreen(&d.dialog, QStringLiteral("indicators_cfg_design"));
}

TEST(IndicatorsCfg, DeleteAsksFirst)
{
    AskHook hook;
    ShownDialog d(ExampleLibrary(), true);
    d.Select(1);
    ModalScript script;
    script.ThenBox(QMessageBox::No);
    QTest::mouseClick(d.dialog.DeleteButton(), Qt::LeftButton);
    EXPECT_EQ(script.Boxes, QStringList{QStringLiteral("是否确定要删除该指标？")});
    EXPECT_EQ(d.dialog.WorkingCopy().Count(), 3);
    d.Select(1);
    script.ThenBox(QMessageBox::Yes);
    QTest::mouseClick(d.dialog.DeleteButton(), Qt::LeftButton);
    ASSERT_EQ(d.dialog.WorkingCopy().Count(), 2);
    EXPECT_EQ(d.dialog.WorkingCopy().Find("KDJ"), nullptr);
    EXPECT_EQ(Cell(d.Inds(), 1, 0), QStringLiteral("HL"));
    EXPECT_EQ(d.dialog.windowTitle(), QStringLiteral("MA - 均线")) << "the grid is filled again";
}

// A double-click opens the definition editor; its text fills the indicator, and the whole
// row follows when the name changed. A name another indicator holds is refused in the
// editor, which stays open.
TEST(IndicatorsCfg, DefinitionEditorRenamesAndRefreshesTheRow)
{
    ShownDialog d(ExampleLibrary(), true);
    ModalScript script;
    script.Then([](QWidget *w) {
        auto *editor = qobject_cast<TfrmIndContent *>(w);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->windowTitle(), QStringLiteral("MA"));
        EXPECT_EQ(editor->size(), QSize(379, 301));
        EXPECT_TRUE(editor->Memo()->toPlainText().startsWith(QStringLiteral("TECHNAME:=MA;\nTECHTITLE:=均线;\nTECHGROUP:=;")));
        testsupport::saveScreen(editor, QStringLiteral("indicator_definition_editor"));
        editor->Memo()->setPlainText(QStringLiteral("TECHNAME:=KDJ;\nTECHTITLE:=x;\nX:C;"));
        QTest::mouseClick(editor->OkButton(), Qt::LeftButton);
        EXPECT_TRUE(editor->isVisible()) << "a name another indicator holds";
        EXPECT_EQ(editor->MessageLabel()->text(), QStringLiteral("指标 KDJ 已经存在."));
        editor->Memo()->setPlainText(QStringLiteral("TECHNAME:=MA2;\nTECHTITLE:=均线二;\nTECHGROUP:=趋向类指标;\n"
                                                    "M:=INPUT(1,50,10,10);\nMA1:MA(C,M);"));
        QTest::mouseClick(editor->OkButton(), Qt::LeftButton);
    });
    d.DoubleClick(0);
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_EQ(Cell(d.Inds(), 0, 0), QStringLiteral("MA2"));
    EXPECT_EQ(Cell(d.Inds(), 0, 1), QStringLiteral("均线二"));
    EXPECT_EQ(Cell(d.Inds(), 0, 2), QStringLiteral("趋向类指标"));
    EXPECT_EQ(d.dialog.windowTitle(), QStringLiteral("MA2 - 均线二"));
    EXPECT_EQ(Cell(d.Parms(), 0, 0), QStringLiteral("M"));
    EXPECT_EQ(d.dialog.WorkingCopy().Find("MA"), nullptr);
    EXPECT_EQ(d.dialog.WorkingCopy().Item(0).SProgram, "MA1:MA(C,M);\r\n");
    // Cancelling the editor changes nothing.
    script.Then([](QWidget *w) { qobject_cast<QDialog *>(w)->reject(); });
    d.DoubleClick(1);
    EXPECT_EQ(d.dialog.WorkingCopy().Find("KDJ")->SProgram, "K:SMA(C,N,1);\r\n");
}

// "编译": the engine's own messages first, then the verdict; a run that stops is a failure.
TEST(IndicatorsCfg, TestCompileShowsTheEngineMessagesAndTheVerdict)
{
    const std::string fullText = ExampleLibrary().Find("KDJ")->FullText();
    const struct {
        QString text;
        QStringList boxes;
    } cases[] = {
        {QStringLiteral("X:MA(CLOSE,3);"), {QStringLiteral("编译通过")}},
        // A plain call of an unknown function compiles; its run stops at once.
        {QStringLiteral("X:FOO(CLOSE);"), {QStringLiteral("代码错误\n运行停在第 1 步: X:FOO(CLOSE)")}},
        {QStringLiteral("X:FOO(CLOSE)+1;"), {QStringLiteral("第1行 函数:FOO 尚不支持!"), QStringLiteral("代码错误")}},
        {QString(), {QStringLiteral("程序长度不能为空!"), QStringLiteral("代码错误")}},
        {QString::fromStdString(fullText), {QStringLiteral("编译通过")}},
        {QStringLiteral("X:MA(CLOSE,3);\nY:SQRT(CLOSE-1);"),
         {QStringLiteral("代码错误\nSQRT 浮点运算错误: 负数不能开平方 (第1根K线)")}},
    };
    TfrmIndContent editor;
    editor.setWindowTitle(QStringLiteral("TEST"));
    editor.show();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        ModalScript script;
        editor.Memo()->setPlainText(c.text);
        QTest::mouseClick(editor.CompileButton(), Qt::LeftButton);
        EXPECT_EQ(script.Boxes, c.boxes);
        EXPECT_EQ(TfrmIndContent::Compile(c.text).Passed(), c.boxes.back() == QStringLiteral("编译通过"));
        if (c.text.startsWith(QLatin1String("TECHNAME")))
            testsupport::saveScreen(&editor, QStringLiteral("indicator_definition_compiled"));
    }
}

// Both dialogs speak the language of the texts: captions, headers and messages.
TEST(IndicatorsCfg, DialogsSpeakTheLanguageOfTheTexts)
{
    TSYSResources &texts = EnglishTexts();
    TfrmIndicatorsCfg d(nullptr, &texts);
    d.Load(ExampleLibrary(), true);
    d.show();
    EXPECT_EQ(d.AddButton()->text(), QStringLiteral("Add"));
    EXPECT_EQ(d.OkButton()->text(), QStringLiteral("OK"));
    EXPECT_EQ(d.IndicatorGrid()->horizontalHeaderItem(2)->text(), QStringLiteral("Group"));
    EXPECT_EQ(d.ParameterGrid()->horizontalHeaderItem(1)->text(), QStringLiteral("Value"));
    EXPECT_EQ(d.findChild<QLabel *>(QStringLiteral("lbInds"))->text(), QStringLiteral("Indicators"));
    d.ParameterGrid()->item(0, 1)->setText(QStringLiteral("500"));
    EXPECT_EQ(d.MessageLabel()->text(), QStringLiteral("The value of N must be a whole number from 1 to 100."));
    testsupport::saveScreen(&d, QStringLiteral("indicators_cfg_english"));

    TfrmIndContent editor(nullptr, &texts);
    editor.show();
    EXPECT_EQ(editor.CompileButton()->text(), QStringLiteral("Compile"));
    ModalScript script;
    editor.Memo()->setPlainText(QStringLiteral("X:MA(C,3);"));
    QTest::mouseClick(editor.CompileButton(), Qt::LeftButton);
    EXPECT_EQ(script.Boxes, QStringList{QStringLiteral("Compiled and ran without errors.")});
}
