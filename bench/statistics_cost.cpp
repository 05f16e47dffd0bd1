// What the statistics cost with the ring full: feeding one gate, and one computation of
// every figure (the Allan deviation at every τ included) over 100000 gates held. It prints
// the memory the process holds (resident, and its peak) from before the first gate through
// 300000 gates, a computation after each 50000, so that the ring's filling and the flat
// line after it show; then the figures of that data and the peak memory after a million
// more gates.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <unistd.h>

#include "core/statistics.h"

namespace {

Statistics statistics;
StatisticsScratch scratch;
StatisticsFigures figures;

// 1 kHz at divider 1000 (1 s gates) with 50 ppm of white noise and a gap every 10000
// gates.
struct Source {
    std::mt19937 random{12345};
    std::normal_distribution<double> normal{0.0, 50.0};
    int64_t fed = 0;

    int32_t nextCount() { return 1000000 + static_cast<int32_t>(std::lround(normal(random))); }
    void feed(int64_t gates) {
        for (int64_t k = 0; k < gates; ++k) {
            if (++fed % 10000 == 0) {
                noteGap(statistics);
            }
            addGateCount(statistics, nextCount(), 1000, 0);
        }
    }
};

Source source;

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The resident memory now (not the peak): what the pages touched so far hold.
long residentKilobytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) {
        return -1;
    }
    long size = 0;
    long resident = 0;
    const int read = std::fscanf(statm, "%ld %ld", &size, &resident);
    std::fclose(statm);
    return read == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// The records are static and untouched at start: their pages come in as the ring fills
// and the scratch is first used, and no more after that.
void printMemory() {
    clearStatistics(statistics);
    std::printf("%10s %14s %12s\n", "gates fed", "resident kB", "peak kB");
    std::printf("%10d %14ld %12ld\n", 0, residentKilobytes(), peakKilobytes());
    const int64_t step = 50000;
    for (int64_t fed = step; fed <= 3 * statisticsCapacity; fed += step) {
        source.feed(step);
        computeStatistics(statistics, scratch, figures);
        std::printf("%10" PRId64 " %14ld %12ld\n", fed, residentKilobytes(), peakKilobytes());
    }
    std::fflush(stdout);
}

void fillOnce() {
    if (statistics.heldGates < statisticsCapacity) {
        clearStatistics(statistics);
        source.feed(statisticsCapacity);
    }
}

void feedOneGate(benchmark::State& state) {
    fillOnce();
    int32_t count = source.nextCount();
    for (auto _ : state) {
        addGateCount(statistics, count, 1000, 0);
        benchmark::DoNotOptimize(statistics.head);
        count = count == 1000050 ? 999950 : count + 1;
    }
}
BENCHMARK(feedOneGate);

void computeAllFigures(benchmark::State& state) {
    fillOnce();
    for (auto _ : state) {
        computeStatistics(statistics, scratch, figures);
        benchmark::DoNotOptimize(figures.allan[0].deviation);
    }
    state.counters["held"] = statistics.heldGates;
    state.counters["taus"] = figures.allanPoints;
}
BENCHMARK(computeAllFigures)->Unit(benchmark::kMillisecond);

void printFigures() {
    clearStatistics(statistics);
    source.feed(statisticsCapacity);
    const long filled = peakKilobytes();
    computeStatistics(statistics, scratch, figures);
    const long computed = peakKilobytes();
    source.feed(1000000);
    computeStatistics(statistics, scratch, figures);
    const long later = peakKilobytes();
    std::printf("records: Statistics %zu bytes, StatisticsScratch %zu bytes\n", sizeof(Statistics),
                sizeof(StatisticsScratch));
    std::printf(
        "peak memory: %ld kB with the ring full, %ld kB after one computation, "
        "%ld kB after 1000000 gates more\n",
        filled, computed, later);
    const StatisticsFigures& f = figures;
    const int32_t decimals = decimalsForResolution(f.frequencyResolutionHertz);
    std::printf("divider %d, n %" PRId64 ", held %d, gaps %" PRId64 ", time covered %.0f s\n",
                f.divider, f.gates, f.heldGates, f.gaps, f.timeCoveredMicros / 1e6);
    std::printf("mean %.*f Hz (resolution %.3g Hz, %d digits), period %.*f us\n",
                decimals > 0 ? decimals : 0, f.meanFrequencyHertz, f.frequencyResolutionHertz,
                significantDigits(f.meanFrequencyHertz, decimals),
                decimalsForResolution(f.periodResolutionMicros) > 0
                    ? decimalsForResolution(f.periodResolutionMicros)
                    : 0,
                f.meanPeriodMicros);
    std::printf("std %.6f Hz = %.3f ppm, min %.6f Hz, max %.6f Hz, p-p %.6f Hz, tau0 %.6f s\n",
                f.deviationHertz, f.deviationPpm, f.minimumHertz, f.maximumHertz, f.peakToPeakHertz,
                f.tau0Seconds);
    std::printf("%8s %12s %12s %12s %12s %10s %12s\n", "m", "tau s", "adev", "low", "high", "terms",
                "edf");
    for (int32_t p = 0; p < f.allanPoints; ++p) {
        const AllanPoint& a = f.allan[p];
        std::printf("%8d %12.1f %12.4e %12.4e %12.4e %10" PRId64 " %12.1f\n", a.m, a.tauSeconds,
                    a.deviation, a.lowDeviation, a.highDeviation, a.terms, a.edf);
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    printMemory();
    printFigures();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
