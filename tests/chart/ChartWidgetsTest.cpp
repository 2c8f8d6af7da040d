// The chart's small widgets: the flat button with its program-wide hot tracking, the
// object list and the text dialog.
#include "ChartTestSupport.h"
#include "GPTestSupport.h"
#include "chart/AddString.h"
#include "chart/ChartObjs.h"
#include "chart/FlatGP.h"
#include "foundation/SYSResources.h"
#include "support/Screens.h"

#include <QCursor>
#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace charttest;
using vantrel::chart::TAddStr;
using vantrel::chart::TfrmChartObjs;
using vantrel::chart::TFlatGP;

namespace {

// Two flat buttons side by side on a shown form; the real pointer is parked at (5000, 5000) so
// neither button starts hot because of where the cursor happens to be.
struct TwoButtons {
    QWidget form;
    TFlatGP *a, *b;
    TwoButtons()
    {
        auto *layout = new QHBoxLayout(&form);
        a = new TFlatGP(&form);
        b = new TFlatGP(&form);
        a->setText(QStringLiteral("确定"));
        b->setText(QStringLiteral("取消"));
        layout->addWidget(a);
        layout->addWidget(b);
        form.resize(220, 50);
        form.show();
        QCursor::setPos(QPoint(5000, 5000));
    }
};

// Centre is in the widget's own coordinates, which is what MoveTo and QTest take.
QPoint Centre(QWidget *w) { return w->rect().center(); }

} // namespace

// Hot tracking is program-wide: moving onto b must cool a, and HotButton reports the single hot
// button. Pixel (3, 3) is sampled because it lies inside the painted background.
TEST(FlatGP, OnlyTheLastButtonUnderThePointerIsHot)
{
    TwoButtons f;
    MoveTo(*f.a, Centre(f.a));
    EXPECT_TRUE(f.a->IsHot());
    MoveTo(*f.b, Centre(f.b));
    EXPECT_FALSE(f.a->IsHot());
    EXPECT_TRUE(f.b->IsHot());
    EXPECT_EQ(TFlatGP::HotButton(), f.b);
    const QImage img = f.b->grab().toImage();
    EXPECT_EQ(img.pixelColor(3, 3), QColor(160, 158, 131)) << "hot background";
    EXPECT_EQ(f.a->grab().toImage().pixelColor(3, 3), QColor(240, 240, 240)) << "normal background";
}

TEST(FlatGP, TheTimerCoolsAButtonThePointerLeft)
{
    TwoButtons f;
    // The synthetic move makes the button hot, but the timer checks the real cursor, so the cursor
    // is also placed over the button to keep it hot through the wait.
    QCursor::setPos(f.a->mapToGlobal(Centre(f.a)));
    MoveTo(*f.a, Centre(f.a));
    ASSERT_TRUE(f.a->IsHot());
    QTest::qWait(250);
    EXPECT_TRUE(f.a->IsHot()) << "still under the pointer";
    QCursor::setPos(QPoint(5000, 5000));
    // Once the real cursor leaves, a timer tick must cool the button within a second.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.a->IsHot(); }, 1000));
}

// Deleting the hot button must reset HotButton to null so that the next timer tick finds nothing
// hot; hot tracking must then still work on another button.
TEST(FlatGP, TheTimerNeverHoldsADestroyedButton)
{
    TwoButtons f;
    auto *extra = new TFlatGP(&f.form);
    extra->show();
    MoveTo(*extra, Centre(extra));
    ASSERT_EQ(TFlatGP::HotButton(), extra);
    delete extra;
    EXPECT_EQ(TFlatGP::HotButton(), nullptr);
    QCursor::setPos(QPoint(5000, 5000));
    QTest::qWait(150); // a timer tick with nothing hot
    MoveTo(*f.a, Centre(f.a));
    EXPECT_TRUE(f.a->IsHot());
}

TEST(FlatGP, FocusMakesHot)
{
    TwoButtons f;
    Focus(*f.a);
    EXPECT_TRUE(f.a->IsHot());
    f.b->setFocus();
    EXPECT_FALSE(f.a->IsHot());
    EXPECT_TRUE(f.b->IsHot());
}

// The lambda records whether the dialog was still visible when clicked fired. False means the
// modal result had already closed it with Accepted.
TEST(FlatGP, ClickGivesTheModalResultThenRaisesTheClick)
{
    QDialog dialog;
    auto *ok = new TFlatGP(&dialog);
    ok->SetModalResult(TFlatGP::mrOk);
    ok->resize(80, 25);
    bool visibleAtClick = true;
    QObject::connect(ok, &QAbstractButton::clicked, [&] { visibleAtClick = dialog.isVisible(); });
    dialog.show();
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(visibleAtClick) << "the form got its result before the click event";
}

// In fsColor style, the top edge border and the vertical gradient are checked first; FxRight then
// turns the gradient horizontal.
TEST(FlatGP, GradientBordersAndDegenerateSizes)
{
    TFlatGP b;
    b.resize(40, 30);
    b.SetFlatStyle(TFlatGP::fsColor);
    b.SetBeginColor(QColor(0, 0, 0));
    b.SetOverColor(QColor(200, 100, 50));
    b.SetEdgeBorders(TFlatGP::ebTop);
    QImage img = b.grab().toImage();
    EXPECT_EQ(img.pixelColor(20, 0), QColor(0, 128, 0)) << "top border";
    EXPECT_EQ(img.pixelColor(20, 1).red() < 20, true) << "the gradient starts with BeginColor at the top";
    EXPECT_EQ(img.pixelColor(20, 29), QColor(200, 100, 50)) << "no bottom border; OverColor at the bottom";
    b.SetFlatX(TFlatGP::FxRight);
    img = b.grab().toImage();
    EXPECT_EQ(img.pixelColor(39, 15), QColor(0, 0, 0)) << "FxRight: BeginColor at the right";
    EXPECT_EQ(img.pixelColor(0, 15), QColor(200, 100, 50));
    // Zero, one-sided zero and 1x1 sizes must paint without failing; reaching SUCCEED is the whole
    // check.
    for (QSize s : {QSize(0, 0), QSize(0, 20), QSize(20, 0), QSize(1, 1)}) {
        b.resize(s);
        b.grab(); // nothing divides by a zero size
    }
    SUCCEED();
}

// One unknown name is included: its row is still listed, with an empty title.
TEST(ChartDialogs, ObjectListRowsAndRemoval)
{
    TfrmChartObjs dlg;
    dlg.Fill({"MA", "NOSUCH", "MACD"}, &DefaultLibrary());
    QTreeWidget *items = dlg.Items();
    ASSERT_EQ(items->topLevelItemCount(), 3);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("对象列表"));
    EXPECT_EQ(items->headerItem()->text(0), QStringLiteral("名称"));
    EXPECT_EQ(items->columnWidth(1), 160);
    EXPECT_EQ(items->topLevelItem(0)->text(1).toStdString(), DefaultLibrary().Find("MA")->STitle);
    EXPECT_EQ(items->topLevelItem(1)->text(1), QString()) << "unknown name: empty title";
    EXPECT_EQ(items->topLevelItem(2)->text(2), QStringLiteral("指标"));
    for (int r = 0; r < 3; ++r) EXPECT_EQ(items->topLevelItem(r)->checkState(0), Qt::Checked);
    QStringList names{"MA", "NOSUCH", "MACD"};
    // With every row still checked, ApplyTo reports no change and leaves the list alone. After
    // rows 0 and 2 are unchecked, it reports a change and keeps only the name that is still
    // checked.
    EXPECT_FALSE(dlg.ApplyTo(names));
    items->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    items->topLevelItem(2)->setCheckState(0, Qt::Unchecked);
    EXPECT_TRUE(dlg.ApplyTo(names));
    EXPECT_EQ(names, QStringList{"NOSUCH"});
}

// Checks the defaults, then types into the memo and sets the size. Clicking OK accepts the dialog,
// and Text and FontSize return the entered values.
TEST(ChartDialogs, TextDialogDefaults)
{
    TAddStr dlg;
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("添加文字"));
    EXPECT_EQ(dlg.FontSize(), 8);
    EXPECT_EQ(dlg.TextColor(), QColor(240, 240, 240)) << "starts with the dialog's background colour";
    QTest::keyClicks(dlg.Memo(), QStringLiteral("support 1.2"));
    dlg.SizeEdit()->setValue(12);
    testsupport::saveScreen(&dlg, QStringLiteral("chart_text_dialog"));
    QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Text(), QStringLiteral("support 1.2"));
    EXPECT_EQ(dlg.FontSize(), 12);
}

// The same English texts object serves both dialogs: Translate for the object list and
// TranslateForm for the text dialog.
TEST(ChartDialogs, ObjectListSpeaksTheLanguageOfTheTexts)
{
    TSYSResources &texts = EnglishTexts();
    TfrmChartObjs dlg;
    dlg.Translate(texts);
    dlg.Fill({"MA"}, &DefaultLibrary());
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Object list"));
    EXPECT_EQ(dlg.OkButton()->text(), QStringLiteral("OK"));
    EXPECT_EQ(dlg.Items()->headerItem()->text(1), QStringLiteral("Title"));
    EXPECT_EQ(dlg.Items()->topLevelItem(0)->text(2), QStringLiteral("Indicator"));
    TAddStr text;
    texts.TranslateForm(&text);
    EXPECT_EQ(text.windowTitle(), QStringLiteral("Add text"));
}
