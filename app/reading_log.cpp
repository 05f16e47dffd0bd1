#include "app/reading_log.h"

#include <cstdio>
#include <cstring>

#include "platform/utf8_text.h"

// The rows' numbers must read the same on every platform: mingw's C++ headers select its
// own C99 printf (msvcrt's may differ, e.g. in %llu on old systems); make sure of it.
#if defined(__MINGW32__) && !__USE_MINGW_ANSI_STDIO
#error "the reading log needs mingw's standard printf (__USE_MINGW_ANSI_STDIO)"
#endif

namespace {

constexpr char header[] = "utc,seconds,count,divider,period_us,frequency_hz,range,status\r\n";
constexpr int rowSize = 256;
// The counter's ticks are microseconds; the dividers (4, powers of ten, 800000, 8000000)
// all divide 10^9, so nine decimals write any period exactly.
constexpr int periodDecimals = 9;

// The user's words for why the file failed; null for a failure no kind names.
const char* reasonFor(LogFileError kind) {
    switch (kind) {
        case LogFileError::FolderMissing:
            return "its folder does not exist";
        case LogFileError::AccessDenied:
            return "access is denied, or it is a folder";
        case LogFileError::ReadOnly:
            return "the disk is read-only";
        case LogFileError::InUse:
            return "another program is using it";
        case LogFileError::DiskFull:
            return "the disk is full";
        case LogFileError::ReaderClosed:
            return "the program reading it has closed it";
        case LogFileError::NoReader:
            return "no program is reading it";
        case LogFileError::NameInvalid:
            return "the name is not valid, or too long";
        case LogFileError::TooManyOpen:
            return "too many files are open";
        case LogFileError::DeviceFailed:
            return "its disk or device failed, or was removed";
        case LogFileError::None:
        case LogFileError::Other:
            break;
    }
    return nullptr;
}

// "Cannot open the log file "<path>": <why>.<after>" (or "Cannot write to …") in `text`,
// or for standard output "Cannot write the log to standard output: <why>.<after>".
void describeFailure(const ReadingLog& log, char* text, size_t size, bool opening,
                     const char* after) {
    const char* verb = opening ? "Cannot open" : "Cannot write to";
    const char* reason = reasonFor(log.file.failure.kind);
    char code[32];
    if (reason == nullptr) {
        std::snprintf(code, sizeof code, "system error %lu",
                      static_cast<unsigned long>(log.file.failure.systemCode));
        reason = code;
    }
    if (std::strcmp(log.path, "-") == 0) {
        std::snprintf(text, size, "Cannot write the log to standard output: %s.%s", reason, after);
    } else {
        std::snprintf(text, size, "%s the log file \"%s\": %s.%s", verb, log.path, reason, after);
    }
}

// The text names the path, which is UTF-8.
void tellUser(HWND window, const char* text) {
    messageBoxUtf8(window, text, logCaption, MB_OK | MB_ICONERROR);
}

void tellNews(HWND window, const char* text) {
    MessageBoxA(window, text, logCaption, MB_OK | MB_ICONINFORMATION);
}

// Puts `bytes` at the queue's end; false, with nothing put, when they do not fit.
bool enqueue(ReadingLog& log, const char* bytes, size_t length) {
    if (length > logQueueSize - log.queueLength) {
        return false;
    }
    const uint32_t end = (log.queueStart + log.queueLength) % logQueueSize;
    const size_t first = length < logQueueSize - end ? length : logQueueSize - end;
    std::memcpy(log.queue + end, bytes, first);
    std::memcpy(log.queue, bytes + first, length - first);
    log.queueLength += static_cast<uint32_t>(length);
    return true;
}

// Writes out what the file takes now of the queue, and flushes a file on a disk. False
// when the file failed; rows it did not take yet stay queued.
bool drain(ReadingLog& log) {
    bool wrote = false;
    while (log.queueLength > 0) {
        const uint32_t toEnd = logQueueSize - log.queueStart;
        const size_t part = log.queueLength < toEnd ? log.queueLength : toEnd;
        size_t written = 0;
        if (!logFileWriteReady(log.file, log.queue + log.queueStart, part, &written)) {
            return false;
        }
        if (written == 0) {
            break;
        }
        wrote = true;
        log.queueStart = static_cast<uint32_t>((log.queueStart + written) % logQueueSize);
        log.queueLength -= static_cast<uint32_t>(written);
        if (written < part) {
            break;
        }
    }
    if (log.queueLength == 0) {
        log.queueStart = 0;
    }
    return !wrote || logFileFlush(log.file);
}

// Queues `bytes` and writes out what the file takes. False when the file failed.
bool writeAll(ReadingLog& log, const char* bytes, size_t length) {
    return drain(log) && enqueue(log, bytes, length) && drain(log);
}

// The start of a log in a file just opened: the header when it is new or empty (or a
// pipe, a terminal), the end of a row cut short when it is one of our own. False when
// the file failed.
bool startFile(ReadingLog& log) {
    // A new or empty file (or a pipe, a terminal) gets the header; standard output too,
    // unless it is a file already holding rows. A row cut short in a file of our own (a
    // full disk, a crash) is ended, so that the next row does not continue it.
    return logFileIsEmpty(log.file) ? writeAll(log, header, sizeof header - 1)
                                    : !logFileEndsInsideRow(log.file) || writeAll(log, "\r\n", 2);
}

// Reported once; the program ends, with a status that says the log is incomplete.
void failLog(ReadingLog& log, HWND window, bool opening) {
    log.failed = 1;
    char text[logPathSize + 256];
    describeFailure(log, text, sizeof text, opening, " The program ends.");
    tellUser(window, text);
    if (window != nullptr) {
        DestroyWindow(window);
    }
}

// A file on a disk that was moved or deleted (a log rotation, a user tidying up) would
// take every later row out of sight: the rows go on in a new file at the path, with
// its header. One cut to nothing gets the header again. False when the log failed.
bool followPath(ReadingLog& log, HWND window) {
    log.placeCheckedTicks = GetTickCount();
    const LogFilePlace place = logFilePlace(log.file, log.path);
    if (place == LogFilePlace::Emptied) {
        if (!writeAll(log, header, sizeof header - 1)) {
            failLog(log, window, false);
            return false;
        }
        return true;
    }
    if (place != LogFilePlace::Moved) {
        return true;
    }
    // What the old file has not taken yet goes to it first: it follows the rows before.
    if (!drain(log)) {
        failLog(log, window, false);
        return false;
    }
    logFileClose(log.file);
    log.queueStart = 0;
    log.queueLength = 0;
    if (!logFileOpenAppend(log.file, log.path)) {
        failLog(log, window, true);
        return false;
    }
    char text[logPathSize + 256];
    std::snprintf(text, sizeof text,
                  "The log file \"%s\" was moved or deleted; the rows go on in a new file "
                  "of that name.",
                  log.path);
    tellNews(window, text);
    if (!startFile(log)) {
        failLog(log, window, false);
        return false;
    }
    return true;
}

// The period count / divider, exactly: "1000", "999.99875".
size_t formatPeriod(char* out, size_t size, uint32_t count, uint32_t divider) {
    int used = std::snprintf(out, size, "%lu", static_cast<unsigned long>(count / divider));
    uint64_t rest = count % divider;
    if (rest == 0 || used < 0) {
        return used < 0 ? 0 : static_cast<size_t>(used);
    }
    size_t length = static_cast<size_t>(used);
    out[length++] = '.';
    for (int digit = 0; digit < periodDecimals && rest != 0 && length + 1 < size; ++digit) {
        rest *= 10;
        out[length++] = static_cast<char>('0' + rest / divider);
        rest %= divider;
    }
    out[length] = '\0';
    return length;
}

// 10^6 / period = 10^6 × divider / count Hz, rounded to the microhertz.
size_t formatFrequency(char* out, size_t size, uint32_t count, uint32_t divider) {
    const uint64_t scaled = 1000000000000ull * divider;
    const uint64_t microHertz = (scaled + count / 2) / count;
    const int used = std::snprintf(out, size, "%llu.%06llu",
                                   static_cast<unsigned long long>(microHertz / 1000000u),
                                   static_cast<unsigned long long>(microHertz % 1000000u));
    return used < 0 ? 0 : static_cast<size_t>(used);
}

// A corrected value (see correctedPeriod) is no exact decimal: written to 15 significant
// digits, which a double holds, at most `maxDecimals` after the point, without trailing
// zeros, as the exact period is.
size_t formatCorrected(char* out, size_t size, double value, int maxDecimals) {
    int integerDigits = 1;
    for (double rest = value; rest >= 10.0 && integerDigits < 15; rest /= 10.0) {
        ++integerDigits;
    }
    const int decimals = 15 - integerDigits < maxDecimals ? 15 - integerDigits : maxDecimals;
    const int used = std::snprintf(out, size, "%.*f", decimals, value);
    if (used < 0 || static_cast<size_t>(used) >= size) {
        return used < 0 ? 0 : size - 1;
    }
    size_t length = static_cast<size_t>(used);
    if (std::strchr(out, '.') != nullptr) {
        while (out[length - 1] == '0') {
            --length;
        }
        if (out[length - 1] == '.') {
            --length;
        }
        out[length] = '\0';
    }
    return length;
}

// One row in `out`: its length, or what snprintf says when it does not fit.
int formatRow(char* out, size_t size, const ReadingLog& log, const SYSTEMTIME& utc,
              const char* countText, int32_t divider, const char* period, const char* frequency,
              int32_t autoRange, const char* status) {
    return std::snprintf(
        out, size, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ,%llu.%03llu,%s,%ld,%s,%s,%s,%s\r\n",
        utc.wYear, utc.wMonth, utc.wDay, utc.wHour, utc.wMinute, utc.wSecond, utc.wMilliseconds,
        static_cast<unsigned long long>(log.elapsedMillis / 1000u),
        static_cast<unsigned long long>(log.elapsedMillis % 1000u), countText,
        static_cast<long>(divider), period, frequency, autoRange == 1 ? "auto" : "fixed", status);
}

// Writes one row; the count, period and frequency are left empty on a status row (no
// gate) and when the count is not a positive number of ticks.
// A "missed" row carries in its count column the number of gates that ended unseen.
// With a time base correction (`offsetPpm`, see correctedPeriod) the period and
// frequency are corrected; the count stays the counter's own.
void writeRow(ReadingLog& log, HWND window, bool gate, int32_t count, int32_t divider,
              int32_t autoRange, const char* status, int32_t missedGates = 0,
              double offsetPpm = 0.0) {
    if (log.file.open == 0 || log.failed != 0) {
        return;
    }
    const DWORD now = GetTickCount();
    log.elapsedMillis += static_cast<DWORD>(now - log.lastTicks);
    log.lastTicks = now;
    SYSTEMTIME utc = {};
    GetSystemTime(&utc);

    char countText[16] = "";
    char period[48] = "";
    char frequency[48] = "";
    if (gate) {
        std::snprintf(countText, sizeof countText, "%ld", static_cast<long>(count));
        if (count > 0 && divider > 0 && offsetPpm != 0.0) {
            const double measured = static_cast<double>(count) / divider;
            formatCorrected(period, sizeof period, correctedPeriod(measured, offsetPpm),
                            periodDecimals);
            // To the microhertz, as the uncorrected column: 10^7 Hz and six decimals are
            // 14 digits, which a double holds.
            std::snprintf(frequency, sizeof frequency, "%.6f",
                          correctedFrequency(1000000.0 / measured, offsetPpm));
        } else if (count > 0 && divider > 0) {
            formatPeriod(period, sizeof period, static_cast<uint32_t>(count),
                         static_cast<uint32_t>(divider));
            formatFrequency(frequency, sizeof frequency, static_cast<uint32_t>(count),
                            static_cast<uint32_t>(divider));
        }
    } else if (missedGates > 0) {
        std::snprintf(countText, sizeof countText, "%ld", static_cast<long>(missedGates));
    }
    char row[rowSize];
    const int length = formatRow(row, sizeof row, log, utc, countText, divider, period, frequency,
                                 autoRange, status);
    log.ticksSinceRow = 0;
    if (length <= 0 || length >= rowSize) {
        return;
    }
    if (!followPath(log, window)) {
        return;
    }
    // Room is made first: what the reader took since the last row goes out.
    if (!drain(log)) {
        failLog(log, window, false);
        return;
    }
    // Rows dropped earlier are counted in a row of their own before the next one, when
    // both fit.
    if (log.droppedRows > 0) {
        char dropped[48];
        std::snprintf(dropped, sizeof dropped, "dropped %lu rows",
                      static_cast<unsigned long>(log.droppedRows));
        char gap[rowSize];
        const int gapLength =
            formatRow(gap, sizeof gap, log, utc, "", divider, "", "", autoRange, dropped);
        if (gapLength <= 0 || gapLength >= rowSize ||
            static_cast<size_t>(gapLength + length) > logQueueSize - log.queueLength) {
            log.droppedRows += 1;
            return;
        }
        enqueue(log, gap, static_cast<size_t>(gapLength));
        log.droppedRows = 0;
    }
    if (!enqueue(log, row, static_cast<size_t>(length))) {
        log.droppedRows += 1;
        if (log.queueFullTold == 0) {
            log.queueFullTold = 1;
            char text[logPathSize + 256];
            std::snprintf(text, sizeof text,
                          "The log \"%s\" is not being read: the rows waiting for its reader "
                          "fill the program's queue. Rows are dropped until it reads again; a "
                          "row says how many.",
                          std::strcmp(log.path, "-") == 0 ? "standard output" : log.path);
            tellUser(window, text);
        }
        return;
    }
    if (!drain(log)) {
        failLog(log, window, false);
    }
}

}  // namespace

bool openReadingLog(ReadingLog& log, const char* path) {
    closeReadingLog(log);
    // In place: the record is too large for a temporary on the stack.
    std::memset(&log, 0, sizeof log);
    std::snprintf(log.path, sizeof log.path, "%s", path);
    if (std::strcmp(path, "-") == 0) {
        if (!logFileStandardOutput(log.file)) {
            tellUser(nullptr,
                     "Cannot write the log to standard output: the program has none. Redirect "
                     "it, or give a file.");
            return false;
        }
    } else if (!logFileOpenAppend(log.file, path)) {
        char text[logPathSize + 256];
        describeFailure(log, text, sizeof text, true, "");
        tellUser(nullptr, text);
        return false;
    }
    if (!startFile(log)) {
        char text[logPathSize + 256];
        describeFailure(log, text, sizeof text, false, "");
        tellUser(nullptr, text);
        closeReadingLog(log);
        return false;
    }
    log.lastTicks = GetTickCount();
    log.placeCheckedTicks = log.lastTicks;
    return true;
}

void closeReadingLog(ReadingLog& log) {
    if (log.file.open != 0 && log.failed == 0 && drain(log) && log.queueLength > 0) {
        uint32_t rows = 0;
        for (uint32_t i = 0; i < log.queueLength; ++i) {
            rows += log.queue[(log.queueStart + i) % logQueueSize] == '\n' ? 1u : 0u;
        }
        char text[logPathSize + 256];
        std::snprintf(text, sizeof text,
                      "The log \"%s\" is not being read: %lu rows waiting for its reader are "
                      "lost.",
                      std::strcmp(log.path, "-") == 0 ? "standard output" : log.path,
                      static_cast<unsigned long>(rows));
        tellUser(nullptr, text);
    }
    logFileClose(log.file);
    log.queueStart = 0;
    log.queueLength = 0;
}

void logReading(ReadingLog& log, HWND window, const Reading& reading, ReadingOccasion occasion) {
    if (log.file.open == 0 || log.failed != 0) {
        return;
    }
    // Rows the reader now takes go out, whether or not a new one comes.
    if (!drain(log)) {
        failLog(log, window, false);
        return;
    }
    // About once a second, the path is looked at even while no row comes (a slow input's
    // gates last up to 40 s): a rotation is noticed and said within about a second.
    if (static_cast<DWORD>(GetTickCount() - log.placeCheckedTicks) >= 1000u &&
        !followPath(log, window)) {
        return;
    }
    const char* status = readingStatusName(reading.status);
    if (occasion == ReadingOccasion::DeviceNews) {
        writeRow(log, window, false, 0, reading.divider, reading.autoRange, status);
        return;
    }
    if (reading.newGate) {
        // Gates that ended unseen between two answers are a gap in the run of gates: said
        // before the gate that follows it, never left to be guessed from the times.
        if (reading.gatesMissed > 0) {
            writeRow(log, window, false, 0, reading.divider, reading.autoRange, "missed",
                     reading.gatesMissed);
        }
        writeRow(log, window, true, reading.periodCount, reading.divider, reading.autoRange, status,
                 0, reading.timebaseOffsetPpm);
        return;
    }
    if (occasion == ReadingOccasion::Tick && log.ticksSinceRow < statusRowTicks) {
        log.ticksSinceRow += 1;
    }
    // A valid reading not yet drawn has had its gate row; its number follows shortly.
    if (reading.numberOnScreen || reading.status == ReadingStatus::Valid ||
        log.ticksSinceRow < statusRowTicks) {
        return;
    }
    writeRow(log, window, false, 0, reading.divider, reading.autoRange, status);
}
