// What one step of the measurement hands out: the reading, with the one verdict on it that
// the screen, the log and every other consumer take as it is.
#pragma once

#include <cstdint>

#include "core/protocol.h"

// Why there is, or is not, a reading. Stored 32 bits wide like the cycle's other states.
enum class ReadingStatus : int32_t {
    Valid = 0,      // a gate the program accepts: shown as a number
    Settling = 1,   // the range is being found, or the gates of a new divider settle
    OutOfBand = 2,  // a complete gate outside the band automatic mode keeps
    Stalled = 3,    // the input stopped, or became too slow
    Stale = 4,      // the counter has not answered for about a second
    BadAnswer = 5,  // the counter's bytes were no answer, or a count no gate can have
    NoDevice = 6,   // no counter is open
};

// What is known of the gate on hand when the cycle evaluates an answer.
struct GateFacts {
    bool complete;  // a gate of the current divider has completed
    bool stalled;   // it repeats while the running gate has outlasted it by 20 %
    bool noEdges;   // no gate yet, and no edge for longer than the slowest input's period
    bool inBand;    // its length lies in the band automatic mode keeps
    bool autoRange;
    bool settled;  // enough answers since the configuration to trust its gates
    int32_t periodCount;
};

// The verdict: the one place that decides whether a gate is a reading.
ReadingStatus judgeGate(const GateFacts& facts);
// The status as the log and the remote interface spell it: "valid", "settling", ...
const char* readingStatusName(ReadingStatus status);

struct Reading {
    ReadingStatus status;
    // Whether an answer was evaluated at this step, and its raw counts.
    bool answered;
    FrameCounts counts;
    // The step has a gate to hand out: one of the current divider that no earlier step
    // showed, or the gate on hand, which completed while the range settled, accepted now.
    // Its count and the divider it was taken with follow; the period (µs) and frequency
    // (Hz) are those of a valid reading, 0 otherwise.
    bool newGate;
    int32_t periodCount;
    int32_t divider;
    double periodMicros;
    double frequencyHertz;
    // Gates that completed unseen between this gate and the one before (a slow link), so
    // that a run of gates with a gap is never taken for a contiguous one.
    int32_t gatesMissed;
    int32_t autoRange;
    // The period and frequency lines show a number now.
    bool numberOnScreen;
    // The time base correction periodMicros and frequencyHertz carry (ppm, see
    // correctedFrequency); the counts are the counter's own and never carry it.
    double timebaseOffsetPpm;
};

// The time base correction, for a counter whose crystal is known to be off: PPM is how
// fast its time base runs (+ = fast: it counts too many ticks over a second, so a period
// reads long and a frequency low). The true frequency is the measured one × (1 + PPM ·
// 1e-6), the true period the measured one / (1 + PPM · 1e-6). With 0 the value is handed
// back untouched: not one operation is done on it.
double correctedFrequency(double hertz, double offsetPpm);
double correctedPeriod(double micros, double offsetPpm);
// The largest correction taken: a crystal off by more is no crystal to correct, and a
// typing error is more likely (a value in ppb, or in Hz).
constexpr double maxTimebaseOffsetPpm = 1000.0;
