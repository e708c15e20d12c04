// The SDL backend's table: clock, windows, presentation, cursor, display information and the
// video system's lifetime. Events are in sdl_events.cpp, boxes in sdl_boxes.cpp.
#include "platform/sdl/sdl_platform.h"

#include <map>

#include "platform/posix/text_conv.h"
#include "platform/posix/tray_dbus.h"
#include "platform/sdl/sdl_internal.h"

namespace {

std::map<uint32_t, SdlWindow> windows;  // by engine handle
uint32_t next_handle = 1;               // handles are never reused within a run
int32_t cursor_count = 0;               // ShowCursor display count; visible while >= 0

void ApplyCursor() {
    if (SDL_WasInit(SDL_INIT_VIDEO) && !SdlX11ConnectionLost()) SDL_ShowCursor(cursor_count >= 0 ? SDL_ENABLE : SDL_DISABLE);
}

// --- clock ------------------------------------------------------------------------------------

uint32_t GetTime() { return static_cast<uint32_t>(SDL_GetTicks64()); }
void Sleep(uint32_t ms) { SDL_Delay(ms); }

// --- windows ----------------------------------------------------------------------------------

uint32_t WindowFlagsToSdl(uint32_t flags) {
    uint32_t sdl = SDL_WINDOW_HIDDEN;
    if (!(flags & KR_WINDOW_BORDER)) sdl |= SDL_WINDOW_BORDERLESS;
    if (flags & KR_WINDOW_RESIZABLE) sdl |= SDL_WINDOW_RESIZABLE;
    if (flags & KR_WINDOW_TOPMOST) sdl |= SDL_WINDOW_ALWAYS_ON_TOP;
    if (flags & KR_WINDOW_TOOL) sdl |= SDL_WINDOW_SKIP_TASKBAR;
    if (flags & KR_WINDOW_GPU) sdl |= SDL_WINDOW_OPENGL;
    return sdl;
}

SDL_Renderer* MakeRenderer(SDL_Window* window) {
    SDL_Renderer* r = SDL_CreateRenderer(window, -1, 0);
    return r ? r : SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

uint32_t CreateWindow(const PlatformWindowDesc* desc) {
    if (desc == nullptr || desc->width < 1 || desc->height < 1 || !SdlEnsureVideo()) return 0;
    std::string title = Cp932ToUtf8(desc->title);
    SDL_Window* window = SDL_CreateWindow(title.c_str(), desc->x, desc->y, desc->width,
                                          desc->height, WindowFlagsToSdl(desc->flags));
    if (window == nullptr) return 0;
    // A window gets its renderer when Present is first used: making one costs a context on
    // most drivers, and windows that are never drawn into through Present (the menu-bar window,
    // a window the GPU service draws into) need none.
    SDL_Renderer* renderer = nullptr;
    uint32_t handle = next_handle++;
    windows[handle] = SdlWindow{window, renderer, nullptr, 0, 0, nullptr, 0, 0, false};
    SdlX11WatchWindow(handle, window);
    return handle;
}

void ReleaseWindow(SdlWindow* w) {
    if (w->stream) SDL_DestroyTexture(w->stream);
    if (w->canvas) SDL_DestroyTexture(w->canvas);
    if (w->renderer) SDL_DestroyRenderer(w->renderer);
    SdlGpuWindowGone(w->window);
    SDL_DestroyWindow(w->window);
}

void DestroyWindow(uint32_t window) {
    auto it = windows.find(window);
    if (it == windows.end()) return;
    SdlX11BeforeDestroying(window);
    SdlX11ForgetWindow(window);
    SdlForgetWindowMenu(window);
    // On a lost connection SDL would wait for ever for the unmapping: the window goes with the
    // process.
    if (!SdlX11ConnectionLost()) ReleaseWindow(&it->second);
    windows.erase(it);
}

// ShowWindow commands: 0 hide, 2 / 6 / 7 / 11 minimise, 3 maximise, 9 restore, others show.
void ShowWindow(uint32_t window, int32_t show) {
    SdlWindow* w = SdlFindWindow(window);
    if (w == nullptr) return;
    switch (show) {
    case 0: SDL_HideWindow(w->window); break;
    case 2: case 6: case 7: case 11: SDL_MinimizeWindow(w->window); break;
    case 3: SDL_ShowWindow(w->window); SDL_MaximizeWindow(w->window); break;
    case 9: SDL_ShowWindow(w->window); SDL_RestoreWindow(w->window); break;
    default: SDL_ShowWindow(w->window); break;
    }
}

void SetWindowTitle(uint32_t window, const char* title) {
    if (SdlWindow* w = SdlFindWindow(window)) SDL_SetWindowTitle(w->window, Cp932ToUtf8(title).c_str());
}

void PlaceWindow(uint32_t window, int32_t x, int32_t y, int32_t width, int32_t height) {
    SdlWindow* w = SdlFindWindow(window);
    if (w == nullptr || width < 1 || height < 1) return;
    const int32_t strip = SdlMenuStripHeight(window);  // the menu bar sits above the client area
    SDL_SetWindowPosition(w->window, x, y - strip);
    SDL_SetWindowSize(w->window, width, height + strip);
}

void SetWindowFlags(uint32_t window, uint32_t flags) {
    SdlWindow* w = SdlFindWindow(window);
    if (w == nullptr) return;
    SDL_SetWindowBordered(w->window, (flags & KR_WINDOW_BORDER) ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(w->window, (flags & KR_WINDOW_RESIZABLE) ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowAlwaysOnTop(w->window, (flags & KR_WINDOW_TOPMOST) ? SDL_TRUE : SDL_FALSE);
}

int32_t GetClientRect(uint32_t window, PlatformRect* out) {
    SdlWindow* w = SdlFindWindow(window);
    if (w == nullptr || out == nullptr) return -1;
    int x, y, width, height;
    SDL_GetWindowPosition(w->window, &x, &y);
    SDL_GetWindowSize(w->window, &width, &height);
    const int32_t strip = SdlMenuStripHeight(window);
    *out = PlatformRect{x, y + strip, x + width, y + (height > strip ? height : strip + 1)};
    return 0;
}

void RaiseWindow(uint32_t window) {
    if (SdlWindow* w = SdlFindWindow(window)) SDL_RaiseWindow(w->window);
}

// --- presentation -----------------------------------------------------------------------------

SDL_Texture* MakeTexture(SDL_Renderer* r, int access, int32_t width, int32_t height) {
    SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, access, width, height);
    if (t) {
        // The alpha byte of the engine's pictures is not transparency on screen.
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
        SDL_SetTextureScaleMode(t, SDL_ScaleModeNearest);
    }
    return t;
}

// The streaming texture only grows, so that presenting dirty rectangles of changing sizes does
// not make a texture per call.
bool FitStream(SdlWindow* w, int32_t width, int32_t height) {
    if (w->stream && width <= w->stream_width && height <= w->stream_height) return true;
    int32_t nw = width > w->stream_width ? width : w->stream_width;
    int32_t nh = height > w->stream_height ? height : w->stream_height;
    if (w->stream) SDL_DestroyTexture(w->stream);
    w->stream = MakeTexture(w->renderer, SDL_TEXTUREACCESS_STREAMING, nw, nh);
    w->stream_width = w->stream ? nw : 0;
    w->stream_height = w->stream ? nh : 0;
    return w->stream != nullptr;
}

// The canvas keeps the client area between presents (a renderer's back buffer does not), so a
// Present of one rectangle leaves the rest of the window as it was. A new size keeps what was
// drawn at its top-left corner (a menu bar coming or going resizes the window while the engine
// goes on presenting only what changed); the rest starts black.
void FitCanvas(SdlWindow* w, int32_t width, int32_t height) {
    if (w->canvas && width == w->canvas_width && height == w->canvas_height) return;
    SDL_Texture* old = w->presented ? w->canvas : nullptr;
    const SDL_Rect kept{0, 0, w->canvas_width, w->canvas_height};
    if (w->canvas && old == nullptr) SDL_DestroyTexture(w->canvas);
    w->canvas = nullptr;
    w->presented = false;
    if (SDL_RenderTargetSupported(w->renderer)) w->canvas = MakeTexture(w->renderer, SDL_TEXTUREACCESS_TARGET, width, height);
    if (w->canvas != nullptr) {
        w->canvas_width = width;
        w->canvas_height = height;
        SDL_SetRenderTarget(w->renderer, w->canvas);
        SDL_SetRenderDrawColor(w->renderer, 0, 0, 0, 255);
        SDL_RenderClear(w->renderer);
        if (old != nullptr) w->presented = SDL_RenderCopy(w->renderer, old, nullptr, &kept) == 0;
        SDL_SetRenderTarget(w->renderer, nullptr);
    }
    if (old != nullptr) SDL_DestroyTexture(old);
}

// The renderer's output below the window's menu-bar strip: the client area.
bool ClientOutputSize(uint32_t window, SdlWindow* w, int* cw, int* ch, int32_t* strip) {
    if (SDL_GetRendererOutputSize(w->renderer, cw, ch) != 0) return false;
    *strip = SdlMenuStripHeight(window);
    *ch = *ch > *strip ? *ch - *strip : 1;
    return true;
}

// Shows the canvas below the strip, the strip, and the frame.
void ShowFrame(uint32_t window, SdlWindow* w, int cw, int ch, int32_t strip) {
    if (w->canvas) {
        const SDL_Rect client{0, strip, w->canvas_width, w->canvas_height};
        SDL_RenderCopy(w->renderer, w->canvas, nullptr, &client);
    }
    SdlDrawMenuStrip(window, w->renderer, cw);
    SDL_RenderPresent(w->renderer);
}

int32_t Present(uint32_t window, const uint8_t* pixels, int32_t width, int32_t height,
                int32_t stride, const PlatformRect* src, const PlatformRect* dst) {
    SdlWindow* w = SdlFindWindow(window);
    if (w == nullptr) return -1;
    if (w->renderer == nullptr && (w->renderer = MakeRenderer(w->window)) == nullptr) return -1;
    int cw = 0, ch = 0;
    int32_t strip = 0;
    if (!ClientOutputSize(window, w, &cw, &ch, &strip)) return -1;
    PlatformRect s, d;
    if (ResolvePresentRects(pixels, width, height, stride, src, dst, cw, ch, &s, &d) != 0) return -1;
    int32_t sw = s.right - s.left, sh = s.bottom - s.top;
    if (!FitStream(w, sw, sh)) return -1;
    // The texture is filled straight from the caller's rows: no copy of our own in between.
    SDL_Rect part = {0, 0, sw, sh};
    const uint8_t* first = pixels + static_cast<int64_t>(s.top) * stride + static_cast<int64_t>(s.left) * 4;
    if (SDL_UpdateTexture(w->stream, &part, first, stride) != 0) return -1;
    SDL_Rect to = {d.left, d.top, d.right - d.left, d.bottom - d.top};
    FitCanvas(w, cw, ch);
    int failed = 0;
    if (w->canvas) {
        failed |= SDL_SetRenderTarget(w->renderer, w->canvas);
        failed |= SDL_RenderCopy(w->renderer, w->stream, &part, &to);
        failed |= SDL_SetRenderTarget(w->renderer, nullptr);
        w->presented = failed == 0;
    } else {
        to.y += strip;
        failed |= SDL_RenderCopy(w->renderer, w->stream, &part, &to);
    }
    ShowFrame(window, w, cw, ch, strip);
    return failed == 0 ? 0 : -1;
}

// --- cursor and display -----------------------------------------------------------------------

void ShowCursor(int32_t show) {
    cursor_count += show ? 1 : -1;
    ApplyCursor();
}

void GetDisplayInfo(PlatformDisplayInfo* out) {
    if (out == nullptr) return;
    *out = PlatformDisplayInfo{};
    SDL_DisplayMode mode;
    if (!SdlEnsureVideo() || SDL_GetDesktopDisplayMode(0, &mode) != 0) return;
    out->width = mode.w;
    out->height = mode.h;
    out->bits_per_pixel = SDL_BYTESPERPIXEL(mode.format) * 8;  // X11's 24-bit depth is 32 in memory
    out->refresh_rate = mode.refresh_rate;
    out->work_area = PlatformRect{0, 0, mode.w, mode.h};
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        out->work_area = PlatformRect{usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
    }
}

// --- lifetime ---------------------------------------------------------------------------------

void Shutdown() {
    TrayDbusShutdown();
    SdlReleaseDrops();
    SdlReleaseInput();
    const bool lost = SdlX11ConnectionLost();
    if (!lost) SdlReleaseCursors();
    for (auto& entry : windows) {
        SdlX11BeforeDestroying(entry.first);
        SdlForgetWindowMenu(entry.first);
        if (!lost) ReleaseWindow(&entry.second);
    }
    windows.clear();
    if (lost) {
        // The video system's end would wait for the X server's answers: it is left to the
        // process's end, and the rest of SDL ends as usual.
        SDL_QuitSubSystem(SDL_WasInit(SDL_INIT_EVERYTHING) & ~(SDL_INIT_VIDEO | SDL_INIT_EVENTS));
    } else {
        SdlX11Drain();
        SDL_Quit();
    }
    SdlX11Stop();
}

// A popup menu on a lost connection: nothing to show it on, no choice.
int32_t TrackPopupMenu(uint32_t window, const PlatformMenu* menus, int32_t count, int32_t top, int32_t x, int32_t y) {
    return SdlX11ConnectionLost() ? 0 : SdlTrackPopupMenu(window, menus, count, top, x, y);
}

const PlatformOps kSdlOps = {
    "sdl",        GetTime,         Sleep,         CreateWindow,   DestroyWindow,
    ShowWindow,   SetWindowTitle,  PlaceWindow,   SetWindowFlags, GetClientRect,
    RaiseWindow,  SdlPumpEvents,   Present,       SdlMessageBox,  SdlErrorDialog,
    ShowCursor,   GetDisplayInfo,  SdlQueryDroppedFile, SdlFinishDrop, Shutdown,
    SdlGetKeyState, SdlResetKeyState, SdlGetCursorPos, SdlIsWindowIconic, SdlIsWindowShown,
    SdlSetWindowSizeLimits,
    SdlGetJoystickCount, SdlGetJoystickState,
    // clipboard, text input and foreign windows (sdl_os.cpp)
    SdlSetClipboardText, SdlGetClipboardText, SdlInputTextDialog, SdlAdoptForeignWindow,
    SdlForeignWindowAlive,
    // menus, the cursor and the tray icon (sdl_menus.cpp)
    TrackPopupMenu, SdlSetWindowMenu, SdlSetCursorPos, SdlSetSystemCursor, SdlSetImageCursor,
    SdlSetTrayIcon,
    // display modes, monitors and window extras (sdl_display.cpp)
    SdlGetMonitors, SdlGetDisplayMode, SdlSetFullScreen, SdlSetWindowShape, SdlFlashWindow,
    SdlStackWindow,
};

}  // namespace

bool SdlEnsureVideo() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    // Ctrl-C and SIGTERM end the engine as any program; SDL would turn them into a quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A click that activates a window is the window's click, as the classic system delivers it.
    // SDL would otherwise drop a press it takes from its queue within 10 ms of the focus event:
    // on a busy machine both wait in the queue together however far apart the user gave them,
    // and the click on a box's or menu's item was lost.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    SdlX11Start();
    ApplyCursor();
    return true;
}

uint32_t SdlAddWindow(SDL_Window* window, SDL_Renderer* renderer) {
    uint32_t handle = next_handle++;
    windows[handle] = SdlWindow{window, renderer, nullptr, 0, 0, nullptr, 0, 0, false};
    return handle;
}

SdlWindow* SdlFindWindow(uint32_t handle) {
    // On a lost connection no window can be shown, placed or drawn into any more.
    if (SdlX11ConnectionLost()) return nullptr;
    auto it = windows.find(handle);
    return it == windows.end() ? nullptr : &it->second;
}

uint32_t SdlHandleOfWindowId(uint32_t window_id) {
    for (auto& entry : windows) {
        if (SDL_GetWindowID(entry.second.window) == window_id) return entry.first;
    }
    return 0;
}

const PlatformOps* SdlPlatformOps() { return &kSdlOps; }

int32_t SdlReadBackFrame(uint32_t window, uint8_t* out, int64_t out_size, int32_t* width,
                         int32_t* height) {
    SdlWindow* w = SdlFindWindow(window);
    if (w == nullptr || w->canvas == nullptr || !w->presented || out == nullptr) return -1;
    int64_t pitch = static_cast<int64_t>(w->canvas_width) * 4;
    if (out_size < pitch * w->canvas_height) return -1;
    SDL_SetRenderTarget(w->renderer, w->canvas);
    int r = SDL_RenderReadPixels(w->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, out,
                                 static_cast<int>(pitch));
    SDL_SetRenderTarget(w->renderer, nullptr);
    if (r != 0) return -1;
    if (width) *width = w->canvas_width;
    if (height) *height = w->canvas_height;
    return 0;
}

const char* SdlVideoDriverName() {
    return SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
}

uint32_t SdlNativeWindowId(uint32_t window) {
    SdlWindow* w = SdlFindWindow(window);
    return w ? SDL_GetWindowID(w->window) : 0;
}

void SdlMenuStripChanged(uint32_t window, int32_t delta) {
    SdlWindow* w = SdlFindWindow(window);
    if (w == nullptr || (SDL_GetWindowFlags(w->window) & SDL_WINDOW_FULLSCREEN) != 0) return;
    int width = 0, height = 0;
    SDL_GetWindowSize(w->window, &width, &height);
    if (height + delta >= 1) SDL_SetWindowSize(w->window, width, height + delta);
}

void SdlRepaintWindow(uint32_t window) {
    SdlWindow* w = SdlFindWindow(window);
    if (w == nullptr) return;
    if (w->renderer == nullptr) {
        SdlGpuRepaint(w->window);
        return;
    }
    int cw = 0, ch = 0;
    int32_t strip = 0;
    if (!ClientOutputSize(window, w, &cw, &ch, &strip)) return;
    SDL_SetRenderDrawColor(w->renderer, 0, 0, 0, 255);
    SDL_RenderClear(w->renderer);
    ShowFrame(window, w, cw, ch, strip);
}
