/*
 * Tests the trend record: which readings become points, when a point is marked as breaking the
 * line from the one before, how many points lie within a span counted back from the newest, and
 * how a full ring keeps its newest points. Each test takes a fresh record from freshTrend and
 * feeds it readings built by validGate or step with millisecond times. It reads the points back
 * through trendPoint, oldest first, within a count that trendPointsWithin gives.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/reading.h"
#include "core/trend.h"

namespace {

// The record is large: one per test, on the heap.
std::unique_ptr<Trend> freshTrend() {
    auto trend = std::make_unique<Trend>();
    // clearTrend puts the record in the empty state every test starts from.
    clearTrend(*trend);
    return trend;
}

// A new valid gate with the given frequency; a nonzero missed count is enough on its own to break
// the line before it.
Reading validGate(double hertz, int32_t divider = 1000, int32_t missed = 0) {
    Reading r = {};
    r.status = ReadingStatus::Valid;
    r.newGate = true;
    r.divider = divider;
    r.frequencyHertz = hertz;
    r.gatesMissed = missed;
    return r;
}

// A reading with no frequency and divider 1000; newGate stays false unless asked, so it is a tick
// rather than a gate.
Reading step(ReadingStatus status, bool newGate = false) {
    Reading r = {};
    r.status = status;
    r.newGate = newGate;
    r.divider = 1000;
    return r;
}

// What happens between two valid gates of divider 1000, and whether the second one breaks
// the line.
TEST(Trend, WhatComesBetweenTwoGatesDecidesTheBreak) {
    struct Case {
        const char* what;
        std::vector<Reading> between;
        Reading second;
        bool breaks;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, validGate(1001.0), false},
        {"valid ticks without a gate",
         {step(ReadingStatus::Valid), step(ReadingStatus::Valid)},
         validGate(1001.0),
         false},
        {"gates missed unseen", {}, validGate(1001.0, 1000, 2), true},
        {"a gate handed out that is not valid",
         {step(ReadingStatus::OutOfBand, true)},
         validGate(1001.0),
         true},
        {"settling after a new range", {step(ReadingStatus::Settling)}, validGate(1001.0), true},
        {"out of band", {step(ReadingStatus::OutOfBand)}, validGate(1001.0), true},
        {"a stall", {step(ReadingStatus::Stalled)}, validGate(1001.0), true},
        {"a stale spell", {step(ReadingStatus::Stale)}, validGate(1001.0), true},
        {"a bad answer", {step(ReadingStatus::BadAnswer)}, validGate(1001.0), true},
        {"no counter", {step(ReadingStatus::NoDevice)}, validGate(1001.0), true},
        {"another divider", {}, validGate(1001.0, 10000), true},
    };
    for (const Case& c : cases) {
        auto trend = freshTrend();
        // The first gate, at 100 ms; every reading between it and the second, at 150 ms, adds no
        // point, so it returns false.
        ASSERT_TRUE(addTrendReading(*trend, validGate(1000.0), 100));
        for (const Reading& r : c.between) {
            EXPECT_FALSE(addTrendReading(*trend, r, 150)) << c.what;
        }
        ASSERT_TRUE(addTrendReading(*trend, c.second, 200)) << c.what;
        ASSERT_EQ(trend->held, 2) << c.what;
        EXPECT_EQ(trendPoint(*trend, 2, 0).breakBefore, 0u) << c.what;
        // Index 1 of the last 2 points is the second gate, at 200 ms.
        EXPECT_EQ(trendPoint(*trend, 2, 1).breakBefore, c.breaks ? 1u : 0u) << c.what;
        EXPECT_EQ(trendPoint(*trend, 2, 1).timeMs, 200u) << c.what;
        EXPECT_EQ(trendPoint(*trend, 2, 1).hertz, 1001.0) << c.what;
    }
}

// Only valid new gates with a frequency become points; the first point never breaks, even
// after a gap, and a clear breaks the line before the next one.
TEST(Trend, OnlyValidGatesArePointsAndAClearBreaksTheLine) {
    auto trend = freshTrend();
    // Neither a stall nor a valid gate with 0 Hz is taken, so held stays 0.
    EXPECT_FALSE(addTrendReading(*trend, step(ReadingStatus::Stalled), 0));
    Reading noFrequency = validGate(0.0);
    EXPECT_FALSE(addTrendReading(*trend, noFrequency, 10));
    EXPECT_EQ(trend->held, 0);
    ASSERT_TRUE(addTrendReading(*trend, validGate(5.0), 20));
    EXPECT_EQ(trendPoint(*trend, 1, 0).breakBefore, 0u);
    // The mark applies to the next point only; the point at 40 ms does not break.
    noteTrendBreak(*trend);
    ASSERT_TRUE(addTrendReading(*trend, validGate(5.0), 30));
    EXPECT_EQ(trendPoint(*trend, 2, 1).breakBefore, 1u);
    ASSERT_TRUE(addTrendReading(*trend, validGate(5.0), 40));
    EXPECT_EQ(trendPoint(*trend, 3, 2).breakBefore, 0u);
    clearTrend(*trend);
    EXPECT_EQ(trend->held, 0);
    EXPECT_EQ(trendPointsWithin(*trend, trendSpanMs), 0);
}

// The points within the span before the newest, across the clock's wrap at 2^32 ms.
TEST(Trend, ThePointsOfTheLastHourCountBackFromTheNewest) {
    struct Case {
        const char* what;
        uint32_t firstMs;
        uint32_t stepMs;
        int32_t points;
        uint32_t spanMs;
        int32_t within;
    };
    // Spans include their lower end. For the short span, 50 points run from 1000 to 5900 ms, so
    // the 1000 ms span reaches back to 4900: 11 points. Across the wrap, the newest time wraps
    // round to 449, and 500 ms covers the last 6 points.
    const std::vector<Case> cases = {
        {"one point", 5, 100, 1, trendSpanMs, 1},
        {"all within the hour", 0, 1000, 3600, trendSpanMs, 3600},
        {"the point exactly an hour before the newest counts", 0, 1000, 3602, trendSpanMs, 3601},
        {"a short span", 1000, 100, 50, 1000, 11},
        {"across the clock's wrap", 0xFFFFFFFFu - 450, 100, 10, 500, 6},
    };
    for (const Case& c : cases) {
        auto trend = freshTrend();
        for (int32_t i = 0; i < c.points; ++i) {
            addTrendReading(*trend, validGate(1000.0 + i), c.firstMs + c.stepMs * uint32_t(i));
        }
        const int32_t within = trendPointsWithin(*trend, c.spanMs);
        EXPECT_EQ(within, c.within) << c.what;
        // A point's frequency is 1000 plus its index, so it shows which gate sits at each end of
        // the counted points.
        EXPECT_EQ(trendPoint(*trend, within, within - 1).hertz, 1000.0 + c.points - 1) << c.what;
        EXPECT_EQ(trendPoint(*trend, within, 0).hertz, 1000.0 + c.points - within) << c.what;
    }
}

// Beyond the capacity the oldest points leave and the newest stay in order: the memory
// is the record's and never grows.
TEST(Trend, AFullRingKeepsTheNewestPointsInOrder) {
    auto trend = freshTrend();
    // Writes 1234 more gates than the ring holds, 100 ms apart, so the oldest 1234 are dropped.
    const int32_t total = trendCapacity + 1234;
    for (int32_t i = 0; i < total; ++i) {
        addTrendReading(*trend, validGate(1.0 + i), 100 * uint32_t(i));
    }
    ASSERT_EQ(trend->held, trendCapacity);
    const int32_t within = trendPointsWithin(*trend, trendSpanMs);
    EXPECT_EQ(within, trendCapacity);
    for (int32_t i : {0, 1, trendCapacity / 2, trendCapacity - 1}) {
        // Slot 0 holds gate 1234, at 1235 Hz.
        EXPECT_EQ(trendPoint(*trend, within, i).hertz, 1.0 + (total - trendCapacity + i));
    }
    // The points sit inside the record itself: its size is the full point array plus 16 bytes.
    EXPECT_EQ(sizeof(Trend), sizeof(TrendPoint) * trendCapacity + 16);
}

}  // namespace
