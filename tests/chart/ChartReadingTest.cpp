// A chart a trader can read and move around: the view holds still while ticks arrive,
// prices at the product's digits with their signs, a range the bars fill, labels that do
// not overlap, the cross-hair without a prior click, wheel, zoom and drag, the line style,
// pictures.
#include "ChartTestSupport.h"
#include "GPTestSupport.h"
#include "chart/PanePainter.h"
#include "support/Screens.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>

using namespace charttest;
using vantrel::chart::TChartPane;
using vantrel::chart::TGP;
using vantrel::chart::TKStyple;
using vantrel::chart::TPanePainter;
using vantrel::chart::TWeekStyle;

namespace {

// A tick that opens a new bar (what the chart frame hands on).
void NewBar(TGP &chart, double price)
{
    chart.UpdateSeries(QStringLiteral("date"), true, false, 20240310);
    chart.UpdateSeries(QStringLiteral("time"), true, false, 1200);
    chart.UpdateSeries(QStringLiteral("open"), true, false, price);
    chart.UpdateSeries(QStringLiteral("high"), true, false, price);
    chart.UpdateSeries(QStringLiteral("low"), true, false, price);
    chart.UpdateSeries(QStringLiteral("close"), true, true, price);
}

// The newest bar shows (the bars LeftBar … LeftBar + plot / Scale - 1).
bool NewestShown(TGP &chart)
{
    Render(chart);
    const TChartPane &pane = chart.Pane(0);
    return pane.EndBar == chart.BarCount();
}

void Wheel(TGP &chart, QPoint pos, int delta, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QWheelEvent e(QPointF(pos), QPointF(chart.mapToGlobal(pos)), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(&chart, &e);
}

// Bars around `price` whose swings are `spread` of the price (a random walk squeezed).
Bars Around(double price, double spread, int n, unsigned seed, int digits)
{
    Bars b = RandomWalk(n, 1000, seed);
    const double unit = std::pow(10.0, -digits);
    const auto map = [&](double v) { return std::round((price + (v - 1000) / 1000 * price * spread) / unit) * unit; };
    for (int i = 0; i < n; ++i) {
        b.open[size_t(i)] = map(b.open[size_t(i)]);
        b.high[size_t(i)] = map(b.high[size_t(i)]);
        b.low[size_t(i)] = map(b.low[size_t(i)]);
        b.close[size_t(i)] = map(b.close[size_t(i)]);
    }
    return b;
}

bool RoundStep(double step)
{
    const double e = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    const double m = step / e;
    return std::abs(m - 1) < 1e-6 || std::abs(m - 2) < 1e-6 || std::abs(m - 5) < 1e-6;
}

} // namespace

// ---- the view holds still -----------------------------------------------------------

TEST(ChartReading, TicksFollowOnlyAViewAtTheNewestBar)
{
    auto chart = MakeChart(600, 400);
    Feed(*chart, RandomWalk(400, 1.1, 7));
    ASSERT_TRUE(NewestShown(*chart));
    NewBar(*chart, 1.1);
    EXPECT_TRUE(NewestShown(*chart)) << "a view at its end follows";

    // A drag in progress is never moved by a tick.
    QTest::mousePress(chart.get(), Qt::LeftButton, {}, QPoint(300, 200));
    MoveWithButton(*chart, QPoint(300 + 7 * 20, 200));
    Render(*chart);
    const int dragged = chart->LeftBar();
    NewBar(*chart, 1.1);
    NewBar(*chart, 1.1);
    Render(*chart);
    EXPECT_EQ(chart->LeftBar(), dragged);
    QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, QPoint(440, 200));

    // After the release the view stays where the user put it.
    NewBar(*chart, 1.1);
    Render(*chart);
    EXPECT_EQ(chart->LeftBar(), dragged);
    EXPECT_FALSE(NewestShown(*chart));

    // End returns to the newest bar and follows again.
    QTest::keyClick(chart.get(), Qt::Key_End);
    EXPECT_TRUE(NewestShown(*chart));
    NewBar(*chart, 1.1);
    EXPECT_TRUE(NewestShown(*chart));

    // The keyboard cursor going back holds the view even while the newest bar shows.
    QTest::keyClick(chart.get(), Qt::Key_Left);
    Render(*chart);
    const int held = chart->LeftBar();
    for (int k = 0; k < 30; ++k) NewBar(*chart, 1.1);
    Render(*chart);
    EXPECT_EQ(chart->LeftBar(), held);
    QTest::keyClick(chart.get(), Qt::Key_End);
    EXPECT_TRUE(NewestShown(*chart));

    // Auto scroll off: nothing follows; on again: back to the newest bar.
    chart->SetAutoScroll(false);
    Render(*chart);
    const int still = chart->LeftBar();
    for (int k = 0; k < 30; ++k) NewBar(*chart, 1.1);
    Render(*chart);
    EXPECT_EQ(chart->LeftBar(), still);
    chart->SetAutoScroll(true);
    EXPECT_TRUE(NewestShown(*chart));
}

TEST(ChartReading, WheelScrollsAndCtrlWheelZoomsAroundThePointer)
{
    auto chart = MakeChart(600, 400);
    Feed(*chart, RandomWalk(400, 1.1, 3));
    Render(*chart);
    const int left = chart->LeftBar();
    Wheel(*chart, QPoint(200, 100), 120);
    Render(*chart);
    EXPECT_EQ(chart->LeftBar(), left - TGP::kWheelBars) << "up: older bars";
    Wheel(*chart, QPoint(200, 100), 60);
    Render(*chart);
    EXPECT_EQ(chart->LeftBar(), left - TGP::kWheelBars) << "half a notch waits for the other half";
    Wheel(*chart, QPoint(200, 100), 60);
    Render(*chart);
    EXPECT_EQ(chart->LeftBar(), left - 2 * TGP::kWheelBars);
    NewBar(*chart, 1.1);
    Render(*chart);
    EXPECT_EQ(chart->LeftBar(), left - 2 * TGP::kWheelBars) << "a scrolled-back view holds still";
    Wheel(*chart, QPoint(200, 100), -120 * 10);
    EXPECT_TRUE(NewestShown(*chart));

    // Ctrl+wheel: finer steps than doubling, the bar under the pointer stays under it
    // (while the data reaches both edges).
    chart->ScrollBars(-150);
    struct Step {
        int delta, scale;
        bool anchored;
    };
    const Step steps[] = {{120, 8, true},   {120, 10, true},       {-120, 8, true}, {-120, 7, true},
                          {-120, 6, true},  {-120 * 10, 1, false}, {-120, 1, false}};
    const QPoint at(250, 100);
    for (const Step &s : steps) {
        SCOPED_TRACE(s.delta);
        Render(*chart);
        const int before = *chart->Pane(0).BarAt(at.x());
        Wheel(*chart, at, s.delta, Qt::ControlModifier);
        Render(*chart);
        EXPECT_EQ(chart->Scale(), s.scale);
        if (s.anchored) {
            EXPECT_NEAR(*chart->Pane(0).BarAt(at.x()), before, 1);
        }
    }
    // Never wider than ZoomIn allows.
    for (int k = 0; k < 40; ++k) Wheel(*chart, at, 120, Qt::ControlModifier);
    EXPECT_LT(chart->Scale() * 6, chart->width());
}

TEST(ChartReading, DragMovesTheChartWithThePointer)
{
    auto chart = MakeChart(600, 400);
    Feed(*chart, RandomWalk(400, 1.1, 3));
    Render(*chart);
    const int left = chart->LeftBar();
    QTest::mousePress(chart.get(), Qt::LeftButton, {}, QPoint(300, 200));
    MoveWithButton(*chart, QPoint(300 + 3 * 7 + 3, 200));
    EXPECT_EQ(chart->LeftBar(), left - 3) << "24 pixels at 7 a bar: three bars";
    MoveWithButton(*chart, QPoint(300 + 4 * 7, 200));
    EXPECT_EQ(chart->LeftBar(), left - 4) << "the remainder is kept";
    MoveWithButton(*chart, QPoint(300, 200));
    EXPECT_EQ(chart->LeftBar(), left);
    QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, QPoint(300, 200));
}

// ---- prices, range and axis ---------------------------------------------------------

TEST(ChartReading, PricesAtTheProductsDigitsAndBarsFillThePane)
{
    struct Case {
        const char *name;
        double price;
        int digits;
        double spread; // swing of the bars as a share of the price
        TWeekStyle period;
    };
    const Case cases[] = {
        // The walk swings about 4 % of `spread`: M1 EURUSD some 15 pips, D1 some 400.
        {"EURUSD-4-M1", 1.0850, 4, 0.04, TWeekStyle::wsMin1},
        {"EURUSD-4-D1", 1.0850, 4, 1.0, TWeekStyle::wsDay},
        {"EURUSD-5-M1", 1.08503, 5, 0.04, TWeekStyle::wsMin1},
        {"EURUSD-5-H1", 1.08503, 5, 0.2, TWeekStyle::wsH1},
        {"USDJPY-3-M5", 151.234, 3, 0.05, TWeekStyle::wsMin5},
        {"USDJPY-3-D1", 151.234, 3, 1.0, TWeekStyle::wsDay},
        {"XAUUSD-2-M15", 2034.56, 2, 0.08, TWeekStyle::wsMin15},
        {"XAUUSD-2-MN", 2034.56, 2, 5.0, TWeekStyle::wsMonth},
        {"BIG-2-H4", 1234567.89, 2, 0.2, TWeekStyle::wsH4},
        {"BIG-0-D1", 1234567, 0, 1.0, TWeekStyle::wsDay},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto chart = MakeChart(800, 500);
        const Bars bars = Around(c.price, c.spread, 300, 11, c.digits);
        Feed(*chart, bars, QString::fromLatin1(c.name), c.period);
        chart->SetDigits(c.digits);
        chart->SetFormatStr(QString::asprintf("%%7.%df", c.digits));
        Render(*chart);
        const QImage img = chart->ChartImage().copy();
        testsupport::saveScreen(chart.get(), QStringLiteral("chart-reading-") + QLatin1String(c.name));
        const TChartPane &pane = chart->Pane(0);
        ASSERT_TRUE(pane.HasRange);

        // The bars' rows span most of the plot.
        double hi = -1e300, lo = 1e300;
        for (int i = pane.FirstBar; i < pane.EndBar; ++i) {
            hi = std::max(hi, bars.high[size_t(i)]);
            lo = std::min(lo, bars.low[size_t(i)]);
        }
        const int plot = pane.Plot.height();
        EXPECT_GE(pane.YOf(lo) - pane.YOf(hi), plot * 0.85)
            << pane.Top << " " << pane.Bottom << " bars " << hi << " " << lo << " " << pane.FirstBar << "-" << pane.EndBar;

        // Every price is written at the product's digits.
        const double last = bars.close.back();
        EXPECT_EQ(pane.ValueText(last), QString::number(last, 'f', c.digits));
        EXPECT_EQ(pane.ValueDecimals, c.digits);

        // Axis: round steps, never finer than a point, labels that differ, sign kept.
        EXPECT_TRUE(RoundStep(pane.AxisStep)) << pane.AxisStep;
        EXPECT_GE(pane.AxisStep, std::pow(10.0, -c.digits) * 0.999);
        ASSERT_GE(pane.AxisLabels.size(), 3) << "labels on the axis";
        EXPECT_EQ(QSet<QString>(pane.AxisLabels.begin(), pane.AxisLabels.end()).size(), pane.AxisLabels.size());
        for (const QString &label : pane.AxisLabels) EXPECT_FALSE(label.startsWith(QLatin1Char('-'))) << label.toStdString();

        // The last-price box, the high and low markers and the swing labels keep apart
        // and off the axis panel (the box stands on it, inside the control).
        const int P = chart->width() - TGP::kAxisWidth;
        for (size_t a = 0; a < pane.LabelRects.size(); ++a) {
            const QRect &r = pane.LabelRects[a];
            if (r != pane.LastPriceBox) {
                EXPECT_LE(r.right(), P - 1) << "label over the axis";
            }
            EXPECT_LE(r.right(), chart->width() - 1);
            for (size_t b = a + 1; b < pane.LabelRects.size(); ++b) EXPECT_FALSE(r.intersects(pane.LabelRects[b]));
        }
        int cyanOnAxis = 0;
        for (int y = 0; y < chart->PaneHeight(0); ++y)
            for (int x = P + 1; x < chart->width(); ++x) cyanOnAxis += img.pixelColor(x, y) == QColor(0, 255, 255);
        EXPECT_EQ(cyanOnAxis, 0) << "a marker ran over the price axis";

        // The cross-hair label: the price at the pointer, at the product's digits.
        chart->SetShowCursor(true);
        MoveTo(*chart, QPoint(200, 150));
        Render(*chart);
        ASSERT_TRUE(chart->PriceAt(0, 150).has_value());
        EXPECT_EQ(pane.CursorLabel, QString::number(*chart->PriceAt(0, 150), 'f', c.digits));
    }
}

TEST(ChartReading, RangeMarginFloorForAFlatRangeAndHysteresis)
{
    Bars flat;
    for (int i = 0; i < 50; ++i) flat.Add(20240304, 1000 + i, 1.2345, 1.2345, 1.2345, 1.2345);
    auto chart = MakeChart(600, 400);
    Feed(*chart, flat);
    chart->SetDigits(4);
    Render(*chart);
    const TChartPane &pane = chart->Pane(0);
    ASSERT_TRUE(pane.HasRange);
    EXPECT_GT(pane.Top, 1.2345);
    EXPECT_LT(pane.Bottom, 1.2345);
    EXPECT_NEAR((pane.Top + pane.Bottom) / 2, 1.2345, 1e-9) << "a flat range in the middle";
    EXPECT_GE(pane.Top - pane.Bottom, 0.0004 - 1e-12) << "two points above and below";

    // A tick inside the range keeps it; one outside rescales with a margin again.
    auto moving = MakeChart(600, 400);
    Feed(*moving, RandomWalk(300, 1.1, 5));
    Render(*moving);
    const double top = moving->Pane(0).Top, bottom = moving->Pane(0).Bottom;
    const double mid = (top + bottom) / 2;
    moving->UpdateSeries(QStringLiteral("close"), false, true, mid);
    Render(*moving);
    EXPECT_EQ(moving->Pane(0).Top, top);
    EXPECT_EQ(moving->Pane(0).Bottom, bottom);
    moving->UpdateSeries(QStringLiteral("high"), false, false, top + (top - bottom) * 0.2);
    moving->UpdateSeries(QStringLiteral("close"), false, true, top + (top - bottom) * 0.2);
    Render(*moving);
    EXPECT_GT(moving->Pane(0).Top, top + (top - bottom) * 0.2);
}

TEST(ChartReading, IndicatorValuesCarryTheirSignAndEnoughDecimals)
{
    auto chart = MakeChart(800, 600);
    Feed(*chart, Around(1.0850, 0.04, 300, 21, 5));
    chart->SetDigits(5);
    ASSERT_TRUE(chart->AddIndicator(QStringLiteral("MACD"), true));
    ASSERT_EQ(chart->TechWindows(), 2);
    chart->SetShowCursor(true);
    const int top = chart->PaneTop(1), h = chart->PaneHeight(1);
    MoveTo(*chart, QPoint(300, top + h - 30));
    Render(*chart);
    testsupport::saveScreen(chart.get(), QStringLiteral("chart-reading-macd"));
    const TChartPane &macd = chart->Pane(1);
    ASSERT_TRUE(macd.HasRange);
    ASSERT_LT(macd.Bottom, 0);
    ASSERT_GT(macd.Top, 0);
    ASSERT_LT(macd.Top - macd.Bottom, 0.01) << "MACD of a quiet EURUSD";
    // Labels below zero have their minus, those above none.
    bool negative = false;
    for (const QString &label : macd.AxisLabels) {
        const double v = label.toDouble();
        EXPECT_EQ(label.startsWith(QLatin1Char('-')), v < 0) << label.toStdString();
        negative = negative || v < 0;
    }
    EXPECT_TRUE(negative) << macd.AxisLabels.join(QLatin1Char(' ')).toStdString();
    // The cross-hair in the lower half reads a negative value.
    ASSERT_FALSE(macd.CursorLabel.isEmpty());
    EXPECT_TRUE(macd.CursorLabel.startsWith(QLatin1Char('-'))) << macd.CursorLabel.toStdString();
    // Legends show two significant digits of values this small (DIF 0.00012, not 0.000).
    EXPECT_TRUE(macd.ValueText(0.00012).startsWith(QStringLiteral("0.00012"))) << macd.ValueText(0.00012).toStdString();
    EXPECT_TRUE(macd.ValueText(-0.00012).startsWith(QStringLiteral("-0.00012")));
    ASSERT_FALSE(macd.LegendTexts.isEmpty());
    for (const QString &legend : macd.LegendTexts) {
        const QString value = legend.section(QLatin1Char(':'), 1);
        if (value.isEmpty()) continue;
        EXPECT_NE(value.toDouble(), 0.0) << legend.toStdString();
    }
}

// ---- labels that do not overlap -----------------------------------------------------

TEST(ChartReading, EqualExtremesGetOneSwingLabelAndLabelsKeepApart)
{
    // Flat tops and bottoms: runs of equal highs and of equal lows.
    Bars b;
    for (int i = 0; i < 120; ++i) {
        const int phase = i % 40;
        const double base = std::clamp(phase < 20 ? 1.0850 + phase * 0.0002 : 1.0850 + (40 - phase) * 0.0002, 1.0851, 1.0874);
        const double h = std::min(base + 0.0003, 1.0877), l = std::max(base - 0.0003, 1.0848);
        b.Add(20240304, (i / 60) * 100 + i % 60, base, h, l, base);
    }
    auto chart = MakeChart(500, 300);
    Feed(*chart, b);
    chart->SetScale(3);
    chart->SetDigits(4);
    Render(*chart);
    testsupport::saveScreen(chart.get(), QStringLiteral("chart-reading-equal-extremes"));
    const TChartPane &pane = chart->Pane(0);
    const int P = chart->width() - TGP::kAxisWidth;
    // Three tops and three bottoms at most, one label each (the markers may stand for one).
    EXPECT_GE(pane.SwingLabelCount, 2);
    EXPECT_LE(pane.SwingLabelCount, 6);
    for (size_t a = 0; a < pane.LabelRects.size(); ++a) {
        if (pane.LabelRects[a] != pane.LastPriceBox) {
            EXPECT_LE(pane.LabelRects[a].right(), P - 1);
        }
        for (size_t c = a + 1; c < pane.LabelRects.size(); ++c)
            EXPECT_FALSE(pane.LabelRects[a].intersects(pane.LabelRects[c]))
                << a << " and " << c;
    }
}

TEST(ChartReading, GoldenSectionLabelsNeverOverprint)
{
    auto chart = MakeChart(600, 400);
    Feed(*chart, RandomWalk(200, 1.1, 9));
    chart->SetDigits(4);
    Render(*chart);
    // A short figure: its levels lie closer together than a line of text.
    vantrel::chart::XXLine line;
    line.ToolCode = vantrel::chart::tools::GoldenSection;
    line.Color = QColor(192, 192, 192);
    const TChartPane &pane = chart->Pane(0);
    const double mid = (pane.Top + pane.Bottom) / 2, small = (pane.Top - pane.Bottom) * 0.05;
    line.Bar[0] = pane.FirstBar + 10;
    line.Bar[1] = pane.FirstBar + 40;
    line.Price[0] = mid;
    line.Price[1] = mid + small;
    chart->Pane(0).Drawings.push_back(line);
    chart->Invalidate();
    Render(*chart);
    const auto &labels = chart->Painter().Figures().LastLabelRects();
    ASSERT_GE(labels.size(), 2u);
    for (size_t a = 0; a < labels.size(); ++a)
        for (size_t c = a + 1; c < labels.size(); ++c) EXPECT_FALSE(labels[a].intersects(labels[c]));
}

// ---- pointer without a click --------------------------------------------------------

TEST(ChartReading, CrossHairFollowsThePointerWithoutAPriorClick)
{
    QWidget window;
    window.resize(700, 420);
    auto *edit = new QLineEdit(&window);
    edit->setGeometry(0, 400, 100, 20);
    auto *chart = new TGP(&window);
    chart->SetShowMessages(false);
    chart->setGeometry(0, 0, 600, 400);
    window.show();
    Feed(*chart, RandomWalk(200, 1.1, 4));
    QApplication::setActiveWindow(&window);
    edit->setFocus();
    QCoreApplication::processEvents();
    ASSERT_FALSE(chart->hasFocus());

    MoveTo(*chart, QPoint(200, 150));
    EXPECT_TRUE(chart->Pane(0).CursorLabel.isEmpty()) << "no cross-hair, nothing follows";
    chart->SetShowCursor(true); // the tool bar's button: the focus stays in the edit
    MoveTo(*chart, QPoint(200, 150));
    const QImage img = Render(*chart);
    EXPECT_FALSE(chart->hasFocus());
    EXPECT_FALSE(chart->Pane(0).CursorLabel.isEmpty());
    EXPECT_EQ(img.pixelColor(200, 100), QColor(255, 255, 255)) << "the vertical line";
    EXPECT_EQ(img.pixelColor(100, 150), QColor(255, 255, 255)) << "the horizontal line";
}

// ---- styles and pictures ------------------------------------------------------------

TEST(ChartReading, LineOfClosesAndBarsThatReadOnBlack)
{
    auto chart = MakeChart(600, 400);
    const Bars bars = RandomWalk(200, 1.1, 12);
    Feed(*chart, bars);
    chart->SetKStyle(TKStyple::ksLine);
    const QImage img = Render(*chart);
    testsupport::saveScreen(chart.get(), QStringLiteral("chart-reading-line"));
    const TChartPane &pane = chart->Pane(0);
    int onLine = 0, checked = 0;
    for (int i = pane.FirstBar + 1; i < pane.EndBar - 1; i += 7) {
        const int x = int(pane.Scale * (i - pane.FirstBar)) + vantrel::chart::BarBodyWidth(pane.Scale) / 2;
        const int y = pane.YOf(bars.close[size_t(i)]);
        ++checked;
        onLine += img.pixelColor(x, y) == vantrel::chart::colors::CloseLine;
    }
    EXPECT_GE(onLine, checked * 9 / 10);
    int candleGreen = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < pane.Plot.right(); ++x) candleGreen += img.pixelColor(x, y) == QColor(0, 201, 0);
    EXPECT_EQ(candleGreen, 0) << "no candles in the line style";

    // Open-high-low-close bars: colours with enough light on black.
    chart->SetKStyle(TKStyple::ksAmericia);
    Render(*chart);
    for (const QColor &c : {vantrel::chart::colors::OhlcRise, vantrel::chart::colors::OhlcFall})
        EXPECT_GT(0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF(), 0.25) << c.name().toStdString();
}

TEST(ChartReading, PictureSavedAtTheChartsSizeAndCopied)
{
    auto chart = MakeChart(640, 420);
    Feed(*chart, RandomWalk(200, 1.1, 12));
    chart->SetShowCursor(true);
    MoveTo(*chart, QPoint(300, 200));
    const QString file = QDir(testsupport::tempDir()).filePath(QStringLiteral("chart.png"));
    ASSERT_TRUE(chart->SavePicture(file));
    QImage saved(file);
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), chart->size());
    EXPECT_EQ(saved.pixelColor(300, 100), QColor(255, 255, 255)) << "the cross-hair as on the screen";

    // A folder in the way of the file: false and a message, no file.
    QStringList messages;
    QObject::connect(chart.get(), &TGP::FormulaMessage, [&](const QString &t) { messages << t; });
    const QString blocked = QDir(testsupport::tempDir()).filePath(QStringLiteral("picture-blocked.png"));
    ASSERT_TRUE(QDir().mkpath(blocked));
    EXPECT_FALSE(chart->SavePicture(blocked));
    EXPECT_EQ(messages.size(), 1);

    chart->CopyPicture();
    const QImage copied = QGuiApplication::clipboard()->image();
    EXPECT_EQ(copied.size(), chart->size());
}

// ---- drawings: horizontal line and ray, selected, moved, deleted ----------------------

TEST(ChartReading, HorizontalLineAndRaySelectedMovedAndDeleted)
{
    auto chart = MakeChart(700, 420);
    Feed(*chart, RandomWalk(300, 1.1, 5));
    chart->SetDigits(4);
    Render(*chart);
    const int y0 = 150;
    chart->StartDrawing(vantrel::chart::tools::HorizontalLine, vantrel::chart::tools::Color);
    QTest::mousePress(chart.get(), Qt::LeftButton, {}, QPoint(200, y0));
    QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, QPoint(200, y0));
    chart->StartDrawing(vantrel::chart::tools::Ray, vantrel::chart::tools::Color);
    QTest::mousePress(chart.get(), Qt::LeftButton, {}, QPoint(100, 300));
    MoveWithButton(*chart, QPoint(200, 250));
    QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, QPoint(200, 250));
    ASSERT_EQ(chart->Pane(0).Drawings.size(), 2u);
    QImage img = Render(*chart);
    const QColor grey(192, 192, 192);
    EXPECT_EQ(img.pixelColor(20, y0), grey) << "the level runs across the plot";
    EXPECT_EQ(img.pixelColor(600, y0), grey);
    EXPECT_EQ(img.pixelColor(400, 150), grey) << "the ray runs on past its second point";
    testsupport::saveScreen(chart.get(), QStringLiteral("chart-reading-hline-ray"));

    // A press on the level selects it; its handle drags it to another price.
    QTest::mousePress(chart.get(), Qt::LeftButton, {}, QPoint(450, y0 + 1));
    EXPECT_EQ(chart->SelectedDrawing(), 0);
    MoveWithButton(*chart, QPoint(450, y0 + 41));
    QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, QPoint(450, y0 + 41));
    const double moved = chart->Pane(0).Drawings[0].Price[0];
    EXPECT_NEAR(moved, *chart->PriceAt(0, y0 + 40), (chart->Pane(0).Top - chart->Pane(0).Bottom) / 300);
    // The view did not scroll: the press went to the figure.
    img = Render(*chart);
    EXPECT_NE(img.pixelColor(20, y0), grey);
    EXPECT_EQ(img.pixelColor(20, y0 + 40), grey);

    // The ray's far handle moves that point alone.
    QTest::mousePress(chart.get(), Qt::LeftButton, {}, QPoint(200, 250));
    ASSERT_EQ(chart->SelectedDrawing(), 1);
    const vantrel::chart::XXLine before = chart->Pane(0).Drawings[1];
    MoveWithButton(*chart, QPoint(200, 200));
    QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, QPoint(200, 200));
    EXPECT_EQ(chart->Pane(0).Drawings[1].Price[0], before.Price[0]);
    EXPECT_GT(chart->Pane(0).Drawings[1].Price[1], before.Price[1]);

    // Delete takes the selected figure alone; Escape drops a selection.
    QTest::keyClick(chart.get(), Qt::Key_Delete);
    ASSERT_EQ(chart->Pane(0).Drawings.size(), 1u);
    EXPECT_EQ(chart->Pane(0).Drawings[0].ToolCode, vantrel::chart::tools::HorizontalLine);
    EXPECT_EQ(chart->SelectedDrawing(), -1);
    QTest::keyClick(chart.get(), Qt::Key_Delete);
    EXPECT_EQ(chart->Pane(0).Drawings.size(), 1u) << "nothing selected: nothing deleted";
}

TEST(ChartReading, FigureDragRedrawsOverThePictureAndSavesOnlyAChange)
{
    auto chart = MakeChart(700, 420);
    Feed(*chart, RandomWalk(300, 1.1, 5));
    chart->show();
    Render(*chart);
    const int y0 = 150;
    chart->StartDrawing(vantrel::chart::tools::HorizontalLine, vantrel::chart::tools::Color);
    QTest::mousePress(chart.get(), Qt::LeftButton, {}, QPoint(200, y0));
    QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, QPoint(200, y0));
    QSignalSpy changed(chart.get(), &TGP::DrawingsChanged);

    // A click that selects the level changes nothing to save.
    QTest::mousePress(chart.get(), Qt::LeftButton, {}, QPoint(450, y0));
    QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, QPoint(450, y0));
    EXPECT_EQ(chart->SelectedDrawing(), 0);
    EXPECT_EQ(changed.count(), 0);

    // A drag: the panes are painted once without the level, each move draws it over them.
    QTest::mousePress(chart.get(), Qt::LeftButton, {}, QPoint(450, y0));
    MoveWithButton(*chart, QPoint(450, y0 + 10));
    Render(*chart);
    const int renders = chart->PaneRenderCount();
    const QColor grey(192, 192, 192);
    for (int dy = 20; dy <= 40; dy += 10) {
        MoveWithButton(*chart, QPoint(450, y0 + dy));
        const QImage img = Render(*chart);
        EXPECT_EQ(img.pixelColor(20, y0 + dy), grey) << dy;
        EXPECT_NE(img.pixelColor(20, y0 + dy - 10), grey) << dy;
    }
    EXPECT_EQ(chart->PaneRenderCount(), renders) << "moves paint over the cached panes";
    QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, QPoint(450, y0 + 40));
    EXPECT_EQ(changed.count(), 1);
    const QImage img = Render(*chart);
    EXPECT_EQ(img.pixelColor(20, y0 + 40), grey) << "back in the picture after the release";
    EXPECT_GT(chart->PaneRenderCount(), renders);
}

TEST(ChartReading, NewBarsHoldTheViewWhileAFigureIsPlacedOrDragged)
{
    auto chart = MakeChart(700, 420);
    Feed(*chart, RandomWalk(300, 1.1, 5));
    ASSERT_TRUE(NewestShown(*chart));
    chart->StartDrawing(vantrel::chart::tools::Ray, vantrel::chart::tools::Color);
    QTest::mousePress(chart.get(), Qt::LeftButton, {}, QPoint(100, 300));
    MoveWithButton(*chart, QPoint(200, 250));
    const int left = chart->LeftBar();
    const int bar100 = vantrel::chart::TFigureFrame::Of(chart->Pane(0)).BarAt(100);
    NewBar(*chart, 1.1);
    Render(*chart);
    EXPECT_EQ(chart->LeftBar(), left) << "a figure being placed holds the view";
    QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, QPoint(200, 250));
    ASSERT_EQ(chart->Pane(0).Drawings.size(), 1u);
    EXPECT_EQ(chart->Pane(0).Drawings[0].Bar[0], bar100) << "the first point on the bar pressed";

    // Back to the newest bar; a handle dragged while a new bar comes stays on its bar.
    QTest::keyClick(chart.get(), Qt::Key_End);
    ASSERT_TRUE(NewestShown(*chart));
    const vantrel::chart::XXLine before = chart->Pane(0).Drawings[0];
    const QPoint handle = vantrel::chart::TFigureFrame::Of(chart->Pane(0)).PointOf(before.Bar[1], before.Price[1]) +
                          PaneOrigin(*chart, 0);
    const int x1 = handle.x(), y1 = handle.y();
    QTest::mousePress(chart.get(), Qt::LeftButton, {}, QPoint(x1, y1));
    ASSERT_EQ(chart->SelectedDrawing(), 0);
    const int dragged = chart->LeftBar();
    NewBar(*chart, 1.1);
    Render(*chart);
    EXPECT_EQ(chart->LeftBar(), dragged) << "a figure being dragged holds the view";
    MoveWithButton(*chart, QPoint(x1, y1 - 30));
    QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, QPoint(x1, y1 - 30));
    EXPECT_EQ(chart->Pane(0).Drawings[0].Bar[0], before.Bar[0]);
    EXPECT_EQ(chart->Pane(0).Drawings[0].Bar[1], before.Bar[1]) << "the handle stays on its bar";
    EXPECT_GT(chart->Pane(0).Drawings[0].Price[1], before.Price[1]);
}

// ---- the intraday view ---------------------------------------------------------------

TEST(ChartReading, IntradayViewDrawsTheDaysCloses)
{
    auto chart = MakeChart(800, 450);
    Feed(*chart, RandomWalk(100, 1.1, 5));
    chart->SetDigits(5);
    // A day of minute closes from 00:00 to 14:59 around 1.1000, yesterday closed at 1.0990.
    std::vector<int> minutes;
    std::vector<double> closes;
    double price = 1.1;
    for (int m = 0; m < 15 * 60; ++m) {
        price += std::sin(m / 37.0) * 0.00004;
        minutes.push_back(m);
        closes.push_back(std::round(price * 100000) / 100000);
    }
    chart->SetIntraday(QDate(2024, 3, 5), minutes, closes, 1.0990);
    QSignalSpy wanted(chart.get(), &TGP::IntradayWanted);
    QTest::keyClick(chart.get(), Qt::Key_F5);
    EXPECT_EQ(wanted.count(), 1) << "the frame is asked for the day's bars";
    const QImage img = Render(*chart);
    testsupport::saveScreen(chart.get(), QStringLiteral("chart-reading-intraday"));
    const auto &layout = chart->IntradayLayout();
    EXPECT_EQ(layout.Points, 15 * 60);
    EXPECT_LE(layout.Bottom, 1.0990) << "the reference is in the range";
    ASSERT_GE(layout.AxisLabels.size(), 3);
    for (const QString &label : layout.AxisLabels) EXPECT_EQ(label.section(QLatin1Char('.'), 1).size(), 5);

    // The line of closes, the mean and the reference level are there; the afternoon is empty.
    const QRect &U = layout.Upper;
    int white = 0, yellow = 0, late = 0;
    for (int y = U.top(); y <= U.bottom(); ++y)
        for (int x = U.left(); x <= U.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            const bool w = c == QColor(255, 255, 255);
            white += w;
            yellow += c == QColor(255, 255, 0);
            if (x > U.left() + U.width() * 16 / 24) late += w;
        }
    EXPECT_GT(white, U.width() / 2);
    EXPECT_GT(yellow, U.width() / 4);
    EXPECT_EQ(late, 0) << "no closes after 15:00";
    int reference = 0;
    const int yRef = U.top() + int(std::lround((layout.Top - 1.0990) / (layout.Top - layout.Bottom) * U.height()));
    for (int x = U.left(); x <= U.right(); ++x) reference += img.pixelColor(x, yRef) == QColor(200, 200, 200);
    EXPECT_GT(reference, U.width() / 3);
    // The change area below holds red sticks (the day is above yesterday's close).
    int red = 0;
    for (int y = layout.Lower.top(); y <= layout.Lower.bottom(); ++y)
        for (int x = layout.Lower.left(); x <= layout.Lower.right(); ++x) red += img.pixelColor(x, y) == QColor(255, 0, 0);
    EXPECT_GT(red, 100);

    // The cross-hair follows the pointer over the cached view: its row is drawn across the
    // price area, the row it left is not, and no move paints the view again.
    chart->SetShowCursor(true);
    const int renders = chart->PaneRenderCount();
    const auto crossed = [&](const QImage &shot, int y) {
        int n = 0;
        for (int x = U.left(); x <= U.right(); ++x) n += shot.pixelColor(x, y) == QColor(255, 255, 255);
        return n;
    };
    const int x = U.left() + U.width() / 3, y0 = U.top() + U.height() / 4, y1 = U.top() + U.height() * 3 / 4;
    MoveTo(*chart, QPoint(x, y0));
    EXPECT_GT(crossed(Render(*chart), y0), U.width() * 9 / 10);
    MoveTo(*chart, QPoint(x, y1));
    const QImage moved = Render(*chart);
    EXPECT_GT(crossed(moved, y1), U.width() * 9 / 10);
    EXPECT_LT(crossed(moved, y0), U.width() / 2);
    EXPECT_EQ(chart->PaneRenderCount(), renders);
    chart->SetShowCursor(false);

    // A new minute appends, the same minute replaces.
    chart->UpdateIntraday(15 * 60, 1.1010);
    chart->UpdateIntraday(15 * 60, 1.1012);
    EXPECT_EQ(chart->IntradayCloses().size(), size_t(15 * 60 + 1));
    EXPECT_EQ(chart->IntradayCloses().back(), 1.1012);
}

// ---- high-density screens ------------------------------------------------------------

// Run with QT_SCALE_FACTOR=2 (ctest chart_hidpi): the cached image has the device's pixels.
TEST(ChartHiDpi, CachedImageAtTheDevicePixelRatio)
{
    auto chart = MakeChart(500, 300);
    if (chart->devicePixelRatioF() < 2) GTEST_SKIP() << "runs under QT_SCALE_FACTOR=2";
    Feed(*chart, RandomWalk(100, 1.1, 5));
    const QImage &img = chart->ChartImage();
    EXPECT_EQ(img.size(), chart->size() * 2);
    EXPECT_EQ(img.devicePixelRatio(), 2.0);
    // The last-price line on the screen: one device row of blue, no half-tone rows.
    const QImage shown = chart->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), chart->size() * 2);
    const int x = 2 * 100;
    int blue = 0, blended = 0;
    for (int y = 0; y < shown.height(); ++y) {
        const QColor c = shown.pixelColor(x, y);
        if (c == QColor(0, 0, 255)) ++blue;
        else if (c.blue() > 0 && c.red() == 0 && c.green() == 0) ++blended;
    }
    EXPECT_EQ(blue, 1) << "a one-pixel line is one device pixel";
    EXPECT_EQ(blended, 0);
    // Text is drawn at the device's resolution: a glyph's edge changes within a pair of
    // device columns (a picture scaled up from logical pixels would repeat each column).
    const QRect axis(2 * (chart->width() - 50), 0, 2 * 45, 2 * chart->PaneHeight(0));
    int differing = 0;
    for (int y = axis.top(); y < axis.bottom(); ++y)
        for (int xx = axis.left(); xx + 1 < axis.right(); xx += 2) differing += img.pixel(xx, y) != img.pixel(xx + 1, y);
    EXPECT_GT(differing, 50);
    testsupport::saveScreen(chart.get(), QStringLiteral("chart-reading-hidpi"));
    chart->ChartImage().save(testsupport::screensDir() + QStringLiteral("/chart-reading-hidpi-cache.png"));
}

// ---- a tick repaints only what it changes ---------------------------------------------

// Ticks inside the range repaint only the newest bars over the cached picture, and the
// picture is the one a whole repaint gives; a tick out of the range, a new high (the
// marker moves) or a scroll repaint everything.
TEST(ChartReading, TicksRepaintOnlyTheNewestBarsAndMatchAWholeRepaint)
{
    auto chart = MakeChart(900, 600);
    Feed(*chart, RandomWalk(400, 1.1, 8));
    ASSERT_TRUE(chart->AddIndicator(QStringLiteral("MACD"), false));
    ASSERT_TRUE(chart->AddIndicator(QStringLiteral("MA"), true));
    chart->SetDigits(5);
    chart->repaint();
    TChartPane &pane = chart->Pane(0);
    const auto *close = pane.Engine().FindVar("close");
    const auto *high = pane.Engine().FindVar("high");
    const auto *low = pane.Engine().FindVar("low");
    const double h = high->Values[size_t(close->Count - 1)], l = low->Values[size_t(close->Count - 1)];
    // The newest bar's high, low and close move; the paced paint follows.
    const auto bar = [&](double high, double low, double price) {
        chart->UpdateSeries(QStringLiteral("high"), false, false, high);
        chart->UpdateSeries(QStringLiteral("low"), false, false, low);
        chart->UpdateSeries(QStringLiteral("close"), false, true, price);
        QTest::qWait(150); // the paced paint
        QCoreApplication::processEvents();
    };
    const auto tick = [&](double price) { bar(std::max(h, price), std::min(l, price), price); };
    const auto matchesWholePaint = [&] {
        const QImage partial = chart->ChartImage().copy();
        chart->Invalidate();
        const QImage whole = chart->ChartImage().copy();
        return partial == whole;
    };
    // How many bars up to the newest the last partial paint reached in pane k.
    const auto barsPainted = [&](int k) {
        const QRect rows(0, chart->PaneTop(k), chart->width(), chart->PaneHeight(k));
        const int newest = pane.Plot.left() + pane.Scale * (pane.EndBar - 1 - pane.FirstBar);
        return (newest - (chart->LastPartialRegion() & rows).boundingRect().left()) / pane.Scale + 1;
    };
    // How far right of the newest bar's column the last partial paint reached in pane k.
    const auto pastNewest = [&](int k) {
        const QRect rows(0, chart->PaneTop(k), pane.Plot.right(), chart->PaneHeight(k));
        const int end = pane.Plot.left() + pane.Scale * (pane.EndBar - pane.FirstBar);
        return (chart->LastPartialRegion() & rows).boundingRect().right() + 1 - end;
    };
    const int partials = chart->PartialRenderCount();
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        tick((h + l) / 2 + (k % 3 - 1) * (h - l) / 4);
        EXPECT_EQ(chart->PartialRenderCount(), partials + k + 1);
        for (int p = 0; p < 2; ++p) {
            EXPECT_LE(barsPainted(p), 3) << "a close inside its bar changes the newest bar and the lines into it";
            EXPECT_LE(pastNewest(p), pane.Scale) << "the empty plot right of the newest bar is left as it is";
        }
        EXPECT_TRUE(matchesWholePaint());
        chart->repaint();
    }
    // A higher high of the newest bar (below the highest shown) may change the swing
    // labels of the bars within reach of it: those are painted too.
    double highest = h;
    for (int i = pane.FirstBar; i < pane.EndBar - 1; ++i) highest = std::max(highest, high->Values[size_t(i)]);
    ASSERT_GT(highest, h);
    {
        const int count = chart->PartialRenderCount();
        bar((h + highest) / 2, l, (h + l) / 2);
        EXPECT_EQ(chart->PartialRenderCount(), count + 1);
        EXPECT_GE(barsPainted(0), 30);
        EXPECT_LE(barsPainted(1), 3);
        EXPECT_TRUE(matchesWholePaint());
        chart->repaint();
    }
    // A formula that rewrites older bars (BACKSET marks the twenty bars up to a close
    // above a level): the paint reaches back to the first bar it changed.
    {
        double level = 0;
        for (int i = pane.EndBar - 25; i < pane.EndBar; ++i) level = std::max(level, close->Values[size_t(i)]);
        level = std::min(level + (h - l) / 16, (level + highest) / 2);
        ASSERT_TRUE(chart->Pane(1).Engine().SetFormula(
            QStringLiteral("LO:CLOSE*0;HI:CLOSE*0+1;B:BACKSET(CLOSE>%1,20);").arg(level, 0, 'f', 6).toStdString()));
        chart->Invalidate();
        chart->repaint();
        const int count = chart->PartialRenderCount();
        const double above = (level + highest) / 2;
        bar(std::max(h, above), l, above);
        EXPECT_EQ(chart->PartialRenderCount(), count + 1);
        EXPECT_GE(barsPainted(1), 20);
        EXPECT_TRUE(matchesWholePaint());
        chart->repaint();
    }
    // Texts written at the bars run on to their right: a pane with them is painted to the
    // plot's edge.
    {
        ASSERT_TRUE(chart->Pane(1).Engine().SetFormula(
            "M:MA(CLOSE,5);DRAWTEXT(CLOSE>=REF(CLOSE,1),M,'UP-UP-UP');DRAWTEXT(CLOSE<REF(CLOSE,1),M,'DOWN-DOWN');"));
        chart->Invalidate();
        chart->repaint();
        const double last = close->Values[size_t(close->Count - 1)];
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(k);
            const int count = chart->PartialRenderCount();
            tick(k == 0 ? std::min(h, last + (h - l) / 3) : std::max(l, last - (h - l) / 3));
            if (chart->PartialRenderCount() == count) continue; // the range moved
            EXPECT_GT(pastNewest(1), 40);
            EXPECT_TRUE(matchesWholePaint());
            chart->repaint();
        }
    }
    // Far above the range: the range changes, everything is painted.
    const int before = chart->PartialRenderCount();
    tick(pane.Top + (pane.Top - pane.Bottom));
    EXPECT_EQ(chart->PartialRenderCount(), before);
    EXPECT_TRUE(matchesWholePaint());

    // Off: every tick paints every pane whole.
    chart->SetPartialRepaint(false);
    chart->repaint();
    tick(close->Values[size_t(close->Count - 1)]);
    EXPECT_EQ(chart->PartialRenderCount(), before);
}

// Ticks change the legends' values in their last digits, now and then in their length:
// the beat asks for the changed characters, not the whole strip of legends, and the screen
// then shows what a whole paint shows; a grab of the chart in between changes neither.
TEST(ChartReading, TicksRepaintTheLegendsCharactersTheyChange)
{
    auto chart = MakeChart(900, 600);
    Feed(*chart, RandomWalk(400, 1.1, 8));
    ASSERT_TRUE(chart->AddIndicator(QStringLiteral("MACD"), false));
    ASSERT_TRUE(chart->AddIndicator(QStringLiteral("MA"), true));
    chart->SetDigits(5);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(chart.get()));
    OnScreen(*chart);
    TChartPane &pane = chart->Pane(0);
    const auto *close = pane.Engine().FindVar("close");
    const auto *high = pane.Engine().FindVar("high");
    const auto *low = pane.Engine().FindVar("low");
    const int newest = close->Count - 1;
    const double h = high->Values[size_t(newest)], l = low->Values[size_t(newest)];
    const int T = chart->Painter().TitleHeight() + 4;
    int changed = 0, partial = 0;
    for (int k = 0; k < 9; ++k) {
        SCOPED_TRACE(k);
        // Steps inside the bar; every third tick the chart is grabbed before the beat.
        const double price = l + (h - l) * (0.3 + 0.05 * k);
        const int partials = chart->PartialRenderCount();
        const QStringList before = pane.LegendTexts;
        chart->UpdateSeries(QStringLiteral("close"), false, true, price);
        if (k % 3 == 2) chart->grab();
        // Once, another tick between the beat and its paint: the paint draws legends the
        // beat did not plan for, and those it does not reach follow at the next beat.
        struct TTickBeforePaint : QObject
        {
            std::function<void()> tick;
            bool eventFilter(QObject *, QEvent *e) override
            {
                if (e->type() == QEvent::UpdateRequest && tick) std::exchange(tick, nullptr)();
                return false;
            }
        } late;
        if (k == 4) {
            late.tick = [&] { chart->UpdateSeries(QStringLiteral("close"), false, true, price + (h - l) * 0.37); };
            chart->window()->installEventFilter(&late);
        }
        QTest::qWait(150); // the paced paint
        if (k == 4) {
            ASSERT_FALSE(late.tick) << "the beat asked for a paint";
            QTest::qWait(150); // the next beat
        }
        QCoreApplication::processEvents();
        changed += pane.LegendTexts != before;
        if (k % 3 != 2) {
            ASSERT_GT(chart->PartialRenderCount(), partials);
            ++partial;
            for (int p = 0; p < 2; ++p) {
                const TChartPane &shown = chart->Pane(p);
                const QRect strip(0, chart->PaneTop(p), shown.LegendRight + 80, T);
                int asked = 0;
                for (const QRect &r : chart->PlannedRegion().intersected(strip)) asked += r.width() * r.height();
                EXPECT_LT(asked * 2, (shown.LegendRight - shown.Plot.left() - shown.TitleWidth) * T)
                    << "pane " << p << ": the beat asked for the whole strip of legends";
            }
        }
        const QImage shown = OnScreen(*chart), whole = Render(*chart);
        int differing = 0;
        for (int r = 0; r < shown.height(); ++r)
            for (int c = 0; c < shown.width(); ++c) differing += shown.pixel(c, r) != whole.pixel(c, r);
        ASSERT_EQ(differing, 0) << "the screen differs from a whole paint";
    }
    EXPECT_EQ(partial, 6);
    EXPECT_GE(changed, 6) << "the ticks changed the price pane's legends";
}

// The newest bar's high climbing past the highest high of the bars just before it, and
// its low falling past their lowest low: the swing labels of those bars vanish or move
// and the newest bar's own appears, and the partial paint leaves the picture a whole
// repaint gives.
TEST(ChartReading, NewExtremesOfTheNewestBarRepaintTheLabelsTheyMove)
{
    // A walk whose newest bar is far from the highest high and the lowest low of its last
    // 120 bars, so that its own extremes can move without moving the range or the markers.
    Bars bars;
    for (unsigned seed = 1; seed < 200 && bars.Count() == 0; ++seed) {
        Bars walk = RandomWalk(300, 1.1, seed);
        const int top = int(std::max_element(walk.high.end() - 120, walk.high.end()) - walk.high.begin());
        const int bottom = int(std::min_element(walk.low.end() - 120, walk.low.end()) - walk.low.begin());
        if (top < 300 - 40 && bottom < 300 - 40) bars = walk;
    }
    ASSERT_GT(bars.Count(), 0);
    auto chart = MakeChart(900, 500);
    Feed(*chart, bars);
    ASSERT_TRUE(chart->AddIndicator(QStringLiteral("MA"), true));
    chart->SetDigits(5);
    chart->repaint();
    TChartPane &pane = chart->Pane(0);
    const auto *high = pane.Engine().FindVar("high");
    const auto *low = pane.Engine().FindVar("low");
    const auto *close = pane.Engine().FindVar("close");
    const int newest = high->Count - 1;
    ASSERT_EQ(pane.EndBar, newest + 1);
    const int window = std::max(10, (pane.EndBar - pane.FirstBar) / 20);
    double top = high->Values[size_t(newest)], bottom = low->Values[size_t(newest)];
    int labelMoves = 0;
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        // Past the nearest extreme of the bars within one swing window before the newest.
        const bool up = k % 2 == 0;
        double beyond = up ? top : bottom;
        for (int i = newest - window; i < newest; ++i)
            beyond = up ? std::max(beyond, high->Values[size_t(i)]) : std::min(beyond, low->Values[size_t(i)]);
        (up ? top : bottom) = beyond + (up ? 2e-5 : -2e-5);
        const std::vector<QRect> labelsBefore = pane.LabelRects;
        const int partials = chart->PartialRenderCount();
        chart->UpdateSeries(QStringLiteral("high"), false, false, top);
        chart->UpdateSeries(QStringLiteral("low"), false, false, bottom);
        chart->UpdateSeries(QStringLiteral("close"), false, true, close->Values[size_t(newest)]);
        QTest::qWait(150); // the paced paint
        QCoreApplication::processEvents();
        if (chart->PartialRenderCount() == partials) continue; // the range moved: painted whole
        labelMoves += pane.LabelRects != labelsBefore;
        const QImage partial = chart->ChartImage().copy();
        chart->Invalidate();
        ASSERT_EQ(partial, chart->ChartImage()) << "the partial paint left other pixels than a whole one";
        chart->repaint();
    }
    EXPECT_GE(labelMoves, 2) << "the ticks moved labels in partial paints";
}
