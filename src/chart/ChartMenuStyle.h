#pragma once
// The look of the chart's popup menu: a button-face gutter of 20 pixels with white item
// backgrounds, a blue-outlined highlight, red check marks in a raised frame, and items
// 20 pixels wider than the platform's.
#include <QProxyStyle>

namespace vantrel::chart {

class TChartMenuStyle : public QProxyStyle {
public:
    static constexpr int kGutter = 20;
    TChartMenuStyle();
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget = nullptr) const override;
};

} // namespace vantrel::chart
