// The remote interface's session in this process: lines handed in as a socket would hand
// them, readings as handOut would, answers read from the client's output. No socket.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/remote.h"
#include "core/statistics.h"
#include "testing/fake_platform.h"

namespace {

const std::string noReading = "+9.91000000000000E+37";

class Remote : public ::testing::Test {
protected:
    void SetUp() override {
        startAfresh(program);
        fake::reset();
        window = fake::testWindow();
        client = remoteAddClient(program.remote, netNoSocket, "test");
        ASSERT_NE(client, nullptr);
    }

    void attach() {
        fake::attachDevice();
        std::strcpy(program.deviceConnection.openedSerialNumber, "FAKE0001");
        // A counter that has begun to answer.
        take(stepReading(ReadingStatus::Settling, false));
    }

    // Hands the bytes in as the server does: no more than the input has room for.
    void send(const std::string& bytes, RemoteClient* to = nullptr) {
        RemoteClient& c = to != nullptr ? *to : *client;
        size_t offset = 0;
        while (offset < bytes.size()) {
            const size_t room = remoteInputRoom(c);
            ASSERT_GT(room, 0u) << "the input is full";
            const size_t part = std::min(room, bytes.size() - offset);
            remoteReceived(program, window, c, bytes.data() + offset, part);
            offset += part;
        }
    }

    // What the client has been answered since the last look.
    std::string answers(RemoteClient* from = nullptr) {
        RemoteClient& c = from != nullptr ? *from : *client;
        std::string text(c.output, c.outputLength);
        remoteOutputSent(c, c.outputLength);
        remoteRunAll(program, window);
        return text;
    }

    std::string ask(const std::string& line) {
        send(line + "\n");
        return answers();
    }

    static Reading stepReading(ReadingStatus status, bool answered) {
        Reading reading{};
        reading.status = status;
        reading.answered = answered;
        reading.divider = 1000;
        return reading;
    }

    // An answer that hands out a gate of `hertz` (valid unless told otherwise).
    static Reading gate(double hertz, ReadingStatus status = ReadingStatus::Valid,
                        int32_t missed = 0) {
        Reading reading = stepReading(status, true);
        reading.newGate = true;
        reading.gatesMissed = missed;
        reading.periodCount = static_cast<int32_t>(1e6 / hertz * 1000);
        if (status == ReadingStatus::Valid) {
            reading.frequencyHertz = hertz;
            reading.periodMicros = 1e6 / hertz;
        }
        return reading;
    }

    void take(const Reading& reading, ReadingOccasion occasion = ReadingOccasion::Tick) {
        remoteTakeReading(program, window, reading, occasion);
    }

    std::string nextError() { return ask("SYST:ERR?"); }

    HWND window = nullptr;
    RemoteClient* client = nullptr;
};

TEST_F(Remote, QueriesAnsweredAtOnce) {
    attach();
    const struct {
        const char* line;
        const char* answer;
    } cases[] = {
        {"*OPC?", "1\n"},
        {"SYST:VERS?", "1999.0\n"},
        {"CONF?", "\"FREQ\"\n"},
        {"CONF:PER;:CONF?", "\"PER\"\n"},
        // Relative to CONF: no CONF:CONF.
        {"CONF:PER;CONF?;:SYST:ERR?", "-113,\"Undefined header\"\n"},
        {"CONF:FREQ;:CONF?", "\"FREQ\"\n"},
        {"SYST:ERR?", "0,\"No error\"\n"},
        {"FOO;SYST:ERR?;ERR?", "-113,\"Undefined header\";0,\"No error\"\n"},
        {"*OPC?;*OPC?\r", "1;1\n"},
        {"FREQ:RANG:AUTO?", "1\n"},
        {"*TST?", "0\n"},
        {"*ESE?;*SRE?", "0;0\n"},
        // Commands without an answer answer nothing, not even a newline.
        {"INIT;*WAI;*CLS", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ask(c.line), c.answer) << c.line;
    }
    EXPECT_EQ(ask("*IDN?").rfind("pulsemeter,USB-COUNTER,FAKE0001,", 0), 0u);
}

TEST_F(Remote, IdentityWithoutACounterSaysSerialZero) {
    const std::string identity = ask("*idn?");
    EXPECT_EQ(identity.rfind("pulsemeter,USB-COUNTER,0,", 0), 0u) << identity;
    EXPECT_EQ(identity.back(), '\n');
    EXPECT_EQ(ask("*TST?"), "1\n");
}

TEST_F(Remote, StatusBytesFollowTheErrors) {
    attach();
    EXPECT_EQ(ask("*ESE 48;*SRE 32;*ESE?;*SRE?"), "48;32\n");
    EXPECT_EQ(ask("*STB?"), "0\n");
    EXPECT_EQ(ask("FOO"), "");
    // The error queue (4), the enabled event (32), and so the service request (64).
    EXPECT_EQ(ask("*STB?"), "100\n");
    EXPECT_EQ(ask("*ESR?;*ESR?"), "32;0\n");
    EXPECT_EQ(ask("*STB?"), "4\n");
    EXPECT_EQ(ask("*CLS;*STB?"), "0\n");
    EXPECT_EQ(ask("FREQ:DIV 7;*ESR?"), "16\n");
    EXPECT_EQ(ask("*OPC;*ESR?"), "1\n");
    EXPECT_EQ(ask("*ESE 256;*ESE 1.5;*ESE?"), "48\n");
    EXPECT_EQ(nextError(), "-224,\"Illegal parameter value\"\n");
    EXPECT_EQ(nextError(), "-224,\"Illegal parameter value\"\n");
    EXPECT_EQ(nextError(), "-224,\"Illegal parameter value\"\n");
    EXPECT_EQ(nextError(), "0,\"No error\"\n");
}

// The gate that ran when the query came does not count, nor one that the first answers
// after it may show: the answer is the gate that began after the query.
TEST_F(Remote, MeasureAnswersWithAGateBegunAfterTheQuery) {
    attach();
    EXPECT_EQ(ask("MEAS:FREQ?"), "");
    take(gate(1000));  // asked for before the query, perhaps
    take(gate(1001));  // the gate complete when the second answer was asked for
    take(stepReading(ReadingStatus::Valid, true));
    take(gate(1002));  // the gate that ran then: it may have begun before the query
    take(stepReading(ReadingStatus::Valid, false));
    EXPECT_EQ(answers(), "");
    take(gate(1003));
    EXPECT_EQ(answers(), "+1.00300000000000E+03\n");

    // Gates missed by a slow link count: the one shown began after those.
    EXPECT_EQ(ask("MEAS:PER?"), "");
    take(gate(2000));
    take(gate(2001));
    take(gate(2002, ReadingStatus::Valid, 1));
    EXPECT_EQ(answers(), "+4.99500499500500E-04\n");

    // A gate that is no reading is waited past.
    EXPECT_EQ(ask("READ?"), "");
    take(gate(10));
    take(gate(11));
    take(gate(12));
    take(gate(13, ReadingStatus::OutOfBand));
    take(gate(14, ReadingStatus::Settling));
    EXPECT_EQ(answers(), "");
    take(gate(20));
    EXPECT_EQ(answers(), "+5.00000000000000E-02\n");
}

TEST_F(Remote, AWaitingQueryHoldsBackTheRestOfItsLineAndTheLinesAfter) {
    attach();
    send("MEAS:FREQ?;*OPC?\n*OPC?\nCONF?\n");
    EXPECT_EQ(answers(), "");
    for (int i = 0; i < 4; ++i) {
        take(gate(500 + i));
    }
    EXPECT_EQ(answers(), "+5.03000000000000E+02;1\n1\n\"FREQ\"\n");
}

TEST_F(Remote, NoQueryWaitsForEver) {
    // No counter: at once.
    EXPECT_EQ(ask("MEAS:FREQ?"), noReading + "\n");
    EXPECT_EQ(nextError(), "-230,\"Data corrupt or stale\"\n");

    attach();
    // The input stops, the link goes stale, the counter goes: whatever waits is answered.
    for (const ReadingStatus status :
         {ReadingStatus::Stalled, ReadingStatus::Stale, ReadingStatus::NoDevice}) {
        take(stepReading(ReadingStatus::Settling, false));
        EXPECT_EQ(ask("MEAS:PER?"), "");
        take(gate(100));
        take(stepReading(status, false));
        EXPECT_EQ(answers(), noReading + "\n");
        EXPECT_EQ(nextError(), "-230,\"Data corrupt or stale\"\n");
        // While it lasts, a query is answered at once.
        EXPECT_EQ(ask("READ?"), noReading + "\n");
        EXPECT_EQ(nextError(), "-230,\"Data corrupt or stale\"\n");
    }

    // Settling for ever: the limit. Steps after a key are no time.
    take(stepReading(ReadingStatus::Settling, true));
    EXPECT_EQ(ask("MEAS:FREQ?"), "");
    for (int i = 0; i < 3 * remoteWaitTicks; ++i) {
        take(stepReading(ReadingStatus::Settling, true), ReadingOccasion::Key);
    }
    for (int i = 0; i + 1 < remoteWaitTicks; ++i) {
        take(stepReading(ReadingStatus::Settling, i % 2 == 0));
    }
    EXPECT_EQ(answers(), "");
    take(stepReading(ReadingStatus::Settling, false));
    EXPECT_EQ(answers(), noReading + "\n");
    EXPECT_EQ(nextError(), "-230,\"Data corrupt or stale\"\n");

    // A counter that comes back serves again.
    take(stepReading(ReadingStatus::Settling, false));
    EXPECT_EQ(ask("MEAS:FREQ?"), "");
    for (int i = 0; i < 4; ++i) {
        take(gate(42));
    }
    EXPECT_EQ(answers(), "+4.20000000000000E+01\n");
    EXPECT_EQ(nextError(), "0,\"No error\"\n");
}

TEST_F(Remote, FetchAnswersTheLatestValidReadingAtOnce) {
    attach();
    EXPECT_EQ(ask("FETC?"), noReading + "\n");
    EXPECT_EQ(ask("FREQ:GATE:TIME?"), noReading + "\n");
    EXPECT_EQ(nextError(), "-230,\"Data corrupt or stale\"\n");
    EXPECT_EQ(nextError(), "-230,\"Data corrupt or stale\"\n");
    take(gate(250));
    take(gate(260, ReadingStatus::OutOfBand));
    take(stepReading(ReadingStatus::Valid, true));
    EXPECT_EQ(ask("FETC?"), "+2.50000000000000E+02\n");
    // 1000 periods of 4 ms.
    EXPECT_EQ(ask("FREQ:GATE:TIME?"), "+4.00000000000000E+00\n");
    EXPECT_EQ(ask("CONF:PER;:FETC?"), "+4.00000000000000E-03\n");
    // MEASure chooses the function as CONFigure does.
    take(stepReading(ReadingStatus::Settling, true));
    EXPECT_EQ(ask("MEAS:FREQ?"), "");
    for (int i = 0; i < 4; ++i) {
        take(gate(300));
    }
    EXPECT_EQ(answers(), "+3.00000000000000E+02\n");
    EXPECT_EQ(ask("FETC?"), "+3.00000000000000E+02\n");
    // A stale link: the reading is no longer the signal's.
    take(stepReading(ReadingStatus::Stale, false));
    EXPECT_EQ(ask("FETC?"), noReading + "\n");
    EXPECT_EQ(nextError(), "-230,\"Data corrupt or stale\"\n");
}

TEST_F(Remote, RangeCommandsActAsTheKeysDoAndRunAStep) {
    attach();
    MeasurementState& state = program.measurementState;
    const size_t writesBefore = fake::state.writes.size();
    EXPECT_EQ(ask("FREQ:RANG:AUTO OFF;AUTO?"), "0\n");
    EXPECT_EQ(state.autoRange, 0);
    // The step after the command configured the counter, as after a key.
    EXPECT_GT(fake::state.writes.size(), writesBefore);

    const struct {
        const char* line;
        int32_t divider;
        const char* error;
    } cases[] = {
        {"FREQ:DIV 1000", 1000, "0,\"No error\"\n"},
        {"SENS:FREQ:DIV 4", 4, "0,\"No error\"\n"},
        {"FREQ:DIV 1E5", 100000, "0,\"No error\"\n"},
        {"FREQ:DIV MIN", 4, "0,\"No error\"\n"},
        {"FREQ:DIV MAX", 100000, "0,\"No error\"\n"},
        {"FREQ:DIV 10", 10, "0,\"No error\"\n"},
        // Only the dividers the keys reach.
        {"FREQ:DIV 1001", 10, "-224,\"Illegal parameter value\"\n"},
        {"FREQ:DIV 1000000", 10, "-224,\"Illegal parameter value\"\n"},
        {"FREQ:DIV 8000000", 10, "-224,\"Illegal parameter value\"\n"},
        {"FREQ:DIV 0", 10, "-224,\"Illegal parameter value\"\n"},
        {"FREQ:DIV -10", 10, "-224,\"Illegal parameter value\"\n"},
        {"FREQ:DIV 10.5", 10, "-224,\"Illegal parameter value\"\n"},
        {"FREQ:DIV DEF", 10, "-224,\"Illegal parameter value\"\n"},
        {"FREQ:DIV", 10, "-109,\"Missing parameter\"\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ask(c.line), "") << c.line;
        EXPECT_EQ(state.divider, c.divider) << c.line;
        EXPECT_EQ(ask("FREQ:DIV?"), std::to_string(c.divider) + "\n") << c.line;
        EXPECT_EQ(nextError(), c.error) << c.line;
    }

    // A key shows in the next query, and a divider asked for in automatic range fixes it.
    applyRangeCommand(state, ' ');
    EXPECT_EQ(ask("FREQ:RANG:AUTO?"), "1\n");
    EXPECT_EQ(ask("FREQ:DIV 100;RANG:AUTO?;:FREQ:DIV?"), "0;100\n");
    EXPECT_EQ(state.cycleState, CycleState::Drain);

    // *RST: automatic range, the statistics begun again, frequency the function.
    ASSERT_TRUE(addGateCount(program.statistics, 1000000, 1000, 0));
    EXPECT_EQ(ask("CONF:PER;*RST;:FREQ:RANG:AUTO?;:CONF?;:CALC:AVER:COUN?"), "1;\"FREQ\";0\n");
}

TEST_F(Remote, StatisticsQueries) {
    attach();
    EXPECT_EQ(ask("CALC:AVER:COUN?"), "0\n");
    EXPECT_EQ(ask("CALC:AVER:ALL?"),
              noReading + "," + noReading + "," + noReading + "," + noReading + "\n");
    EXPECT_EQ(ask("CALC:AVER:PTP?;ADEV?"), noReading + ";" + noReading + "\n");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(nextError(), "-230,\"Data corrupt or stale\"\n");
    }
    // 1000 periods in 1 s, 0.8 s, 1 s, 0.8 s: 1000 Hz and 1250 Hz.
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(addGateCount(program.statistics, i % 2 == 0 ? 1000000 : 800000, 1000, 0));
    }
    EXPECT_EQ(ask("CALC:AVER:COUN:CURR?"), "8\n");
    StatisticsFigures figures;
    computeStatistics(program.statistics, program.statisticsScratch, figures);
    char expected[200];
    char mean[32], deviation[32], minimum[32], maximum[32];
    scpiFormatNr3(figures.meanFrequencyHertz, mean, sizeof mean);
    scpiFormatNr3(figures.deviationHertz, deviation, sizeof deviation);
    scpiFormatNr3(figures.minimumHertz, minimum, sizeof minimum);
    scpiFormatNr3(figures.maximumHertz, maximum, sizeof maximum);
    std::snprintf(expected, sizeof expected, "%s,%s,%s,%s\n", mean, deviation, minimum, maximum);
    EXPECT_EQ(ask("CALC:AVER:ALL?"), expected);
    EXPECT_EQ(std::string(minimum), "+1.00000000000000E+03");
    EXPECT_EQ(std::string(maximum), "+1.25000000000000E+03");
    EXPECT_EQ(ask("CALC:AVER:PTP?"), "+2.50000000000000E+02\n");
    char allan[32];
    ASSERT_GT(figures.allanPoints, 0);
    scpiFormatNr3(figures.allan[0].deviation, allan, sizeof allan);
    EXPECT_EQ(ask("CALC:AVER:ADEV?"), std::string(allan) + "\n");
    EXPECT_EQ(ask("CALC:AVER:CLE;COUN?"), "0\n");
    EXPECT_EQ(nextError(), "0,\"No error\"\n");
}

TEST_F(Remote, ALineTooLongIsDroppedUpToItsNewline) {
    // The longest line, with "\n" or "\r\n".
    std::string longest = "*OPC?";
    longest.resize(remoteLineMax, ' ');
    EXPECT_EQ(ask(longest), "1\n");
    EXPECT_EQ(ask(longest + "\r"), "1\n");
    // One byte more.
    EXPECT_EQ(ask(longest + " "), "");
    EXPECT_EQ(ask(longest + " \r"), "");
    EXPECT_EQ(nextError(), "-363,\"Input buffer overrun\"\n");
    EXPECT_EQ(nextError(), "-363,\"Input buffer overrun\"\n");
    EXPECT_EQ(nextError(), "0,\"No error\"\n");

    // A megabyte without a newline: one overrun, then the line after it runs.
    send("*OPC?\n");
    send(std::string(1 << 20, 'A'));
    EXPECT_EQ(answers(), "1\n");
    send("\n*IDN");
    send("?;*OPC?\n");
    const std::string identity = answers();
    EXPECT_EQ(identity.rfind("pulsemeter,", 0), 0u);
    EXPECT_EQ(identity.substr(identity.size() - 3), ";1\n");
    EXPECT_EQ(nextError(), "-363,\"Input buffer overrun\"\n");
    EXPECT_EQ(nextError(), "0,\"No error\"\n");
}

TEST_F(Remote, BinaryNoiseGetsErrorsAndTheClientIsServedAfter) {
    std::mt19937 random(22);
    std::string noise;
    for (int i = 0; i < 200000; ++i) {
        noise += static_cast<char>(random() & 0xFF);
    }
    // Whatever the noise asked, the client is still served: a line of its own after it.
    send(noise);
    answers();
    send("\n");
    answers();
    EXPECT_EQ(ask("*CLS;*ESR?;SYST:ERR?"), "0;0,\"No error\"\n");
}

TEST_F(Remote, TheErrorQueueOverflows) {
    for (int i = 0; i < scpiErrorQueueSize + 4; ++i) {
        send("FOO\n");
    }
    for (int i = 0; i + 1 < scpiErrorQueueSize; ++i) {
        EXPECT_EQ(nextError(), "-113,\"Undefined header\"\n");
    }
    EXPECT_EQ(nextError(), "-350,\"Queue overflow\"\n");
    EXPECT_EQ(nextError(), "0,\"No error\"\n");
}

// A client that does not read: its lines stop while the output has no room, and run on
// when it reads.
TEST_F(Remote, OutputIsBounded) {
    std::string lines;
    for (int i = 0; i < 400; ++i) {
        lines += "*IDN?;*IDN?\n";
    }
    for (int round = 0; round < 10; ++round) {
        const size_t room = remoteInputRoom(*client);
        if (room == 0) {
            break;
        }
        remoteReceived(program, window, *client, lines.data(), std::min(room, lines.size()));
    }
    EXPECT_LE(client->outputLength, remoteOutputMax);
    EXPECT_GT(client->outputLength, remoteOutputMax - remoteAnswerRoom);
    EXPECT_GT(client->inputLength, 0u);
    // Read: the lines run on (a line's answers may go out in two parts).
    EXPECT_EQ(answers().rfind("pulsemeter,", 0), 0u);
    EXPECT_GT(client->outputLength, 0u);
}

TEST_F(Remote, EightClientsEachWithItsOwnQueue) {
    std::vector<RemoteClient*> clients = {client};
    for (int i = 1; i < remoteClientsMax; ++i) {
        clients.push_back(remoteAddClient(program.remote, netNoSocket, "more"));
        ASSERT_NE(clients.back(), nullptr);
    }
    EXPECT_EQ(remoteAddClient(program.remote, netNoSocket, "one too many"), nullptr);
    send("FOO\n", clients[3]);
    for (size_t i = 0; i < clients.size(); ++i) {
        send("SYST:ERR?\n", clients[i]);
        EXPECT_EQ(answers(clients[i]), i == 3 ? "-113,\"Undefined header\"\n" : "0,\"No error\"\n");
    }
    // A slot given up is taken again, fresh.
    send("FOO\n", clients[5]);
    remoteDropClient(*clients[5]);
    RemoteClient* again = remoteAddClient(program.remote, netNoSocket, "again");
    ASSERT_EQ(again, clients[5]);
    send("SYST:ERR?\n", again);
    EXPECT_EQ(answers(again), "0,\"No error\"\n");
}

// A key's step is no time, but its answer is an answer like any other.
TEST_F(Remote, TheReadingOfAKeysStepAnswersToo) {
    attach();
    RemoteClient* other = remoteAddClient(program.remote, netNoSocket, "other");
    send("MEAS:FREQ?;*OPC?\n", other);
    for (int i = 0; i < 3; ++i) {
        take(gate(77));
    }
    EXPECT_EQ(answers(other), "");
    remoteTakeReading(program, window, gate(78), ReadingOccasion::Key);
    EXPECT_EQ(answers(other), "+7.80000000000000E+01;1\n");
}

}  // namespace
