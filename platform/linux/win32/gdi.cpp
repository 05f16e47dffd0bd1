// Painting and GDI drawing: device contexts, fonts, pens, brushes, stock objects, text
// colours, modes and alignment; TextOutA, which hands each run of text to the window's
// screen model and the front; lines and rectangles, which only the front shows.
#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/fronts/fronts.h"
#include "platform/linux/run/harness.h"
#include "platform/linux/win32/subset_state.h"

namespace detail = platform::detail;

namespace {

using platform::detail::front;
using platform::detail::LinePen;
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
// A device context's pen until another is selected: black, solid, 1 pixel.
constexpr uintptr_t blackPenHandle = 0x10C;

GdiState& gdi() {
    return platform::subset::state().gdi;
}

bool isStock(uintptr_t handle) {
    return handle == stockFontHandle || handle == whiteBrushHandle || handle == blackPenHandle;
}

// What a handle is, stock objects included; false for none (or one deleted).
bool kindOf(uintptr_t handle, ObjectKind* kind) {
    if (handle == stockFontHandle || handle == whiteBrushHandle || handle == blackPenHandle) {
        *kind = handle == stockFontHandle    ? ObjectKind::Font
                : handle == whiteBrushHandle ? ObjectKind::Brush
                                             : ObjectKind::Pen;
        return true;
    }
    auto found = gdi().objects.find(handle);
    if (found == gdi().objects.end() || found->second.deleted) {
        return false;
    }
    *kind = found->second.kind;
    return true;
}

// An object deleted while selected goes once no device context holds it any more.
void dropIfUnheld(uintptr_t handle) {
    auto found = gdi().objects.find(handle);
    if (found == gdi().objects.end() || !found->second.deleted) {
        return;
    }
    for (const auto& [key, context] : gdi().contexts) {
        if (context.font == handle || context.pen == handle || context.brush == handle) {
            return;
        }
    }
    gdi().objects.erase(found);
}

LinePen penOf(const DeviceContext& context) {
    if (context.pen == blackPenHandle) {
        return LinePen{PS_SOLID, 1, RGB(0, 0, 0)};
    }
    const GdiObject& pen = gdi().objects.at(context.pen);
    // Width 0 is one pixel whatever the mapping; a wider pen is always solid, as
    // Windows draws a cosmetic dashed or dotted pen only 1 pixel wide.
    const int width = std::max(pen.width, 1);
    return LinePen{width > 1 ? PS_SOLID : pen.style, width, pen.color};
}

COLORREF brushColor(uintptr_t brush) {
    return brush == whiteBrushHandle ? RGB(255, 255, 255) : gdi().objects.at(brush).color;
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

uintptr_t stockFont() {
    return stockFontHandle;
}

uintptr_t stockPen() {
    return blackPenHandle;
}

uintptr_t stockBrush() {
    return whiteBrushHandle;
}

void releaseContextsOf(uintptr_t window) {
    GdiState& g = gdi();
    std::vector<uintptr_t> held;
    for (auto context = g.contexts.begin(); context != g.contexts.end();) {
        if (context->second.window == window) {
            held.insert(held.end(),
                        {context->second.font, context->second.pen, context->second.brush});
            context = g.contexts.erase(context);
        } else {
            context = std::next(context);
        }
    }
    for (uintptr_t object : held) {
        dropIfUnheld(object);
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
        // The class brush is white; the erase wipes everything drawn so far in this
        // window, and only in it.
        paint->fErase = FALSE;
        platform::detail::clearScreen(handleOf(window));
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
    gdi().contexts.emplace(
        handle, DeviceContext{handleOf(window), stockFontHandle, blackPenHandle, whiteBrushHandle});
    return makeHandle<HDC>(handle);
}

int ReleaseDC(HWND window, HDC context) {
    DeviceContext* found = findContext(context);
    if (found == nullptr || found->window != handleOf(window)) {
        return 0;
    }
    const uintptr_t held[] = {found->font, found->pen, found->brush};
    gdi().contexts.erase(handleOf(context));
    for (uintptr_t object : held) {
        dropIfUnheld(object);
    }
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
    ObjectKind kind;
    if (found == nullptr || !kindOf(handleOf(object), &kind)) {
        return nullptr;
    }
    uintptr_t& slot = kind == ObjectKind::Font  ? found->font
                      : kind == ObjectKind::Pen ? found->pen
                                                : found->brush;
    const uintptr_t previous = std::exchange(slot, handleOf(object));
    dropIfUnheld(previous);
    return makeHandle<HGDIOBJ>(previous);
}

BOOL DeleteObject(HGDIOBJ object) {
    uintptr_t handle = handleOf(object);
    if (isStock(handle)) {
        return TRUE;
    }
    auto found = gdi().objects.find(handle);
    if (found == gdi().objects.end() || found->second.deleted) {
        return FALSE;
    }
    // Still selected: it stays drawn with until deselected, as on Windows.
    found->second.deleted = true;
    dropIfUnheld(handle);
    return TRUE;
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
    // The point (x, y) is where the alignment puts it on the text's box.
    if ((found->textAlign & TA_CENTER) == TA_CENTER) {
        run.x = x - width / 2;
    } else if ((found->textAlign & TA_RIGHT) != 0) {
        run.x = x - width;
    }
    if ((found->textAlign & TA_BOTTOM) != 0) {
        run.y = y - run.cellHeight;
    }
    uintptr_t window = found->window;
    const bool screenChanged = platform::detail::putScreenText(window, run.x, run.y, width,
                                                               run.cellHeight, run.opaque, utf8);
    front().drawText(window, run);
    platform::detail::reportDrawn(window, run.x, run.y, utf8);
    if (screenChanged) {
        front().screenChanged();
    }
    return TRUE;
}

// Lines and areas: the front shows them; the screen model keeps only texts.
HPEN CreatePen(int style, int width, COLORREF color) {
    if (style != PS_SOLID && style != PS_DASH && style != PS_DOT) {
        return nullptr;
    }
    uintptr_t handle = platform::subset::newHandle();
    GdiObject pen{ObjectKind::Pen, false, 0, std::max(width, 0), "", color};
    pen.style = style;
    gdi().objects.emplace(handle, pen);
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
    front().drawLines(found->window, {found->position, POINT{x, y}}, penOf(*found));
    found->position = POINT{x, y};
    return TRUE;
}

// Neither uses nor moves the current position.
BOOL Polyline(HDC context, const POINT* points, int count) {
    DeviceContext* found = findContext(context);
    if (found == nullptr || points == nullptr || count < 2) {
        return FALSE;
    }
    front().drawLines(found->window, std::vector<POINT>(points, points + count), penOf(*found));
    return TRUE;
}

BOOL Rectangle(HDC context, int left, int top, int right, int bottom) {
    DeviceContext* found = findContext(context);
    if (found == nullptr) {
        return FALSE;
    }
    if (left > right) {
        std::swap(left, right);
    }
    if (top > bottom) {
        std::swap(top, bottom);
    }
    if (right - left < 2 || bottom - top < 2) {
        return TRUE;  // nothing inside the outline, as Windows draws nothing either
    }
    // The outline runs on the rectangle's outermost pixels, right and bottom excluded;
    // the brush fills what it encloses.
    front().fillRect(found->window, RECT{left + 1, top + 1, right - 1, bottom - 1},
                     brushColor(found->brush));
    const int r = right - 1;
    const int b = bottom - 1;
    front().drawLines(found->window, {{left, top}, {r, top}, {r, b}, {left, b}, {left, top}},
                      penOf(*found));
    return TRUE;
}

int FillRect(HDC context, const RECT* rect, HBRUSH brush) {
    DeviceContext* found = findContext(context);
    ObjectKind kind;
    if (found == nullptr || rect == nullptr || !kindOf(handleOf(brush), &kind) ||
        kind != ObjectKind::Brush) {
        return 0;
    }
    if (rect->right > rect->left && rect->bottom > rect->top) {
        front().fillRect(found->window, *rect, brushColor(handleOf(brush)));
    }
    return 1;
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
