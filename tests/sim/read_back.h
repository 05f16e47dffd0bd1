// What the tests read back from a run: a temporary file's text, the period line's value.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

// Everything written so far to a temporary file, such as a device log.
inline std::string readBack(FILE* file) {
    std::string text;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) {
        text += static_cast<char>(c);
    }
    return text;
}

// The value of a period line as drawn and the place value of its last digit shown. The
// line is "%14.6f" with trailing characters masked by "_", the decimal point too on long
// periods.
inline bool parseShownPeriod(const std::string& text, double& value, double& unit) {
    const size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos) {
        return false;
    }
    const size_t end = text.find(' ', begin);
    const std::string field = text.substr(begin, end == std::string::npos ? end : end - begin);
    const int point = static_cast<int>(field.size()) - 7;
    value = 0;
    unit = 0;
    for (int i = 0; i < static_cast<int>(field.size()); ++i) {
        const char c = field[static_cast<size_t>(i)];
        if (i == point || c == '_') {
            continue;
        }
        if (c < '0' || c > '9') {
            return false;
        }
        const int place = i < point ? point - i - 1 : point - i;
        value += (c - '0') * std::pow(10.0, place);
        unit = std::pow(10.0, place);
    }
    return unit > 0;
}
