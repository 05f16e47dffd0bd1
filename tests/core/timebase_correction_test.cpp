// The time base correction in the cycle and the statistics: the period and frequency a step
// shows and hands out are corrected, masked by the corrected value's own digits; the counts
// stay the counter's own; the statistics' figures in Hz and seconds carry the correction and
// the fractional ones do not; and a correction of 0 leaves every value as it was.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/measurement.h"
#include "app/program.h"
#include "core/cycle.h"
#include "core/reading.h"
#include "core/statistics.h"
#include "testing/fake_platform.h"

namespace {

using fake::state;

struct Shown {
    double offsetPpm;
    uint32_t count;
    int32_t divider;
    const char* periodLine;     // as drawn at (0, 150)
    const char* frequencyLine;  // as drawn at (0, 200)
    double periodMicros;        // handed out
    double frequencyHertz;
};

std::ostream& operator<<(std::ostream& out, const Shown& c) {
    return out << c.offsetPpm << " ppm, count " << c.count << " / " << c.divider;
}

class CorrectedReading : public testing::TestWithParam<Shown> {};

// One valid reading in a fixed range, with the refresh's turn to draw, as after settling.
TEST_P(CorrectedReading, IsShownMaskedAndHandedOutCorrectedWithTheCountsAsCounted) {
    const Shown& c = GetParam();
    fake::reset();
    fake::attachDevice();
    program.measurementState = MeasurementState{};
    useTimebaseOffset(program, c.offsetPpm);
    MeasurementState& s = program.measurementState;
    s.rangePhase = RangePhase::Measuring;
    s.divider = c.divider;
    // A fixed range takes a gate of any length as the reading.
    s.autoRange = 0;
    s.cycleState = CycleState::Query;
    s.ticksSinceConfig = 50;
    s.gates.complete = true;
    s.refreshCounter = 0;
    const uint32_t count = c.count;
    fake::answerWith([count]() { return fake::FrameValues{1000, 0, count}; });
    const CycleDevice device{program.deviceConnection.deviceHandle,
                             &program.deviceConnection.lastStatus};
    runCycleStep(s, fake::testWindow(), device);  // Query
    const size_t before = state.drawn.size();
    const CycleStep step = runCycleStep(s, fake::testWindow(), device);  // Collect
    std::string period;
    std::string frequency;
    std::string countLine;
    for (size_t i = before; i < state.drawn.size(); ++i) {
        const fake::Drawn& d = state.drawn[i];
        if (d.x == 0 && d.y == 150) {
            period = d.bytes;
        } else if (d.x == 0 && d.y == 200) {
            frequency = d.bytes;
        } else if (d.x == 10 && d.y == 5) {
            countLine = fake::utf8(d.bytes);
        }
    }
    EXPECT_EQ(period, c.periodLine);
    EXPECT_EQ(frequency, c.frequencyLine);
    EXPECT_EQ(countLine, "ｶｳﾝﾄ値 " + std::to_string(c.count) + "        ");
    const Reading& r = step.reading;
    ASSERT_EQ(r.status, ReadingStatus::Valid);
    EXPECT_EQ(r.periodCount, static_cast<int32_t>(c.count));
    EXPECT_EQ(r.counts.periodCount, static_cast<int32_t>(c.count));
    EXPECT_EQ(r.timebaseOffsetPpm, c.offsetPpm);
    EXPECT_DOUBLE_EQ(r.periodMicros, c.periodMicros);
    EXPECT_DOUBLE_EQ(r.frequencyHertz, c.frequencyHertz);
    if (c.offsetPpm == 0.0) {
        // Not one operation more: the very doubles of the uncorrected reading.
        EXPECT_EQ(r.periodMicros, static_cast<double>(c.count) / c.divider);
        EXPECT_EQ(r.frequencyHertz, 1000000.0 / (static_cast<double>(c.count) / c.divider));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, CorrectedReading,
    testing::Values(Shown{0.0, 150000, 1000, "    150.0000__ ", "   6666.66____        ", 150.0,
                          20000.0 / 3.0},
                    // 150 / 1.0001 = 149.98500149..., 6666.66... × 1.0001 = 6667.33333...
                    Shown{100.0, 150000, 1000, "    149.9850__ ", "   6667.33____        ",
                          150.0 / 1.0001, 20000.0 / 3.0 * 1.0001},
                    // 150 / 0.9999 = 150.01500150..., 6666.66... × 0.9999 = 6666.0
                    Shown{-100.0, 150000, 1000, "    150.0150__ ", "   6666.00____        ",
                          150.0 / 0.9999, 6666.0},
                    // The masking follows the corrected value: 1900.5 µs shows four digits masked,
                    // corrected by +1000 ppm to 1898.60 µs, below 1.9 · 10^3, three.
                    Shown{0.0, 1900500, 1000, "   1900.50____ ", "    526.177___        ", 1900.5,
                          1000000.0 / 1900.5},
                    Shown{1000.0, 1900500, 1000, "   1898.601___ ", "    526.703___        ",
                          1900.5 / 1.001, 1000000.0 / 1900.5 * 1.001},
                    Shown{-1000.0, 1000000, 1000, "   1001.001___ ", "    999.000___        ",
                          1000.0 / 0.999, 999.0}),
    [](const testing::TestParamInfo<Shown>& info) { return "Case" + std::to_string(info.index); });

// Gates alternating between two counts, so that every figure, the spread included, is
// something; fed to the statistics with and without a correction.
Statistics plain;
Statistics corrected;
StatisticsScratch scratch;

TEST(CorrectedStatistics, CarryTheCorrectionInHzAndSecondsAndNotInFractionalFigures) {
    struct Case {
        double offsetPpm;
    };
    for (const Case c : {Case{100.0}, Case{-250.0}, Case{1000.0}}) {
        SCOPED_TRACE(c.offsetPpm);
        clearStatistics(plain);
        plain.timebaseOffsetPpm = 0.0;
        clearStatistics(corrected);
        corrected.timebaseOffsetPpm = c.offsetPpm;
        for (int32_t i = 0; i < 400; ++i) {
            const int32_t count = i % 2 == 0 ? 999999 : 1000002;
            addGateCount(plain, count, 1000, 0);
            addGateCount(corrected, count, 1000, 0);
        }
        StatisticsFigures p{};
        StatisticsFigures q{};
        computeStatistics(plain, scratch, p);
        computeStatistics(corrected, scratch, q);
        const double factor = 1.0 + c.offsetPpm * 1e-6;
        EXPECT_EQ(p.timebaseOffsetPpm, 0.0);
        EXPECT_EQ(q.timebaseOffsetPpm, c.offsetPpm);
        // Counted as the counter counted them.
        EXPECT_EQ(q.gates, p.gates);
        EXPECT_EQ(q.timeCoveredMicros, p.timeCoveredMicros);
        EXPECT_DOUBLE_EQ(q.meanFrequencyHertz, p.meanFrequencyHertz * factor);
        EXPECT_DOUBLE_EQ(q.frequencyResolutionHertz, p.frequencyResolutionHertz * factor);
        EXPECT_DOUBLE_EQ(q.deviationHertz, p.deviationHertz * factor);
        EXPECT_DOUBLE_EQ(q.minimumHertz, p.minimumHertz * factor);
        EXPECT_DOUBLE_EQ(q.maximumHertz, p.maximumHertz * factor);
        EXPECT_DOUBLE_EQ(q.peakToPeakHertz, p.peakToPeakHertz * factor);
        EXPECT_DOUBLE_EQ(q.meanPeriodMicros, p.meanPeriodMicros / factor);
        EXPECT_DOUBLE_EQ(q.periodResolutionMicros, p.periodResolutionMicros / factor);
        EXPECT_DOUBLE_EQ(q.tau0Seconds, p.tau0Seconds / factor);
        EXPECT_EQ(q.deviationPpm, p.deviationPpm);
        ASSERT_EQ(q.allanPoints, p.allanPoints);
        ASSERT_GT(q.allanPoints, 0);
        for (int32_t k = 0; k < q.allanPoints; ++k) {
            EXPECT_DOUBLE_EQ(q.allan[k].tauSeconds, p.allan[k].tauSeconds / factor);
            EXPECT_EQ(q.allan[k].deviation, p.allan[k].deviation);
            EXPECT_EQ(q.allan[k].lowDeviation, p.allan[k].lowDeviation);
            EXPECT_EQ(q.allan[k].highDeviation, p.allan[k].highDeviation);
        }
    }
}

// The correction is a setting of the run: clearing the statistics, and a new divider
// (which clears them), keep it.
TEST(CorrectedStatistics, KeepTheCorrectionThroughAClearAndANewDivider) {
    clearStatistics(corrected);
    corrected.timebaseOffsetPpm = 42.0;
    addGateCount(corrected, 1000000, 1000, 0);
    addGateCount(corrected, 1000000, 10000, 0);
    EXPECT_EQ(corrected.timebaseOffsetPpm, 42.0);
    clearStatistics(corrected);
    EXPECT_EQ(corrected.timebaseOffsetPpm, 42.0);
    StatisticsFigures figures{};
    computeStatistics(corrected, scratch, figures);
    EXPECT_EQ(figures.timebaseOffsetPpm, 42.0);
    EXPECT_EQ(figures.gates, 0);
}

}  // namespace
