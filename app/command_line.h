// The options of the three programs, in one table: pulsemeter.exe's command line as
// Windows hands it over (read here, by WinMain), and the Linux launchers pulsemeter and
// pulsemeter-sim, which read their argv by the same rows, check each value the same way,
// and hand WinMain the options it takes. An option is added as one row.
//
// WinMain's command line: words separated by spaces or tabs, double quotes around a word
// with spaces, the usual backslash rules before quotes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/reading_log.h"
#include "platform/d2xx.h"

// Which programs take an option (OptionRow::acceptedBy, bits that may be combined).
constexpr unsigned inWinMain = 1u;     // pulsemeter.exe; on Linux, what a launcher hands on
constexpr unsigned inPulsemeter = 2u;  // the Linux program for the counter on its tty
constexpr unsigned inSim = 4u;         // the Linux program with the simulated counter

enum class OptionId {
    Serial,
    Port,
    Frequency,
    Jitter,
    Drift,
    ChangeAt,
    StopAt,
    NoDevice,
    UnplugAt,
    PlugAt,
    TimebaseError,
    TimebaseOffset,
    Baud,
    Headless,
    VirtualTime,
    RunFor,
    Key,
    DeviceLog,
    DrawLog,
    Screen,
    Log,
    List,
    Scpi,
    Version,
    Help,
};

// What a command line asks for: a run, or only an answer.
enum class CommandLineAction { Run, Help, Version, List, Error };

// Why a value is refused, in the words of the Linux launchers (after "OPTION VALUE: ")
// and of the Windows message (after "OPTION: "; nullptr: the same words).
struct OptionRefusal {
    const char* reason;
    const char* windowsReason;
};

// Checks an option's value: nullptr when it is taken, else why it is not.
using OptionCheck = const OptionRefusal* (*)(const char* value);

struct OptionRow {
    const char* name;  // as typed: "--serial"
    OptionId id;       // a second name (-h) is a row of its own with the same id
    unsigned acceptedBy;
    // Run for an option of the run; Help, Version or List for one that asks for that
    // answer instead (help wins at once, of the others the first given).
    CommandLineAction action;
    const char* valueName;  // in the usage ("SN"); nullptr: the option takes no value
    const char* takes;      // what the launchers say a missing value is: "a serial number"
    OptionCheck check;      // the value's check (nullptr without a value)
    const char* heading;    // the launchers' usage opens a section with this row; or nullptr
    // The usage's line, '\n' between its lines; nullptr: a second name, not listed.
    const char* help;
    const char* windowsHelp;  // the Windows message's own wording; nullptr: help
    // An option with a value is given once, since a second value would silently replace
    // the first; a repeatable one adds an event each time (its help says so).
    bool repeatable = false;
};

extern const OptionRow optionTable[];
extern const size_t optionTableSize;

// The row named `word` among those `program` (one of the in* bits) takes; nullptr when
// there is none.
const OptionRow* findOption(const char* word, unsigned program);

// The check of `value` for `row`: nullptr when it is taken (always, without a check).
const OptionRefusal* checkOptionValue(const OptionRow& row, const char* value);

// The options with a value a command line has given so far, one bit per OptionId.
struct OptionsGiven {
    uint32_t ids;
};

// Notes that `row` is given: false when it takes one value and was given before (the
// reason is then "NAME given twice").
bool noteOptionGiven(const OptionRow& row, OptionsGiven* given);

// Folds what `row` asks for into `action`: true when it is help, which ends the reading
// at once (the options after it are not looked at); of version and list the first given
// stays.
bool foldOptionAction(const OptionRow& row, CommandLineAction* action);

// The numbers of the option values, read as their checks read them: the whole text a
// decimal number as typed (digits, a point, an exponent, a sign: no spaces before or
// after, no hexadecimal, infinity or NaN); seconds from 0 to maxOptionSeconds;
// "SECONDS:REST", split at the first colon (`rest` points into `text`).
bool parseOptionNumber(const char* text, double* value);
bool parseOptionSeconds(const char* text, double* seconds);
bool splitOptionTime(const char* text, double* seconds, const char** rest);
// Times are kept in microseconds of 64 bits, with room left for the deadlines computed
// from them: beyond this (about 31700 years) a time could not be held and would wrap.
constexpr double maxOptionSeconds = 1e12;
// Jitter moves each edge of the simulated input by up to this part of a period: beyond a
// tenth the input is no steady signal to measure (the simulated counter would cut it at
// 40 % without a word). The Windows simulation's PULSEMETER_SIM_JITTER_PPM takes as much.
constexpr double maxJitterPpm = 100000;
// The simulated input's drift, in ppm of its frequency per minute: 1 % a minute at most,
// far beyond a warming oscillator, so that a falling input takes over an hour to reach 0.
constexpr double maxDriftPpmPerMinute = 10000;

// The remote interface's "[ADDRESS:]PORT": "5025", "0.0.0.0:5025", "[::]:5025" (an IPv6
// address in brackets). Without an address, the loopback: serving the network takes
// one given on purpose. The address is kept as typed (numeric; its bind checks it), the
// port from 0 (any free one) to 65535.
constexpr size_t listenAddressSize = 64;
constexpr char defaultListenAddress[] = "127.0.0.1";
bool parseListenAddress(const char* text, char* address, size_t addressSize, uint16_t* port);

// The usage of one program, from the table: `intro`, the options `program` takes (their
// name and value at two spaces, the help at `column`; with `headings`, the sections the
// rows open; with `windowsWording`, the Windows message's wording), then `outro`.
struct UsageLayout {
    unsigned program;
    const char* intro;
    const char* outro;
    size_t column;
    bool headings;
    bool windowsWording;
};

// Writes the usage into `out` (`size` bytes, terminated when size > 0, cut when it does
// not fit); returns its whole length without the terminating zero.
size_t writeUsage(const UsageLayout& layout, char* out, size_t size);

// What WinMain keeps of its command line, in UTF-8 on Windows (platform/utf8_text.h),
// bytes on Linux. `word` is where each word is read: a word longer than it is cut, and
// its value refused as too long.
struct ProgramOptions {
    char serialNumber[d2xxSerialNumberSize];  // empty: the first counter found
    char logPath[logPathSize];                // empty: no log
    // How far the counter's time base is known to be off, in ppm (+ = it runs fast); 0: no
    // correction. From -maxTimebaseOffsetPpm to maxTimebaseOffsetPpm.
    double timebaseOffsetPpm;
    // --scpi: serve the remote interface on scpiAddress, scpiPort.
    bool scpi;
    char scpiAddress[listenAddressSize];
    uint16_t scpiPort;
    char word[logPathSize + 1];
};

// Reads `commandLine` into `options` by the rows WinMain takes. On Error, `error` says
// what is wrong.
CommandLineAction readCommandLine(const char* commandLine, ProgramOptions* options, char* error,
                                  size_t errorSize);

// pulsemeter.exe's usage, in its message box.
extern const char* const programUsage;
