// The trend: each gate's frequency against the time it was handed out, over the last hour,
// whatever the divider, with the places where the line must break.
//
// Unlike the statistics, the trend keeps going across a change of divider or a clear: the
// user watches the signal move over the hour, and the breaks show where the gates stopped
// following one another. A gate has a break before it when anything came between it and the
// gate before: gates missed unseen, a gate handed out that was not valid, a step whose
// verdict was anything but valid (settling after a new range, out of band, stalled, stale,
// a bad answer, no counter), another divider, or a clear (noteTrendBreak).
//
// Times are the run's millisecond clock as GetTickCount gives it, wrapping at 2^32: only
// differences are taken, in unsigned arithmetic, so a wrap in the middle of the hour is
// harmless.
//
// Memory is fixed: a ring of trendCapacity points, enough for an hour of gates handed out
// as fast as the cycle can hand them out (one answer per two 50 ms ticks; the shortest gate
// automatic ranging keeps, 0.12 s, gives fewer). Beyond it the oldest points leave the ring;
// points older than an hour before the newest are held but not part of the trend shown.
#pragma once

#include <cstdint>

#include "core/reading.h"

// One hour, in the clock's milliseconds.
constexpr uint32_t trendSpanMs = 3600000;
// An hour of answers 100 ms apart.
constexpr int32_t trendCapacity = 36000;

struct TrendPoint {
    uint32_t timeMs;
    // Anything came between this gate and the one before it: the line breaks here.
    uint32_t breakBefore;
    double hertz;
};

struct Trend {
    // The newest point is at head − 1; held of them are held.
    int32_t head;
    int32_t held;
    // Something happened since the last point that breaks the line before the next one.
    bool breakPending;
    // The divider of the newest point; 0 before the first.
    int32_t divider;
    TrendPoint points[trendCapacity];
};

// No point, no break pending.
void clearTrend(Trend& trend);

// The reading of one step at `nowMs`. A valid new gate with a frequency becomes a point;
// everything else that is not a valid step breaks the line before the next point. True
// when a point was added.
bool addTrendReading(Trend& trend, const Reading& reading, uint32_t nowMs);

// The line breaks before the next point (the statistics were cleared, the program
// restarted its measurement).
void noteTrendBreak(Trend& trend);

// How many of the newest points lie within `spanMs` before the newest one (0 when there is
// none); the point of index 0 (see trendPoint) is the oldest of them.
int32_t trendPointsWithin(const Trend& trend, uint32_t spanMs);

// The `index`-th of the newest `count` points, oldest first (0 ≤ index < count ≤ held).
const TrendPoint& trendPoint(const Trend& trend, int32_t count, int32_t index);
