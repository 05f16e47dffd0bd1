// The order in which messages reach a program: posted messages, the quit, paints and
// timers, and the messages sent while windows are made and destroyed. One source built
// twice: on Linux against our Win32 subset (on its virtual clock), and with mingw-w64
// against the system's Win32, run under Wine (tests/windows/run_wine_order_test.sh), so
// that the subset is held to what Windows does.
//
// Only order is checked, never how long anything took: a test lets time pass (Sleep on
// Windows, the virtual clock on Linux) well past a timer's period, then looks at what
// comes in which order. Windows sends and posts messages of its own besides ours; only
// the ones these tests are about are kept.
//
// Prints a line per test and one per failed check; exits 0 when every check passes.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/win32.h"

#ifndef _WIN32
#include "platform/linux/run/run.h"

// The subset looks up a window class's menu among the program's resources; this test
// program has one menu, which no window of it uses.
namespace {
constexpr PmMenuItemResource testMenuItems[] = {{"Exit", 100}};
constexpr PmMenuPopupResource testMenuPopups[] = {{"File", testMenuItems, 1}};
}  // namespace
const PmMenuResource pmMenuResources[] = {{1, testMenuPopups, 1}};
const int pmMenuResourceCount = 1;
#endif

namespace {

// --- the checks ------------------------------------------------------------------------

const char* currentTest = "";
int failures = 0;
int failuresBefore = 0;  // when the current test began

void fail(int line, const char* format, ...) {
    std::printf("FAIL %s (line %d): ", currentTest, line);
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::printf("\n");
    ++failures;
}

#define CHECK(condition)                      \
    do {                                      \
        if (!(condition)) {                   \
            fail(__LINE__, "%s", #condition); \
        }                                     \
    } while (false)

#define CHECK_EQ(actual, expected)                                                            \
    do {                                                                                      \
        const long long actualValue = static_cast<long long>(actual);                         \
        const long long expectedValue = static_cast<long long>(expected);                     \
        if (actualValue != expectedValue) {                                                   \
            fail(__LINE__, "%s is %lld, expected %lld", #actual, actualValue, expectedValue); \
        }                                                                                     \
    } while (false)

#define CHECK_LOG(log, expected)                                                                \
    do {                                                                                        \
        const Log checkedLog = (log);                                                           \
        if (std::strcmp(checkedLog.text, (expected)) != 0) {                                    \
            fail(__LINE__, "%s is \"%s\", expected \"%s\"", #log, checkedLog.text, (expected)); \
        }                                                                                       \
    } while (false)

// --- where the two builds differ: starting afresh and letting time pass ----------------

#ifdef _WIN32
void startAfresh() {}
void letTimePass(DWORD ms) {
    Sleep(ms);
}
#else
void startAfresh() {
    platform::platformStart(platform::FrontConfig{});
}
void letTimePass(DWORD ms) {
    platform::platformWaitUntilMicros(platform::platformNowMicros() + uint64_t{ms} * 1000u);
}
#endif

// Well past a timer of 10 ms (the shortest period Windows keeps): several expiries.
void letTimersExpire() {
    for (int i = 0; i < 4; ++i) {
        letTimePass(25);
    }
}

// --- what arrives ----------------------------------------------------------------------

// The messages of these tests, as words in order: "char:a", "command:40001",
// "timer:1", "paint", "quit:7", "create", "size", "close", "destroy"; a message for the
// second window starts with "2.", one for the child window with "c.".
struct Log {
    char text[512];
};

HWND firstWindow = nullptr;
HWND secondWindow = nullptr;
HWND childWindow = nullptr;

// What the window procedures received, sent or dispatched.
Log received;

const char* prefixOf(HWND window) {
    if (window != nullptr && window == secondWindow) {
        return "2.";
    }
    return window != nullptr && window == childWindow ? "c." : "";
}

void append(Log& log, const char* prefix, UINT message, WPARAM wParam) {
    char word[48];
    switch (message) {
        case WM_CHAR:
            std::snprintf(word, sizeof word, "%schar:%c", prefix, static_cast<char>(wParam));
            break;
        case WM_COMMAND:
            std::snprintf(word, sizeof word, "%scommand:%u", prefix,
                          static_cast<unsigned>(LOWORD(wParam)));
            break;
        case WM_TIMER:
            std::snprintf(word, sizeof word, "%stimer:%u", prefix, static_cast<unsigned>(wParam));
            break;
        case WM_PAINT:
            std::snprintf(word, sizeof word, "%spaint", prefix);
            break;
        case WM_QUIT:
            std::snprintf(word, sizeof word, "quit:%u", static_cast<unsigned>(wParam));
            break;
        case WM_CREATE:
            std::snprintf(word, sizeof word, "%screate", prefix);
            break;
        case WM_CLOSE:
            std::snprintf(word, sizeof word, "%sclose", prefix);
            break;
        case WM_DESTROY:
            std::snprintf(word, sizeof word, "%sdestroy", prefix);
            break;
        case WM_SIZE:
            std::snprintf(word, sizeof word, "%ssize", prefix);
            break;
        default:
            return;
    }
    const size_t used = std::strlen(log.text);
    std::snprintf(log.text + used, sizeof log.text - used, "%s%s", used == 0 ? "" : " ", word);
}

// How often `word` stands in the log.
int countOf(const Log& log, const char* word) {
    int count = 0;
    const size_t length = std::strlen(word);
    for (const char* at = log.text; (at = std::strstr(at, word)) != nullptr; at += length) {
        const bool starts = at == log.text || at[-1] == ' ';
        const bool ends = at[length] == '\0' || at[length] == ' ';
        count += starts && ends ? 1 : 0;
    }
    return count;
}

// What the window procedure does besides recording and handing on to DefWindowProcA.
enum class Reaction { None, RefuseCreation, QuitOnDestroy, SetTimerOnCreate };
Reaction reaction = Reaction::None;
UINT_PTR timerSetOnCreate = 0;
HWND windowOnCreate = nullptr;

// The last WM_SIZE's client size of each window of these tests.
LPARAM secondSize = 0;
LPARAM childSize = 0;

LRESULT CALLBACK recordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    append(received, prefixOf(window), message, wParam);
    if (message == WM_CREATE && reaction == Reaction::RefuseCreation) {
        return -1;
    }
    if (message == WM_CREATE && reaction == Reaction::SetTimerOnCreate) {
        // The window is usable while it is being made.
        windowOnCreate = window;
        timerSetOnCreate = SetTimer(window, 7, 60000, nullptr);
    }
    if (message == WM_DESTROY && reaction == Reaction::QuitOnDestroy) {
        PostQuitMessage(5);
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

constexpr char className[] = "ORDERTEST";

// The second top-level window and the child have classes of their own, so that what
// they receive while being made, before their handles are known, is told apart.
LRESULT CALLBACK secondProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    append(received, "2.", message, wParam);
    if (message == WM_SIZE) {
        secondSize = lParam;
    }
    if (message == WM_DESTROY && reaction == Reaction::QuitOnDestroy) {
        PostQuitMessage(5);
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK childProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    append(received, "c.", message, wParam);
    if (message == WM_SIZE) {
        childSize = lParam;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

constexpr char secondClassName[] = "ORDERSECOND";
constexpr char childClassName[] = "ORDERCHILD";
constexpr int childLeft = 10;
constexpr int childTop = 20;
constexpr int childWidth = 80;
constexpr int childHeight = 40;

// The second top-level window, hidden, with a visible child in it.
void makeSecondWindowWithChild() {
    secondWindow = CreateWindowExA(0, secondClassName, "second", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                   CW_USEDEFAULT, 300, 200, nullptr, nullptr, nullptr, nullptr);
    childWindow =
        CreateWindowExA(0, childClassName, nullptr, WS_CHILD | WS_VISIBLE, childLeft, childTop,
                        childWidth, childHeight, secondWindow, nullptr, nullptr, nullptr);
}

HWND makeWindow() {
    return CreateWindowExA(0, className, "order", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                           200, 100, nullptr, nullptr, nullptr, nullptr);
}

bool isOurs(HWND window) {
    return window != nullptr &&
           (window == firstWindow || window == secondWindow || window == childWindow);
}

// Takes messages as the program's loop does, dispatching each, until `message` with
// `wParam` (any wParam for the quit) has come; what came of these tests' messages is
// logged. Consecutive paints of a window count as one: the system may find more of a
// window to repaint while it is being painted.
Log takeUntil(UINT message, WPARAM wParam = 0) {
    Log log = {};
    // A quit that keeps coming while another message is awaited says that nothing else
    // will (the subset's virtual clock quits when no timer is left).
    int quits = 0;
    for (;;) {
        MSG taken = {};
        const BOOL got = GetMessageA(&taken, nullptr, 0, 0);
        if (got == -1) {
            fail(__LINE__, "GetMessageA failed");
            return log;
        }
        if (got == FALSE || isOurs(taken.hwnd)) {
            // A paint of the same window as the last word is the same paint.
            Log word = {};
            append(word, prefixOf(taken.hwnd), taken.message, taken.wParam);
            const size_t used = std::strlen(log.text);
            const size_t length = std::strlen(word.text);
            const bool repeatedPaint = taken.message == WM_PAINT && used >= length &&
                                       std::strcmp(log.text + used - length, word.text) == 0 &&
                                       (used == length || log.text[used - length - 1] == ' ');
            if (!repeatedPaint) {
                append(log, prefixOf(taken.hwnd), taken.message, taken.wParam);
            }
        }
        if ((got == FALSE) != (taken.message == WM_QUIT)) {
            fail(__LINE__, "GetMessageA returned %d for message 0x%x", got, taken.message);
        }
        if (got == FALSE) {
            if (message == WM_QUIT) {
                return log;
            }
            if (++quits == 4) {
                fail(__LINE__, "only quits come: \"%s\"", log.text);
                return log;
            }
            continue;
        }
        TranslateMessage(&taken);
        DispatchMessageA(&taken);
        if (taken.message == message && taken.wParam == wParam && isOurs(taken.hwnd)) {
            return log;
        }
    }
}

// Each test starts with a fresh window of the test class and leaves nothing behind.
void begin(const char* name) {
    currentTest = name;
    failuresBefore = failures;
    startAfresh();
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = recordingProc;
    windowClass.lpszClassName = className;
    // On Windows the class stays registered from the first test on.
    RegisterClassA(&windowClass);
    windowClass.lpfnWndProc = secondProc;
    windowClass.lpszClassName = secondClassName;
    RegisterClassA(&windowClass);
    windowClass.lpfnWndProc = childProc;
    windowClass.lpszClassName = childClassName;
    RegisterClassA(&windowClass);
    received = Log{};
    reaction = Reaction::None;
    secondWindow = nullptr;
    childWindow = nullptr;
    secondSize = 0;
    childSize = 0;
    firstWindow = makeWindow();
    CHECK(firstWindow != nullptr);
}

void end() {
    reaction = Reaction::None;
    DestroyWindow(firstWindow);
    if (secondWindow != nullptr) {
        DestroyWindow(secondWindow);
    }
    firstWindow = nullptr;
    secondWindow = nullptr;
    childWindow = nullptr;
    std::printf("%s - %s\n", failures == failuresBefore ? "ok  " : "FAIL", currentTest);
}

// --- the tests -------------------------------------------------------------------------

void postedMessagesComeInTheOrderPostedThenTheQuit() {
    begin("posted messages come in the order posted, then the quit");
    CHECK(PostMessageA(firstWindow, WM_CHAR, 'a', 0));
    PostQuitMessage(7);
    CHECK(PostMessageA(firstWindow, WM_COMMAND, 40001, 0));
    CHECK(PostMessageA(firstWindow, WM_CHAR, 'b', 0));
    CHECK_LOG(takeUntil(WM_QUIT), "char:a command:40001 char:b quit:7");
    // The quit is taken once; the queue goes on after it.
    CHECK(PostMessageA(firstWindow, WM_CHAR, 'c', 0));
    PostQuitMessage(0);
    CHECK_LOG(takeUntil(WM_QUIT), "char:c quit:0");
    end();
}

void twoQuitsMakeOneWithTheSecondCode() {
    begin("a second PostQuitMessage makes one quit, with the second code");
    PostQuitMessage(1);
    PostQuitMessage(2);
    CHECK(PostMessageA(firstWindow, WM_CHAR, 'a', 0));
    CHECK_LOG(takeUntil(WM_QUIT), "char:a quit:2");
    // A second quit would come before a due timer.
    SetTimer(firstWindow, 1, 10, nullptr);
    letTimersExpire();
    CHECK_LOG(takeUntil(WM_TIMER, 1), "timer:1");
    KillTimer(firstWindow, 1);
    end();
}

void postedMessagesAndTheQuitComeBeforeADueTimer() {
    begin("posted messages and the quit come before a due timer");
    // 1 ms is taken as the shortest period there is.
    CHECK_EQ(SetTimer(firstWindow, 1, 1, nullptr), 1);
    letTimersExpire();
    CHECK(PostMessageA(firstWindow, WM_CHAR, 'a', 0));
    PostQuitMessage(0);
    CHECK_LOG(takeUntil(WM_QUIT), "char:a quit:0");
    CHECK_LOG(takeUntil(WM_TIMER, 1), "timer:1");
    CHECK(KillTimer(firstWindow, 1));
    end();
}

void missedExpiriesFoldIntoOneMessage() {
    begin("the missed expiries of a timer fold into one message");
    SetTimer(firstWindow, 1, 10, nullptr);
    letTimersExpire();
    // Timer 2 falls due one period from now. Had each of timer 1's missed expiries
    // made a message, all of them would come first; folded, timer 1 comes once, and
    // at most once more when its next expiry falls before timer 2's first.
    SetTimer(firstWindow, 2, 10, nullptr);
    CHECK(PostMessageA(firstWindow, WM_CHAR, 'a', 0));
    const Log log = takeUntil(WM_TIMER, 2);
    CHECK(std::strncmp(log.text, "char:a timer:1 ", 15) == 0);
    const int ones = countOf(log, "timer:1");
    if (ones < 1 || ones > 2) {
        fail(__LINE__, "\"%s\": timer 1 came %d times before timer 2", log.text, ones);
    }
    KillTimer(firstWindow, 1);
    KillTimer(firstWindow, 2);
    end();
}

void dueTimersComeEarliestFirst() {
    begin("due timers come in the order they fell due");
    SetTimer(firstWindow, 2, 10, nullptr);
    letTimePass(5);
    SetTimer(firstWindow, 1, 10, nullptr);
    letTimersExpire();
    CHECK_LOG(takeUntil(WM_TIMER, 1), "timer:2 timer:1");
    KillTimer(firstWindow, 1);
    KillTimer(firstWindow, 2);
    end();
}

void settingATimerAgainReplacesIt() {
    begin("setting a timer again replaces it");
    SetTimer(firstWindow, 1, 10, nullptr);
    CHECK_EQ(SetTimer(firstWindow, 1, 60000, nullptr), 1);
    SetTimer(firstWindow, 2, 10, nullptr);
    letTimersExpire();
    CHECK_LOG(takeUntil(WM_TIMER, 2), "timer:2");
    CHECK(KillTimer(firstWindow, 1));
    CHECK(KillTimer(firstWindow, 2));
    end();
}

void aKilledTimersExpiryIsGone() {
    begin("a killed timer's due expiry is gone with it");
    SetTimer(firstWindow, 1, 10, nullptr);
    SetTimer(firstWindow, 2, 10, nullptr);
    letTimersExpire();
    CHECK(KillTimer(firstWindow, 1));
    CHECK(!KillTimer(firstWindow, 1));
    CHECK_LOG(takeUntil(WM_TIMER, 2), "timer:2");
    CHECK(KillTimer(firstWindow, 2));
    end();
}

void aPaintComesAfterPostedMessagesAndBeforeTimers() {
    begin("a paint comes after posted messages and before a due timer");
    ShowWindow(firstWindow, SW_SHOW);
    UpdateWindow(firstWindow);
    SetTimer(firstWindow, 1, 10, nullptr);
    letTimersExpire();
    CHECK(InvalidateRect(firstWindow, nullptr, TRUE));
    CHECK(PostMessageA(firstWindow, WM_CHAR, 'a', 0));
    CHECK_LOG(takeUntil(WM_TIMER, 1), "char:a paint timer:1");
    KillTimer(firstWindow, 1);
    end();
}

void aDestroyedWindowsMessagesAndTimersGoWithIt() {
    begin("a destroyed window's posted messages and timers go with it");
    secondWindow = makeWindow();
    SetTimer(secondWindow, 1, 10, nullptr);
    SetTimer(firstWindow, 2, 10, nullptr);
    CHECK(PostMessageA(secondWindow, WM_CHAR, 'x', 0));
    letTimersExpire();
    CHECK(DestroyWindow(secondWindow));
    CHECK(!PostMessageA(secondWindow, WM_CHAR, 'y', 0));
    CHECK(PostMessageA(firstWindow, WM_CHAR, 'a', 0));
    CHECK_LOG(takeUntil(WM_TIMER, 2), "char:a timer:2");
    KillTimer(firstWindow, 2);
    secondWindow = nullptr;
    end();
}

void creationSendsCreateBeforeReturning() {
    begin("a window gets WM_CREATE before CreateWindowExA returns, usable already");
    reaction = Reaction::SetTimerOnCreate;
    received = Log{};
    secondWindow = makeWindow();
    CHECK(secondWindow != nullptr);
    CHECK(windowOnCreate == secondWindow);
    CHECK_EQ(timerSetOnCreate, 7);
    CHECK_LOG(received, "create");
    CHECK(KillTimer(secondWindow, 7));
    end();
}

void refusedCreationDestroysTheWindow() {
    begin("a window that refuses WM_CREATE goes again without WM_DESTROY");
    CHECK(CreateWindowExA(0, "NOSUCHCLASS", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                          nullptr) == nullptr);
    reaction = Reaction::RefuseCreation;
    received = Log{};
    CHECK(makeWindow() == nullptr);
    CHECK_LOG(received, "create");
    end();
}

void closeDestroysTheWindowAtOnce() {
    begin("WM_CLOSE to DefWindowProcA destroys the window at once, its timer too");
    reaction = Reaction::QuitOnDestroy;
    secondWindow = makeWindow();
    SetTimer(secondWindow, 1, 10, nullptr);
    received = Log{};
    CHECK(PostMessageA(secondWindow, WM_CLOSE, 0, 0));
    letTimersExpire();
    const Log log = takeUntil(WM_CLOSE);
    CHECK_LOG(log, "2.close");
    CHECK_LOG(received, "2.close 2.destroy");
    CHECK(!PostMessageA(secondWindow, WM_CHAR, 'a', 0));
    CHECK(!DestroyWindow(secondWindow));
    // The window's due timer went with it; the quit its WM_DESTROY posted comes next.
    CHECK_LOG(takeUntil(WM_QUIT), "quit:5");
    secondWindow = nullptr;
    end();
}

void aSecondWindowAndAChildAreToldTheirSize() {
    begin("a second top-level window and a child get WM_CREATE, then WM_SIZE");
    received = Log{};
    makeSecondWindowWithChild();
    CHECK(secondWindow != nullptr);
    CHECK(childWindow != nullptr);
    // A child is told its size as it is made; a hidden top-level window only once shown.
    CHECK_LOG(received, "2.create c.create c.size");
    // A child's client area is the size asked for; WM_SIZE said so.
    RECT client = {};
    CHECK(GetClientRect(childWindow, &client));
    CHECK_EQ(client.left, 0);
    CHECK_EQ(client.top, 0);
    CHECK_EQ(client.right, childWidth);
    CHECK_EQ(client.bottom, childHeight);
    CHECK_EQ(LOWORD(childSize), childWidth);
    CHECK_EQ(HIWORD(childSize), childHeight);
    // The child was visible from the start, but only paints once its parent shows.
    CHECK(PostMessageA(firstWindow, WM_CHAR, 'a', 0));
    CHECK_LOG(takeUntil(WM_CHAR, 'a'), "char:a");
    // Shown, the top-level window is told its client area's size; it paints, then its
    // child, both before a due timer.
    SetTimer(firstWindow, 1, 10, nullptr);
    letTimersExpire();
    received = Log{};
    ShowWindow(secondWindow, SW_SHOW);
    CHECK_LOG(received, "2.size");
    CHECK(GetClientRect(secondWindow, &client));
    CHECK_EQ(LOWORD(secondSize), client.right);
    CHECK_EQ(HIWORD(secondSize), client.bottom);
    CHECK_LOG(takeUntil(WM_TIMER, 1), "2.paint c.paint timer:1");
    KillTimer(firstWindow, 1);
    end();
}

void destroyingAParentDestroysItsChildrenAfterIt() {
    begin("destroying a parent sends WM_DESTROY to it, then to its child; no quit");
    makeSecondWindowWithChild();
    ShowWindow(secondWindow, SW_SHOW);
    UpdateWindow(secondWindow);
    received = Log{};
    CHECK(DestroyWindow(secondWindow));
    CHECK_LOG(received, "2.destroy c.destroy");
    CHECK(!PostMessageA(childWindow, WM_CHAR, 'x', 0));
    CHECK(!DestroyWindow(childWindow));
    // The program goes on: no quit came of it.
    CHECK(PostMessageA(firstWindow, WM_CHAR, 'a', 0));
    PostQuitMessage(0);
    CHECK_LOG(takeUntil(WM_QUIT), "char:a quit:0");
    secondWindow = nullptr;
    childWindow = nullptr;
    end();
}

void closingAParentDestroysItAndItsChild() {
    begin("WM_CLOSE to DefWindowProcA destroys a parent and its child");
    makeSecondWindowWithChild();
    received = Log{};
    CHECK(PostMessageA(secondWindow, WM_CLOSE, 0, 0));
    CHECK_LOG(takeUntil(WM_CLOSE), "2.close");
    CHECK_LOG(received, "2.close 2.destroy c.destroy");
    CHECK(!PostMessageA(childWindow, WM_CHAR, 'x', 0));
    secondWindow = nullptr;
    childWindow = nullptr;
    end();
}

void aChildInvalidatedAndUpdatedIsPaintedAlone() {
    begin("InvalidateRect and UpdateWindow on a child send WM_PAINT to it alone");
    makeSecondWindowWithChild();
    ShowWindow(secondWindow, SW_SHOW);
    UpdateWindow(secondWindow);
    received = Log{};
    CHECK(InvalidateRect(childWindow, nullptr, TRUE));
    CHECK(UpdateWindow(childWindow));
    CHECK_LOG(received, "c.paint");
    // Nothing is left to paint.
    CHECK(PostMessageA(firstWindow, WM_CHAR, 'a', 0));
    CHECK_LOG(takeUntil(WM_CHAR, 'a'), "char:a");
    end();
}

void anInvalidatedParentPaintsBeforeItsChild() {
    begin("a parent invalidated whole paints, then its child");
    makeSecondWindowWithChild();
    ShowWindow(secondWindow, SW_SHOW);
    UpdateWindow(secondWindow);
    received = Log{};
    CHECK(InvalidateRect(secondWindow, nullptr, TRUE));
    CHECK(UpdateWindow(secondWindow));
    CHECK_LOG(received, "2.paint c.paint");
    end();
}

}  // namespace

int main() {
    postedMessagesComeInTheOrderPostedThenTheQuit();
    twoQuitsMakeOneWithTheSecondCode();
    postedMessagesAndTheQuitComeBeforeADueTimer();
    missedExpiriesFoldIntoOneMessage();
    dueTimersComeEarliestFirst();
    settingATimerAgainReplacesIt();
    aKilledTimersExpiryIsGone();
    aPaintComesAfterPostedMessagesAndBeforeTimers();
    aDestroyedWindowsMessagesAndTimersGoWithIt();
    creationSendsCreateBeforeReturning();
    refusedCreationDestroysTheWindow();
    closeDestroysTheWindowAtOnce();
    aSecondWindowAndAChildAreToldTheirSize();
    destroyingAParentDestroysItsChildrenAfterIt();
    closingAParentDestroysItAndItsChild();
    aChildInvalidatedAndUpdatedIsPaintedAlone();
    anInvalidatedParentPaintsBeforeItsChild();
    std::printf("%s: %d failed check(s)\n", failures == 0 ? "all passed" : "FAILED", failures);
    return failures == 0 ? 0 : 1;
}
