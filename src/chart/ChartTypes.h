#pragma once
// Shared types of the chart control: periods, price-bar styles, pointer areas and the
// fixed colours of the chart's painting.
#include <QColor>
#include <QString>

namespace vantrel::chart {

// Periods of the chart control, in this order.
enum class TWeekStyle { wsMin1, wsMin5, wsMin10, wsMin15, wsMin30, wsH1, wsH4, wsDay, wsWeek, wsMonth, wsFenBi, wsNone };

// Price-bar style: candles, open-high-low-close bars, or a line of the closes.
enum class TKStyple { ksBar, ksAmericia, ksLine };

// Areas of the control under the pointer.
enum class TWeiStyle {
    wsNone, wsFS, wsVol, wsKx,
    wsGS1, wsGS2, wsGS3, wsGS4, wsGS5, wsGS6, wsGS7, wsGS8, wsGS9, wsGS10,
    wsFSize, wsKSize, wsInfo, wsFenJia, wsBTab, wsBSize, wsTab
};

// The period that a number of minutes maps to (wsMin30 for minutes not in the table).
TWeekStyle WeekStyleOfMinutes(int minutes);
// The period name that the period writes into Week ("日线", "30分钟", ...).
QString WeekName(TWeekStyle style);
// Minutes of a period (0 for wsFenBi and wsNone).
int MinutesOfWeekStyle(TWeekStyle style);

// Pane area of pane k (0-based), and the pane of an area (-1 when it is no pane).
inline TWeiStyle PaneArea(int k) { return TWeiStyle(int(TWeiStyle::wsGS1) + k); }
inline int PaneOfArea(TWeiStyle a)
{
    const int k = int(a) - int(TWeiStyle::wsGS1);
    return k >= 0 && k < 10 ? k : -1;
}

// Fixed colours of the chart.
namespace colors {
inline const QColor Rise{255, 0, 0};            // rising candle outline, red dots, twr rise
inline const QColor CandleFall{0, 201, 0};      // falling candle, outline and body
inline const QColor OhlcRise{255, 64, 64};      // rising open-high-low-close bar (reads on black)
inline const QColor OhlcFall{0, 210, 0};        // falling open-high-low-close bar
inline const QColor CloseLine{255, 255, 255};   // the line of closes
inline const QColor Cyan{0, 255, 255};          // extreme markers, cyan dots, falling 3-D bodies
inline const QColor LastPrice{0, 0, 255};       // last-price line
inline const QColor FocusTitle{64, 0, 128};     // price-pane title while the control has the focus
inline const QColor SwingHigh{255, 128, 0};
inline const QColor SwingLow{0, 128, 0};
inline const QColor SwingLine{255, 255, 0};
inline const QColor Divisor{255, 0, 0};
// The desk's standard colours for the system's button face and active border.
inline const QColor ButtonFace{240, 240, 240};
inline const QColor ActiveBorder{180, 180, 180};
} // namespace colors

// 0x00BBGGRR as the formula engine gives colours.
inline QColor ColorFromBgr(uint32_t bgr) { return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)); }

} // namespace vantrel::chart
