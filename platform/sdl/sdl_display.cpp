// Display modes, monitors and the window extras of the SDL backend: full screen by a display-mode
// change, window shapes, flashing and stacking. Shapes and stacking below other windows need the
// X11 window behind the SDL window; with another video driver they answer -1.
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <vector>

#include "platform/sdl/sdl_internal.h"

namespace {

// The X11 display and window of an engine window; false for another video driver.
bool X11Of(uint32_t handle, Display** display, Window* window) {
    SdlWindow* w = SdlFindWindow(handle);
    if (w == nullptr) return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w->window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    *display = info.info.x11.display;
    *window = info.info.x11.window;
    return true;
}

}  // namespace

int32_t SdlGetMonitors(PlatformRect* out, int32_t max) {
    if (!SdlEnsureVideo()) return 0;
    int n = SDL_GetNumVideoDisplays();
    if (n <= 0) return 0;
    for (int i = 0; i < n && i < max && out != nullptr; i++) {
        SDL_Rect r{};
        if (SDL_GetDisplayBounds(i, &r) != 0) r = SDL_Rect{0, 0, 0, 0};
        out[i] = PlatformRect{r.x, r.y, r.x + r.w, r.y + r.h};
    }
    return n;
}

int32_t SdlGetDisplayMode(int32_t monitor, int32_t index, PlatformDisplayMode* out) {
    if (out == nullptr || !SdlEnsureVideo() || index < 0) return -1;
    if (index >= SDL_GetNumDisplayModes(monitor)) return -1;
    SDL_DisplayMode mode;
    if (SDL_GetDisplayMode(monitor, index, &mode) != 0) return -1;
    // Bytes per pixel times 8, as GetDisplayInfo reports the desktop (X11's 24-bit depth is 32
    // bits in memory).
    *out = PlatformDisplayMode{mode.w, mode.h, static_cast<int32_t>(SDL_BYTESPERPIXEL(mode.format) * 8),
                              mode.refresh_rate};
    return 0;
}

int32_t SdlSetFullScreen(uint32_t window, int32_t monitor, const PlatformDisplayMode* mode) {
    SdlWindow* w = SdlFindWindow(window);
    if (w == nullptr) return -1;
    if (mode == nullptr) {
        SDL_SetWindowFullscreen(w->window, 0);
        return 0;
    }
    // The window goes to the monitor first: SDL shows a full-screen window on the display that
    // holds it.
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(monitor, &bounds) == 0) SDL_SetWindowPosition(w->window, bounds.x, bounds.y);
    SDL_DisplayMode want{};
    want.w = mode->width;
    want.h = mode->height;
    want.refresh_rate = mode->refresh_rate;
    SDL_DisplayMode got;
    if (SDL_GetClosestDisplayMode(monitor, &want, &got) == nullptr || got.w != mode->width ||
        got.h != mode->height || SDL_SetWindowDisplayMode(w->window, &got) != 0 ||
        SDL_SetWindowFullscreen(w->window, SDL_WINDOW_FULLSCREEN) != 0) {
        SDL_SetWindowFullscreen(w->window, 0);
        return -1;
    }
    return 0;
}

int32_t SdlSetWindowShape(uint32_t window, const PlatformRect* rects, int32_t count) {
    Display* display;
    Window xw;
    if (count < 0 || !X11Of(window, &display, &xw)) return -1;
    int event_base, error_base;
    if (!XShapeQueryExtension(display, &event_base, &error_base)) return -1;
    std::vector<XRectangle> xr(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; i++) {
        const PlatformRect& r = rects[i];
        xr[i] = XRectangle{static_cast<short>(r.left), static_cast<short>(r.top),
                           static_cast<unsigned short>(r.right - r.left),
                           static_cast<unsigned short>(r.bottom - r.top)};
    }
    // Client coordinates: a menu bar's strip lies above them.
    XShapeCombineRectangles(display, xw, ShapeBounding, 0, SdlMenuStripHeight(window), xr.data(), count, ShapeSet,
                            Unsorted);
    XFlush(display);
    return 0;
}

int32_t SdlFlashWindow(uint32_t window, uint32_t count, uint32_t) {
    SdlWindow* w = SdlFindWindow(window);
    if (w == nullptr) return -1;
    // The window manager decides how long a flash lasts: a count asks for a brief one, 0 for one
    // that lasts until the window is active.
    return SDL_FlashWindow(w->window, count == 0 ? SDL_FLASH_UNTIL_FOCUSED : SDL_FLASH_BRIEFLY) == 0 ? 0 : -1;
}

int32_t SdlStackWindow(uint32_t window, int32_t order, uint32_t below) {
    SdlWindow* w = SdlFindWindow(window);
    if (w == nullptr) return -1;
    SDL_SetWindowAlwaysOnTop(w->window, order == 1 ? SDL_TRUE : SDL_FALSE);
    if (order < 0 || order > 3) return 0;
    Display* display;
    Window xw;
    if (!X11Of(window, &display, &xw)) {
        if (order > 1) return -1;
        SDL_RaiseWindow(w->window);
        return 0;
    }
    // Raising a window asks the window manager without taking the keyboard focus. "Just below
    // another window" raises this one, then the other above it.
    if (order == 2) {
        XLowerWindow(display, xw);
    } else {
        XRaiseWindow(display, xw);
        Display* other_display;
        Window other;
        if (order == 3) {
            if (!X11Of(below, &other_display, &other)) return -1;
            XRaiseWindow(other_display, other);
        }
    }
    XFlush(display);
    return 0;
}
