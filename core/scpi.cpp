#include "core/scpi.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr ScpiParameterKind noValue = ScpiParameterKind::None;
constexpr ScpiParameterKind boolean = ScpiParameterKind::Boolean;
constexpr ScpiParameterKind numeric = ScpiParameterKind::Numeric;

}  // namespace

const ScpiCommandRow scpiCommandTable[] = {
    {"*IDN", true, noValue, ScpiCommand::Identify},
    {"*RST", false, noValue, ScpiCommand::Reset},
    {"*CLS", false, noValue, ScpiCommand::ClearStatus},
    {"*OPC", false, noValue, ScpiCommand::OperationComplete},
    {"*OPC", true, noValue, ScpiCommand::OperationCompleteQuery},
    {"*WAI", false, noValue, ScpiCommand::Wait},
    {"*ESR", true, noValue, ScpiCommand::EventStatusQuery},
    {"*ESE", false, numeric, ScpiCommand::EventEnable},
    {"*ESE", true, noValue, ScpiCommand::EventEnableQuery},
    {"*SRE", false, numeric, ScpiCommand::ServiceEnable},
    {"*SRE", true, noValue, ScpiCommand::ServiceEnableQuery},
    {"*STB", true, noValue, ScpiCommand::StatusByteQuery},
    {"*TST", true, noValue, ScpiCommand::SelfTestQuery},
    {"SYSTem:ERRor[:NEXT]", true, noValue, ScpiCommand::ErrorQuery},
    {"SYSTem:VERSion", true, noValue, ScpiCommand::VersionQuery},
    {"MEASure:FREQuency", true, noValue, ScpiCommand::MeasureFrequency},
    {"MEASure:PERiod", true, noValue, ScpiCommand::MeasurePeriod},
    {"CONFigure:FREQuency", false, noValue, ScpiCommand::ConfigureFrequency},
    {"CONFigure:PERiod", false, noValue, ScpiCommand::ConfigurePeriod},
    {"CONFigure", true, noValue, ScpiCommand::ConfigureQuery},
    {"READ", true, noValue, ScpiCommand::Read},
    {"FETCh", true, noValue, ScpiCommand::Fetch},
    {"INITiate[:IMMediate]", false, noValue, ScpiCommand::Initiate},
    {"[SENSe:]FREQuency:RANGe:AUTO", false, boolean, ScpiCommand::RangeAuto},
    {"[SENSe:]FREQuency:RANGe:AUTO", true, noValue, ScpiCommand::RangeAutoQuery},
    {"[SENSe:]FREQuency:DIVider", false, numeric, ScpiCommand::Divider},
    {"[SENSe:]FREQuency:DIVider", true, noValue, ScpiCommand::DividerQuery},
    {"[SENSe:]FREQuency:GATE:TIME", true, noValue, ScpiCommand::GateTimeQuery},
    {"CALCulate:AVERage:ALL", true, noValue, ScpiCommand::AverageAll},
    {"CALCulate:AVERage:COUNt[:CURRent]", true, noValue, ScpiCommand::AverageCount},
    {"CALCulate:AVERage:PTPeak", true, noValue, ScpiCommand::AveragePeakToPeak},
    {"CALCulate:AVERage:ADEViation", true, noValue, ScpiCommand::AverageAllan},
    {"CALCulate:AVERage:CLEar", false, noValue, ScpiCommand::AverageClear},
};

const size_t scpiCommandTableSize = sizeof scpiCommandTable / sizeof scpiCommandTable[0];

const char* scpiErrorText(int32_t code) {
    switch (code) {
        case scpiNoError:
            return "No error";
        case scpiSyntaxError:
            return "Syntax error";
        case scpiDataTypeError:
            return "Data type error";
        case scpiParameterNotAllowed:
            return "Parameter not allowed";
        case scpiMissingParameter:
            return "Missing parameter";
        case scpiUndefinedHeader:
            return "Undefined header";
        case scpiNumericDataError:
            return "Numeric data error";
        case scpiIllegalParameterValue:
            return "Illegal parameter value";
        case scpiDataStale:
            return "Data corrupt or stale";
        case scpiQueueOverflow:
            return "Queue overflow";
        case scpiInputBufferOverrun:
            return "Input buffer overrun";
        default:
            return "Unknown error";
    }
}

namespace {

// ---- Characters --------------------------------------------------------------------------

// Every control character and the space separate, as IEEE 488.2's white space does (the
// line's terminator never reaches here).
bool isSpace(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equalsIgnoringCase(const char* a, size_t aLength, const char* b, size_t bLength) {
    if (aLength != bLength) {
        return false;
    }
    for (size_t i = 0; i < aLength; ++i) {
        if (upper(a[i]) != upper(b[i])) {
            return false;
        }
    }
    return true;
}

// The end of the command that starts at `from`: the next ";" outside quotes, or the end
// of the line. A quote left open runs to the end of the line.
size_t unitEnd(const char* line, size_t length, size_t from) {
    char quote = '\0';
    for (size_t i = from; i < length; ++i) {
        const char c = line[i];
        if (quote != '\0') {
            if (c == quote) {
                quote = '\0';  // a doubled quote closes and opens again: same outcome
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            return i;
        }
    }
    return length;
}

// ---- Headers -----------------------------------------------------------------------------

// A header as typed and resolved against the path: its nodes, in place in the line or in
// the path.
struct NodeText {
    const char* text;
    size_t length;
};

struct Header {
    NodeText nodes[scpiMaxNodes];
    int32_t count;
    bool tooLong;  // more nodes than a path holds, or a node longer than any mnemonic
};

// Whether the typed `node` names the pattern's mnemonic: its short form (the capitals)
// or its long form, in any case.
bool nodeMatches(const char* pattern, size_t patternLength, const NodeText& node) {
    size_t shortLength = 0;
    while (shortLength < patternLength && (!isLetter(pattern[shortLength]) ||
                                           upper(pattern[shortLength]) == pattern[shortLength])) {
        ++shortLength;
    }
    return equalsIgnoringCase(pattern, shortLength, node.text, node.length) ||
           equalsIgnoringCase(pattern, patternLength, node.text, node.length);
}

// Whether the nodes from `first` match the pattern from `pattern` on: an optional node
// ("[SENSe:]", "[:NEXT]") may be left out. The patterns have few nodes, so the depth of
// the recursion is that of the table's longest header.
bool headerMatches(const char* pattern, const Header& header, int32_t first) {
    while (*pattern == ':') {
        ++pattern;
    }
    if (*pattern == '\0') {
        return first == header.count;
    }
    const bool optional = *pattern == '[';
    const char* name = optional ? pattern + 1 : pattern;
    while (*name == ':') {
        ++name;
    }
    size_t nameLength = 0;
    while (name[nameLength] != '\0' && name[nameLength] != ':' && name[nameLength] != '[' &&
           name[nameLength] != ']') {
        ++nameLength;
    }
    const char* rest = name + nameLength;
    if (optional) {
        while (*rest != '\0' && *rest != ']') {
            ++rest;
        }
        if (*rest == ']') {
            ++rest;
        }
        // Left out, or given.
        if (headerMatches(rest, header, first)) {
            return true;
        }
    }
    return first < header.count && nodeMatches(name, nameLength, header.nodes[first]) &&
           headerMatches(rest, header, first + 1);
}

const ScpiCommandRow* findRow(const Header& header, bool common, bool query) {
    if (header.tooLong) {
        return nullptr;
    }
    for (const ScpiCommandRow& row : scpiCommandTable) {
        if (row.query != query || (row.header[0] == '*') != common) {
            continue;
        }
        if (common ? equalsIgnoringCase(row.header, std::strlen(row.header), header.nodes[0].text,
                                        header.nodes[0].length)
                   : headerMatches(row.header, header, 0)) {
            return &row;
        }
    }
    return nullptr;
}

// ---- Parameters --------------------------------------------------------------------------

size_t skipSpaces(const char* line, size_t from, size_t end) {
    while (from < end && isSpace(line[from])) {
        ++from;
    }
    return from;
}

// A decimal number as IEEE 488.2 writes one: sign, digits with a point, an exponent.
bool isNumber(const char* text, size_t length) {
    size_t i = 0;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    size_t digits = 0;
    while (i < length && isDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < length && text[i] == '.') {
        ++i;
        while (i < length && isDigit(text[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0) {
        return false;
    }
    if (i < length && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < length && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        size_t exponentDigits = 0;
        while (i < length && isDigit(text[i])) {
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0) {
            return false;
        }
    }
    return i == length;
}

// Reads a number already known to be well formed. Its text is copied to be terminated; a
// number longer than the copy holds is refused rather than cut.
bool readNumber(const char* text, size_t length, double& value) {
    char copy[64];
    if (length >= sizeof copy) {
        return false;
    }
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    value = std::strtod(copy, nullptr);
    return true;
}

bool isWord(const char* text, size_t length, const char* shortForm, const char* longForm) {
    return equalsIgnoringCase(text, length, shortForm, std::strlen(shortForm)) ||
           equalsIgnoringCase(text, length, longForm, std::strlen(longForm));
}

// The one parameter of `kind`, trimmed, into `unit`; the error when it is not one.
int32_t readParameter(ScpiParameterKind kind, const char* text, size_t length, ScpiUnit& unit) {
    unit.hasValue = true;
    if (isNumber(text, length)) {
        if (!readNumber(text, length, unit.value)) {
            return scpiNumericDataError;
        }
        if (kind == ScpiParameterKind::Boolean) {
            // SCPI rounds a boolean's number: only what rounds to 0 is off.
            unit.value = std::fabs(unit.value) < 0.5 ? 0 : 1;
        }
        return scpiNoError;
    }
    if (length > 0 && isLetter(text[0])) {
        if (kind == ScpiParameterKind::Boolean) {
            if (isWord(text, length, "ON", "ON")) {
                unit.value = 1;
                return scpiNoError;
            }
            if (isWord(text, length, "OFF", "OFF")) {
                unit.value = 0;
                return scpiNoError;
            }
        } else if (isWord(text, length, "MIN", "MINIMUM")) {
            unit.word = ScpiNumericWord::Minimum;
            return scpiNoError;
        } else if (isWord(text, length, "MAX", "MAXIMUM")) {
            unit.word = ScpiNumericWord::Maximum;
            return scpiNoError;
        } else if (isWord(text, length, "DEF", "DEFAULT")) {
            unit.word = ScpiNumericWord::Default;
            return scpiNoError;
        }
        return scpiIllegalParameterValue;
    }
    if (length > 0 && (isDigit(text[0]) || text[0] == '+' || text[0] == '-' || text[0] == '.')) {
        return scpiNumericDataError;
    }
    return scpiDataTypeError;
}

// The parameters between `from` and `end`: none, or one of the row's kind.
int32_t readParameters(const ScpiCommandRow& row, const char* line, size_t from, size_t end,
                       ScpiUnit& unit) {
    from = skipSpaces(line, from, end);
    while (end > from && isSpace(line[end - 1])) {
        --end;
    }
    if (from == end) {
        return row.parameter == ScpiParameterKind::None ? scpiNoError : scpiMissingParameter;
    }
    if (row.parameter == ScpiParameterKind::None) {
        return scpiParameterNotAllowed;
    }
    // One parameter: a comma outside quotes means more than one.
    char quote = '\0';
    for (size_t i = from; i < end; ++i) {
        const char c = line[i];
        if (quote != '\0') {
            quote = c == quote ? '\0' : quote;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ',') {
            return scpiParameterNotAllowed;
        }
    }
    return readParameter(row.parameter, line + from, end - from, unit);
}

// Reads the header at `p` (the command's first character that is not a space) up to
// `end`. Returns the error, with `afterHeader` where the parameters begin.
int32_t readHeader(const char* line, size_t p, size_t end, const ScpiPath& path, Header& header,
                   bool& common, bool& query, bool& absolute, size_t& afterHeader) {
    header.count = 0;
    header.tooLong = false;
    common = line[p] == '*';
    absolute = line[p] == ':';
    auto addNode = [&](const char* text, size_t length) {
        if (header.count == scpiMaxNodes || length > scpiMaxNodeLength) {
            header.tooLong = true;
            return;
        }
        header.nodes[header.count++] = NodeText{text, length};
    };
    if (common) {
        size_t q = p + 1;
        while (q < end && isLetter(line[q])) {
            ++q;
        }
        if (q == p + 1) {
            return scpiSyntaxError;
        }
        addNode(line + p, q - p);
        p = q;
    } else {
        if (!absolute) {
            for (int32_t i = 0; i < path.nodes; ++i) {
                addNode(path.node[i], std::strlen(path.node[i]));
            }
        } else {
            ++p;
        }
        for (;;) {
            if (p == end || !isLetter(line[p])) {
                return scpiSyntaxError;
            }
            size_t q = p;
            while (q < end && (isLetter(line[q]) || isDigit(line[q]) || line[q] == '_')) {
                ++q;
            }
            addNode(line + p, q - p);
            p = q;
            if (p < end && line[p] == ':') {
                ++p;
                continue;
            }
            break;
        }
    }
    query = p < end && line[p] == '?';
    if (query) {
        ++p;
    }
    if (p < end && !isSpace(line[p])) {
        return scpiSyntaxError;
    }
    afterHeader = p;
    return scpiNoError;
}

}  // namespace

bool scpiNextUnit(const char* line, size_t length, size_t& cursor, ScpiPath& path, ScpiUnit& unit) {
    for (;;) {
        if (cursor >= length) {
            return false;
        }
        const size_t end = unitEnd(line, length, cursor);
        const size_t start = skipSpaces(line, cursor, end);
        cursor = end < length ? end + 1 : length;
        if (start == end) {
            continue;
        }
        unit = ScpiUnit{};
        Header header;
        bool common = false;
        bool query = false;
        bool absolute = false;
        size_t afterHeader = 0;
        unit.error =
            readHeader(line, start, end, path, header, common, query, absolute, afterHeader);
        const ScpiCommandRow* row = nullptr;
        if (unit.error == scpiNoError) {
            row = findRow(header, common, query);
            if (row == nullptr) {
                unit.error = scpiUndefinedHeader;
            }
        }
        if (row == nullptr) {
            // After an error the next command starts again from the root.
            path.nodes = 0;
            return true;
        }
        if (!common) {
            // The path keeps every node but the last: copied before being written, since
            // the header's first nodes may be the path's own.
            ScpiPath next{};
            for (int32_t i = 0; i + 1 < header.count; ++i) {
                std::memcpy(next.node[i], header.nodes[i].text, header.nodes[i].length);
                next.node[i][header.nodes[i].length] = '\0';
            }
            next.nodes = header.count - 1;
            path = next;
        }
        unit.error = readParameters(*row, line, afterHeader, end, unit);
        unit.command = unit.error == scpiNoError ? row->command : ScpiCommand::None;
        return true;
    }
}

size_t scpiFormatNr3(double value, char* out, size_t size) {
    if (!std::isfinite(value)) {
        value = scpiNoReading;
    }
    const int written = std::snprintf(out, size, "%+.14E", value);
    if (written < 0 || static_cast<size_t>(written) >= size) {
        if (size > 0) {
            out[0] = '\0';
        }
        return 0;
    }
    return static_cast<size_t>(written);
}

void scpiPushError(ScpiErrorQueue& queue, int32_t code) {
    if (queue.count == scpiErrorQueueSize) {
        // Full: the newest place says that errors were lost, once.
        queue.code[(queue.first + queue.count - 1) % scpiErrorQueueSize] = scpiQueueOverflow;
        return;
    }
    queue.code[(queue.first + queue.count) % scpiErrorQueueSize] = code;
    ++queue.count;
}

int32_t scpiPopError(ScpiErrorQueue& queue) {
    if (queue.count == 0) {
        return scpiNoError;
    }
    const int32_t code = queue.code[queue.first];
    queue.first = (queue.first + 1) % scpiErrorQueueSize;
    --queue.count;
    return code;
}

void scpiClearErrors(ScpiErrorQueue& queue) {
    queue.first = 0;
    queue.count = 0;
}

uint8_t scpiEventBitFor(int32_t code) {
    if (code <= -100 && code > -200) {
        return 32;
    }
    if (code <= -200 && code > -300) {
        return 16;
    }
    if (code <= -300 && code > -400) {
        return 8;
    }
    if (code <= -400 && code > -500) {
        return 4;
    }
    return 0;
}
