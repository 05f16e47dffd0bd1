// The statistics window for the floor: the calls its painting makes, beyond those of
// null_win32.cpp, each doing nothing and succeeding, and the window and its chart any
// handles, the chart's client area the size the program gives it.
#include "app/program.h"
#include "app/statistics_window.h"
#include "bench/statistics_redraw_window.h"
#include "platform/win32.h"

namespace {

char windowObject;
char chartObject;
char gdiObject;
char paintContext;

}  // namespace

HDC BeginPaint(HWND, PAINTSTRUCT* paint) {
    *paint = {};
    return reinterpret_cast<HDC>(&paintContext);
}
BOOL EndPaint(HWND, const PAINTSTRUCT*) {
    return TRUE;
}
BOOL GetClientRect(HWND window, RECT* rect) {
    const bool chart = window == reinterpret_cast<HWND>(&chartObject);
    *rect = {0, 0, statisticsWindowWidth,
             chart ? statisticsWindowHeight - statisticsFiguresHeight : statisticsWindowHeight};
    return TRUE;
}
HPEN CreatePen(int, int, COLORREF) {
    return reinterpret_cast<HPEN>(&gdiObject);
}
HBRUSH CreateSolidBrush(COLORREF) {
    return reinterpret_cast<HBRUSH>(&gdiObject);
}
BOOL MoveToEx(HDC, int, int, POINT*) {
    return TRUE;
}
BOOL LineTo(HDC, int, int) {
    return TRUE;
}
BOOL Polyline(HDC, const POINT*, int) {
    return TRUE;
}
BOOL Rectangle(HDC, int, int, int, int) {
    return TRUE;
}
UINT SetTextAlign(HDC, UINT) {
    return TA_LEFT | TA_TOP;
}
// Not called while painting; the window is opened by openStatisticsWindow below.
ATOM RegisterClassA(const WNDCLASSA*) {
    return 1;
}
HCURSOR LoadCursorA(HINSTANCE, LPCSTR) {
    return nullptr;
}
HGDIOBJ GetStockObject(int) {
    return &gdiObject;
}
HWND CreateWindowExA(DWORD, LPCSTR, LPCSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE,
                     LPVOID) {
    return nullptr;
}
BOOL ShowWindow(HWND, int) {
    return TRUE;
}
LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM) {
    return 0;
}

namespace bench {

void startDrawing() {}

void openStatisticsWindow() {
    StatisticsWindow& view = program.statisticsWindow;
    refreshStatisticsFigures(view, program.statistics, program.statisticsScratch);
    view.window = reinterpret_cast<HWND>(&windowObject);
    view.chart = reinterpret_cast<HWND>(&chartObject);
    view.chartWidth = statisticsWindowWidth;
    view.chartHeight = statisticsWindowHeight - statisticsFiguresHeight;
}

const char* drawingLabel() {
    return "drawing that does nothing";
}

}  // namespace bench
