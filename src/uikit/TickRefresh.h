#pragma once

// How often ticks reach the screen. Ticks change the records as they arrive; what they
// change is painted at most this often, with the latest values (a price conflated over
// 100 ms reads the same to the eye, and the desk stays cheap under a heavy stream). The
// grids, the rate tiles, the dialogs and the charts all follow it.
inline constexpr int kTickRefreshMs = 100;
