// The SDL backend's cursor shapes, cursor moves, menus and tray icon.
//
// Cursors: SDL's system cursors and colour cursors; the one in use is kept until the next
// replaces it. Popup menus: drawn by this file in borderless popup windows with the font
// service's glyphs (submenus open beside their item; arrows, Return, Escape and the mouse
// choose), in a modal loop that keeps other windows' events for the engine. The window menu bar
// is not drawn by this backend. Tray: there is no tray here; SetTrayIcon answers -1.
#include <cstring>
#include <vector>

#include "platform/sdl/sdl_internal.h"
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
    FONT_HEIGHT = SDL_UI_FONT_HEIGHT,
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

bool OpenLevel(std::vector<OpenMenu>& levels, const PlatformMenu* menus, int32_t count, int32_t menu, int32_t x,
               int32_t y) {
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
    SDL_Window* window = SDL_CreateWindow("", x, y, width, height,
                                          SDL_WINDOW_BORDERLESS | SDL_WINDOW_POPUP_MENU | SDL_WINDOW_ALWAYS_ON_TOP);
    if (window == nullptr) return false;
    levels.push_back({window, menu, -1, x, y, width, height});
    return true;
}

void CloseLevel(std::vector<OpenMenu>& levels) {
    SDL_DestroyWindow(levels.back().window);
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
    const int32_t x = open.x + open.width - 2, y = open.y + ItemTop(menu, open.selected) - 2;
    if (!OpenLevel(levels, menus, count, item.submenu, x, y)) return false;
    Step(levels.back(), menus[levels.back().menu], 1);
    return true;
}

int32_t LevelOfWindow(const std::vector<OpenMenu>& levels, uint32_t window_id) {
    for (size_t i = 0; i < levels.size(); i++) {
        if (SDL_GetWindowID(levels[i].window) == window_id) return static_cast<int32_t>(i);
    }
    return -1;
}

}  // namespace

int32_t SdlTrackPopupMenu(uint32_t, const PlatformMenu* menus, int32_t count, int32_t top, int32_t x, int32_t y) {
    if (menus == nullptr || !SdlEnsureVideo()) return 0;
    std::vector<OpenMenu> levels;
    if (!OpenLevel(levels, menus, count, top, x, y)) return 0;
    const int32_t face = SdlUiFontFace();
    std::vector<SDL_Event> kept;  // events for the engine's windows, handed back afterwards
    int32_t chosen = 0;
    bool done = false;
    bool dirty = true;
    while (!done && !levels.empty()) {
        if (dirty) {
            for (const OpenMenu& open : levels) DrawMenu(open, menus[open.menu], face);
            dirty = false;
        }
        SDL_Event e;
        if (!SDL_WaitEventTimeout(&e, 20)) continue;
        OpenMenu& open = levels.back();
        const PlatformMenu& menu = menus[open.menu];
        switch (e.type) {
        case SDL_KEYDOWN:
            dirty = true;
            switch (e.key.keysym.sym) {
            case SDLK_UP: Step(open, menu, -1); break;
            case SDLK_DOWN: Step(open, menu, 1); break;
            case SDLK_RIGHT: OpenSelected(levels, menus, count); break;
            case SDLK_LEFT:
                if (levels.size() > 1) CloseLevel(levels);
                break;
            case SDLK_ESCAPE:
                CloseLevel(levels);
                if (levels.empty()) done = true;
                break;
            case SDLK_RETURN:
            case SDLK_KP_ENTER:
                if (open.selected >= 0 && Selectable(menu.items[open.selected])) {
                    if (!OpenSelected(levels, menus, count)) {
                        chosen = static_cast<int32_t>(menu.items[open.selected].id);
                        done = true;
                    }
                }
                break;
            default: break;
            }
            break;
        case SDL_MOUSEMOTION:
        case SDL_MOUSEBUTTONUP: {
            const int32_t level = LevelOfWindow(levels, e.type == SDL_MOUSEMOTION ? e.motion.windowID : e.button.windowID);
            if (level < 0) {
                if (e.type == SDL_MOUSEBUTTONUP) done = true;  // a click elsewhere closes the menu
                break;
            }
            while (static_cast<int32_t>(levels.size()) > level + 1) CloseLevel(levels);
            OpenMenu& at = levels.back();
            const PlatformMenu& m = menus[at.menu];
            const int32_t i = ItemAt(m, e.type == SDL_MOUSEMOTION ? e.motion.y : e.button.y);
            at.selected = i >= 0 && Selectable(m.items[i]) ? i : -1;
            dirty = true;
            if (e.type == SDL_MOUSEBUTTONUP && at.selected >= 0 && !OpenSelected(levels, menus, count)) {
                chosen = static_cast<int32_t>(m.items[at.selected].id);
                done = true;
            }
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
            if (LevelOfWindow(levels, e.button.windowID) < 0) done = true;
            break;
        case SDL_QUIT:
            kept.push_back(e);
            done = true;
            break;
        case SDL_WINDOWEVENT:
            if (LevelOfWindow(levels, e.window.windowID) >= 0) {
                dirty = true;
            } else {
                kept.push_back(e);
            }
            break;
        default:
            kept.push_back(e);
            break;
        }
    }
    while (!levels.empty()) CloseLevel(levels);
    // The popup windows' own events go with them; the rest are handed back in their order.
    SdlUiHandBackEvents(kept);
    return chosen;
}

void SdlSetWindowMenu(uint32_t, const PlatformMenu*, int32_t) {}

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

int32_t SdlSetTrayIcon(const PlatformTrayIcon* icon) { return icon == nullptr ? 0 : -1; }

void SdlReleaseCursors() {
    if (current_cursor == nullptr) return;
    SDL_SetCursor(SDL_GetDefaultCursor());
    SDL_FreeCursor(current_cursor);
    current_cursor = nullptr;
}
