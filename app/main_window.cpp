#include "app/main_window.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "app/command_line.h"
#include "app/measurement.h"
#include "app/menu.h"
#include "app/program.h"
#include "app/reading_log.h"
#include "app/remote.h"
#include "app/statistics_window.h"
#include "core/cycle.h"
#include "core/readout.h"
#include "device/connection.h"
#include "platform/utf8_text.h"

const char mainClassName[] = "WIN32CLASS";
// "ＴＯＲＶ パルス周期計測プログラム"
const char mainWindowTitle[] =
    "\x82\x73\x82\x6e\x82\x71\x82\x75 \x83\x70\x83\x8b\x83\x58\x8e\xfc\x8a\xfa\x8c\x76\x91\xaa"
    "\x83\x76\x83\x8d\x83\x4f\x83\x89\x83\x80";

namespace {

constexpr UINT titleCodePage = 932;

// The title is code page 932 bytes, which a Windows whose ANSI code page is another
// reads as its own: the caption would be garbled. There it is handed over converted,
// as Unicode, through DefWindowProcW, which keeps it as given (a WM_SETTEXT sent to
// this ANSI window would pass through the ANSI code page again).
void showTitleOnAnyCodePage(HWND window) {
    if (GetACP() == titleCodePage) {
        return;
    }
    WCHAR title[sizeof mainWindowTitle];
    if (MultiByteToWideChar(titleCodePage, MB_ERR_INVALID_CHARS, mainWindowTitle, -1, title,
                            static_cast<int>(sizeof mainWindowTitle)) > 0) {
        DefWindowProcW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(title));
    }
}

// The counters attached, in a message: as the watch lists them, at most as many.
int showCounterList() {
    char serialNumbers[watchedDevicesMax][d2xxSerialNumberSize];
    const int count = listSerialNumbers(serialNumbers, static_cast<int>(watchedDevicesMax));
    if (count <= 0) {
        MessageBoxA(nullptr, "No counter is attached.", logCaption, MB_OK | MB_ICONINFORMATION);
        return 1;
    }
    char text[watchedDevicesMax * (d2xxSerialNumberSize + 1) + 64] = "Counters attached:";
    size_t length = std::strlen(text);
    for (int i = 0; i < count; ++i) {
        const int used =
            std::snprintf(text + length, sizeof text - length, "\n%s", serialNumbers[i]);
        if (used > 0) {
            length += static_cast<size_t>(used);
        }
    }
    MessageBoxA(nullptr, text, logCaption, MB_OK | MB_ICONINFORMATION);
    return 0;
}

// What the command line asks for besides a run: a message and the status to end with;
// -1 when the program is to run.
int answerCommandLine(CommandLineAction action, const char* error) {
    switch (action) {
        case CommandLineAction::Run:
            return -1;
        case CommandLineAction::Help:
            MessageBoxA(nullptr, programUsage, logCaption, MB_OK | MB_ICONINFORMATION);
            return 0;
        case CommandLineAction::Version:
            MessageBoxA(nullptr, "pulsemeter " PULSEMETER_VERSION, logCaption,
                        MB_OK | MB_ICONINFORMATION);
            return 0;
        case CommandLineAction::List:
            return showCounterList();
        case CommandLineAction::Error:
            break;
    }
    char text[2048];
    std::snprintf(text, sizeof text, "%s\n\n%s", error, programUsage);
    // The error may quote a word of the command line, which is UTF-8.
    messageBoxUtf8(nullptr, text, logCaption, MB_OK | MB_ICONERROR);
    return 2;
}

// The remote interface's listener, before any window: a failure is told and ends the
// run. A port the system chose is told on standard error, for the one who asked for it.
bool startRemote(Program& p) {
    char error[320];
    if (!openRemote(p.remote, p.options.scpiAddress, p.options.scpiPort, error, sizeof error)) {
        MessageBoxA(nullptr, error, logCaption, MB_OK | MB_ICONERROR);
        return false;
    }
    if (p.options.scpiPort == 0) {
        const bool v6 = std::strchr(p.options.scpiAddress, ':') != nullptr;
        std::fprintf(stderr, "pulsemeter: SCPI on %s%s%s:%u\n", v6 ? "[" : "",
                     p.options.scpiAddress, v6 ? "]" : "", static_cast<unsigned>(p.remote.port));
        std::fflush(stderr);
    }
    return true;
}

}  // namespace

ATOM registerMainClass(HINSTANCE instance) {
    WNDCLASSA windowClass = {};
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = mainWindowProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = instance;
    windowClass.hIcon = nullptr;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszMenuName = MAKEINTRESOURCEA(PM_MENU_RESOURCE);
    windowClass.lpszClassName = mainClassName;
    return RegisterClassA(&windowClass);
}

int createMainWindow(HINSTANCE instance, int showCommand) {
    // The device search runs inside this call, while the window handles WM_CREATE.
    HWND window = CreateWindowExA(0, mainClassName, mainWindowTitle, WS_OVERLAPPEDWINDOW,
                                  CW_USEDEFAULT, CW_USEDEFAULT, mainWindowWidth, mainWindowHeight,
                                  nullptr, nullptr, instance, nullptr);
    if (window == nullptr) {
        return 0;
    }
    showTitleOnAnyCodePage(window);
    ShowWindow(window, showCommand);
    UpdateWindow(window);
    SetTimer(window, cycleTimerId, startTimerMs, nullptr);
    // With no counter yet, the program looks for one to be plugged in.
    watchIfNoDevice(program.deviceConnection, window);
    noteNoDeviceAtStart(program, window);
    watchRemote(program.remote, window);
    return 1;
}

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            searchAtStart(program);
            break;
        case WM_DESTROY:
            // The statistics window lives no longer than the program's own.
            closeStatisticsWindow(program.statisticsWindow);
            KillTimer(window, cycleTimerId);
            closeDevice(program.deviceConnection);
            PostQuitMessage(0);
            break;
        case WM_PAINT: {
            // Nothing is remembered to repaint: the cycle draws the lines again.
            PAINTSTRUCT paint;
            BeginPaint(window, &paint);
            EndPaint(window, &paint);
            break;
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == PM_COMMAND_EXIT) {
                DestroyWindow(window);
            } else if (LOWORD(wParam) == PM_COMMAND_STATISTICS) {
                toggleStatisticsWindow(program.statisticsWindow, program.statistics,
                                       program.statisticsScratch);
            } else if (LOWORD(wParam) == PM_COMMAND_CLEAR_STATISTICS) {
                clearStatisticsByUser(program.statisticsWindow, program.statistics,
                                      program.statisticsScratch);
            }
            break;
        case WM_CHAR:
            // "s" and "c" also open or close and clear the statistics; to the measurement
            // they are keys like any other, which the range commands ignore and which
            // step the cycle.
            if (wParam == 's') {
                toggleStatisticsWindow(program.statisticsWindow, program.statistics,
                                       program.statisticsScratch);
            } else if (wParam == 'c') {
                clearStatisticsByUser(program.statisticsWindow, program.statistics,
                                      program.statisticsScratch);
            }
            applyRangeCommand(program.measurementState, wParam);
            runMeasurementStepAfterKey(program, window);
            break;
        case remoteListenerMessage:
            remoteListenerEvent(program, window, wParam, lParam);
            break;
        case remoteClientMessage:
            remoteClientEvent(program, window, wParam, lParam);
            break;
        case WM_TIMER:
            if (wParam == watchTimerId) {
                lookForDevice(program, window);
            } else {
                runMeasurementStep(program, window);
            }
            break;
        default:
            break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine,
                   int showCommand) {
    // Every run starts from the same records, so that a second run in one process (as
    // the tests make) behaves as the first.
    startAfresh(program);
    // The options, the log's path among them, are read in UTF-8: on Windows from the
    // wide command line, since the one handed here is in the ANSI code page, which has
    // no place for most of the letters a path may hold.
    const char* const text =
        commandLineUtf8(commandLine, program.commandLineText, sizeof program.commandLineText);
    if (text == nullptr) {
        messageBoxUtf8(nullptr,
                       "The command line cannot be read: it holds a character that is not "
                       "valid Unicode.",
                       logCaption, MB_OK | MB_ICONERROR);
        return 2;
    }
    char error[320];
    const int answered =
        answerCommandLine(readCommandLine(text, &program.options, error, sizeof error), error);
    if (answered >= 0) {
        return answered;
    }
    useTimebaseOffset(program, program.options.timebaseOffsetPpm);
    program.deviceConnection = deviceConnectionFor(program.options.serialNumber);
    // A log that cannot be written is told before any window opens.
    if (program.options.logPath[0] != '\0' &&
        !openReadingLog(program.readingLog, program.options.logPath)) {
        return 2;
    }
    // So is a port the remote interface cannot listen on.
    if (program.options.scpi && !startRemote(program)) {
        closeReadingLog(program.readingLog);
        return 2;
    }
    // Without its classes the statistics window never opens; the program runs on.
    registerStatisticsClasses(instance);
    int status = 0;
    if ((previousInstance != nullptr || registerMainClass(instance) != 0) &&
        createMainWindow(instance, showCommand) != 0) {
        MSG message = {};
        // -1 is an error, not a message: looping on it would spin for ever.
        for (;;) {
            const BOOL got = GetMessageA(&message, nullptr, 0, 0);
            if (got == 0 || got == -1) {
                break;
            }
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        status = static_cast<int>(message.wParam);
    }
    closeRemote(program.remote);
    closeReadingLog(program.readingLog);
    // Rows that could not be written make the run a failure, whatever ended it.
    return program.readingLog.failed != 0 ? 1 : status;
}
