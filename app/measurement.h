// What ties the counter to the measurement cycle: device/ finds, opens and closes the
// counter, core/ measures on what it is handed; these hand it over, act on what each
// side reports, and hand each step's reading to its consumers. A file of its own so that
// the tests drive the program's ties without its window or message loop.
#pragma once

#include "app/program.h"
#include "platform/win32.h"

// The time base correction of the run (ppm, + = the counter's time base runs fast), for
// everything that shows or hands out a period or a frequency: the cycle's readout and
// readings (which the log and every other consumer take), and the statistics' figures.
void useTimebaseOffset(Program& program, double offsetPpm);
// The device search of the window's creation: a counter found is measured.
void searchAtStart(Program& program);
// A step of the measurement cycle for a tick of timer 1 on the open counter; a counter
// found gone is closed, the window cleared and the watch started.
void runMeasurementStep(Program& program, HWND window);
// The same step right after a character key (no tick of time).
void runMeasurementStepAfterKey(Program& program, HWND window);
// Without a counter at start, the readings' consumers are told so at once.
void noteNoDeviceAtStart(Program& program, HWND window);
// A tick of the watch: a counter found is measured as at start.
void lookForDevice(Program& program, HWND window);
