// The program's command line, as Windows hands it over (a shortcut's target, cmd, or the
// Linux launchers, which have checked the options before): words separated by spaces or
// tabs, double quotes around a word with spaces, the usual backslash rules before quotes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/reading_log.h"
#include "platform/d2xx.h"

struct ProgramOptions {
    char serialNumber[d2xxSerialNumberSize];  // empty: the first counter found
    char logPath[logPathSize];                // empty: no log
};

enum class CommandLineAction { Run, Help, Version, List, Error };

// Reads `commandLine` into `options`. On Error, `error` says what is wrong.
CommandLineAction readCommandLine(const char* commandLine, ProgramOptions* options, char* error,
                                  size_t errorSize);

extern const char programUsage[];
