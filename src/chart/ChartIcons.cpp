/*
 * Loads the chart icons once, into one instance built on first use, each converted to
 * premultiplied ARGB for painting.
 */
#include "ChartIcons.h"

#include <QString>

static void initChartResources() { Q_INIT_RESOURCE(chart); }

namespace vantrel::chart {

TChartIcons::TChartIcons()
{
    // Registers the chart resource file so the :/chart paths resolve.
    initChartResources();
    for (int n = 1; n <= kCount; ++n)
        m_icons[size_t(n - 1)] = QImage(QStringLiteral(":/chart/icons/IC%1.png").arg(n)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

const QImage *TChartIcons::Icon(int n) const
{
    if (n < 1 || n > kCount) return nullptr;
    const QImage &img = m_icons[size_t(n - 1)];
    // An icon whose file failed to load is null and counts as absent.
    return img.isNull() ? nullptr : &img;
}

const TChartIcons &TChartIcons::Instance()
{
    static const TChartIcons icons;
    return icons;
}

} // namespace vantrel::chart
