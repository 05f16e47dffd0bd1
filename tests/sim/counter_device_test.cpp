// The simulated counter against the truth of its input, through its bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "core/protocol.h"
#include "sim/counter_device.h"
#include "tests/sim/read_back.h"

namespace {

using sim::CounterDevice;
using sim::FaultKind;
using sim::Scenario;

// Every time handed to the device is in microseconds, so a millisecond is 1000 ticks and a second
// 1000000; the expected counts below are in the same ticks, for example 100 periods at 1 kHz are
// 100000.
constexpr uint64_t ms = 1000;
constexpr uint64_t second = 1000000;

// Only the frequency and the seed are set, and every other field keeps the Scenario's defaults.
// Tests that leave the seed at 1 therefore share the same input phase.
Scenario signalAt(double hz, uint64_t seed = 1) {
    Scenario scenario;
    scenario.frequencyHz = hz;
    scenario.seed = seed;
    return scenario;
}

// The command's bytes and length go to the device with their arrival time. The device answers, if
// at all, only when its link latency has passed after `now`.
void send(CounterDevice& device, const CounterCommand& command, uint64_t now) {
    device.receive(command.bytes, static_cast<size_t>(command.length), now);
}

// Every command of the configuration sequence arrives at the same instant. The new ratio takes
// effect only with the last of them, as ARatioTakesEffectOnlyWithTheLastConfigurationCommand
// shows, so stopping part way leaves the old one.
void configure(CounterDevice& device, int32_t divider, uint64_t now) {
    for (const CounterCommand& command : configurationSequence(divider).commands) {
        send(device, command, now);
    }
}

// The buffer is first sized to what has arrived by `now` and then trimmed to what `read` really
// copied. The result holds exactly the bytes readable at that moment, and they are consumed. It is
// empty when nothing has arrived yet.
std::string drain(CounterDevice& device, uint64_t now) {
    std::string bytes(device.readableBytes(now), '\0');
    bytes.resize(device.read(bytes.data(), bytes.size(), now));
    return bytes;
}

// Sends the program's six queries at `now` and returns what is readable 1 ms later.
std::string queryFrame(CounterDevice& device, uint64_t now) {
    // All queries share one arrival time, so the whole sequence is answered from one snapshot, as
    // OneSequenceIsAnsweredFromOneSnapshot checks.
    for (const CounterCommand& command : querySequence().commands) {
        send(device, command, now);
    }
    // With the default link latency of 1 ms and no line speed set, the whole frame is readable at
    // `now + ms`.
    return drain(device, now + ms);
}

// A frame of the wrong length is reported as a failure and turned into a sentinel of -2s.
// `decodeFrame` is therefore only ever given a buffer of full frame length, and a short answer
// cannot pass for real counts.
FrameCounts decode(const std::string& frame) {
    EXPECT_EQ(frame.size(), static_cast<size_t>(responseFrameLength)) << frame;
    if (frame.size() != static_cast<size_t>(responseFrameLength)) {
        return {-2, -2, -2};
    }
    return decodeFrame(reinterpret_cast<const unsigned char*>(frame.data()));
}

// N periods at `hz` last N / hz seconds, which is N·1e6 / hz ticks of the 1 µs clock. For example,
// 1000 periods at 1234.5 Hz are about 810044.6 ticks.
double truePeriodCount(int32_t divider, double hz) {
    return divider * 1e6 / hz;
}

// `divider` is the number of input periods a gate spans, as the check against `gateInputPeriods`
// confirms.
struct GateCase {
    double hz;
    int32_t divider;
};

std::ostream& operator<<(std::ostream& out, const GateCase& c) {
    return out << c.hz << " Hz, N " << c.divider;
}

class GateLength : public testing::TestWithParam<GateCase> {};

// Whatever the input's phase, the gate is the true length quantised to the clock.
TEST_P(GateLength, PeriodCountIsWithinOneTickOfTheTruth) {
    const GateCase c = GetParam();
    const double truth = truePeriodCount(c.divider, c.hz);
    // Twenty seeds give twenty input phases, and the extra 37 µs per seed also shifts the
    // configuration against the edges. The one-tick bound must hold for each combination.
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        CounterDevice device(signalAt(c.hz, seed));
        // The configuration comes after 10 ms plus a seed-dependent offset. Seed 3, for example,
        // configures at 10111 µs.
        const uint64_t configuredAt = 10 * ms + seed * 37;
        configure(device, c.divider, configuredAt);
        EXPECT_EQ(device.gateInputPeriods(), static_cast<uint64_t>(c.divider));
        // Two gates and the wait for the first edge have certainly passed by then.
        const uint64_t later = configuredAt + static_cast<uint64_t>(2 * truth + 1e6 / c.hz) + 2;
        // The value is read the way the program reads it, through the six answers. It must still
        // lie within one tick of the true gate length.
        const FrameCounts counts = decode(queryFrame(device, later));
        EXPECT_NEAR(counts.periodCount, truth, 1.0) << "seed " << seed;
        // The frame is drained 1 ms after `later`, yet its period count must equal the register at
        // `later` itself. The answers come from the snapshot taken when the queries arrived.
        EXPECT_EQ(static_cast<uint32_t>(counts.periodCount), device.registers(later).periodCount);
    }
}

// The cases run from 0.01 Hz to 10 MHz and from 4 to 8000000 periods. 0.01 Hz with N 4 is a 400 s
// gate (4e8 ticks), and 1 MHz with N 800000 is 0.8 s.
INSTANTIATE_TEST_SUITE_P(Inputs, GateLength,
                         testing::Values(GateCase{1234.5, 1000}, GateCase{10e6, 100000},
                                         GateCase{0.5, 4}, GateCase{3.3, 10},
                                         GateCase{98765.4, 100000}, GateCase{1e6, 800000},
                                         GateCase{0.01, 4}, GateCase{7777777.7, 8000000}));

// At 1234.5 Hz with N 1000, a gate lasts about 810.04 ms, and it starts only at the first edge, up
// to one period (0.81 ms) after the configuration. At 809 ms no gate can have finished yet. By 812
// ms one certainly has.
TEST(CounterDevice, PeriodCountIsZeroUntilTheFirstGateCompletes) {
    CounterDevice device(signalAt(1234.5));
    configure(device, 1000, 0);
    EXPECT_EQ(device.registers(100 * ms).periodCount, 0u);
    EXPECT_EQ(device.registers(809 * ms).periodCount, 0u);
    EXPECT_NE(device.registers(812 * ms).periodCount, 0u);
}

// With N 100 at 1 kHz, each gate is 100 ms, giving 100000 ticks. The reconfiguration at 500 ms to
// N 1000 needs a full second from the next edge. The old count therefore stays readable at 600 ms
// and at 1400 ms, and the new count of 1000000 appears only around 1.5 s.
TEST(CounterDevice, ANewConfigurationKeepsTheLastGateUntilANewOneCompletes) {
    CounterDevice device(signalAt(1000.0));
    configure(device, 100, 0);
    const uint32_t first = device.registers(500 * ms).periodCount;
    EXPECT_NEAR(first, 100000.0, 1.0);
    configure(device, 1000, 500 * ms);
    EXPECT_EQ(device.registers(600 * ms).periodCount, first);
    EXPECT_EQ(device.registers(1400 * ms).periodCount, first);
    EXPECT_NEAR(device.registers(1600 * ms).periodCount, 1000000.0, 1.0);
}

TEST(CounterDevice, GatesRestartAtTheFirstEdgeAfterTheConfiguration) {
    // At 1 Hz the next edge after the configuration at 600 ms is up to a second away. That leaves
    // many 10 ms steps in which to watch the live count run before the first gate starts.
    CounterDevice device(signalAt(1.0));
    const uint64_t configuredAt = 600 * ms;
    configure(device, 4, configuredAt);
    const uint32_t edgesAtConfiguration = device.registers(configuredAt).rangeCount;
    uint64_t t = configuredAt;
    // Until the next edge the live count runs from the configuration itself.
    for (; device.registers(t).rangeCount == edgesAtConfiguration; t += 10 * ms) {
        // Before the first edge, the live count is just the microseconds elapsed since the
        // configuration.
        ASSERT_EQ(device.registers(t).liveCount, t - configuredAt);
    }
    // `t` is the first 10 ms step after the edge, so a gate started at that edge has run for less
    // than 10 ms.
    EXPECT_LT(device.registers(t).liveCount, 10 * ms) << "a gate began at that edge";
    // Four periods at 1 Hz make a 4 s gate. Since `t` lies less than 10 ms after the edge, 3 s
    // later none has finished, and 4 s later the first has.
    EXPECT_EQ(device.registers(t + 3 * second).periodCount, 0u);
    EXPECT_NEAR(device.registers(t + 4 * second).periodCount, 4e6, 1.0);
}

TEST(CounterDevice, RangeCountGrowsWithTheInputEdges) {
    for (double hz : {1234.5, 10e6, 0.01, 3.3}) {
        CounterDevice device(signalAt(hz));
        const uint64_t from = 250 * ms;
        const uint64_t to = from + 3700 * ms;
        const uint32_t grown = device.registers(to).rangeCount - device.registers(from).rangeCount;
        EXPECT_NEAR(grown, hz * 3.7, 1.0) << hz << " Hz";
    }
}

// Each answer carries four hex digits, only 16 bits. The 2e7 edges of 2 s at 10 MHz therefore
// decode correctly only if the frame's two range registers are joined.
TEST(CounterDevice, RangeCountIsReadThroughRegistersThreeAndTwo) {
    CounterDevice device(signalAt(10e6));
    const uint64_t now = 2 * second;
    const FrameCounts counts = decode(queryFrame(device, now));
    EXPECT_NEAR(counts.rangeCount, 2e7, 1.0);
}

TEST(CounterDevice, AStoppedInputLetsTheLiveCountRunPastTheLastGate) {
    // From 3 s on the input has no more edges. The period and range counts must freeze, while the
    // live count, which counts ticks, keeps going.
    Scenario scenario = signalAt(1234.5);
    scenario.stopAtSeconds = 3.0;
    CounterDevice device(scenario);
    configure(device, 1000, 0);
    const sim::CounterRegisters before = device.registers(3 * second);
    // About 810045.6 is the period count for N 1000 at 1234.5 Hz under this scenario. The
    // fault-window tests below expect the same value after their faults.
    EXPECT_NEAR(before.periodCount, 810045.6, 1.0);
    for (uint64_t t = 3 * second; t < 6 * second; t += 50 * ms) {
        const sim::CounterRegisters now = device.registers(t);
        EXPECT_EQ(now.periodCount, before.periodCount);
        EXPECT_EQ(now.rangeCount, before.rangeCount);
    }
    const sim::CounterRegisters stalled = device.registers(6 * second);
    // By 6 s the live count has run about 3 s since the last gate began, far more than the 0.81 s
    // gate length. This is the sign of a stopped input.
    EXPECT_GT(stalled.liveCount, 1.2 * stalled.periodCount);
    EXPECT_EQ(stalled.periodCount, before.periodCount);
    // The same seen through a frame, as the program sees it.
    const FrameCounts counts = decode(queryFrame(device, 6 * second));
    // The frame's counts are signed, so the same comparison is made on the signed values the
    // program decodes.
    EXPECT_GT(counts.liveCount, static_cast<int32_t>(counts.periodCount * 1.2));
}

TEST(CounterDevice, FrequencyChangesAreMeasuredAfterTheFollowingGate) {
    Scenario scenario = signalAt(1000.0);
    // The input runs at 1 kHz, at 4 kHz from 2 s, and at 250 Hz from 4 s. With N 100 the gates
    // last 100 ms, 25 ms and 400 ms, that is 100000, 25000 and 400000 ticks. Each is read once a
    // gate wholly inside its stretch has finished.
    scenario.changes[0] = {2.0, 4000.0};
    scenario.changes[1] = {4.0, 250.0};
    scenario.changeCount = 2;
    CounterDevice device(scenario);
    configure(device, 100, 0);
    EXPECT_NEAR(device.registers(1900 * ms).periodCount, 100000.0, 1.0);
    EXPECT_NEAR(device.registers(3 * second).periodCount, 25000.0, 1.0);
    EXPECT_NEAR(device.registers(5 * second).periodCount, 400000.0, 1.0);
    // Edges: 2 s at 1 kHz, 2 s at 4 kHz, then 1 s at 250 Hz.
    EXPECT_NEAR(device.registers(5 * second).rangeCount, 2000 + 8000 + 250, 1.0);
}

TEST(CounterDevice, RegistersWrapAt32Bits) {
    // Range: 10 MHz for 500 s is 5e9 edges.
    CounterDevice fast(signalAt(10e6));
    // 5e9 edges do not fit in 32 bits. Modulo 2^32 they wrap to 5e9 − 4294967296 = 705032704.
    const double edges = 5e9;
    const uint32_t wrapped = static_cast<uint32_t>(static_cast<uint64_t>(edges));
    // Both values are widened to signed 64 bits before subtracting, so the ±1 tolerance cannot
    // itself wrap around.
    EXPECT_LE(std::llabs(static_cast<long long>(fast.registers(500 * second).rangeCount) -
                         static_cast<long long>(wrapped)),
              1);

    // Live: a stopped input, 5000 s after its last gate began.
    Scenario stopped = signalAt(1000.0);
    // The input stops at 0.5 s, so with N 4 at 1 kHz (4 ms gates) the last gate begins well before
    // 1 s. From there the live count only grows.
    stopped.stopAtSeconds = 0.5;
    CounterDevice idle(stopped);
    configure(idle, 4, 0);
    const uint32_t liveLate = idle.registers(5000 * second).liveCount;
    const uint32_t liveEarly = idle.registers(1 * second).liveCount;
    // 4999 s is 4999000000 ticks, past 2^32, so both sides are compared modulo 2^32. Both wrap to
    // 704032704, and the wrapped difference of the two readings still equals the elapsed time.
    EXPECT_EQ(static_cast<uint32_t>(liveLate - liveEarly), static_cast<uint32_t>(4999 * second));
    // Unwrapped, the live count would be nearly 5000 s of ticks. Being below 4999 s shows it
    // wrapped.
    EXPECT_LT(liveLate, 4999 * second) << "5000 s is past 2^32 µs";

    // Period: 8000000 periods of 1 Hz span 8e12 ticks.
    CounterDevice slow(signalAt(1.0));
    configure(slow, 8000000, 0);
    const uint64_t gate = 8000000ull * second;
    const uint32_t expected = static_cast<uint32_t>(gate);
    // Reading at two gate lengths plus 2 s leaves room for the wait for the first edge, up to 1 s
    // at 1 Hz, and for one whole 8e12-tick gate.
    const uint32_t period = slow.registers(2 * gate + 2 * second).periodCount;
    // The sum is computed in 32 bits, so it lies in 0..2 exactly when the period count is
    // expected−1, expected or expected+1. For example, expected−1 gives 0 rather than a huge
    // negative difference.
    EXPECT_LE(static_cast<uint32_t>(period - expected + 1), 2u);
}

TEST(CounterDevice, OneSequenceIsAnsweredFromOneSnapshot) {
    CounterDevice device(signalAt(1234.5));
    configure(device, 1000, 0);
    const uint64_t first = 2 * second;
    const QuerySequence queries = querySequence();
    // The queries trickle in over 30 ms; all answers still belong to the first moment.
    for (int i = 0; i < queryCommandCount; ++i) {
        // The queries arrive 0, 6, …, 30 ms after `first`, and all are drained at 40 ms.
        send(device, queries.commands[i], first + i * 6 * ms);
    }
    const FrameCounts counts = decode(drain(device, first + 40 * ms));
    const sim::CounterRegisters expected = device.registers(first);
    EXPECT_EQ(static_cast<uint32_t>(counts.liveCount), expected.liveCount);
    EXPECT_EQ(static_cast<uint32_t>(counts.rangeCount), expected.rangeCount);
    EXPECT_EQ(static_cast<uint32_t>(counts.periodCount), expected.periodCount);

    // A query for register 0 again starts the next snapshot.
    const FrameCounts next = decode(queryFrame(device, first + 500 * ms));
    // The second sequence reflects the registers 500 ms later, so the snapshot is retaken and not
    // kept for ever.
    EXPECT_EQ(static_cast<uint32_t>(next.rangeCount),
              device.registers(first + 500 * ms).rangeCount);
}

TEST(CounterDevice, AnswersAreUppercaseAndComeAfterTheLinkLatency) {
    Scenario scenario = signalAt(1000.0);
    // With 2 ms of latency, an answer to a query at 1 s can be read from 1 s + 2000 µs and not one
    // microsecond earlier.
    scenario.linkLatencyMs = 2.0;
    CounterDevice device(scenario);
    configure(device, 100, 0);
    EXPECT_EQ(device.readableBytes(0), 0u) << "configuration commands are not answered";
    // The sixth query is the one for register 7, as the answer's "M07=" prefix shows.
    const CounterCommand query = querySequence().commands[5];
    send(device, query, 1 * second);
    EXPECT_EQ(device.readableBytes(1 * second + 1999), 0u);
    // `nextArrivalMicros` tells when the next byte becomes readable, and UINT64_MAX once nothing
    // more is on its way.
    EXPECT_EQ(device.nextArrivalMicros(1 * second), 1 * second + 2000);
    const std::string answer = drain(device, 1 * second + 2000);
    // An answer is "M0", the register digit, "=", four uppercase hex digits and a carriage return:
    // nine bytes in all.
    ASSERT_EQ(answer.size(), static_cast<size_t>(answerLength));
    EXPECT_EQ(answer.substr(0, 4), "M07=");
    EXPECT_EQ(answer.back(), '\r');
    for (char c : answer.substr(4, 4)) {
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << answer;
    }
    EXPECT_EQ(device.nextArrivalMicros(2 * second), UINT64_MAX);
}

// At a line speed the answers trickle in, one byte per ten bit times, behind each other:
// a frame of six answers at 9600 baud takes 56.25 ms, more than one 50 ms tick.
TEST(CounterDevice, AtALineSpeedAnswersArriveOneByteAfterAnother) {
    Scenario scenario = signalAt(1000.0);
    scenario.baud = 9600;
    CounterDevice device(scenario);
    for (const CounterCommand& query : querySequence().commands) {
        send(device, query, 1 * second);
    }
    const uint64_t start = 1 * second + 1 * ms;  // the link latency
    EXPECT_EQ(device.readableBytes(start), 0u);
    // Ten bits at 9600 baud take 1041.67 µs, so the first byte is readable only from 1042 µs.
    EXPECT_EQ(device.nextArrivalMicros(start), start + 1042);
    EXPECT_EQ(device.readableBytes(start + 1042), 1u);
    // After 49 ms, 49000 / 1041.67 ≈ 47.04 bytes have arrived, so 47 are readable. At 50 ms
    // exactly 48 have.
    EXPECT_EQ(device.readableBytes(start + 49 * ms), 47u);
    EXPECT_EQ(device.readableBytes(start + 50 * ms), 48u);
    // All 54 bytes need 54 × 1041.67 = 56250 µs, so one microsecond earlier the last byte is still
    // missing.
    EXPECT_EQ(device.readableBytes(start + 56249), 53u);
    EXPECT_EQ(device.readableBytes(start + 56250), static_cast<size_t>(responseFrameLength));
    // Partly read, the rest still comes at the line's pace.
    EXPECT_EQ(drain(device, start + 10 * ms).size(), 9u);
    EXPECT_EQ(device.readableBytes(start + 10 * ms), 0u);
    EXPECT_EQ(drain(device, start + 60 * ms).size(), static_cast<size_t>(responseFrameLength - 9));
    // The line is free again: the next answer starts at its own latency.
    send(device, querySequence().commands[0], 2 * second);
    // The new answer again waits the 1 ms latency, then its nine bytes take 9 × 1041.67 = 9375 µs,
    // and the ninth lands exactly at 9375.
    EXPECT_EQ(device.readableBytes(2 * second + 1 * ms + 9374), 8u);
    EXPECT_EQ(device.readableBytes(2 * second + 1 * ms + 9375), static_cast<size_t>(answerLength));
}

TEST(CounterDevice, UnknownCommandsAreIgnoredAndRecorded) {
    CounterDevice device(signalAt(1000.0));
    // Each carriage return ends one command, so the empty piece between the last two counts too.
    // `sizeof bytes - 1` leaves out the string's terminating NUL.
    const char bytes[] = "M09\rhello\rM0200\rM0\r\r";
    device.receive(bytes, sizeof bytes - 1, 0);
    EXPECT_EQ(device.readableBytes(1 * second), 0u);
    // None of the five is a valid command, so no answer is queued and the power-up ratio of 2
    // stays.
    EXPECT_EQ(device.gateInputPeriods(), 2u) << "power-up ratio unchanged";
    const std::vector<std::string> expected = {"M09", "hello", "M0200", "M0", ""};
    EXPECT_EQ(device.receivedCommands(), expected);
}

TEST(CounterDevice, ARatioTakesEffectOnlyWithTheLastConfigurationCommand) {
    CounterDevice device(signalAt(1000.0));
    const ConfigurationSequence sequence = configurationSequence(8000000);
    for (int i = 0; i < configurationCommandCount - 1; ++i) {
        send(device, sequence.commands[i], 0);
    }
    // All commands but the last leave the power-up ratio of 2 in place.
    EXPECT_EQ(device.gateInputPeriods(), 2u);
    send(device, sequence.commands[configurationCommandCount - 1], 0);
    EXPECT_EQ(device.gateInputPeriods(), 8000000u);
    // The divider register does not hold the period count itself: for 8000000 input periods it
    // reads 3999999.
    EXPECT_EQ(device.registers(0).divider, 3999999u);
}

TEST(CounterDevice, CommandsSplitAcrossWritesAreJoined) {
    CounterDevice device(signalAt(1000.0));
    // "M0" and "7\r" are joined into "M07". The trailing "M0" has no carriage return yet, so it is
    // neither recorded nor answered.
    device.receive("M0", 2, 0);
    device.receive("7\rM0", 4, 0);
    EXPECT_EQ(device.receivedCommands(), std::vector<std::string>{"M07"});
    EXPECT_EQ(device.readableBytes(1 * second), static_cast<size_t>(answerLength));
}

TEST(CounterDevice, AHostThatNeverReadsFillsTheLinkAndNoMore) {
    CounterDevice device(signalAt(1000.0));
    const CounterCommand query = querySequence().commands[0];
    // `answers` counts only whole answers that fit in the link buffer. The test then sends 100
    // more queries, one microsecond apart, so the buffer must cap them.
    const size_t answers = CounterDevice::linkBufferBytes / answerLength;
    for (size_t i = 0; i < answers + 100; ++i) {
        send(device, query, i);
    }
    EXPECT_EQ(device.readableBytes(1 * second), answers * answerLength);
    EXPECT_EQ(drain(device, 1 * second).size(), answers * answerLength);
    // Once the buffer has been drained, the link takes answers again.
    send(device, query, 1 * second);
    EXPECT_EQ(device.readableBytes(2 * second), static_cast<size_t>(answerLength));
}

TEST(CounterDevice, ALongRunKeepsTheLatestCommands) {
    CounterDevice device(signalAt(1000.0));
    // Three times the kept count plus five forces the record to be trimmed more than once.
    const size_t total = 3 * CounterDevice::keptCommands + 5;
    for (size_t i = 0; i < total; ++i) {
        const std::string command = "X" + std::to_string(i) + "\r";
        device.receive(command.data(), command.size(), 0);
    }
    const std::vector<std::string>& kept = device.receivedCommands();
    ASSERT_GE(kept.size(), CounterDevice::keptCommands);
    // The record may hold up to twice `keptCommands` between trims, but never fewer than
    // `keptCommands` after a long run.
    EXPECT_LE(kept.size(), 2 * CounterDevice::keptCommands);
    EXPECT_EQ(kept.back(), "X" + std::to_string(total - 1));
    // The first kept entry is exactly `size` commands before the end, so the kept commands are the
    // latest ones with no gap.
    EXPECT_EQ(kept.front(), "X" + std::to_string(total - kept.size()));
}

// A scenario out of range gives some answer, never a crash or a hang.
TEST(CounterDevice, OutlandishScenariosStillAnswer) {
    const double nan = std::nan("");
    // Each scenario holds its own kind of nonsense: NaN, huge or negative frequencies, enormous
    // jitter, a NaN stop, change and fault counts beyond any sensible range, and a NaN latency.
    std::vector<Scenario> scenarios(6);
    scenarios[0].frequencyHz = nan;
    scenarios[1].frequencyHz = 1e300;
    scenarios[2].frequencyHz = -5;
    scenarios[3].jitterPpm = 1e12;
    scenarios[3].stopAtSeconds = nan;
    scenarios[4].changes[0] = {nan, 1e7};
    scenarios[4].changes[1] = {1e30, nan};
    scenarios[4].changeCount = 1000;
    scenarios[5].faults[0] = {FaultKind::Silent, nan, 1e300};
    scenarios[5].faultCount = -3;
    scenarios[5].linkLatencyMs = nan;
    for (const Scenario& scenario : scenarios) {
        CounterDevice device(scenario);
        configure(device, 8000000, 0);
        // 2^62 µs is about 146000 years into a run, which tests the time arithmetic at its far
        // end.
        for (uint64_t t : {uint64_t{0}, 3 * second, uint64_t{1} << 62}) {
            EXPECT_EQ(queryFrame(device, t).size(), static_cast<size_t>(responseFrameLength));
        }
    }
}

TEST(CounterDevice, JitterIsReproducibleAndBounded) {
    Scenario scenario = signalAt(1000.0, 7);
    scenario.jitterPpm = 2000;
    // Each call builds a fresh device, so the two runs share nothing but the scenario. It samples
    // the period count every 100 ms from 1 s to 2.9 s.
    auto periods = [](const Scenario& s) {
        CounterDevice device(s);
        configure(device, 100, 0);
        std::vector<uint32_t> seen;
        for (uint64_t t = 1 * second; t < 3 * second; t += 100 * ms) {
            seen.push_back(device.registers(t).periodCount);
        }
        return seen;
    };
    const std::vector<uint32_t> once = periods(scenario);
    // The same seed must give the same jittered readings.
    EXPECT_EQ(periods(scenario), once);
    // Each edge moves by at most 0.2 % of a period: a gate by at most two such moves.
    for (uint32_t period : once) {
        // 2000 ppm of the 1000 µs period is 2 µs per edge, so a gate can stretch by 4 µs. One more
        // tick of quantisation gives the tolerance of 5.
        EXPECT_NEAR(period, 100000.0, 2 * 2.0 + 1.0);
    }
    Scenario other = scenario;
    other.seed = 8;
    // A different seed must change at least one reading.
    EXPECT_NE(periods(other), once);
}

// --- Drift ----------------------------------------------------------------------------

// A linearly drifting input: f(t) = f0 · (1 + drift · 1e-6 · t / 60 s). The expected values
// come from that formula alone: over a gate the frequency is linear, so its mean is the
// frequency at the gate's middle, and N periods last N / f(middle).
struct DriftCase {
    double hz;
    int32_t divider;
    double ppmPerMinute;
    std::vector<double> atSeconds;  // when the registers are read
};

std::ostream& operator<<(std::ostream& out, const DriftCase& c) {
    return out << c.hz << " Hz, N " << c.divider << ", " << c.ppmPerMinute << " ppm/min";
}

// For example, 1000 Hz drifting 10 ppm a minute runs at 1000 × (1 + 10e-6) = 1000.01 Hz after 60
// s.
double driftedHz(const DriftCase& c, double seconds) {
    return c.hz * (1.0 + c.ppmPerMinute * 1e-6 * seconds / 60.0);
}

class Drift : public testing::TestWithParam<DriftCase> {};

TEST_P(Drift, GatesFollowTheFrequencyAtTheirMiddle) {
    const DriftCase c = GetParam();
    Scenario scenario = signalAt(c.hz, 3);
    scenario.driftPpmPerMinute = c.ppmPerMinute;
    CounterDevice device(scenario);
    configure(device, c.divider, 0);
    for (double at : c.atSeconds) {
        const uint64_t now = static_cast<uint64_t>(at * 1e6);
        const sim::CounterRegisters r = device.registers(now);
        // The running gate began at the edge that ended the last one, `live` ticks ago.
        const double endMicros = static_cast<double>(now) - r.liveCount;
        // The reported gate ended at `endMicros` and lasted `periodCount` ticks, so its middle
        // lies half of that before the end.
        const double middleSeconds = (endMicros - r.periodCount / 2.0) * 1e-6;
        const double expected = c.divider * 1e6 / driftedHz(c, middleSeconds);
        EXPECT_NEAR(r.periodCount, expected, 1.5) << "at " << at << " s";
    }
    // The edges between two times: the integral of the frequency.
    const double t1 = c.atSeconds.front();
    // The integral of f0·(1 + k·t), with k = ppm · 1e-6 / 60, from t1 to t2 is f0·((t2 − t1) +
    // k·(t2² − t1²)/2).
    const double t2 = c.atSeconds.back();
    const double edges =
        c.hz * ((t2 - t1) + c.ppmPerMinute * 1e-6 / 60.0 * (t2 * t2 - t1 * t1) / 2.0);
    // The difference of two 32-bit range counts wraps modulo 2^32, which holds as long as fewer
    // than 2^32 edges fall between the readings.
    const uint32_t grown = device.registers(static_cast<uint64_t>(t2 * 1e6)).rangeCount -
                           device.registers(static_cast<uint64_t>(t1 * 1e6)).rangeCount;
    // The true edge count is reduced modulo 2^32 to match. At 10 MHz over nearly 3000 s there are
    // about 3e10 edges, far past 2^32.
    EXPECT_NEAR(grown, std::fmod(edges, 4294967296.0), 1.0);
}

// The 1 MHz case drifts down 1 % a minute, so at 5700 s it runs at 1e6 × (1 − 0.95) = 50 kHz. The
// last case, with no drift, checks the same arithmetic on a steady input.
INSTANTIATE_TEST_SUITE_P(
    Inputs, Drift,
    testing::Values(DriftCase{1000.0, 1000, 10.0, {1.5, 60.5, 600.25, 3600.5}},
                    DriftCase{12345.678, 10000, -50.0, {2.0, 61.0, 1800.0, 10800.0}},
                    DriftCase{3.3, 4, 1000.0, {5.0, 65.0, 3605.0}},
                    DriftCase{10e6, 8000000, 10000.0, {3.0, 60.0, 3000.0}},
                    DriftCase{1e6, 100000, -10000.0, {1.0, 60.0, 3000.0, 5700.0}},
                    DriftCase{0.5, 4, 0.0, {20.0, 100.0}}));

TEST(CounterDevice, ADriftThatReachesZeroHertzStopsTheInput) {
    // -10000 ppm a minute: 0 Hz after 100 minutes.
    Scenario scenario = signalAt(1000.0);
    // 1 % a minute takes 1000 Hz to zero at 100 minutes, that is at 6000 s.
    scenario.driftPpmPerMinute = -10000;
    CounterDevice device(scenario);
    configure(device, 10, 0);
    const uint64_t zero = 6000 * second;
    const sim::CounterRegisters late = device.registers(zero + 10 * second);
    // The checks run from 6020 s to 7670 s every 330 s. The edge and period counts are frozen, and
    // only the live count advances.
    for (uint64_t t = zero + 20 * second; t <= zero + 2000 * second; t += 330 * second) {
        const sim::CounterRegisters now = device.registers(t);
        EXPECT_EQ(now.rangeCount, late.rangeCount);
        EXPECT_EQ(now.periodCount, late.periodCount);
        EXPECT_GT(now.liveCount, late.liveCount);
    }
    // All the edges there are: the integral of the falling frequency up to 0 Hz.
    EXPECT_NEAR(late.rangeCount, 1000.0 * 6000 / 2, 1.0);
}

TEST(CounterDevice, ADriftAppliesToEveryStretchOfTheInput) {
    Scenario scenario = signalAt(1000.0);
    // The drift factor counts from the start of the run, not from a change. The 4000 Hz stretch is
    // expected at 4000 × (1 + 0.006 × 900 / 60) = 4360 Hz at 900 s, not at 4000 Hz.
    scenario.driftPpmPerMinute = 6000;  // 10 % at 1000 s
    scenario.changes[0] = {500.0, 4000.0};
    scenario.changeCount = 1;
    scenario.stopAtSeconds = 1000.0;
    CounterDevice device(scenario);
    configure(device, 100, 0);
    const DriftCase before{1000.0, 100, 6000, {}};
    const DriftCase after{4000.0, 100, 6000, {}};
    EXPECT_NEAR(device.registers(400 * second).periodCount,
                100 * 1e6 / driftedHz(before, 400 - 0.05), 1.5);
    EXPECT_NEAR(device.registers(900 * second).periodCount,
                100 * 1e6 / driftedHz(after, 900 - 0.0125), 1.5);
    // The input stops at 1000 s, drift or not.
    EXPECT_EQ(device.registers(1001 * second).rangeCount,
              device.registers(1200 * second).rangeCount);
}

TEST(CounterDevice, AnUnusableDriftIsNone) {
    // Neither a NaN nor an infinite drift may change any count. Each must behave exactly like a
    // steady input, even two hours in.
    for (double drift : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        Scenario scenario = signalAt(1234.5);
        scenario.driftPpmPerMinute = drift;
        CounterDevice drifting(scenario);
        CounterDevice steady(signalAt(1234.5));
        configure(drifting, 1000, 0);
        configure(steady, 1000, 0);
        for (uint64_t t : {3 * second, 7200 * second}) {
            EXPECT_EQ(drifting.registers(t).periodCount, steady.registers(t).periodCount);
            EXPECT_EQ(drifting.registers(t).rangeCount, steady.registers(t).rangeCount);
        }
    }
}

// --- Faults ---------------------------------------------------------------------------

Scenario withFault(FaultKind kind, double from, double until) {
    // Each fault scenario uses the 1234.5 Hz input with exactly one fault, whose window is given
    // in seconds.
    Scenario scenario = signalAt(1234.5);
    scenario.faults[0] = {kind, from, until};
    scenario.faultCount = 1;
    return scenario;
}

// Inside the window [1 s, 2 s) the frame is damaged; before and after it is whole.
struct FaultCase {
    FaultKind kind;
    // The name labels each instance both in failure messages and as the test name suffix, so it
    // must be a valid identifier.
    const char* name;
    size_t readableInside;  // bytes readable 1 ms after the queries
};

std::ostream& operator<<(std::ostream& out, const FaultCase& c) {
    return out << c.name;
}

class FaultWindowTest : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultWindowTest, DamagesOnlyFramesInsideItsWindow) {
    const FaultCase c = GetParam();
    CounterDevice device(withFault(c.kind, 1.0, 2.0));
    configure(device, 1000, 0);
    // At 0.9 s the window has not opened, so the frame is whole.
    EXPECT_EQ(queryFrame(device, 900 * ms).size(), static_cast<size_t>(responseFrameLength));
    const std::string inside = queryFrame(device, 1500 * ms);
    EXPECT_EQ(inside.size(), c.readableInside);
    const std::string after = queryFrame(device, 2500 * ms);
    ASSERT_EQ(after.size(), static_cast<size_t>(responseFrameLength));
    // After the window, the period count is back to what a fault-free run gives, so the fault
    // touched only the link and not the counting.
    EXPECT_NEAR(decode(after).periodCount, 810045.6, 1.0);
}

// Inside the window a whole frame is 54 bytes. Stray bytes add 3, a short frame drops 4, an
// endless stream adds 4096 more by the read, and out of step leaves five answers of nine.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FaultWindowTest,
    testing::Values(FaultCase{FaultKind::Unplugged, "Unplugged", 0},
                    FaultCase{FaultKind::Silent, "Silent", 0},
                    FaultCase{FaultKind::MalformedFields, "MalformedFields", 54},
                    FaultCase{FaultKind::StrayBytes, "StrayBytes", 57},
                    FaultCase{FaultKind::ShortFrame, "ShortFrame", 50},
                    FaultCase{FaultKind::EndlessStream, "EndlessStream", 54 + 4096},
                    // The answer to register 7 waits for the next sequence.
                    FaultCase{FaultKind::OutOfStep, "OutOfStep", 45}),
    [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST(CounterDeviceFaults, UnpluggedTakesNothingAndLosesWhatWasOnItsWay) {
    CounterDevice device(withFault(FaultKind::Unplugged, 1.0, 2.0));
    configure(device, 1000, 0);
    for (const CounterCommand& command : querySequence().commands) {
        // The queries arrive 100 µs before the window opens. Their answers, due 1 ms later, fall
        // inside it and are lost.
        send(device, command, 999900);
    }
    EXPECT_FALSE(device.unplugged(999 * ms));
    EXPECT_TRUE(device.unplugged(1 * second));
    // The window is half-open: 1999999 µs is still inside it, and 2 s is already outside.
    EXPECT_TRUE(device.unplugged(1999999));
    EXPECT_FALSE(device.unplugged(2 * second));
    EXPECT_EQ(device.readableBytes(1500 * ms), 0u);
    // Nine configuration commands and six queries were recorded before the window opened.
    EXPECT_EQ(device.receivedCommands().size(), 9u + 6u);
    send(device, querySequence().commands[0], 1500 * ms);
    EXPECT_EQ(device.receivedCommands().size(), 9u + 6u) << "nothing reaches an unplugged device";
    EXPECT_EQ(device.readableBytes(2500 * ms), 0u) << "answers in flight are lost";
}

TEST(CounterDeviceFaults, MalformedFieldsNeverDecode) {
    // With an end of -1 the fault lasts the whole run, as the checks out to 10 s show.
    CounterDevice device(withFault(FaultKind::MalformedFields, 0.0, -1.0));
    configure(device, 1000, 0);
    for (uint64_t t = 1 * second; t < 10 * second; t += 700 * ms) {
        const std::string frame = queryFrame(device, t);
        ASSERT_EQ(frame.size(), static_cast<size_t>(responseFrameLength));
        for (int k = 0; k < queryCommandCount; ++k) {
            // Each answer is nine bytes, and its four hex digits start four bytes in, after
            // "M0x=". A result of -1 means the field does not parse.
            EXPECT_EQ(parseHexField(4, frame.data() + 9 * k + 4), -1) << frame;
        }
    }
}

TEST(CounterDeviceFaults, OutOfStepFramesHaveTheLengthOfAFrameButBeginOneAnswerLate) {
    CounterDevice device(withFault(FaultKind::OutOfStep, 0.0, -1.0));
    configure(device, 1000, 0);
    // The first frame lacks its held-back last answer, so it is 45 bytes long.
    EXPECT_EQ(queryFrame(device, 1 * second).size(), 45u);
    for (uint64_t t = 2 * second; t < 5 * second; t += 700 * ms) {
        const std::string frame = queryFrame(device, t);
        ASSERT_EQ(frame.size(), static_cast<size_t>(responseFrameLength));
        // From then on each frame begins with the register 7 answer held over from the sequence
        // before, so the answer for register 0 comes second.
        EXPECT_EQ(frame.substr(0, 4), "M07=");
        EXPECT_EQ(frame.substr(9, 4), "M00=");
    }
}

TEST(CounterDeviceFaults, AFloodLeavesAFullBufferBehind) {
    CounterDevice device(withFault(FaultKind::Flood, 1.0, 2.0));
    configure(device, 1000, 0);
    // During the flood far more than a frame is readable: over 40000 bytes by 1.5 s.
    EXPECT_GT(device.readableBytes(1500 * ms), 40000u);
    EXPECT_EQ(device.readableBytes(2500 * ms), CounterDevice::linkBufferBytes);
    std::string all(CounterDevice::linkBufferBytes, '\0');
    EXPECT_EQ(device.read(all.data(), all.size(), 2500 * ms), all.size());
    // The flood fills the buffer with repeated "M00=FFFF" answers.
    EXPECT_EQ(all.substr(0, 18), "M00=FFFF\rM00=FFFF\r");
    const std::string frame = queryFrame(device, 3 * second);
    ASSERT_EQ(frame.size(), static_cast<size_t>(responseFrameLength));
    // After the flood has been read away, the next sequence gets a normal frame with the usual
    // period count.
    EXPECT_NEAR(decode(frame).periodCount, 810045.6, 1.0);
}

TEST(CounterDeviceFaults, SilentStillTakesTheConfiguration) {
    CounterDevice device(withFault(FaultKind::Silent, 0.0, -1.0));
    configure(device, 1000, 0);
    // A silent device still takes and applies the configuration. It only sends nothing back.
    EXPECT_EQ(device.gateInputPeriods(), 1000u);
    EXPECT_EQ(queryFrame(device, 1 * second).size(), 0u);
    // Every command is still recorded, just never answered.
    EXPECT_EQ(device.receivedCommands().size(), 9u + 6u);
}

TEST(CounterDeviceFaults, AnEndlessStreamOutrunsAnyDrain) {
    CounterDevice device(withFault(FaultKind::EndlessStream, 1.0, -1.0));
    // The stream starts at 1 s on its own, without any query.
    EXPECT_EQ(device.nextArrivalMicros(0), 1 * second);
    char buffer[128];
    for (int i = 0; i < 1000; ++i) {
        ASSERT_GT(device.readableBytes(1 * second), 0u);
        // Each read at the same instant fills all 128 bytes, and more are still readable
        // afterwards.
        ASSERT_EQ(device.read(buffer, sizeof buffer, 1 * second), sizeof buffer);
    }
    EXPECT_GT(device.readableBytes(1 * second), 128u);
}

TEST(CounterDeviceFaults, AnyBytesFromTheHostAreTakenSafely) {
    CounterDevice device(signalAt(1234.5));
    uint64_t state = 12345;
    auto next = [&state] {
        // A 64-bit linear congruential step, of which the top 31 bits are used. The sequence is
        // fixed by the starting state, so every run feeds the same bytes.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    };
    // Mostly pieces of real commands, glued with arbitrary bytes.
    const char* pieces[] = {"M0", "M00", "M07", "M008", "M020", "M03000", "\r", "ff", "\n"};
    char buffer[256];
    for (uint64_t t = 0; t < 2000; ++t) {
        std::string bytes;
        // Between 0 and 7 pieces go into each write. Zero gives an empty write.
        for (uint32_t i = next() % 8; i > 0; --i) {
            if (next() % 2 == 0) {
                bytes += pieces[next() % (sizeof pieces / sizeof *pieces)];
            } else {
                bytes += static_cast<char>(next());
            }
        }
        device.receive(bytes.data(), bytes.size(), t * ms);
        const size_t readable = device.readableBytes(t * ms);
        // A read must copy what is readable, up to the 256-byte buffer, every millisecond.
        EXPECT_EQ(device.read(buffer, sizeof buffer, t * ms), std::min(readable, sizeof buffer));
    }
    // Whatever ratio the random bytes managed to set, the divider register stays within 24 bits.
    EXPECT_LE(device.registers(2 * second).divider, 0xFFFFFFu);
}

// --- The device log -------------------------------------------------------------------

std::string logOf(void (*drive)(FILE*)) {
    // The log goes to a temporary file, which is removed when it is closed after being read back.
    FILE* log = std::tmpfile();
    drive(log);
    const std::string text = readBack(log);
    std::fclose(log);
    return text;
}

void driveARun(FILE* log) {
    Scenario scenario = signalAt(1234.5);
    scenario.jitterPpm = 50;
    scenario.deviceLog = log;
    // Jitter and a short MalformedFields window from 2.0 to 2.2 s make the run nontrivial. The log
    // must still come out the same each time.
    scenario.faults[0] = {FaultKind::MalformedFields, 2.0, 2.2};
    scenario.faultCount = 1;
    CounterDevice device(scenario);
    // The configuration is sent at 1500 µs, and queries follow every 100 ms up to 2.9 s. The
    // frames themselves are discarded, because only the log is checked.
    configure(device, 1000, 1500);
    for (uint64_t t = 100 * ms; t < 3 * second; t += 100 * ms) {
        queryFrame(device, t);
    }
}

TEST(CounterDeviceLog, RecordsCommandsAndAnswersWithTheirTimes) {
    const std::string text = logOf(driveARun);
    // Times are written in milliseconds with three decimals, so 1500 µs is "1.500". Commands from
    // the host are marked with ">".
    const std::string opening = "1.500 > M024\n1.500 > M02001f3\n1.500 > M0300000\n";
    EXPECT_EQ(text.substr(0, opening.size()), opening);
    // Answers are marked with "<" and logged at the time of the query they answer.
    EXPECT_NE(text.find("\n100.000 > M00\n100.000 < M00="), std::string::npos) << text;
    // Carriage returns are stripped from the logged commands and answers.
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST(CounterDeviceLog, TheSameRunGivesTheSameLog) {
    const std::string first = logOf(driveARun);
    EXPECT_FALSE(first.empty());
    // Two runs of the same scenario must write identical logs, jitter included.
    EXPECT_EQ(logOf(driveARun), first);
}

}  // namespace
