// What the files of the Win32 subset share, and nothing else: the one record of the
// subset's state (windows, the queue, timers, drawing objects, device contexts, the
// wall clock of a virtual run) and the few functions one part of the API needs of
// another. Private to platform/linux/win32: no other file includes it. Each file keeps
// its own constants and helpers; what crosses between them goes through here.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace platform::subset {

// --- windows.cpp: classes, windows, the message queue, timers -------------------------

struct WindowClass {
    WNDCLASSA definition;
    std::string name;
    std::string menuName;  // a named menu; an integer resource is kept in menuId
    uintptr_t menuId;
    ATOM atom;
};

struct Timer {
    UINT_PTR id;
    UINT periodMs;
    uint64_t due;
    uint64_t order;  // equal due times fire in the order the timers were set
    TIMERPROC callback;
};

struct Window {
    WNDPROC procedure;
    std::string title;  // code page 932
    int width;
    int height;
    bool visible = false;
    bool needsPaint = false;
    bool destroying = false;
    std::vector<Timer> timers;
};

struct WindowState {
    std::vector<WindowClass> classes;
    std::map<uintptr_t, Window> windows;
    std::vector<MSG> queue;
    bool quitPosted = false;
    int quitCode = 0;
    uint64_t timerOrder = 0;
    ATOM nextAtom = 0xC000;
};

// --- gdi.cpp: drawing objects and device contexts -------------------------------------

enum class ObjectKind { Font, Brush, Pen };

struct GdiObject {
    ObjectKind kind;
    bool stock;
    int height;
    int width;
    std::string face;  // UTF-8
    COLORREF color;
};

struct DeviceContext {
    uintptr_t window;
    uintptr_t font;
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF backgroundColor = RGB(255, 255, 255);
    int backgroundMode = OPAQUE;
    UINT textAlign = TA_LEFT | TA_TOP;
    POINT position = {0, 0};
};

struct GdiState {
    std::map<uintptr_t, GdiObject> objects;
    std::map<uintptr_t, DeviceContext> contexts;
};

// --- sockets.cpp: the descriptors the message loop watches --------------------------

struct WatchedSocket {
    uintptr_t socket;  // the handle the messages carry as wParam
    int fd;
    bool listening;
    uintptr_t window;
    UINT message;
    long selected;  // netEvent* flags
    long enabled;   // those of them that may be told now
    // The peer has closed its side: no data comes after what is pending.
    bool peerDone = false;
    // The peer closed with data still unread and the read event told but not consumed:
    // the close is told after the next read.
    bool closeWaitsForRead = false;
    // The connection broke, or its close was told with nothing left to tell.
    bool ended = false;
};

struct SocketState {
    std::vector<WatchedSocket> watched;
};

// --- time.cpp -------------------------------------------------------------------------

struct TimeState {
    // The wall-clock time at the run's start, for the virtual clock's UTC.
    uint64_t wallMicrosAtStart = 0;
};

// --- the whole record -----------------------------------------------------------------

// Handles are small numbers dressed as pointers; they are never dereferenced. Windows,
// device contexts and fonts draw from one sequence, as USER and GDI handles never
// coincide on Windows either.
constexpr uintptr_t firstHandle = 0x10000;

struct State {
    WindowState windowing;
    GdiState gdi;
    TimeState time;
    SocketState sockets;
    uintptr_t nextHandle = firstHandle;
};

// The one instance, kept by windows.cpp; platform::detail::resetWin32 starts it afresh.
State& state();

inline uintptr_t handleOf(const void* pointer) {
    return reinterpret_cast<uintptr_t>(pointer);
}

template <typename Handle>
Handle makeHandle(uintptr_t value) {
    return reinterpret_cast<Handle>(value);
}

// The next unused handle, for a window, a device context or a font.
uintptr_t newHandle();

// windows.cpp: the window of a handle, null for none (or a destroyed one).
Window* findWindow(HWND window);

// gdi.cpp: forgets the device contexts of a window being destroyed.
void releaseContextsOf(uintptr_t window);

// codepages.cpp: UTF-16 text (zero-terminated) as UTF-8; pairs of surrogates join.
std::string utf16ToUtf8(LPCWSTR text);

// sockets.cpp: posts a message for each watched socket's event that holds now and is
// enabled, without waiting; takeMessage calls it before it looks at the queue.
void postReadySockets();

// time.cpp: the wall-clock time now, in microseconds since 1970.
uint64_t wallMicrosNow();

}  // namespace platform::subset
