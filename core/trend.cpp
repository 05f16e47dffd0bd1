#include "core/trend.h"

void clearTrend(Trend& trend) {
    trend.head = 0;
    trend.held = 0;
    trend.breakPending = false;
    trend.divider = 0;
    // Entries past `held` are never read: no need to wipe the ring.
}

void noteTrendBreak(Trend& trend) {
    trend.breakPending = true;
}

bool addTrendReading(Trend& trend, const Reading& reading, uint32_t nowMs) {
    const bool valid = reading.status == ReadingStatus::Valid;
    if (!reading.newGate || !valid || !(reading.frequencyHertz > 0.0)) {
        // A valid step without a gate (the ticks between answers) breaks nothing; every
        // other verdict means the next gate is not the neighbour of the last one.
        if (!valid || reading.newGate) {
            trend.breakPending = true;
        }
        return false;
    }
    const bool breakBefore = trend.held > 0 && (trend.breakPending || reading.gatesMissed != 0 ||
                                                reading.divider != trend.divider);
    trend.points[trend.head] = TrendPoint{nowMs, breakBefore ? 1u : 0u, reading.frequencyHertz};
    trend.head = trend.head + 1 == trendCapacity ? 0 : trend.head + 1;
    if (trend.held < trendCapacity) {
        ++trend.held;
    }
    trend.breakPending = false;
    trend.divider = reading.divider;
    return true;
}

const TrendPoint& trendPoint(const Trend& trend, int32_t count, int32_t index) {
    int32_t position = trend.head - count + index;
    if (position < 0) {
        position += trendCapacity;
    }
    return trend.points[position];
}

int32_t trendPointsWithin(const Trend& trend, uint32_t spanMs) {
    if (trend.held == 0) {
        return 0;
    }
    const uint32_t newest = trendPoint(trend, 1, 0).timeMs;
    // The points are in time order: count back from the newest while within the span.
    int32_t count = 1;
    while (count < trend.held && newest - trendPoint(trend, count + 1, 0).timeMs <= spanMs) {
        ++count;
    }
    return count;
}
