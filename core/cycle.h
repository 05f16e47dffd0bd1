// The measurement cycle: a five-state machine stepped by timer 1 and after every
// character key. It works on the MeasurementState, the counter and the window it is
// handed; finding, opening and closing the counter are not its business: a step that sees
// the counter gone says so, and the caller closes it. Each step hands back the reading it
// made, with its verdict.
#pragma once

#include <cstdint>

#include "core/gates.h"
#include "core/link.h"
#include "core/reading.h"
#include "platform/d2xx.h"
#include "platform/win32.h"

// 32 bits wide as stored: a value outside these makes a step do nothing.
enum class CycleState : int32_t { NoDevice = 0, Configure = 1, Drain = 2, Query = 3, Collect = 4 };
enum class RangePhase : int32_t { Measuring = 0, FirstSample = 1, SecondSample = 2 };

// A fresh record, MeasurementState{}, is the state at the start of the program.
struct MeasurementState {
    CycleState cycleState = CycleState::NoDevice;
    RangePhase rangePhase = RangePhase::Measuring;
    int32_t divider = 8000000;
    int32_t autoRange = 1;
    // Frames evaluated since the last drain (capped at 100): the settle thresholds count
    // evaluations, however many ticks a frame takes to arrive over a slow link.
    int32_t ticksSinceConfig = 0;
    int32_t refreshCounter = 0;
    int32_t previousPeriodCount = 0;
    int32_t firstRangeSample = 0;
    // Timer ticks since the last evaluated frame, and since the link last made progress
    // (a frame, or more bytes of one waiting than at the Collect step before); they drive
    // the blanking of a reading that has gone stale. Steps after a key do not count: they
    // are not time passing.
    int32_t ticksWithoutFrame = 0;
    int32_t ticksWithoutProgress = 0;
    int32_t pendingAtLastCollect = 0;
    // 1 while the period or frequency line shows a number: only then is there a reading
    // to blank, and never over the no-device text.
    int32_t readingOnScreen = 0;
    // liveCount at the first range sample: the counter's own clock times the interval
    // between the two samples.
    int32_t firstRangeLive = 0;
    // The gates of the current configuration.
    GateTracking gates = {};
    // The verdict standing since the last answer evaluated (or configuration made), and
    // whether the gate on hand has been handed out as a valid reading.
    ReadingStatus readingStatus = ReadingStatus::Settling;
    bool gateAccepted = false;
    // The input was found stopped, and no edge has come since.
    bool inputStopped = false;
    // The edge count of the last answer evaluated, ranging or measuring: edges coming
    // again end a stall.
    bool answerSeen = false;
    int32_t lastAnswerRangeCount = 0;
    // How far the counter's time base is known to be off (ppm, + = fast): every period
    // and frequency shown and handed out is corrected by it; the counts are not. 0: none.
    double timebaseOffsetPpm = 0.0;
};

constexpr UINT_PTR cycleTimerId = 1;
constexpr UINT cycleTickMs = 50;
// Timer ticks (about a second) without progress on the link after which the shown
// reading counts as stale and the queries are sent again.
constexpr int staleTicks = 20;
// A frame still arriving on a slow line keeps the reading, but not for longer than this
// (about 5 s, a frame at 110 baud): a counter that dribbles bytes that never make a frame
// does not keep an old reading on screen.
constexpr int slowestFrameTicks = 100;

enum class CycleOutcome { Running, DeviceLost };

// What a step did: whether the counter is still there, and the reading it made.
struct CycleStep {
    CycleOutcome outcome;
    Reading reading;
};

// A counter was opened at start: configure it and range.
void startMeasuring(MeasurementState& state);
// A counter came back (or came late): the cycle starts over as at start, except that
// the user's range mode stays and a fixed range keeps its divider. Nothing measured
// before the loss is carried over.
void resumeMeasuring(MeasurementState& state);

int32_t settleTicks(const MeasurementState& state);
// One step for a tick of timer 1, on `device`, drawing on `window`. DeviceLost: a call
// reported the counter gone; the cycle has no device now and drew nothing more: the
// caller closes the counter, then calls showDeviceLost.
CycleStep runCycleStep(MeasurementState& state, HWND window, CycleDevice device);
// One step right after a character key: the same step, but no tick of time.
CycleStep runCycleStepAfterKey(MeasurementState& state, HWND window, CycleDevice device);
// Nothing of a lost counter's readout may stay on screen: the window is erased to its
// background and the no-device text drawn.
void showDeviceLost(MeasurementState& state, HWND window);
// The reading while no counter is open.
Reading noDeviceReading(const MeasurementState& state);
void toggleRangeMode(MeasurementState& state);
void stepRangeUp(MeasurementState& state);
void stepRangeDown(MeasurementState& state);
// Fixed range with `divider` (one of those the keys reach), as the keys would leave it:
// the counter is configured again unless it already has that divider in fixed range.
void setFixedDivider(MeasurementState& state, int32_t divider);
// The range command bound to a character: space, "+" or "-"; any other does nothing.
void applyRangeCommand(MeasurementState& state, WPARAM character);
