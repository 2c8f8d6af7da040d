// The chart control's popup menu: indicator removal, zoom, bar style, drawing tools, the
// indicator submenus filled from the indicator library, and saving the template.
#include "ChartMenuStyle.h"
#include "FigurePainter.h"
#include "GP.h"
#include "Indicators.h"
#include "uikit/UiFonts.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMetaMethod>
#include <algorithm>
#include <cmath>

namespace vantrel::chart {

namespace {

// The submenus of the indicator groups, in menu order; the first is the common list.
struct GroupMenu {
    const char *objectName;
    const char *caption; // also the group name in the library
};
constexpr GroupMenu kGroupMenus[] = {
    {"mnuCommon", "常用指标"},   {"mnuTrend", "趋向类指标"},    {"mnuAntiTrend", "反趋向类指标"},
    {"mnuEnergy", "能量类指标"}, {"mnuPressure", "压力支撑指标"}, {"mnuOther", "其他指标"},
};
constexpr const char *kCommonIndicators[] = {"BOLL", "DMI", "KDJ", "W&R", "BIAS", "MACD",
                                             "CCI",  "CR",  "MA",  "RSI", "ROC",  "PSY"};

struct DrawingToolItem {
    const char *objectName;
    const char *caption;
    int code;
};
constexpr DrawingToolItem kDrawingTools[] = {
    {"mnuLineTrend", "趋势线", 2}, {"mnuSpeedResist", "阻速线", 19}, {"mnuGannFan", "江恩角度线", 20},
    {"mnuGoldenSection", "黄金分割线", 10}, {"mnuText", "文字", 24}, {"mnuHorizontalLine", "水平线", 30},
    {"mnuRay", "射线", 31},
};
constexpr int kIndicatorTagBase = 8000;

} // namespace

void TGP::BuildPopupMenu()
{
    auto *style = new TChartMenuStyle;
    style->setParent(this);
    m_menuStyle = style;
    const QFont font = UiFont(QStringLiteral("宋体"), 9);
    const auto newMenu = [&](QMenu *parentMenu, const char *objectName, const char *title) {
        auto *menu = parentMenu ? parentMenu->addMenu(QString::fromUtf8(title)) : new QMenu(this);
        menu->setObjectName(QLatin1String(objectName));
        menu->setStyle(m_menuStyle);
        menu->setFont(font);
        return menu;
    };
    m_menu = newMenu(nullptr, "PopupMenu1", "");
    m_menu->setProperty("tag", 99); // no caption of its own to translate
    const auto add = [&](QMenu *menu, const char *objectName, const char *caption, auto handler) {
        QAction *a = menu->addAction(QString::fromUtf8(caption));
        a->setObjectName(QLatin1String(objectName));
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    // Commands on the pane under the pointer do nothing when the menu opened elsewhere.
    add(m_menu, "mnuDelIndicator", "删除指标", [this] {
        if (m_menuPane >= 0) RemoveIndicators();
    });
    add(m_menu, "mnuDelLine", "删除画线", [this] {
        if (m_menuPane >= 0) {
            ClearDrawings();
            emit DrawingsChanged();
        }
    });
    m_deleteSelectedAction = add(m_menu, "mnuDelSelected", "删除所选画线", [this] { DeleteSelectedDrawing(); });
    m_menu->addSeparator();
    add(m_menu, "mnuIndent", "缩进", [] {});
    m_menu->addSeparator();
    add(m_menu, "mnuZoomIn", "放大", [this] { ZoomIn(); });
    add(m_menu, "mnuZoomOut", "缩小", [this] { ZoomOut(); });
    m_menu->addSeparator();
    m_candleAction = add(m_menu, "mnuCandle", "蜡烛图", [this] {
        m_panes[0]->KStyle = TKStyple::ksBar;
        Invalidate();
    });
    m_ohlcAction = add(m_menu, "mnuAmerican", "美国线", [this] {
        m_panes[0]->KStyle = TKStyple::ksAmericia;
        Invalidate();
    });
    m_lineAction = add(m_menu, "mnuLineChart", "线图", [this] {
        m_panes[0]->KStyle = TKStyple::ksLine;
        Invalidate();
    });
    m_candleAction->setCheckable(true);
    m_ohlcAction->setCheckable(true);
    m_lineAction->setCheckable(true);
    m_menu->addSeparator();
    QMenu *draw = newMenu(m_menu, "mnuDrawLine", "画线");
    for (const DrawingToolItem &tool : kDrawingTools) {
        const int code = tool.code;
        add(draw, tool.objectName, tool.caption, [this, code] {
            if (m_menuPane >= 0) StartDrawing(code, tools::Color);
        });
    }
    m_menu->addSeparator();
    for (size_t k = 0; k < m_indicatorMenus.size(); ++k)
        m_indicatorMenus[k] = newMenu(m_menu, kGroupMenus[k].objectName, kGroupMenus[k].caption);
    m_menu->addSeparator();
    add(m_menu, "mnuSaveTemplate", "保存模板", [this] {
        if (m_menuPane >= 0) SaveTemplate();
    });
    m_menu->addSeparator();
    // The owner's price lines: shown or hidden on this chart, and an alert at the pointer.
    m_alertAction = add(m_menu, "mnuAlertHere", "在此设置价格提醒", [this] {
        if (m_menuPrice != formula::kNoValue) emit AlertWanted(m_menuPrice);
    });
    m_showLinesAction = add(m_menu, "mnuShowPriceLines", "显示订单和提醒线", [this](bool on) { SetPriceLinesShown(on); });
    m_showLinesAction->setCheckable(true);
    m_showLinesAction->setChecked(m_linesShown);
    m_menu->addSeparator();
    add(m_menu, "mnuSavePicture", "保存图片", [this] { SavePictureAs(); });
    add(m_menu, "mnuCopyPicture", "复制图片", [this] { CopyPicture(); });
}

// Fills the indicator submenus from the library (at every opening of the menu, so they
// follow every change of the library). Every item carries the indicator's name, so an
// item never points at another indicator. Old items go with the event loop: one of them
// may be the item whose command is running.
void TGP::BuildIndicatorMenus()
{
    for (QMenu *menu : m_indicatorMenus)
        for (QAction *a : menu->actions()) {
            menu->removeAction(a);
            a->deleteLater();
        }
    if (!m_store) return;
    const auto addItem = [this](QMenu *menu, const formula::TIndicator &ind, int index) {
        const QString name = QString::fromStdString(ind.SName);
        QString caption = name + QLatin1Char(' ') + QString::fromStdString(ind.STitle);
        caption.replace(QLatin1Char('&'), QLatin1String("&&"));
        QAction *a = menu->addAction(caption);
        a->setProperty("tag", kIndicatorTagBase + index);
        a->setData(name);
        connect(a, &QAction::triggered, this, [this, name] {
            if (m_menuPane >= 0) AddIndicator(name, true);
        });
    };
    for (const char *name : kCommonIndicators)
        if (const int index = m_store->IndexOf(name); index >= 0) addItem(m_indicatorMenus[0], m_store->Item(index), index);
    // An indicator of an unknown group joins the group of the one before it (the first
    // one joins "其他指标").
    QMenu *previous = m_indicatorMenus.back();
    for (int i = 0; i < m_store->Count(); ++i) {
        const formula::TIndicator &ind = m_store->Item(i);
        QMenu *menu = previous;
        for (size_t k = 1; k < m_indicatorMenus.size(); ++k)
            if (ind.GroupName == kGroupMenus[k].caption) menu = m_indicatorMenus[k];
        addItem(menu, ind, i);
        previous = menu;
    }
}

void TGP::PreparePopupMenu(const QPoint &pt)
{
    const int pane = PaneOfArea(HitTest(pt));
    m_menuPane = pane >= 0 && pane < m_techWindows ? pane : -1;
    if (m_menuPane >= 0) {
        m_candleAction->setChecked(m_panes[0]->KStyle == TKStyple::ksBar);
        m_ohlcAction->setChecked(m_panes[0]->KStyle == TKStyple::ksAmericia);
        m_lineAction->setChecked(m_panes[0]->KStyle == TKStyple::ksLine);
    }
    m_deleteSelectedAction->setEnabled(SelectedDrawing() >= 0);
    // The pointer's price, rounded to the chart's digits, when the menu opened in the price pane.
    m_menuPrice = formula::kNoValue;
    if (m_menuPane == 0 && !m_showFs)
        if (const std::optional<double> at = PriceAt(0, pt.y()); at && *at > 0) {
            const double step = std::pow(10.0, -std::clamp(m_digits, 0, 10));
            m_menuPrice = std::round(*at / step) * step;
        }
    m_alertAction->setVisible(isSignalConnected(QMetaMethod::fromSignal(&TGP::AlertWanted)));
    m_alertAction->setEnabled(m_menuPrice != formula::kNoValue);
    m_showLinesAction->setChecked(m_linesShown);
    BuildIndicatorMenus();
}

void TGP::contextMenuEvent(QContextMenuEvent *event)
{
    // A right click on a price line is the owner's: it shows its own menu.
    if (m_linesShown && !m_showFs && m_techWindows > 0 && HitTest(event->pos()) == TWeiStyle::wsGS1 &&
        isSignalConnected(QMetaMethod::fromSignal(&TGP::PriceLineMenu))) {
        const int i = TPriceLinePainter::LineAt(*m_panes[0], m_priceLines, event->pos() - QPoint(0, PaneTop(0)), false);
        if (i >= 0) {
            emit PriceLineMenu(m_priceLines[size_t(i)].Id, event->globalPos());
            return;
        }
    }
    if (!m_showMenu) return;
    PreparePopupMenu(event->pos());
    m_menu->popup(event->globalPos());
}

} // namespace vantrel::chart
