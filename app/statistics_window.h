// The statistics window: the figures of the statistics since they last started, and under
// them a chart (a child window) of the trend of the last hour, a histogram of the per-gate
// frequencies, or the Allan deviation against τ. Opened and closed from the main window
// (menu item 40002, key "s"), cleared from there too (40003, "c").
//
// The figures are computed once per gate, when a step hands one out (noteStatisticsReading,
// from handOut), never while painting: WM_PAINT draws the figures and the chart from what
// this record holds, so a window covered and uncovered repaints the same picture, and a
// paint costs the drawing alone.
#pragma once

#include <cstdint>

#include "core/reading.h"
#include "core/statistics.h"
#include "core/trend.h"
#include "platform/win32.h"

enum class ChartView : int32_t { Trend = 0, Histogram = 1, Allan = 2 };
constexpr int32_t chartViewCount = 3;

// A bin for every few pixels of the chart at most: more would draw as a smear.
constexpr int32_t histogramMaxBins = 64;

// The per-gate frequencies of the gates the statistics hold, in bins of equal width.
struct Histogram {
    int32_t bins;  // 0: no gate
    double lowHertz;
    double binHertz;
    int32_t largest;  // the fullest bin's count
    int32_t counts[histogramMaxBins];
};

struct StatisticsWindow {
    HINSTANCE instance;
    HWND window;  // null while closed
    HWND chart;
    int32_t chartWidth;
    int32_t chartHeight;
    ChartView view;
    // The figures and the histogram as the last gate left them.
    StatisticsFigures figures;
    Histogram histogram;
    // The last hour of gates, kept whether or not the window is open, so that it shows
    // the hour as soon as it opens.
    Trend trend;
};

constexpr int statisticsWindowWidth = 560;
constexpr int statisticsWindowHeight = 660;
// The figures take the top of the window's client area; the chart the rest.
constexpr int statisticsFiguresHeight = 228;

// "PulsemeterStatistics", "PulsemeterChart"
extern const char statisticsClassName[];
extern const char chartClassName[];

// --- statistics_feed.cpp: the figures, fed by every step (no window calls but
// InvalidateRect) -----------------------------------------------------------------------

// As at the start of the program, set in place (the record holds the trend's ring).
void resetStatisticsWindow(StatisticsWindow& view);
// The reading of one step at `nowMs` (GetTickCount): the trend takes it, and when it was
// a gate and the window is open the figures are computed again and the window repaints.
// The statistics themselves have taken the reading already (addGate).
void noteStatisticsReading(StatisticsWindow& view, const Statistics& statistics,
                           StatisticsScratch& scratch, const Reading& reading, uint32_t nowMs);
// The statistics start again at the user's word: the trend keeps its hour, with a break.
void clearStatisticsByUser(StatisticsWindow& view, Statistics& statistics,
                           StatisticsScratch& scratch);
// Every figure and the histogram from the statistics as they are; the window repaints.
void refreshStatisticsFigures(StatisticsWindow& view, const Statistics& statistics,
                              StatisticsScratch& scratch);
// The histogram of the gates held, binned by Scott's rule (see the source).
void fillHistogram(Histogram& histogram, const Statistics& statistics,
                   const StatisticsFigures& figures);

// --- statistics_window.cpp: the windows -------------------------------------------------

// The window's class and the chart's; false when either cannot be registered (the
// statistics window then does not open, and the program runs on without it).
bool registerStatisticsClasses(HINSTANCE instance);
// Opens the window when it is closed, closes it when it is open.
void toggleStatisticsWindow(StatisticsWindow& view, const Statistics& statistics,
                            StatisticsScratch& scratch);
void closeStatisticsWindow(StatisticsWindow& view);
// The next view of the chart.
void cycleChartView(StatisticsWindow& view);

LRESULT CALLBACK statisticsWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK chartWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// How many decimals a figure of this resolution is shown with: as decimalsForResolution,
// kept within what "%.*f" can show of a double.
int32_t shownDecimals(double resolution);
// `value` to `decimals` decimals (negative: rounded to tens, hundreds, ...) into `text`.
void formatToDecimals(char* text, int32_t size, double value, int32_t decimals);
// The figures' texts, label and value, line by line as the window draws them.
constexpr int32_t figureLineCount = 12;
struct FigureLine {
    const char* label;
    char value[96];
};
void formatFigureLines(const StatisticsFigures& figures, FigureLine (&lines)[figureLineCount]);
