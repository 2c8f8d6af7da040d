#pragma once
// Bars and charts for the chart tests: a deterministic random walk of bars, a chart fed
// with them the way the chart frame feeds it, and the default indicator library.
#include "chart/GP.h"
#include "Indicators.h"

#include <QImage>
#include <memory>
#include <vector>

#include <QColor>
#include <ostream>

// Colours print as rgb(r, g, b) in test failures.
inline void PrintTo(const QColor &c, std::ostream *os)
{
    *os << "rgb(" << c.red() << ", " << c.green() << ", " << c.blue() << ")";
}

class TSYSResources;

namespace charttest {

struct Bars {
    std::vector<double> date, time, open, high, low, close;
    int Count() const { return int(close.size()); }
    void Add(long dateValue, long timeValue, double o, double h, double l, double c);
};

// n bars of a random walk starting at price, one every `minutes` from 2024-03-04 00:00.
Bars RandomWalk(int n, double price, unsigned seed, int minutes = 30);

// Hands bars to a chart in the chart frame's order (reset, the six series, close last
// with recompute, titles), then rebuilds the panes.
void Feed(vantrel::chart::TGP &chart, const Bars &bars, const QString &name = QStringLiteral("EURUSD"),
          vantrel::chart::TWeekStyle period = vantrel::chart::TWeekStyle::wsMin30);

// The texts of data/lang/English.txt.
TSYSResources &EnglishTexts();

// The default library shipped in data/Chart.ind.
vantrel::formula::TIndicators &DefaultLibrary();

// A chart of the given size, shown offscreen, with the default library attached; the
// template file lives in a temporary folder.
std::unique_ptr<vantrel::chart::TGP> MakeChart(int width, int height);

// Makes the widget's window the active one and gives the widget the keyboard focus.
void Focus(QWidget &widget);

// Paints the chart (panes and overlay) into an image of its size.
QImage Render(vantrel::chart::TGP &chart);
// What the screen shows of the chart (the backing store as the partial repaints left it).
QImage OnScreen(vantrel::chart::TGP &chart);
// The pane's top-left in the control.
inline QPoint PaneOrigin(vantrel::chart::TGP &chart, int k) { return {0, chart.PaneTop(k)}; }

} // namespace charttest
