/*
 * Keeps the options of three programs in one table, and checks, lists and reads them by its rows.
 * readCommandLine splits a Windows command line into words with nextWord and looks each word up
 * among the rows WinMain takes. It folds help, version and list into one action and refuses a
 * second value for a once-only option. It then checks the word after an option with the row's
 * check and copies the value into ProgramOptions. The checks and number parsers are exported, so
 * other readers of the table refuse values in the same way. composeUsage writes each program's
 * usage from the same rows, the Windows one at compile time.
 */
#include "app/command_line.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/reading.h"

namespace {

// ---- How the values are checked ----------------------------------------------------------

constexpr OptionRefusal serialLength{
    "a serial number has 1 to 63 characters",
    "a serial number has 1 to 63 printable characters and no spaces"};
// Shares its Windows wording with serialLength, so the message box gives one rule for both
// refusals, while the other wording names the part that failed.
constexpr OptionRefusal serialCharacters{
    "a serial number has printable characters and no spaces",
    "a serial number has 1 to 63 printable characters and no spaces"};
// Used by both checkPort and checkLogPath; its Windows wording is the same as the other.
constexpr OptionRefusal pathEmpty{"the path is empty", nullptr};
constexpr OptionRefusal pathTooLong{"the path is longer than 4095 bytes", "the path is too long"};
// Its bounds are those of inFrequencyRange, which checkChange also uses, so --frequency and the HZ
// of --change-at take the same values.
constexpr OptionRefusal badFrequency{"the frequency must be between 0.01 and 10000000 Hz", nullptr};
constexpr OptionRefusal badJitter{
    "the jitter must be 0 to 100000 ppm (an edge moves by up to 10 % of a period)", nullptr};
constexpr OptionRefusal badDrift{"the drift must be a number from -10000 to 10000 ppm per minute",
                                 nullptr};
constexpr OptionRefusal badChange{
    "expected SECONDS:HZ, a time from 0 to 1e12 s and 0.01 to 10000000 Hz", nullptr};
constexpr OptionRefusal badTimebaseOffset{
    "the time base offset must be a number from -1000 to 1000 ppm", nullptr};
constexpr OptionRefusal badTimebaseError{
    "the time base error must be a number from -1000 to 1000 ppm", nullptr};
constexpr OptionRefusal badBaud{"the line speed must be between 50 and 10000000 baud", nullptr};
constexpr OptionRefusal badSeconds{"expected a time in seconds, from 0 to 1e12", nullptr};
constexpr OptionRefusal badKey{"expected SECONDS:TEXT, a time from 0 to 1e12 s", nullptr};
constexpr OptionRefusal badListenAddress{
    "expected [ADDRESS:]PORT, a port from 0 to 65535 (an IPv6 address in brackets: "
    "[::1]:5025)",
    nullptr};
// A value cut where it did not fit WinMain's word, which no check refused for itself.
constexpr OptionRefusal valueTooLong{"the value is too long", nullptr};

// What the counter library hands out as a serial number: printable, no spaces (WinMain's
// command line separates words with them), and short enough to be compared whole.
const OptionRefusal* checkSerialNumber(const char* value) {
    // Ties the refusal's "1 to 63" to the buffer: 64 bytes hold 63 characters and the terminating
    // zero. A change of the size stops the build until the text follows it.
    static_assert(d2xxSerialNumberSize == 64, "the refusal names the longest");
    const size_t length = std::strlen(value);
    // Example: a 64-character serial gives length 64 >= 64 and is refused; an empty one is refused
    // as well.
    if (length == 0 || length >= static_cast<size_t>(d2xxSerialNumberSize)) {
        return &serialLength;
    }
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        // Refuses the space, the tab and every control byte up to 0x20, as well as DEL and every
        // byte above it, so the bytes of a UTF-8 letter are refused too.
        if (c <= ' ' || c >= 0x7f) {
            return &serialCharacters;
        }
    }
    return nullptr;
}

const OptionRefusal* checkPort(const char* value) {
    // Only an empty path is refused here; any other text is taken as it stands.
    return value[0] == '\0' ? &pathEmpty : nullptr;
}

// "-" is standard output; the program opens the path itself and says why when it cannot.
const OptionRefusal* checkLogPath(const char* value) {
    // The 4096 bytes of logPath hold at most 4095 bytes of path and the zero, the bound that
    // pathTooLong names.
    static_assert(logPathSize == 4096, "the refusal names the longest");
    if (value[0] == '\0') {
        return &pathEmpty;
    }
    return std::strlen(value) >= static_cast<size_t>(logPathSize) ? &pathTooLong : nullptr;
}

bool inFrequencyRange(double hz) {
    return hz >= 0.01 && hz <= 10e6;
}

const OptionRefusal* checkFrequency(const char* value) {
    double hz = 0;
    // Example: "1e3" parses to 1000 and is taken. "0.001" parses but lies below 0.01 and gives
    // badFrequency, as does any text that parseOptionNumber refuses.
    return parseOptionNumber(value, &hz) && inFrequencyRange(hz) ? nullptr : &badFrequency;
}

const OptionRefusal* checkJitter(const char* value) {
    double ppm = 0;
    static_assert(maxJitterPpm == 100000, "the refusal names the largest");
    // A negative jitter is refused; 100000 ppm is a tenth of a period.
    return parseOptionNumber(value, &ppm) && ppm >= 0 && ppm <= maxJitterPpm ? nullptr : &badJitter;
}

const OptionRefusal* checkDrift(const char* value) {
    double ppm = 0;
    static_assert(maxDriftPpmPerMinute == 10000, "the refusal names the largest");
    return parseOptionNumber(value, &ppm) && ppm >= -maxDriftPpmPerMinute &&
                   ppm <= maxDriftPpmPerMinute
               ? nullptr
               : &badDrift;
}

const OptionRefusal* checkChange(const char* value) {
    double seconds = 0;
    double hz = 0;
    const char* rest = nullptr;
    // Example: "10:2000" splits into 10 seconds and the rest "2000", which is 2000 Hz and is
    // taken. ":2000" is refused at the seconds, "10:" at the number and "10:5e8" at the range.
    return splitOptionTime(value, &seconds, &rest) && parseOptionNumber(rest, &hz) &&
                   inFrequencyRange(hz)
               ? nullptr
               : &badChange;
}

// Shared by the offset and the error, which take the same range and differ only in the refusal
// returned.
bool inTimebaseRange(const char* value) {
    static_assert(maxTimebaseOffsetPpm == 1000, "the refusals name the largest");
    double ppm = 0;
    return parseOptionNumber(value, &ppm) && ppm >= -maxTimebaseOffsetPpm &&
           ppm <= maxTimebaseOffsetPpm;
}

const OptionRefusal* checkTimebaseOffset(const char* value) {
    return inTimebaseRange(value) ? nullptr : &badTimebaseOffset;
}

const OptionRefusal* checkTimebaseError(const char* value) {
    return inTimebaseRange(value) ? nullptr : &badTimebaseError;
}

const OptionRefusal* checkBaud(const char* value) {
    double baud = 0;
    // Read as a general number, so "9600" and "9.6e3" are both 9600 baud.
    return parseOptionNumber(value, &baud) && baud >= 50 && baud <= 10e6 ? nullptr : &badBaud;
}

const OptionRefusal* checkSeconds(const char* value) {
    double seconds = 0;
    return parseOptionSeconds(value, &seconds) ? nullptr : &badSeconds;
}

// The text is checked where it is kept: only that program converts it to code page 932.
const OptionRefusal* checkKey(const char* value) {
    double seconds = 0;
    const char* rest = nullptr;
    // Only the time before the first colon is checked; the TEXT after it, colons included, is
    // taken as typed and may be empty.
    return splitOptionTime(value, &seconds, &rest) ? nullptr : &badKey;
}

const OptionRefusal* checkListenAddress(const char* value) {
    // The scratch buffer has the size of ProgramOptions::scpiAddress, so a value taken here also
    // fits when readCommandLine parses it again into that field.
    char address[listenAddressSize];
    uint16_t port = 0;
    return parseListenAddress(value, address, sizeof address, &port) ? nullptr : &badListenAddress;
}

// ---- The table ---------------------------------------------------------------------------

constexpr unsigned inAll = inWinMain | inPulsemeter | inSim;
constexpr CommandLineAction run = CommandLineAction::Run;

}  // namespace

// In the order the usages list them.
constexpr OptionRow optionTable[] = {
    {"--serial", OptionId::Serial, inWinMain | inPulsemeter, run, "SN", "a serial number",
     checkSerialNumber,
     "The counter (without these: the first one found):", "the counter of USB serial number SN",
     "the counter of USB serial number SN (without it: the first found)"},
    {"--port", OptionId::Port, inPulsemeter, run, "PATH", "the path of a tty", checkPort, nullptr,
     "the counter on the tty PATH (a USB-serial port, a\n"
     "pseudo-terminal, any serial device that answers as one)",
     nullptr},
    {"--frequency", OptionId::Frequency, inSim, run, "HZ", "a frequency in hertz", checkFrequency,
     "The signal:", "input frequency, 0.01 to 10000000 (default 1000)", nullptr},
    {"--jitter", OptionId::Jitter, inSim, run, "PPM", "a jitter in ppm", checkJitter, nullptr,
     "random period jitter in ppm, 0 to 100000 (default 0)", nullptr},
    {"--drift", OptionId::Drift, inSim, run, "PPM", "a drift in ppm per minute", checkDrift,
     nullptr,
     "the frequency drifts linearly by PPM per minute, -10000\n"
     "to 10000 (default 0)",
     nullptr},
    {"--change-at", OptionId::ChangeAt, inSim, run, "SECONDS:HZ", "SECONDS:HZ", checkChange,
     nullptr, "the frequency becomes HZ at SECONDS (repeatable)", nullptr, true},
    {"--stop-at", OptionId::StopAt, inSim, run, "SECONDS", "a time in seconds", checkSeconds,
     nullptr, "the input stops at SECONDS", nullptr},
    {"--no-device", OptionId::NoDevice, inSim, run, nullptr, nullptr, nullptr, nullptr,
     "no counter attached (until --plug-at)", nullptr},
    {"--unplug-at", OptionId::UnplugAt, inSim, run, "SECONDS", "a time in seconds", checkSeconds,
     nullptr, "the counter is pulled out at SECONDS (repeatable)", nullptr, true},
    {"--plug-at", OptionId::PlugAt, inSim, run, "SECONDS", "a time in seconds", checkSeconds,
     nullptr, "the counter is plugged (back) in at SECONDS (repeatable)", nullptr, true},
    {"--timebase-error", OptionId::TimebaseError, inSim, run, "PPM", "an error in ppm",
     checkTimebaseError, "The counter's time base:",
     "the simulated counter's time base runs PPM fast (- slow),\n"
     "-1000 to 1000 (default 0)",
     nullptr},
    {"--timebase-offset", OptionId::TimebaseOffset, inAll, run, "PPM", "an offset in ppm",
     checkTimebaseOffset, nullptr,
     "correct every period and frequency for a counter whose\n"
     "time base runs PPM fast (- slow), -1000 to 1000",
     "correct every period and frequency\n"
     "for a counter whose time base runs PPM fast\n"
     "(- slow), -1000 to 1000"},
    {"--baud", OptionId::Baud, inSim, run, "BAUD", "a line speed in baud", checkBaud, "The link:",
     "answers leave the counter at BAUD/10 bytes per second,\n"
     "50 to 10000000 (9600: 56 ms for a 54-byte answer);\n"
     "without it every answer arrives at once",
     nullptr},
    {"--headless", OptionId::Headless, inSim, run, nullptr, nullptr, nullptr,
     "The run:", "no window: the readout in the terminal", nullptr},
    {"--virtual-time", OptionId::VirtualTime, inSim, run, nullptr, nullptr, nullptr, nullptr,
     "with --headless: a clock that jumps to the next event", nullptr},
    {"--run-for", OptionId::RunFor, inSim, run, "SECONDS", "a time in seconds", checkSeconds,
     nullptr, "choose the menu's exit item at SECONDS", nullptr},
    {"--key", OptionId::Key, inSim, run, "SECONDS:TEXT", "SECONDS:TEXT", checkKey, nullptr,
     "type TEXT at SECONDS (repeatable)", nullptr, true},
    {"--device-log", OptionId::DeviceLog, inSim, run, nullptr, nullptr, nullptr,
     "Output on standard output (times in milliseconds since the start):",
     "every command sent and answer received", nullptr},
    {"--draw-log", OptionId::DrawLog, inSim, run, nullptr, nullptr, nullptr, nullptr,
     "every text drawn: <ms> (<x>,<y>) \"<text>\"", nullptr},
    {"--screen", OptionId::Screen, inSim, run, nullptr, nullptr, nullptr, nullptr,
     "at exit, the last text at each position", nullptr},
    {"--log", OptionId::Log, inAll, run, "FILE", "a file", checkLogPath, nullptr,
     "append a CSV row for every measurement to FILE (- for\n"
     "standard output; the terminal readout then goes to\n"
     "standard error)",
     "append a CSV row for every measurement to FILE\n"
     "(- : standard output, when it is redirected)"},
    {"--list", OptionId::List, inWinMain | inPulsemeter, CommandLineAction::List, nullptr, nullptr,
     nullptr, nullptr,
     "print the counters attached, one a line: serial number\n"
     "and tty; ends with status 1 when there is none",
     "list the counters attached"},
    {"--scpi", OptionId::Scpi, inAll, run, "[ADDRESS:]PORT", "[ADDRESS:]PORT", checkListenAddress,
     "Remote control:",
     "serve SCPI commands on TCP port PORT of ADDRESS\n"
     "(127.0.0.1 unless given; [::]:5025 for IPv6; no\n"
     "authentication); port 0: a free one, told on\n"
     "standard error",
     "serve SCPI commands on TCP port PORT of\n"
     "ADDRESS (127.0.0.1 unless given)"},
    {"--version", OptionId::Version, inAll, CommandLineAction::Version, nullptr, nullptr, nullptr,
     "Other options:", "the program's version", nullptr},
    {"--help", OptionId::Help, inAll, CommandLineAction::Help, nullptr, nullptr, nullptr, nullptr,
     "this text", nullptr},
    {"-h", OptionId::Help, inAll, CommandLineAction::Help, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr},
    // Windows programs' own way of asking for help.
    {"/?", OptionId::Help, inWinMain, CommandLineAction::Help, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr},
};

// Counted from the array itself, so a row added above changes it without other edits.
const size_t optionTableSize = sizeof optionTable / sizeof optionTable[0];

// Scans in table order and returns the first row whose name matches exactly, case included, and
// whose acceptedBy shares a bit with program. "/?" is found only for inWinMain, and "--port" never
// for it.
const OptionRow* findOption(const char* word, unsigned program) {
    for (const OptionRow& row : optionTable) {
        if ((row.acceptedBy & program) != 0 && std::strcmp(row.name, word) == 0) {
            return &row;
        }
    }
    return nullptr;
}

const OptionRefusal* checkOptionValue(const OptionRow& row, const char* value) {
    // Rows without a value have no check and are always taken, so a caller needs no separate test.
    return row.check == nullptr ? nullptr : row.check(value);
}

bool noteOptionGiven(const OptionRow& row, OptionsGiven* given) {
    // Help is the last id, 24, so the bit of every id fits in the 32 of OptionsGiven.
    static_assert(static_cast<unsigned>(OptionId::Help) < 32, "one bit per option");
    // Options without a value, such as --headless, and repeatable ones, such as --key, are never
    // recorded, so a repeat of either is taken.
    if (row.valueName == nullptr || row.repeatable) {
        return true;
    }
    // Example: --serial (id 0) sets bit 1 and --log (id 20) sets bit 0x100000. A second --log
    // finds its bit set, and the caller reports "--log given twice".
    const uint32_t bit = 1u << static_cast<unsigned>(row.id);
    if ((given->ids & bit) != 0) {
        return false;
    }
    given->ids |= bit;
    return true;
}

bool foldOptionAction(const OptionRow& row, CommandLineAction* action) {
    // Help ends the reading at once: "--version --help" answers with help, and "--help --bogus"
    // never reaches the unknown word.
    if (row.action == CommandLineAction::Help) {
        *action = CommandLineAction::Help;
        return true;
    }
    // Only the first action other than Run is kept: with "--list --version" the action stays List.
    if (row.action != CommandLineAction::Run && *action == CommandLineAction::Run) {
        *action = row.action;
    }
    return false;
}

namespace {

// What a number may be typed with. strtod would also skip spaces before it and take
// hexadecimal, "inf" and "nan": a value is the number as typed, nothing around it.
bool isNumberCharacter(char c) {
    // A sign or an e is let through at any place; their order is left to strtod and to the end
    // check in parseOptionNumber.
    return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

}  // namespace

bool parseOptionNumber(const char* text, double* value) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    // Filtering first keeps strtod from reading " 5", "0x10", "inf" or "nan", all of which it
    // would otherwise take.
    for (const char* c = text; *c != '\0'; ++c) {
        if (!isNumberCharacter(*c)) {
            return false;
        }
    }
    char* end = nullptr;
    *value = std::strtod(text, &end);
    // Both conditions matter. "1-2" passes the character filter, but strtod stops at the "-";
    // "1e999" is read whole but overflows to infinity. Each is refused, and on this failure *value
    // may already hold the result of strtod.
    return *end == '\0' && std::isfinite(*value);
}

bool parseListenAddress(const char* text, char* address, size_t addressSize, uint16_t* port) {
    if (text == nullptr || addressSize == 0) {
        return false;
    }
    // Without brackets or a colon the whole text is the port, and begin stays null, which later
    // selects the default address.
    const char* portText = text;
    const char* begin = nullptr;
    size_t length = 0;
    if (text[0] == '[') {
        // Example: "[::1]:5025" gives the address "::1" (length 3) and the port text "5025".
        // "[::1]5025" and "[::1" are refused, because no ":" follows a "]".
        const char* close = std::strchr(text, ']');
        if (close == nullptr || close[1] != ':') {
            return false;
        }
        begin = text + 1;
        length = static_cast<size_t>(close - begin);
        portText = close + 2;
    } else if (const char* colon = std::strrchr(text, ':'); colon != nullptr) {
        // One colon only: an IPv6 address without brackets cannot be told from its port.
        if (std::strchr(text, ':') != colon) {
            return false;
        }
        begin = text;
        length = static_cast<size_t>(colon - text);
        portText = colon + 1;
    }
    if (begin != nullptr) {
        // An empty address, as in "[]:80" or ":80", is refused, as is one that leaves no room for
        // the zero in address.
        if (length == 0 || length >= addressSize) {
            return false;
        }
        for (size_t i = 0; i < length; ++i) {
            const char c = begin[i];
            // Only digits, ASCII letters, '.', ':' and '%' pass; any other character, such as a
            // space or a slash, refuses the whole text.
            const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                                 (c >= 'A' && c <= 'Z') || c == '.' || c == ':' || c == '%';
            if (!allowed) {
                return false;
            }
        }
    }
    uint32_t value = 0;
    size_t digits = 0;
    for (; portText[digits] != '\0'; ++digits) {
        const char c = portText[digits];
        // The count is capped at five digits before a sixth is added, so value stays below 100000
        // and cannot wrap. "123456" is refused here and "65536" by the range test below. Leading
        // zeros count toward the five, so "05025" gives 5025.
        if (c < '0' || c > '9' || digits == 5) {
            return false;
        }
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (digits == 0 || value > 65535) {
        return false;
    }
    // The address is written only after the port has passed, so on any refusal address and port
    // are left as they were.
    if (begin != nullptr) {
        std::memcpy(address, begin, length);
        address[length] = '\0';
    } else {
        // With no address given, the default is copied, cut to addressSize if that is smaller.
        std::snprintf(address, addressSize, "%s", defaultListenAddress);
    }
    *port = static_cast<uint16_t>(value);
    return true;
}

bool parseOptionSeconds(const char* text, double* seconds) {
    // Example: "90" is taken; "-1" and "2e12" parse but fall outside 0 to maxOptionSeconds.
    return parseOptionNumber(text, seconds) && *seconds >= 0 && *seconds <= maxOptionSeconds;
}

bool splitOptionTime(const char* text, double* seconds, const char** rest) {
    // The seconds are read as any number is, from a copy of the text before the colon;
    // one longer than the copy holds is no time anyone types.
    const char* colon = std::strchr(text, ':');
    // 64 bytes hold a time of up to 63 characters; a longer one is refused before any copy.
    char before[64];
    // The text is split at the first colon, so "5:a:b" gives 5 seconds and the rest "a:b"; a text
    // with no colon is refused.
    if (colon == nullptr || static_cast<size_t>(colon - text) >= sizeof before) {
        return false;
    }
    std::memcpy(before, text, static_cast<size_t>(colon - text));
    before[colon - text] = '\0';
    // An empty time, as in ":440", is refused by parseOptionNumber.
    if (!parseOptionSeconds(before, seconds)) {
        return false;
    }
    *rest = colon + 1;
    return true;
}

namespace {

// ---- The usages --------------------------------------------------------------------------

// Written at compile time for the Windows message, at run time for the launchers.
constexpr size_t composeUsage(const UsageLayout& layout, char* out, size_t size) {
    // length counts every character the usage needs, written or not, so the return is the full
    // length even when out is too short.
    size_t length = 0;
    auto put = [&](char c) {
        // Writing stops one byte before size, which leaves room for the zero. With size 0 and out
        // null nothing is written: that is how the Windows usage is measured at compile time.
        if (length + 1 < size) {
            out[length] = c;
        }
        ++length;
    };
    auto putText = [&](const char* text) {
        for (; *text != '\0'; ++text) {
            put(*text);
        }
    };
    putText(layout.intro);
    for (const OptionRow& row : optionTable) {
        // Rows with no help, the second names -h and "/?", are left out, so each option is listed
        // once.
        if ((row.acceptedBy & layout.program) == 0 || row.help == nullptr) {
            continue;
        }
        if (layout.headings && row.heading != nullptr) {
            putText(row.heading);
            put('\n');
        }
        const size_t lineStart = length;
        putText("  ");
        putText(row.name);
        if (row.valueName != nullptr) {
            put(' ');
            putText(row.valueName);
        }
        // Pads to column, always with at least one space. "  --serial SN" is 13 characters and
        // gets 5 spaces at column 18, while "  --timebase-offset PPM" is 23 and gets one.
        do {
            put(' ');
        } while (length - lineStart < layout.column);
        const char* help =
            layout.windowsWording && row.windowsHelp != nullptr ? row.windowsHelp : row.help;
        for (; *help != '\0'; ++help) {
            put(*help);
            // Each line break inside a help text is followed by column spaces, so the continuation
            // lines start under the first.
            if (*help == '\n') {
                for (size_t i = 0; i < layout.column; ++i) {
                    put(' ');
                }
            }
        }
        put('\n');
    }
    putText(layout.outro);
    if (size > 0) {
        // The zero goes after the last character written, or into the last byte when the usage was
        // cut.
        out[length < size ? length : size - 1] = '\0';
    }
    return length;
}

// The Windows usage lists only the rows WinMain takes, at column 18, without section headings and
// in the Windows wording.
constexpr UsageLayout windowsLayout{inWinMain,
                                    "usage: pulsemeter [OPTION]...\n\n",
                                    "\nA counter asked for that is not there is waited for.",
                                    18,
                                    false,
                                    true};

struct WindowsUsage {
    // Sized by a first, measuring pass of composeUsage, plus one byte for the zero.
    char text[composeUsage(windowsLayout, nullptr, 0) + 1];
};

// A second pass fills the text; both passes run at compile time, so programUsage needs no work at
// start-up.
constexpr WindowsUsage windowsUsage = [] {
    WindowsUsage usage{};
    composeUsage(windowsLayout, usage.text, sizeof usage.text);
    return usage;
}();

// The next word of `*cursor` into `word`, by the rules Windows programs split their
// command line with. False at the end of the line; `tooLong` when the word did not fit.
bool nextWord(const char** cursor, char* word, size_t size, bool* tooLong) {
    const char* p = *cursor;
    // Spaces and tabs before a word are skipped. At the end of the line cursor is left on the
    // zero, so later calls also return false.
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    if (*p == '\0') {
        *cursor = p;
        return false;
    }
    size_t length = 0;
    bool quoted = false;
    *tooLong = false;
    auto put = [&](char c) {
        // A word longer than size - 1 keeps its first size - 1 characters. The rest is still read
        // past, so the next call starts at the next word.
        if (length + 1 < size) {
            word[length++] = c;
        } else {
            *tooLong = true;
        }
    };
    // A space or a tab ends the word only outside quotes: "a b" c gives the words a b and c.
    while (*p != '\0' && (quoted || (*p != ' ' && *p != '\t'))) {
        if (*p == '\\') {
            size_t backslashes = 0;
            while (*p == '\\') {
                ++backslashes;
                ++p;
            }
            // Example: three backslashes and a quote give one backslash and a quote in the word.
            // Two backslashes and a quote give one backslash, and the quote opens or closes
            // quoting.
            if (*p == '"') {
                // 2n backslashes and a quote: n backslashes, and the quote opens or closes;
                // 2n + 1: n backslashes and a quote of the word.
                for (size_t i = 0; i < backslashes / 2; ++i) {
                    put('\\');
                }
                if (backslashes % 2 == 1) {
                    put('"');
                    ++p;
                }
            } else {
                // Backslashes not followed by a quote are kept as typed, so C:\dir stays C:\dir.
                for (size_t i = 0; i < backslashes; ++i) {
                    put('\\');
                }
            }
            continue;
        }
        if (*p == '"') {
            // Two quotes inside a quoted stretch: one quote of the word.
            if (quoted && p[1] == '"') {
                // Example: "a""b" gives a"b: the first quote opens quoting, the doubled pair
                // inside gives one quote, and the last quote closes.
                put('"');
                p += 2;
                continue;
            }
            // A lone quote only switches quoting and is not part of the word, so ab"c d" is the
            // one word abc d.
            quoted = !quoted;
            ++p;
            continue;
        }
        put(*p);
        ++p;
    }
    // size must be at least 1 for this zero; readCommandLine passes the size of
    // ProgramOptions::word.
    word[length] = '\0';
    *cursor = p;
    return true;
}

}  // namespace

// Points into the text composed at compile time, which lives for the whole program.
const char* const programUsage = windowsUsage.text;

size_t writeUsage(const UsageLayout& layout, char* out, size_t size) {
    // Composed at run time by the same code that composed the Windows text, so every usage lists
    // its rows in the same way.
    return composeUsage(layout, out, size);
}

CommandLineAction readCommandLine(const char* commandLine, ProgramOptions* options, char* error,
                                  size_t errorSize) {
    // Only these fields are reset. scpiAddress and scpiPort hold a value only once --scpi has been
    // read, and scpi tells whether they do.
    options->serialNumber[0] = '\0';
    options->logPath[0] = '\0';
    options->timebaseOffsetPpm = 0.0;
    options->scpi = false;
    error[0] = '\0';
    CommandLineAction action = CommandLineAction::Run;
    // A null command line reads as an empty one and gives Run with nothing set.
    const char* cursor = commandLine == nullptr ? "" : commandLine;
    // Words are read into options->word, a buffer one byte larger than logPath, so the longest
    // path the checks take arrives uncut.
    char* const word = options->word;
    bool tooLong = false;
    OptionsGiven given{};
    while (nextWord(&cursor, word, sizeof options->word, &tooLong)) {
        // An option of another program, such as --headless, is as unknown here as a misspelt one.
        const OptionRow* row = findOption(word, inWinMain);
        if (row == nullptr) {
            // The quoted word is capped at 200 bytes, so a long word does not fill the error
            // buffer and crowd out the rest of the message.
            std::snprintf(error, errorSize, "unknown option %.200s", word);
            return CommandLineAction::Error;
        }
        // Help returns before the steps below, so nothing after it is read, not even a value.
        if (foldOptionAction(*row, &action)) {
            return action;
        }
        if (!noteOptionGiven(*row, &given)) {
            std::snprintf(error, errorSize, "%s given twice", row->name);
            return CommandLineAction::Error;
        }
        if (row->valueName == nullptr) {
            continue;
        }
        // The value is the next word, whatever it looks like: "--log --serial" takes "--serial" as
        // the log path.
        if (!nextWord(&cursor, word, sizeof options->word, &tooLong)) {
            std::snprintf(error, errorSize, "%s needs a value", row->name);
            return CommandLineAction::Error;
        }
        // A value cut short is one byte longer than any value a check takes (a log path);
        // should a check take it all the same, it is still refused.
        const OptionRefusal* refusal = checkOptionValue(*row, word);
        // Example: a --timebase-offset written as 5000 zeros and a 1 is cut to 4096 zeros. Those
        // parse as 0 and pass the check, and tooLong still refuses the value.
        if (refusal == nullptr && tooLong) {
            refusal = &valueTooLong;
        }
        if (refusal != nullptr) {
            // The Windows wording is used where there is one: a 64-character serial gives
            // "--serial: a serial number has 1 to 63 printable characters and no spaces".
            std::snprintf(
                error, errorSize, "%s: %s", row->name,
                refusal->windowsReason != nullptr ? refusal->windowsReason : refusal->reason);
            return CommandLineAction::Error;
        }
        // The checks keep each value within its field.
        switch (row->id) {
            case OptionId::Serial:
                // strlen + 1 copies the zero as well. checkSerialNumber has kept the length below
                // the field's 64 bytes, as checkLogPath keeps a path below the 4096 bytes of
                // logPath.
                std::memcpy(options->serialNumber, word, std::strlen(word) + 1);
                break;
            case OptionId::Log:
                std::memcpy(options->logPath, word, std::strlen(word) + 1);
                break;
            case OptionId::TimebaseOffset:
                // The check has parsed this value once already, so this parse succeeds and stores
                // a number from -1000 to 1000.
                parseOptionNumber(word, &options->timebaseOffsetPpm);
                break;
            case OptionId::Scpi:
                // The check has already parsed this value, so this call gives true and fills
                // address and port; a second --scpi would have been refused as given twice.
                options->scpi = parseListenAddress(word, options->scpiAddress,
                                                   sizeof options->scpiAddress, &options->scpiPort);
                break;
            // Each row WinMain takes with a value has a case above; a row given inWinMain without
            // a case is refused here instead of being dropped.
            default:
                std::snprintf(error, errorSize, "%s is not kept by this program", row->name);
                return CommandLineAction::Error;
        }
    }
    // Run, unless a --version or --list was met.
    return action;
}
