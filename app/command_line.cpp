#include "app/command_line.h"

#include <cstdio>
#include <cstring>

const char programUsage[] =
    "usage: pulsemeter [OPTION]...\n"
    "\n"
    "  --serial SN     the counter of USB serial number SN (without it: the first found)\n"
    "  --log FILE      append a CSV row for every measurement to FILE\n"
    "                  (- : standard output, when it is redirected)\n"
    "  --list          list the counters attached\n"
    "  --version       the program's version\n"
    "  --help          this text\n"
    "\n"
    "A counter asked for that is not there is waited for.";

namespace {

// The longest word taken: a log path and a little more.
constexpr size_t wordSize = logPathSize + 1;

// The next word of `*cursor` into `word`, by the rules Windows programs split their
// command line with. False at the end of the line; `tooLong` when the word did not fit.
bool nextWord(const char** cursor, char* word, size_t size, bool* tooLong) {
    const char* p = *cursor;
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
        if (length + 1 < size) {
            word[length++] = c;
        } else {
            *tooLong = true;
        }
    };
    while (*p != '\0' && (quoted || (*p != ' ' && *p != '\t'))) {
        if (*p == '\\') {
            size_t backslashes = 0;
            while (*p == '\\') {
                ++backslashes;
                ++p;
            }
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
                for (size_t i = 0; i < backslashes; ++i) {
                    put('\\');
                }
            }
            continue;
        }
        if (*p == '"') {
            // Two quotes inside a quoted stretch: one quote of the word.
            if (quoted && p[1] == '"') {
                put('"');
                p += 2;
                continue;
            }
            quoted = !quoted;
            ++p;
            continue;
        }
        put(*p);
        ++p;
    }
    word[length] = '\0';
    *cursor = p;
    return true;
}

bool printableSerialNumber(const char* value) {
    const size_t length = std::strlen(value);
    if (length == 0 || length >= static_cast<size_t>(d2xxSerialNumberSize)) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (c <= ' ' || c >= 0x7f) {
            return false;
        }
    }
    return true;
}

}  // namespace

CommandLineAction readCommandLine(const char* commandLine, ProgramOptions* options, char* error,
                                  size_t errorSize) {
    options->serialNumber[0] = '\0';
    options->logPath[0] = '\0';
    error[0] = '\0';
    CommandLineAction action = CommandLineAction::Run;
    const char* cursor = commandLine == nullptr ? "" : commandLine;
    static char word[wordSize];
    static char value[wordSize];
    bool tooLong = false;
    while (nextWord(&cursor, word, sizeof word, &tooLong)) {
        if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0 ||
            std::strcmp(word, "/?") == 0) {
            return CommandLineAction::Help;
        }
        if (std::strcmp(word, "--version") == 0 || std::strcmp(word, "--list") == 0) {
            if (action == CommandLineAction::Run) {
                action = word[2] == 'v' ? CommandLineAction::Version : CommandLineAction::List;
            }
            continue;
        }
        const bool serial = std::strcmp(word, "--serial") == 0;
        const bool log = std::strcmp(word, "--log") == 0;
        if (!serial && !log) {
            std::snprintf(error, errorSize, "unknown option %.200s", word);
            return CommandLineAction::Error;
        }
        if (!nextWord(&cursor, value, sizeof value, &tooLong)) {
            std::snprintf(error, errorSize, "%s needs a value", word);
            return CommandLineAction::Error;
        }
        if (serial) {
            if (tooLong || !printableSerialNumber(value)) {
                std::snprintf(error, errorSize,
                              "--serial: a serial number has 1 to 63 printable characters and "
                              "no spaces");
                return CommandLineAction::Error;
            }
            std::memcpy(options->serialNumber, value, std::strlen(value) + 1);
        } else {
            // The word may hold one byte more than the path keeps: that is too long too.
            tooLong = tooLong || std::strlen(value) >= sizeof options->logPath;
            if (tooLong || value[0] == '\0') {
                std::snprintf(error, errorSize, "--log: the path is %s",
                              tooLong ? "too long" : "empty");
                return CommandLineAction::Error;
            }
            std::memcpy(options->logPath, value, std::strlen(value) + 1);
        }
    }
    return action;
}
