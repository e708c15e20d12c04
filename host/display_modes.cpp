// Display modes and monitors. Divisions: the monitor list; the fit; the full-screen size; the two
// switches; the menu-bar window.
#include "host/display_modes.h"

#include <cstdlib>

#include "cg_image.h"
#include "core/errors.h"
#include "draw/compositor.h"
#include "host/cursor.h"
#include "host/display_state.h"
#include "host/menus.h"
#include "host/settings.h"
#include "host/windows.h"
#include "platform/message_queue.h"

MonitorListRecord MonitorList;

namespace {

uint8_t menu_bar_shown;

const char TEXT_NO_FULL_SCREEN_MODE[] =
    "PC\x8a\xc2\x8b\xab\x82\xaa %d x %d \x89\xf0\x91\x9c\x93x\x82\xc5\x82\xcc\x83t\x83\x8b\x83X"
    "\x83N\x83\x8a\x81[\x83\x93\x82\xc9\x91\xce\x89\x9e\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb9"
    "\x82\xf1\x81" "B";  // PC環境が %d x %d 解像度でのフルスクリーンに対応していません。

// The colour depth every full-screen mode must have: the desktop's at start-up.
int32_t FullScreenBits() {
    if (DisplayState.fullScreenBits == 0) DisplayState.fullScreenBits = DesktopMetrics.bitsPerPixel;
    return DisplayState.fullScreenBits;
}

const MonitorEntry& Monitor(int32_t m) {
    return MonitorList.entries[m >= 0 && m < MONITOR_LIST_SIZE ? m : 0];
}

// Squared distance from a point to a monitor's rectangle (0 inside).
int64_t DistanceSquared(const MonitorEntry& e, int32_t x, int32_t y) {
    int64_t dx = x < e.left ? e.left - x : (x >= e.left + e.width ? x - (e.left + e.width - 1) : 0);
    int64_t dy = y < e.top ? e.top - y : (y >= e.top + e.height ? y - (e.top + e.height - 1) : 0);
    return dx * dx + dy * dy;
}

}  // namespace

// ---- the monitor list ---------------------------------------------------------------------------

// The listing stops once entry 15 is written, with the count left at 15: at most 16 entries.
void ListMonitors() {
    MonitorList.count = 0;
    PlatformRect rects[MONITOR_LIST_SIZE];
    int32_t n = Platform->GetMonitors != nullptr ? Platform->GetMonitors(rects, MONITOR_LIST_SIZE) : 0;
    if (n <= 0) {
        PlatformDisplayInfo info{};
        Platform->GetDisplayInfo(&info);
        MonitorList.entries[0] = MonitorEntry{0, 0, info.width, info.height};
        MonitorList.count = 1;
        return;
    }
    int32_t written = n < MONITOR_LIST_SIZE ? n : MONITOR_LIST_SIZE;
    for (int32_t i = 0; i < written; i++) {
        const PlatformRect& r = rects[i];
        MonitorList.entries[i] = MonitorEntry{r.left, r.top, r.right - r.left, r.bottom - r.top};
    }
    MonitorList.count = written < MONITOR_LIST_SIZE ? written : MONITOR_LIST_SIZE - 1;
}

int32_t MonitorIndexOfWindow(uint32_t hwnd) {
    PlatformRect r;
    if (hwnd == 0 || Platform->GetClientRect(hwnd, &r) != 0) return 0;
    int32_t cx = r.left + (r.right - r.left) / 2, cy = r.top + (r.bottom - r.top) / 2;
    int32_t listed = MonitorList.count > 0 ? MonitorList.count : 1;
    if (listed == MONITOR_LIST_SIZE - 1) listed = MONITOR_LIST_SIZE;  // entry 15 was written too
    int32_t index = 0;
    int64_t best = -1;
    for (int32_t i = 0; i < listed; i++) {
        const MonitorEntry& e = MonitorList.entries[i];
        if (e.width <= 0 || e.height <= 0) continue;
        int64_t d = DistanceSquared(e, cx, cy);
        if (best < 0 || d < best) {
            best = d;
            index = i;
        }
    }
    if (MonitorList.entries[index].width == 0 || MonitorList.entries[index].height == 0) {
        for (int32_t i = 0; i < MONITOR_LIST_SIZE; i++) {
            if (MonitorList.entries[i].width != 0 && MonitorList.entries[i].height != 0) return i;
        }
    }
    return index;
}

int32_t FindWindowMonitor(uint32_t hwnd, int32_t* width, int32_t* height) {
    ListMonitors();
    int32_t m = MonitorIndexOfWindow(hwnd);
    *width = Monitor(m).width;
    *height = Monitor(m).height;
    return m;
}

// ---- the fit ------------------------------------------------------------------------------------

// Sizes are bounded by the buffer's 8192 pixels, so the products fit in 64 bits; a logical side
// of 0 is taken as 1 so that no fit divides by zero.
int FitScreenToMonitor(int32_t lw, int32_t lh, int32_t tw, int32_t th) {
    int32_t old_w = DisplayState.bufferWidth, old_h = DisplayState.bufferHeight;
    int64_t w = lw != 0 ? lw : 1, h = lh != 0 ? lh : 1;
    int32_t mode = ScalingMode == 1 || (DisplayState.maximized && !DisplayState.fullScreen) ? 1 : ScalingMode;
    double t = static_cast<double>(h) * tw / w;
    int32_t fit_w = static_cast<int32_t>(w * th / h), fit_h = static_cast<int32_t>(h * tw / w);
    int32_t bw, bh;
    uint8_t result;
    if (mode == 1) {
        if (th > t) {
            bw = tw, bh = fit_h, result = 1;
        } else {
            bw = fit_w, bh = th, result = 2;
        }
    } else if (mode == 2) {
        if (th > t) {
            bw = fit_w, bh = th, result = 2;
        } else {
            bw = tw, bh = fit_h, result = 1;
        }
    } else if (mode == 3) {
        bw = tw, bh = th, result = 3;
    } else {
        bw = lw, bh = lh, result = 0;
    }
    if (ScalingMode != 2) {
        int32_t sw, sh;
        CurrentDesktopSize(&sw, &sh);
        if (bw > sw || bh > sh) {
            bw = sw / 2;
            bh = sh / 2;
        }
    }
    DisplayState.bufferWidth = bw;
    DisplayState.bufferHeight = bh;
    DisplayState.fitResult = result;
    if (bw != old_w || bh != old_h) ResizeScaledFrameBuffer(bw, bh);
    return 0;
}

// ---- the full-screen size -----------------------------------------------------------------------

void ChooseFullScreenSize(const WindowContext* w, int32_t m, int32_t* width, int32_t* height) {
    const MonitorEntry& e = Monitor(m);
    *width = e.width;
    *height = e.height;
    if (PickFullScreenMode != 1 || e.height <= 0) return;
    int64_t q = static_cast<int64_t>(e.width) * 1000 / e.height;
    if (q <= 0) return;
    uint32_t best_w = 0x7FFFFFFF, best_h = 0x7FFFFFFF;
    PlatformDisplayMode mode;
    for (int32_t i = 0; i < 10000 && Platform->GetDisplayMode(m, i, &mode) == 0; i++) {
        if (mode.height <= 0 || mode.width <= 0) continue;
        uint32_t mw = static_cast<uint32_t>(mode.width), mh = static_cast<uint32_t>(mode.height);
        if (static_cast<int64_t>(mw * 1000ull / mh) != q) continue;
        if (mode.width < w->width || mode.height < w->height) continue;
        if (mode.bits_per_pixel != FullScreenBits()) continue;
        if (mw < best_w && mh < best_h) {
            best_w = mw;
            best_h = mh;
        }
    }
    if (best_w != 0x7FFFFFFF) {
        *width = static_cast<int32_t>(best_w);
        *height = static_cast<int32_t>(best_h);
    }
}

// ---- the two switches ---------------------------------------------------------------------------

namespace {

void HideMenuBar() {
    if (menu_bar_shown && MenuBarWindow.hwnd != 0) Platform->ShowWindow(MenuBarWindow.hwnd, 0);
    menu_bar_shown = 0;
}

// Back to the desktop's mode with the window's frame and menu (the windowed switch's middle
// steps; also the fall-back of a failed display change).
void LeaveFullScreen(WindowContext* w) {
    int32_t m = MonitorIndexOfWindow(w->hwnd);
    Platform->SetFullScreen(w->hwnd, m, nullptr);
    if (!QuitFlag) {
        SetEngineWindowFlags(w, GetEngineWindowFlags(w) | KR_WINDOW_BORDER | KR_WINDOW_RESIZABLE |
                                    KR_WINDOW_MINIMIZE_BOX);
        DisplayState.sizeIgnoreCountdown = SIZE_IGNORE_FRAMES;
    }
    if (DisplayState.maximized) {
        PlatformDisplayInfo info{};
        Platform->GetDisplayInfo(&info);
        const PlatformRect& a = info.work_area;
        int32_t x = 0, y = 0;
        if (a.right > a.left && a.bottom > a.top) {
            x = a.left + (a.right - a.left) / 2 - w->width / 2;
            y = a.top + (a.bottom - a.top) / 2 - w->height / 2;
        }
        PlatformRect r;
        if (Platform->GetClientRect(w->hwnd, &r) == 0) {
            Platform->PlaceWindow(w->hwnd, x, y, r.right - r.left, r.bottom - r.top);
        }
        PostEngineMessage(w->hwnd, KR_WM_SYSCOMMAND, KR_SC_RESTORE, 0);
    }
    if (!QuitFlag) SetWindowMenuByPath(w->menuPath, w->hwnd);
}

// Sets the view size's display mode on monitor m. 0 done; -1 when no mode fits or the change
// failed (the engine is then windowed again and the user was told).
int ChangeDisplayMode(WindowContext* w, int32_t m) {
    if (UseGpuDrawing) DisplayState.deviceResetRequest = 1;
    PlatformDisplayMode mode;
    bool found = false;
    for (int32_t i = 0; Platform->GetDisplayMode(m, i, &mode) == 0; i++) {
        if (mode.width == DisplayState.viewWidth && mode.height == DisplayState.viewHeight &&
            mode.bits_per_pixel == FullScreenBits()) {
            found = true;
            break;
        }
    }
    if (found && Platform->SetFullScreen(w->hwnd, m, &mode) == 0) return 0;
    if (UseGpuDrawing) DisplayState.deviceResetRequest = 0;
    DisplayState.fullScreen = 0;
    LeaveFullScreen(w);
    if (!found) {
        ShowCursorForBox();
        ShowMessageBox("", TEXT_NO_FULL_SCREEN_MODE, DisplayState.viewWidth, DisplayState.viewHeight);
    } else {
        ReportEngineError(MSG_DISPLAY_CHANGE_FAILED, 0);
    }
    return -1;
}

}  // namespace

int SetDisplayMode(int32_t mode) {
    if (mode == DisplayState.fullScreen) return 0;
    if (mode == 1) {
        DisplayState.fullScreen = 1;
        EnterFullScreen();
    } else {
        EnterWindowedMode();
        DisplayState.fullScreen = static_cast<uint8_t>(mode);
        DisplayState.maximized = 0;
    }
    return 1;
}

int EnterFullScreen() {
    WindowContext* w = WindowContextTable[0];
    if (w == nullptr || w->hwnd == 0) return 0;
    ListMonitors();
    int32_t m = MonitorIndexOfWindow(w->hwnd);
    DesktopMetrics.width = Monitor(m).width;
    DesktopMetrics.height = Monitor(m).height;
    Platform->SetWindowMenu(w->hwnd, nullptr, 0);  // the menu moves to the menu-bar window
    int32_t tw, th;
    ChooseFullScreenSize(w, m, &tw, &th);
    DisplayState.viewWidth = tw;
    DisplayState.viewHeight = th;
    FitScreenToMonitor(w->width, w->height, tw, th);
    SetEngineWindowFlags(w, GetEngineWindowFlags(w) &
                                ~(KR_WINDOW_BORDER | KR_WINDOW_RESIZABLE | KR_WINDOW_MINIMIZE_BOX));
    if (ChangeDisplayMode(w, m) != 0) return 0;
    const MonitorEntry& e = Monitor(m);
    PlatformRect r;
    if (Platform->GetClientRect(w->hwnd, &r) == 0) {
        Platform->PlaceWindow(w->hwnd, e.left, e.top, r.right - r.left, r.bottom - r.top);
    }
    // The window comes to the top of its band: a topmost window (the screen saver's, or one a
    // script made topmost) stays topmost.
    const bool topmost = (GetEngineWindowFlags(w) & KR_WINDOW_TOPMOST) != 0;
    Platform->StackWindow(w->hwnd, topmost ? 1 : 0, 0);
    Platform->SetCursorPos(e.left + e.width / 2, e.top + e.height / 2);
    DisplayState.maximizeStyle = 0;
    SetWindowMenuByPath(w->menuPath, w->hwnd);
    return 0;
}

int EnterWindowedMode() {
    WindowContext* w = WindowContextTable[0];
    if (w == nullptr) return 0;
    HideMenuBar();
    if (MenuBarWindow.hwnd != 0) Platform->SetWindowMenu(MenuBarWindow.hwnd, nullptr, 0);
    DisplayState.viewWidth = DisplayState.bufferWidth = w->width;
    DisplayState.viewHeight = DisplayState.bufferHeight = w->height;
    if (w->hwnd != 0) LeaveFullScreen(w);
    if (UseGpuDrawing) DisplayState.deviceResetRequest = 1;
    ResizeScaledFrameBuffer(DisplayState.bufferWidth, DisplayState.bufferHeight);
    ListMonitors();
    int32_t m = MonitorIndexOfWindow(w->hwnd);
    const MonitorEntry& e = Monitor(m);
    DesktopMetrics.width = e.width;
    DesktopMetrics.height = e.height;
    Platform->SetCursorPos(e.left + e.width / 2, e.top + e.height / 2);
    return 0;
}

// ---- the menu-bar window ------------------------------------------------------------------------

void MarkRootWhollyDirty(TreeNode* root) {
    if (root == nullptr || root->payload == nullptr) return;
    CgImage* cg = static_cast<CgImage*>(root->payload);
    cg->dirtyRect = CgRect{0, 0, cg->width - 1, cg->height - 1};
    cg->hasDirtyRect = 1;
    cg->wholeDirty = 1;
    cg->dirty = 1;
}

// The bar is shown only while a window menu is attached: a menu path whose menu could not be
// built (or none at all) would show an empty bar.
void UpdateFullScreenMenuBar() {
    WindowContext* w = WindowContextTable[0];
    if (!DisplayState.fullScreen || w == nullptr) {
        HideMenuBar();
        return;
    }
    int32_t height = MenuBarWindow.height > 0 ? MenuBarWindow.height : MENU_BAR_HEIGHT;
    if (w->mouseY >= height && !menu_bar_shown) return;
    if (w->mouseY < height && !menu_bar_shown && WindowMenuAttached() && MenuBarWindow.hwnd != 0) {
        Platform->ShowWindow(MenuBarWindow.hwnd, 1);
        menu_bar_shown = 1;
    }
    int32_t cx = 0, cy = 0;
    Platform->GetCursorPos(&cx, &cy);
    PlatformRect r{};
    Platform->GetClientRect(w->hwnd, &r);
    if ((cy - r.top >= height || w->mouseY >= height) && menu_bar_shown) {
        HideMenuBar();
        MarkRootWhollyDirty(w->rootCg);
    }
}

int FullScreenMenuBarShown() { return menu_bar_shown; }

// The sizing border that leaving full screen gave the main window goes when the countdown ends,
// unless the settings ask for a sizing border.
void StepSizeIgnoreCountdown() {
    if (DisplayState.sizeIgnoreCountdown == 0) return;
    DisplayState.sizeIgnoreCountdown -= 1;
    WindowContext* w = WindowContextTable[0];
    if (DisplayState.sizeIgnoreCountdown != 0 || DisplayState.sizingFrame != 0 || w == nullptr) return;
    SetEngineWindowFlags(w, GetEngineWindowFlags(w) & ~uint32_t{KR_WINDOW_RESIZABLE});
}
