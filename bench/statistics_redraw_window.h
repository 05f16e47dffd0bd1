// Where statistics_redraw.cpp draws the statistics window: the Linux Win32 subset's
// headless front (statistics_redraw_window_subset.cpp) or calls that draw nothing
// (statistics_redraw_window_null.cpp).
#pragma once

namespace bench {

// The drawing set up, before any window.
void startDrawing();
// The statistics window open (program.statisticsWindow.window and .chart set), its chart
// the size the program gives it.
void openStatisticsWindow();
// Which Win32 calls serve the window, for the report.
const char* drawingLabel();

}  // namespace bench
