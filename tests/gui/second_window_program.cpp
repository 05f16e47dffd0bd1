// A small program on the GTK front for run_second_window_test.sh: a main window with a
// menu, and a second top-level window titled "統計テスト" holding a child window. Both
// draw what a chart draws (texts, lines with pens, rectangles with brushes) in WM_PAINT,
// so that the test can look at the pixels. What reaches the windows is printed, a line
// each, for the test to read:
//   <who> size <w>x<h> | <who> click <x> <y> | <who> char <c> | <who> close | <who> paint
// with <who> main, second or child. The menu's item 1 ends the program.
#include <cstdio>
#include <string>

#include "platform/linux/run/run.h"
#include "platform/win32.h"

namespace {
constexpr PmMenuItemResource menuItems[] = {{"Exit", 1}};
constexpr PmMenuPopupResource menuPopups[] = {{"File", menuItems, 1}};
}  // namespace
const PmMenuResource pmMenuResources[] = {{1, menuPopups, 1}};
const int pmMenuResourceCount = 1;

namespace {

HWND mainWindow = nullptr;
HWND secondWindow = nullptr;
HWND childWindow = nullptr;
HFONT font = nullptr;

const char* nameOf(HWND window) {
    return window == mainWindow ? "main" : window == secondWindow ? "second" : "child";
}

void say(HWND window, const std::string& what) {
    std::printf("%s %s\n", nameOf(window), what.c_str());
    std::fflush(stdout);
}

// The second window: a title text, a red line 3 pixels wide at y = 150 from x = 10 to
// 250, and a text whose right end is at x = 290.
void paintSecond(HDC context) {
    HGDIOBJ oldFont = SelectObject(context, font);
    TextOutA(context, 10, 10, "\x93\x9d\x8c\x76", 4);  // "統計"
    HPEN red = CreatePen(PS_SOLID, 3, RGB(255, 0, 0));
    HGDIOBJ oldPen = SelectObject(context, red);
    MoveToEx(context, 10, 150, nullptr);
    LineTo(context, 250, 150);
    SelectObject(context, oldPen);
    DeleteObject(red);
    SetTextAlign(context, TA_RIGHT | TA_BOTTOM);
    TextOutA(context, 290, 190, "right", 5);
    SelectObject(context, oldFont);
}

// The child, at (20, 40) in the second window, 200 x 80: a green rectangle outlined in
// blue from (10, 10) to (110, 60), and a dotted black polyline under it.
void paintChild(HDC context) {
    HPEN blue = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    HGDIOBJ oldPen = SelectObject(context, blue);
    HGDIOBJ oldBrush = SelectObject(context, green);
    Rectangle(context, 10, 10, 110, 60);
    SelectObject(context, oldPen);
    SelectObject(context, oldBrush);
    DeleteObject(blue);
    DeleteObject(green);
    HPEN dots = CreatePen(PS_DOT, 0, RGB(0, 0, 0));
    oldPen = SelectObject(context, dots);
    const POINT line[] = {{10, 70}, {100, 70}, {190, 65}};
    Polyline(context, line, 3);
    SelectObject(context, oldPen);
    DeleteObject(dots);
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC context = BeginPaint(window, &paint);
            if (window == secondWindow) {
                paintSecond(context);
            } else if (window == childWindow) {
                paintChild(context);
            } else {
                SelectObject(context, font);
                TextOutA(context, 10, 10, "main", 4);
            }
            EndPaint(window, &paint);
            say(window, "paint");
            return 0;
        }
        case WM_SIZE:
            say(window,
                "size " + std::to_string(LOWORD(lParam)) + "x" + std::to_string(HIWORD(lParam)));
            // What a chart does: everything is drawn again at the new size.
            InvalidateRect(window, nullptr, TRUE);
            return 0;
        case WM_LBUTTONDOWN:
            say(window,
                "click " + std::to_string(LOWORD(lParam)) + " " + std::to_string(HIWORD(lParam)));
            return 0;
        case WM_CHAR:
            say(window, std::string("char ") + static_cast<char>(wParam));
            return 0;
        case WM_CLOSE:
            say(window, "close");
            break;
        case WM_COMMAND:
            if (LOWORD(wParam) == 1) {
                DestroyWindow(window);
            }
            return 0;
        case WM_DESTROY:
            if (window == mainWindow) {
                PostQuitMessage(0);
            }
            return 0;
        default:
            break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
    std::string why;
    if (!platform::gtkAvailable(&argc, &argv, &why)) {
        std::fprintf(stderr, "no GTK window: %s\n", why.c_str());
        return 77;
    }
    platform::FrontConfig config;
    config.front = platform::FrontKind::Gtk;
    config.clock = platform::ClockKind::Real;
    platform::platformStart(config);

    WNDCLASSA mainClass = {};
    mainClass.lpfnWndProc = windowProc;
    mainClass.lpszClassName = "MAINTEST";
    mainClass.lpszMenuName = MAKEINTRESOURCEA(1);
    WNDCLASSA secondClass = {};
    secondClass.lpfnWndProc = windowProc;
    secondClass.lpszClassName = "SECONDTEST";
    WNDCLASSA childClass = {};
    childClass.lpfnWndProc = windowProc;
    childClass.lpszClassName = "CHILDTEST";
    if (RegisterClassA(&mainClass) == 0 || RegisterClassA(&secondClass) == 0 ||
        RegisterClassA(&childClass) == 0) {
        return 1;
    }
    // "ＭＳ ゴシック", 24 pixels high.
    font = CreateFontA(24, 12, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_MODERN,
                       "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e");
    mainWindow = CreateWindowExA(0, "MAINTEST", "main test", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                 CW_USEDEFAULT, 300, 200, nullptr, nullptr, nullptr, nullptr);
    // "統計テスト"
    secondWindow = CreateWindowExA(0, "SECONDTEST", "\x93\x9d\x8c\x76\x83\x65\x83\x58\x83\x67",
                                   WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 300, 200,
                                   nullptr, nullptr, nullptr, nullptr);
    childWindow = CreateWindowExA(0, "CHILDTEST", nullptr, WS_CHILD | WS_VISIBLE, 20, 40, 200, 80,
                                  secondWindow, nullptr, nullptr, nullptr);
    if (mainWindow == nullptr || secondWindow == nullptr || childWindow == nullptr) {
        return 1;
    }
    ShowWindow(mainWindow, SW_SHOW);
    UpdateWindow(mainWindow);
    ShowWindow(secondWindow, SW_SHOW);
    UpdateWindow(secondWindow);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    DeleteObject(font);
    return static_cast<int>(message.wParam);
}
