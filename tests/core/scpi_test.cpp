#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/scpi.h"

namespace {

struct Parsed {
    ScpiCommand command;
    int32_t error;
    double value;
    ScpiNumericWord word;
};

std::vector<Parsed> parse(const std::string& line) {
    std::vector<Parsed> units;
    ScpiPath path{};
    size_t cursor = 0;
    ScpiUnit unit;
    while (scpiNextUnit(line.data(), line.size(), cursor, path, unit)) {
        units.push_back({unit.command, unit.error, unit.value, unit.word});
        if (units.size() > line.size() + 1) {
            ADD_FAILURE() << "more commands than characters in " << line;
            break;
        }
    }
    return units;
}

// One expected command: its command (None for an error) with its error and value.
struct Expected {
    ScpiCommand command;
    int32_t error = scpiNoError;
    double value = 0;
    ScpiNumericWord word = ScpiNumericWord::None;
};

Expected error(int32_t code) {
    return {ScpiCommand::None, code};
}

void expectUnits(const std::string& line, const std::vector<Expected>& expected) {
    const std::vector<Parsed> units = parse(line);
    ASSERT_EQ(units.size(), expected.size()) << line;
    for (size_t i = 0; i < units.size(); ++i) {
        EXPECT_EQ(units[i].command, expected[i].command) << line << " #" << i;
        EXPECT_EQ(units[i].error, expected[i].error) << line << " #" << i;
        EXPECT_EQ(units[i].value, expected[i].value) << line << " #" << i;
        EXPECT_EQ(units[i].word, expected[i].word) << line << " #" << i;
    }
}

TEST(Scpi, HeadersInShortOrLongFormAnyCaseWithOptionalNodes) {
    using C = ScpiCommand;
    const struct {
        const char* line;
        std::vector<Expected> units;
    } cases[] = {
        {"*IDN?", {{C::Identify}}},
        {"*idn?", {{C::Identify}}},
        {"MEAS:FREQ?", {{C::MeasureFrequency}}},
        {"measure:frequency?", {{C::MeasureFrequency}}},
        {"MeAsUrE:fReQ?", {{C::MeasureFrequency}}},
        {":MEAS:PER?", {{C::MeasurePeriod}}},
        // Neither the short form nor the long one.
        {"MEASU:FREQ?", {error(scpiUndefinedHeader)}},
        {"MEA:FREQ?", {error(scpiUndefinedHeader)}},
        {"SYST:ERR?", {{C::ErrorQuery}}},
        {"SYST:ERR:NEXT?", {{C::ErrorQuery}}},
        {"system:error:next?", {{C::ErrorQuery}}},
        {"SYST:VERS?", {{C::VersionQuery}}},
        {"FREQ:RANG:AUTO?", {{C::RangeAutoQuery}}},
        {"SENS:FREQ:RANG:AUTO?", {{C::RangeAutoQuery}}},
        {"sense:frequency:range:auto?", {{C::RangeAutoQuery}}},
        {"FREQ:GATE:TIME?", {{C::GateTimeQuery}}},
        {"INIT", {{C::Initiate}}},
        {"INIT:IMM", {{C::Initiate}}},
        {"initiate:immediate", {{C::Initiate}}},
        {"CALC:AVER:COUN?", {{C::AverageCount}}},
        {"CALC:AVER:COUN:CURR?", {{C::AverageCount}}},
        {"CALC:AVER:ALL?", {{C::AverageAll}}},
        {"CALC:AVER:PTP?", {{C::AveragePeakToPeak}}},
        {"CALC:AVER:ADEV?", {{C::AverageAllan}}},
        {"CALC:AVER:CLE", {{C::AverageClear}}},
        {"CONF?", {{C::ConfigureQuery}}},
        {"CONF:PER", {{C::ConfigurePeriod}}},
        {"READ?", {{C::Read}}},
        {"FETC?", {{C::Fetch}}},
        {"fetch?", {{C::Fetch}}},
        // A query's form is not its command's, and the reverse.
        {"*IDN", {error(scpiUndefinedHeader)}},
        {"MEAS:FREQ", {error(scpiUndefinedHeader)}},
        {"CALC:AVER:CLE?", {error(scpiUndefinedHeader)}},
        // An optional node is no node of its own.
        {"SENS?", {error(scpiUndefinedHeader)}},
        {"SYST:NEXT?", {error(scpiUndefinedHeader)}},
        // More nodes than a path holds; a longer mnemonic than any.
        {"A:B:C:D:E:F:G:H:I?", {error(scpiUndefinedHeader)}},
        {"MEASUREMENTSXX:FREQ?", {error(scpiUndefinedHeader)}},
    };
    for (const auto& c : cases) {
        expectUnits(c.line, c.units);
    }
}

TEST(Scpi, CommandsAfterASemicolonContinueFromThePath) {
    using C = ScpiCommand;
    const struct {
        const char* line;
        std::vector<Expected> units;
    } cases[] = {
        {"MEAS:FREQ?;PER?", {{C::MeasureFrequency}, {C::MeasurePeriod}}},
        {"MEAS:FREQ?;:CONF?", {{C::MeasureFrequency}, {C::ConfigureQuery}}},
        // Relative to MEAS: there is no MEAS:CONF.
        {"MEAS:FREQ?;CONF?", {{C::MeasureFrequency}, error(scpiUndefinedHeader)}},
        // A common command leaves the path as it was.
        {"MEAS:FREQ?;*IDN?;PER?", {{C::MeasureFrequency}, {C::Identify}, {C::MeasurePeriod}}},
        {"SENS:FREQ:DIV 1000;DIV?", {{C::Divider, 0, 1000}, {C::DividerQuery}}},
        {"FREQ:RANG:AUTO ON;AUTO?", {{C::RangeAuto, 0, 1}, {C::RangeAutoQuery}}},
        {"CALC:AVER:CLE;COUN?;ALL?", {{C::AverageClear}, {C::AverageCount}, {C::AverageAll}}},
        // After an error the path is the root again.
        {"FREQ:DIV 10;FOO;DIV?",
         {{C::Divider, 0, 10}, error(scpiUndefinedHeader), error(scpiUndefinedHeader)}},
        {"FOO;*IDN?", {error(scpiUndefinedHeader), {C::Identify}}},
        // Empty commands and spaces around them are passed over.
        {"", {}},
        {"   ", {}},
        {" ; ;; ", {}},
        {"*IDN? ; *OPC? ;", {{C::Identify}, {C::OperationCompleteQuery}}},
        {"\t*CLS\t", {{C::ClearStatus}}},
    };
    for (const auto& c : cases) {
        expectUnits(c.line, c.units);
    }
}

TEST(Scpi, ParametersAreCheckedByKind) {
    using C = ScpiCommand;
    using W = ScpiNumericWord;
    const struct {
        const char* line;
        std::vector<Expected> units;
    } cases[] = {
        {"FREQ:DIV 1000", {{C::Divider, 0, 1000}}},
        {"FREQ:DIV\t100", {{C::Divider, 0, 100}}},
        {"FREQ:DIV 1E3", {{C::Divider, 0, 1000}}},
        {"FREQ:DIV +1.0e+03", {{C::Divider, 0, 1000}}},
        {"FREQ:DIV 10000.000", {{C::Divider, 0, 10000}}},
        {"FREQ:DIV .5", {{C::Divider, 0, 0.5}}},
        {"FREQ:DIV -4", {{C::Divider, 0, -4}}},
        {"FREQ:DIV 4.", {{C::Divider, 0, 4}}},
        {"FREQ:DIV MIN", {{C::Divider, 0, 0, W::Minimum}}},
        {"FREQ:DIV maximum", {{C::Divider, 0, 0, W::Maximum}}},
        {"FREQ:DIV DEF", {{C::Divider, 0, 0, W::Default}}},
        {"FREQ:DIV", {error(scpiMissingParameter)}},
        {"FREQ:DIV   ", {error(scpiMissingParameter)}},
        {"FREQ:DIV 1,2", {error(scpiParameterNotAllowed)}},
        {"*IDN? 5", {error(scpiParameterNotAllowed)}},
        {"*RST ON", {error(scpiParameterNotAllowed)}},
        {"FREQ:DIV ABC", {error(scpiIllegalParameterValue)}},
        {"FREQ:DIV 1.2.3", {error(scpiNumericDataError)}},
        {"FREQ:DIV 1e", {error(scpiNumericDataError)}},
        {"FREQ:DIV 10 HZ", {error(scpiNumericDataError)}},
        {"FREQ:DIV +", {error(scpiNumericDataError)}},
        {"FREQ:DIV \"x\"", {error(scpiDataTypeError)}},
        {"FREQ:DIV #H10", {error(scpiDataTypeError)}},
        // A semicolon inside quotes ends no command.
        {"FREQ:DIV \"a;b\";*OPC?", {error(scpiDataTypeError), {C::OperationCompleteQuery}}},
        {"FREQ:RANG:AUTO OFF", {{C::RangeAuto, 0, 0}}},
        {"FREQ:RANG:AUTO on", {{C::RangeAuto, 0, 1}}},
        {"FREQ:RANG:AUTO 1", {{C::RangeAuto, 0, 1}}},
        {"FREQ:RANG:AUTO 0", {{C::RangeAuto, 0, 0}}},
        // SCPI rounds a boolean's number.
        {"FREQ:RANG:AUTO 0.4", {{C::RangeAuto, 0, 0}}},
        {"FREQ:RANG:AUTO 2", {{C::RangeAuto, 0, 1}}},
        {"FREQ:RANG:AUTO -0.7", {{C::RangeAuto, 0, 1}}},
        {"FREQ:RANG:AUTO MAYBE", {error(scpiIllegalParameterValue)}},
        {"FREQ:RANG:AUTO MAX", {error(scpiIllegalParameterValue)}},
        {"FREQ:RANG:AUTO", {error(scpiMissingParameter)}},
    };
    for (const auto& c : cases) {
        expectUnits(c.line, c.units);
    }
    // A number longer than any typed is refused, not cut.
    expectUnits("FREQ:DIV " + std::string(80, '1'), {error(scpiNumericDataError)});
}

TEST(Scpi, MalformedHeadersAreSyntaxErrors) {
    const char* const lines[] = {
        "MEAS:FREQ?junk", "MEAS::FREQ?", "MEAS:",        ":",        "?", "*?",          "*",
        "*IDN??",         "1MEAS?",      "MEAS:FREQ?,1", "\x80\x81", "(", "MEAS:FR-EQ?",
    };
    for (const char* line : lines) {
        expectUnits(line, {error(scpiSyntaxError)});
    }
    // Control bytes and NUL are spaces.
    expectUnits(std::string("\0*IDN?\x01", 7), {{ScpiCommand::Identify}});
}

// Every row is found by its own header, short and long, typed whole.
TEST(Scpi, EveryRowOfTheTableIsFoundByItsShortAndLongForm) {
    for (size_t i = 0; i < scpiCommandTableSize; ++i) {
        const ScpiCommandRow& row = scpiCommandTable[i];
        std::string shortForm;
        std::string longForm;
        bool inShort = true;
        for (const char* c = row.header; *c != '\0'; ++c) {
            if (*c == '[' || *c == ']') {
                continue;
            }
            if (*c == ':') {
                inShort = true;
            } else if (*c >= 'a' && *c <= 'z') {
                inShort = false;
            }
            if (inShort || *c == ':') {
                shortForm += *c;
            }
            longForm += *c;
        }
        const char* parameter = row.parameter == ScpiParameterKind::Boolean   ? " ON"
                                : row.parameter == ScpiParameterKind::Numeric ? " 10"
                                                                              : "";
        for (const std::string& header : {shortForm, longForm}) {
            const std::string line = ":" + header + (row.query ? "?" : "") + parameter;
            const std::string typed = line.substr(line[1] == '*' ? 1 : 0);
            const std::vector<Parsed> units = parse(typed);
            ASSERT_EQ(units.size(), 1u) << typed;
            EXPECT_EQ(units[0].error, scpiNoError) << typed;
            EXPECT_EQ(units[0].command, row.command) << typed;
        }
    }
}

TEST(Scpi, NumbersAreAnsweredInNr3) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {12345.678, "+1.23456780000000E+04"},
        {scpiNoReading, "+9.91000000000000E+37"},
        {0, "+0.00000000000000E+00"},
        {-0.001, "-1.00000000000000E-03"},
        {1e-9, "+1.00000000000000E-09"},
        {1e100, "+1.00000000000000E+100"},
        {std::numeric_limits<double>::quiet_NaN(), "+9.91000000000000E+37"},
        {std::numeric_limits<double>::infinity(), "+9.91000000000000E+37"},
    };
    for (const auto& c : cases) {
        char text[40];
        EXPECT_EQ(scpiFormatNr3(c.value, text, sizeof text), std::strlen(c.text));
        EXPECT_STREQ(text, c.text);
    }
    char small[8] = "xxxxxxx";
    EXPECT_EQ(scpiFormatNr3(1.0, small, sizeof small), 0u);
    EXPECT_STREQ(small, "");
}

TEST(Scpi, TheErrorQueueKeepsTheOldestAndSaysWhenItOverflowed) {
    ScpiErrorQueue queue{};
    EXPECT_EQ(scpiPopError(queue), scpiNoError);
    for (int32_t i = 0; i < scpiErrorQueueSize + 5; ++i) {
        scpiPushError(queue, -100 - i);
    }
    EXPECT_EQ(queue.count, scpiErrorQueueSize);
    for (int32_t i = 0; i + 1 < scpiErrorQueueSize; ++i) {
        EXPECT_EQ(scpiPopError(queue), -100 - i);
    }
    EXPECT_EQ(scpiPopError(queue), scpiQueueOverflow);
    EXPECT_EQ(scpiPopError(queue), scpiNoError);
    // Room again: errors are kept again, in order, across the ring's end.
    scpiPushError(queue, scpiUndefinedHeader);
    scpiPushError(queue, scpiMissingParameter);
    EXPECT_EQ(scpiPopError(queue), scpiUndefinedHeader);
    EXPECT_EQ(scpiPopError(queue), scpiMissingParameter);
    scpiPushError(queue, scpiSyntaxError);
    scpiClearErrors(queue);
    EXPECT_EQ(scpiPopError(queue), scpiNoError);
}

TEST(Scpi, ErrorsHaveSCPIsTextsAndEventBits) {
    const struct {
        int32_t code;
        const char* text;
        uint8_t bit;
    } cases[] = {
        {0, "No error", 0},
        {-102, "Syntax error", 32},
        {-104, "Data type error", 32},
        {-108, "Parameter not allowed", 32},
        {-109, "Missing parameter", 32},
        {-113, "Undefined header", 32},
        {-120, "Numeric data error", 32},
        {-224, "Illegal parameter value", 16},
        {-230, "Data corrupt or stale", 16},
        {-350, "Queue overflow", 8},
        {-363, "Input buffer overrun", 8},
        {-410, "Unknown error", 4},
        {-999, "Unknown error", 0},
        {5, "Unknown error", 0},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(scpiErrorText(c.code), c.text) << c.code;
        EXPECT_EQ(scpiEventBitFor(c.code), c.bit) << c.code;
    }
}

}  // namespace
