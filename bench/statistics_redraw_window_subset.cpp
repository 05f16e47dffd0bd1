// The statistics window on the Linux Win32 subset, headless front, virtual clock, opened
// as the key "s" opens it: every text goes through TextOutA's conversion into the screen
// the front keeps, every line and rectangle into the window's drawing.
#include "app/program.h"
#include "app/statistics_window.h"
#include "bench/statistics_redraw_window.h"
#include "platform/linux/run/run.h"

namespace bench {

void startDrawing() {
    platform::FrontConfig config;
    config.front = platform::FrontKind::Headless;
    config.clock = platform::ClockKind::Virtual;
    platform::platformStart(config);
    registerStatisticsClasses(nullptr);
}

void openStatisticsWindow() {
    toggleStatisticsWindow(program.statisticsWindow, program.statistics, program.statisticsScratch);
}

const char* drawingLabel() {
    return "Linux Win32 subset (headless front)";
}

}  // namespace bench
