// Drives the remote interface's session with arbitrary bytes from two clients, readings
// of every verdict between them and output read in arbitrary amounts, and the parser
// with the whole input as one line. Checks that every command ends, that the buffers
// stay within their bounds, that the error queue does, and that every answer is text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/program.h"
#include "app/remote.h"
#include "core/scpi.h"
#include "tests/fuzz/drawn_checks.h"
#include "testing/fake_platform.h"

using namespace fuzz_checks;

namespace {

// The parser alone: each command read moves the cursor on, and its error is one of
// SCPI's numbers or none.
void parseWhole(const uint8_t* data, size_t size) {
    const char* line = reinterpret_cast<const char*>(data);
    ScpiPath path{};
    size_t cursor = 0;
    ScpiUnit unit;
    for (;;) {
        const size_t before = cursor;
        if (!scpiNextUnit(line, size, cursor, path, unit)) {
            check(cursor >= before, "the cursor never moves back");
            break;
        }
        check(cursor > before && cursor <= size, "every command read moves the cursor on");
        check(unit.error <= 0 && unit.error > -400, "an error is one of SCPI's numbers");
        check((unit.error == 0) == (unit.command != ScpiCommand::None),
              "a command, or the error that stopped it");
        check(path.nodes >= 0 && path.nodes < scpiMaxNodes, "the path within its nodes");
    }
}

void checkClient(const RemoteClient& client) {
    check(client.inputLength <= remoteInputSize, "input within its buffer");
    check(client.outputLength <= remoteOutputMax, "output within its bound");
    check(client.errors.count >= 0 && client.errors.count <= scpiErrorQueueSize,
          "the error queue within its size");
    check(!client.lineActive || client.lineLength <= remoteLineMax, "a line within the limit");
    for (size_t i = 0; i < client.outputLength; ++i) {
        const unsigned char c = static_cast<unsigned char>(client.output[i]);
        check(c == '\n' || (c >= ' ' && c < 0x7f), "answers are text");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    parseWhole(data, size);
    startAfresh(program);
    fake::reset();
    HWND window = fake::testWindow();
    Input input{data, size, 0};
    if ((input.next() & 1) != 0) {
        fake::attachDevice();
    }
    RemoteClient* clients[2] = {remoteAddClient(program.remote, netNoSocket, "a"),
                                remoteAddClient(program.remote, netNoSocket, "b")};
    int steps = 0;
    while (!input.empty() && steps < 2000) {
        ++steps;
        const uint8_t op = input.next();
        RemoteClient& client = *clients[(op >> 7) & 1];
        switch (op % 8) {
            case 0:
            case 1:
            case 2:
            case 3: {
                // Bytes sent: the rest of this op's bytes, as far as there is room.
                size_t length = input.next();
                if (op % 8 == 3) {
                    length = length * 64;
                }
                length = length < input.size - input.at ? length : input.size - input.at;
                const size_t room = remoteInputRoom(client);
                length = length < room ? length : room;
                remoteReceived(program, window, client,
                               reinterpret_cast<const char*>(input.data + input.at), length);
                input.at += length;
                break;
            }
            case 4:
            case 5: {
                Reading reading{};
                const uint8_t kind = input.next();
                reading.status = static_cast<ReadingStatus>(kind % 7);
                reading.answered = (kind & 0x10) != 0;
                reading.newGate = (kind & 0x20) != 0;
                reading.gatesMissed = (kind >> 6) - 1;
                reading.divider = 1000;
                reading.periodCount = static_cast<int32_t>(input.next32());
                reading.periodMicros = reading.periodCount / 1000.0;
                reading.frequencyHertz =
                    reading.periodMicros > 1.0 ? 1e6 / reading.periodMicros : 0;
                remoteTakeReading(program, window, reading,
                                  op % 8 == 4 ? ReadingOccasion::Tick : ReadingOccasion::Key);
                break;
            }
            case 6:
                // The client reads some of its answers.
                remoteOutputSent(client, static_cast<size_t>(input.next()) * 256);
                remoteRunAll(program, window);
                break;
            case 7:
                remoteDropClient(client);
                clients[(op >> 7) & 1] = remoteAddClient(program.remote, netNoSocket, "again");
                check(clients[(op >> 7) & 1] != nullptr, "a slot given up is free again");
                break;
        }
        checkClient(*clients[0]);
        checkClient(*clients[1]);
    }
    return 0;
}
