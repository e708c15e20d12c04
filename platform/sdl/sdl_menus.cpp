// The SDL backend's cursor shapes, cursor moves, menus and tray icon.
//
// Cursors: SDL's system cursors and colour cursors; the one in use is kept until the next
// replaces it. Popup menus: drawn by this file in borderless popup windows with the font
// service's glyphs (submenus open beside their item; a menu that would leave its monitor opens
// above or to the left of its point; arrows, Return, Escape and the mouse choose), in a modal
// loop that keeps other windows' events for the engine. As desktop menus do, they stay open
// after the click that opened them is released and choose on the next click, or on the release
// of a press dragged onto an item; a click outside every window of the engine closes them. When
// they close, the owning window gets the keyboard back and the keys and clicks they took stay
// theirs (sdl_modal_events.h). Window menu bars: a strip drawn at the
// top of the window above the client area (the window grows by it), whose top items open their
// drop-downs through the same popup code; a choice is posted to the window, a close without one
// posts nothing. Tray: a StatusNotifierItem on the session bus (platform/posix/tray_dbus.h).
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/message_queue.h"
#include "platform/posix/tray_dbus.h"
#include "platform/sdl/sdl_internal.h"
#include "platform/sdl/sdl_modal_events.h"
#include "platform/sdl/sdl_ui_text.h"

namespace {

SDL_Cursor* current_cursor = nullptr;  // the cursor this file made and SDL shows

void UseCursor(SDL_Cursor* cursor) {
    SDL_SetCursor(cursor);
    if (current_cursor != nullptr) SDL_FreeCursor(current_cursor);
    current_cursor = cursor;
}

SDL_SystemCursor SystemCursorOfShape(int32_t shape) {
    static const SDL_SystemCursor SHAPES[] = {
        SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_IBEAM,    SDL_SYSTEM_CURSOR_WAIT,
        SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_ARROW,   SDL_SYSTEM_CURSOR_SIZENWSE,
        SDL_SYSTEM_CURSOR_SIZENESW, SDL_SYSTEM_CURSOR_SIZEWE,   SDL_SYSTEM_CURSOR_SIZENS,
        SDL_SYSTEM_CURSOR_SIZEALL,  SDL_SYSTEM_CURSOR_NO,       SDL_SYSTEM_CURSOR_HAND,
        SDL_SYSTEM_CURSOR_WAITARROW, SDL_SYSTEM_CURSOR_ARROW,
    };
    if (shape < 0 || shape >= static_cast<int32_t>(sizeof SHAPES / sizeof SHAPES[0])) return SDL_SYSTEM_CURSOR_ARROW;
    return SHAPES[shape];
}

}  // namespace

namespace {

// ---- popup menus ------------------------------------------------------------------------------

enum : int32_t {
    ITEM_HEIGHT = 22,
    SEPARATOR_HEIGHT = 9,
    FONT_HEIGHT = UI_FONT_HEIGHT,
    TEXT_LEFT = 22,    // room for the check mark
    ARROW_ROOM = 22,   // room for the submenu arrow
    MIN_WIDTH = 80,
};
const uint32_t BACKGROUND = 0xFFF0F0F0, FRAME = 0xFF808080, HIGHLIGHT = 0xFF3060C0, INK = 0xFF000000,
               GRAY_INK = 0xFF909090, HIGHLIGHT_INK = 0xFFFFFFFF;

// One open menu level: its window, its menu, the selected item (-1 none) and its pixels.
struct OpenMenu {
    SDL_Window* window;
    int32_t menu;
    int32_t selected;
    int32_t x, y, width, height;
};

int32_t ItemHeight(const PlatformMenuItem& item) { return item.text == nullptr ? SEPARATOR_HEIGHT : ITEM_HEIGHT; }

bool Selectable(const PlatformMenuItem& item) { return item.text != nullptr && !item.grayed; }

void DrawMenu(const OpenMenu& open, const PlatformMenu& menu, int32_t face) {
    std::vector<uint32_t> px(static_cast<size_t>(open.width) * open.height, BACKGROUND);
    const int32_t w = open.width;
    SdlUiFill(px, w, 0, 0, w, 1, FRAME);
    SdlUiFill(px, w, 0, open.height - 1, w, open.height, FRAME);
    SdlUiFill(px, w, 0, 0, 1, open.height, FRAME);
    SdlUiFill(px, w, w - 1, 0, w, open.height, FRAME);
    int32_t y = 2;
    for (int32_t i = 0; i < menu.count; i++) {
        const PlatformMenuItem& item = menu.items[i];
        const int32_t h = ItemHeight(item);
        if (item.text == nullptr) {
            SdlUiFill(px, w, 4, y + h / 2, w - 4, y + h / 2 + 1, FRAME);
        } else {
            const bool lit = i == open.selected;
            if (lit) SdlUiFill(px, w, 2, y, w - 2, y + h, HIGHLIGHT);
            const uint32_t ink = item.grayed ? GRAY_INK : lit ? HIGHLIGHT_INK : INK;
            const int32_t ty = y + (h - FONT_HEIGHT) / 2;
            if (item.checked) {  // a check mark
                for (int32_t k = 0; k < 4; k++) SdlUiFill(px, w, 6 + k, ty + 8 + k, 7 + k, ty + 10 + k, ink);
                for (int32_t k = 0; k < 7; k++) SdlUiFill(px, w, 10 + k, ty + 10 - k, 11 + k, ty + 12 - k, ink);
            }
            SdlUiDrawText(px, w, face, item.text, TEXT_LEFT, ty, ink);
            if (item.submenu >= 0) {  // an arrow
                for (int32_t k = 0; k < 5; k++) SdlUiFill(px, w, w - 14 + k, ty + 3 + k, w - 13 + k, ty + 13 - k, ink);
            }
        }
        y += h;
    }
    SdlUiShowPicture(open.window, px, w, open.height);
}

// The item at a point of the menu's window, -1 for none.
int32_t ItemAt(const PlatformMenu& menu, int32_t py) {
    int32_t y = 2;
    for (int32_t i = 0; i < menu.count; i++) {
        const int32_t h = ItemHeight(menu.items[i]);
        if (py >= y && py < y + h) return i;
        y += h;
    }
    return -1;
}

int32_t ItemTop(const PlatformMenu& menu, int32_t index) {
    int32_t y = 2;
    for (int32_t i = 0; i < index && i < menu.count; i++) y += ItemHeight(menu.items[i]);
    return y;
}

// Keeps a menu of width x height on the monitor that holds its point (x, y), as desktop menus
// stay: one that would run off the right or the bottom edge takes its other place (alt_x, alt_y:
// to the left of / above its point) when that fits, and is pushed inside the monitor otherwise.
void KeepOnMonitor(int32_t* x, int32_t* y, int32_t width, int32_t height, int32_t alt_x, int32_t alt_y) {
    const SDL_Point point{*x, *y};
    const int display = SDL_GetPointDisplayIndex(&point);
    SDL_Rect m;
    if (display < 0 || SDL_GetDisplayBounds(display, &m) != 0) return;
    auto place = [](int32_t at, int32_t alt, int32_t size, int32_t low, int32_t high) {
        if (at >= low && at + size <= high) return at;
        if (alt >= low && alt + size <= high) return alt;
        return size >= high - low ? low : std::clamp(at, low, high - size);
    };
    *x = place(*x, alt_x, width, m.x, m.x + m.w);
    *y = place(*y, alt_y, height, m.y, m.y + m.h);
}

// Opens a menu level at (x, y), or at its other place on a side where it would leave the
// monitor (KeepOnMonitor).
bool OpenLevel(std::vector<OpenMenu>& levels, const PlatformMenu* menus, int32_t count, int32_t menu, int32_t x,
               int32_t y, int32_t alt_x, int32_t alt_y) {
    if (menu < 0 || menu >= count || levels.size() >= 32) return false;
    const PlatformMenu& m = menus[menu];
    int32_t width = MIN_WIDTH, height = 4;
    for (int32_t i = 0; i < m.count; i++) {
        const PlatformMenuItem& item = m.items[i];
        if (item.text != nullptr) {
            const int32_t need = TEXT_LEFT + SdlUiTextWidth(item.text) + ARROW_ROOM;
            if (need > width) width = need;
        }
        height += ItemHeight(item);
    }
    if (width > 2000) width = 2000;
    if (height > 4000) height = 4000;
    KeepOnMonitor(&x, &y, width, height, alt_x - width, alt_y - height);
    SDL_Window* window = SDL_CreateWindow("", x, y, width, height,
                                          SDL_WINDOW_BORDERLESS | SDL_WINDOW_POPUP_MENU | SDL_WINDOW_ALWAYS_ON_TOP);
    if (window == nullptr) return false;
    levels.push_back({window, menu, -1, x, y, width, height});
    return true;
}

void CloseLevel(std::vector<OpenMenu>& levels) {
    SdlDestroyModalWindow(levels.back().window);
    levels.pop_back();
}

// Moves the selection of a level by step (1 down, -1 up) to the next selectable item, wrapping.
void Step(OpenMenu& open, const PlatformMenu& menu, int32_t step) {
    int32_t i = open.selected;
    for (int32_t k = 0; k < menu.count; k++) {
        i = i < 0 ? (step > 0 ? 0 : menu.count - 1) : (i + step + menu.count) % menu.count;
        if (Selectable(menu.items[i])) {
            open.selected = i;
            return;
        }
    }
}

// Opens the selected item's submenu beside it; true when it opened.
bool OpenSelected(std::vector<OpenMenu>& levels, const PlatformMenu* menus, int32_t count) {
    OpenMenu& open = levels.back();
    const PlatformMenu& menu = menus[open.menu];
    if (open.selected < 0) return false;
    const PlatformMenuItem& item = menu.items[open.selected];
    if (!Selectable(item) || item.submenu < 0) return false;
    // Beside the item, else to the left of the menu and up from the item's bottom.
    const int32_t top = open.y + ItemTop(menu, open.selected);
    if (!OpenLevel(levels, menus, count, item.submenu, open.x + open.width - 2, top - 2, open.x + 2,
                   top + ItemHeight(item) + 2)) {
        return false;
    }
    Step(levels.back(), menus[levels.back().menu], 1);
    return true;
}

int32_t LevelOfWindow(const std::vector<OpenMenu>& levels, uint32_t window_id) {
    for (size_t i = 0; i < levels.size(); i++) {
        if (SDL_GetWindowID(levels[i].window) == window_id) return static_cast<int32_t>(i);
    }
    return -1;
}


// ---- window menu bars -------------------------------------------------------------------------

enum : int32_t { STRIP_PAD = 8 };  // room left and right of a top item's text

// A window's menu bar: a copy of its menus (menus[0] the bar), the top item whose drop-down is
// open (-1 none), and the strip's picture with the texture it is shown through.
struct MenuBar {
    std::deque<std::string> texts;  // the items' texts (a deque keeps their addresses)
    std::vector<std::vector<PlatformMenuItem>> items;
    std::vector<PlatformMenu> menus;
    int32_t open = -1;
    std::vector<uint32_t> pixels;  // width * MENU_STRIP_HEIGHT, as last drawn
    int32_t width = 0;
    SDL_Texture* texture = nullptr;
    SDL_Renderer* texture_renderer = nullptr;
    int32_t texture_width = 0;
};

std::map<uint32_t, MenuBar> bars;  // by engine window handle

const PlatformMenu& TopMenu(const MenuBar& bar) { return bar.menus[0]; }

int32_t TopItemWidth(const PlatformMenuItem& item) {
    return (item.text != nullptr ? SdlUiTextWidth(item.text) : 0) + 2 * STRIP_PAD;
}

int32_t TopItemLeft(const MenuBar& bar, int32_t index) {
    int32_t x = 0;
    for (int32_t i = 0; i < index && i < TopMenu(bar).count; i++) x += TopItemWidth(TopMenu(bar).items[i]);
    return x;
}

// The top item at a strip position, -1 for none.
int32_t TopItemAt(const MenuBar& bar, int32_t x) {
    int32_t left = 0;
    for (int32_t i = 0; i < TopMenu(bar).count; i++) {
        const int32_t w = TopItemWidth(TopMenu(bar).items[i]);
        if (x >= left && x < left + w) return i;
        left += w;
    }
    return -1;
}

// A top item whose drop-down the keys and the mouse can move to (a command on the bar itself is
// only chosen by a click).
bool HasDropDown(const MenuBar& bar, int32_t item) {
    return item >= 0 && Selectable(TopMenu(bar).items[item]) && TopMenu(bar).items[item].submenu >= 0;
}

// The next top item with a drop-down from `from` in direction step (wrapping), `from` when none.
int32_t NextTopItem(const MenuBar& bar, int32_t from, int32_t step) {
    const int32_t n = TopMenu(bar).count;
    int32_t i = from;
    for (int32_t k = 0; k < n; k++) {
        i = (i + step + n) % n;
        if (HasDropDown(bar, i)) return i;
    }
    return from;
}

void DrawStrip(MenuBar& bar, int32_t width) {
    if (width < 1) width = 1;
    bar.width = width;
    bar.pixels.assign(static_cast<size_t>(width) * MENU_STRIP_HEIGHT, BACKGROUND);
    SdlUiFill(bar.pixels, width, 0, MENU_STRIP_HEIGHT - 1, width, MENU_STRIP_HEIGHT, FRAME);
    const int32_t face = SdlUiFontFace();
    const int32_t ty = (static_cast<int32_t>(MENU_STRIP_HEIGHT) - FONT_HEIGHT) / 2;
    int32_t x = 0;
    for (int32_t i = 0; i < TopMenu(bar).count; i++) {
        const PlatformMenuItem& item = TopMenu(bar).items[i];
        const int32_t w = TopItemWidth(item);
        if (item.text != nullptr) {
            const bool lit = i == bar.open;
            if (lit) SdlUiFill(bar.pixels, width, x, 0, x + w, MENU_STRIP_HEIGHT - 1, HIGHLIGHT);
            const uint32_t ink = item.grayed ? GRAY_INK : lit ? HIGHLIGHT_INK : INK;
            SdlUiDrawText(bar.pixels, width, face, item.text, x + STRIP_PAD, ty, ink);
        }
        x += w;
    }
}

void ForgetTexture(MenuBar& bar) {
    if (bar.texture != nullptr) SDL_DestroyTexture(bar.texture);
    bar.texture = nullptr;
    bar.texture_renderer = nullptr;
    bar.texture_width = 0;
}

}  // namespace

namespace {

// While menus are open the engine holds the X11 pointer grab on the root window (reporting events
// over the engine's own windows to them as usual), so that a press over another program's window
// or the desktop reaches the menu loop as a press on the root: that closes the menus, as a click
// anywhere else does. The grab is on the root, not on a menu, because SDL lets the pointer go
// whenever it sees the pointer enter one of its windows, and a grab on a menu while the pointer
// is over another window makes it enter that menu: each grab would undo itself at once, over and
// over, for as long as the pointer rests beside the menu. Other video drivers have no such grab.
//
// SDL also takes the pointer itself on every press (its mouse capture), for the window that has
// the keyboard, which is the owner and not the menu: the release of a click whose press and
// release come at once would then reach the owner before the menu loop took the pointer back,
// and the menu would never see it. The capture is off while the menus are open.
struct PointerGrab {
    Display* display;
    Window window;  // the root window the grab is on
    bool held;
    uint8_t raw_events;        // SDL's state of its raw window-system events before the menus opened
    std::string auto_capture;  // SDL's mouse capture setting before the menus opened
    bool had_auto_capture;     // whether one was set
};

void BeginPointerGrab(PointerGrab* grab) {
    grab->raw_events = SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    const char* capture = SDL_GetHint(SDL_HINT_MOUSE_AUTO_CAPTURE);
    grab->had_auto_capture = capture != nullptr;
    grab->auto_capture = capture != nullptr ? capture : "";
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
}

// Asked again on every turn of the menu loop: SDL lets the pointer go when it enters one of its
// windows or a window's focus changes.
void GrabPointer(PointerGrab* grab, SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    const unsigned mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask;
    const Window root = DefaultRootWindow(info.info.x11.display);
    grab->held = XGrabPointer(info.info.x11.display, root, True, mask, GrabModeAsync, GrabModeAsync, None, None,
                              CurrentTime) == GrabSuccess;
    if (!grab->held) return;
    grab->display = info.info.x11.display;
    grab->window = root;
}

// SDL leaves out presses outside its windows: the menu loop sees the raw X11 event. A press over
// one of the engine's windows is reported to that window, so one reported to the root is outside.
bool PressOutsideGrab(const PointerGrab& grab, const SDL_SysWMmsg* msg) {
    if (!grab.held || msg == nullptr || msg->subsystem != SDL_SYSWM_X11) return false;
    const XEvent& x = msg->msg.x11.event;
    return x.type == ButtonPress && x.xbutton.window == grab.window;
}

void UngrabPointer(PointerGrab* grab) {
    if (grab->had_auto_capture) SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, grab->auto_capture.c_str());
    else SDL_ResetHint(SDL_HINT_MOUSE_AUTO_CAPTURE);
    SDL_EventState(SDL_SYSWMEVENT, grab->raw_events);
    if (!grab->held) return;
    XUngrabPointer(grab->display, CurrentTime);
    XFlush(grab->display);
    grab->held = false;
}

// A press at (x, y) of an SDL window lies inside one of the open menus.
bool InsideLevel(const std::vector<OpenMenu>& levels, uint32_t window_id, int32_t x, int32_t y) {
    const int32_t level = LevelOfWindow(levels, window_id);
    if (level < 0) return false;
    const OpenMenu& open = levels[level];
    return x >= 0 && y >= 0 && x < open.width && y < open.height;
}

// The menu bar a drop-down belongs to: Left and Right at the top level and the mouse over the
// strip move to another top item (next, -1 when the drop-down just closes).
struct BarLink {
    const MenuBar* bar;
    uint32_t window_id;  // the SDL id of the bar's window
    int32_t item;        // the top item whose drop-down is open
    int32_t next;
};

// While the menus wait for the key that closed them to come up: clicks are dropped, the menus
// redrawn when the window system asks, and the engine's other events kept for it.
struct AwaitingMenus {
    const PlatformMenu* menus;
    const std::vector<OpenMenu>* levels;
    int32_t face;
    std::vector<SDL_Event>* kept;
};

void RouteWhileAwaiting(const SDL_Event& e, void* context) {
    const AwaitingMenus* a = static_cast<const AwaitingMenus*>(context);
    if (e.type == SDL_MOUSEBUTTONDOWN) return;
    if (e.type == SDL_MOUSEBUTTONUP && LevelOfWindow(*a->levels, e.button.windowID) >= 0) return;
    if (e.type == SDL_WINDOWEVENT && LevelOfWindow(*a->levels, e.window.windowID) >= 0) {
        for (const OpenMenu& open : *a->levels) DrawMenu(open, a->menus[open.menu], a->face);
        return;
    }
    SdlKeepEventForEngine(*a->kept, e);
}

// Runs open menu levels until a choice (its id, *picked true), a close without one (0), or a
// move to another top item of link's bar (0, link->next set). The menus then close and the
// owner gets the keyboard back. A key that ended the loop (Escape on the last level, Return on
// an item) is waited for to come up before the menus close; Left and Right that move to another
// top item do not wait: its drop-down opens as the key goes down, and a held key's auto-repeat
// steps on across the bar.
int32_t TrackMenus(const PlatformMenu* menus, int32_t count, std::vector<OpenMenu>& levels, BarLink* link,
                   SDL_Window* owner, bool* picked) {
    const int32_t face = SdlUiFontFace();
    std::vector<SDL_Event> kept;  // events for the engine's windows, handed back afterwards
    int32_t chosen = 0;
    *picked = false;
    bool done = false;
    bool dirty = true;
    SDL_Scancode ended_by = SDL_SCANCODE_UNKNOWN;  // the key whose press ended the loop
    SdlModalStart start;
    SdlBeginModalLoop(&start);
    PointerGrab grab{};
    BeginPointerGrab(&grab);
    auto move_to = [&](int32_t item) {
        if (link == nullptr || item < 0 || item == link->item) return;
        link->next = item;
        done = true;
    };
    while (!done && !levels.empty()) {
        if (dirty) {
            for (const OpenMenu& open : levels) DrawMenu(open, menus[open.menu], face);
            dirty = false;
        }
        SDL_Event e;
        GrabPointer(&grab, levels.front().window);
        if (!SdlWaitModalEvent(&e, 20)) continue;
        OpenMenu& open = levels.back();
        const PlatformMenu& menu = menus[open.menu];
        const bool on_bar = link != nullptr && e.type == SDL_MOUSEMOTION && e.motion.windowID == link->window_id &&
                            e.motion.y < MENU_STRIP_HEIGHT;
        if (on_bar) {
            const int32_t t = TopItemAt(*link->bar, e.motion.x);
            if (HasDropDown(*link->bar, t)) move_to(t);
            continue;
        }
        switch (e.type) {
        case SDL_KEYDOWN:
            dirty = true;
            switch (e.key.keysym.sym) {
            case SDLK_UP: Step(open, menu, -1); break;
            case SDLK_DOWN: Step(open, menu, 1); break;
            case SDLK_RIGHT:
                if (!OpenSelected(levels, menus, count) && link != nullptr) {
                    move_to(NextTopItem(*link->bar, link->item, 1));
                }
                break;
            case SDLK_LEFT:
                if (levels.size() > 1) CloseLevel(levels);
                else if (link != nullptr) move_to(NextTopItem(*link->bar, link->item, -1));
                break;
            case SDLK_ESCAPE:
                // The last level stays until the key is up (closed after the loop).
                if (levels.size() > 1) {
                    CloseLevel(levels);
                } else {
                    done = true;
                    ended_by = e.key.keysym.scancode;
                }
                break;
            case SDLK_RETURN:
            case SDLK_KP_ENTER:
                if (open.selected >= 0 && Selectable(menu.items[open.selected])) {
                    if (!OpenSelected(levels, menus, count)) {
                        chosen = static_cast<int32_t>(menu.items[open.selected].id);
                        *picked = done = true;
                        ended_by = e.key.keysym.scancode;
                    }
                }
                break;
            default: break;
            }
            break;
        case SDL_MOUSEMOTION:
        case SDL_MOUSEBUTTONUP: {
            // Only a release on an item does something: the release of the click that opened
            // the menus, wherever it happens, leaves them open, as desktop menus stay open until
            // the next click; a press dragged onto an item and released there chooses it.
            const bool motion = e.type == SDL_MOUSEMOTION;
            const int32_t x = motion ? e.motion.x : e.button.x, y = motion ? e.motion.y : e.button.y;
            const int32_t level = LevelOfWindow(levels, motion ? e.motion.windowID : e.button.windowID);
            if (level < 0) break;
            const OpenMenu& over = levels[level];
            if (x < 0 || x >= over.width) break;  // beside the menu: keep what is open
            while (static_cast<int32_t>(levels.size()) > level + 1) CloseLevel(levels);
            OpenMenu& at = levels.back();
            const PlatformMenu& m = menus[at.menu];
            const int32_t i = ItemAt(m, y);
            at.selected = i >= 0 && Selectable(m.items[i]) ? i : -1;
            dirty = true;
            if (!motion && at.selected >= 0 && !OpenSelected(levels, menus, count)) {
                chosen = static_cast<int32_t>(m.items[at.selected].id);
                *picked = done = true;
            }
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
            if (InsideLevel(levels, e.button.windowID, e.button.x, e.button.y)) break;
            done = true;
            // A click on another top item of the bar opens that one; on the open one it closes.
            if (link != nullptr && e.button.windowID == link->window_id && e.button.y < MENU_STRIP_HEIGHT) {
                const int32_t t = TopItemAt(*link->bar, e.button.x);
                if (t >= 0 && Selectable(TopMenu(*link->bar).items[t])) move_to(t);
            }
            break;
        case SDL_QUIT:
            SdlKeepEventForEngine(kept, e);
            done = true;
            break;
        case SDL_SYSWMEVENT:
            if (PressOutsideGrab(grab, e.syswm.msg)) done = true;
            break;
        case SDL_WINDOWEVENT:
            if (LevelOfWindow(levels, e.window.windowID) >= 0) {
                dirty = true;
            } else {
                SdlKeepEventForEngine(kept, e);
            }
            break;
        default:
            SdlKeepEventForEngine(kept, e);
            break;
        }
    }
    if (ended_by != SDL_SCANCODE_UNKNOWN) {
        AwaitingMenus awaiting{menus, &levels, face, &kept};
        SdlAwaitKeyRelease(ended_by, RouteWhileAwaiting, &awaiting);
    }
    UngrabPointer(&grab);
    while (!levels.empty()) CloseLevel(levels);
    SdlEndModalLoop(start, kept, owner);
    return chosen;
}

// Opens the drop-downs of a window's menu bar from top item `item` until a choice or a close,
// then posts the choice to the window as a command. A close without a choice posts nothing, so
// a choice the scripts have not read yet stays.
void TrackMenuBar(uint32_t window, int32_t item) {
    SdlWindow* w = SdlFindWindow(window);
    auto found = bars.find(window);
    if (w == nullptr || found == bars.end()) return;
    MenuBar& bar = found->second;
    const PlatformMenu* menus = bar.menus.data();
    const int32_t count = static_cast<int32_t>(bar.menus.size());
    int32_t chosen = 0;
    bool picked = false;
    while (item >= 0 && item < TopMenu(bar).count && Selectable(TopMenu(bar).items[item])) {
        const PlatformMenuItem& top = TopMenu(bar).items[item];
        if (top.submenu < 0) {  // a command item on the bar itself
            chosen = static_cast<int32_t>(top.id);
            picked = true;
            break;
        }
        bar.open = item;
        SdlRepaintWindow(window);
        int wx = 0, wy = 0;
        SDL_GetWindowPosition(w->window, &wx, &wy);
        // Below the top item, or above the bar and ending at the item's right edge where the
        // monitor has no room below.
        const int32_t left = wx + TopItemLeft(bar, item);
        std::vector<OpenMenu> levels;
        if (!OpenLevel(levels, menus, count, top.submenu, left, wy + MENU_STRIP_HEIGHT,
                       left + TopItemWidth(top), wy)) {
            break;
        }
        BarLink link{&bar, SDL_GetWindowID(w->window), item, -1};
        chosen = TrackMenus(menus, count, levels, &link, w->window, &picked);
        item = link.next;
    }
    bar.open = -1;
    SdlRepaintWindow(window);
    if (picked) PostEngineMessage(window, KR_WM_COMMAND, static_cast<uint32_t>(chosen), 0);
}

}  // namespace

int32_t SdlTrackPopupMenu(uint32_t owner, const PlatformMenu* menus, int32_t count, int32_t top, int32_t x,
                          int32_t y) {
    if (menus == nullptr || !SdlEnsureVideo()) return 0;
    std::vector<OpenMenu> levels;
    // At the point, or above it and to its left where the monitor has no room.
    if (!OpenLevel(levels, menus, count, top, x, y, x, y)) return 0;
    SdlWindow* w = SdlFindWindow(owner);
    bool picked = false;
    return TrackMenus(menus, count, levels, nullptr, w != nullptr ? w->window : nullptr, &picked);
}

void SdlSetWindowMenu(uint32_t window, const PlatformMenu* menus, int32_t count) {
    SdlWindow* w = SdlFindWindow(window);
    if (w == nullptr) return;
    // There is one window menu: a bar given to one window leaves the others.
    std::vector<uint32_t> losing;
    for (auto& entry : bars) {
        if (entry.first == window || (menus != nullptr && count > 0)) losing.push_back(entry.first);
    }
    for (uint32_t other : losing) {
        ForgetTexture(bars[other]);
        bars.erase(other);
        if (other != window) SdlMenuStripChanged(other, -MENU_STRIP_HEIGHT);
    }
    const bool had = std::find(losing.begin(), losing.end(), window) != losing.end();
    if (menus == nullptr || count <= 0) {
        if (had) SdlMenuStripChanged(window, -MENU_STRIP_HEIGHT);
        return;
    }
    MenuBar& bar = bars[window];
    for (int32_t m = 0; m < count; m++) {
        std::vector<PlatformMenuItem> items;
        for (int32_t i = 0; menus[m].items != nullptr && i < menus[m].count; i++) {
            PlatformMenuItem item = menus[m].items[i];
            if (item.text != nullptr) item.text = bar.texts.emplace_back(item.text).c_str();
            if (item.submenu >= count) item.submenu = -1;
            items.push_back(item);
        }
        bar.items.push_back(std::move(items));
    }
    for (const std::vector<PlatformMenuItem>& items : bar.items) {
        bar.menus.push_back({items.data(), static_cast<int32_t>(items.size())});
    }
    if (!had) SdlMenuStripChanged(window, MENU_STRIP_HEIGHT);
    SdlRepaintWindow(window);
}

int32_t SdlMenuStripHeight(uint32_t window) { return bars.count(window) != 0 ? MENU_STRIP_HEIGHT : 0; }

void SdlMenuStripClick(uint32_t window, int32_t x) {
    auto found = bars.find(window);
    if (found != bars.end()) TrackMenuBar(window, TopItemAt(found->second, x));
}

const std::vector<uint32_t>* SdlMenuStripPixels(uint32_t window, int32_t width) {
    auto found = bars.find(window);
    if (found == bars.end()) return nullptr;
    DrawStrip(found->second, width);
    return &found->second.pixels;
}

void SdlDrawMenuStrip(uint32_t window, SDL_Renderer* renderer, int32_t width) {
    auto found = bars.find(window);
    if (found == bars.end() || renderer == nullptr) return;
    MenuBar& bar = found->second;
    DrawStrip(bar, width);
    if (bar.texture == nullptr || bar.texture_renderer != renderer || bar.texture_width != bar.width) {
        ForgetTexture(bar);
        bar.texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, bar.width,
                                        MENU_STRIP_HEIGHT);
        if (bar.texture == nullptr) return;
        bar.texture_renderer = renderer;
        bar.texture_width = bar.width;
    }
    SDL_UpdateTexture(bar.texture, nullptr, bar.pixels.data(), bar.width * 4);
    const SDL_Rect to{0, 0, bar.width, MENU_STRIP_HEIGHT};
    SDL_RenderCopy(renderer, bar.texture, nullptr, &to);
}

void SdlForgetWindowMenu(uint32_t window) {
    auto found = bars.find(window);
    if (found == bars.end()) return;
    ForgetTexture(found->second);
    bars.erase(found);
}

int32_t SdlReadMenuStrip(uint32_t window, std::vector<uint32_t>* out, int32_t* width) {
    auto found = bars.find(window);
    if (found == bars.end() || found->second.pixels.empty()) return -1;
    *out = found->second.pixels;
    *width = found->second.width;
    return 0;
}

void SdlSetCursorPos(int32_t x, int32_t y) {
    if (SdlEnsureVideo()) SDL_WarpMouseGlobal(x, y);
}

void SdlSetSystemCursor(int32_t shape) {
    if (!SdlEnsureVideo()) return;
    SDL_Cursor* cursor = SDL_CreateSystemCursor(SystemCursorOfShape(shape));
    if (cursor != nullptr) UseCursor(cursor);
}

int32_t SdlSetImageCursor(const uint8_t* pixels, int32_t width, int32_t height, int32_t hot_x, int32_t hot_y) {
    if (pixels == nullptr || width <= 0 || height <= 0 || !SdlEnsureVideo()) return -1;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(pixels), width, height, 32,
                                                              width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (surface == nullptr) return -1;
    SDL_Cursor* cursor = SDL_CreateColorCursor(surface, hot_x < width ? hot_x : width - 1,
                                               hot_y < height ? hot_y : height - 1);
    SDL_FreeSurface(surface);
    if (cursor == nullptr) return -1;
    UseCursor(cursor);
    return 0;
}

int32_t SdlSetTrayIcon(const PlatformTrayIcon* icon) { return TrayDbusSetIcon(icon); }

void SdlReleaseCursors() {
    if (current_cursor == nullptr) return;
    SDL_SetCursor(SDL_GetDefaultCursor());
    SDL_FreeCursor(current_cursor);
    current_cursor = nullptr;
}
