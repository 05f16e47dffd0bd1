#include "core/statistics.h"

#include <cmath>
#include <limits>

namespace {

constexpr uint32_t countMask = ~statisticsGapBit;
// The one-sigma probabilities of a normal distribution, Φ(−1) and Φ(1): the error bar is
// the interval a "±1 sigma" would be for a normally distributed estimate.
constexpr double lowerTail = 0.15865525393145707;
constexpr double upperTail = 0.8413447460685429;
// Beyond this many degrees of freedom the Wilson-Hilferty approximation of the chi-squared
// quantile is closer than 1e-5 relative, and the exact inversion would cost more than all
// the rest of the figures.
constexpr double exactQuantileFreedom = 1000.0;

double gateFrequency(int32_t divider, uint32_t count) {
    // divider · 1e6 is an exact double: the frequency is the correctly rounded quotient,
    // the same double as the mean of any number of equal gates (see meanFrequency).
    return static_cast<double>(divider) * 1000000.0 / static_cast<double>(count);
}

// The regularized lower incomplete gamma function P(a, x), a > 0, x ≥ 0: its series below
// a + 1, the continued fraction of its complement above.
double lowerGammaRatio(double a, double x) {
    if (x <= 0.0) {
        return 0.0;
    }
    const double logFront = -x + a * std::log(x) - std::lgamma(a);
    if (x < a + 1.0) {
        double term = 1.0 / a;
        double sum = term;
        for (int32_t n = 1; n < 100000; ++n) {
            term *= x / (a + n);
            sum += term;
            if (term < sum * 1e-16) {
                break;
            }
        }
        return sum * std::exp(logFront);
    }
    const double tiny = 1e-300;
    double b = x + 1.0 - a;
    double c = 1.0 / tiny;
    double d = 1.0 / b;
    double h = d;
    for (int32_t i = 1; i < 100000; ++i) {
        const double an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        if (std::fabs(d) < tiny) {
            d = tiny;
        }
        c = b + an / c;
        if (std::fabs(c) < tiny) {
            c = tiny;
        }
        d = 1.0 / d;
        const double step = d * c;
        h *= step;
        if (std::fabs(step - 1.0) < 1e-16) {
            break;
        }
    }
    return 1.0 - std::exp(logFront) * h;
}

// The z with Φ(z) = probability, by bisection on the complementary error function.
double normalQuantile(double probability) {
    double low = -40.0;
    double high = 40.0;
    for (int32_t i = 0; i < 200 && high - low > 1e-15; ++i) {
        const double mid = 0.5 * (low + high);
        if (0.5 * std::erfc(-mid / std::sqrt(2.0)) < probability) {
            low = mid;
        } else {
            high = mid;
        }
    }
    return 0.5 * (low + high);
}

void fillAllan(const Statistics& s, StatisticsScratch& scratch, StatisticsFigures& figures) {
    const int32_t held = s.heldGates;
    const int32_t start = (s.head - held + statisticsCapacity) % statisticsCapacity;
    // The fractional frequencies' running sums, and the runs of contiguous gates.
    int32_t runs = 0;
    uint64_t heldCount = 0;
    scratch.prefix[0] = 0.0;
    int32_t index = start;
    for (int32_t k = 0; k < held; ++k) {
        const uint32_t entry = s.ring[index];
        const uint32_t count = entry & countMask;
        heldCount += count;
        const double y = gateFrequency(s.divider, count) / figures.meanFrequencyHertz - 1.0;
        scratch.prefix[k + 1] = scratch.prefix[k] + y;
        // The oldest gate held starts a run whatever came before it.
        if (k == 0 || (entry & statisticsGapBit) != 0) {
            scratch.runLength[runs++] = 0;
        }
        ++scratch.runLength[runs - 1];
        index = index + 1 == statisticsCapacity ? 0 : index + 1;
    }
    figures.tau0Seconds = held > 0 ? static_cast<double>(heldCount) / held / 1000000.0 : 0.0;
    figures.allanPoints = 0;
    for (int32_t m = 1; m <= held / 4 && figures.allanPoints < statisticsMaxTaus; m *= 2) {
        double squares = 0.0;
        int64_t terms = 0;
        double edf = 0.0;
        int32_t runStart = 0;
        for (int32_t r = 0; r < runs; ++r) {
            const int32_t length = scratch.runLength[r];
            if (length >= 2 * m) {
                const double* p = scratch.prefix + runStart;
                // (ȳ(j+m) − ȳ(j)) · m is the second difference of the running sums.
                for (int32_t j = 0; j + 2 * m <= length; ++j) {
                    const double difference = p[j + 2 * m] - 2.0 * p[j + m] + p[j];
                    squares += difference * difference;
                }
                terms += length - 2 * m + 1;
                edf += allanWhiteFmEdf(static_cast<int64_t>(length) + 1, m);
            }
            runStart += length;
        }
        AllanPoint& point = figures.allan[figures.allanPoints++];
        point.m = m;
        point.tauSeconds = m * figures.tau0Seconds;
        point.terms = terms;
        point.edf = edf;
        point.deviation = 0.0;
        point.lowDeviation = 0.0;
        point.highDeviation = 0.0;
        if (terms > 0) {
            const double m2 = static_cast<double>(m) * m;
            point.deviation = std::sqrt(squares / (2.0 * m2 * static_cast<double>(terms)));
            const double upper = chiSquaredQuantile(upperTail, edf);
            const double lower = chiSquaredQuantile(lowerTail, edf);
            point.lowDeviation = upper > 0.0 ? point.deviation * std::sqrt(edf / upper) : 0.0;
            point.highDeviation = lower > 0.0 ? point.deviation * std::sqrt(edf / lower)
                                              : std::numeric_limits<double>::infinity();
        }
    }
}

// The time base correction, applied once every figure is computed from the gates as the
// counter counted them: the fractional frequencies of the Allan deviation are ratios to
// the uncorrected mean, and stay as they are.
void correctFigures(double offsetPpm, StatisticsFigures& figures) {
    if (offsetPpm == 0.0) {
        return;
    }
    figures.meanFrequencyHertz = correctedFrequency(figures.meanFrequencyHertz, offsetPpm);
    figures.frequencyResolutionHertz =
        correctedFrequency(figures.frequencyResolutionHertz, offsetPpm);
    figures.deviationHertz = correctedFrequency(figures.deviationHertz, offsetPpm);
    figures.minimumHertz = correctedFrequency(figures.minimumHertz, offsetPpm);
    figures.maximumHertz = correctedFrequency(figures.maximumHertz, offsetPpm);
    figures.peakToPeakHertz = correctedFrequency(figures.peakToPeakHertz, offsetPpm);
    figures.meanPeriodMicros = correctedPeriod(figures.meanPeriodMicros, offsetPpm);
    figures.periodResolutionMicros = correctedPeriod(figures.periodResolutionMicros, offsetPpm);
    // A time the counter measured as t lasted t / (1 + offset) on a true clock.
    figures.tau0Seconds = correctedPeriod(figures.tau0Seconds, offsetPpm);
    for (int32_t i = 0; i < figures.allanPoints; ++i) {
        figures.allan[i].tauSeconds = correctedPeriod(figures.allan[i].tauSeconds, offsetPpm);
    }
}

}  // namespace

void clearStatistics(Statistics& statistics) {
    statistics.divider = 0;
    statistics.gapPending = false;
    statistics.gates = 0;
    statistics.gaps = 0;
    statistics.totalCount = 0;
    statistics.frequencyMean = 0.0;
    statistics.frequencySquares = 0.0;
    statistics.minimumHertz = 0.0;
    statistics.maximumHertz = 0.0;
    statistics.head = 0;
    statistics.heldGates = 0;
    // The ring's old entries are never read past heldGates: no need to wipe 400 kB.
}

void noteGap(Statistics& statistics) {
    statistics.gapPending = true;
}

bool addGateCount(Statistics& s, int32_t periodCount, int32_t divider, int32_t gatesMissed) {
    if (periodCount < 1 || divider < 1 || gatesMissed < 0) {
        noteGap(s);
        return false;
    }
    if (divider != s.divider) {
        // τ₀ changes: gates of two dividers are never mixed.
        clearStatistics(s);
        s.divider = divider;
    }
    const bool gap = s.gates > 0 && (s.gapPending || gatesMissed > 0);
    s.gapPending = false;
    if (gap) {
        ++s.gaps;
    }
    const uint32_t count = static_cast<uint32_t>(periodCount);
    const double frequency = gateFrequency(divider, count);
    ++s.gates;
    s.totalCount += count;
    if (s.gates == 1) {
        s.frequencyMean = frequency;
        s.frequencySquares = 0.0;
        s.minimumHertz = frequency;
        s.maximumHertz = frequency;
    } else {
        const double delta = frequency - s.frequencyMean;
        s.frequencyMean += delta / static_cast<double>(s.gates);
        s.frequencySquares += delta * (frequency - s.frequencyMean);
        s.minimumHertz = frequency < s.minimumHertz ? frequency : s.minimumHertz;
        s.maximumHertz = frequency > s.maximumHertz ? frequency : s.maximumHertz;
    }
    s.ring[s.head] = count | (gap ? statisticsGapBit : 0u);
    s.head = s.head + 1 == statisticsCapacity ? 0 : s.head + 1;
    if (s.heldGates < statisticsCapacity) {
        ++s.heldGates;
    }
    return true;
}

void addGate(Statistics& statistics, const Reading& reading) {
    if (reading.newGate) {
        if (reading.status == ReadingStatus::Valid) {
            addGateCount(statistics, reading.periodCount, reading.divider, reading.gatesMissed);
        } else {
            // A gate went by that is not counted: the next one is not its neighbour.
            noteGap(statistics);
        }
        return;
    }
    switch (reading.status) {
        case ReadingStatus::Stalled:
        case ReadingStatus::Stale:
        case ReadingStatus::BadAnswer:
        case ReadingStatus::NoDevice:
            noteGap(statistics);
            break;
        case ReadingStatus::Valid:
        case ReadingStatus::Settling:
        case ReadingStatus::OutOfBand:
            break;
    }
}

void computeStatistics(const Statistics& s, StatisticsScratch& scratch,
                       StatisticsFigures& figures) {
    figures = StatisticsFigures{};
    figures.timebaseOffsetPpm = s.timebaseOffsetPpm;
    figures.divider = s.divider;
    figures.gates = s.gates;
    figures.gaps = s.gaps;
    figures.heldGates = s.heldGates;
    figures.timeCoveredMicros = s.totalCount;
    if (s.gates == 0 || s.totalCount == 0) {
        return;
    }
    const double edges = static_cast<double>(s.divider) * static_cast<double>(s.gates);
    const double total = static_cast<double>(s.totalCount);
    // Total edges over total time; divider · n · 1e6 stays exact below 2^53.
    figures.meanFrequencyHertz = edges * 1000000.0 / total;
    figures.meanPeriodMicros = total / edges;
    figures.frequencyResolutionHertz = figures.meanFrequencyHertz / total;
    figures.periodResolutionMicros = 1.0 / edges;
    if (s.gates > 1) {
        figures.deviationHertz = std::sqrt(s.frequencySquares / static_cast<double>(s.gates - 1));
    }
    figures.deviationPpm = figures.deviationHertz / figures.meanFrequencyHertz * 1000000.0;
    figures.minimumHertz = s.minimumHertz;
    figures.maximumHertz = s.maximumHertz;
    figures.peakToPeakHertz = s.maximumHertz - s.minimumHertz;
    fillAllan(s, scratch, figures);
    correctFigures(s.timebaseOffsetPpm, figures);
}

int32_t decimalsForResolution(double resolution) {
    if (!(resolution > 0.0) || !std::isfinite(resolution)) {
        return 0;
    }
    int32_t decimals = static_cast<int32_t>(std::floor(-std::log10(resolution)));
    // log10 may land a hair either side of an exact power of ten.
    while (std::pow(10.0, -(decimals + 1)) >= resolution) {
        ++decimals;
    }
    while (std::pow(10.0, -decimals) < resolution) {
        --decimals;
    }
    return decimals;
}

int32_t significantDigits(double value, int32_t decimals) {
    const double magnitude = std::fabs(value);
    if (!(magnitude > 0.0) || !std::isfinite(magnitude)) {
        return 1;
    }
    int32_t leading = static_cast<int32_t>(std::floor(std::log10(magnitude)));
    while (std::pow(10.0, leading + 1) <= magnitude) {
        ++leading;
    }
    while (std::pow(10.0, leading) > magnitude) {
        --leading;
    }
    const int32_t digits = leading + 1 + decimals;
    return digits < 1 ? 1 : digits;
}

double chiSquaredQuantile(double probability, double freedom) {
    if (!(freedom > 0.0) || !(probability > 0.0) || !(probability < 1.0) ||
        !std::isfinite(freedom)) {
        return 0.0;
    }
    if (freedom > exactQuantileFreedom) {
        const double z = normalQuantile(probability);
        const double spread = 2.0 / (9.0 * freedom);
        const double root = 1.0 - spread + z * std::sqrt(spread);
        return freedom * root * root * root;
    }
    // Bisection on the distribution function P(k/2, x/2).
    double low = 0.0;
    double high = freedom + 10.0 * std::sqrt(2.0 * freedom) + 100.0;
    while (lowerGammaRatio(0.5 * freedom, 0.5 * high) < probability) {
        high *= 2.0;
    }
    for (int32_t i = 0; i < 200 && high - low > 1e-13 * high; ++i) {
        const double mid = 0.5 * (low + high);
        if (lowerGammaRatio(0.5 * freedom, 0.5 * mid) < probability) {
            low = mid;
        } else {
            high = mid;
        }
    }
    return 0.5 * (low + high);
}

double allanWhiteFmEdf(int64_t phasePoints, int32_t m) {
    if (m < 1 || phasePoints - 1 < 2 * static_cast<int64_t>(m)) {
        return 0.0;
    }
    const double n = static_cast<double>(phasePoints);
    const double mm = static_cast<double>(m);
    return (3.0 * (n - 1.0) / (2.0 * mm) - 2.0 * (n - 2.0) / n) * 4.0 * mm * mm /
           (4.0 * mm * mm + 5.0);
}
