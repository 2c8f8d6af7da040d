// The chart's indicators and popup menu: the chart template and its pane limit, panes
// rebuilt from the indicator library, the indicator submenus, the menu's commands and
// look, the object list, and saving the template.
#include "ChartTestSupport.h"
#include "GPTestSupport.h"
#include "chart/ChartObjs.h"
#include "chart/FlatGP.h"
#include "foundation/SYSResources.h"
#include "support/Screens.h"
#include "support/TestSupport.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace charttest;
using vantrel::chart::TFlatGP;
using vantrel::chart::TfrmChartObjs;
using vantrel::chart::TGP;
using vantrel::chart::TKStyple;

namespace {

// Lists each action's text, with "-" for a separator, so a menu's layout can be compared as one
// list.
QStringList Captions(const QMenu *menu)
{
    QStringList out;
    for (const QAction *a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

QMenu *SubMenu(const TGP &chart, const char *objectName)
{
    // Looks the menu up by object name among all descendants of the popup; findChild returns
    // nullptr when no child has that name.
    return chart.PopupMenu()->findChild<QMenu *>(QLatin1String(objectName));
}

QAction *Action(const TGP &chart, const char *objectName)
{
    return chart.PopupMenu()->findChild<QAction *>(QLatin1String(objectName));
}

// Runs fn on the modal dialog that the next call opens.
template <class Fn>
void OnModal(Fn fn)
{
    // The zero-delay timer runs fn only once the event loop turns, which happens inside the modal
    // dialog's own loop. OnModal must therefore be called before the call that opens the dialog.
    // ASSERT_NE inside the lambda only returns from the lambda.
    QTimer::singleShot(0, [fn] {
        QWidget *w = QApplication::activeModalWidget();
        ASSERT_NE(w, nullptr);
        fn(w);
    });
}

} // namespace

TEST(GPMenu, PopupMenuItemsInOrder)
{
    auto chart = MakeChart(600, 400);
    // The top-level captions in menu order, with "-" for each separator.
    const QStringList expected = {"删除指标", "删除画线", "删除所选画线", "-", "缩进", "-", "放大", "缩小", "-",
                                  "蜡烛图", "美国线", "线图", "-", "画线", "-", "常用指标", "趋向类指标",
                                  "反趋向类指标", "能量类指标", "压力支撑指标", "其他指标", "-", "保存模板", "-",
                                  "在此设置价格提醒", "显示订单和提醒线", "-", "保存图片", "复制图片"};
    EXPECT_EQ(Captions(chart->PopupMenu()), expected);
    EXPECT_EQ(Captions(SubMenu(*chart, "mnuDrawLine")),
              (QStringList{"趋势线", "阻速线", "江恩角度线", "黄金分割线", "文字", "水平线", "射线"}));
}

TEST(GPMenu, IndicatorSubmenusFromTheLibrary)
{
    auto chart = MakeChart(600, 400);
    const auto &lib = DefaultLibrary();
    // PreparePopupMenu fills the indicator submenus for the given point, and each item's data
    // holds the indicator's name.
    chart->PreparePopupMenu({100, 100});
    QStringList common;
    for (const QAction *a : SubMenu(*chart, "mnuCommon")->actions()) common << a->data().toString();
    EXPECT_EQ(common, (QStringList{"BOLL", "DMI", "KDJ", "W&R", "BIAS", "MACD", "CCI", "CR", "MA", "RSI", "ROC", "PSY"}));
    // Every item carries its indicator's name and 8000 + its position in the library.
    int items = 0;
    for (const char *group : {"mnuTrend", "mnuAntiTrend", "mnuEnergy", "mnuPressure", "mnuOther"}) {
        for (const QAction *a : SubMenu(*chart, group)->actions()) {
            // Each item's "tag" property minus 8000 is its indicator's index in the library; the
            // index must lie in range, and the item's name and its submenu's title must match that
            // entry's name and group.
            const int index = a->property("tag").toInt() - 8000;
            ASSERT_GE(index, 0);
            ASSERT_LT(index, lib.Count());
            const auto &ind = lib.Item(index);
            EXPECT_EQ(a->data().toString().toStdString(), ind.SName);
            EXPECT_EQ(SubMenu(*chart, group)->title().toStdString(), ind.GroupName) << ind.SName;
            ++items;
        }
    }
    // Across the five group menus there is one item per library entry.
    EXPECT_EQ(items, lib.Count());
    const QAction *wr = SubMenu(*chart, "mnuCommon")->actions().at(3);
    // The & in W&R is doubled in the item text so that Qt shows it instead of taking it as a
    // mnemonic; the text is the name, a space and the indicator's title.
    EXPECT_EQ(wr->text(), QStringLiteral("W&&R ") + QString::fromStdString(lib.Find("W&R")->STitle)) << "& is no mnemonic";
}

TEST(GPMenu, MenusFollowTheLibraryAndNeverPointPastIt)
{
    // A local copy of the library is handed to the chart by pointer, so the test can shrink it
    // after the chart has read it.
    vantrel::formula::TIndicators lib = DefaultLibrary();
    auto chart = std::make_unique<TGP>();
    chart->SetShowMessages(false);
    chart->resize(600, 400);
    chart->SetIndicatorStore(&lib);
    Feed(*chart, RandomWalk(100, 1.2, 2));
    // The library shrinks (indicator settings closed with OK): the menus follow it.
    lib.Delete(0);
    // With two entries deleted, every tagged item in any submenu must still index a valid entry
    // whose name matches.
    lib.Delete(0);
    chart->PreparePopupMenu({100, 100});
    int items = 0;
    for (QMenu *menu : chart->PopupMenu()->findChildren<QMenu *>())
        for (const QAction *a : menu->actions()) {
            if (!a->property("tag").isValid()) continue;
            const int index = a->property("tag").toInt() - 8000;
            ASSERT_LT(index, lib.Count());
            EXPECT_EQ(a->data().toString().toStdString(), lib.Item(index).SName);
            ++items;
        }
    // The common menu also carries tagged items, so the total may exceed the library's size; the
    // check only needs at least one item per entry.
    EXPECT_GT(items, lib.Count() - 1);
    // Choosing the last item adds that very indicator.
    QAction *last = nullptr;
    // The last item of mnuOther must add the library's last entry, which shows the tags were
    // renumbered after the deletion.
    for (QAction *a : SubMenu(*chart, "mnuOther")->actions()) last = a;
    ASSERT_NE(last, nullptr);
    last->trigger();
    EXPECT_EQ(chart->Template().value(0).toStdString(), lib.Item(lib.Count() - 1).SName);
}

TEST(GPMenu, ChoosingAnIndicatorAddsItOverAPaneOnly)
{
    auto chart = MakeChart(600, 400);
    Feed(*chart, RandomWalk(100, 1.2, 2));
    // Prepares the menu at a point and triggers the common-menu item with the given name.
    const auto choose = [&](QPoint at, const char *name) {
        chart->PreparePopupMenu(at);
        for (QAction *a : SubMenu(*chart, "mnuCommon")->actions())
            if (a->data().toString() == QLatin1String(name)) a->trigger();
    };
    // (300,390) lies on the strip at the bottom, outside any pane, so the choice adds nothing.
    choose({300, 390}, "MACD"); // over the strip at the bottom: no pane
    EXPECT_TRUE(chart->Template().isEmpty());
    // Over the price pane, MACD is added to the template and gets its own pane, whose engine is
    // named in lower case.
    choose({100, 100}, "MACD");
    EXPECT_EQ(chart->Template(), QStringList{"MACD"});
    EXPECT_EQ(chart->TechWindows(), 2);
    EXPECT_EQ(chart->Pane(1).Engine().TechName(), "macd");
}

TEST(GPMenu, FourPanesAtMost)
{
    auto chart = MakeChart(600, 600);
    Feed(*chart, RandomWalk(100, 1.2, 2));
    // "ma" is accepted, and "MA" is then refused as already there, so the duplicate check ignores
    // case. A main-window indicator such as MA adds no pane.
    EXPECT_TRUE(chart->AddIndicator(QStringLiteral("ma"), true));
    EXPECT_EQ(chart->TechWindows(), 1) << "a main-window indicator adds no pane";
    EXPECT_FALSE(chart->AddIndicator(QStringLiteral("MA"), true)) << "already there";
    for (const char *name : {"MACD", "KDJ", "RSI"}) EXPECT_TRUE(chart->AddIndicator(QLatin1String(name), true));
    EXPECT_EQ(chart->TechWindows(), 4);
    // Three pane indicators bring the count to four panes, and from then on any add is refused,
    // main-window or not.
    EXPECT_FALSE(chart->AddIndicator(QStringLiteral("BOLL"), true)) << "refused, main-window or not";
    EXPECT_FALSE(chart->AddIndicator(QStringLiteral("CCI"), true));
    EXPECT_EQ(chart->Template(), (QStringList{"MA", "MACD", "KDJ", "RSI"}));
}

TEST(GPMenu, TemplateNamesLoadedWithTheChartMeetTheSameLimit)
{
    auto chart = MakeChart(600, 600);
    // Names added before any data meet the same limit: after three pane indicators, CCI and PSY
    // are dropped.
    for (const char *name : {"MACD", "KDJ", "RSI", "CCI", "PSY"}) chart->AddIndicator(QLatin1String(name), false);
    EXPECT_EQ(chart->Template(), (QStringList{"MACD", "KDJ", "RSI"}));
    EXPECT_FALSE(chart->AddIndicator(QStringLiteral("BOLL"), false)) << "four panes: even a main-window one";
    // Feeding the data builds the panes from the template: the price pane plus three.
    Feed(*chart, RandomWalk(100, 1.2, 2));
    EXPECT_EQ(chart->TechWindows(), 4);
}

TEST(GPMenu, RebuildPanesFromTheTemplate)
{
    auto chart = MakeChart(600, 600);
    // NOSUCH matches no indicator and is skipped. MA and BOLL go into the price pane, and MACD and
    // KDJ get panes 1 and 2.
    for (const char *name : {"MA", "MACD", "NOSUCH", "BOLL", "KDJ"}) chart->AddIndicator(QLatin1String(name), false);
    Feed(*chart, RandomWalk(200, 1.2, 2));
    EXPECT_EQ(chart->TechWindows(), 3);
    EXPECT_EQ(chart->Pane(1).Engine().TechName(), "macd");
    EXPECT_EQ(chart->Pane(2).Engine().TechName(), "kdj");
    // The main-window indicators share the price pane, in template order.
    auto &main = chart->Pane(0).Engine();
    for (const char *v : {"ma1", "ma4", "boll", "ub", "lb"}) EXPECT_NE(main.FindVar(v), nullptr) << v;
    Render(*chart);
    QStringList legends;
    for (const auto &l : chart->Pane(0).Legends) legends << l.Label;
    // The legends follow template order: MA's four lines, then BOLL's three.
    EXPECT_EQ(legends, (QStringList{"MA1:", "MA2:", "MA3:", "MA4:", "BOLL:", "UB:", "LB:"}));
    // Alt + 0 afterwards: the new panes are painted empty.
    chart->SetTechWindows(10);
    // Panes 3 to 9 have no indicator, so pane 5 has no formula steps and no price range.
    Render(*chart);
    EXPECT_TRUE(chart->Pane(5).Engine().Steps().empty());
    EXPECT_FALSE(chart->Pane(5).HasRange);
}

TEST(GPMenu, ObjectListRemovesUntickedIndicators)
{
    auto chart = MakeChart(600, 500);
    for (const char *name : {"MA", "MACD", "KDJ"}) chart->AddIndicator(QLatin1String(name), false);
    Feed(*chart, RandomWalk(100, 1.2, 2));
    ASSERT_EQ(chart->TechWindows(), 3);

    // Confirming without clearing a box changes nothing and rebuilds nothing.
    const auto *ma1 = chart->Pane(0).Engine().FindVar("ma1");
    // The ma1 variable's address is kept: the same address after the dialog means the price pane's
    // engine was not rebuilt. OnModal is armed before RemoveIndicators because that call opens the
    // dialog and waits on it.
    OnModal([](QWidget *w) {
        auto *dlg = qobject_cast<TfrmChartObjs *>(w);
        ASSERT_NE(dlg, nullptr);
        testsupport::saveScreen(dlg, QStringLiteral("chart_object_list"));
        QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);
    });
    chart->RemoveIndicators();
    EXPECT_EQ(chart->Template(), (QStringList{"MA", "MACD", "KDJ"}));
    EXPECT_EQ(chart->Pane(0).Engine().FindVar("ma1"), ma1) << "the panes were not rebuilt";

    // Clearing every box and confirming leaves the price pane alone.
    OnModal([](QWidget *w) {
        // Every row is unticked before OK, and this time the dialog is opened through the menu's
        // delete-indicator item. The template ends up empty, with only the price pane left.
        auto *dlg = qobject_cast<TfrmChartObjs *>(w);
        ASSERT_NE(dlg, nullptr);
        for (int r = 0; r < dlg->Items()->topLevelItemCount(); ++r) dlg->Items()->topLevelItem(r)->setCheckState(0, Qt::Unchecked);
        QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);
    });
    chart->PreparePopupMenu({100, 100});
    Action(*chart, "mnuDelIndicator")->trigger();
    EXPECT_TRUE(chart->Template().isEmpty());
    EXPECT_EQ(chart->TechWindows(), 1);
}

TEST(GPMenu, BarStyleItemsActOnThePricePaneWithCheckMarks)
{
    auto chart = MakeChart(600, 500);
    chart->AddIndicator(QStringLiteral("MACD"), false);
    Feed(*chart, RandomWalk(100, 1.2, 2));
    chart->PreparePopupMenu({100, 100});
    // Candle is the starting style, so its item is checked.
    EXPECT_TRUE(Action(*chart, "mnuCandle")->isChecked());
    EXPECT_FALSE(Action(*chart, "mnuAmerican")->isChecked());
    // A bar-style item sets the price pane's style only, and KStyle() reports that pane's style.
    Action(*chart, "mnuAmerican")->trigger();
    EXPECT_EQ(chart->Pane(0).KStyle, TKStyple::ksAmericia);
    EXPECT_EQ(chart->Pane(1).KStyle, TKStyple::ksBar) << "the menu sets the price pane only";
    EXPECT_EQ(chart->KStyle(), TKStyple::ksAmericia) << "the style the desk's layout keeps";
    Action(*chart, "mnuLineChart")->trigger();
    EXPECT_EQ(chart->KStyle(), TKStyple::ksLine);
    Action(*chart, "mnuAmerican")->trigger();
    // The check marks are refreshed when the menu is prepared, so they now show the American
    // style.
    chart->PreparePopupMenu({100, 100});
    EXPECT_FALSE(Action(*chart, "mnuCandle")->isChecked());
    EXPECT_TRUE(Action(*chart, "mnuAmerican")->isChecked());
    // The control's own style sets every pane.
    chart->SetKStyle(TKStyple::ksAmericia);
    // SetKStyle on the control sets every pane, pane 1 included.
    EXPECT_EQ(chart->Pane(1).KStyle, TKStyple::ksAmericia);
    // Zoom items; drawing tools arm over a pane only.
    Action(*chart, "mnuZoomIn")->trigger();
    EXPECT_EQ(chart->Scale(), 14);
    Action(*chart, "mnuZoomOut")->trigger();
    EXPECT_EQ(chart->Scale(), 7);
    // x=580 lies off any pane of this 600-wide chart, so the Gann fan is not armed. Over the price
    // pane it is armed with code 20 and silver (192,192,192).
    chart->PreparePopupMenu({580, 100});
    Action(*chart, "mnuGannFan")->trigger();
    EXPECT_FALSE(chart->DrawingTool().Armed);
    chart->PreparePopupMenu({100, 100});
    Action(*chart, "mnuGannFan")->trigger();
    EXPECT_TRUE(chart->DrawingTool().Armed);
    EXPECT_EQ(chart->DrawingTool().Code, 20);
    EXPECT_EQ(chart->DrawingTool().Color, QColor(192, 192, 192));
}

TEST(GPMenu, SaveTemplateWritesOneNamePerLineOrReportsWhy)
{
    auto chart = MakeChart(600, 500);
    for (const char *name : {"MA", "MACD"}) chart->AddIndicator(QLatin1String(name), false);
    // Any earlier file is removed, so reading it afterwards proves that this save wrote it.
    const QString file = QDir(testsupport::tempDir()).filePath(QStringLiteral("save-template/chartind.dat"));
    QDir().mkpath(QFileInfo(file).path());
    QFile::remove(file);
    chart->SetTemplateFile(file);
    chart->PreparePopupMenu({100, 100});
    Action(*chart, "mnuSaveTemplate")->trigger();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Each name is followed by CR LF, and only the target file is left in the folder.
    EXPECT_EQ(f.readAll(), QByteArray("MA\r\nMACD\r\n"));
    EXPECT_EQ(QDir(QFileInfo(file).path()).entryList(QDir::Files), QStringList{"chartind.dat"}) << "no temporary left";

    // A folder in the way: the failure is reported, nothing else happens.
    QSignalSpy spy(chart.get(), &TGP::FormulaMessage);
    // A folder at the template path makes the save fail. Each failure emits FormulaMessage once,
    // with the save-template-failed text at the start.
    const QString blocked = QDir(testsupport::tempDir()).filePath(QStringLiteral("save-template/blocked"));
    QDir().mkpath(blocked);
    chart->SetTemplateFile(blocked);
    EXPECT_FALSE(chart->SaveTemplate());
    ASSERT_EQ(spy.count(), 1);
    EXPECT_TRUE(spy.at(0).at(0).toString().startsWith(QStringLiteral("保存模板失败")));
    EXPECT_FALSE(chart->SaveTemplate());
    EXPECT_EQ(spy.count(), 2) << "every failed save is reported";
}

TEST(GPMenu, PopupLook)
{
    auto chart = MakeChart(600, 400);
    Feed(*chart, RandomWalk(100, 1.2, 2));
    // The context menu event is sent directly, so the popup is prepared and shown at (100,100).
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(100, 100), chart->mapToGlobal(QPoint(100, 100)));
    QApplication::sendEvent(chart.get(), &e);
    QMenu *menu = chart->PopupMenu();
    ASSERT_TRUE(menu->isVisible());
    const QImage img = menu->grab().toImage();
    testsupport::saveScreen(menu, QStringLiteral("chart_popup_menu"));
    const QRect candle = menu->actionGeometry(Action(*chart, "mnuCandle"));
    const QRect zoom = menu->actionGeometry(Action(*chart, "mnuZoomIn"));
    // Near the left of an item the pixel is the (240,240,240) gutter, and further right it is the
    // white item. At least 9 pure red pixels in the first 20 columns of the candle row mark its
    // check.
    EXPECT_EQ(img.pixelColor(zoom.left() + 10, zoom.top() + 2), QColor(240, 240, 240)) << "button-face gutter";
    EXPECT_EQ(img.pixelColor(zoom.left() + 22, zoom.top() + 2), QColor(255, 255, 255)) << "white item";
    int red = 0;
    for (int y = candle.top(); y <= candle.bottom(); ++y)
        for (int x = candle.left(); x < candle.left() + 20; ++x) red += img.pixelColor(x, y) == QColor(255, 0, 0);
    EXPECT_GE(red, 9) << "the red check mark in the gutter";
    // Items are 20 pixels wider than the platform would make them.
    QMenu plain;
    // A Fusion-styled menu with the same font and actions gives the width to compare with; the
    // chart's menu must be exactly 20 pixels wider.
    plain.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    plain.setFont(menu->font());
    plain.addActions(menu->actions());
    EXPECT_EQ(menu->sizeHint().width(), plain.sizeHint().width() + 20);
    // The popup is hidden so it does not stay open after the test.
    menu->hide();
}

TEST(GPMenu, MenuTranslatesFromTheLanguageTexts)
{
    auto chart = MakeChart(600, 400);
    TSYSResources texts;
    // Texts are keyed by the class name "TGP" and the object name, and SetTexts applies them at
    // once to the action's text and the submenu's title.
    texts.SetText(QStringLiteral("TGP"), QStringLiteral("mnuZoomIn"), true, QStringLiteral("Zoom in"));
    texts.SetText(QStringLiteral("TGP"), QStringLiteral("mnuCommon"), true, QStringLiteral("Common"));
    chart->SetTexts(&texts);
    EXPECT_EQ(Action(*chart, "mnuZoomIn")->text(), QStringLiteral("Zoom in"));
    EXPECT_EQ(SubMenu(*chart, "mnuCommon")->title(), QStringLiteral("Common"));
    chart->PreparePopupMenu({100, 100});
    // After translation the group menus still fill, because items are placed by the library's
    // group names, not by the captions.
    EXPECT_FALSE(SubMenu(*chart, "mnuTrend")->actions().isEmpty()) << "groups still found by their library names";
}
