// The option table on each program: every option parses, and is checked the same way,
// on each program that takes it, and is unknown on the others; what the launchers hand
// WinMain comes back as it went in; and the launchers' usages.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "programs/launch.h"
#include "programs/pulsemeter_options.h"
#include "programs/sim_options.h"

namespace {

const unsigned programs_[] = {inWinMain, inPulsemeter, inSim};

const char* programName(unsigned program) {
    return program == inWinMain ? "WinMain" : program == inPulsemeter ? "pulsemeter" : "sim";
}

struct Parsed {
    CommandLineAction action;
    std::string error;
};

// `words` read by `program` as it reads them: WinMain from its command line (each word
// quoted), the launchers from argv.
Parsed parse(unsigned program, const std::vector<std::string>& words) {
    Parsed parsed{CommandLineAction::Error, ""};
    if (program == inWinMain) {
        std::string line;
        for (const std::string& word : words) {
            line += "\"" + word + "\" ";
        }
        ProgramOptions options;
        char error[320];
        parsed.action = readCommandLine(line.c_str(), &options, error, sizeof error);
        parsed.error = error;
        return parsed;
    }
    std::vector<const char*> arguments = {"program"};
    for (const std::string& word : words) {
        arguments.push_back(word.c_str());
    }
    const int count = static_cast<int>(arguments.size());
    if (program == inPulsemeter) {
        programs::PulsemeterOptions options;
        parsed.action =
            programs::parsePulsemeterOptions(count, arguments.data(), options, parsed.error);
    } else {
        programs::SimOptions options;
        parsed.action = programs::parseSimOptions(count, arguments.data(), options, parsed.error);
    }
    return parsed;
}

// A good value for each option that takes one: a new option needs one here.
const std::map<std::string, std::string> goodValues = {
    {"--serial", "A1B2C3"},      {"--port", "/dev/ttyUSB0"},
    {"--frequency", "1234.5"},   {"--jitter", "5"},
    {"--drift", "-2.5"},         {"--change-at", "3:50"},
    {"--stop-at", "9"},          {"--unplug-at", "2"},
    {"--plug-at", "4"},          {"--baud", "9600"},
    {"--run-for", "12"},         {"--key", "1.5:+"},
    {"--log", "run.csv"},        {"--timebase-offset", "-12.5"},
    {"--timebase-error", "3e1"}, {"--scpi", "5025"},
};

// The option with its value, and what a program needs beside it to take it.
std::vector<std::string> wordsOf(const OptionRow& row, unsigned program) {
    std::vector<std::string> words;
    if (program == inSim && row.id == OptionId::VirtualTime) {
        words.push_back("--headless");
    }
    words.push_back(row.name);
    if (row.valueName != nullptr) {
        const auto good = goodValues.find(row.name);
        if (good == goodValues.end()) {
            ADD_FAILURE() << "no good value for " << row.name << " in goodValues";
            return words;
        }
        words.push_back(good->second);
    }
    return words;
}

bool takenBy(const char* name, unsigned program) {
    return findOption(name, program) != nullptr;
}

TEST(OptionTableOnEachProgram, EachOptionParsesOnEachProgramThatTakesIt) {
    for (size_t i = 0; i < optionTableSize; ++i) {
        const OptionRow& row = optionTable[i];
        for (unsigned program : programs_) {
            if ((row.acceptedBy & program) == 0) {
                continue;
            }
            const Parsed parsed = parse(program, wordsOf(row, program));
            EXPECT_EQ(parsed.action, row.action)
                << row.name << " on " << programName(program) << ": " << parsed.error;
        }
    }
}

TEST(OptionTableOnEachProgram, AnOptionAProgramDoesNotTakeIsUnknownThere) {
    for (size_t i = 0; i < optionTableSize; ++i) {
        const OptionRow& row = optionTable[i];
        for (unsigned program : programs_) {
            if (takenBy(row.name, program)) {
                continue;
            }
            const Parsed parsed = parse(program, wordsOf(row, program));
            EXPECT_EQ(parsed.action, CommandLineAction::Error) << row.name;
            EXPECT_EQ(parsed.error.rfind(std::string("unknown option ") + row.name, 0), 0u)
                << row.name << " on " << programName(program) << ": " << parsed.error;
        }
    }
}

// The same check on every program: a missing value is named, and a bad one refused with
// its check's reason, in each program's wording.
TEST(OptionTableOnEachProgram, AValueIsCheckedTheSameWayOnEveryProgram) {
    for (size_t i = 0; i < optionTableSize; ++i) {
        const OptionRow& row = optionTable[i];
        if (row.valueName == nullptr) {
            continue;
        }
        const OptionRefusal* refusal = checkOptionValue(row, "");
        ASSERT_NE(refusal, nullptr) << row.name;
        for (unsigned program : programs_) {
            if ((row.acceptedBy & program) == 0) {
                continue;
            }
            SCOPED_TRACE(std::string(row.name) + " on " + programName(program));
            const Parsed missing = parse(program, {row.name});
            EXPECT_EQ(missing.action, CommandLineAction::Error);
            EXPECT_EQ(missing.error, std::string(row.name) + " needs " +
                                         (program == inWinMain ? "a value" : row.takes));
            const Parsed bad = parse(program, {row.name, ""});
            EXPECT_EQ(bad.action, CommandLineAction::Error);
            const std::string expected =
                program == inWinMain
                    ? std::string(row.name) + ": " +
                          (refusal->windowsReason != nullptr ? refusal->windowsReason
                                                             : refusal->reason)
                    : std::string(row.name) + " : " + refusal->reason;
            EXPECT_EQ(bad.error, expected);
        }
    }
}

// An option with one value is given once on every program, in the same words; a
// repeatable one adds another event each time.
TEST(OptionTableOnEachProgram, AnOptionWithOneValueGivenTwiceIsRefusedOnEveryProgram) {
    for (size_t i = 0; i < optionTableSize; ++i) {
        const OptionRow& row = optionTable[i];
        if (row.valueName == nullptr) {
            continue;
        }
        for (unsigned program : programs_) {
            if ((row.acceptedBy & program) == 0) {
                continue;
            }
            SCOPED_TRACE(std::string(row.name) + " on " + programName(program));
            std::vector<std::string> words = wordsOf(row, program);
            const std::vector<std::string> once = words;
            words.insert(words.end(), once.begin(), once.end());
            const Parsed twice = parse(program, words);
            if (row.repeatable) {
                EXPECT_EQ(twice.action, CommandLineAction::Run) << twice.error;
            } else {
                EXPECT_EQ(twice.action, CommandLineAction::Error);
                EXPECT_EQ(twice.error, std::string(row.name) + " given twice");
            }
        }
    }
}

// What the launchers write, WinMain reads back unchanged, whatever the path holds.
TEST(ProgramCommandLine, RoundTripsThroughTheReader) {
    struct Case {
        std::string serialNumber;
        std::string logPath;
    };
    const Case cases[] = {
        {"", ""},
        {"A1B2C3", ""},
        {"", "run.csv"},
        {"A1B2C3", "/home/me/my data/run 1.csv"},
        {"", "-"},
        {"", "with \"quotes\" inside"},
        {"", "\"quoted\""},
        {"", "trailing backslash\\"},
        {"", "trailing backslashes\\\\\\"},
        {"", "backslashes\\\\\" before a quote"},
        {"", "C:\\data\\run.csv"},
        {"", "\\\\server\\share\\"},
        {"", "tab\there"},
        {"", " leading and trailing spaces "},
        {"", "double \"\" quotes"},
        {"", "--serial"},
        {"", "--help"},
        {"", "\xe6\xb8\xac\xe5\xae\x9a/r\xc3\xa9sum\xc3\xa9.csv"},
        {"", std::string(logPathSize - 1, '\\')},
        {"", std::string(logPathSize - 1, '"')},
        {"S/N-\"1\"", "x.csv"},
        {"ab\\\"c", ""},
        {"quote\"", "x.csv"},
        {std::string(63, '"'), "x.csv"},
    };
    for (const Case& c : cases) {
        std::vector<const char*> arguments = {"pulsemeter"};
        if (!c.serialNumber.empty()) {
            arguments.insert(arguments.end(), {"--serial", c.serialNumber.c_str()});
        }
        if (!c.logPath.empty()) {
            arguments.insert(arguments.end(), {"--log", c.logPath.c_str()});
        }
        const std::string line = programs::programCommandLine(
            inPulsemeter, static_cast<int>(arguments.size()), arguments.data());
        ProgramOptions options;
        char error[320];
        ASSERT_EQ(readCommandLine(line.c_str(), &options, error, sizeof error),
                  CommandLineAction::Run)
            << line << ": " << error;
        EXPECT_EQ(options.serialNumber, c.serialNumber) << line;
        EXPECT_EQ(options.logPath, c.logPath) << line;
    }
    // Without options, the command line is empty, as it was before the options came.
    const char* const alone[] = {"pulsemeter"};
    EXPECT_EQ(programs::programCommandLine(inPulsemeter, 1, alone), "");
}

// Of the launchers' options, WinMain is handed those it takes, in their order, and no
// other: the port, the simulation and the answers stay with the launcher.
TEST(ProgramCommandLine, HandsOnOnlyWhatWinMainTakes) {
    struct Case {
        unsigned program;
        std::vector<const char*> arguments;
        const char* line;
    };
    const Case cases[] = {
        {inPulsemeter, {"--port", "/dev/ttyUSB0"}, ""},
        {inPulsemeter, {"--port", "/dev/ttyUSB0", "--log", "a b.csv"}, "--log \"a b.csv\""},
        {inPulsemeter, {"--log", "x.csv", "--serial", "S1"}, "--log \"x.csv\" --serial \"S1\""},
        {inSim, {"--headless", "--log", "--serial", "--frequency", "50"}, "--log \"--serial\""},
        {inSim, {"--key", "1:--log", "--run-for", "3"}, ""},
        {inSim, {"--change-at", "1:5", "--log", "a.csv", "--key", "2:x"}, "--log \"a.csv\""},
        {inSim, {"--scpi", "0", "--headless"}, "--scpi \"0\""},
        {inPulsemeter, {"--port", "/dev/pts/3", "--scpi", "[::1]:5025"}, "--scpi \"[::1]:5025\""},
    };
    for (const Case& c : cases) {
        std::vector<const char*> arguments = c.arguments;
        arguments.insert(arguments.begin(), "program");
        EXPECT_EQ(programs::programCommandLine(c.program, static_cast<int>(arguments.size()),
                                               arguments.data()),
                  c.line);
    }
}

// The launchers' --help: as it has always read, with the time base's options.
TEST(LauncherUsage, IsAsBefore) {
    EXPECT_EQ(programs::pulsemeterUsage(),
              "usage: pulsemeter [OPTION]...\n"
              "Measures the period and frequency of a pulse signal with the counter on its\n"
              "USB-serial port. A window when there is a display, otherwise the readout in the\n"
              "terminal.\n"
              "\n"
              "The counter (without these: the first one found):\n"
              "  --serial SN            the counter of USB serial number SN\n"
              "  --port PATH            the counter on the tty PATH (a USB-serial port, a\n"
              "                         pseudo-terminal, any serial device that answers as one)\n"
              "  --timebase-offset PPM  correct every period and frequency for a counter whose\n"
              "                         time base runs PPM fast (- slow), -1000 to 1000\n"
              "  --log FILE             append a CSV row for every measurement to FILE (- for\n"
              "                         standard output; the terminal readout then goes to\n"
              "                         standard error)\n"
              "  --list                 print the counters attached, one a line: serial number\n"
              "                         and tty; ends with status 1 when there is none\n"
              "Remote control:\n"
              "  --scpi [ADDRESS:]PORT  serve SCPI commands on TCP port PORT of ADDRESS\n"
              "                         (127.0.0.1 unless given; [::]:5025 for IPv6; no\n"
              "                         authentication); port 0: a free one, told on\n"
              "                         standard error\n"
              "Other options:\n"
              "  --version              the program's version\n"
              "  --help                 this text\n"
              "\n"
              "A counter asked for that is not there is waited for: the program shows that no\n"
              "device is connected and opens the counter when it appears.\n"
              "\n"
              "Keys, in the window or in the terminal: space switches between automatic and\n"
              "fixed range, + and - step the divider in fixed mode. In the terminal Esc ends the\n"
              "program like the menu's exit item.\n");
    EXPECT_EQ(programs::simUsage(),
              "usage: pulsemeter-sim [OPTION]...\n"
              "Runs the pulse meter against a simulated counter.\n"
              "\n"
              "The signal:\n"
              "  --frequency HZ         input frequency, 0.01 to 10000000 (default 1000)\n"
              "  --jitter PPM           random period jitter in ppm, 0 to 100000 (default 0)\n"
              "  --drift PPM            the frequency drifts linearly by PPM per minute, -10000\n"
              "                         to 10000 (default 0)\n"
              "  --change-at SECONDS:HZ the frequency becomes HZ at SECONDS (repeatable)\n"
              "  --stop-at SECONDS      the input stops at SECONDS\n"
              "  --no-device            no counter attached (until --plug-at)\n"
              "  --unplug-at SECONDS    the counter is pulled out at SECONDS (repeatable)\n"
              "  --plug-at SECONDS      the counter is plugged (back) in at SECONDS (repeatable)\n"
              "The counter's time base:\n"
              "  --timebase-error PPM   the simulated counter's time base runs PPM fast (- slow),\n"
              "                         -1000 to 1000 (default 0)\n"
              "  --timebase-offset PPM  correct every period and frequency for a counter whose\n"
              "                         time base runs PPM fast (- slow), -1000 to 1000\n"
              "The link:\n"
              "  --baud BAUD            answers leave the counter at BAUD/10 bytes per second,\n"
              "                         50 to 10000000 (9600: 56 ms for a 54-byte answer);\n"
              "                         without it every answer arrives at once\n"
              "The run:\n"
              "  --headless             no window: the readout in the terminal\n"
              "  --virtual-time         with --headless: a clock that jumps to the next event\n"
              "  --run-for SECONDS      choose the menu's exit item at SECONDS\n"
              "  --key SECONDS:TEXT     type TEXT at SECONDS (repeatable)\n"
              "Output on standard output (times in milliseconds since the start):\n"
              "  --device-log           every command sent and answer received\n"
              "  --draw-log             every text drawn: <ms> (<x>,<y>) \"<text>\"\n"
              "  --screen               at exit, the last text at each position\n"
              "  --log FILE             append a CSV row for every measurement to FILE (- for\n"
              "                         standard output; the terminal readout then goes to\n"
              "                         standard error)\n"
              "Remote control:\n"
              "  --scpi [ADDRESS:]PORT  serve SCPI commands on TCP port PORT of ADDRESS\n"
              "                         (127.0.0.1 unless given; [::]:5025 for IPv6; no\n"
              "                         authentication); port 0: a free one, told on\n"
              "                         standard error\n"
              "Other options:\n"
              "  --version              the program's version\n"
              "  --help                 this text\n"
              "\n"
              "Keys, in the window or (headless, real time) in the terminal: space switches\n"
              "between automatic and fixed range, + and - step the divider in fixed mode,\n"
              "s opens or closes the statistics window, c clears the statistics.\n"
              "In the terminal Esc ends the program like the menu's exit item.\n");
}

}  // namespace
