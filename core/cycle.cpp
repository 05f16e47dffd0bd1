#include "core/cycle.h"

#include "core/protocol.h"
#include "core/range.h"
#include "core/readout.h"

namespace {

constexpr int32_t tickCap = 100;
constexpr int32_t refreshPeriod = 10;

// What one step works on: the state, the window, the counter as the step was handed it,
// and the reading the step is making.
struct Step {
    MeasurementState& state;
    HWND window;
    CounterLink link;
    Reading reading;
};

// The verdict that stands after an answer: an input found stopped stays stopped, through
// a new ranging pass, until edges come again.
ReadingStatus standingStatus(const MeasurementState& s, ReadingStatus status) {
    return status == ReadingStatus::Settling && s.inputStopped ? ReadingStatus::Stalled : status;
}

void restartRanging(MeasurementState& s) {
    s.rangePhase = RangePhase::FirstSample;
    s.cycleState = CycleState::Configure;
    s.divider = restartDivider;
    s.ticksSinceConfig = 0;
}

// Configures a divider chosen from a measured gate, without ranging again.
void configureDivider(MeasurementState& s, int32_t divider) {
    s.divider = divider;
    s.rangePhase = RangePhase::Measuring;
    s.cycleState = CycleState::Configure;
    s.ticksSinceConfig = 0;
}

void evaluateRangeSample(MeasurementState& s, const FrameCounts& counts) {
    if (s.rangePhase == RangePhase::FirstSample) {
        s.firstRangeSample = counts.rangeCount;
        s.firstRangeLive = counts.liveCount;
        s.rangePhase = RangePhase::SecondSample;
        s.cycleState = CycleState::Query;
        return;
    }
    const int32_t difference = static_cast<int32_t>(static_cast<uint32_t>(counts.rangeCount) -
                                                    static_cast<uint32_t>(s.firstRangeSample));
    s.divider = dividerForSample(difference, sampleInterval(s.firstRangeLive, counts.liveCount));
    s.rangePhase = RangePhase::Measuring;
    s.cycleState = CycleState::Configure;
}

// What the range does with the gate just judged: in automatic mode a stalled input or
// an impossible count ranges again, and a gate out of its band (or a first gate already
// known to be too long) picks the next divider.
void followRange(MeasurementState& s, const FrameCounts& counts, bool stalled, bool inBand) {
    if (s.autoRange != 1) {
        return;
    }
    const int32_t periodCount = counts.periodCount;
    const bool complete = s.gates.complete;
    const bool settled = s.ticksSinceConfig >= settleTicks(s);
    if (settled && (stalled || periodCount < 0)) {
        restartRanging(s);
    } else if (complete && !inBand && periodCount >= 0) {
        // A complete gate is exact: its period chooses the divider at once.
        const int32_t next = dividerForPeriod(static_cast<double>(periodCount) / s.divider);
        if (next == s.divider) {
            restartRanging(s);
        } else {
            configureDivider(s, next);
        }
    } else if (!complete && firstGateTooLong(s.gates, counts, s.divider)) {
        // Divider 4 takes any long gate; otherwise the input may have changed.
        if (s.divider == 10) {
            configureDivider(s, smallestDivider);
        } else {
            restartRanging(s);
        }
    }
}

// Dashes in place of a reading that can no longer be trusted, drawn once. The next
// evaluation draws its lines at once rather than waiting for its turn, so a reading
// comes back as soon as the counter answers well again.
void blankReading(MeasurementState& s, const Drawing& drawing) {
    if (s.readingOnScreen == 0) {
        return;
    }
    showPeriod(drawing, 0.0);
    showFrequency(drawing, 0.0);
    s.readingOnScreen = 0;
    s.refreshCounter = 0;
}

// The verdicts by which the cycle throws a gate away, rather than waiting for one.
bool rejects(ReadingStatus status) {
    return status == ReadingStatus::Stalled || status == ReadingStatus::OutOfBand ||
           status == ReadingStatus::BadAnswer;
}

void evaluateMeasurement(Step& step, const Drawing& drawing, const FrameCounts& counts) {
    MeasurementState& s = step.state;
    Reading& reading = step.reading;
    const int32_t periodCount = counts.periodCount;
    showCounts(drawing, periodCount, s.divider);
    GateNews news = {false, 0};
    if (s.ticksSinceConfig == 0) {
        startGates(s.gates, counts);
        s.gateAccepted = false;
    } else {
        news = followGates(s.gates, counts, s.divider, s.previousPeriodCount);
    }
    const bool complete = s.gates.complete;
    const bool stalled = complete && counts.liveCount > scaledCount(periodCount) &&
                         periodCount == s.previousPeriodCount;
    const bool inBand = gateInBand(periodCount, s.divider);
    const GateFacts facts = {complete,   stalled,          noEdgesSinceConfig(s.gates, counts),
                             inBand,     s.autoRange == 1, s.ticksSinceConfig > settleTicks(s),
                             periodCount};
    const ReadingStatus status = judgeGate(facts);

    const bool valid = status == ReadingStatus::Valid;
    // The value shown is the corrected one, masked by its own digits; the frequency is
    // the corrected period's, so that the two lines agree.
    const double periodMicros = correctedPeriod(
        valid ? static_cast<double>(periodCount) / s.divider : 0.0, s.timebaseOffsetPpm);
    const double frequencyHertz = periodMicros > 1.0 ? 1000000.0 / periodMicros : 0.0;
    // A count no gate can have is no gate to hand out: the rows say "bad answer".
    if (news.newGate && status != ReadingStatus::BadAnswer) {
        s.gateAccepted = false;
        s.inputStopped = false;
        reading.newGate = true;
        reading.gatesMissed = news.gatesMissed;
    } else if (status == ReadingStatus::Stalled) {
        s.inputStopped = true;
    }
    // A gate that completed while the range settled becomes a reading once it has: it is
    // handed out again, now valid, so that every number shown has its valid gate.
    if (valid && !s.gateAccepted) {
        s.gateAccepted = true;
        reading.newGate = true;
    }
    reading.periodCount = periodCount;
    reading.divider = s.divider;
    reading.periodMicros = periodMicros;
    reading.frequencyHertz = frequencyHertz;
    s.readingStatus = standingStatus(s, status);

    if (s.refreshCounter == 0) {
        showPeriod(drawing, periodMicros);
        showFrequency(drawing, frequencyHertz);
        s.readingOnScreen = periodMicros > 0.0 ? 1 : 0;
    }
    followRange(s, counts, stalled, inBand);

    s.previousPeriodCount = periodCount;
    s.refreshCounter += 1;
    if (s.refreshCounter > refreshPeriod) {
        s.refreshCounter = 0;
    }
    // A reading the cycle has just thrown away does not wait for the refresh's turn to
    // leave the screen: beside a stopped input, a new range or an impossible count, the
    // last number would look current.
    if (rejects(status)) {
        blankReading(s, drawing);
    }
}

void evaluateFrame(Step& step, const Drawing& drawing, const unsigned char* frame) {
    MeasurementState& s = step.state;
    const FrameCounts counts = decodeFrame(frame);
    // Edges coming again end a stall (the range is being found anew).
    if (s.answerSeen && counts.rangeCount != s.lastAnswerRangeCount) {
        s.inputStopped = false;
    }
    s.answerSeen = true;
    s.lastAnswerRangeCount = counts.rangeCount;
    step.reading.answered = true;
    step.reading.counts = counts;
    if (static_cast<int32_t>(s.rangePhase) > 0) {
        evaluateRangeSample(s, counts);
        s.readingStatus = standingStatus(s, ReadingStatus::Settling);
    } else {
        evaluateMeasurement(step, drawing, counts);
    }
}

void stepNoDevice(MeasurementState& s, HWND window) {
    KillTimer(window, cycleTimerId);
    Drawing drawing = {};
    beginDrawing(drawing, window);
    showNoDevice(drawing);
    endDrawing(drawing);
    // Nothing of a reading is left to blank, and no frame is awaited.
    s.readingOnScreen = 0;
    s.ticksWithoutFrame = 0;
    s.ticksWithoutProgress = 0;
}

// The counter has gone: the cycle has no device, and the caller, told so, closes the
// counter and clears the window (showDeviceLost).
void dropDevice(MeasurementState& s) {
    s.cycleState = CycleState::NoDevice;
}

// Writes a sequence of commands; false when the counter was found gone.
template <int count>
bool writeSequence(Step& step, const CounterCommand (&commands)[count]) {
    for (const CounterCommand& command : commands) {
        if (!writeCommand(step.link, command)) {
            if (step.link.gone) {
                dropDevice(step.state);
                return false;
            }
            break;
        }
    }
    return true;
}

void stepConfigure(Step& step) {
    MeasurementState& s = step.state;
    KillTimer(step.window, cycleTimerId);
    const ConfigurationSequence sequence = configurationSequence(s.divider);
    if (!writeSequence(step, sequence.commands)) {
        return;
    }
    s.cycleState = CycleState::Drain;
    s.readingStatus = standingStatus(s, ReadingStatus::Settling);
    SetTimer(step.window, cycleTimerId, cycleTickMs, nullptr);
}

// Throws away whatever the counter sent before the new configuration.
void stepDrain(Step& step) {
    MeasurementState& s = step.state;
    const bool empty = drainLink(step.link);
    if (step.link.gone) {
        dropDevice(s);
        return;
    }
    if (!empty) {
        return;
    }
    s.cycleState = CycleState::Query;
    s.ticksSinceConfig = 0;
}

void stepQuery(Step& step) {
    // Whatever was waiting has been read or drained: the answers start from nothing.
    step.state.pendingAtLastCollect = 0;
    const QuerySequence sequence = querySequence();
    if (!writeSequence(step, sequence.commands)) {
        return;
    }
    step.state.cycleState = CycleState::Collect;
}

void stepCollect(Step& step) {
    MeasurementState& s = step.state;
    Drawing drawing = {};
    beginDrawing(drawing, step.window);
    unsigned char buffer[readChunkBytes] = {};
    const DWORD pending = pendingBytes(step.link);
    DWORD got = 0;
    if (pending >= static_cast<DWORD>(responseFrameLength)) {
        got = readBytes(step.link, buffer, pending);
    }
    if (step.link.gone) {
        endDrawing(drawing);
        dropDevice(s);
        return;
    }
    // An answer still coming in over a slow line is progress, not silence.
    if (static_cast<int32_t>(pending) > s.pendingAtLastCollect) {
        s.ticksWithoutProgress = 0;
    }
    s.pendingAtLastCollect = static_cast<int32_t>(pending);
    if (pending == static_cast<DWORD>(responseFrameLength) && got == pending &&
        isWellFormedFrame(buffer)) {
        s.ticksWithoutFrame = 0;
        s.ticksWithoutProgress = 0;
        evaluateFrame(step, drawing, buffer);
        if (s.cycleState == CycleState::Collect) {
            s.cycleState = CycleState::Query;
        }
        // Only evaluations count towards settling: on a slow link a frame spans several
        // Collect steps, and counting those would judge a gate before it can have ended.
        s.ticksSinceConfig += 1;
        if (s.ticksSinceConfig > tickCap) {
            s.ticksSinceConfig = tickCap;
        }
    } else if (pending >= static_cast<DWORD>(responseFrameLength)) {
        // Bytes came that are no measurement: an answer out of step, a garbled field,
        // stray bytes, a read cut short. They were read and dropped above; the reading
        // shown can no longer be trusted, and only an empty link brings the answers back
        // in step with the queries. An endless stream is drained on at the next tick.
        blankReading(s, drawing);
        s.readingStatus = ReadingStatus::BadAnswer;
        const bool empty = drainLink(step.link);
        if (step.link.gone) {
            endDrawing(drawing);
            dropDevice(s);
            return;
        }
        if (empty) {
            s.cycleState = CycleState::Query;
        }
    }
    showMode(drawing, s.autoRange);
    endDrawing(drawing);
}

// One more tick, kept within [0, 2 × period]: past that it comes back to period + 1,
// which keeps it past the period and its multiples in step.
int32_t countTick(int32_t ticks, int32_t period) {
    ticks += 1;
    return ticks > 2 * period ? period + 1 : ticks;
}

bool isStale(const MeasurementState& s) {
    return s.ticksWithoutProgress >= staleTicks || s.ticksWithoutFrame >= slowestFrameTicks;
}

// The step's reading, completed with what stands after it.
Reading finishReading(const Step& step) {
    const MeasurementState& s = step.state;
    Reading reading = step.reading;
    if (s.cycleState == CycleState::NoDevice) {
        return noDeviceReading(s);
    }
    reading.status = isStale(s) && !reading.newGate ? ReadingStatus::Stale : s.readingStatus;
    if (!reading.newGate) {
        reading.divider = s.divider;
    }
    reading.autoRange = s.autoRange;
    reading.numberOnScreen = s.readingOnScreen != 0;
    reading.timebaseOffsetPpm = s.timebaseOffsetPpm;
    return reading;
}

// One step on `device`; the reading it made, and whether the counter was found gone.
CycleStep runStep(MeasurementState& s, HWND window, CycleDevice device) {
    Step step = {s, window, openLink(device), Reading{}};
    switch (s.cycleState) {
        case CycleState::NoDevice:
            stepNoDevice(s, window);
            break;
        case CycleState::Configure:
            stepConfigure(step);
            break;
        case CycleState::Drain:
            stepDrain(step);
            break;
        case CycleState::Query:
            stepQuery(step);
            break;
        case CycleState::Collect:
            stepCollect(step);
            break;
        default:
            break;
    }
    if (step.link.gone) {
        return CycleStep{CycleOutcome::DeviceLost, noDeviceReading(s)};
    }
    return CycleStep{CycleOutcome::Running, finishReading(step)};
}

}  // namespace

void startMeasuring(MeasurementState& s) {
    s.cycleState = CycleState::Configure;
    s.rangePhase = RangePhase::FirstSample;
    s.ticksSinceConfig = 0;
}

void resumeMeasuring(MeasurementState& s) {
    s.cycleState = CycleState::Configure;
    s.rangePhase = s.autoRange == 1 ? RangePhase::FirstSample : RangePhase::Measuring;
    s.ticksSinceConfig = 0;
    s.refreshCounter = 0;
    s.previousPeriodCount = 0;
    s.ticksWithoutFrame = 0;
    s.ticksWithoutProgress = 0;
    s.inputStopped = false;
    s.readingStatus = ReadingStatus::Settling;
}

int32_t settleTicks(const MeasurementState& s) {
    return settleTicksFor(s.divider);
}

// A counter that stopped answering must not leave its last reading on screen looking
// current, and an answer that was lost (a silent spell, a frame cut short) must not
// stall the measurement for good: after about a second of ticks in which nothing came
// the reading turns to dashes, and every such second the queries go out again. An
// answer still arriving on a slow line is waited for, up to about 5 s. Time is counted
// in ticks: keys may step the cycle at any rate.
CycleStep runCycleStep(MeasurementState& s, HWND window, CycleDevice device) {
    const CycleState state = s.cycleState;
    const bool awaitingFrame =
        state == CycleState::Drain || state == CycleState::Query || state == CycleState::Collect;
    if (awaitingFrame) {
        s.ticksWithoutFrame = countTick(s.ticksWithoutFrame, slowestFrameTicks);
        s.ticksWithoutProgress = countTick(s.ticksWithoutProgress, staleTicks);
    }
    CycleStep step = runStep(s, window, device);
    if (step.outcome == CycleOutcome::DeviceLost) {
        return step;
    }
    const bool silent = s.ticksWithoutProgress >= staleTicks;
    const bool tooSlow = s.ticksWithoutFrame >= slowestFrameTicks;
    if (!awaitingFrame || !(silent || tooSlow)) {
        return step;
    }
    if (s.readingOnScreen != 0) {
        Drawing drawing = {};
        beginDrawing(drawing, window);
        blankReading(s, drawing);
        endDrawing(drawing);
        step.reading.numberOnScreen = false;
    }
    const bool askAgain = (silent && s.ticksWithoutProgress % staleTicks == 0) ||
                          (tooSlow && s.ticksWithoutFrame % slowestFrameTicks == 0);
    if (askAgain && s.cycleState == CycleState::Collect) {
        s.cycleState = CycleState::Query;
    }
    return step;
}

CycleStep runCycleStepAfterKey(MeasurementState& s, HWND window, CycleDevice device) {
    return runStep(s, window, device);
}

void showDeviceLost(MeasurementState& s, HWND window) {
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
    stepNoDevice(s, window);
}

Reading noDeviceReading(const MeasurementState& s) {
    Reading reading = {};
    reading.status = ReadingStatus::NoDevice;
    reading.divider = s.divider;
    reading.autoRange = s.autoRange;
    reading.timebaseOffsetPpm = s.timebaseOffsetPpm;
    return reading;
}

void toggleRangeMode(MeasurementState& s) {
    s.autoRange = static_cast<int32_t>((static_cast<uint32_t>(s.autoRange) + 1u) & 1u);
}

void stepRangeUp(MeasurementState& s) {
    if (s.autoRange != 0) {
        return;
    }
    s.divider = dividerAbove(s.divider);
    s.cycleState = CycleState::Configure;
    s.ticksSinceConfig = 0;
}

void stepRangeDown(MeasurementState& s) {
    if (s.autoRange != 0) {
        return;
    }
    s.divider = dividerBelow(s.divider);
    s.cycleState = CycleState::Configure;
    s.ticksSinceConfig = 0;
}

void setFixedDivider(MeasurementState& s, int32_t divider) {
    if (s.autoRange == 0 && s.divider == divider && s.rangePhase == RangePhase::Measuring) {
        return;
    }
    s.autoRange = 0;
    s.divider = divider;
    // A ranging under way (the start's, or one after a stall) would otherwise choose its
    // own divider at its second sample, over the one asked for.
    s.rangePhase = RangePhase::Measuring;
    s.cycleState = CycleState::Configure;
    s.ticksSinceConfig = 0;
}

void applyRangeCommand(MeasurementState& s, WPARAM character) {
    switch (character) {
        case ' ':
            toggleRangeMode(s);
            break;
        case '+':
            stepRangeUp(s);
            break;
        case '-':
            stepRangeDown(s);
            break;
        default:
            break;
    }
}
