// Classes, windows, the message queue and the message loop, timers, and the menu a
// window's class names: the behaviour the program relies on. What a window looks like is
// left to the front (GTK or headless); the clock, the user's scheduled actions, the
// screen model and the timer record are the run harness's (platform/linux/run).
// Everything else is decided here, the same for both fronts.
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "platform/linux/fronts/fronts.h"
#include "platform/linux/run/harness.h"
#include "platform/linux/win32/subset_state.h"

namespace detail = platform::detail;

namespace platform::subset {

State& state() {
    static State instance;
    return instance;
}

uintptr_t newHandle() {
    State& s = state();
    uintptr_t handle = s.nextHandle;
    s.nextHandle += 16;
    return handle;
}

Window* findWindow(HWND window) {
    WindowState& w = state().windowing;
    auto found = w.windows.find(handleOf(window));
    return found == w.windows.end() ? nullptr : &found->second;
}

}  // namespace platform::subset

namespace {

using platform::detail::front;
using platform::detail::recordTimerCall;
using platform::subset::findWindow;
using platform::subset::handleOf;
using platform::subset::makeHandle;
using platform::subset::Timer;
using platform::subset::Window;
using platform::subset::WindowClass;
using platform::subset::WindowState;

constexpr UINT minimumTimerMs = 10;  // as USER clamps shorter periods
constexpr int defaultWindowWidth = 500;
constexpr int defaultWindowHeight = 400;

constexpr uintptr_t arrowCursorHandle = 0x108;

WindowState& windowing() {
    return platform::subset::state().windowing;
}

// The menu resource `id`, as the program defines it, for the front; none when the program
// defines no such menu.
std::optional<detail::MenuBar> menuFromResource(uintptr_t id) {
    for (int i = 0; id != 0 && i < pmMenuResourceCount; ++i) {
        const PmMenuResource& resource = pmMenuResources[i];
        if (resource.id != id) {
            continue;
        }
        detail::MenuBar bar;
        for (int p = 0; p < resource.popupCount; ++p) {
            const PmMenuPopupResource& popup = resource.popups[p];
            detail::MenuPopup shown{detail::cp932ToUtf8(popup.text), {}};
            for (int item = 0; item < popup.itemCount; ++item) {
                shown.items.push_back(detail::MenuItem{detail::cp932ToUtf8(popup.items[item].text),
                                                       popup.items[item].command});
            }
            bar.popups.push_back(std::move(shown));
        }
        return bar;
    }
    return std::nullopt;
}

const WindowClass* findClass(LPCSTR name) {
    for (const WindowClass& windowClass : windowing().classes) {
        if (IS_INTRESOURCE(name) ? windowClass.atom == handleOf(name) : windowClass.name == name) {
            return &windowClass;
        }
    }
    return nullptr;
}

LRESULT send(uintptr_t window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto found = windowing().windows.find(window);
    if (found == windowing().windows.end()) {
        return 0;
    }
    return found->second.procedure(makeHandle<HWND>(window), message, wParam, lParam);
}

// The first window still open: the one the user's scheduled actions go to.
uintptr_t firstWindow() {
    for (const auto& [handle, window] : windowing().windows) {
        if (!window.destroying) {
            return handle;
        }
    }
    return 0;
}

void deliverScheduled(uint64_t now) {
    for (const platform::detail::ScheduledInput& input : platform::detail::takeDueInputs(now)) {
        uintptr_t window = firstWindow();
        if (window != 0) {
            PostMessageA(makeHandle<HWND>(window), input.message, input.wParam, 0);
        }
    }
}

// The earliest due timer of any window: (window, index), or window 0 for none.
std::pair<uintptr_t, size_t> earliestTimer() {
    std::pair<uintptr_t, size_t> best{0, 0};
    const Timer* bestTimer = nullptr;
    for (auto& [handle, window] : windowing().windows) {
        for (size_t i = 0; i < window.timers.size(); ++i) {
            const Timer& timer = window.timers[i];
            if (bestTimer == nullptr || timer.due < bestTimer->due ||
                (timer.due == bestTimer->due && timer.order < bestTimer->order)) {
                bestTimer = &timer;
                best = {handle, i};
            }
        }
    }
    return best;
}

std::optional<uint64_t> nextDeadline() {
    WindowState& w = windowing();
    std::optional<uint64_t> deadline;
    auto [window, index] = earliestTimer();
    if (window != 0) {
        deadline = w.windows[window].timers[index].due;
    }
    const std::optional<uint64_t> scheduled = platform::detail::nextScheduledMicros();
    if (scheduled && (!deadline || *scheduled < *deadline)) {
        deadline = scheduled;
    }
    return deadline;
}

bool takeMessage(MSG* message) {
    WindowState& w = windowing();
    uint64_t now = platform::detail::nowMicros();
    deliverScheduled(now);
    // A socket's readiness is posted as it comes, before the queue is looked at, as
    // Winsock posts it while the program is busy.
    platform::subset::postReadySockets();
    auto fill = [&](uintptr_t window, UINT id, WPARAM wParam, LPARAM lParam) {
        *message = MSG{makeHandle<HWND>(window),       id,         wParam, lParam,
                       static_cast<DWORD>(now / 1000), POINT{0, 0}};
    };
    if (!w.queue.empty()) {
        *message = w.queue.front();
        w.queue.erase(w.queue.begin());
        return true;
    }
    if (w.quitPosted) {
        w.quitPosted = false;
        fill(0, WM_QUIT, static_cast<WPARAM>(w.quitCode), 0);
        return true;
    }
    for (const auto& [handle, window] : w.windows) {
        if (window.needsPaint && window.visible) {
            fill(handle, WM_PAINT, 0, 0);
            return true;
        }
    }
    auto [window, index] = earliestTimer();
    if (window != 0) {
        Timer& timer = w.windows[window].timers[index];
        if (timer.due <= now) {
            // Expiries missed while the program was busy fold into this one message.
            uint64_t period = static_cast<uint64_t>(timer.periodMs) * 1000;
            while (timer.due <= now) {
                timer.due += period;
            }
            fill(window, WM_TIMER, timer.id, reinterpret_cast<LPARAM>(timer.callback));
            return true;
        }
    }
    return false;
}

// A window gone: its timers and device contexts with it, and the messages posted to it
// that the loop has not taken yet.
void forgetWindow(uintptr_t window) {
    WindowState& w = windowing();
    w.windows.erase(window);
    std::erase_if(w.queue,
                  [window](const MSG& message) { return handleOf(message.hwnd) == window; });
    platform::subset::releaseContextsOf(window);
    front().destroyWindow(window);
}

}  // namespace

namespace platform::detail {

void resetWin32() {
    subset::state() = subset::State{};
    subset::state().time.wallMicrosAtStart = subset::wallMicrosNow();
}

void postInput(uintptr_t window, UINT message, WPARAM wParam, LPARAM lParam) {
    PostMessageA(makeHandle<HWND>(window), message, wParam, lParam);
}

void sendClose(uintptr_t window) {
    send(window, WM_CLOSE, 0, 0);
}

}  // namespace platform::detail

ATOM RegisterClassA(const WNDCLASSA* windowClass) {
    if (windowClass == nullptr || windowClass->lpfnWndProc == nullptr ||
        windowClass->lpszClassName == nullptr || IS_INTRESOURCE(windowClass->lpszClassName) ||
        findClass(windowClass->lpszClassName) != nullptr) {
        return 0;
    }
    WindowState& w = windowing();
    WindowClass entry{*windowClass, windowClass->lpszClassName, "", 0, w.nextAtom++};
    if (windowClass->lpszMenuName != nullptr) {
        if (IS_INTRESOURCE(windowClass->lpszMenuName)) {
            entry.menuId = handleOf(windowClass->lpszMenuName);
        } else {
            entry.menuName = windowClass->lpszMenuName;
        }
    }
    entry.definition.lpszClassName = nullptr;
    entry.definition.lpszMenuName = nullptr;
    w.classes.push_back(entry);
    return entry.atom;
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR cursorName) {
    if (instance == nullptr && cursorName == IDC_ARROW) {
        return makeHandle<HCURSOR>(arrowCursorHandle);
    }
    return nullptr;
}

HWND CreateWindowExA(DWORD /*exStyle*/, LPCSTR className, LPCSTR windowName, DWORD /*style*/,
                     int /*x*/, int /*y*/, int width, int height, HWND /*parent*/, HMENU /*menu*/,
                     HINSTANCE /*instance*/, LPVOID /*param*/) {
    const WindowClass* windowClass = className == nullptr ? nullptr : findClass(className);
    if (windowClass == nullptr) {
        return nullptr;
    }
    uintptr_t handle = platform::subset::newHandle();
    Window window;
    window.procedure = windowClass->definition.lpfnWndProc;
    window.title = windowName == nullptr ? "" : windowName;
    window.width = width == CW_USEDEFAULT ? defaultWindowWidth : width;
    window.height = height == CW_USEDEFAULT ? defaultWindowHeight : height;
    windowing().windows.emplace(handle, window);
    // Menus are not made at run time here: a window's menu is its class's resource.
    const std::optional<detail::MenuBar> menuBar = menuFromResource(windowClass->menuId);
    front().createWindow(handle, detail::cp932ToUtf8(window.title), menuBar ? &*menuBar : nullptr,
                         window.width, window.height);
    if (send(handle, WM_CREATE, 0, 0) == -1) {
        // Refused: the window goes again without WM_DESTROY, as on Windows.
        forgetWindow(handle);
        return nullptr;
    }
    return makeHandle<HWND>(handle);
}

BOOL ShowWindow(HWND window, int showCommand) {
    Window* target = findWindow(window);
    if (target == nullptr) {
        return FALSE;
    }
    bool wasVisible = target->visible;
    bool visible = showCommand != SW_HIDE;
    if (visible && !wasVisible) {
        target->needsPaint = true;
    }
    target->visible = visible;
    front().showWindow(handleOf(window), visible);
    return wasVisible ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND window) {
    Window* target = findWindow(window);
    if (target == nullptr) {
        return FALSE;
    }
    if (target->needsPaint && target->visible) {
        send(handleOf(window), WM_PAINT, 0, 0);
    }
    return TRUE;
}

BOOL InvalidateRect(HWND window, const RECT* /*rect*/, BOOL /*erase*/) {
    Window* target = findWindow(window);
    if (target == nullptr) {
        return FALSE;
    }
    target->needsPaint = true;
    return TRUE;
}

BOOL DestroyWindow(HWND window) {
    Window* target = findWindow(window);
    if (target == nullptr || target->destroying) {
        return FALSE;
    }
    target->destroying = true;
    send(handleOf(window), WM_DESTROY, 0, 0);
    forgetWindow(handleOf(window));
    return TRUE;
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapseMs, TIMERPROC callback) {
    Window* target = findWindow(window);
    if (target == nullptr) {
        recordTimerCall(true, window, id, elapseMs, false);
        return 0;
    }
    WindowState& w = windowing();
    UINT period = std::max(elapseMs, minimumTimerMs);
    Timer timer{id, period, detail::nowMicros() + static_cast<uint64_t>(period) * 1000,
                w.timerOrder++, callback};
    auto existing = std::find_if(target->timers.begin(), target->timers.end(),
                                 [id](const Timer& t) { return t.id == id; });
    if (existing != target->timers.end()) {
        *existing = timer;
    } else {
        target->timers.push_back(timer);
    }
    recordTimerCall(true, window, id, elapseMs, true);
    return id == 0 ? 1 : id;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
    Window* target = findWindow(window);
    bool killed = false;
    if (target != nullptr) {
        auto existing = std::find_if(target->timers.begin(), target->timers.end(),
                                     [id](const Timer& t) { return t.id == id; });
        if (existing != target->timers.end()) {
            target->timers.erase(existing);
            killed = true;
        }
    }
    recordTimerCall(false, window, id, 0, killed);
    return killed ? TRUE : FALSE;
}

BOOL GetMessageA(MSG* message, HWND window, UINT /*filterMin*/, UINT /*filterMax*/) {
    if (message == nullptr || (window != nullptr && findWindow(window) == nullptr)) {
        return -1;
    }
    WindowState& w = windowing();
    for (;;) {
        if (takeMessage(message)) {
            return message->message == WM_QUIT ? FALSE : TRUE;
        }
        std::optional<uint64_t> deadline = nextDeadline();
        if (!front().wait(deadline)) {
            // Nothing is left that could ever produce a message.
            w.quitPosted = true;
            w.quitCode = platform::detail::runConfig().idleQuitCode;
        }
    }
}

BOOL TranslateMessage(const MSG* /*message*/) {
    // Key presses reach the program already as WM_CHAR, so there is nothing to translate.
    return FALSE;
}

LRESULT DispatchMessageA(const MSG* message) {
    if (message == nullptr || findWindow(message->hwnd) == nullptr) {
        return 0;
    }
    if (message->message == WM_TIMER && message->lParam != 0) {
        reinterpret_cast<TIMERPROC>(message->lParam)(message->hwnd, WM_TIMER, message->wParam,
                                                     message->time);
        return 0;
    }
    return send(handleOf(message->hwnd), message->message, message->wParam, message->lParam);
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM /*wParam*/, LPARAM /*lParam*/) {
    if (findWindow(window) == nullptr) {
        return 0;
    }
    if (message == WM_CLOSE) {
        DestroyWindow(window);
    } else if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
    }
    return 0;
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_SETTEXT) {
        return DefWindowProcA(window, message, wParam, lParam);
    }
    Window* target = findWindow(window);
    if (target == nullptr) {
        return FALSE;
    }
    const std::string utf8 = platform::subset::utf16ToUtf8(reinterpret_cast<LPCWSTR>(lParam));
    target->title = detail::utf8ToCp932(utf8);
    front().setTitle(handleOf(window), utf8);
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    WindowState& w = windowing();
    w.quitPosted = true;
    w.quitCode = exitCode;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (findWindow(window) == nullptr) {
        return FALSE;
    }
    windowing().queue.push_back(MSG{window, message, wParam, lParam,
                                    static_cast<DWORD>(detail::nowMicros() / 1000), POINT{0, 0}});
    return TRUE;
}
