// The window procedure. Divisions: state; the message table and its handlers; system commands
// and close modes; activation, closing and destruction; mouse, drag and tray; dropped files
// and movie notices; default processing; the menu-bar window; the message loop's entry.
#include "host/window_proc.h"

#include <cstdlib>
#include <cstring>

#include "cg_image.h"
#include "core/errors.h"
#include "core/engine_paths.h"
#include "draw/presentation.h"
#include "host/cursor.h"
#include "host/display_state.h"
#include "host/frame_loop.h"
#include "host/menus.h"
#include "host/settings.h"
#include "host/startup.h"
#include "host/windows.h"
#include "media/movie.h"
#include "platform/message_queue.h"
#include "platform/platform.h"
#include "script/engine_config.h"

WindowNoticesRecord WindowNotices;
int64_t MenuCommandId;
DroppedFileListRecord DroppedFileList;
DragLayerStateRecord DragLayerState;

namespace {

// 終了します。よろしいですか？
const char TEXT_CONFIRM_QUIT[] =
    "\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x81\x42\x82\xe6\x82\xeb\x82\xb5\x82\xa2\x82\xc5"
    "\x82\xb7\x82\xa9\x81\x48";

enum : int64_t { VK_MENU = 0x12, VK_F4 = 0x73, VK_F10 = 0x79, ALT_HELD_BIT = int64_t{1} << 29 };

// What follows a handler: the default processing, an answer of 0, or the handler's own verdict
// (non-zero: default processing, 0: answered 0).
enum Then : uint8_t { THEN_DEFAULT, THEN_ANSWER_0, THEN_BY_RESULT };

using MessageHandler = int (*)(WindowContext* c, const EngineMessage& m);

struct MessageEntry {
    uint32_t message;
    MessageHandler handler;
    Then then;
};

int16_t LowWord(int64_t v) { return static_cast<int16_t>(v & 0xFFFF); }

// ---- the message table's handlers ------------------------------------------------------------

int OnPaint(WindowContext* c, const EngineMessage&) {
    RepaintWindow(c);
    return 1;
}

int OnEraseBackground(WindowContext* c, const EngineMessage&) {
    return HandleEraseBackground(c) ? 0 : 1;
}

// The platform reports a size change after the fact, so the size message also stands for the
// position change before it; a maximize, minimize or restore the user made through the window
// manager is taken as the system command it would have been.
int OnSize(WindowContext* c, const EngineMessage& m) {
    if (!DisplayState.fullScreen) {
        if (m.a == SIZE_KIND_MAXIMIZED && (c->index != 0 || !DisplayState.maximized)) {
            if (HandleSysCommand(c, KR_SC_MAXIMIZE) == 0) {
                Platform->ShowWindow(c->hwnd, 9);
                return 1;
            }
        } else if (m.a == SIZE_KIND_MINIMIZED) {
            if (HandleSysCommand(c, KR_SC_MINIMIZE) == 0) Platform->ShowWindow(c->hwnd, 9);
        } else if (m.a == SIZE_KIND_RESTORED && c->index == 0 && DisplayState.maximized) {
            HandleSysCommand(c, KR_SC_RESTORE);
        }
    }
    HandleWindowPosChanged(c);
    HandleSize(c, m.a, m.b);
    ApplyTrackingLimits(c);
    return 1;
}

int OnMove(WindowContext* c, const EngineMessage&) {
    HandleMove(c);
    ApplyTrackingLimits(c);
    return 1;
}

int OnCommand(WindowContext*, const EngineMessage& m) {
    MenuCommandId = static_cast<uint16_t>(LowWord(m.a));
    return 1;
}

int OnClose(WindowContext* c, const EngineMessage&) {
    HandleClose(c);
    return 0;
}

int OnDestroy(WindowContext* c, const EngineMessage&) {
    HandleDestroy(c);
    return 1;
}

int OnActivate(WindowContext* c, const EngineMessage& m) {
    HandleActivate(c, m.a);
    return 1;
}

int OnSysCommand(WindowContext* c, const EngineMessage& m) { return HandleSysCommand(c, m.a); }

int OnKeyDown(WindowContext*, const EngineMessage& m) {
    WindowNotices.lastKey = static_cast<int32_t>(m.a);
    return 1;
}

int OnSysKeyDown(WindowContext*, const EngineMessage& m) { return IsMenuActivationKey(m.a) ? 0 : 1; }

int OnMouseMove(WindowContext*, const EngineMessage&) {
    WindowNotices.mouseMove = 0x80;
    return 0;
}

int OnLeftButtonDown(WindowContext* c, const EngineMessage& m) {
    WindowNotices.mouseButton = 1;
    HandleDragHitTest(c, m.b);
    return 0;
}

int OnRightButtonDown(WindowContext*, const EngineMessage&) {
    WindowNotices.mouseButton = 2;
    return 0;
}

int OnMiddleButtonDown(WindowContext*, const EngineMessage&) {
    WindowNotices.mouseButton = 4;
    return 0;
}

int OnMouseWheel(WindowContext* c, const EngineMessage& m) {
    HandleMouseWheel(c, m.a);
    return 0;
}

int OnCaptionDoubleClick(WindowContext* c, const EngineMessage&) {
    if (CaptionDoubleClickNotice == 1) {
        if (!DisplayState.maximized) WindowNotices.captionDoubleClick = static_cast<uint8_t>(c->index + 1);
        return 0;
    }
    RepaintCountdown = 1;
    return 1;
}

int OnMciNotify(WindowContext* c, const EngineMessage& m) {
    HandleMciNotify(c, m.a);
    return 0;
}

int OnMovieEvent(WindowContext* c, const EngineMessage&) {
    if (HandleMovieEvent(c) == 1) ClearMoviePlaying();
    return 1;
}

int OnDropFiles(WindowContext* c, const EngineMessage& m) {
    HandleDropFiles(c, m.a);
    return 1;
}

int OnTray(WindowContext* c, const EngineMessage& m) {
    if (c->index != 0 || m.a != TRAY_ICON_ID) return 1;
    HandleTrayCallback(c, m.b);
    return 0;
}

int OnShowRequest(WindowContext* c, const EngineMessage& m) {
    Platform->ShowWindow(c->hwnd, static_cast<int32_t>(m.a));
    return 0;
}

int OnGone(WindowContext* c, const EngineMessage&) {
    HandleWindowGone(c);
    return 0;
}

int OnActivateApp(WindowContext* c, const EngineMessage&) {
    RepaintWindow(c);
    return 0;
}

const MessageEntry kMessageTable[] = {
    {KR_WM_PAINT, OnPaint, THEN_DEFAULT},
    {KR_WM_ACTIVATEAPP, OnActivateApp, THEN_ANSWER_0},
    {KR_WM_ERASEBKGND, OnEraseBackground, THEN_BY_RESULT},
    {KR_WM_MOVE, OnMove, THEN_DEFAULT},
    {KR_WM_SIZE, OnSize, THEN_BY_RESULT},
    {KR_WM_COMMAND, OnCommand, THEN_DEFAULT},
    {KR_WM_CLOSE, OnClose, THEN_ANSWER_0},
    {KR_WM_DESTROY, OnDestroy, THEN_DEFAULT},
    {KR_WM_ACTIVATE, OnActivate, THEN_DEFAULT},
    {KR_WM_SYSCOMMAND, OnSysCommand, THEN_BY_RESULT},
    {KR_WM_KEYDOWN, OnKeyDown, THEN_DEFAULT},
    {KR_WM_SYSKEYDOWN, OnSysKeyDown, THEN_BY_RESULT},
    {KR_WM_MOUSEMOVE, OnMouseMove, THEN_ANSWER_0},
    {KR_WM_LBUTTONDOWN, OnLeftButtonDown, THEN_ANSWER_0},
    {KR_WM_RBUTTONDOWN, OnRightButtonDown, THEN_ANSWER_0},
    {KR_WM_MBUTTONDOWN, OnMiddleButtonDown, THEN_ANSWER_0},
    {KR_WM_MOUSEWHEEL, OnMouseWheel, THEN_ANSWER_0},
    {KR_WM_NCLBUTTONDBLCLK, OnCaptionDoubleClick, THEN_BY_RESULT},
    {KR_WM_MCINOTIFY, OnMciNotify, THEN_ANSWER_0},
    {KR_WM_MCISIGNAL, OnMciNotify, THEN_ANSWER_0},
    {KR_WM_MOVIE_EVENT, OnMovieEvent, THEN_DEFAULT},
    {KR_WM_DROPFILES, OnDropFiles, THEN_DEFAULT},
    {KR_WM_TRAY, OnTray, THEN_BY_RESULT},
    {KR_WM_SHOW_REQUEST, OnShowRequest, THEN_ANSWER_0},
    {KR_WM_GONE, OnGone, THEN_ANSWER_0},
};

}  // namespace

int64_t HandleWindowMessage(WindowContext* c, const EngineMessage& m) {
    for (const MessageEntry& entry : kMessageTable) {
        if (entry.message != m.kind) continue;
        int result = entry.handler(c, m);
        if (entry.then == THEN_ANSWER_0 || (entry.then == THEN_BY_RESULT && result == 0)) return 0;
        return DefaultWindowProc(c, m);
    }
    return DefaultWindowProc(c, m);
}

// ---- system commands and close modes ----------------------------------------------------------

namespace {

// The close box by close mode. 1: answered 0 (the window stays), else default processing.
int HandleCloseCommand(WindowContext* c) {
    switch (c->closeMode) {
    case 0:
        WindowNotices.closeRequest = 1;
        return 0;
    case 2:
        QuitFlag = 1;
        return 1;
    case 3:
        return 1;
    default: {  // 1, the default, and any value the window command never gives
        CloseConfirmationOpen = 1;
        ForceCursorVisible();
        ApplyCursorRequest();  // a modal box waits here; the frame that would apply it does not run
        int32_t answer = Platform->MessageBox(c->hwnd, TEXT_CONFIRM_QUIT, MainWindowTitle,
                                              KR_MB_YESNO | KR_MB_ICONINFO);
        CloseConfirmationOpen = 0;
        if (answer == KR_IDNO) return 0;
        QuitFlag = 1;
        return 1;
    }
    }
}

int HandleMaximizeCommand(WindowContext* c) {
    WindowNotices.maximize = static_cast<uint8_t>(c->index + 1);
    if (c->maximizeAllowed == 0) return 0;
    // The windowed sizes are saved once; a second maximize would save the maximized ones.
    if (c->index == 0 && !DisplayState.fullScreen && !DisplayState.maximized) {
        DisplayState.maximizeStyle = 1;
        SetEngineWindowFlags(c, GetEngineWindowFlags(c) | KR_WINDOW_RESIZABLE);
        DisplayState.maximized = 1;
        DisplayState.savedViewWidth = DisplayState.viewWidth;
        DisplayState.savedViewHeight = DisplayState.viewHeight;
        DisplayState.savedBufferWidth = DisplayState.bufferWidth;
        DisplayState.savedBufferHeight = DisplayState.bufferHeight;
        if (UseGpuDrawing) DisplayState.deviceResetRequest = 1;
    }
    return 1;
}

// Restore pending is set only for a maximized window: the saved sizes exist only then.
int HandleRestoreCommand(WindowContext* c) {
    if (c->index != 0 || DisplayState.fullScreen) return 1;
    if (DisplayState.maximizeStyle) {
        DisplayState.maximizeStyle = 0;
        if (!DisplayState.sizingFrame) {
            SetEngineWindowFlags(c, GetEngineWindowFlags(c) & ~uint32_t{KR_WINDOW_RESIZABLE});
        }
    }
    if (DisplayState.maximized && !Platform->IsWindowIconic(c->hwnd)) DisplayState.restorePending = 1;
    return 1;
}

}  // namespace

int HandleSysCommand(WindowContext* c, int64_t command) {
    if (command == RESET_WINDOW_SIZE_COMMAND) {
        if (UseGpuDrawing) DisplayState.deviceResetRequest = 1;
        MenuCommandId = RESET_WINDOW_SIZE_COMMAND;
        return 0;
    }
    switch (command & 0xFFF0) {
    case KR_SC_MINIMIZE:
        WindowNotices.minimize = static_cast<uint8_t>(c->index + 1);
        return c->minimizeAllowed != 0 ? 1 : 0;
    case KR_SC_SCREENSAVE:
        if (ScreenSaverFlag) return 1;
        return ScreenSaverForbidden ? 0 : 1;
    case KR_SC_CLOSE: return HandleCloseCommand(c);
    case KR_SC_MAXIMIZE: return HandleMaximizeCommand(c);
    case KR_SC_RESTORE: return HandleRestoreCommand(c);
    default: return 1;
    }
}

// ---- activation, closing and destruction ------------------------------------------------------

void HandleActivate(WindowContext* c, int64_t state) {
    c->active = LowWord(state) != 0 ? 1 : 0;
    RepaintWindow(c);
}

// The platform posts nothing when a window is destroyed, so the destruction message is handled
// here at once, as the classic DestroyWindow sent it.
void HandleClose(WindowContext* c) {
    WindowStateTable[c->index] = -1;
    uint32_t hwnd = c->hwnd;
    Platform->DestroyWindow(hwnd);
    HandleWindowMessage(c, EngineMessage{hwnd, KR_WM_DESTROY, 0, 0});
    c->hwnd = 0;
}

void HandleDestroy(WindowContext* c) {
    if (c->index == 0) {
        RemoveTrayIcon();
        // The menu-bar window is owned by the main window and goes with it.
        if (MenuBarWindow.hwnd != 0) Platform->DestroyWindow(MenuBarWindow.hwnd);
        MenuBarWindow.hwnd = 0;
    }
    if (c->closeMode != 3) PostEngineMessage(0, KR_WM_QUIT, 0, 0);
}

// Nothing can show the window again. A sub-window that closes alone (close mode 3) just closes;
// any other ends the engine as a quit does, without asking: a box asking about it would have no
// window to stand on.
void HandleWindowGone(WindowContext* c) {
    if (c->index != 0 && c->closeMode == 3) {
        HandleClose(c);
        return;
    }
    RequestQuit();
}

int IsMenuActivationKey(int64_t virtual_key) { return virtual_key == VK_F10 || virtual_key == VK_MENU; }

// ---- mouse, drag and tray ---------------------------------------------------------------------

void HandleMouseWheel(WindowContext*, int64_t delta) {
    WindowNotices.wheelDelta = LowWord(delta);
}

void HandleDragHitTest(WindowContext* c, int64_t position) {
    const DragLayerStateRecord& d = DragLayerState;
    if (!d.enabled || d.layer == nullptr || d.layerNode == nullptr) return;
    const CgImage* l = d.layer;
    int64_t mx = c->mouseX, my = c->mouseY;
    if (mx < 0 || mx >= l->width || my < 0 || my >= l->height) return;
    // The layer's place in its window: its own position and every ancestor's up to the root.
    int64_t ox = 0, oy = 0;
    for (const TreeNode* n = d.layerNode; n != nullptr && n->name != nullptr; n = n->parent) {
        const CgImage* g = static_cast<const CgImage*>(n->payload);
        if (g == nullptr) continue;
        ox += g->x;
        oy += g->y;
    }
    if (mx < ox || mx > ox + l->width - 1 || my < oy || my > oy + l->height - 1) return;
    if (l->pixels == nullptr) return;
    const uint8_t* p = l->pixels + ((my - oy) * l->width + (mx - ox)) * 4;
    if (p[0] == 0 && p[1] == 0 && p[2] == 0) return;
    DragLayerState.pendingWindow = static_cast<uint8_t>(c->index + 1);
    DragLayerState.pendingPosition = position;
}

void HandleTrayCallback(WindowContext* c, int64_t mouse_message) {
    if (mouse_message == KR_WM_LBUTTONDOWN) {
        Platform->RaiseWindow(c->hwnd);
        RepaintWindow(c);
        return;
    }
    if (mouse_message != KR_WM_LBUTTONDBLCLK && mouse_message != KR_WM_RBUTTONUP) return;
    Platform->RaiseWindow(c->hwnd);
    if (c->rootCg != nullptr && c->rootCg->payload != nullptr) {
        CgImage* root = static_cast<CgImage*>(c->rootCg->payload);
        root->hasDirtyRect = root->wholeDirty = root->dirty = 1;
        root->dirtyRect = CgRect{0, 0, c->width - 1, c->height - 1};
    }
    int32_t x = 0, y = 0;
    Platform->GetCursorPos(&x, &y);
    PopupMenuRequest.kind = 2;
    PopupMenuRequest.x = x - PictureOffset.x;
    PopupMenuRequest.y = y - PictureOffset.y;
}

// ---- dropped files and movie notices ----------------------------------------------------------

void ReleaseDroppedFileList() {
    for (uint32_t i = 0; i < DroppedFileList.held; i++) free(DroppedFileList.names[i]);
    free(DroppedFileList.names);
    DroppedFileList = DroppedFileListRecord{};
}

// A drop that cannot be stored whole leaves the list empty.
void HandleDropFiles(WindowContext*, int64_t drop) {
    ReleaseDroppedFileList();
    uint32_t count = Platform->QueryDroppedFile(drop, 0xFFFFFFFFu, nullptr, 0);
    if (count > DROPPED_FILES_MAX) count = DROPPED_FILES_MAX;
    char** names = count > 0 ? static_cast<char**>(calloc(count, sizeof(char*))) : nullptr;
    if (names != nullptr) {
        DroppedFileList.names = names;
        for (uint32_t i = 0; i < count; i++) {
            names[i] = static_cast<char*>(calloc(1, DROPPED_NAME_BYTES));
            if (names[i] == nullptr) {
                DroppedFileList.count = i;
                DroppedFileList.held = i;
                ReleaseDroppedFileList();
                break;
            }
            DroppedFileList.count = i + 1;
            DroppedFileList.held = i + 1;
            Platform->QueryDroppedFile(drop, i, names[i], DROPPED_NAME_BYTES - 1);
        }
    }
    Platform->FinishDrop(drop);
}

int HandleMovieEvent(WindowContext*) { return DrainMovieEvents(); }

void HandleMciNotify(WindowContext*, int64_t code) {
    if (MciMovieWindowExists() && code == 1) ClearMoviePlaying();
}

// ---- default processing -----------------------------------------------------------------------

int64_t DefaultWindowProc(WindowContext* c, const EngineMessage& m) {
    if (m.kind == KR_WM_SYSCOMMAND) {
        switch (m.a & 0xFFF0) {
        case KR_SC_CLOSE: HandleWindowMessage(c, EngineMessage{c->hwnd, KR_WM_CLOSE, 0, 0}); break;
        case KR_SC_MINIMIZE: Platform->ShowWindow(c->hwnd, 2); break;
        case KR_SC_MAXIMIZE: Platform->ShowWindow(c->hwnd, 3); break;
        case KR_SC_RESTORE: Platform->ShowWindow(c->hwnd, 9); break;
        default: break;
        }
    } else if (m.kind == KR_WM_SYSKEYDOWN && m.a == VK_F4 && (m.b & ALT_HELD_BIT) != 0) {
        HandleWindowMessage(c, EngineMessage{c->hwnd, KR_WM_SYSCOMMAND, KR_SC_CLOSE, 0});
    }
    return 0;
}

// ---- the menu-bar window ----------------------------------------------------------------------

int64_t MenuBarWindowProc(const EngineMessage& m) {
    if (m.kind == KR_WM_COMMAND) MenuCommandId = static_cast<uint16_t>(LowWord(m.a));
    // The menu-bar window cannot be closed; everything else has no default effect here.
    return 0;
}

// ---- the message loop's entry -----------------------------------------------------------------

void HandleEngineMessage(const EngineMessage& m) {
    if (MenuBarWindow.hwnd != 0 && m.window == MenuBarWindow.hwnd) {
        MenuBarWindowProc(m);
        return;
    }
    if (WindowContext* c = FindWindowContext(m.window)) HandleWindowMessage(c, m);
}
