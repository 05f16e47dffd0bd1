// Several windows and the GDI calls of a chart on the Linux Win32 subset: child windows,
// a screen model per window, text alignment, pens, brushes, lines and rectangles, and
// calls on handles that were never made or are gone. A front that records what it is
// asked to draw stands in for the GTK one.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/fronts/fronts.h"
#include "platform/linux/run/harness.h"
#include "platform/linux/run/run.h"

namespace {

using platform::detail::LinePen;

// What the front was asked to do, a line per call.
std::vector<std::string> frontCalls;

std::string points(const std::vector<POINT>& line) {
    std::string out;
    for (const POINT& point : line) {
        out += (out.empty() ? "" : " ") + std::to_string(point.x) + "," + std::to_string(point.y);
    }
    return out;
}

std::string hex(COLORREF color) {
    char text[16];
    std::snprintf(text, sizeof text, "%06x", static_cast<unsigned>(color));
    return text;
}

class RecordingFront : public platform::detail::Front {
public:
    void createChild(uintptr_t window, uintptr_t parent, int x, int y, int width,
                     int height) override {
        frontCalls.push_back("child " + name(window) + " in " + name(parent) + " at " +
                             std::to_string(x) + "," + std::to_string(y) + " " +
                             std::to_string(width) + "x" + std::to_string(height));
    }
    void eraseWindow(uintptr_t window, COLORREF) override {
        frontCalls.push_back("erase " + name(window));
    }
    void drawText(uintptr_t window, const platform::detail::TextRun& run) override {
        frontCalls.push_back("text " + name(window) + " at " + std::to_string(run.x) + "," +
                             std::to_string(run.y));
    }
    void drawLines(uintptr_t window, const std::vector<POINT>& line, const LinePen& pen) override {
        frontCalls.push_back("lines " + name(window) + " " + points(line) + " pen " +
                             std::to_string(pen.style) + "/" + std::to_string(pen.width) + "/" +
                             hex(pen.color));
    }
    void fillRect(uintptr_t window, const RECT& rect, COLORREF color) override {
        frontCalls.push_back("fill " + name(window) + " " + std::to_string(rect.left) + "," +
                             std::to_string(rect.top) + "-" + std::to_string(rect.right) + "," +
                             std::to_string(rect.bottom) + " " + hex(color));
    }
    bool wait(std::optional<uint64_t>) override { return false; }

    // "main", "second", "child": the tests' windows by name.
    static std::string name(uintptr_t window);
};

HWND mainWindow = nullptr;
HWND secondWindow = nullptr;
HWND childWindow = nullptr;

std::string RecordingFront::name(uintptr_t window) {
    const HWND handle = reinterpret_cast<HWND>(window);
    return handle == mainWindow     ? "main"
           : handle == secondWindow ? "second"
           : handle == childWindow  ? "child"
                                    : "new";  // one being made
}

// What each window's procedure received: WM_SIZE with its size, WM_LBUTTONDOWN with
// its point, the rest by number.
std::vector<std::string> received;

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const std::string who = RecordingFront::name(reinterpret_cast<uintptr_t>(window));
    if (message == WM_SIZE) {
        received.push_back(who + " size " + std::to_string(LOWORD(lParam)) + "x" +
                           std::to_string(HIWORD(lParam)));
    } else if (message == WM_PAINT) {
        received.push_back(who + " paint");
    } else if (message == WM_DESTROY) {
        received.push_back(who + " destroy");
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND make(const char* title, DWORD style, int x, int y, int width, int height, HWND parent) {
    return CreateWindowExA(0, "GDITEST", title, style, x, y, width, height, parent, nullptr,
                           nullptr, nullptr);
}

}  // namespace

// The subset looks menus up among the program's resources; these tests have none.
const PmMenuResource pmMenuResources[] = {{1, nullptr, 0}};
const int pmMenuResourceCount = 1;

namespace {

class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        platform::detail::platformStartWithFront(platform::FrontConfig{},
                                                 std::make_unique<RecordingFront>());
        frontCalls.clear();
        received.clear();
        mainWindow = secondWindow = childWindow = nullptr;
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = windowProc;
        windowClass.lpszClassName = "GDITEST";
        ASSERT_NE(RegisterClassA(&windowClass), 0);
        mainWindow =
            make("main", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 500, 400, nullptr);
        // "統計" in code page 932
        secondWindow = make("\x93\x9d\x8c\x76", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                            300, 200, nullptr);
        childWindow = make(nullptr, WS_CHILD | WS_VISIBLE, 10, 20, 80, 40, secondWindow);
        ASSERT_NE(childWindow, nullptr);
        font = CreateFontA(48, 24, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_MODERN, "mono");
    }

    void TearDown() override {
        DeleteObject(font);
        platform::setDrawHook(nullptr);
    }

    // Draws `text` in the window through a device context of its own.
    void drawIn(HWND window, int x, int y, const char* text) {
        HDC context = GetDC(window);
        SelectObject(context, font);
        EXPECT_TRUE(TextOutA(context, x, y, text, static_cast<int>(std::string(text).size())));
        ReleaseDC(window, context);
    }

    static std::vector<std::string> textsOf(HWND window) {
        std::vector<std::string> texts;
        for (const platform::ScreenText& text : platform::screenTextsOf(window)) {
            texts.push_back("(" + std::to_string(text.x) + "," + std::to_string(text.y) + ") " +
                            text.utf8);
        }
        return texts;
    }

    static void paint(HWND window) {
        PAINTSTRUCT paintStruct;
        ASSERT_NE(BeginPaint(window, &paintStruct), nullptr);
        EndPaint(window, &paintStruct);
    }

    HFONT font = nullptr;
};

TEST_F(Windows, AChildNeedsAParentAndSitsInItsClientArea) {
    EXPECT_EQ(frontCalls, std::vector<std::string>{"child new in second at 10,20 80x40"});
    HWND bogus = reinterpret_cast<HWND>(static_cast<uintptr_t>(0xdead0));
    for (HWND parent : {static_cast<HWND>(nullptr), bogus}) {
        EXPECT_EQ(make(nullptr, WS_CHILD, 0, 0, 10, 10, parent), nullptr);
    }
    RECT client = {};
    ASSERT_TRUE(GetClientRect(childWindow, &client));
    EXPECT_EQ(client.right, 80);
    EXPECT_EQ(client.bottom, 40);
    EXPECT_FALSE(GetClientRect(bogus, &client));
    EXPECT_FALSE(GetClientRect(childWindow, nullptr));
}

TEST_F(Windows, EachWindowHasItsOwnScreenAndEraseClearsOnlyItsOwn) {
    std::vector<HWND> hooked;
    platform::setDrawHook([&](const platform::DrawnText& text) { hooked.push_back(text.window); });
    drawIn(mainWindow, 0, 0, "main");
    drawIn(secondWindow, 0, 100, "mean");
    drawIn(childWindow, 5, 5, "axis");
    EXPECT_EQ(hooked, (std::vector<HWND>{mainWindow, secondWindow, childWindow}));
    // The main window's screen is the one screenTexts() gives, as before there were others.
    ASSERT_EQ(platform::screenTexts().size(), 1u);
    EXPECT_EQ(platform::screenTexts()[0].utf8, "main");
    EXPECT_EQ(textsOf(secondWindow), std::vector<std::string>{"(0,100) mean"});
    EXPECT_EQ(textsOf(childWindow), std::vector<std::string>{"(5,5) axis"});
    // Invalidated and painted, the second window loses its texts; its child and the main
    // window keep theirs.
    InvalidateRect(secondWindow, nullptr, TRUE);
    paint(secondWindow);
    EXPECT_TRUE(textsOf(secondWindow).empty());
    EXPECT_EQ(textsOf(childWindow).size(), 1u);
    EXPECT_EQ(platform::screenTexts().size(), 1u);
    paint(childWindow);
    EXPECT_TRUE(textsOf(childWindow).empty());
    EXPECT_EQ(platform::screenTexts().size(), 1u);
}

TEST_F(Windows, TopLevelWindowsAreListedWithTheirTitles) {
    ShowWindow(secondWindow, SW_SHOW);
    std::vector<platform::OpenWindow> open = platform::topLevelWindows();
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0].window, mainWindow);
    EXPECT_EQ(open[0].titleUtf8, "main");
    EXPECT_FALSE(open[0].visible);
    EXPECT_EQ(open[1].window, secondWindow);
    EXPECT_EQ(open[1].titleUtf8, "統計");
    EXPECT_TRUE(open[1].visible);
    drawIn(secondWindow, 0, 0, "last");
    received.clear();
    EXPECT_TRUE(DestroyWindow(secondWindow));
    EXPECT_EQ(received, (std::vector<std::string>{"second destroy", "child destroy"}));
    ASSERT_EQ(platform::topLevelWindows().size(), 1u);
    // A window gone keeps what it showed last, for a test to read.
    EXPECT_EQ(textsOf(secondWindow), std::vector<std::string>{"(0,0) last"});
}

TEST_F(Windows, AResizedWindowIsToldAndPaintedWhenItGrew) {
    ShowWindow(secondWindow, SW_SHOW);
    UpdateWindow(secondWindow);
    received.clear();
    struct Case {
        int width;
        int height;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {300, 200, {}},                                       // the same size: nothing
        {250, 150, {"second size 250x150"}},                  // smaller: nothing to paint
        {400, 150, {"second size 400x150", "second paint"}},  // wider
        {400, 300, {"second size 400x300", "second paint"}},  // taller
    };
    for (const Case& c : cases) {
        received.clear();
        platform::detail::resizeWindow(reinterpret_cast<uintptr_t>(secondWindow), c.width,
                                       c.height);
        RECT client = {};
        GetClientRect(secondWindow, &client);
        EXPECT_EQ(client.right, c.width);
        EXPECT_EQ(client.bottom, c.height);
        // Posted: it comes through the loop.
        EXPECT_TRUE(received.empty());
        PostMessageA(mainWindow, WM_USER, 0, 0);
        for (MSG message = {}; GetMessageA(&message, nullptr, 0, 0) > 0;) {
            DispatchMessageA(&message);
            if (message.message == WM_USER) {
                break;
            }
        }
        UpdateWindow(secondWindow);
        EXPECT_EQ(received, c.expected) << c.width << "x" << c.height;
    }
}

TEST_F(Windows, TextOutAPutsTheAlignedPointOnTheText) {
    // "abcd" in 24 x 48 cells: 96 pixels wide, 48 high.
    struct Case {
        UINT align;
        int x;
        int y;
    };
    const Case cases[] = {
        {TA_LEFT | TA_TOP, 100, 100},  {TA_RIGHT | TA_TOP, 4, 100},
        {TA_CENTER | TA_TOP, 52, 100}, {TA_LEFT | TA_BOTTOM, 100, 52},
        {TA_RIGHT | TA_BOTTOM, 4, 52}, {TA_CENTER | TA_BOTTOM, 52, 52},
    };
    HDC context = GetDC(childWindow);
    SelectObject(context, font);
    UINT previous = TA_LEFT | TA_TOP;
    for (const Case& c : cases) {
        EXPECT_EQ(SetTextAlign(context, c.align), previous);
        previous = c.align;
        InvalidateRect(childWindow, nullptr, TRUE);
        paint(childWindow);
        frontCalls.clear();
        EXPECT_TRUE(TextOutA(context, 100, 100, "abcd", 4));
        const std::string at = "(" + std::to_string(c.x) + "," + std::to_string(c.y) + ") abcd";
        EXPECT_EQ(textsOf(childWindow), std::vector<std::string>{at}) << c.align;
        EXPECT_EQ(frontCalls, std::vector<std::string>{"text child at " + std::to_string(c.x) +
                                                       "," + std::to_string(c.y)});
    }
    ReleaseDC(childWindow, context);
}

TEST_F(Windows, PensDrawLinesAsWindowsDrawsThem) {
    struct Case {
        int style;
        int width;
        const char* drawnWith;
    };
    const Case cases[] = {
        {PS_SOLID, 0, "0/1/0000ff"},  // width 0 is one pixel
        {PS_SOLID, 1, "0/1/0000ff"}, {PS_DASH, 1, "1/1/0000ff"},   {PS_DOT, 0, "2/1/0000ff"},
        {PS_SOLID, 3, "0/3/0000ff"}, {PS_DASH, 2, "0/2/0000ff"},  // wide pens are solid
        {PS_DOT, 4, "0/4/0000ff"},   {PS_SOLID, -2, "0/1/0000ff"},
    };
    HDC context = GetDC(childWindow);
    for (const Case& c : cases) {
        HPEN pen = CreatePen(c.style, c.width, RGB(255, 0, 0));
        ASSERT_NE(pen, nullptr);
        HGDIOBJ before = SelectObject(context, pen);
        ASSERT_NE(before, nullptr);
        frontCalls.clear();
        EXPECT_TRUE(MoveToEx(context, 1, 2, nullptr));
        EXPECT_TRUE(LineTo(context, 30, 2));
        EXPECT_EQ(frontCalls,
                  std::vector<std::string>{std::string("lines child 1,2 30,2 pen ") + c.drawnWith});
        EXPECT_EQ(SelectObject(context, before), pen);
        EXPECT_TRUE(DeleteObject(pen));
    }
    ReleaseDC(childWindow, context);
}

TEST_F(Windows, LinesFollowAndKeepTheCurrentPosition) {
    HDC context = GetDC(childWindow);
    // The default pen: black, solid, one pixel.
    POINT previous = {-1, -1};
    EXPECT_TRUE(MoveToEx(context, 5, 6, &previous));
    EXPECT_EQ(previous.x, 0);
    EXPECT_EQ(previous.y, 0);
    EXPECT_TRUE(LineTo(context, 15, 6));
    EXPECT_TRUE(LineTo(context, 15, 16));
    const POINT line[] = {{0, 0}, {10, 5}, {20, 0}};
    EXPECT_TRUE(Polyline(context, line, 3));
    // Polyline neither uses nor moves the current position.
    EXPECT_TRUE(MoveToEx(context, 0, 0, &previous));
    EXPECT_EQ(previous.x, 15);
    EXPECT_EQ(previous.y, 16);
    EXPECT_FALSE(Polyline(context, line, 1));
    EXPECT_FALSE(Polyline(context, nullptr, 3));
    EXPECT_EQ(frontCalls, (std::vector<std::string>{
                              "child new in second at 10,20 80x40",
                              "lines child 5,6 15,6 pen 0/1/000000",
                              "lines child 15,6 15,16 pen 0/1/000000",
                              "lines child 0,0 10,5 20,0 pen 0/1/000000",
                          }));
    ReleaseDC(childWindow, context);
}

TEST_F(Windows, RectanglesAndFillsUseTheBrush) {
    HDC context = GetDC(secondWindow);
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    frontCalls.clear();
    // The default brush is white.
    EXPECT_TRUE(Rectangle(context, 10, 10, 20, 30));
    EXPECT_EQ(SelectObject(context, green), GetStockObject(WHITE_BRUSH));
    // Corners given the other way round are the same rectangle.
    EXPECT_TRUE(Rectangle(context, 20, 30, 10, 10));
    // Too small to have an inside: nothing drawn.
    EXPECT_TRUE(Rectangle(context, 10, 10, 11, 30));
    const RECT area = {1, 2, 3, 4};
    EXPECT_EQ(FillRect(context, &area, green), 1);
    const RECT empty = {5, 5, 5, 9};
    EXPECT_EQ(FillRect(context, &empty, green), 1);
    const std::string outline = "lines second 10,10 19,10 19,29 10,29 10,10 pen 0/1/000000";
    EXPECT_EQ(frontCalls, (std::vector<std::string>{
                              "fill second 11,11-19,29 ffffff",
                              outline,
                              "fill second 11,11-19,29 00ff00",
                              outline,
                              "fill second 1,2-3,4 00ff00",
                          }));
    EXPECT_EQ(SelectObject(context, GetStockObject(WHITE_BRUSH)), green);
    EXPECT_TRUE(DeleteObject(green));
    ReleaseDC(secondWindow, context);
}

TEST_F(Windows, CallsOnHandlesNeverMadeFailAndDrawNothing) {
    HDC bogus = reinterpret_cast<HDC>(static_cast<uintptr_t>(0xdead0));
    HDC context = GetDC(childWindow);
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    const RECT area = {0, 0, 10, 10};
    const POINT line[] = {{0, 0}, {1, 1}};
    POINT previous = {7, 7};
    frontCalls.clear();
    for (HDC bad : {static_cast<HDC>(nullptr), bogus}) {
        EXPECT_FALSE(MoveToEx(bad, 1, 1, &previous));
        EXPECT_FALSE(LineTo(bad, 2, 2));
        EXPECT_FALSE(Polyline(bad, line, 2));
        EXPECT_FALSE(Rectangle(bad, 0, 0, 10, 10));
        EXPECT_EQ(FillRect(bad, &area, brush), 0);
        EXPECT_EQ(SetTextAlign(bad, TA_RIGHT), GDI_ERROR);
        EXPECT_EQ(SelectObject(bad, brush), nullptr);
        EXPECT_FALSE(TextOutA(bad, 0, 0, "x", 1));
    }
    EXPECT_EQ(previous.x, 7);
    // A brush or pen never made: selecting fails and the context keeps its own.
    HGDIOBJ never = reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(0xbeef0));
    EXPECT_EQ(SelectObject(context, never), nullptr);
    EXPECT_EQ(FillRect(context, &area, reinterpret_cast<HBRUSH>(never)), 0);
    EXPECT_EQ(FillRect(context, nullptr, brush), 0);
    // A pen is no brush.
    HPEN pen = CreatePen(PS_SOLID, 1, 0);
    EXPECT_EQ(FillRect(context, &area, reinterpret_cast<HBRUSH>(pen)), 0);
    EXPECT_TRUE(frontCalls.empty());
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_TRUE(DeleteObject(brush));
    ReleaseDC(childWindow, context);
}

TEST_F(Windows, ADeletedObjectIsGoneOnceNoContextHoldsIt) {
    HDC context = GetDC(childWindow);
    HBRUSH unused = CreateSolidBrush(RGB(9, 9, 9));
    EXPECT_TRUE(DeleteObject(unused));
    EXPECT_FALSE(DeleteObject(unused));
    EXPECT_EQ(SelectObject(context, unused), nullptr);
    const RECT area = {0, 0, 4, 4};
    EXPECT_EQ(FillRect(context, &area, unused), 0);
    // Deleted while selected, a pen is still drawn with until another takes its place;
    // then it is gone.
    HPEN pen = CreatePen(PS_DOT, 1, RGB(0, 0, 255));
    HGDIOBJ stock = SelectObject(context, pen);
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_EQ(SelectObject(context, pen), nullptr);
    frontCalls.clear();
    EXPECT_TRUE(LineTo(context, 3, 3));
    EXPECT_EQ(frontCalls, std::vector<std::string>{"lines child 0,0 3,3 pen 2/1/ff0000"});
    EXPECT_EQ(SelectObject(context, stock), pen);
    EXPECT_FALSE(DeleteObject(pen));
    EXPECT_EQ(SelectObject(context, pen), nullptr);
    // The same for one still selected when its context is released.
    HBRUSH brush = CreateSolidBrush(RGB(1, 1, 1));
    SelectObject(context, brush);
    EXPECT_TRUE(DeleteObject(brush));
    EXPECT_EQ(ReleaseDC(childWindow, context), 1);
    EXPECT_FALSE(DeleteObject(brush));
}

}  // namespace

namespace {

// What the headless front wrote to its readout so far, without its cursor moves and
// line clearing (carriage returns and escape sequences).
std::string readAll(FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) {
        if (c == '\x1b') {
            while ((c = std::fgetc(file)) != EOF && !(c >= 'A' && c <= 'Z')) {
            }
        } else if (c != '\r') {
            text += static_cast<char>(c);
        }
    }
    return text;
}

// Lets the loop wait once, which refreshes the readout.
void refreshReadout() {
    SetTimer(mainWindow, 1, 100, nullptr);
    MSG message = {};
    EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), TRUE);
    KillTimer(mainWindow, 1);
}

TEST(HeadlessReadout, AnotherWindowsTextsFollowTheMainOnesButNotItsChildrens) {
    FILE* readout = std::tmpfile();
    ASSERT_NE(readout, nullptr);
    platform::FrontConfig config;
    config.liveReadout = readout;
    platform::platformStart(config);
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = windowProc;
    windowClass.lpszClassName = "GDITEST";
    ASSERT_NE(RegisterClassA(&windowClass), 0);
    mainWindow = make("main", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 500, 400, nullptr);
    secondWindow = make("\x93\x9d\x8c\x76", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 300,
                        200, nullptr);
    childWindow = make(nullptr, WS_CHILD | WS_VISIBLE, 0, 50, 200, 100, secondWindow);
    ShowWindow(mainWindow, SW_SHOW);
    UpdateWindow(mainWindow);
    auto draw = [](HWND window, int y, const char* text) {
        HDC context = GetDC(window);
        TextOutA(context, 0, y, text, static_cast<int>(std::string(text).size()));
        ReleaseDC(window, context);
    };
    draw(mainWindow, 0, "readout");
    // Hidden, the second window shows nowhere.
    draw(secondWindow, 0, "hidden");
    refreshReadout();
    std::string written = readAll(readout);
    EXPECT_NE(written.find("readout\n"), std::string::npos) << written;
    EXPECT_EQ(written.find("hidden"), std::string::npos) << written;
    ShowWindow(secondWindow, SW_SHOW);
    UpdateWindow(secondWindow);
    draw(secondWindow, 0, "mean 1 Hz");
    draw(secondWindow, 20, "n 5");
    draw(childWindow, 0, "chart");
    refreshReadout();
    written = readAll(readout);
    EXPECT_NE(written.find("readout\n[統計]\nmean 1 Hz\nn 5\n"), std::string::npos) << written;
    EXPECT_EQ(written.find("chart"), std::string::npos) << written;
    // Gone, its lines go with it; the main window's stay.
    const size_t before = written.size();
    DestroyWindow(secondWindow);
    refreshReadout();
    written = readAll(readout).substr(before);
    EXPECT_NE(written.find("readout\n"), std::string::npos) << written;
    EXPECT_EQ(written.find("mean"), std::string::npos) << written;
    DestroyWindow(mainWindow);
    platform::platformStart(platform::FrontConfig{});
    std::fclose(readout);
}

}  // namespace
