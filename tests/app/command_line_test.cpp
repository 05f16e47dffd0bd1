// The option table, and the program's command line as Windows hands it over: the words
// split by the usual quoting rules, the options read, every bad one refused with its
// reason. (The table on the Linux programs, and their quoting of what they hand on to
// WinMain, are tried in tests/programs/.)
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <set>
#include <string>

#include "app/command_line.h"

namespace {

struct Line {
    const char* name;
    std::string commandLine;
    CommandLineAction action;
    std::string serialNumber;
    std::string logPath;
    const char* error;  // a part of the reason on Error
};

std::ostream& operator<<(std::ostream& out, const Line& line) {
    return out << line.name;
}

const std::string longestPath(logPathSize - 1, 'p');

class CommandLine : public testing::TestWithParam<Line> {};

TEST_P(CommandLine, ReadsTheOptionsOrSaysWhatIsWrong) {
    const Line& c = GetParam();
    ProgramOptions options;
    std::memset(&options, 'x', sizeof options);
    char error[320];
    std::memset(error, 'x', sizeof error);
    EXPECT_EQ(readCommandLine(c.commandLine.c_str(), &options, error, sizeof error), c.action);
    if (c.action == CommandLineAction::Error) {
        ASSERT_NE(std::memchr(error, '\0', sizeof error), nullptr);
        EXPECT_NE(std::string(error).find(c.error), std::string::npos) << error;
        return;
    }
    EXPECT_STREQ(error, "");
    if (c.action == CommandLineAction::Run) {
        EXPECT_EQ(options.serialNumber, c.serialNumber);
        EXPECT_EQ(options.logPath, c.logPath);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLine,
    testing::Values(
        Line{"Empty", "", CommandLineAction::Run, "", "", nullptr},
        Line{"OnlyBlanks", " \t  ", CommandLineAction::Run, "", "", nullptr},
        Line{"Serial", "--serial A1B2C3", CommandLineAction::Run, "A1B2C3", "", nullptr},
        Line{"SerialAndLogWithTabs", "\t--serial\tA1B2C3\t --log\trun.csv ", CommandLineAction::Run,
             "A1B2C3", "run.csv", nullptr},
        Line{"QuotedPathWithSpaces", R"(--log "C:\My Data\run 1.csv" --serial A1)",
             CommandLineAction::Run, "A1", R"(C:\My Data\run 1.csv)", nullptr},
        Line{"BackslashesStayBeforeOtherCharacters", R"(--log C:\data\run.csv)",
             CommandLineAction::Run, "", R"(C:\data\run.csv)", nullptr},
        Line{"DoubledBackslashesNotBeforeAQuote", R"(--log \\server\share\run.csv)",
             CommandLineAction::Run, "", R"(\\server\share\run.csv)", nullptr},
        Line{"EscapedQuote", R"(--log a\"b)", CommandLineAction::Run, "", R"(a"b)", nullptr},
        Line{"TwoBackslashesAndAQuote", R"(--log "a\\" --serial S)", CommandLineAction::Run, "S",
             R"(a\)", nullptr},
        Line{"ThreeBackslashesAndAQuote", R"(--log "a\\\"b")", CommandLineAction::Run, "",
             R"(a\"b)", nullptr},
        Line{"TwoQuotesInsideQuotes", R"(--log "a""b")", CommandLineAction::Run, "", R"(a"b)",
             nullptr},
        Line{"QuotedStretchInsideAWord", R"(--log C:"\My Data"\run.csv)", CommandLineAction::Run,
             "", R"(C:\My Data\run.csv)", nullptr},
        Line{"UnclosedQuoteRunsToTheEnd", R"(--log "C:\a b)", CommandLineAction::Run, "",
             R"(C:\a b)", nullptr},
        Line{"Dash", "--log -", CommandLineAction::Run, "", "-", nullptr},
        Line{"LongestPath", "--log " + longestPath, CommandLineAction::Run, "", longestPath,
             nullptr},
        Line{"SixtyThreeCharacterSerial", "--serial " + std::string(63, 'S'),
             CommandLineAction::Run, std::string(63, 'S'), "", nullptr},
        Line{"LogGivenTwice", "--log a.csv --log b.csv", CommandLineAction::Error, "", "",
             "--log given twice"},
        Line{"SerialGivenTwice", "--serial A1 --log a.csv --serial A1", CommandLineAction::Error,
             "", "", "--serial given twice"},
        Line{"GivenTwiceBeforeHelp", "--serial A1 --serial B2 --help", CommandLineAction::Error, "",
             "", "--serial given twice"},
        Line{"Help", "--help", CommandLineAction::Help, "", "", nullptr},
        Line{"ShortHelp", "-h", CommandLineAction::Help, "", "", nullptr},
        Line{"WindowsHelp", "/?", CommandLineAction::Help, "", "", nullptr},
        Line{"HelpWinsOverVersionAndList", "--version --list --help", CommandLineAction::Help, "",
             "", nullptr},
        Line{"HelpAfterAValue", "--serial A1 --log x.csv -h", CommandLineAction::Help, "", "",
             nullptr},
        Line{"Version", "--version", CommandLineAction::Version, "", "", nullptr},
        Line{"List", "--serial A1 --list", CommandLineAction::List, "", "", nullptr},
        Line{"FirstOfVersionAndList", "--list --version", CommandLineAction::List, "", "", nullptr},
        Line{"UnknownOption", "--serial A1 --bogus", CommandLineAction::Error, "", "",
             "unknown option --bogus"},
        Line{"LooseWord", "run.csv", CommandLineAction::Error, "", "", "unknown option run.csv"},
        Line{"SerialWithoutValue", "--serial", CommandLineAction::Error, "", "",
             "--serial needs a value"},
        Line{"LogWithoutValue", "--serial A1 --log  ", CommandLineAction::Error, "", "",
             "--log needs a value"},
        Line{"EmptyLog", R"(--log "")", CommandLineAction::Error, "", "",
             "--log: the path is empty"},
        Line{"PathTooLong", "--log " + longestPath + "p", CommandLineAction::Error, "", "",
             "--log: the path is too long"},
        Line{"PathFarTooLong", "--log " + std::string(3 * logPathSize, 'p'),
             CommandLineAction::Error, "", "", "--log: the path is too long"},
        Line{"SerialWithASpace", R"(--serial "A1 B2")", CommandLineAction::Error, "", "",
             "--serial: a serial number"},
        Line{"SixtyFourCharacterSerial", "--serial " + std::string(64, 'S'),
             CommandLineAction::Error, "", "", "--serial: a serial number"},
        Line{"FarTooLongSerial", "--serial " + std::string(3 * logPathSize, 'S'),
             CommandLineAction::Error, "", "", "--serial: a serial number"},
        Line{"EmptySerial", R"(--serial "")", CommandLineAction::Error, "", "",
             "--serial: a serial number"},
        Line{"SerialWithAControlCharacter", "--serial A\x01", CommandLineAction::Error, "", "",
             "--serial: a serial number"}),
    [](const testing::TestParamInfo<Line>& info) { return std::string(info.param.name); });

TEST(CommandLine, AnUnknownOptionOfAnyLengthGivesABoundedReason) {
    const std::string line = "--" + std::string(3 * logPathSize, 'z');
    ProgramOptions options;
    char error[64];
    EXPECT_EQ(readCommandLine(line.c_str(), &options, error, sizeof error),
              CommandLineAction::Error);
    EXPECT_LT(std::strlen(error), sizeof error);
    EXPECT_EQ(std::string(error).rfind("unknown option --zzz", 0), 0u) << error;
}

TEST(CommandLine, NoLineAtAllIsARunWithNothing) {
    ProgramOptions options;
    char error[64];
    EXPECT_EQ(readCommandLine(nullptr, &options, error, sizeof error), CommandLineAction::Run);
    EXPECT_STREQ(options.serialNumber, "");
    EXPECT_STREQ(options.logPath, "");
}

TEST(CommandLine, AValueCutWhereItDidNotFitIsRefused) {
    // One byte more than the word holds: the value is cut, and refused by its check.
    const std::string line = "--serial A1 --log " + std::string(sizeof ProgramOptions::word, 'p');
    ProgramOptions options;
    char error[320];
    EXPECT_EQ(readCommandLine(line.c_str(), &options, error, sizeof error),
              CommandLineAction::Error);
    EXPECT_STREQ(error, "--log: the path is too long");
}

const unsigned programs[] = {inWinMain, inPulsemeter, inSim};

// Each row is whole: an option with a value names it, says what it takes and checks it;
// one without has none of these; the answers (help, version, list) take no value.
TEST(OptionTable, EachRowIsWhole) {
    for (size_t i = 0; i < optionTableSize; ++i) {
        const OptionRow& row = optionTable[i];
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(row.name[0] == '-' || row.name[0] == '/');
        EXPECT_NE(row.acceptedBy & (inWinMain | inPulsemeter | inSim), 0u);
        EXPECT_EQ(row.acceptedBy & ~(inWinMain | inPulsemeter | inSim), 0u);
        const bool value = row.valueName != nullptr;
        EXPECT_EQ(row.takes != nullptr, value);
        EXPECT_EQ(row.check != nullptr, value);
        if (value) {
            EXPECT_EQ(row.action, CommandLineAction::Run);
        }
        // Only an option with a value may be repeated, and its usage says so.
        EXPECT_TRUE(!row.repeatable || value);
        if (row.help != nullptr) {
            EXPECT_EQ(std::strstr(row.help, "(repeatable)") != nullptr, row.repeatable);
        }
        EXPECT_NE(row.action, CommandLineAction::Error);
        if (row.help == nullptr) {
            // A second name: another row of the same option is listed in the usages.
            EXPECT_EQ(row.heading, nullptr);
            EXPECT_EQ(row.windowsHelp, nullptr);
            bool listed = false;
            for (size_t j = 0; j < optionTableSize; ++j) {
                listed = listed || (optionTable[j].id == row.id && optionTable[j].help != nullptr &&
                                    (optionTable[j].acceptedBy & row.acceptedBy) == row.acceptedBy);
            }
            EXPECT_TRUE(listed);
        }
    }
}

// A name means one option on each program: the first row of a name would hide another.
TEST(OptionTable, NoProgramTakesANameTwice) {
    for (unsigned program : programs) {
        std::set<std::string> names;
        for (size_t i = 0; i < optionTableSize; ++i) {
            if ((optionTable[i].acceptedBy & program) != 0) {
                EXPECT_TRUE(names.insert(optionTable[i].name).second)
                    << optionTable[i].name << " on program " << program;
            }
        }
    }
}

// Every check refuses an empty value with a reason in both wordings, so that the same
// refusal reads right on every program.
TEST(OptionTable, EveryCheckRefusesAnEmptyValueWithAReason) {
    for (size_t i = 0; i < optionTableSize; ++i) {
        const OptionRow& row = optionTable[i];
        if (row.check == nullptr) {
            continue;
        }
        const OptionRefusal* refusal = checkOptionValue(row, "");
        ASSERT_NE(refusal, nullptr) << row.name;
        ASSERT_NE(refusal->reason, nullptr) << row.name;
        EXPECT_GT(std::strlen(refusal->reason), 0u) << row.name;
    }
}

// A number is read as typed: digits, a point, an exponent and a sign, nothing around
// them, so that a value with a space before it is refused as one with a space after.
TEST(OptionNumbers, AreTheWholeTextAsTyped) {
    const struct {
        const char* text;
        bool taken;
        double value;
    } numbers[] = {
        {"1000", true, 1000}, {"1e3", true, 1000},  {"+5.5", true, 5.5}, {".5", true, 0.5},
        {"-2", true, -2},     {"1E-2", true, 0.01}, {" 1000", false, 0}, {"1000 ", false, 0},
        {"\t1", false, 0},    {"1\n", false, 0},    {"0x3e8", false, 0}, {"inf", false, 0},
        {"nan", false, 0},    {"1e999", false, 0},  {"", false, 0},      {"1,5", false, 0},
        {"1e", false, 0},     {"-", false, 0},      {"1..2", false, 0},
    };
    for (const auto& n : numbers) {
        double value = -1;
        EXPECT_EQ(parseOptionNumber(n.text, &value), n.taken) << '"' << n.text << '"';
        if (n.taken) {
            EXPECT_EQ(value, n.value) << n.text;
        }
    }
    const struct {
        const char* text;
        bool taken;
        double seconds;
        const char* rest;
    } times[] = {
        {"1.5:x", true, 1.5, "x"},     {"2: 50", true, 2, " 50"},   {"3:a:b", true, 3, "a:b"},
        {"1e12:", true, 1e12, ""},     {" 1:x", false, 0, nullptr}, {"1 :x", false, 0, nullptr},
        {"0x1:x", false, 0, nullptr},  {":x", false, 0, nullptr},   {"-1:x", false, 0, nullptr},
        {"2e12:x", false, 0, nullptr}, {"5", false, 0, nullptr},    {"inf:x", false, 0, nullptr},
    };
    for (const auto& t : times) {
        double seconds = -1;
        const char* rest = nullptr;
        EXPECT_EQ(splitOptionTime(t.text, &seconds, &rest), t.taken) << '"' << t.text << '"';
        if (t.taken) {
            EXPECT_EQ(seconds, t.seconds) << t.text;
            EXPECT_STREQ(rest, t.rest) << t.text;
        }
    }
    const std::string longSeconds = std::string(200, '0') + "1:x";
    double seconds = -1;
    const char* rest = nullptr;
    EXPECT_FALSE(splitOptionTime(longSeconds.c_str(), &seconds, &rest));
}

// The time base offset as WinMain reads it: a decimal number of ppm from -1000 to 1000,
// kept as typed; anything else refused with the reason (status 2 and a message box, as
// every option error); a command line without it leaves no correction of a run before.
TEST(TimebaseOffset, IsANumberOfPpmWithinAThousandOrRefusedWithItsReason) {
    const struct {
        const char* value;
        bool taken;
        double ppm;
    } cases[] = {
        {"0", true, 0.0},        {"100", true, 100.0},     {"-12.5", true, -12.5},
        {"+2.25", true, 2.25},   {"1000", true, 1000.0},   {"-1000", true, -1000.0},
        {"1e3", true, 1000.0},   {"-1e3", true, -1000.0},  {".001", true, 0.001},
        {"1000.0001", false, 0}, {"-1000.0001", false, 0}, {"1001", false, 0},
        {"1e999", false, 0},     {"-1e999", false, 0},     {"nan", false, 0},
        {"inf", false, 0},       {"", false, 0},           {" 5", false, 0},
        {"5ppm", false, 0},      {"0x10", false, 0},       {"1,5", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.value + "\"");
        ProgramOptions options;
        std::memset(&options, 'x', sizeof options);
        char error[320];
        const std::string line = std::string("--timebase-offset \"") + c.value + "\"";
        const CommandLineAction action =
            readCommandLine(line.c_str(), &options, error, sizeof error);
        if (c.taken) {
            EXPECT_EQ(action, CommandLineAction::Run) << error;
            EXPECT_EQ(options.timebaseOffsetPpm, c.ppm);
        } else {
            EXPECT_EQ(action, CommandLineAction::Error);
            EXPECT_STREQ(error,
                         "--timebase-offset: the time base offset must be a number from -1000 "
                         "to 1000 ppm");
        }
    }
    ProgramOptions options;
    std::memset(&options, 'x', sizeof options);
    char error[320];
    ASSERT_EQ(readCommandLine("--serial A1", &options, error, sizeof error),
              CommandLineAction::Run);
    EXPECT_EQ(options.timebaseOffsetPpm, 0.0);
    EXPECT_EQ(
        readCommandLine("--timebase-offset 1 --timebase-offset 1", &options, error, sizeof error),
        CommandLineAction::Error);
    EXPECT_STREQ(error, "--timebase-offset given twice");
    EXPECT_EQ(readCommandLine("--timebase-offset", &options, error, sizeof error),
              CommandLineAction::Error);
    EXPECT_STREQ(error, "--timebase-offset needs a value");
}

std::string usageOf(const UsageLayout& layout) {
    std::string text(writeUsage(layout, nullptr, 0), '\0');
    writeUsage(layout, text.data(), text.size() + 1);
    return text;
}

// Each program's usage lists every option it takes (a second name aside) at the start of
// a line, and none it does not take.
TEST(OptionTable, EachUsageListsWhatItsProgramTakes) {
    for (unsigned program : programs) {
        const UsageLayout layout{program, "intro\n", "outro\n", 25, true, program == inWinMain};
        const std::string usage = usageOf(layout);
        for (size_t i = 0; i < optionTableSize; ++i) {
            const OptionRow& row = optionTable[i];
            std::string entry = std::string("\n  ") + row.name;
            if (row.valueName != nullptr) {
                entry += std::string(" ") + row.valueName;
            }
            entry += ' ';
            const bool listed = (row.acceptedBy & program) != 0 && row.help != nullptr;
            EXPECT_EQ(usage.find(entry) != std::string::npos, listed)
                << row.name << " on program " << program << ":\n"
                << usage;
        }
    }
}

TEST(OptionTable, AUsageCutToItsBufferIsTerminatedAndTellsItsLength) {
    const UsageLayout layout{inWinMain, "usage\n", "", 18, false, true};
    const std::string whole = usageOf(layout);
    char small[16];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(writeUsage(layout, small, sizeof small), whole.size());
    EXPECT_EQ(std::string(small), whole.substr(0, sizeof small - 1));
}

// The message box of pulsemeter.exe, as it has always read.
TEST(OptionTable, TheWindowsUsageIsAsBeforeWithTheTimeBaseOffset) {
    EXPECT_STREQ(programUsage,
                 "usage: pulsemeter [OPTION]...\n"
                 "\n"
                 "  --serial SN     the counter of USB serial number SN (without it: the first "
                 "found)\n"
                 "  --timebase-offset PPM correct every period and frequency\n"
                 "                  for a counter whose time base runs PPM fast\n"
                 "                  (- slow), -1000 to 1000\n"
                 "  --log FILE      append a CSV row for every measurement to FILE\n"
                 "                  (- : standard output, when it is redirected)\n"
                 "  --list          list the counters attached\n"
                 "  --scpi [ADDRESS:]PORT serve SCPI commands on TCP port PORT of\n"
                 "                  ADDRESS (127.0.0.1 unless given)\n"
                 "  --version       the program's version\n"
                 "  --help          this text\n"
                 "\n"
                 "A counter asked for that is not there is waited for.");
}

// The remote interface's address: the loopback unless one is given, IPv6 in brackets.
TEST(ListenAddress, IsReadAsTypedOrRefused) {
    const struct {
        const char* text;
        bool taken;
        const char* address;
        uint16_t port;
    } cases[] = {
        {"5025", true, "127.0.0.1", 5025},
        {"0", true, "127.0.0.1", 0},
        {"65535", true, "127.0.0.1", 65535},
        {"127.0.0.1:5025", true, "127.0.0.1", 5025},
        {"0.0.0.0:5025", true, "0.0.0.0", 5025},
        {"[::]:5025", true, "::", 5025},
        {"[::1]:0", true, "::1", 0},
        {"[fe80::1%eth0]:5025", true, "fe80::1%eth0", 5025},
        {"00080", true, "127.0.0.1", 80},
        {"", false, "", 0},
        {"65536", false, "", 0},
        {"100000", false, "", 0},
        {"-1", false, "", 0},
        {"+5025", false, "", 0},
        {"5025 ", false, "", 0},
        {"50x", false, "", 0},
        {":5025", false, "", 0},
        {"127.0.0.1:", false, "", 0},
        {"::1:5025", false, "", 0},
        {"[::1]5025", false, "", 0},
        {"[::1", false, "", 0},
        {"[]:5025", false, "", 0},
        {"a b:5025", false, "", 0},
        {"host;rm:5025", false, "", 0},
    };
    for (const auto& c : cases) {
        char address[listenAddressSize] = "unset";
        uint16_t port = 1;
        EXPECT_EQ(parseListenAddress(c.text, address, sizeof address, &port), c.taken) << c.text;
        if (c.taken) {
            EXPECT_STREQ(address, c.address) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
    char tooSmall[4];
    uint16_t port = 0;
    EXPECT_FALSE(parseListenAddress("10.0.0.1:1", tooSmall, sizeof tooSmall, &port));
    EXPECT_FALSE(parseListenAddress(("[" + std::string(listenAddressSize, '1') + "]:1").c_str(),
                                    tooSmall, sizeof tooSmall, &port));
}

TEST(ListenAddress, WinMainKeepsTheOption) {
    ProgramOptions options;
    char error[320];
    ASSERT_EQ(readCommandLine("--log x.csv", &options, error, sizeof error),
              CommandLineAction::Run);
    EXPECT_FALSE(options.scpi);
    ASSERT_EQ(readCommandLine("--scpi \"[::]:5025\"", &options, error, sizeof error),
              CommandLineAction::Run);
    EXPECT_TRUE(options.scpi);
    EXPECT_STREQ(options.scpiAddress, "::");
    EXPECT_EQ(options.scpiPort, 5025);
    ASSERT_EQ(readCommandLine("--scpi 70000", &options, error, sizeof error),
              CommandLineAction::Error);
    EXPECT_NE(std::string(error).find("--scpi: expected [ADDRESS:]PORT"), std::string::npos)
        << error;
    ASSERT_EQ(readCommandLine("--scpi 1 --scpi 2", &options, error, sizeof error),
              CommandLineAction::Error);
    EXPECT_STREQ(error, "--scpi given twice");
}

}  // namespace
