// Engine window records and window creation. Divisions: state; records; creation; the
// menu-bar window; repaint, show and raise.
#include "host/windows.h"

#include <cstring>

#include "core/engine_paths.h"
#include "draw/compositor.h"
#include "draw/presentation.h"
#include "host/display_state.h"
#include "host/frame_loop.h"
#include "host/settings.h"
#include "host/window_proc.h"
#include "media/movie.h"
#include "platform/message_queue.h"
#include "platform/platform.h"
#include "script/engine_config.h"

// Each entry points into context_storage once CreateWindowContexts has run; index 0 is the main
// window and 1 to 3 are the sub-windows.
WindowContext* WindowContextTable[WINDOW_COUNT];
// -1 is the value CreateWindowContexts starts with and the value HandleClose writes back when it
// closes a window.
int32_t WindowStateTable[WINDOW_COUNT] = {-1, -1, -1, -1};
// 1 only while the close box's quit confirmation is open (HandleCloseCommand sets it around the
// message box).
volatile uint8_t CloseConfirmationOpen;
MenuBarWindowRecord MenuBarWindow;
// HandleSysCommand reads it: while ScreenSaverFlag is 0, a non-zero value answers the screen-saver
// command with 0, so the default processing is skipped.
uint8_t ScreenSaverForbidden;

namespace {
WindowContext context_storage[WINDOW_COUNT];
uint32_t window_flags[WINDOW_COUNT];  // KR_WINDOW_* of each window as created or changed
}  // namespace

// ---- records ----------------------------------------------------------------------------------

int CreateWindowContexts() {
    for (int32_t i = 0; i < WINDOW_COUNT; i++) {
        WindowStateTable[i] = -1;
        // InitWindowContext also clears the shared mouse-move and wheel notices, so creating the
        // records resets them as well.
        InitWindowContext(&context_storage[i], i);
        WindowContextTable[i] = &context_storage[i];
    }
    return 0;
}

void InitWindowContext(WindowContext* c, int32_t index) {
    *c = WindowContext{};
    c->index = index;
    c->rootCg = nullptr;
    c->menuPath[0] = '\0';
    WindowNotices.mouseMove = 0;
    WindowNotices.wheelDelta = 0;
}

void InitWindowBitmapHeader(WindowContext* c) {
    c->bitmapHeader = WindowBitmapHeader{};
    c->bitmapHeader.biSize = 40;
    // Width and height come from the record, so this must run after the caller sets them
    // (SetupWindowContext calls it first).
    c->bitmapHeader.biWidth = c->width;
    c->bitmapHeader.biHeight = c->height;
    c->bitmapHeader.biPlanes = 1;
    c->bitmapHeader.biBitCount = 32;
}

int SetupWindowContext(WindowContext* c, const char* title) {
    InitWindowBitmapHeader(c);
    // At most WINDOW_TITLE_BYTES - 1 bytes are kept, leaving room for the terminator; a null or
    // empty title gives "".
    size_t n = title != nullptr ? strnlen(title, WINDOW_TITLE_BYTES - 1) : 0;
    if (n > 0) memcpy(c->title, title, n);
    c->title[n] = '\0';
    // Sub-windows start marked shown; the main window stays unshown until the first frame shows
    // it.
    if (c->index > 0) c->shown = 1;
    c->level = 256;
    c->closeMode = 1;
    c->minimizeAllowed = 1;
    // Only the main window may maximize by default.
    c->maximizeAllowed = c->index == 0 ? 1 : 0;
    c->revealOnMove = c->revealOnButton = c->revealOnWheel = 1;
    // The sizing-frame byte starts as the configuration's resizable-main-window value.
    if (c->index == 0) DisplayState.sizingFrame = MainSizingFrame;
    return 0;
}

// ---- creation ---------------------------------------------------------------------------------

namespace {

// The classic style and extended style as platform flags.
uint32_t ChooseFlags(const WindowContext* c) {
    bool main_window = c->index == 0;
    uint32_t flags = 0;
    // An unframed main window (FramedMainWindow 0) gets no border or boxes; for example, it ends
    // as KR_WINDOW_TOOL alone, plus KR_WINDOW_GPU when UseGpuDrawing is set.
    if (!(main_window && FramedMainWindow == 0)) {
        flags = KR_WINDOW_BORDER | KR_WINDOW_MINIMIZE_BOX | KR_WINDOW_MAXIMIZE_BOX;
        if (main_window && DisplayState.sizingFrame) flags |= KR_WINDOW_RESIZABLE;
    }
    // With FramedMainWindow at 1, only the screen-saver mode adds anything (topmost); with any
    // other value the main window gets the tool flag.
    if (FramedMainWindow == 1) {
        if (ScreenSaverFlag) flags |= KR_WINDOW_TOPMOST;
    } else if (main_window) {
        flags |= KR_WINDOW_TOOL;
    }
    if (main_window && UseGpuDrawing) flags |= KR_WINDOW_GPU;
    return flags;
}

// A framed sub-window starts at (0, 0); every other window is centred in the work area.
void ChoosePosition(const WindowContext* c, int32_t* x, int32_t* y) {
    *x = 0;
    *y = 0;
    if (c->index > 0 && FramedMainWindow != 0) return;
    PlatformDisplayInfo info{};
    Platform->GetDisplayInfo(&info);
    const PlatformRect& area = info.work_area;
    // An empty work area leaves (0, 0); otherwise the window is centred, e.g. area 0..1920 and
    // width 800 give x = 960 - 400 = 560.
    if (area.right <= area.left || area.bottom <= area.top) return;
    *x = area.left + (area.right - area.left) / 2 - c->width / 2;
    *y = area.top + (area.bottom - area.top) / 2 - c->height / 2;
}

}  // namespace

int CreateEngineWindow(WindowContext* c, const char* class_name, const char* title) {
    if (c == nullptr) return 0;
    c->classRegistered = 1;  // the platform needs no class; the byte keeps its meaning
    PlatformWindowDesc desc{};
    desc.title = title != nullptr ? title : "";
    ChoosePosition(c, &desc.x, &desc.y);
    // The platform refuses empty windows; a logical side of 0 opens one pixel wide.
    desc.width = c->width > 0 ? c->width : 1;
    desc.height = c->height > 0 ? c->height : 1;
    desc.flags = ChooseFlags(c);
    c->hwnd = Platform->CreateWindow(&desc);
    if (c->hwnd == 0) return 0;
    // Recorded only when creation succeeds, so later flag edits such as the maximize command's OR
    // of KR_WINDOW_RESIZABLE start from what was created.
    window_flags[c->index] = desc.flags;
    if (c->index == 0) ApplyTrackingLimits(c);
    return 1;
}

// Returns the recorded copy, not a platform query; only CreateEngineWindow and
// SetEngineWindowFlags write it.
uint32_t GetEngineWindowFlags(const WindowContext* c) { return window_flags[c->index]; }

void SetEngineWindowFlags(WindowContext* c, uint32_t flags) {
    window_flags[c->index] = flags;
    // With no window yet, only the record changes.
    if (c->hwnd != 0) Platform->SetWindowFlags(c->hwnd, flags);
}

// ---- the menu-bar window ----------------------------------------------------------------------

void CreateMenuBarWindow() {
    MenuBarWindow.height = MENU_BAR_HEIGHT;
    WindowContext* main_window = WindowContextTable[0];
    // Same one-pixel floor as CreateEngineWindow, for a missing main record or a width of 0.
    int32_t width = main_window != nullptr && main_window->width > 0 ? main_window->width : 1;
    PlatformWindowDesc desc{"krMncl", 0, 0, width, MenuBarWindow.height, 0};
    MenuBarWindow.hwnd = Platform->CreateWindow(&desc);
}

// ---- repaint, show and raise ------------------------------------------------------------------

void RepaintWindow(WindowContext* c) {
    if (c == nullptr || c->rootCg == nullptr || c->rootCg->payload == nullptr) return;
    CgImage* root = static_cast<CgImage*>(c->rootCg->payload);
    // The whole window, with inclusive bounds: a 640 by 480 window gives (0, 0, 639, 479).
    root->updateRect = CgRect{0, 0, c->width - 1, c->height - 1};
    const int movie = c->index == 0 ? CoverMoviePicture() : 0;  // the movie stays in front of the picture
    PresentRootCg(c, root);
    // Marked dirty after presenting, so that the next frame draws it again.
    root->dirty = 1;
    if (movie) UncoverMoviePicture();
}

void RepaintAllWindows() {
    for (WindowContext* c : WindowContextTable) {
        if (c != nullptr && c->hwnd != 0) RepaintWindow(c);
    }
}

void PublishWindowToCompositor(WindowContext* c) {
    CompositorWindow& window = CompositorWindows[c->index];
    window.rootCg = c->rootCg;
    // Any positive shown value is passed on as 1.
    window.shown = c->shown > 0 ? 1 : 0;
    window.width = c->width;
    window.height = c->height;
}

void ShowEngineWindow(WindowContext* c) {
    if (FrameThreadMode == 1) {
        // The show request with a = 1 is handled by OnShowRequest on the main thread, which calls
        // ShowWindow with that command.
        PostEngineMessage(c->hwnd, KR_WM_SHOW_REQUEST, 1, 0);
    } else {
        Platform->ShowWindow(c->hwnd, 1);
    }
}

void BringMainWindowForward() {
    WindowContext* main_window = WindowContextTable[0];
    if (main_window == nullptr || main_window->hwnd == 0) return;
    // Show command 9 is the restore that DefaultWindowProc also uses, applied before the raise so
    // that a minimised window comes forward.
    if (Platform->IsWindowIconic(main_window->hwnd)) Platform->ShowWindow(main_window->hwnd, 9);
    Platform->RaiseWindow(main_window->hwnd);
}

WindowContext* FindWindowContext(uint32_t hwnd) {
    // Records without a window hold handle 0, so a lookup of 0 would match the first of them; it
    // returns null instead.
    if (hwnd == 0) return nullptr;
    for (WindowContext* c : WindowContextTable) {
        if (c != nullptr && c->hwnd == hwnd) return c;
    }
    return nullptr;
}
