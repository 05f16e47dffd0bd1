// Statistics over the gates a measurement hands out: how the signal moves, how much it
// scatters, and its mean to more digits than one gate gives.
//
// Fed one reading per completed gate. Only valid gates count. A change of divider starts
// the statistics again (τ₀ changes with it, and gates of two dividers are never mixed);
// so does clearStatistics.
//
// Gaps are explicit. A gate is contiguous with the one before when the counter's gates
// followed one another with nothing in between: the count restarts at the edge that ends a
// gate, so the ±1 tick at a gate's ends cancels between neighbours. A gap breaks that: gates
// missed between two answers (gatesMissed > 0), a gate handed out that is not valid, a stall,
// a stale spell, a lost counter or a bad answer (noteGap). A gap is counted once, at the gate
// that follows it; a gap before the first gate of a run of statistics is no gap.
//
// Memory is fixed: the record holds a ring of the last statisticsCapacity gates, 4 bytes
// each (the count in the low 31 bits, "a gap came before this gate" in the top bit). Beyond
// it the oldest gates leave the ring. What covers what:
// - n, the gaps, the time covered, the mean (ratio of sums), the standard deviation, the
//   minimum and maximum cover every gate since the statistics started. They are running
//   sums (exact integers for the counts, Welford's method for the spread), so the mean's
//   resolution keeps growing with the time covered after the ring is full.
// - The Allan deviation covers the gates held in the ring (heldGates), and its τ go up to
//   a quarter of them.
//
// The mean is the ratio of sums: total edges (divider × n) over the total time (the sum of
// the counts, µs). Its resolution is one tick over the total time: relative 1 / total count.
//
// The Allan deviation is the overlapping estimator from fractional frequency data, as in
// NIST Special Publication 1065 (the handbook of frequency stability analysis):
//   σ²(mτ₀) = Σ (ȳ(j+m) − ȳ(j))² / (2 · terms),
// ȳ(j) the mean of the fractional frequencies y of gates j .. j+m−1, y = f / f̄ − 1 with f
// each gate's frequency and f̄ the ratio-of-sums mean. Only windows of 2m gates inside one
// run of contiguous gates are used, never one spanning a gap; the terms of all runs are
// pooled. τ₀ is the mean gate of the gates held. m = 1, 2, 4, ... while m ≤ held / 4.
// Its error bar is the chi-squared interval of about 68.3 % (one sigma):
//   σ · sqrt(edf / χ²(0.8413, edf)) .. σ · sqrt(edf / χ²(0.1587, edf)),
// with the equivalent degrees of freedom of the simple white-FM approximation for the
// overlapping estimator, edf = (3(N−1)/(2m) − 2(N−2)/N) · 4m² / (4m² + 5), N = L + 1 phase
// points of a run of L gates; the edf of the runs are added (runs separated by gaps are
// taken as independent).
//
// Procedural: free functions over the records handed to them; no allocation. The records
// are large (Statistics about 400 kB, StatisticsScratch about 1.2 MB): hold them in static
// storage, not on a stack or in a record that is copied.
#pragma once

#include <cstdint>

#include "core/reading.h"

constexpr int32_t statisticsCapacity = 100000;
// m = 1, 2, 4, ..., up to capacity / 4: 2^14 = 16384 is the last.
constexpr int32_t statisticsMaxTaus = 15;
// The top bit of a ring entry: a gap came before this gate.
constexpr uint32_t statisticsGapBit = 0x80000000u;

struct Statistics {
    int32_t divider;      // of every gate counted; 0 before the first
    bool gapPending;      // a gap was noted since the last gate counted
    int64_t gates;        // n: valid gates since the start
    int64_t gaps;         // gates that followed a gap
    uint64_t totalCount;  // the sum of the gates' counts: the time covered, µs
    // Welford's running mean and sum of squared deviations of the per-gate frequency.
    double frequencyMean;
    double frequencySquares;
    double minimumHertz;
    double maximumHertz;
    // The ring: the newest gate is at head − 1, heldGates of them held.
    int32_t head;
    int32_t heldGates;
    uint32_t ring[statisticsCapacity];
    // The time base correction of the run (ppm, see correctedFrequency): a setting, not a
    // figure, so clearing the statistics keeps it. The gates are kept as counted; only
    // computeStatistics applies it.
    double timebaseOffsetPpm;
};

// Room for the Allan deviation's computation, kept apart so that the statistics' own
// record stays half the size and is free of figures that are recomputed anyway.
struct StatisticsScratch {
    double prefix[statisticsCapacity + 1];  // running sums of y in ring order
    int32_t runLength[statisticsCapacity];  // runs of contiguous gates, oldest first
};

struct AllanPoint {
    int32_t m;
    double tauSeconds;
    double deviation;  // 0 where no run of contiguous gates holds 2m of them (terms == 0)
    int64_t terms;     // the pairs of m-gate means used
    double edf;
    double lowDeviation;   // the error bar: about 68.3 % of the intervals hold the truth
    double highDeviation;  // infinite where edf is too small to bound it
};

struct StatisticsFigures {
    // The time base correction the figures in Hz and seconds carry, ppm; 0: none.
    double timebaseOffsetPpm;
    int32_t divider;
    int64_t gates;
    int64_t gaps;
    int32_t heldGates;
    uint64_t timeCoveredMicros;
    // The ratio of sums, and its resolution: one tick over the time covered.
    double meanFrequencyHertz;
    double meanPeriodMicros;
    double frequencyResolutionHertz;
    double periodResolutionMicros;
    // The spread of the per-gate frequency: the sample standard deviation (n − 1), also in
    // ppm of the mean; 0 below two gates.
    double deviationHertz;
    double deviationPpm;
    double minimumHertz;
    double maximumHertz;
    double peakToPeakHertz;
    // The mean gate of the gates held, and the Allan deviation at m·τ₀.
    double tau0Seconds;
    int32_t allanPoints;
    AllanPoint allan[statisticsMaxTaus];
};

// Empties the statistics: no gate, no gap, no divider. The time base correction stays.
void clearStatistics(Statistics& statistics);

// The reading of one step. A valid new gate is counted (addGateCount). A new gate that is
// not valid, and a step that says stalled, stale, bad answer or no counter, is a gap.
// Settling and out-of-band steps without a gate change nothing.
void addGate(Statistics& statistics, const Reading& reading);

// One gate of `periodCount` µs for `divider` periods, after `gatesMissed` gates unseen.
// A new divider starts the statistics again. A count or divider below 1, or a negative
// number missed, is no gate: it is noted as a gap and false is returned.
bool addGateCount(Statistics& statistics, int32_t periodCount, int32_t divider,
                  int32_t gatesMissed);

// A stall, a lost counter, a stale spell: whatever comes next is not contiguous.
void noteGap(Statistics& statistics);

// Every figure, the Allan deviation at every τ included. Figures that need gates are 0
// without them. The figures in Hz, µs and seconds carry the time base correction
// (figures.timebaseOffsetPpm): the mean, its resolution, the spread, the minimum and
// maximum, τ₀ and each τ. The Allan deviation and the spread in ppm are fractional: a time
// base off by a constant factor does not change them.
void computeStatistics(const Statistics& statistics, StatisticsScratch& scratch,
                       StatisticsFigures& figures);

// How many decimals a value of the given resolution supports: the most d with
// 10^−d ≥ resolution (negative for a resolution above 1: −1 shows tens). 0 for a
// resolution of 0 or below, which no figure has.
int32_t decimalsForResolution(double resolution);
// The significant digits of `value` shown to `decimals` decimals (at least 1).
int32_t significantDigits(double value, int32_t decimals);

// The chi-squared quantile: the x with P(χ² ≤ x) = probability for `freedom` degrees of
// freedom (freedom > 0, 0 < probability < 1); 0 otherwise.
double chiSquaredQuantile(double probability, double freedom);
// The equivalent degrees of freedom of the overlapping Allan variance for white FM noise,
// from N phase points (N − 1 gates) at averaging factor m; 0 where 2m > N − 1.
double allanWhiteFmEdf(int64_t phasePoints, int32_t m);
