// The statistics window's figures, fed by every step: what handOut tells the window, the
// figures and the histogram computed once per gate, and their texts. Nothing here calls
// the window system but InvalidateRect, so that the program's ties run without windows.
#include <cmath>
#include <cstdio>

#include "app/statistics_texts.h"
#include "app/statistics_window.h"
#include "core/reading.h"

namespace {

void invalidateStatisticsWindow(const StatisticsWindow& view) {
    if (view.window == nullptr) {
        return;
    }
    // Only the figures' area, however wide the window: the chart is a window of its own
    // and repaints itself.
    const RECT figures = {0, 0, 32767, statisticsFiguresHeight};
    InvalidateRect(view.window, &figures, TRUE);
    if (view.chart != nullptr) {
        InvalidateRect(view.chart, nullptr, TRUE);
    }
}

double heldFrequency(const Statistics& statistics, int32_t index) {
    const uint32_t count = statistics.ring[index] & ~statisticsGapBit;
    // As every figure in Hz, corrected for the counter's time base.
    return correctedFrequency(
        static_cast<double>(statistics.divider) * 1000000.0 / static_cast<double>(count),
        statistics.timebaseOffsetPpm);
}

}  // namespace

void resetStatisticsWindow(StatisticsWindow& view) {
    view.instance = nullptr;
    view.window = nullptr;
    view.chart = nullptr;
    view.chartWidth = 0;
    view.chartHeight = 0;
    view.view = ChartView::Trend;
    view.figures = StatisticsFigures{};
    view.histogram = Histogram{};
    clearTrend(view.trend);
}

void noteStatisticsReading(StatisticsWindow& view, const Statistics& statistics,
                           StatisticsScratch& scratch, const Reading& reading, uint32_t nowMs) {
    const bool gate = addTrendReading(view.trend, reading, nowMs);
    // At most once per gate: the figures change only when a gate is counted.
    if (gate && view.window != nullptr) {
        refreshStatisticsFigures(view, statistics, scratch);
    }
}

void clearStatisticsByUser(StatisticsWindow& view, Statistics& statistics,
                           StatisticsScratch& scratch) {
    clearStatistics(statistics);
    noteTrendBreak(view.trend);
    if (view.window != nullptr) {
        refreshStatisticsFigures(view, statistics, scratch);
    }
}

void refreshStatisticsFigures(StatisticsWindow& view, const Statistics& statistics,
                              StatisticsScratch& scratch) {
    computeStatistics(statistics, scratch, view.figures);
    fillHistogram(view.histogram, statistics, view.figures);
    invalidateStatisticsWindow(view);
}

// The bins by Scott's rule, h = 3.49 σ n^(−1/3): it needs only the spread, which one pass
// gives, where the Freedman–Diaconis rule would sort 100000 gates on every gate; and it
// suits the near-normal scatter of a jittered input, where Sturges' rule (log2 n + 1 bins,
// whatever the shape) gives too few bins for many gates. A bin is never narrower than the
// frequency step of one tick, since the per-gate frequencies only take those steps: bins
// narrower would alternate full and empty.
void fillHistogram(Histogram& histogram, const Statistics& statistics,
                   const StatisticsFigures& figures) {
    histogram = Histogram{};
    const int32_t held = statistics.heldGates;
    if (held == 0 || statistics.divider < 1) {
        return;
    }
    const int32_t start = (statistics.head - held + statisticsCapacity) % statisticsCapacity;
    double minimum = 0.0;
    double maximum = 0.0;
    double mean = 0.0;
    double squares = 0.0;
    uint64_t heldCount = 0;
    int32_t index = start;
    for (int32_t k = 0; k < held; ++k) {
        const double f = heldFrequency(statistics, index);
        heldCount += statistics.ring[index] & ~statisticsGapBit;
        if (k == 0) {
            minimum = f;
            maximum = f;
        }
        minimum = f < minimum ? f : minimum;
        maximum = f > maximum ? f : maximum;
        const double delta = f - mean;
        mean += delta / (k + 1);
        squares += delta * (f - mean);
        index = index + 1 == statisticsCapacity ? 0 : index + 1;
    }
    const double deviation = held > 1 ? std::sqrt(squares / (held - 1)) : 0.0;
    const double meanCount = static_cast<double>(heldCount) / held;
    const double tickStep =
        (figures.meanFrequencyHertz > 0.0 ? figures.meanFrequencyHertz : mean) / meanCount;
    double width = 3.49 * deviation / std::cbrt(static_cast<double>(held));
    width = width > tickStep ? width : tickStep;
    const double range = maximum - minimum;
    double bins = std::floor(range / width) + 1.0;
    if (bins > histogramMaxBins) {
        bins = histogramMaxBins;
        width = range / (histogramMaxBins - 1);
    }
    histogram.bins = static_cast<int32_t>(bins);
    histogram.binHertz = width;
    // The values centred in the bins' span.
    histogram.lowHertz = minimum - (histogram.bins * width - range) / 2.0;
    index = start;
    for (int32_t k = 0; k < held; ++k) {
        const double position = (heldFrequency(statistics, index) - histogram.lowHertz) / width;
        int32_t bin = position < 0.0 ? 0 : static_cast<int32_t>(position);
        bin = bin >= histogram.bins ? histogram.bins - 1 : bin;
        const int32_t count = ++histogram.counts[bin];
        histogram.largest = count > histogram.largest ? count : histogram.largest;
        index = index + 1 == statisticsCapacity ? 0 : index + 1;
    }
}

int32_t shownDecimals(double resolution) {
    const int32_t decimals = decimalsForResolution(resolution);
    // A double holds about 16 significant digits: more decimals than that of a frequency
    // of a hertz and more would only show the rounding of the division.
    return decimals > 15 ? 15 : (decimals < -9 ? -9 : decimals);
}

void formatToDecimals(char* text, int32_t size, double value, int32_t decimals) {
    if (decimals >= 0) {
        std::snprintf(text, static_cast<size_t>(size), "%.*f", decimals, value);
        return;
    }
    const double unit = std::pow(10.0, -decimals);
    std::snprintf(text, static_cast<size_t>(size), "%.0f", std::round(value / unit) * unit);
}

void formatFigureLines(const StatisticsFigures& f, FigureLine (&lines)[figureLineCount]) {
    static constexpr const char* labels[figureLineCount] = {
        gatesLabel,     timeCoveredLabel, meanFrequencyLabel, meanPeriodLabel,
        deviationLabel, minimumLabel,     maximumLabel,       peakToPeakLabel,
        allanLabel,     dividerLabel,     gapsLabel,          timebaseLabel};
    for (int32_t i = 0; i < figureLineCount; ++i) {
        lines[i].label = labels[i];
        std::snprintf(lines[i].value, sizeof lines[i].value, "-");
    }
    constexpr int32_t size = sizeof lines[0].value;
    std::snprintf(lines[0].value, size, "%lld", static_cast<long long>(f.gates));
    std::snprintf(lines[10].value, size, "%lld", static_cast<long long>(f.gaps));
    if (f.timebaseOffsetPpm == 0.0) {
        std::snprintf(lines[11].value, size, "%s (0 ppm)", noneText);
    } else {
        std::snprintf(lines[11].value, size, "%+.3f ppm", f.timebaseOffsetPpm);
    }
    if (f.gates == 0 || f.timeCoveredMicros == 0) {
        std::snprintf(lines[2].value, size, "%s", noGatesText);
        return;
    }
    // The time covered is a whole number of ticks: all six decimals are exact.
    std::snprintf(lines[1].value, size, "%.6f s", static_cast<double>(f.timeCoveredMicros) / 1e6);
    char number[64];
    formatToDecimals(number, sizeof number, f.meanFrequencyHertz,
                     shownDecimals(f.frequencyResolutionHertz));
    std::snprintf(lines[2].value, size, "%s Hz", number);
    formatToDecimals(number, sizeof number, f.meanPeriodMicros,
                     shownDecimals(f.periodResolutionMicros));
    std::snprintf(lines[3].value, size, "%s %s", number, microsecondsUnit);
    if (f.gates > 1) {
        std::snprintf(lines[4].value, size, "%.3g Hz   %.3g ppm", f.deviationHertz, f.deviationPpm);
    }
    // One gate resolves one tick over its own length: the minimum and maximum are shown
    // to that.
    const double meanGateMicros = static_cast<double>(f.timeCoveredMicros) / f.gates;
    const int32_t gateDecimals = shownDecimals(f.meanFrequencyHertz / meanGateMicros);
    formatToDecimals(number, sizeof number, f.minimumHertz, gateDecimals);
    std::snprintf(lines[5].value, size, "%s Hz", number);
    formatToDecimals(number, sizeof number, f.maximumHertz, gateDecimals);
    std::snprintf(lines[6].value, size, "%s Hz", number);
    // A spread, not a place: its few significant digits, which a difference of one tick
    // (below the gate's last decimal) still shows.
    std::snprintf(lines[7].value, size, "%.3g Hz", f.peakToPeakHertz);
    if (f.allanPoints > 0 && f.allan[0].terms > 0) {
        const AllanPoint& a = f.allan[0];
        if (std::isfinite(a.highDeviation)) {
            std::snprintf(lines[8].value, size, "%.3e  (%.2e .. %.2e)", a.deviation, a.lowDeviation,
                          a.highDeviation);
        } else {
            std::snprintf(lines[8].value, size, "%.3e", a.deviation);
        }
    }
    std::snprintf(lines[9].value, size, "%d   %s = %.6f s", f.divider, tau0Label, f.tau0Seconds);
}
