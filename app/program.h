// The program's one record: every part of its state, in static storage for the whole run.
// The window procedure reaches it; everything below is handed the part it works on.
#pragma once

#include "app/command_line.h"
#include "app/reading_log.h"
#include "app/remote.h"
#include "app/statistics_window.h"
#include "core/cycle.h"
#include "core/statistics.h"
#include "device/connection.h"
#include "platform/utf8_text.h"

struct Program {
    MeasurementState measurementState;
    DeviceConnection deviceConnection;
    ReadingLog readingLog;
    // The gates handed out since the statistics last started, and room to compute their
    // figures.
    Statistics statistics;
    StatisticsScratch statisticsScratch;
    // The statistics window: its windows, its view, the figures of the last gate and the
    // trend of the last hour.
    StatisticsWindow statisticsWindow;
    // The remote interface: its listener and clients (none without --scpi).
    RemoteServer remote;
    ProgramOptions options;
    // The command line in UTF-8, where Windows gives it (see WinMain): up to 32767 UTF-16
    // units, too large for the stack.
    char commandLineText[commandLineUtf8Size];
};

extern Program program;

// Every part of `p` as at the start of the program, set in place: the record holds the
// log's queue of rows, too large for a temporary on the stack (a Windows thread has
// 1 MiB of it).
void startAfresh(Program& p);
