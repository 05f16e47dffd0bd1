#include "core/reading.h"

ReadingStatus judgeGate(const GateFacts& facts) {
    if (!facts.complete) {
        // A count left from an earlier divider says nothing about the input now.
        return facts.noEdges ? ReadingStatus::Stalled : ReadingStatus::Settling;
    }
    if (facts.stalled) {
        return ReadingStatus::Stalled;
    }
    // A complete gate of no length, or of a count with its sign bit set, is no gate the
    // counter can have measured.
    if (facts.periodCount <= 0) {
        return ReadingStatus::BadAnswer;
    }
    // In automatic mode a gate out of its band is about to be replaced: its reading,
    // exact as it may look, is not the one the range is meant to give.
    if (facts.autoRange && !facts.inBand) {
        return ReadingStatus::OutOfBand;
    }
    return facts.settled ? ReadingStatus::Valid : ReadingStatus::Settling;
}

const char* readingStatusName(ReadingStatus status) {
    switch (status) {
        case ReadingStatus::Valid:
            return "valid";
        case ReadingStatus::Settling:
            return "settling";
        case ReadingStatus::OutOfBand:
            return "out of band";
        case ReadingStatus::Stalled:
            return "stalled";
        case ReadingStatus::Stale:
            return "stale";
        case ReadingStatus::BadAnswer:
            return "bad answer";
        case ReadingStatus::NoDevice:
            return "no device";
    }
    return "unknown";
}

double correctedFrequency(double hertz, double offsetPpm) {
    if (offsetPpm == 0.0) {
        return hertz;
    }
    return hertz * (1.0 + offsetPpm * 1e-6);
}

double correctedPeriod(double micros, double offsetPpm) {
    if (offsetPpm == 0.0) {
        return micros;
    }
    return micros / (1.0 + offsetPpm * 1e-6);
}
