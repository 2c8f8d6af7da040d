// vantrel-cli chart: fetches the bars of a symbol and period through the bar store, lays
// them out in the desk's own chart control (offscreen) with a template's panes and
// writes the picture.
#include "CliSession.h"

#include "chart/GP.h"
#include "foundation/AppPaths.h"
#include "foundation/ToolsUtils.h"
#include "Indicators.h"
#include "market/ChartData.h"
#include "market/ChartSeries.h"
#include "market/ChartBars.h"
#include "uikit/SaveImage.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <cstdio>

using vantrel::chart::TGP;

namespace {

// The template: the names given, else the user's or the shipped chartind.dat, else MA.
QStringList templateNames(const QString &given)
{
    QStringList names;
    // A null string means no names were given. A non-null string that holds only separators yields
    // an empty list and skips both the file and the MA default.
    if (!given.isNull()) {
        for (const QString &n : given.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            if (!n.trimmed().isEmpty()) names << n.trimmed();
        return names;
    }
    // One indicator name per line, read as Latin-1, with blank lines skipped. An unreadable or
    // empty file falls through to MA.
    QFile file(TAppFolders::Current().UserOrDataFile(QStringLiteral("chartind.dat")));
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray &line : file.readAll().split('\n'))
            if (!line.trimmed().isEmpty()) names << QString::fromLatin1(line.trimmed());
    if (names.isEmpty()) names << QStringLiteral("MA");
    return names;
}

} // namespace

int TCliSession::chart()
{
    // The period is checked before any network work.
    if (!chartbars::IsChartPeriod(m_opt.period))
        return fail(ExitBadArguments, QStringLiteral("PERIOD must be one of 1, 5, 15, 30, 60, 240, 1440, 10080, 43200 (minutes)"));
    const TProductItem *product = m_dm->Products.FindProduct(m_opt.symbol);
    if (!product)
        return fail(ExitRefused, m_dm->Trading.MessageText(30005, QStringLiteral("无效的商品品种.")));

    vantrel::formula::TIndicators library;
    const TAppFolders &folders = TAppFolders::Current();
    // A library given by option is loaded directly with LoadStore. Without one, the shipped
    // library goes through the folders' loader. In either case a missing file fails before any
    // load, and the message joins both error texts.
    const QString libraryFile = m_opt.library.isEmpty() ? folders.ShippedIndicatorLibrary() : m_opt.library;
    std::string error;
    QString loadError;
    const bool loaded = QFileInfo::exists(libraryFile)
        && (m_opt.library.isEmpty() ? folders.LoadIndicatorLibrary(library, &loadError)
                                    : library.LoadStore(libraryFile.toStdString(), &error));
    if (!loaded)
        return fail(ExitBadArguments, QStringLiteral("cannot read the indicator library %1 %2")
                                          .arg(libraryFile, loadError + QString::fromStdString(error)));

    // The bars, as a chart tab fetches them.
    TChartDataContainer store;
    // The fetch reports its own failure through fail(), so its exit code is passed on unchanged.
    if (const int rc = fetchHistory(store, *product, m_opt.period); rc != ExitOk)
        return rc;
    // A fetch can succeed and still hold no bars. That case is refused, not treated as a network
    // error.
    if (store.Count() == 0)
        return fail(ExitRefused, QStringLiteral("the server has no bars of %1 for period %2").arg(product->Symbol).arg(m_opt.period));
    TChartSeries series;
    BuildChartSeries(store, series);

    // The chart, laid out as a chart tab lays it out after a history load.
    TGP chart;
    // Formula messages go to standard error, not to on-screen messages.
    chart.SetShowMessages(false);
    QObject::connect(&chart, &TGP::FormulaMessage, [](const QString &text) {
        std::fprintf(stderr, "vantrel-cli: chart: %s\n", text.toUtf8().constData());
    });
    chart.SetIndicatorStore(&library);
    const QStringList names = templateNames(m_opt.templateNames);
    // Names the library lacks are reported and skipped, and a false from AddIndicator is reported
    // as the pane limit. Neither stops the command.
    for (const QString &name : names) {
        if (!library.Find(name.toStdString()))
            std::fprintf(stderr, "vantrel-cli: chart: the library has no indicator %s\n", name.toUtf8().constData());
        else if (!chart.AddIndicator(name, false))
            std::fprintf(stderr, "vantrel-cli: chart: %s left out (a chart has at most four panes)\n", name.toUtf8().constData());
    }
    chart.resize(m_opt.width, m_opt.height);
    // "bar" maps to ksAmericia, "line" to ksLine, and any other value to ksBar.
    chart.SetKStyle(m_opt.style == QLatin1String("bar")    ? vantrel::chart::TKStyple::ksAmericia
                    : m_opt.style == QLatin1String("line") ? vantrel::chart::TKStyple::ksLine
                                                           : vantrel::chart::TKStyple::ksBar);
    // History begins with the product's digits and period before the bars load. RebuildPanes comes
    // only after the bars, names and last tick are set, and the scale after that.
    chart.BeginHistory(product->Digit, m_opt.period);
    chart.LoadBars(series);
    chart.SetStkName(product->sName.isEmpty() ? product->Symbol : product->sName);
    chart.SetStkLabel(product->Symbol);
    TTickRecord tick;
    if (m_dm->TickContainer.GetLastTick(product->Symbol, tick)) chart.SetLastTick(tick);
    chart.RebuildPanes();
    if (m_opt.bars > 0) {
        // The newest N bars, with the widest bars that let them fit.
        const int room = m_opt.width - TGP::kAxisWidth - 50;
        chart.SetScale(std::max(1, room / m_opt.bars));
    }

    // Rendered into an RGB32 image of the widget's size, then written through SaveImageAtomically.
    QImage image(chart.size(), QImage::Format_RGB32);
    chart.render(&image);
    if (!SaveImageAtomically(image, m_opt.png, "PNG"))
        return fail(ExitBadArguments, QStringLiteral("cannot write the picture ") + m_opt.png);

    QJsonArray panes;
    // The indicator name of each technical pane, upper-cased.
    for (int k = 0; k < chart.TechWindows(); ++k) {
        const std::string &name = chart.Pane(k).Engine().TechName();
        panes.append(QString::fromStdString(name).toUpper());
    }
    // shownBars is the first pane's EndBar minus its FirstBar. bars counts the whole series.
    QJsonObject out{{"png", QFileInfo(m_opt.png).absoluteFilePath()},
                    {"symbol", product->Symbol},
                    {"period", m_opt.period},
                    {"bars", series.Count()},
                    {"firstBar", chart.Pane(0).FirstBar},
                    {"shownBars", chart.Pane(0).EndBar - chart.Pane(0).FirstBar},
                    {"template", QJsonArray::fromStringList(chart.Template())},
                    {"panes", panes},
                    {"width", image.width()},
                    {"height", image.height()}};
    // One compact JSON line on standard output, after the picture has been written.
    const QByteArray text = QJsonDocument(out).toJson(QJsonDocument::Compact);
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fputc('\n', stdout);
    return ExitOk;
}
