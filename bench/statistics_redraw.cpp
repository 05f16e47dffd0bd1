// One full redraw of the statistics window with 100000 gates held, in each of the chart's
// three views: WM_PAINT of the window (its figures) and of its chart, as the window gets
// them once per gate. And the figures' computation the window does once per gate (every
// figure, the Allan deviation at every τ included, and the histogram), with the gate that
// starts it. The window is drawn through the Linux Win32 subset's headless front
// (statistics_redraw_window_subset.cpp) or through calls that draw nothing
// (statistics_redraw_window_null.cpp, with null_win32.cpp): the floor, the program's own
// work. The same source is linked with each.
//
// The gates: 0.12 s, the shortest automatic ranging keeps (100 kHz at divider 12000), so
// that the trend's hour holds the most points it can (30000), drifting 20 ppm a minute with
// a tick of noise and a gap every 10000 gates; 100000 of them fill the statistics' ring.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>

#include "app/program.h"
#include "app/statistics_window.h"
#include "bench/statistics_redraw_window.h"
#include "core/reading.h"
#include "core/statistics.h"

namespace {

constexpr int32_t divider = 12000;
constexpr int64_t gatesHeld = 100000;

struct Source {
    std::mt19937 random{2021};
    std::normal_distribution<double> noise{0.0, 0.7};
    int64_t fed = 0;
    uint32_t nowMs = 0;

    Reading next() {
        ++fed;
        // 20 ppm a minute: the gate gets shorter as the frequency climbs.
        const double minutes = static_cast<double>(fed) * 0.12 / 60.0;
        const double truth = 120000.0 / (1.0 + 20e-6 * std::fmod(minutes, 600.0));
        Reading reading = {};
        reading.answered = true;
        reading.divider = divider;
        if (fed % 10000 == 0) {
            reading.status = ReadingStatus::Stale;  // a gap
            return reading;
        }
        reading.status = ReadingStatus::Valid;
        reading.newGate = true;
        reading.periodCount = static_cast<int32_t>(std::lround(truth + noise(random)));
        reading.periodMicros = reading.periodCount / static_cast<double>(divider);
        reading.frequencyHertz = divider * 1e6 / reading.periodCount;
        reading.numberOnScreen = true;
        return reading;
    }

    // One step as handOut gives it to the statistics and their window.
    void step() {
        const Reading reading = next();
        nowMs += 120;
        addGate(program.statistics, reading);
        noteStatisticsReading(program.statisticsWindow, program.statistics,
                              program.statisticsScratch, reading, nowMs);
    }
};

Source source;
bool filled = false;

// The statistics full, the window open on them.
void fill() {
    if (filled) {
        return;
    }
    filled = true;
    bench::startDrawing();
    resetStatisticsWindow(program.statisticsWindow);
    clearStatistics(program.statistics);
    // Closed while it fills: the figures are not computed for each of these gates.
    for (int64_t k = 0; k < gatesHeld + gatesHeld / 10000; ++k) {
        source.step();
    }
    bench::openStatisticsWindow();
    const StatisticsWindow& view = program.statisticsWindow;
    std::printf("# %s; %d gates counted, %d gaps, the trend's hour %d points; window %s\n",
                bench::drawingLabel(), static_cast<int>(view.figures.gates),
                static_cast<int>(view.figures.gaps),
                static_cast<int>(trendPointsWithin(view.trend, trendSpanMs)),
                view.window != nullptr && view.chart != nullptr ? "open" : "NOT OPEN");
}

void paintAll() {
    StatisticsWindow& view = program.statisticsWindow;
    InvalidateRect(view.window, nullptr, TRUE);
    InvalidateRect(view.chart, nullptr, TRUE);
    statisticsWindowProc(view.window, WM_PAINT, 0, 0);
    chartWindowProc(view.chart, WM_PAINT, 0, 0);
}

void BM_Redraw(benchmark::State& state) {
    fill();
    program.statisticsWindow.view = static_cast<ChartView>(state.range(0));
    for (auto _ : state) {
        paintAll();
    }
    program.statisticsWindow.view = ChartView::Trend;
}
BENCHMARK(BM_Redraw)->Arg(0)->ArgName("trend")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Redraw)->Arg(1)->ArgName("histogram")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Redraw)->Arg(2)->ArgName("allan")->Unit(benchmark::kMillisecond);

// One gate with the window open: the statistics take it, every figure and the histogram
// are computed again, the trend takes its point, the window is marked for repainting.
void BM_GateWithWindowOpen(benchmark::State& state) {
    fill();
    for (auto _ : state) {
        source.step();
    }
}
BENCHMARK(BM_GateWithWindowOpen)->Unit(benchmark::kMillisecond);

// The figures alone, from the statistics as they stand.
void BM_Figures(benchmark::State& state) {
    fill();
    for (auto _ : state) {
        refreshStatisticsFigures(program.statisticsWindow, program.statistics,
                                 program.statisticsScratch);
    }
}
BENCHMARK(BM_Figures)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
