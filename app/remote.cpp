// The remote interface's session: lines in, answers out, against the program's records.
// No socket is touched here (see remote_sockets.cpp).
#include "app/remote.h"

#include <cstdio>
#include <cstring>

#include "app/measurement.h"
#include "app/program.h"
#include "app/statistics_window.h"
#include "core/cycle.h"
#include "core/range.h"
#include "core/statistics.h"

namespace {

// The model word of *IDN?.
constexpr char identityModel[] = "USB-COUNTER";
// The version of SCPI the commands follow, as SYSTem:VERSion? answers it.
constexpr char scpiVersion[] = "1999.0";

// What a reading's verdict means for a query waiting for one: with no counter, a stalled
// input or a stale link none can come until something changes.
bool noReadingCanCome(ReadingStatus status) {
    return status == ReadingStatus::NoDevice || status == ReadingStatus::Stale ||
           status == ReadingStatus::Stalled;
}

// ---- Answers ---------------------------------------------------------------------------------

// The answer's text after the line's answers so far, ";" between them. The line runs
// only while remoteAnswerRoom is free, more than any answer takes.
void answer(RemoteClient& client, const char* text, size_t length) {
    const size_t needed = length + (client.lineAnswered ? 1 : 0);
    if (client.outputLength + needed > remoteOutputMax) {
        return;
    }
    if (client.lineAnswered) {
        client.output[client.outputLength++] = ';';
    }
    std::memcpy(client.output + client.outputLength, text, length);
    client.outputLength += length;
    client.lineAnswered = true;
}

void answerText(RemoteClient& client, const char* text) {
    answer(client, text, std::strlen(text));
}

void answerInteger(RemoteClient& client, long long value) {
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%lld", value);
    answer(client, text, static_cast<size_t>(length));
}

void answerNumber(RemoteClient& client, double value) {
    char text[40];
    answer(client, text, scpiFormatNr3(value, text, sizeof text));
}

void queueError(RemoteClient& client, int32_t code) {
    scpiPushError(client.errors, code);
    client.eventStatus = static_cast<uint8_t>(client.eventStatus | scpiEventBitFor(code));
}

// No number can be given: the "no reading" value, and why in the error queue.
void answerNoReading(RemoteClient& client) {
    answerNumber(client, scpiNoReading);
    queueError(client, scpiDataStale);
}

double valueOf(const RemoteServer& server, RemoteFunction function) {
    return function == RemoteFunction::Period ? server.periodSeconds : server.frequencyHertz;
}

// ---- Commands --------------------------------------------------------------------------------

void answerIdentity(const Program& program, RemoteClient& client) {
    // The serial number is one field: a comma or semicolon in it would split the answer.
    char serial[d2xxSerialNumberSize] = "0";
    const DeviceConnection& connection = program.deviceConnection;
    if (connection.deviceHandle != nullptr && connection.openedSerialNumber[0] != '\0') {
        std::memcpy(serial, connection.openedSerialNumber, sizeof serial);
        serial[sizeof serial - 1] = '\0';
        for (char& c : serial) {
            if (c == ',' || c == ';') {
                c = '_';
            }
        }
    }
    char text[160];
    std::snprintf(text, sizeof text, "pulsemeter,%s,%s,%s", identityModel, serial,
                  PULSEMETER_VERSION);
    answerText(client, text);
}

uint8_t statusByte(const RemoteClient& client) {
    uint8_t status = 0;
    if (client.errors.count > 0) {
        status |= 4;
    }
    if ((client.eventStatus & client.eventEnable) != 0) {
        status |= 32;
    }
    if ((status & client.serviceEnable & 0xBF) != 0) {
        status |= 64;
    }
    return status;
}

// A status register's value: a whole number from 0 to 255.
bool registerValue(const ScpiUnit& unit, uint8_t& value) {
    double number = unit.value;
    if (unit.word == ScpiNumericWord::Minimum || unit.word == ScpiNumericWord::Default) {
        number = 0;
    } else if (unit.word == ScpiNumericWord::Maximum) {
        number = 255;
    }
    if (!(number >= 0 && number <= 255) ||
        number != static_cast<double>(static_cast<int>(number))) {
        return false;
    }
    value = static_cast<uint8_t>(number);
    return true;
}

// A divider the keys reach: 4, 10, 100 ... 100000.
bool fixedDivider(const ScpiUnit& unit, int32_t& divider) {
    if (unit.word == ScpiNumericWord::Minimum) {
        divider = smallestDivider;
        return true;
    }
    if (unit.word == ScpiNumericWord::Maximum) {
        divider = largestRangedDivider;
        return true;
    }
    if (unit.word != ScpiNumericWord::None) {
        return false;
    }
    if (unit.value == smallestDivider) {
        divider = smallestDivider;
        return true;
    }
    for (int32_t candidate = 10; candidate <= largestRangedDivider; candidate *= 10) {
        if (unit.value == candidate) {
            divider = candidate;
            return true;
        }
    }
    return false;
}

// A query that waits for a reading from a gate begun after it, or answers at once that
// none can come.
void startWaiting(Program& program, RemoteClient& client, RemoteFunction function) {
    const RemoteServer& server = program.remote;
    if (program.deviceConnection.deviceHandle == nullptr || noReadingCanCome(server.lastStatus)) {
        answerNoReading(client);
        return;
    }
    client.waiting = true;
    client.waitFor = function;
    client.answersSeen = 0;
    client.gatesSeen = 0;
    client.waitTicks = 0;
}

void statisticsFigures(Program& program, StatisticsFigures& figures) {
    computeStatistics(program.statistics, program.statisticsScratch, figures);
}

void runCommand(Program& program, HWND window, RemoteClient& client, const ScpiUnit& unit) {
    RemoteServer& server = program.remote;
    MeasurementState& state = program.measurementState;
    switch (unit.command) {
        case ScpiCommand::None:
            break;
        case ScpiCommand::Identify:
            answerIdentity(program, client);
            break;
        case ScpiCommand::Reset:
            // The function and range of a fresh start, and the statistics begun again.
            server.function = RemoteFunction::Frequency;
            if (state.autoRange == 0) {
                toggleRangeMode(state);
            }
            clearStatisticsByUser(program.statisticsWindow, program.statistics,
                                  program.statisticsScratch);
            runMeasurementStepAfterKey(program, window);
            break;
        case ScpiCommand::ClearStatus:
            scpiClearErrors(client.errors);
            client.eventStatus = 0;
            break;
        case ScpiCommand::OperationComplete:
            client.eventStatus |= scpiEventOperationComplete;
            break;
        case ScpiCommand::OperationCompleteQuery:
            // Every command is done when the next one runs.
            answerText(client, "1");
            break;
        case ScpiCommand::Wait:
            break;
        case ScpiCommand::EventStatusQuery:
            answerInteger(client, client.eventStatus);
            client.eventStatus = 0;
            break;
        case ScpiCommand::EventEnable:
        case ScpiCommand::ServiceEnable: {
            uint8_t value = 0;
            if (!registerValue(unit, value)) {
                queueError(client, scpiIllegalParameterValue);
            } else if (unit.command == ScpiCommand::EventEnable) {
                client.eventEnable = value;
            } else {
                client.serviceEnable = value;
            }
            break;
        }
        case ScpiCommand::EventEnableQuery:
            answerInteger(client, client.eventEnable);
            break;
        case ScpiCommand::ServiceEnableQuery:
            answerInteger(client, client.serviceEnable);
            break;
        case ScpiCommand::StatusByteQuery:
            answerInteger(client, statusByte(client));
            break;
        case ScpiCommand::SelfTestQuery:
            // Passed while a counter is open and answering.
            answerInteger(client, program.deviceConnection.deviceHandle != nullptr &&
                                          !noReadingCanCome(server.lastStatus)
                                      ? 0
                                      : 1);
            break;
        case ScpiCommand::ErrorQuery: {
            const int32_t code = scpiPopError(client.errors);
            char text[64];
            std::snprintf(text, sizeof text, "%d,\"%s\"", static_cast<int>(code),
                          scpiErrorText(code));
            answerText(client, text);
            break;
        }
        case ScpiCommand::VersionQuery:
            answerText(client, scpiVersion);
            break;
        case ScpiCommand::MeasureFrequency:
        case ScpiCommand::ConfigureFrequency:
            server.function = RemoteFunction::Frequency;
            if (unit.command == ScpiCommand::MeasureFrequency) {
                startWaiting(program, client, server.function);
            }
            break;
        case ScpiCommand::MeasurePeriod:
        case ScpiCommand::ConfigurePeriod:
            server.function = RemoteFunction::Period;
            if (unit.command == ScpiCommand::MeasurePeriod) {
                startWaiting(program, client, server.function);
            }
            break;
        case ScpiCommand::ConfigureQuery:
            answerText(client, server.function == RemoteFunction::Period ? "\"PER\"" : "\"FREQ\"");
            break;
        case ScpiCommand::Read:
            startWaiting(program, client, server.function);
            break;
        case ScpiCommand::Fetch:
            if (server.haveReading) {
                answerNumber(client, valueOf(server, server.function));
            } else {
                answerNoReading(client);
            }
            break;
        case ScpiCommand::Initiate:
            // The counter measures all the time.
            break;
        case ScpiCommand::RangeAuto:
            // As the space key: the mode flips, nothing else.
            if (state.autoRange != (unit.value != 0 ? 1 : 0)) {
                toggleRangeMode(state);
            }
            runMeasurementStepAfterKey(program, window);
            break;
        case ScpiCommand::RangeAutoQuery:
            answerInteger(client, state.autoRange != 0 ? 1 : 0);
            break;
        case ScpiCommand::Divider: {
            int32_t divider = 0;
            if (!fixedDivider(unit, divider)) {
                queueError(client, scpiIllegalParameterValue);
                break;
            }
            setFixedDivider(state, divider);
            runMeasurementStepAfterKey(program, window);
            break;
        }
        case ScpiCommand::DividerQuery:
            answerInteger(client, state.divider);
            break;
        case ScpiCommand::GateTimeQuery:
            if (server.haveReading) {
                answerNumber(client, server.gateSeconds);
            } else {
                answerNoReading(client);
            }
            break;
        case ScpiCommand::AverageAll:
        case ScpiCommand::AveragePeakToPeak:
        case ScpiCommand::AverageAllan: {
            StatisticsFigures figures;
            statisticsFigures(program, figures);
            if (unit.command == ScpiCommand::AverageAll) {
                // One answer of four numbers: mean, standard deviation, minimum, maximum.
                const bool none = figures.gates == 0;
                const double values[4] = {figures.meanFrequencyHertz, figures.deviationHertz,
                                          figures.minimumHertz, figures.maximumHertz};
                char text[4 * 32];
                size_t length = 0;
                for (int i = 0; i < 4; ++i) {
                    if (i > 0) {
                        text[length++] = ',';
                    }
                    length += scpiFormatNr3(none ? scpiNoReading : values[i], text + length,
                                            sizeof text - length);
                }
                answer(client, text, length);
                if (none) {
                    queueError(client, scpiDataStale);
                }
            } else if (unit.command == ScpiCommand::AveragePeakToPeak) {
                if (figures.gates == 0) {
                    answerNoReading(client);
                } else {
                    answerNumber(client, figures.peakToPeakHertz);
                }
            } else if (figures.allanPoints == 0 || figures.allan[0].terms == 0) {
                answerNoReading(client);
            } else {
                answerNumber(client, figures.allan[0].deviation);
            }
            break;
        }
        case ScpiCommand::AverageCount: {
            StatisticsFigures figures;
            statisticsFigures(program, figures);
            answerInteger(client, static_cast<long long>(figures.gates));
            break;
        }
        case ScpiCommand::AverageClear:
            // As the key "c": the window's trend breaks and its figures start again too.
            clearStatisticsByUser(program.statisticsWindow, program.statistics,
                                  program.statisticsScratch);
            break;
    }
}

// ---- Lines -----------------------------------------------------------------------------------

// Where the line being received begins: after the last newline (or the running line).
size_t tailStart(const RemoteClient& client) {
    for (size_t i = client.inputLength; i > 0; --i) {
        if (client.input[i - 1] == '\n') {
            return i;
        }
    }
    return 0;
}

// The next whole line becomes the running one; false when the input holds none.
bool startLine(RemoteClient& client) {
    const void* newline = std::memchr(client.input, '\n', client.inputLength);
    if (newline == nullptr) {
        return false;
    }
    size_t length = static_cast<size_t>(static_cast<const char*>(newline) - client.input);
    if (length > 0 && client.input[length - 1] == '\r') {
        --length;
    }
    client.lineActive = true;
    client.lineLength = length;
    client.lineCursor = 0;
    client.lineAnswered = false;
    client.path = ScpiPath{};
    return true;
}

void endLine(RemoteClient& client) {
    if (client.lineAnswered && client.outputLength < remoteOutputMax) {
        client.output[client.outputLength++] = '\n';
    }
    const void* newline = std::memchr(client.input, '\n', client.inputLength);
    const size_t used =
        newline == nullptr
            ? client.inputLength
            : static_cast<size_t>(static_cast<const char*>(newline) - client.input) + 1;
    std::memmove(client.input, client.input + used, client.inputLength - used);
    client.inputLength -= used;
    client.lineActive = false;
}

// Runs the client's lines while it can; true when it ran a command.
bool runClient(Program& program, HWND window, RemoteClient& client) {
    bool ran = false;
    while (client.open && !client.waiting) {
        if (!client.lineActive && !startLine(client)) {
            break;
        }
        if (remoteOutputMax - client.outputLength < remoteAnswerRoom) {
            break;
        }
        ScpiUnit unit;
        if (!scpiNextUnit(client.input, client.lineLength, client.lineCursor, client.path, unit)) {
            endLine(client);
            ran = true;
            continue;
        }
        ran = true;
        if (unit.error != scpiNoError) {
            queueError(client, unit.error);
            continue;
        }
        runCommand(program, window, client, unit);
    }
    return ran;
}

void finishWait(RemoteClient& client, bool valid, double value) {
    client.waiting = false;
    if (valid) {
        answerNumber(client, value);
    } else {
        answerNoReading(client);
    }
}

}  // namespace

void resetRemote(RemoteServer& server) {
    std::memset(static_cast<void*>(&server), 0, sizeof server);
    server.listener = netNoSocket;
    for (RemoteClient& client : server.clients) {
        client.socket = netNoSocket;
    }
    server.function = RemoteFunction::Frequency;
    server.lastStatus = ReadingStatus::Settling;
}

RemoteClient* remoteAddClient(RemoteServer& server, NetSocket socket, const char* peer) {
    for (RemoteClient& client : server.clients) {
        if (client.open) {
            continue;
        }
        // Only the small parts are set: the buffers are written before they are read.
        client.socket = socket;
        client.open = true;
        client.readBlocked = false;
        client.held = false;
        std::snprintf(client.peer, sizeof client.peer, "%s", peer != nullptr ? peer : "");
        client.inputLength = 0;
        client.discarding = false;
        client.lineActive = false;
        client.waiting = false;
        client.outputLength = 0;
        scpiClearErrors(client.errors);
        client.eventStatus = 0;
        client.eventEnable = 0;
        client.serviceEnable = 0;
        return &client;
    }
    return nullptr;
}

void remoteDropClient(RemoteClient& client) {
    client.open = false;
    client.socket = netNoSocket;
    client.held = false;
    client.waiting = false;
    client.lineActive = false;
    client.inputLength = 0;
    client.outputLength = 0;
}

size_t remoteInputRoom(const RemoteClient& client) {
    return sizeof client.input - client.inputLength;
}

void remoteReceived(Program& program, HWND window, RemoteClient& client, const char* bytes,
                    size_t size) {
    while (size > 0) {
        if (client.discarding) {
            const void* newline = std::memchr(bytes, '\n', size);
            if (newline == nullptr) {
                return;
            }
            const size_t skipped =
                static_cast<size_t>(static_cast<const char*>(newline) - bytes) + 1;
            bytes += skipped;
            size -= skipped;
            client.discarding = false;
            continue;
        }
        const size_t room = remoteInputRoom(client);
        const size_t taken = size < room ? size : room;
        if (taken == 0) {
            // The caller hands no more than there is room for; what does not fit is lost.
            return;
        }
        // Up to a newline at most, so that a line too long is found before its end.
        const void* newline = std::memchr(bytes, '\n', taken);
        const size_t chunk =
            newline == nullptr ? taken
                               : static_cast<size_t>(static_cast<const char*>(newline) - bytes) + 1;
        const size_t start = tailStart(client);
        std::memcpy(client.input + client.inputLength, bytes, chunk);
        client.inputLength += chunk;
        bytes += chunk;
        size -= chunk;
        const bool ended = client.input[client.inputLength - 1] == '\n';
        const size_t lineEnd = ended ? client.inputLength - 1 : client.inputLength;
        const size_t length = lineEnd - start;
        const bool tooLong = length > remoteLineMax &&
                             !(length == remoteLineMax + 1 && client.input[lineEnd - 1] == '\r');
        if (tooLong) {
            client.inputLength = start;
            queueError(client, scpiInputBufferOverrun);
            client.discarding = !ended;
        }
    }
    remoteRunAll(program, window);
}

void remoteRunAll(Program& program, HWND window) {
    RemoteServer& server = program.remote;
    if (server.running) {
        return;
    }
    server.running = true;
    // A command of one client (a range command's step) may free another's waiting query.
    bool ran = true;
    while (ran) {
        ran = false;
        for (RemoteClient& client : server.clients) {
            ran = runClient(program, window, client) || ran;
        }
    }
    server.running = false;
}

void remoteTakeReading(Program& program, HWND window, const Reading& reading,
                       ReadingOccasion occasion) {
    RemoteServer& server = program.remote;
    server.lastStatus = reading.status;
    if (reading.newGate && reading.status == ReadingStatus::Valid) {
        server.haveReading = true;
        server.frequencyHertz = reading.frequencyHertz;
        server.periodSeconds = reading.periodMicros * 1e-6;
        server.gateSeconds = reading.periodMicros * 1e-6 * reading.divider;
    } else if (noReadingCanCome(reading.status)) {
        server.haveReading = false;
    }
    bool freed = false;
    for (RemoteClient& client : server.clients) {
        if (!client.open || !client.waiting) {
            continue;
        }
        if (noReadingCanCome(reading.status)) {
            finishWait(client, false, 0);
            freed = true;
            continue;
        }
        // The answer to a query sent before the query came may still be on its way, so
        // the gates are counted from the third answer on: the second was asked for after
        // the query, and the gate that ran when it was asked may have begun before. The
        // gate after that one began after the query.
        if (reading.answered) {
            ++client.answersSeen;
        }
        if (reading.newGate && client.answersSeen >= 3) {
            client.gatesSeen += 1 + (reading.gatesMissed > 0 ? reading.gatesMissed : 0);
        }
        if (occasion == ReadingOccasion::Tick) {
            ++client.waitTicks;
        }
        if (reading.newGate && reading.status == ReadingStatus::Valid && client.gatesSeen >= 2) {
            finishWait(client, true, valueOf(server, client.waitFor));
            freed = true;
        } else if (client.waitTicks >= remoteWaitTicks) {
            finishWait(client, false, 0);
            freed = true;
        }
    }
    if (freed) {
        remoteRunAll(program, window);
    }
}

void remoteOutputSent(RemoteClient& client, size_t count) {
    if (count > client.outputLength) {
        count = client.outputLength;
    }
    std::memmove(client.output, client.output + count, client.outputLength - count);
    client.outputLength -= count;
}
