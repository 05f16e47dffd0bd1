#include "app/program.h"

#include <cstring>

Program program = {};

void startAfresh(Program& p) {
    p.measurementState = MeasurementState{};
    p.deviceConnection = DeviceConnection{};
    // All zero is no log, as a fresh ReadingLog{} is.
    std::memset(static_cast<void*>(&p.readingLog), 0, sizeof p.readingLog);
    clearStatistics(p.statistics);
    resetRemote(p.remote);
    std::memset(static_cast<void*>(&p.options), 0, sizeof p.options);
    p.commandLineText[0] = '\0';
}
