#include "app/program.h"

#include <cstring>

Program program = {};

void startAfresh(Program& p) {
    p.measurementState = MeasurementState{};
    p.deviceConnection = DeviceConnection{};
    // All zero is no log, as a fresh ReadingLog{} is.
    std::memset(static_cast<void*>(&p.readingLog), 0, sizeof p.readingLog);
    clearStatistics(p.statistics);
    // Clearing keeps the correction, a setting of the run: a new run starts without one.
    p.statistics.timebaseOffsetPpm = 0.0;
    resetStatisticsWindow(p.statisticsWindow);
    resetRemote(p.remote);
    std::memset(static_cast<void*>(&p.options), 0, sizeof p.options);
    p.commandLineText[0] = '\0';
}
