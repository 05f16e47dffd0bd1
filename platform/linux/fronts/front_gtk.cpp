// The front with a display: each window a GTK 3 top-level window with the class's
// menu bar and a drawing area. What the program draws goes into the window's own
// image, which the drawing area paints, so the window keeps its image when covered.
// Built as a module of its own, loaded by front_gtk_module.cpp only when a window is to
// be shown, so that a headless run never maps GTK's libraries.
//
// Built with PULSEMETER_GTK_FRONT_SHOWS_NOTHING (bench/ only) it is the floor of its own
// cost: the same windows, menus, events and waits, but the program's texts and erases
// never reach the window's image or the screen.
#include <glib-unix.h>
#include <gtk/gtk.h>
#if PULSEMETER_WITH_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <cstdio>

#include <unistd.h>
#include <map>
#include <string>
#include <vector>

#include "platform/linux/fronts/front_gtk_module.h"

namespace platform::detail {

namespace {

// No font on Linux is called so; IPAGothic has the same cell proportions: a
// half-width character half as wide as its height, a full-width one as wide.
constexpr const char* japaneseFamilies = "IPAGothic,monospace";

#ifdef PULSEMETER_GTK_FRONT_SHOWS_NOTHING
constexpr bool showsNothing = true;
#else
constexpr bool showsNothing = false;
#endif

// One thing drawn in a window, kept so that the window can be drawn again from them
// (when its image is made anew at another size, or a parent's erase covered it).
struct Drawn {
    enum class Kind { Text, Lines, Fill };
    Kind kind;
    // The box it covers, in the window's client coordinates.
    int x;
    int y;
    int width;
    int height;
    // Text: the run and its style (colours, face and cell size), to tell a text drawn
    // again in the same place and layout.
    TextRun run;
    std::string style;
    // Lines: the points and the pen; Fill: the colour.
    std::vector<POINT> points;
    LinePen pen;
    COLORREF color;
};

// A window: a top-level one is a GTK window with a drawing area and an image; a child
// has neither and draws into its top-level window's image at its place.
struct WindowRecord {
    uintptr_t handle;
    uintptr_t parent;  // 0 for a top-level window
    int x;             // a child's place in its parent's client area
    int y;
    int width;
    int height;
    bool visible;
    std::vector<Drawn> drawn;
    GtkWidget* window;
    GtkWidget* area;
    cairo_surface_t* image;
};

bool overlaps(const Drawn& a, int x, int y, int width, int height) {
    return a.x < x + width && x < a.x + a.width && a.y < y + height && y < a.y + a.height;
}

bool inside(const Drawn& a, int x, int y, int width, int height) {
    return a.x >= x && a.y >= y && a.x + a.width <= x + width && a.y + a.height <= y + height;
}

void setColor(cairo_t* cr, COLORREF color) {
    cairo_set_source_rgb(cr, (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                         ((color >> 16) & 0xFF) / 255.0);
}

gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* window = static_cast<WindowRecord*>(data);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_surface(cr, window->image, 0, 0);
    cairo_paint(cr);
    return TRUE;
}

gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* window = static_cast<WindowRecord*>(data);
    if ((event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) != 0) {
        return FALSE;
    }
    gunichar character = gdk_keyval_to_unicode(event->keyval);
    if (character < 0x20 || character == 0x7F || !g_unichar_isprint(character)) {
        return FALSE;  // F10 and the other keys keep their GTK meaning
    }
    char utf8[8] = {};
    g_unichar_to_utf8(character, utf8);
    for (unsigned char byte : utf8ToCp932(utf8)) {
        postInput(window->handle, WM_CHAR, byte, 0);
    }
    return TRUE;
}

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
    sendClose(static_cast<WindowRecord*>(data)->handle);
    return TRUE;  // the window procedure decides whether the window goes
}

void onMenuItem(GtkMenuItem* item, gpointer data) {
    auto* window = static_cast<WindowRecord*>(data);
    auto command =
        static_cast<WPARAM>(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "command")));
    postInput(window->handle, WM_COMMAND, command, 0);
}

gboolean onDeadline(gpointer data) {
    *static_cast<bool*>(data) = true;
    return G_SOURCE_REMOVE;
}

// A watched socket is ready: the wait is over, nothing else to do here. The watch is
// removed once the wait ends.
gboolean onSocketReady(gint, GIOCondition, gpointer) {
    return G_SOURCE_CONTINUE;
}

GtkWidget* makeMenuBar(WindowRecord* window, const MenuBar& menuBar) {
    GtkWidget* bar = gtk_menu_bar_new();
    for (const MenuPopup& shown : menuBar.popups) {
        GtkWidget* popup = gtk_menu_item_new_with_label(shown.textUtf8.c_str());
        GtkWidget* menu = gtk_menu_new();
        for (const MenuItem& entry : shown.items) {
            GtkWidget* item = gtk_menu_item_new_with_label(entry.textUtf8.c_str());
            g_object_set_data(G_OBJECT(item), "command", GUINT_TO_POINTER(entry.command));
            g_signal_connect(item, "activate", G_CALLBACK(onMenuItem), window);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        }
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(popup), menu);
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), popup);
    }
    return bar;
}

class GtkFront;
gboolean onButtonPress(GtkWidget*, GdkEventButton* event, gpointer data);
void onSizeAllocate(GtkWidget*, GdkRectangle* allocation, gpointer data);

class GtkFront : public Front {
public:
    ~GtkFront() override {
        for (auto& [handle, window] : windows_) {
            if (window->parent == 0) {
                release(*window);
            }
        }
        for (auto& [key, font] : fonts_) {
            pango_font_description_free(font);
        }
        if (layout_ != nullptr) {
            g_object_unref(layout_);
        }
    }

    void createWindow(uintptr_t handle, const std::string& titleUtf8, const MenuBar* menu,
                      int width, int height) override {
        auto window = std::make_unique<WindowRecord>();
        window->handle = handle;
        window->parent = 0;
        window->x = 0;
        window->y = 0;
        window->width = width;
        window->height = height;
        window->visible = false;
        window->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        // Windows counts the frame, caption and menu bar in the size asked for; here
        // the whole GTK window, menu bar included, gets it.
        gtk_window_set_title(GTK_WINDOW(window->window), titleUtf8.c_str());
        gtk_window_set_default_size(GTK_WINDOW(window->window), width, height);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        if (menu != nullptr) {
            gtk_box_pack_start(GTK_BOX(box), makeMenuBar(window.get(), *menu), FALSE, FALSE, 0);
        }
        window->area = gtk_drawing_area_new();
        gtk_widget_add_events(window->area, GDK_BUTTON_PRESS_MASK);
        gtk_box_pack_start(GTK_BOX(box), window->area, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(window->window), box);
        window->image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        g_object_set_data(G_OBJECT(window->area), "front", this);
        g_signal_connect(window->area, "draw", G_CALLBACK(onDraw), window.get());
        g_signal_connect(window->area, "button-press-event", G_CALLBACK(onButtonPress),
                         window.get());
        g_signal_connect(window->area, "size-allocate", G_CALLBACK(onSizeAllocate), window.get());
        g_signal_connect(window->window, "key-press-event", G_CALLBACK(onKeyPress), window.get());
        g_signal_connect(window->window, "delete-event", G_CALLBACK(onDelete), window.get());
        fillImage(*window, 0, 0, width, height, RGB(255, 255, 255));
        windows_[handle] = std::move(window);
    }

    void createChild(uintptr_t handle, uintptr_t parent, int x, int y, int width,
                     int height) override {
        if (find(parent) == nullptr) {
            return;
        }
        windows_[handle] = std::make_unique<WindowRecord>(WindowRecord{
            handle, parent, x, y, width, height, false, {}, nullptr, nullptr, nullptr});
    }

    void setTitle(uintptr_t handle, const std::string& titleUtf8) override {
        WindowRecord* window = find(handle);
        if (window != nullptr && window->parent == 0) {
            gtk_window_set_title(GTK_WINDOW(window->window), titleUtf8.c_str());
        }
    }

    void showWindow(uintptr_t handle, bool visible) override {
        WindowRecord* window = find(handle);
        if (window == nullptr) {
            return;
        }
        window->visible = visible;
        if (window->parent == 0) {
            visible ? gtk_widget_show_all(window->window) : gtk_widget_hide(window->window);
        } else {
            // What the child covered shows again, or the child over it.
            redrawWhole(topOf(*window));
        }
    }

    void destroyWindow(uintptr_t handle) override {
        auto found = windows_.find(handle);
        if (found == windows_.end()) {
            return;
        }
        std::unique_ptr<WindowRecord> window = std::move(found->second);
        windows_.erase(found);
        if (window->parent == 0) {
            release(*window);
            return;
        }
        // Its children went before it; what it covered is its parent's to paint again.
        if (WindowRecord* parent = find(window->parent)) {
            redrawWhole(topOf(*parent));
        }
    }

    void showMessage(uintptr_t handle, const std::string& captionUtf8, const std::string& textUtf8,
                     bool error) override {
        WindowRecord* owner = find(handle);
        if (owner != nullptr) {
            owner = &topOf(*owner);
        }
        GtkWidget* dialog = gtk_message_dialog_new(
            owner != nullptr ? GTK_WINDOW(owner->window) : nullptr, GTK_DIALOG_MODAL,
            error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", textUtf8.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), captionUtf8.c_str());
        gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
    }

    void eraseWindow(uintptr_t handle, COLORREF color) override {
        if (showsNothing) {
            return;
        }
        WindowRecord* window = find(handle);
        if (window == nullptr) {
            return;
        }
        window->drawn.clear();
        if (window->parent == 0 && !hasChildren(handle)) {
            fillImage(*window, 0, 0, window->width, window->height, color);
            gtk_widget_queue_draw(window->area);
            return;
        }
        // The erase leaves its children as they are: they are above it.
        Drawn fill{Drawn::Kind::Fill, 0, 0, window->width, window->height, {}, {}, {}, {}, color};
        paintOnto(*window, fill, true);
        repaintChildren(*window);
    }

    void drawText(uintptr_t handle, const TextRun& run) override {
        WindowRecord* window = find(handle);
        if (window == nullptr || showsNothing) {
            return;
        }
        int cells = 0;
        for (const TextCell& character : run.characters) {
            cells += character.cells;
        }
        const int width = cells * run.cellWidth;
        std::string style = std::to_string(run.textColor) + ',' +
                            std::to_string(run.backgroundColor) + ',' + run.face + ',' +
                            std::to_string(run.cellWidth) + ',' + std::to_string(run.cellHeight);
        std::vector<Drawn>& drawn = window->drawn;
        if (run.opaque) {
            // The program draws the same lines again every tick, mostly with a digit or
            // two new; of an opaque text drawn over one of the same style and layout in
            // its place, with nothing drawn over that since, only the characters that
            // differ change pixels, so only they are drawn and repainted.
            auto last = std::find_if(drawn.rbegin(), drawn.rend(), [&](const Drawn& d) {
                return overlaps(d, run.x, run.y, width, run.cellHeight);
            });
            if (last != drawn.rend() && last->kind == Drawn::Kind::Text && last->run.opaque &&
                last->x == run.x && last->y == run.y && last->width == width &&
                last->height == run.cellHeight && last->style == style &&
                sameLayout(last->run.characters, run.characters)) {
                std::vector<TextCell>& before = last->run.characters;
                size_t first = 0;
                while (first < run.characters.size() &&
                       before[first].utf8 == run.characters[first].utf8) {
                    ++first;
                }
                if (first == run.characters.size()) {
                    return;  // the same text: not a pixel changes
                }
                size_t end = run.characters.size() - 1;
                while (before[end].utf8 == run.characters[end].utf8) {
                    --end;
                }
                before = run.characters;
                if (window->parent == 0 && !hasChildren(handle)) {
                    drawCharacters(*window, run, first, end + 1);
                } else {
                    paintOnto(*window, *last, false);
                }
                return;
            }
        }
        add(*window, Drawn{Drawn::Kind::Text,
                           run.x,
                           run.y,
                           width,
                           run.cellHeight,
                           run,
                           std::move(style),
                           {},
                           {},
                           0});
    }

    void drawLines(uintptr_t handle, const std::vector<POINT>& points,
                   const LinePen& pen) override {
        WindowRecord* window = find(handle);
        if (window == nullptr || showsNothing || points.size() < 2) {
            return;
        }
        LONG left = points[0].x, top = points[0].y, right = left, bottom = top;
        for (const POINT& point : points) {
            left = std::min(left, point.x);
            top = std::min(top, point.y);
            right = std::max(right, point.x);
            bottom = std::max(bottom, point.y);
        }
        const int reach = pen.width / 2 + 1;
        add(*window, Drawn{Drawn::Kind::Lines,
                           left - reach,
                           top - reach,
                           right - left + 2 * reach,
                           bottom - top + 2 * reach,
                           {},
                           {},
                           points,
                           pen,
                           0});
    }

    void fillRect(uintptr_t handle, const RECT& rect, COLORREF color) override {
        WindowRecord* window = find(handle);
        if (window == nullptr || showsNothing || rect.right <= rect.left ||
            rect.bottom <= rect.top) {
            return;
        }
        add(*window, Drawn{Drawn::Kind::Fill,
                           rect.left,
                           rect.top,
                           rect.right - rect.left,
                           rect.bottom - rect.top,
                           {},
                           {},
                           {},
                           {},
                           color});
    }

    bool wait(std::optional<uint64_t> deadline) override {
        bool due = false;
        guint source = 0;
        if (deadline) {
            uint64_t now = nowMicros();
            guint ms = *deadline > now ? static_cast<guint>((*deadline - now + 999) / 1000) : 0;
            source = g_timeout_add(ms, onDeadline, &due);
        }
        // The program's sockets end the wait too; the message loop tells what came. GLib
        // hands the flags to poll() as they are, POLLRDHUP (a peer's close) included.
        std::vector<guint> sockets;
        for (const WatchedDescriptor& socket : watchedDescriptors()) {
            sockets.push_back(g_unix_fd_add(socket.fd, static_cast<GIOCondition>(socket.events),
                                            onSocketReady, nullptr));
        }
        g_main_context_iteration(nullptr, TRUE);
        for (guint watch : sockets) {
            g_source_remove(watch);
        }
        if (source != 0 && !due) {
            g_source_remove(source);
        }
        return true;
    }

    // A click in a top-level window's area goes to the window under the pointer: the
    // last made of the shown children there, or the top-level window itself, in its own
    // client coordinates.
    void click(WindowRecord& top, int x, int y) {
        uintptr_t target = top.handle;
        int left = 0;
        int topEdge = 0;
        for (bool deeper = true; deeper;) {
            deeper = false;
            for (auto& [handle, child] : windows_) {
                if (child->parent == target && child->visible && x >= left + child->x &&
                    y >= topEdge + child->y && x < left + child->x + child->width &&
                    y < topEdge + child->y + child->height) {
                    target = handle;
                    left += child->x;
                    topEdge += child->y;
                    deeper = true;
                    break;
                }
            }
        }
        // Handles grow with each window made: a later sibling is searched first below.
        postInput(target, WM_LBUTTONDOWN, 0x0001 /* MK_LBUTTON */,
                  static_cast<LPARAM>((static_cast<uint32_t>(x - left) & 0xFFFF) |
                                      ((static_cast<uint32_t>(y - topEdge) & 0xFFFF) << 16)));
    }

    // The user resized a top-level window: its image is made anew at the new size from
    // what is drawn, and the program is told.
    void resized(WindowRecord& window, int width, int height) {
        if (width <= 0 || height <= 0 ||
            (width == cairo_image_surface_get_width(window.image) &&
             height == cairo_image_surface_get_height(window.image))) {
            if (width != window.width || height != window.height) {
                window.width = width;
                window.height = height;
                resizeWindow(window.handle, width, height);
            }
            return;
        }
        cairo_surface_destroy(window.image);
        window.image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        window.width = width;
        window.height = height;
        redrawWhole(window);
        resizeWindow(window.handle, width, height);
    }

private:
    // Whether each character of one text takes as many cells as the one in its place in
    // the other: then each character sits in the same cells in both.
    static bool sameLayout(const std::vector<TextCell>& a, const std::vector<TextCell>& b) {
        if (a.size() != b.size()) {
            return false;
        }
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i].cells != b[i].cells) {
                return false;
            }
        }
        return true;
    }

    // Something new drawn in a window: kept, with what it hides whole forgotten, and
    // drawn into the image.
    void add(WindowRecord& window, Drawn drawn) {
        const bool hides = drawn.kind == Drawn::Kind::Fill ||
                           (drawn.kind == Drawn::Kind::Text && drawn.run.opaque);
        if (hides) {
            std::erase_if(window.drawn, [&](const Drawn& d) {
                return inside(d, drawn.x, drawn.y, drawn.width, drawn.height);
            });
        }
        window.drawn.push_back(std::move(drawn));
        if (window.parent == 0 && !hasChildren(window.handle) &&
            window.drawn.back().kind == Drawn::Kind::Text) {
            const TextRun& run = window.drawn.back().run;
            drawCharacters(window, run, 0, run.characters.size());
            return;
        }
        paintOnto(window, window.drawn.back(), false);
    }

    bool hasChildren(uintptr_t handle) const {
        return std::any_of(windows_.begin(), windows_.end(),
                           [handle](const auto& entry) { return entry.second->parent == handle; });
    }

    WindowRecord& topOf(WindowRecord& window) {
        WindowRecord* at = &window;
        while (at->parent != 0) {
            WindowRecord* parent = find(at->parent);
            if (parent == nullptr) {
                break;
            }
            at = parent;
        }
        return *at;
    }

    // Where the window's client area is in its top-level window's image, clipped by its
    // parents; false when none of it shows.
    bool placeOf(WindowRecord& window, int* left, int* top, cairo_rectangle_int_t* clip) {
        int x = 0;
        int y = 0;
        for (WindowRecord* at = &window; at->parent != 0;) {
            WindowRecord* parent = find(at->parent);
            if (!at->visible || parent == nullptr) {
                return false;
            }
            x += at->x;
            y += at->y;
            at = parent;
        }
        // The window's area, cut to each parent's client area in turn.
        int clipLeft = x;
        int clipTop = y;
        int clipRight = x + window.width;
        int clipBottom = y + window.height;
        int originX = x;
        int originY = y;
        for (WindowRecord* at = &window; at->parent != 0;) {
            WindowRecord* parent = find(at->parent);
            originX -= at->x;
            originY -= at->y;
            clipLeft = std::max(clipLeft, originX);
            clipTop = std::max(clipTop, originY);
            clipRight = std::min(clipRight, originX + parent->width);
            clipBottom = std::min(clipBottom, originY + parent->height);
            at = parent;
        }
        *left = x;
        *top = y;
        *clip = cairo_rectangle_int_t{clipLeft, clipTop, std::max(clipRight - clipLeft, 0),
                                      std::max(clipBottom - clipTop, 0)};
        return clip->width > 0 && clip->height > 0;
    }

    // Draws one thing of a window into its top-level window's image, at the window's
    // place and clipped to it, and outside its children unless `underChildren`.
    void paintOnto(WindowRecord& window, const Drawn& drawn, bool underChildren) {
        WindowRecord& top = topOf(window);
        int left = 0;
        int topEdge = 0;
        cairo_rectangle_int_t clip;
        if (!placeOf(window, &left, &topEdge, &clip)) {
            return;
        }
        cairo_t* cr = cairo_create(top.image);
        cairo_rectangle(cr, clip.x, clip.y, clip.width, clip.height);
        if (!underChildren) {
            // A parent's drawing stays out of its children, which are above it.
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
            for (auto& [handle, child] : windows_) {
                if (child->parent == window.handle && child->visible) {
                    cairo_rectangle(cr, left + child->x, topEdge + child->y, child->width,
                                    child->height);
                }
            }
        }
        cairo_clip(cr);
        cairo_translate(cr, left, topEdge);
        render(cr, drawn);
        cairo_destroy(cr);
        cairo_surface_flush(top.image);
        gtk_widget_queue_draw_area(top.area, clip.x, clip.y, clip.width, clip.height);
    }

    // Draws one thing with cairo at the window's origin.
    void render(cairo_t* cr, const Drawn& drawn) {
        switch (drawn.kind) {
            case Drawn::Kind::Fill:
                setColor(cr, drawn.color);
                cairo_rectangle(cr, drawn.x, drawn.y, drawn.width, drawn.height);
                cairo_fill(cr);
                break;
            case Drawn::Kind::Lines: {
                setColor(cr, drawn.pen.color);
                cairo_set_line_width(cr, drawn.pen.width);
                cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
                cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
                // As GDI's cosmetic pens: dashes of 18 pixels with gaps of 6, dots of 3
                // with gaps of 3.
                const double dash[] = {18, 6};
                const double dot[] = {3, 3};
                if (drawn.pen.style == PS_DASH) {
                    cairo_set_dash(cr, dash, 2, 0);
                } else if (drawn.pen.style == PS_DOT) {
                    cairo_set_dash(cr, dot, 2, 0);
                }
                // An odd width is centred on the pixels' middle, so a 1-pixel line
                // fills exactly one row or column.
                const double half = drawn.pen.width % 2 == 1 ? 0.5 : 0.0;
                cairo_move_to(cr, drawn.points[0].x + half, drawn.points[0].y + half);
                for (size_t i = 1; i < drawn.points.size(); ++i) {
                    cairo_line_to(cr, drawn.points[i].x + half, drawn.points[i].y + half);
                }
                cairo_stroke(cr);
                cairo_set_dash(cr, nullptr, 0, 0);
                break;
            }
            case Drawn::Kind::Text:
                renderText(cr, drawn.run, 0, drawn.run.characters.size());
                break;
        }
    }

    // The window's things and its children's, each child over its parent.
    void repaintChildren(WindowRecord& window) {
        std::vector<WindowRecord*> children;
        for (auto& [handle, child] : windows_) {
            if (child->parent == window.handle && child->visible) {
                children.push_back(child.get());
            }
        }
        for (WindowRecord* child : children) {
            Drawn fill{Drawn::Kind::Fill, 0, 0, child->width, child->height, {}, {}, {}, {},
                       RGB(255, 255, 255)};
            paintOnto(*child, fill, true);
            for (const Drawn& drawn : child->drawn) {
                paintOnto(*child, drawn, false);
            }
            repaintChildren(*child);
        }
    }

    // The whole image of a top-level window again, from what each window in it drew.
    void redrawWhole(WindowRecord& top) {
        if (top.parent != 0 || showsNothing) {
            return;
        }
        fillImage(top, 0, 0, top.width, top.height, RGB(255, 255, 255));
        for (const Drawn& drawn : top.drawn) {
            paintOnto(top, drawn, false);
        }
        repaintChildren(top);
        gtk_widget_queue_draw(top.area);
    }

    // Draws characters [from, to) of the text into the window's image, each at its own
    // cell whatever the font's advances, and has their cells repainted.
    void drawCharacters(WindowRecord& window, const TextRun& run, size_t from, size_t to) {
        int column = 0;
        for (size_t i = 0; i < from; ++i) {
            column += run.characters[i].cells;
        }
        int spanCells = 0;
        for (size_t i = from; i < to; ++i) {
            spanCells += run.characters[i].cells;
        }
        const int x = run.x + column * run.cellWidth;
        const int width = spanCells * run.cellWidth;
        cairo_t* cr = cairo_create(window.image);
        renderText(cr, run, from, to);
        cairo_destroy(cr);
        cairo_surface_flush(window.image);
        gtk_widget_queue_draw_area(window.area, x, run.y, width, run.cellHeight);
    }

    // Characters [from, to) of the text at the context's origin.
    void renderText(cairo_t* cr, const TextRun& run, size_t from, size_t to) {
        int column = 0;
        for (size_t i = 0; i < from; ++i) {
            column += run.characters[i].cells;
        }
        int spanCells = 0;
        for (size_t i = from; i < to; ++i) {
            spanCells += run.characters[i].cells;
        }
        const int x = run.x + column * run.cellWidth;
        const int width = spanCells * run.cellWidth;
        cairo_save(cr);
        // Nothing of the text reaches outside its cells, where a later text's opaque
        // background would not cover it.
        cairo_rectangle(cr, x, run.y, width, run.cellHeight);
        cairo_clip(cr);
        if (run.opaque) {
            setColor(cr, run.backgroundColor);
            cairo_paint(cr);
        }
        // One layout for every text: making one per text (a Pango context each) cost
        // more than drawing the characters.
        if (layout_ == nullptr) {
            layout_ = pango_cairo_create_layout(cr);
        } else {
            pango_cairo_update_layout(cr, layout_);
        }
        pango_layout_set_font_description(layout_, fontFor(layout_, run));
        setColor(cr, run.textColor);
        for (size_t i = from; i < to; ++i) {
            const TextCell& character = run.characters[i];
            if (character.utf8 != " ") {
                pango_layout_set_text(layout_, character.utf8.c_str(), -1);
                cairo_move_to(cr, run.x + column * run.cellWidth, run.y);
                pango_cairo_show_layout(cr, layout_);
            }
            column += character.cells;
        }
        cairo_restore(cr);
    }

    // The face at the size whose line (ascent and descent) fills the cell, as a GDI
    // cell height counts them: so even "_", at the bottom of the line, stays inside.
    PangoFontDescription* fontFor(PangoLayout* layout, const TextRun& run) {
        std::string families = run.face == "IPAGothic" ? japaneseFamilies : run.face + ",monospace";
        auto key = std::make_pair(families, run.cellHeight);
        auto found = fonts_.find(key);
        if (found != fonts_.end()) {
            return found->second;
        }
        PangoFontDescription* font = pango_font_description_from_string(families.c_str());
        int cell = run.cellHeight * PANGO_SCALE;
        pango_font_description_set_absolute_size(font, cell);
        pango_layout_set_font_description(layout, font);
        pango_layout_set_text(layout, "\xe5\x88\x86_", -1);  // "分_"
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        if (logical.height > cell) {
            pango_font_description_set_absolute_size(
                font, static_cast<double>(cell) * cell / logical.height);
        }
        fonts_[key] = font;
        return font;
    }

    WindowRecord* find(uintptr_t handle) {
        auto found = windows_.find(handle);
        return found == windows_.end() ? nullptr : found->second.get();
    }

    static void fillImage(WindowRecord& window, int x, int y, int width, int height,
                          COLORREF color) {
        cairo_t* cr = cairo_create(window.image);
        cairo_rectangle(cr, x, y, width, height);
        setColor(cr, color);
        cairo_fill(cr);
        cairo_destroy(cr);
    }

    static void release(WindowRecord& window) {
        g_signal_handlers_disconnect_by_data(window.window, &window);
        g_signal_handlers_disconnect_by_data(window.area, &window);
        gtk_widget_destroy(window.window);
        cairo_surface_destroy(window.image);
    }

    std::map<uintptr_t, std::unique_ptr<WindowRecord>> windows_;
    std::map<std::pair<std::string, int>, PangoFontDescription*> fonts_;
    PangoLayout* layout_ = nullptr;
};

gboolean onButtonPress(GtkWidget* area, GdkEventButton* event, gpointer data) {
    if (event->type != GDK_BUTTON_PRESS || event->button != 1) {
        return FALSE;
    }
    auto* front = static_cast<GtkFront*>(g_object_get_data(G_OBJECT(area), "front"));
    front->click(*static_cast<WindowRecord*>(data), static_cast<int>(event->x),
                 static_cast<int>(event->y));
    return TRUE;
}

void onSizeAllocate(GtkWidget* area, GdkRectangle* allocation, gpointer data) {
    auto* front = static_cast<GtkFront*>(g_object_get_data(G_OBJECT(area), "front"));
    front->resized(*static_cast<WindowRecord*>(data), allocation->width, allocation->height);
}

#if PULSEMETER_WITH_X11
// The X server went away (shut down, the session ended, the connection broke): nothing
// can be shown any more. GTK's own handler ends the program without a word; this one
// says why first. Xlib allows no return from here, and GTK's exit handlers would touch
// the dead connection, so the program ends at once, its output flushed.
int onDisplayLost(Display*) {
    const char* program = g_get_prgname();
    std::fprintf(stderr, "%s: lost the connection to the display; ending\n",
                 program != nullptr ? program : "pulsemeter");
    std::fflush(nullptr);
    _exit(1);
}
#endif

}  // namespace

}  // namespace platform::detail

extern "C" {

bool pulsemeter_gtk_available(int* argc, char*** argv, std::string* why) {
    if (!gtk_init_check(argc, argv)) {
        *why = "GTK cannot open the display";
        return false;
    }
#if PULSEMETER_WITH_X11
    if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
        XSetIOErrorHandler(platform::detail::onDisplayLost);
    }
#endif
    return true;
}

platform::detail::Front* pulsemeter_gtk_front_make(const platform::FrontConfig*) {
    return new platform::detail::GtkFront();
}
}
