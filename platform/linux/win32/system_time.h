// A moment in microseconds since 1970 as the SYSTEMTIME GetSystemTime fills in, in UTC:
// for the Linux subset and the tests' stand-in alike.
#pragma once

#include <time.h>

#include <cstdint>

#include "platform/win32.h"

inline void systemTimeAt(uint64_t unixMicros, SYSTEMTIME* time) {
    const time_t seconds = static_cast<time_t>(unixMicros / 1000000u);
    tm utc{};
    gmtime_r(&seconds, &utc);
    time->wYear = static_cast<WORD>(utc.tm_year + 1900);
    time->wMonth = static_cast<WORD>(utc.tm_mon + 1);
    time->wDayOfWeek = static_cast<WORD>(utc.tm_wday);
    time->wDay = static_cast<WORD>(utc.tm_mday);
    time->wHour = static_cast<WORD>(utc.tm_hour);
    time->wMinute = static_cast<WORD>(utc.tm_min);
    time->wSecond = static_cast<WORD>(utc.tm_sec);
    time->wMilliseconds = static_cast<WORD>(unixMicros / 1000u % 1000u);
}
