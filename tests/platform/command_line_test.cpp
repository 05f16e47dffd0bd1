// The program's command line as Windows hands it over: the words split by the usual
// quoting rules, the options read, every bad one refused with its reason; and the Linux
// launchers' quoting of the options, which must come back as they went in.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "app/command_line.h"
#include "programs/launch.h"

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
        Line{"LastGivenWins", "--log a.csv --log b.csv", CommandLineAction::Run, "", "b.csv",
             nullptr},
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
        const std::string line = platform::programCommandLine(c.serialNumber, c.logPath);
        ProgramOptions options;
        char error[320];
        ASSERT_EQ(readCommandLine(line.c_str(), &options, error, sizeof error),
                  CommandLineAction::Run)
            << line << ": " << error;
        EXPECT_EQ(options.serialNumber, c.serialNumber) << line;
        EXPECT_EQ(options.logPath, c.logPath) << line;
    }
    // Without options, the command line is empty, as it was before the options came.
    EXPECT_EQ(platform::programCommandLine("", ""), "");
}

}  // namespace
