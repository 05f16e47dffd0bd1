#include "app/measurement.h"

#include "app/reading_log.h"
#include "app/remote.h"
#include "core/cycle.h"
#include "core/statistics.h"
#include "device/connection.h"

namespace {

// Every consumer of the readings takes each step's reading here, as the cycle judged it.
void handOut(Program& program, HWND window, const Reading& reading, ReadingOccasion occasion) {
    logReading(program.readingLog, window, reading, occasion);
    addGate(program.statistics, reading);
    noteStatisticsReading(program.statisticsWindow, program.statistics, program.statisticsScratch,
                          reading, GetTickCount());
    serveRemoteReading(program, window, reading, occasion);
}

CycleDevice counterOf(DeviceConnection& connection) {
    return CycleDevice{connection.deviceHandle, &connection.lastStatus};
}

void afterStep(Program& program, HWND window, const CycleStep& step, ReadingOccasion occasion) {
    if (step.outcome == CycleOutcome::DeviceLost) {
        dropLostDevice(program.deviceConnection, window);
        showDeviceLost(program.measurementState, window);
        occasion = ReadingOccasion::DeviceNews;
    }
    handOut(program, window, step.reading, occasion);
}

}  // namespace

void useTimebaseOffset(Program& program, double offsetPpm) {
    program.measurementState.timebaseOffsetPpm = offsetPpm;
    program.statistics.timebaseOffsetPpm = offsetPpm;
}

void searchAtStart(Program& program) {
    if (openFirstDevice(program.deviceConnection)) {
        startMeasuring(program.measurementState);
    }
}

void runMeasurementStep(Program& program, HWND window) {
    const CycleStep step =
        runCycleStep(program.measurementState, window, counterOf(program.deviceConnection));
    afterStep(program, window, step, ReadingOccasion::Tick);
}

void runMeasurementStepAfterKey(Program& program, HWND window) {
    const CycleStep step =
        runCycleStepAfterKey(program.measurementState, window, counterOf(program.deviceConnection));
    afterStep(program, window, step, ReadingOccasion::Key);
}

void noteNoDeviceAtStart(Program& program, HWND window) {
    if (program.deviceConnection.deviceHandle == nullptr) {
        handOut(program, window, noDeviceReading(program.measurementState),
                ReadingOccasion::DeviceNews);
    }
}

void lookForDevice(Program& program, HWND window) {
    if (!watchForDevice(program.deviceConnection, window)) {
        // A look that found no counter: a row a second says so.
        if (program.deviceConnection.deviceHandle == nullptr) {
            handOut(program, window, noDeviceReading(program.measurementState),
                    ReadingOccasion::DeviceNews);
        }
        return;
    }
    resumeMeasuring(program.measurementState);
    // The look that found the counter is news too: a settling row at once. The log
    // counts a second of the cycle's ticks between status rows, and there were none
    // while no counter was open, so the next row would otherwise come a second after
    // this look, up to two after the last no-device row.
    Reading found = noDeviceReading(program.measurementState);
    found.status = ReadingStatus::Settling;
    handOut(program, window, found, ReadingOccasion::DeviceNews);
    // The no-device text goes: the readout's lines do not cover all of it, and a
    // counter is there now.
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
    SetTimer(window, cycleTimerId, cycleTickMs, nullptr);
}
