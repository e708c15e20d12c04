// The SDL backend's cursor shapes, cursor moves, menus and tray icon.
//
// Cursors: SDL's system cursors and colour cursors; the one in use is kept until the next
// replaces it. Menus: this backend does not draw menus yet, so a popup closes at once without a
// choice and a menu bar is not shown. Tray: there is no tray here; SetTrayIcon answers -1.
#include <vector>

#include "platform/sdl/sdl_internal.h"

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

int32_t SdlTrackPopupMenu(uint32_t, const PlatformMenu*, int32_t, int32_t, int32_t, int32_t) { return 0; }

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
