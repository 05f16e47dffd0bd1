// The remote interface's language, as bench instruments speak it over a raw socket: a
// line of commands joined by ";", each a header (short or long form, any case, optional
// nodes in brackets) and its parameters; numbers answered in NR3. Pure functions over
// the text and the small records handed to them: which command a text names, with its
// parameter, is looked up in one table, so a command is added as one row.
//
// The header path: a command after ";" that begins with neither ":" nor "*" continues
// from the nodes of the command before it, less that command's last node
// ("MEAS:FREQ?;PER?" asks MEAS:PER? too). Every line starts at the root.
#pragma once

#include <cstddef>
#include <cstdint>

enum class ScpiCommand : int32_t {
    None,
    // IEEE 488.2's common commands.
    Identify,  // *IDN?
    Reset,     // *RST
    ClearStatus,
    OperationComplete,       // *OPC
    OperationCompleteQuery,  // *OPC?
    Wait,                    // *WAI
    EventStatusQuery,        // *ESR?
    EventEnable,             // *ESE
    EventEnableQuery,
    ServiceEnable,  // *SRE
    ServiceEnableQuery,
    StatusByteQuery,  // *STB?
    SelfTestQuery,    // *TST?
    // SCPI's own.
    ErrorQuery,    // SYSTem:ERRor[:NEXT]?
    VersionQuery,  // SYSTem:VERSion?
    // The measurement.
    MeasureFrequency,
    MeasurePeriod,
    ConfigureFrequency,
    ConfigurePeriod,
    ConfigureQuery,
    Read,
    Fetch,
    Initiate,
    RangeAuto,
    RangeAutoQuery,
    Divider,
    DividerQuery,
    GateTimeQuery,
    // The statistics.
    AverageAll,
    AverageCount,
    AveragePeakToPeak,
    AverageAllan,
    AverageClear,
};

// What a command takes after its header.
enum class ScpiParameterKind : int32_t {
    None,
    Boolean,  // ON, OFF, or a number (0 is off, any other on)
    Numeric,  // a decimal number (NR1, NR2, NR3), or MINimum, MAXimum, DEFault
};

struct ScpiCommandRow {
    // Nodes separated by ":", the short form in capitals, optional nodes in brackets:
    // "[SENSe:]FREQuency:RANGe:AUTO", "SYSTem:ERRor[:NEXT]"; a common command: "*IDN".
    const char* header;
    bool query;  // the header ends with "?"
    ScpiParameterKind parameter;
    ScpiCommand command;
};

extern const ScpiCommandRow scpiCommandTable[];
extern const size_t scpiCommandTableSize;

// The errors, by SCPI's numbers.
constexpr int32_t scpiNoError = 0;
constexpr int32_t scpiSyntaxError = -102;
constexpr int32_t scpiDataTypeError = -104;
constexpr int32_t scpiParameterNotAllowed = -108;
constexpr int32_t scpiMissingParameter = -109;
constexpr int32_t scpiUndefinedHeader = -113;
constexpr int32_t scpiNumericDataError = -120;
constexpr int32_t scpiIllegalParameterValue = -224;
constexpr int32_t scpiDataStale = -230;
constexpr int32_t scpiQueueOverflow = -350;
constexpr int32_t scpiInputBufferOverrun = -363;

// The error's text as SCPI words it ("Undefined header"); "Unknown error" for a number
// not listed above.
const char* scpiErrorText(int32_t code);

// The "no reading" value, answered where a number cannot be given.
constexpr double scpiNoReading = 9.91e37;

// The words a numeric parameter may be instead of a number.
enum class ScpiNumericWord : int32_t { None, Minimum, Maximum, Default };

// The nodes a command after ";" continues from.
constexpr int32_t scpiMaxNodes = 8;
constexpr size_t scpiMaxNodeLength = 12;  // SCPI's longest mnemonic
struct ScpiPath {
    int32_t nodes;
    char node[scpiMaxNodes][scpiMaxNodeLength + 1];
};

// One command of a line as read: the command and its parameter, or the error that
// stopped it (then command is None).
struct ScpiUnit {
    int32_t error;
    ScpiCommand command;
    bool hasValue;
    double value;  // the number; 1 or 0 for a boolean
    ScpiNumericWord word;
};

// Reads the command of `line` (`length` bytes, no terminator) that begins at `cursor`,
// and moves `cursor` past it and its ";". False when nothing is left but spaces. Empty
// commands (";;") are passed over. `path` is the header path, updated as SCPI says:
// start each line with a zeroed one.
bool scpiNextUnit(const char* line, size_t length, size_t& cursor, ScpiPath& path, ScpiUnit& unit);

// `value` in NR3 with 15 significant digits, "+1.23456780000000E+04", into `out`
// (terminated); returns the length, or 0 when it does not fit. A value that is not
// finite is written as the "no reading" value.
size_t scpiFormatNr3(double value, char* out, size_t size);

// The error queue of a client: oldest first. When it is full, the newest entry becomes
// -350 "Queue overflow" and later errors are lost until one is read.
constexpr int32_t scpiErrorQueueSize = 16;
struct ScpiErrorQueue {
    int32_t code[scpiErrorQueueSize];
    int32_t first;
    int32_t count;
};

void scpiPushError(ScpiErrorQueue& queue, int32_t code);
// The oldest error, taken off the queue; 0 when it is empty.
int32_t scpiPopError(ScpiErrorQueue& queue);
void scpiClearErrors(ScpiErrorQueue& queue);

// The bit of the standard event status register an error sets: command errors (-1xx)
// 32, execution errors (-2xx) 16, device errors (-3xx) 8, query errors (-4xx) 4.
uint8_t scpiEventBitFor(int32_t code);
constexpr uint8_t scpiEventOperationComplete = 1;
