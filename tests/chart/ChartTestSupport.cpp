/*
 * Supplies the chart tests with reproducible bars, a chart loaded with them, shared resources that
 * load once, and two ways to capture a chart as an image. RandomWalk builds a Bars value from a
 * seeded generator, Feed resets a TGP and hands it the six series, and MakeChart gives a shown,
 * focused chart tied to the shared indicator library. Render paints the widget offscreen, while
 * OnScreen reads back what the window system holds.
 */
#include "ChartTestSupport.h"

#include "foundation/SYSResources.h"
#include "support/TestSupport.h"

#include <QScreen>
#include <QFile>

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <cmath>
#include <random>

namespace charttest {

using vantrel::chart::TGP;

// Appends to all six vectors at once, so they always have the same length and Count can read any
// of them.
void Bars::Add(long dateValue, long timeValue, double o, double h, double l, double c)
{
    date.push_back(double(dateValue));
    time.push_back(double(timeValue));
    open.push_back(o);
    high.push_back(h);
    low.push_back(l);
    close.push_back(c);
}

Bars RandomWalk(int n, double price, unsigned seed, int minutes)
{
    Bars b;
    std::mt19937 rng(seed);
    // Moves are scaled to the starting price: at 1.25 the step has a standard deviation of 0.0025
    // and a wick is at most 0.001875.
    std::normal_distribution<double> step(0, price * 0.002);
    std::uniform_real_distribution<double> wick(0, price * 0.0015);
    QDateTime t(QDate(2024, 3, 4), QTime(0, 0));
    double last = price;
    // Rounds to five decimals, which matches SetDigits(5) in Feed: 1.2512345678 becomes 1.25123.
    const auto round5 = [](double v) { return std::round(v * 100000) / 100000; };
    for (int i = 0; i < n; ++i) {
        const double o = last, c = round5(o + step(rng));
        // The wicks only extend outward, so low <= min(open, close) and max(open, close) <= high
        // hold for every bar.
        const double h = round5(std::max(o, c) + wick(rng)), l = round5(std::min(o, c) - wick(rng));
        // Date is encoded as YYYYMMDD and time as HHMM, so a bar at 13:30 gets time 1330.
        b.Add(t.date().year() * 10000L + t.date().month() * 100L + t.date().day(), t.time().hour() * 100L + t.time().minute(),
              o, h, l, c);
        last = c;
        t = t.addSecs(qint64(minutes) * 60);
    }
    return b;
}

void Feed(TGP &chart, const Bars &bars, const QString &name, vantrel::chart::TWeekStyle period)
{
    // Reset first so that feeding the same chart twice starts with no old bars or figures.
    chart.ResetData();
    chart.ClearDrawings();
    chart.SetFormatStr(QStringLiteral("%7.5f"));
    chart.SetZhouQi(period);
    chart.SetDigits(5);
    const int n = bars.Count();
    chart.LoadSeries(QStringLiteral("date"), bars.date.data(), false, n, 1500);
    chart.LoadSeries(QStringLiteral("time"), bars.time.data(), false, n, 1500);
    chart.LoadSeries(QStringLiteral("open"), bars.open.data(), false, n, 1500);
    chart.LoadSeries(QStringLiteral("high"), bars.high.data(), false, n, 1500);
    chart.LoadSeries(QStringLiteral("low"), bars.low.data(), false, n, 1500);
    // Close is loaded last and is the only series passing true, so the recompute sees all five
    // other series already loaded.
    chart.LoadSeries(QStringLiteral("close"), bars.close.data(), true, n, 1500);
    chart.SetStkName(name);
    chart.SetStkLabel(name);
    chart.RebuildPanes();
}

TSYSResources &EnglishTexts()
{
    static TSYSResources texts;
    // The lambda runs only on the first call, so the file is parsed once; a failed open or parse
    // aborts through qFatal.
    static const bool loaded = [] {
        QFile source(QStringLiteral(VANTREL_SOURCE_DIR "/data/lang/English.txt"));
        QString error;
        if (!source.open(QIODevice::ReadOnly) || !ParseLanguageSource(source.readAll(), texts, &error))
            qFatal("English texts: %s", qPrintable(error));
        return true;
    }();
    (void)loaded;
    return texts;
}

vantrel::formula::TIndicators &DefaultLibrary()
{
    // One library is loaded once and shared, by pointer, by every chart MakeChart builds.
    static vantrel::formula::TIndicators library = [] {
        vantrel::formula::TIndicators lib;
        lib.LoadStore(VANTREL_SOURCE_DIR "/data/Chart.ind");
        return lib;
    }();
    return library;
}

std::unique_ptr<TGP> MakeChart(int width, int height)
{
    auto chart = std::make_unique<TGP>();
    chart->SetShowMessages(false);
    chart->SetIndicatorStore(&DefaultLibrary());
    // The template file goes into the test temp folder so that tests never write into the source
    // tree.
    chart->SetTemplateFile(QDir(testsupport::tempDir()).filePath(QStringLiteral("chartind.dat")));
    chart->resize(width, height);
    chart->show();
    Focus(*chart);
    return chart;
}

void Focus(QWidget &widget)
{
    QApplication::setActiveWindow(widget.window());
    widget.setFocus(Qt::OtherFocusReason);
    // Processing events delivers the activation and focus changes before the caller sends input.
    QCoreApplication::processEvents();
}

QImage Render(TGP &chart)
{
    QImage image(chart.size(), QImage::Format_RGB32);
    chart.render(&image);
    return image;
}

QImage OnScreen(TGP &chart)
{
    QCoreApplication::processEvents();
    // Pending events are processed first so that queued repaints reach the backing store before
    // the grab.
    return chart.screen()->grabWindow(chart.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace charttest
