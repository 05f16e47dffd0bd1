// Painting and GDI text: device contexts, fonts, stock objects, text colours and modes,
// and TextOutA, which hands each run of text to the screen model and the front.
#include <iterator>
#include <string>
#include <utility>

#include "platform/linux/fronts/fronts.h"
#include "platform/linux/run/harness.h"
#include "platform/linux/win32/subset_state.h"

namespace detail = platform::detail;

namespace {

using platform::detail::front;
using platform::detail::TextRun;
using platform::subset::DeviceContext;
using platform::subset::findWindow;
using platform::subset::GdiObject;
using platform::subset::GdiState;
using platform::subset::handleOf;
using platform::subset::makeHandle;
using platform::subset::ObjectKind;
using platform::subset::Window;

constexpr int defaultCellHeight = 16;

constexpr uintptr_t stockFontHandle = 0x100;
constexpr uintptr_t whiteBrushHandle = 0x104;

GdiState& gdi() {
    return platform::subset::state().gdi;
}

DeviceContext* findContext(HDC context) {
    auto found = gdi().contexts.find(handleOf(context));
    return found == gdi().contexts.end() ? nullptr : &found->second;
}

bool isMsGothic(const std::string& face) {
    return face == "ＭＳ ゴシック" || face == "MS Gothic";
}

}  // namespace

namespace platform::subset {

void releaseContextsOf(uintptr_t window) {
    GdiState& g = gdi();
    for (auto context = g.contexts.begin(); context != g.contexts.end();) {
        context = context->second.window == window ? g.contexts.erase(context) : std::next(context);
    }
}

}  // namespace platform::subset

HGDIOBJ GetStockObject(int object) {
    return object == WHITE_BRUSH ? makeHandle<HGDIOBJ>(whiteBrushHandle) : nullptr;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    Window* target = findWindow(window);
    if (target == nullptr || paint == nullptr) {
        return nullptr;
    }
    HDC context = GetDC(window);
    *paint = PAINTSTRUCT{};
    paint->hdc = context;
    paint->rcPaint = RECT{0, 0, target->width, target->height};
    if (target->needsPaint) {
        // The class brush is white; the erase wipes everything drawn so far.
        paint->fErase = FALSE;
        platform::detail::clearScreen();
        front().eraseWindow(handleOf(window), RGB(255, 255, 255));
        front().screenChanged();
        target->needsPaint = false;
    }
    return context;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
    if (findWindow(window) == nullptr || paint == nullptr) {
        return FALSE;
    }
    ReleaseDC(window, paint->hdc);
    return TRUE;
}

HDC GetDC(HWND window) {
    if (findWindow(window) == nullptr) {
        return nullptr;
    }
    uintptr_t handle = platform::subset::newHandle();
    gdi().contexts.emplace(handle, DeviceContext{handleOf(window), stockFontHandle});
    return makeHandle<HDC>(handle);
}

int ReleaseDC(HWND window, HDC context) {
    DeviceContext* found = findContext(context);
    if (found == nullptr || found->window != handleOf(window)) {
        return 0;
    }
    gdi().contexts.erase(handleOf(context));
    return 1;
}

HFONT CreateFontA(int height, int width, int /*escapement*/, int /*orientation*/, int /*weight*/,
                  DWORD /*italic*/, DWORD /*underline*/, DWORD /*strikeOut*/, DWORD /*charSet*/,
                  DWORD /*outPrecision*/, DWORD /*clipPrecision*/, DWORD /*quality*/,
                  DWORD /*pitchAndFamily*/, LPCSTR faceName) {
    uintptr_t handle = platform::subset::newHandle();
    gdi().objects.emplace(
        handle, GdiObject{ObjectKind::Font, false, height, width,
                          faceName == nullptr ? std::string() : detail::cp932ToUtf8(faceName), 0});
    return makeHandle<HFONT>(handle);
}

HGDIOBJ SelectObject(HDC context, HGDIOBJ object) {
    DeviceContext* found = findContext(context);
    if (found == nullptr) {
        return nullptr;
    }
    uintptr_t handle = handleOf(object);
    if (handle == stockFontHandle) {
        return makeHandle<HGDIOBJ>(std::exchange(found->font, handle));
    }
    auto selected = gdi().objects.find(handle);
    if (selected == gdi().objects.end() || selected->second.kind != ObjectKind::Font) {
        // Brushes matter to nothing the program draws; selecting one is harmless.
        return selected == gdi().objects.end() ? nullptr : object;
    }
    return makeHandle<HGDIOBJ>(std::exchange(found->font, handle));
}

BOOL DeleteObject(HGDIOBJ object) {
    uintptr_t handle = handleOf(object);
    if (handle == stockFontHandle || handle == whiteBrushHandle) {
        return TRUE;
    }
    return gdi().objects.erase(handle) == 1 ? TRUE : FALSE;
}

COLORREF SetTextColor(HDC context, COLORREF color) {
    DeviceContext* found = findContext(context);
    return found == nullptr ? 0xFFFFFFFF : std::exchange(found->textColor, color);
}

COLORREF SetBkColor(HDC context, COLORREF color) {
    DeviceContext* found = findContext(context);
    return found == nullptr ? 0xFFFFFFFF : std::exchange(found->backgroundColor, color);
}

int SetBkMode(HDC context, int mode) {
    DeviceContext* found = findContext(context);
    if (found == nullptr || (mode != OPAQUE && mode != TRANSPARENT)) {
        return 0;
    }
    return std::exchange(found->backgroundMode, mode);
}

BOOL TextOutA(HDC context, int x, int y, LPCSTR text, int length) {
    DeviceContext* found = findContext(context);
    if (found == nullptr || text == nullptr || length < 0) {
        return FALSE;
    }
    GdiState& g = gdi();
    TextRun run{x,
                y,
                detail::decodeCp932(text, length),
                0,
                defaultCellHeight,
                found->textColor,
                found->backgroundColor,
                found->backgroundMode == OPAQUE,
                ""};
    auto font = g.objects.find(found->font);
    if (font != g.objects.end()) {
        int height = font->second.height < 0 ? -font->second.height : font->second.height;
        run.cellHeight = height == 0 ? defaultCellHeight : height;
        run.face = font->second.face;
        run.cellWidth = font->second.width;
    }
    if (run.cellWidth <= 0) {
        run.cellWidth = run.cellHeight / 2;
    }
    if (isMsGothic(run.face)) {
        run.face = "IPAGothic";
    }
    std::string utf8;
    int cells = 0;
    for (const detail::TextCell& cell : run.characters) {
        utf8 += cell.utf8;
        cells += cell.cells;
    }
    int width = cells * run.cellWidth;
    const bool screenChanged =
        platform::detail::putScreenText(x, y, width, run.cellHeight, run.opaque, utf8);
    uintptr_t window = found->window;
    front().drawText(window, run);
    platform::detail::reportDrawn(x, y, utf8);
    if (screenChanged) {
        front().screenChanged();
    }
    return TRUE;
}

// Lines and areas. These check their handles and keep the current position; the fronts
// do not show them yet.
HPEN CreatePen(int style, int width, COLORREF color) {
    if (style != PS_SOLID && style != PS_DASH && style != PS_DOT) {
        return nullptr;
    }
    uintptr_t handle = platform::subset::newHandle();
    gdi().objects.emplace(handle, GdiObject{ObjectKind::Pen, false, 0, width, "", color});
    return makeHandle<HPEN>(handle);
}

HBRUSH CreateSolidBrush(COLORREF color) {
    uintptr_t handle = platform::subset::newHandle();
    gdi().objects.emplace(handle, GdiObject{ObjectKind::Brush, false, 0, 0, "", color});
    return makeHandle<HBRUSH>(handle);
}

BOOL MoveToEx(HDC context, int x, int y, POINT* previous) {
    DeviceContext* found = findContext(context);
    if (found == nullptr) {
        return FALSE;
    }
    if (previous != nullptr) {
        *previous = found->position;
    }
    found->position = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC context, int x, int y) {
    DeviceContext* found = findContext(context);
    if (found == nullptr) {
        return FALSE;
    }
    found->position = POINT{x, y};
    return TRUE;
}

BOOL Polyline(HDC context, const POINT* points, int count) {
    return findContext(context) != nullptr && points != nullptr && count >= 2 ? TRUE : FALSE;
}

BOOL Rectangle(HDC context, int /*left*/, int /*top*/, int /*right*/, int /*bottom*/) {
    return findContext(context) != nullptr ? TRUE : FALSE;
}

int FillRect(HDC context, const RECT* rect, HBRUSH /*brush*/) {
    return findContext(context) != nullptr && rect != nullptr ? 1 : 0;
}

BOOL GetClientRect(HWND window, RECT* rect) {
    Window* found = findWindow(window);
    if (found == nullptr || rect == nullptr) {
        return FALSE;
    }
    *rect = RECT{0, 0, found->width, found->height};
    return TRUE;
}

UINT SetTextAlign(HDC context, UINT align) {
    DeviceContext* found = findContext(context);
    return found == nullptr ? GDI_ERROR : std::exchange(found->textAlign, align);
}
