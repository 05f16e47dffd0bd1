// The statistics of whole runs on the virtual clock: the program against the simulated
// counter, its statistics read as the statistics window reads them (program.statistics
// through computeStatistics), held against the simulated input's truth: the ratio-of-sums
// mean to a tick and a half over the time covered, the spread and the Allan deviation of a
// jittered input against what its jitter model makes them, a stop, a lost counter and a
// range change as a gap or a restart and never as a wild value, and the time base
// correction in the readout, the log and the figures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/measurement.h"
#include "app/program.h"
#include "app/reading_log.h"
#include "core/statistics.h"
#include "device/connection.h"
#include "sim/sim.h"
#include "testing/program_run.h"

namespace {

constexpr uint64_t second = 1000000;

// A figure for the test's record (--gtest_output=xml), to four significant digits.
void record(const char* name, double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", value);
    testing::Test::RecordProperty(name, text);
}

// A fresh run of the whole program with statistics from nothing and the given correction,
// as WinMain sets them up.
void startRun(const sim::Scenario& scenario, double offsetPpm = 0.0) {
    program_run::start(scenario);
    clearStatistics(program.statistics);
    useTimebaseOffset(program, offsetPpm);
}

StatisticsFigures figuresNow() {
    StatisticsFigures figures{};
    computeStatistics(program.statistics, program.statisticsScratch, figures);
    return figures;
}

// Runs until the statistics cover `covered` µs, in steps of a second, at most until
// `latest`; the figures then.
StatisticsFigures runUntilCovered(uint64_t covered, uint64_t latest) {
    uint64_t now = 0;
    StatisticsFigures figures = figuresNow();
    while (figures.timeCoveredMicros < covered && now < latest) {
        now += second;
        program_run::runUntil(now);
        figures = figuresNow();
    }
    return figures;
}

void endRun() {
    closeDevice(program.deviceConnection);
}

// The place value of a gate's frequency: one tick over the gate, relative.
double gateResolution(double hz, int32_t divider) {
    return hz / (divider * 1e6 / hz);
}

// Every gate's frequency lies within `ticks` ticks of the truth: no wild value.
void expectNoWildValue(const StatisticsFigures& f, double hz, double ticks = 1.5) {
    const double resolution = gateResolution(hz, f.divider);
    EXPECT_NEAR(f.minimumHertz, hz, ticks * resolution);
    EXPECT_NEAR(f.maximumHertz, hz, ticks * resolution);
}

// ---- The mean, without jitter -------------------------------------------------------------

struct MeanCase {
    const char* name;
    double hz;
};

std::ostream& operator<<(std::ostream& out, const MeanCase& c) {
    return out << c.name;
}

class RatioOfSums : public testing::TestWithParam<MeanCase> {};

// The counter's gates follow one another: the sum of the gates' counts is the time from
// the first gate's opening edge to the last one's closing edge, exact to one tick. So
// the mean, total edges over total time, is the truth to one tick over the time covered
// (1.5 allows for the rounding of the doubles on the way).
TEST_P(RatioOfSums, IsWithinATickAndAHalfOverTheTimeCoveredAfter100Seconds) {
    const MeanCase& c = GetParam();
    sim::Scenario scenario;
    scenario.frequencyHz = c.hz;
    startRun(scenario);
    const StatisticsFigures f = runUntilCovered(100 * second, 300 * second);
    endRun();
    ASSERT_GE(f.timeCoveredMicros, 100 * second);
    EXPECT_EQ(f.gaps, 0);
    const double total = static_cast<double>(f.timeCoveredMicros);
    EXPECT_NEAR(f.meanFrequencyHertz, c.hz, 1.5 * c.hz / total);
    // The period, likewise: 1.5 ticks over the total time, in µs per input period.
    const double truePeriod = 1e6 / c.hz;
    EXPECT_NEAR(f.meanPeriodMicros, truePeriod, 1.5 * truePeriod / total);
    // The resolution the figures claim is that tick.
    EXPECT_NEAR(f.frequencyResolutionHertz, c.hz / total, 1e-6 * c.hz / total);
    record("mean_error_ticks", (f.meanFrequencyHertz - c.hz) / (c.hz / total));
    // Far sharper than one gate.
    EXPECT_LT(f.frequencyResolutionHertz, gateResolution(c.hz, f.divider) / 50);
    expectNoWildValue(f, c.hz);
}

INSTANTIATE_TEST_SUITE_P(Inputs, RatioOfSums,
                         testing::Values(MeanCase{"OneKilohertz", 1000.0},
                                         MeanCase{"TwelveThousandHertz", 12345.678},
                                         MeanCase{"ThreePointThreeHertz", 3.3}),
                         [](const testing::TestParamInfo<MeanCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- The spread and the Allan deviation of a jittered input ----------------------------------

// The simulator's jitter model (sim/counter_device.cpp, edgeTime): input edge k comes at
// its ideal time plus s_k = J·T·(2u_k − 1), u_k uniform in [0, 1) and independent from edge
// to edge, J the jitter as a fraction (50 ppm: 5e-5), T the input period in µs. The counter
// registers an edge at the tick that follows it: at floor(edge time). So a gate of N input
// periods, from edge a to edge a + N, counts
//     N·T + w(a+N) − w(a),   w(k) = s_k − frac(edge time of k),
// and consecutive gates share their edges: the phase error w is white (white phase noise),
// with variance σw² = (J·T)²/3 (uniform s) plus a part under 1/6 µs² from the ticks, which
// is below 0.1 % of it at the input used here (J·T = 15 µs) and left out.
//
// The gate's frequency f·N·T/count has fractional deviation y_i = −(w(i+1) − w(i))/(N·T) to
// first order (the second order is 1e-10 here). Hence:
// - standard deviation: Var y = 2σw²/(N·T)², so σf = f·√2·σw/(N·T);
// - ADEV(τ₀): σ²(τ₀) = ½·E[(y(i+1) − y(i))²] = ½·E[(w(i+2) − 2w(i+1) + w(i))²]/(N·T)²
//   = 3σw²/(N·T)², so ADEV(τ₀) = √3·σw/(N·T).
// Their confidence intervals, for n gates of such a moving-average sequence (Gaussian
// approximation, Var s² ≈ (2/n)·Σρk²·γ0²; the uniform's negative excess kurtosis only
// makes the true spread of the estimates smaller, so the intervals are on the safe side):
// - the gates' y have lag-1 correlation −½: Σρ² = 1.5, degrees of freedom ν = 2(n−1)/3;
// - the second differences have correlations −4/6 and 1/6: Σρ² = 70/36, and with M = n − 1
//   terms, ν = 36·M/70.
// The check is the three-sigma chi-squared interval (99.73 %): the estimate's square
// times ν / χ²(ν) brackets the expectation.
struct Interval {
    double low;
    double high;
};

Interval threeSigma(double estimate, double freedom) {
    const double lowTail = 0.0013498980316301;  // Φ(−3)
    const double highTail = 1.0 - lowTail;
    return {estimate * std::sqrt(freedom / chiSquaredQuantile(highTail, freedom)),
            estimate * std::sqrt(freedom / chiSquaredQuantile(lowTail, freedom))};
}

TEST(JitteredInput, SpreadAndAllanDeviationAgreeWithTheJitterModel) {
    const double hz = 3.3;
    const double jitterPpm = 50.0;
    sim::Scenario scenario;
    scenario.frequencyHz = hz;
    scenario.jitterPpm = jitterPpm;
    startRun(scenario);
    const StatisticsFigures f = runUntilCovered(2000 * second, 2200 * second);
    endRun();
    ASSERT_EQ(f.divider, 4);
    ASSERT_GT(f.gates, 1000);
    EXPECT_EQ(f.gaps, 0);

    const double period = 1e6 / hz;
    const double gate = f.divider * period;
    const double sigmaW = jitterPpm * 1e-6 * period / std::sqrt(3.0);
    const double expectedDeviation = hz * std::sqrt(2.0) * sigmaW / gate;
    const double expectedAllan = std::sqrt(3.0) * sigmaW / gate;
    const double n = static_cast<double>(f.gates);

    const Interval deviation = threeSigma(f.deviationHertz, 2.0 * (n - 1.0) / 3.0);
    record("deviation_hz", f.deviationHertz);
    record("deviation_expected_hz", expectedDeviation);
    EXPECT_LE(deviation.low, expectedDeviation) << f.deviationHertz;
    EXPECT_GE(deviation.high, expectedDeviation) << f.deviationHertz;
    EXPECT_NEAR(f.deviationPpm, f.deviationHertz / f.meanFrequencyHertz * 1e6, 1e-9);

    ASSERT_GT(f.allanPoints, 0);
    const AllanPoint& first = f.allan[0];
    ASSERT_EQ(first.m, 1);
    EXPECT_EQ(first.terms, f.gates - 1);
    EXPECT_NEAR(first.tauSeconds, gate / 1e6, 1e-6 * gate / 1e6);
    const Interval allan =
        threeSigma(first.deviation, 36.0 * static_cast<double>(first.terms) / 70.0);
    record("adev_tau0", first.deviation);
    record("adev_tau0_expected", expectedAllan);
    record("gates", f.gates);
    EXPECT_LE(allan.low, expectedAllan) << first.deviation;
    EXPECT_GE(allan.high, expectedAllan) << first.deviation;
    // The program's own error bar brackets its estimate.
    EXPECT_LT(first.lowDeviation, first.deviation);
    EXPECT_GT(first.highDeviation, first.deviation);

    // The jitter does not move the mean: the ends of the sum carry it once, not per gate.
    const double total = static_cast<double>(f.timeCoveredMicros);
    const double endsJitter = 2.0 * jitterPpm * 1e-6 * period + 1.5;
    EXPECT_NEAR(f.meanFrequencyHertz, hz, endsJitter * hz / total);
}

// ---- Stops, losses and range changes ------------------------------------------------------

// An input that stops: the gates before it are counted, none after; the stall is a gap
// noted for whatever comes next, and the last gate, cut short or stretched, is no value.
TEST(Interruptions, AStoppedInputIsAGapAndNoWildValue) {
    sim::Scenario scenario;
    scenario.frequencyHz = 1000.0;
    scenario.stopAtSeconds = 30.0;
    startRun(scenario);
    program_run::runUntil(30 * second);
    const StatisticsFigures before = figuresNow();
    program_run::runUntil(60 * second);
    const StatisticsFigures after = figuresNow();
    endRun();
    ASSERT_GT(before.gates, 20);
    EXPECT_LE(after.gates, before.gates + 1);
    EXPECT_TRUE(program.statistics.gapPending);
    EXPECT_EQ(after.divider, before.divider);
    expectNoWildValue(after, 1000.0);
}

// A counter pulled out and plugged back in: the same input gets the same divider again,
// so the statistics go on, the loss a gap between two runs of gates. The mean is still the
// ratio of sums over the gates seen: each run exact to a tick, so within a tick per run.
TEST(Interruptions, ALostCounterIsAGapAndNoWildValue) {
    sim::Scenario scenario;
    scenario.frequencyHz = 1000.0;
    const double unplugAt[] = {30.0};
    const double plugAt[] = {40.0};
    ASSERT_TRUE(sim::addPlugWindows(scenario, false, unplugAt, 1, plugAt, 1));
    startRun(scenario);
    program_run::runUntil(30 * second);
    const StatisticsFigures before = figuresNow();
    program_run::runUntil(80 * second);
    const StatisticsFigures after = figuresNow();
    endRun();
    ASSERT_GT(before.gates, 20);
    EXPECT_EQ(after.divider, before.divider);
    EXPECT_GT(after.gates, before.gates + 20);
    EXPECT_EQ(after.gaps, 1);
    // No gate spans the loss: the time covered is that of the gates seen, well short of
    // the time since the first.
    EXPECT_LT(after.timeCoveredMicros, (80 - 10) * second);
    const double total = static_cast<double>(after.timeCoveredMicros);
    EXPECT_NEAR(after.meanFrequencyHertz, 1000.0, (after.gaps + 1.5) * 1000.0 / total);
    expectNoWildValue(after, 1000.0);
    // The Allan deviation takes no window across the gap: at m = 1, one term fewer than
    // the gates in each run of them.
    ASSERT_GT(after.allanPoints, 0);
    EXPECT_EQ(after.allan[0].terms, after.gates - 2);
}

// A new input that needs another divider: the statistics start again with it, and hold
// only the new input's gates; the gate that spanned the change never counts.
TEST(Interruptions, ARangeChangeRestartsTheStatisticsWithNoWildValue) {
    sim::Scenario scenario;
    scenario.frequencyHz = 1000.0;
    scenario.changes[0] = {30.0, 20.0};
    scenario.changeCount = 1;
    startRun(scenario);
    program_run::runUntil(30 * second);
    const StatisticsFigures before = figuresNow();
    program_run::runUntil(90 * second);
    const StatisticsFigures after = figuresNow();
    endRun();
    ASSERT_GT(before.gates, 20);
    EXPECT_EQ(before.divider, 1000);
    EXPECT_NE(after.divider, before.divider);
    EXPECT_GT(after.gates, 20);
    EXPECT_EQ(after.gaps, 0);
    EXPECT_LT(after.timeCoveredMicros, 60 * second);
    expectNoWildValue(after, 20.0);
    const double total = static_cast<double>(after.timeCoveredMicros);
    EXPECT_NEAR(after.meanFrequencyHertz, 20.0, 1.5 * 20.0 / total);
}

// ---- The time base correction -------------------------------------------------------------

// The period and frequency lines as drawn: "%14.6f" with trailing digits masked by "_".
// The value with the masked digits as 0, and the place value of the last digit shown.
bool parseLine(const std::string& text, double& value, double& unit) {
    value = 0;
    unit = 0;
    const size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos) {
        return false;
    }
    const size_t end = text.find(' ', begin);
    std::string field = text.substr(begin, end == std::string::npos ? end : end - begin);
    const size_t point = field.size() - 7;
    if (field.size() < 8 || (field[point] != '.' && field[point] != '_')) {
        return false;
    }
    for (size_t i = 0; i < field.size(); ++i) {
        if (i == point) {
            continue;
        }
        const char c = field[i];
        if (c == '_') {
            break;
        }
        if (c < '0' || c > '9') {
            return false;
        }
        const int place =
            i < point ? static_cast<int>(point - i) - 1 : -static_cast<int>(i - point);
        value += (c - '0') * std::pow(10.0, place);
        unit = std::pow(10.0, place);
    }
    return unit > 0;
}

std::vector<std::vector<std::string>> csvRows(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::vector<std::string> fields;
        std::stringstream split(line);
        std::string field;
        while (std::getline(split, field, ',')) {
            fields.push_back(field);
        }
        if (!line.empty() && line.back() == ',') {
            fields.emplace_back();
        }
        rows.push_back(fields);
    }
    return rows;
}

struct CorrectionCase {
    const char* name;
    double timebaseErrorPpm;  // how fast the simulated counter's time base runs
    double offsetPpm;         // the correction the program is given
    // What the program should read, as a multiple of the true frequency.
    double frequencyFactor;
};

std::ostream& operator<<(std::ostream& out, const CorrectionCase& c) {
    return out << c.name;
}

class TimebaseCorrection : public testing::TestWithParam<CorrectionCase> {};

TEST_P(TimebaseCorrection, ShownLoggedAndInTheStatistics) {
    const CorrectionCase& c = GetParam();
    const double hz = 1000.0;
    const double expectedHz = hz * c.frequencyFactor;
    const double expectedPeriod = 1e6 / expectedHz;
    char path[] = "/tmp/statistics_run_test_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    unlink(path);

    sim::Scenario scenario;
    scenario.frequencyHz = hz;
    scenario.timebaseErrorPpm = c.timebaseErrorPpm;
    startRun(scenario, c.offsetPpm);
    ASSERT_TRUE(openReadingLog(program.readingLog, path));
    program_run::runUntil(60 * second);
    const StatisticsFigures f = figuresNow();
    const std::string periodLine = program_run::lastAt(0, 150);
    const std::string frequencyLine = program_run::lastAt(0, 200);
    closeReadingLog(program.readingLog);
    endRun();

    // Shown: the number drawn is the expected value cut at its last digit shown; a gate
    // is exact to a tick (1 ms of a 1 s gate: 1e-6), far below that digit.
    double shown = 0;
    double unit = 0;
    ASSERT_TRUE(parseLine(periodLine, shown, unit)) << periodLine;
    EXPECT_NEAR(shown, expectedPeriod, unit + 2e-6 * expectedPeriod) << periodLine;
    ASSERT_TRUE(parseLine(frequencyLine, shown, unit)) << frequencyLine;
    EXPECT_NEAR(shown, expectedHz, unit + 2e-6 * expectedHz) << frequencyLine;

    // Logged: every valid row's period and frequency are the expected ones to a tick of
    // its gate; its count is the counter's own, which a time base off by e makes long by
    // 1 + e.
    const std::vector<std::vector<std::string>> rows = csvRows(path);
    unlink(path);
    int validRows = 0;
    for (const std::vector<std::string>& row : rows) {
        if (row.size() != 8 || row[7] != "valid") {
            continue;
        }
        ++validRows;
        const double count = std::atof(row[2].c_str());
        const double divider = std::atof(row[3].c_str());
        const double loggedPeriod = std::atof(row[4].c_str());
        const double loggedHz = std::atof(row[5].c_str());
        EXPECT_NEAR(count, divider * 1e6 / hz * (1.0 + c.timebaseErrorPpm * 1e-6), 1.0);
        EXPECT_NEAR(loggedPeriod, expectedPeriod, 2e-6 * expectedPeriod) << row[4];
        EXPECT_NEAR(loggedHz, expectedHz, 2e-6 * expectedHz) << row[5];
        // And each is its own count's, corrected: to the digits written.
        const double factor = 1.0 + c.offsetPpm * 1e-6;
        EXPECT_NEAR(loggedPeriod, count / divider / factor, 1e-9) << row[4];
        EXPECT_NEAR(loggedHz, divider * 1e6 / count * factor, 1e-6) << row[5];
    }
    EXPECT_GT(validRows, 40);

    // The statistics: the mean to a tick and a half over the time covered, every gate to
    // one and a half of its own, τ₀ on the true clock.
    EXPECT_EQ(f.timebaseOffsetPpm, c.offsetPpm);
    ASSERT_GT(f.gates, 40);
    const double total = static_cast<double>(f.timeCoveredMicros);
    EXPECT_NEAR(f.meanFrequencyHertz, expectedHz, 1.5 * expectedHz / total);
    EXPECT_NEAR(f.meanPeriodMicros, expectedPeriod, 1.5 * expectedPeriod / total);
    expectNoWildValue(f, expectedHz);
    const double trueGateSeconds = f.divider / hz;
    const double tauFactor = (1.0 + c.timebaseErrorPpm * 1e-6) / (1.0 + c.offsetPpm * 1e-6);
    EXPECT_NEAR(f.tau0Seconds, trueGateSeconds * tauFactor, 2e-6 * trueGateSeconds);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimebaseCorrection,
    testing::Values(
        // A perfect counter read with +100 ppm: everything 1e-4 above the truth in frequency.
        CorrectionCase{"PerfectCounterCorrectedBy100", 0.0, 100.0, 1.0 + 1e-4},
        // A counter 100 ppm fast, uncorrected, reads 1e-4 low; corrected, the truth.
        CorrectionCase{"FastCounterUncorrected", 100.0, 0.0, 1.0 / (1.0 + 1e-4)},
        CorrectionCase{"FastCounterCorrected", 100.0, 100.0, 1.0},
        CorrectionCase{"SlowCounterCorrected", -250.0, -250.0, 1.0}),
    [](const testing::TestParamInfo<CorrectionCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
