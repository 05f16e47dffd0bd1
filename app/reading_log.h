// The readings leaving the program: one CSV row (RFC 4180) for every gate the cycle sees
// complete, and, while no reading is on screen, a row a second that says why. The rows go
// to a file opened for appending, or to standard output; each is flushed as it is
// written, so that a crash or a power cut loses at most the row being written.
#pragma once

#include <cstdint>

#include "core/cycle.h"
#include "platform/win32.h"

// Longest path the log takes, with its terminating zero.
constexpr int logPathSize = 4096;

struct ReadingLog {
    HANDLE file;  // null: no log
    // 1 for a file of our own; 0 for standard output, which is not ours to close and has
    // no disk behind it to flush to.
    int32_t ownFile;
    // 1 once a write failed: it was reported, nothing more is written and the program
    // ends with status 1.
    int32_t failed;
    DWORD startTicks;
    // Timer ticks since the last row, and whether the gates stopped since the last gate row.
    int32_t ticksSinceRow;
    int32_t stallSeen;
    char path[logPathSize];
};

extern ReadingLog readingLog;

constexpr char logCaption[] = "pulsemeter";
// Timer ticks (a second) between the rows that say why there is no reading.
constexpr int32_t statusRowTicks = 20;

// No log, as at the start of the program.
void resetReadingLog();
// Opens `path` ("-": standard output) for the rows, with the header when the file is new
// or empty. False when it cannot be: the user has been told why.
bool openReadingLog(const char* path);
void closeReadingLog();
// After a step of the cycle: a row for a new gate, or the status row that is due.
// `tick` is false for a step right after a key, which is no time passing.
void logAfterStep(HWND window, const GateReport& report, const MeasurementState& state, bool tick);
// No counter is open: at a loss, and at every look of the watch that finds none.
void logNoDevice(HWND window, const MeasurementState& state);
