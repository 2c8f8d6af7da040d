#pragma once
// The 21 small pictures that DRAWICON places on a pane ("IC1" ... "IC21", 16 x 16).
#include <QImage>
#include <array>

namespace vantrel::chart {

class TChartIcons {
public:
    static constexpr int kCount = 21;
    // Loads the pictures from the program's resources.
    TChartIcons();
    // The icon IC<n>, or none for a number without a picture.
    const QImage *Icon(int n) const;
    // The shared set.
    static const TChartIcons &Instance();

private:
    std::array<QImage, kCount> m_icons;
};

} // namespace vantrel::chart
