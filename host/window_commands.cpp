// Window commands. Divisions: helpers; the window command's steps; the window command; hiding and
// querying; the settings command; flashing, shapes and black paint.
#include "host/window_commands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cg_image.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "draw/compositor.h"
#include "host/display_modes.h"
#include "host/menus.h"
#include "host/display_state.h"
#include "host/frame_loop.h"
#include "host/settings.h"
#include "host/startup.h"
#include "host/windows.h"
#include "platform/message_queue.h"
#include "script/command_table.h"
#include "script/compiled_files.h"
#include "script/decode_args.h"
#include "script/variables.h"

uint32_t ScriptTimerPauseStart[4];

namespace {

// Script arguments are numbered from 1 while GivenArgument counts from 0; a null result means the
// argument was not given, and every step below treats it that way.
const DecodedArgument* Arg(int32_t n) { return GivenArgument(n - 1); }
// Gives "" for an absent argument or one without text, so callers can read the first byte or pass
// the text on without checking for null.
const char* ArgText(const DecodedArgument* a) { return a != nullptr && a->text != nullptr ? a->text : ""; }

// 101310 / 101330: the command, the parameter and the value.
int ReportArgument(int32_t id, int32_t slot, int32_t n, int64_t value) {
    // The parameter name is looked up zero-based (n - 1). The function always returns -1 so a
    // command can return its result directly.
    ReportScriptErrorFormatted(id, 1, CommandNameOf(slot), ParameterName(slot, n - 1), value);
    return -1;
}

// Copies text into a buffer of size bytes, cut before a character that would not fit whole.
void CopyCut(char* out, size_t size, const char* text) {
    // Walks whole Shift-JIS characters and stops before one whose bytes would pass size - 1, which
    // leaves room for the terminator. Example with size 4 and text "a", a two-byte character, "b":
    // n goes 1, then 3, then the next step would reach 4 > 3, so 3 bytes are copied. The size must
    // be at least 1.
    size_t n = 0;
    while (text[n] != '\0') {
        size_t step = ShiftJisCharBytes(text + n);
        if (n + step > size - 1) break;
        n += step;
    }
    memcpy(out, text, n);
    out[n] = '\0';
}

// The leaf or folder (folder 1) at a script path in the CG tree; a missing one reports 101250
// with the text. Null on any failure (already reported).
TreeNode* FindCg(const char* text, int8_t folder) {
    char path[TREE_PATH_SIZE];
    // A failed resolution returns null without a second report; only a missing node reports
    // MSG_CG_NOT_FOUND here.
    if (ResolveScriptPath(path, sizeof path, text, CurrentCgFolder, 0) < 0) return nullptr;
    TreeNode* node = FindNodeByPath(CgTreeRoot, path, folder);
    if (node == nullptr) ReportScriptErrorFormatted(MSG_CG_NOT_FOUND, 1, text);
    return node;
}

// A window counts as existing only when its state byte is 1 and it has a handle. Windows that fail
// this check are created anew by the window command.
bool Exists(const WindowContext* w) { return WindowStateTable[w->index] == 1 && w->hwnd != 0; }

// Resizes the client area keeping its top-left corner.
void ResizeClient(const WindowContext* w, int32_t width, int32_t height) {
    PlatformRect r;
    // Sizes below 1, or a client rectangle that cannot be read, leave the window as it is. Only
    // the width and height change; the rectangle's left and top are kept.
    if (width < 1 || height < 1 || Platform->GetClientRect(w->hwnd, &r) != 0) return;
    Platform->PlaceWindow(w->hwnd, r.left, r.top, width, height);
}

// Steps 2 and 3: the client width or height, the other side following the logical aspect.
void SetClientSide(const WindowContext* w, int64_t value, bool width_given) {
    int32_t sw, sh;
    CurrentDesktopSize(&sw, &sh);
    // Logical sides of 0 or less are replaced by 1 so the divisions cannot divide by zero.
    // Example: logical 640x480 with width 1000 on a 1920-wide desktop: cw = 1000 and the height is
    // 480*1000/640 = 750. The given side is first capped by the desktop side.
    int64_t lw = w->width > 0 ? w->width : 1, lh = w->height > 0 ? w->height : 1;
    if (width_given) {
        int64_t cw = value < sw ? value : sw;
        ResizeClient(w, static_cast<int32_t>(cw), static_cast<int32_t>(lh * cw / lw));
    } else {
        int64_t ch = value < sh ? value : sh;
        ResizeClient(w, static_cast<int32_t>(lw * ch / lh), static_cast<int32_t>(ch));
    }
}

// Step 5: a new sub-window.
int CreateSubWindow(WindowContext* w, const DecodedArgument* width, const DecodedArgument* height) {
    // A sub-window cannot be created without a title (argument 2). The error is reported against
    // the window command's name.
    if (Arg(2) == nullptr) {
        ReportScriptErrorFormatted(MSG_SUB_WINDOW_WITHOUT_TITLE, 1, CommandNameOf(WINDOW_SLOT));
        return -1;
    }
    w->x = w->y = 0;
    // Sizes not given (or rejected by the caller's bounds) fall back to DEFAULT_SUB_WINDOW_SIZE.
    w->width = width != nullptr ? static_cast<int32_t>(width->value) : DEFAULT_SUB_WINDOW_SIZE;
    w->height = height != nullptr ? static_cast<int32_t>(height->value) : DEFAULT_SUB_WINDOW_SIZE;
    char class_name[WINDOW_TITLE_BYTES + 16];
    // The class name is the instance name plus "_sub_" and the window index; snprintf cuts it if
    // it is too long.
    std::snprintf(class_name, sizeof class_name, "%s_sub_%d", InstanceName, w->index);
    char title[WINDOW_TITLE_BYTES];
    CopyCut(title, sizeof title, ArgText(Arg(2)));
    if (CreateEngineWindow(w, class_name, title) == 0) return -1;
    Platform->ShowWindow(w->hwnd, 1);
    SetupWindowContext(w, title);
    // The state is set to 1 last, so the window counts as existing only once creation and setup
    // have succeeded.
    WindowStateTable[w->index] = 1;
    return 0;
}

// Step 11: the stacking order.
int StackStep(WindowContext* w, int64_t order) {
    // Order 3 is refused for the main window only, reported against parameter 7.
    if (order == 3 && w->index == 0) return ReportArgument(MSG_WINDOW_ARGUMENT, WINDOW_SLOT, 7, order);
    // What the window manager refuses stays as it was: the classic call's result was not
    // looked at either.
    uint32_t main_hwnd = WindowContextTable[0] != nullptr ? WindowContextTable[0]->hwnd : 0;
    // Orders outside 0..3 reach the platform as -1.
    int32_t o = order >= 0 && order <= 3 ? static_cast<int32_t>(order) : -1;
    // The window's flags remember the topmost band, so that later style changes (full screen,
    // the frame) and raising keep it.
    const uint32_t flags = GetEngineWindowFlags(w);
    // Only order 1 sets the topmost flag; every other order, including the -1 case, clears it.
    const uint32_t band = o == 1 ? flags | KR_WINDOW_TOPMOST : flags & ~uint32_t{KR_WINDOW_TOPMOST};
    if (band != flags) SetEngineWindowFlags(w, band);
    Platform->StackWindow(w->hwnd, o, main_hwnd);
    return 0;
}

// Steps 16 to 19: the root CG, the window menu, the shape and the drag layer. 0 go on, else the
// command's result.
int TreeSteps(WindowContext* w) {
    if (const DecodedArgument* a = Arg(22)) {
        char path[TREE_PATH_SIZE];
        if (ResolveScriptPath(path, sizeof path, ArgText(a), CurrentCgFolder, 0) < 0) return -1;
        // The previous root loses its window-root mark before the new path is looked up.
        if (w->rootCg != nullptr && w->rootCg->payload != nullptr) {
            static_cast<CgImage*>(w->rootCg->payload)->isWindowRoot = 0;
        }
        TreeNode* node = FindNodeByPath(CgTreeRoot, path, 1);
        if (node == nullptr || node->payload == nullptr) {
            ReportScriptErrorFormatted(MSG_CG_NOT_FOUND, 1, ArgText(a));
            return -1;
        }
        w->rootCg = node;
        static_cast<CgImage*>(node->payload)->isWindowRoot = 1;
        // Marks the new root dirty up the tree and wholly, so it is drawn in full on the next
        // frame.
        MarkDirtyUpwards(node);
        MarkRootWhollyDirty(node);
    }
    if (const DecodedArgument* a = Arg(23)) {
        // An empty text clears the menu path, and SetWindowMenuByPath is then called with "". A
        // failed resolution also leaves the path empty before returning -1.
        w->menuPath[0] = '\0';
        if (ArgText(a)[0] != '\0' &&
            ResolveScriptPath(w->menuPath, sizeof w->menuPath, ArgText(a), CurrentMenuFolder, 0) < 0) {
            w->menuPath[0] = '\0';
            return -1;
        }
        if (SetWindowMenuByPath(w->menuPath, w->hwnd) != 0) return -1;
    }
    if (const DecodedArgument* a = Arg(24)) {
        TreeNode* node = FindCg(ArgText(a), 0);
        if (node == nullptr) return -1;
        // A shape that cannot be applied returns 1, while a CG that cannot be found returns -1.
        // The window command passes either value back unchanged.
        if (SetWindowShapeFromCg(static_cast<const CgImage*>(node->payload)) != 0) return 1;
    }
    if (const DecodedArgument* a = Arg(25)) {
        TreeNode* node = FindCg(ArgText(a), 0);
        if (node == nullptr) return -1;
        // The drag layer keeps both the node and its image, and is enabled at once.
        DragLayerState.layerNode = node;
        DragLayerState.layer = static_cast<CgImage*>(node->payload);
        DragLayerState.enabled = 1;
    }
    return 0;
}

// Steps 20 to 25: the maximize box, the foreground, the display mode, minimize and restore,
// maximize, the sizing frame.
void StateSteps(WindowContext* w) {
    // The maximize box follows only outside full screen. A value of 1 sets it and any other value
    // clears it; the flags are written only when they change.
    if (const DecodedArgument* a = Arg(13); a != nullptr && !DisplayState.fullScreen) {
        uint32_t flags = GetEngineWindowFlags(w);
        uint32_t wanted = a->value == 1 ? flags | KR_WINDOW_MAXIMIZE_BOX : flags & ~KR_WINDOW_MAXIMIZE_BOX;
        if (wanted != flags) SetEngineWindowFlags(w, wanted);
    }
    if (const DecodedArgument* a = Arg(12); a != nullptr && a->value == 1) Platform->RaiseWindow(w->hwnd);
    // The display mode applies only to window 0. A SetDisplayMode result of 1 makes the whole main
    // root redraw.
    if (const DecodedArgument* a = Arg(14); a != nullptr && w->index == 0) {
        // Only 1 means full screen: any other low byte is windowed, so the full-screen byte never
        // holds a value that is neither.
        if (SetDisplayMode(static_cast<uint8_t>(a->value) == 1 ? 1 : 0) == 1) {
            MarkRootWhollyDirty(WindowContextTable[0]->rootCg);
        }
    }
    if (const DecodedArgument* a = Arg(15)) {
        // Value 1 sends show codes 2 and then 0. Value 0 sends code 9, clears the pending restore
        // and the maximized state, asks for a device reset and repaints. Any other value does
        // nothing.
        if (a->value == 1) {
            Platform->ShowWindow(w->hwnd, 2);
            Platform->ShowWindow(w->hwnd, 0);
        } else if (a->value == 0) {
            Platform->ShowWindow(w->hwnd, 9);
            DisplayState.restorePending = 0;
            DisplayState.maximized = 0;
            DisplayState.deviceResetRequest = 1;
            RepaintWindow(w);
        }
    }
    // Only the presence of argument 16 counts, not its value: it posts maximize when the window is
    // not maximized and restore when it is, and a restore also sets RepaintCountdown to 1.
    if (Arg(16) != nullptr) {
        if (!DisplayState.maximized) {
            PostEngineMessage(w->hwnd, KR_WM_SYSCOMMAND, KR_SC_MAXIMIZE, 0);
        } else {
            PostEngineMessage(w->hwnd, KR_WM_SYSCOMMAND, KR_SC_RESTORE, 0);
            RepaintCountdown = 1;
        }
    }
    if (const DecodedArgument* a = Arg(26)) {
        uint32_t value = static_cast<uint32_t>(a->value);
        // The value is compared in full but stored as a byte. In full screen only the stored
        // setting changes.
        if (value != DisplayState.sizingFrame) {
            DisplayState.sizingFrame = static_cast<uint8_t>(value);
            if (!DisplayState.fullScreen) {
                int32_t fx, fy;
                // The frame extras are measured before the resizable flag changes, so they
                // describe the frame as it was.
                AdjustWindowSize(w, &fx, &fy);
                DisplayState.oldFrameExtraWidth = fx;
                DisplayState.oldFrameExtraHeight = fy;
                DisplayState.frameChanged = 1;
                uint32_t flags = GetEngineWindowFlags(w);
                SetEngineWindowFlags(w, DisplayState.sizingFrame ? flags | KR_WINDOW_RESIZABLE
                                                                 : flags & ~KR_WINDOW_RESIZABLE);
                if (UseGpuDrawing) DisplayState.deviceResetRequest = 1;
            }
        }
    }
}

}  // namespace

// ---- the window command -------------------------------------------------------------------------

void InstallWindowCommands() {
    // Binds each of the four commands to its slot in the command table.
    InstallCommandHandler(WINDOW_SETTINGS_SLOT, CmdWindowSettings);
    InstallCommandHandler(WINDOW_SLOT, CmdWindow);
    InstallCommandHandler(HIDE_SUB_WINDOW_SLOT, CmdHideSubWindow);
    InstallCommandHandler(QUERY_WINDOW_SLOT, CmdQueryWindow);
}

// A logical width or height below 1 would divide by zero in the aspect computations of the size
// steps and of the main window's sizing, and one above 8192 is larger than any picture, so such
// values count as not given.
int CmdWindow() { return DecodeArguments(WINDOW_SLOT) != 0 ? 1 : RunWindowCommand(); }

int RunWindowCommand() {
    const DecodedArgument* number = Arg(1);
    // A window number out of range, or one without a context, ends the command with -1 and no
    // report.
    if (number == nullptr || number->value < 0 || number->value >= WINDOW_COUNT) return -1;
    WindowContext* w = WindowContextTable[number->value];
    if (w == nullptr) return -1;
    // In full screen or while maximized, every size argument is ignored.
    bool locked = DisplayState.fullScreen || DisplayState.maximized;
    // Client sizes are capped by the screen; logical sizes by the largest picture there is.
    auto sized = [&](int32_t n, int64_t maximum) -> const DecodedArgument* {
        const DecodedArgument* a = Arg(n);
        // A size argument is passed on only when given, not locked, and within 1..maximum;
        // otherwise the step treats it as absent.
        return a != nullptr && !locked && a->value >= 1 && a->value <= maximum ? a : nullptr;
    };
    const DecodedArgument* width = sized(8, SCALED_BUFFER_MAX_SIDE);
    const DecodedArgument* height = sized(9, SCALED_BUFFER_MAX_SIDE);
    // For an existing window, the client sides (10, 11) are applied first and then the logical
    // size. When the logical size changes, the client area is resized to the logical size plus the
    // frame extras, which replaces any client size just set.
    if (Exists(w)) {
        if (const DecodedArgument* a = sized(10, INT64_MAX)) SetClientSide(w, a->value, true);
        if (const DecodedArgument* a = sized(11, INT64_MAX)) SetClientSide(w, a->value, false);
        int32_t old_w = w->width, old_h = w->height;
        if (width != nullptr) w->width = static_cast<int32_t>(width->value);
        if (height != nullptr) w->height = static_cast<int32_t>(height->value);
        if (w->width != old_w || w->height != old_h) {
            int32_t fx, fy;
            AdjustWindowSize(w, &fx, &fy);
            ResizeClient(w, w->width + fx, w->height + fy);
        }
    } else if (CreateSubWindow(w, width, height) != 0) {
        return -1;
    }
    if (const DecodedArgument* a = Arg(2)) {
        // An empty title becomes a single space.
        CopyCut(w->title, sizeof w->title, ArgText(a)[0] != '\0' ? ArgText(a) : " ");
        Platform->SetWindowTitle(w->hwnd, w->title);
    }
    if (const DecodedArgument* a = Arg(3)) w->level = static_cast<int32_t>(a->value);
    if (const DecodedArgument* a = Arg(4)) {
        // The value is cut to a signed byte: positive shows the window, zero or negative hides it.
        // The platform is called only on a change.
        int8_t shown = static_cast<int8_t>(a->value);
        if (shown != w->shown) {
            w->shown = shown;
            Platform->ShowWindow(w->hwnd, shown > 0 ? 1 : 0);
        }
    }
    // Arguments 5 and 6 set x and then y, each followed by a move that keeps the current client
    // size; giving both moves the window twice.
    for (int32_t n = 5; n <= 6; n++) {
        const DecodedArgument* a = Arg(n);
        if (a == nullptr) continue;
        (n == 5 ? w->x : w->y) = static_cast<int32_t>(a->value);
        PlatformRect r;
        if (Platform->GetClientRect(w->hwnd, &r) == 0) {
            Platform->PlaceWindow(w->hwnd, w->x, w->y, r.right - r.left, r.bottom - r.top);
        }
    }
    // A refused stacking order stops the command before any later step.
    if (const DecodedArgument* a = Arg(7); a != nullptr && StackStep(w, a->value) != 0) return -1;
    if (const DecodedArgument* a = Arg(17)) w->maximizeAllowed = static_cast<int8_t>(a->value);
    if (const DecodedArgument* a = Arg(18)) w->minimizeAllowed = static_cast<int8_t>(a->value);
    if (const DecodedArgument* a = Arg(19)) {
        // The close-mode range 0..2 is checked only for window 0; sub-windows take any byte.
        if (w->index == 0 && (a->value < 0 || a->value > 2)) {
            return ReportArgument(MSG_WINDOW_ARGUMENT, WINDOW_SLOT, 19, a->value);
        }
        w->closeMode = static_cast<int8_t>(a->value);
    }
    // Flashing starts when either the count or the timeout is given; the missing one is 0.
    if (Arg(20) != nullptr || Arg(21) != nullptr) {
        uint32_t count = Arg(20) != nullptr ? static_cast<uint32_t>(Arg(20)->value) : 0;
        uint32_t timeout = Arg(21) != nullptr ? static_cast<uint32_t>(Arg(21)->value) : 0;
        FlashEngineWindow(w->hwnd, timeout, count);
    }
    // The window is published to the compositor even when a tree step failed; a failure then skips
    // the state steps.
    int result = TreeSteps(w);
    PublishWindowToCompositor(w);
    if (result != 0) return result;
    StateSteps(w);
    return 0;
}

// ---- hiding and querying ------------------------------------------------------------------------

int CmdHideSubWindow() { return DecodeArguments(HIDE_SUB_WINDOW_SLOT) != 0 ? 1 : RunHideSubWindowCommand(); }

int RunHideSubWindowCommand() {
    const DecodedArgument* a = Arg(1);
    // No argument, or a number out of range, does nothing and returns 0. Window 0 is reported as
    // not hideable.
    if (a == nullptr) return 0;
    if (a->value == 0) return ReportArgument(MSG_HIDE_MAIN_WINDOW, HIDE_SUB_WINDOW_SLOT, 1, a->value);
    if (a->value < 0 || a->value >= WINDOW_COUNT) return 0;
    WindowContext* w = WindowContextTable[a->value];
    // Hiding does not change the window's state byte or its shown field.
    if (w != nullptr && w->hwnd != 0) Platform->ShowWindow(w->hwnd, 0);
    return 0;
}

int CmdQueryWindow() { return DecodeArguments(QUERY_WINDOW_SLOT) != 0 ? 1 : RunQueryWindowCommand(); }

int RunQueryWindowCommand() {
    const DecodedArgument* number = Arg(1);
    const DecodedArgument* out = Arg(2);
    // Argument 2 refers to a variable element; the number's value is checked against the table
    // before indexing.
    if (number == nullptr || out == nullptr) return 0;
    int32_t var = out->referenceVariable, index = out->referenceElement;
    const ScriptVariable* v = FindVariable(var);
    WindowContext* w = number->value >= 0 && number->value < WINDOW_COUNT ? WindowContextTable[number->value] : nullptr;
    // A missing window, or one whose state is -1, clears the element instead of writing to it.
    if (w == nullptr || WindowStateTable[w->index] == -1) {
        ClearElement(var, index);
        return 0;
    }
    // The first given argument in this order decides what is asked; 15 comes after 16 and 17, so
    // giving both 16 and 15 reports the full-screen byte.
    static const int32_t ORDER[] = {3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 16, 17, 15, 18};
    int32_t query = 0;
    for (int32_t n : ORDER) {
        if (Arg(n) != nullptr) {
            query = n;
            break;
        }
    }
    PlatformRect r{};
    // When the client rectangle can be read, the x and y queries also refresh the cached position;
    // otherwise the stored values are returned.
    bool placed = Platform->GetClientRect(w->hwnd, &r) == 0;
    int64_t value = 0;
    switch (query) {
    // With no query argument the element is left untouched.
    case 0: return 0;
    case 3: value = 1; break;
    case 4: value = w->level; break;
    case 5: value = w->shown; break;
    case 6: value = w->active; break;
    case 7:
        // The title is written only into a string variable; for any other type the element stays
        // as it was.
        if (v != nullptr && v->type == VARIABLE_STRING) SetStringElement(var, index, w->title);
        return 0;
    case 8:
        if (placed) w->x = r.left;
        value = w->x;
        break;
    case 9:
        if (placed) w->y = r.top;
        value = w->y;
        break;
    case 11: value = w->width; break;
    case 12: value = w->height; break;
    case 13: value = placed ? r.right - r.left : 0; break;
    case 14: value = placed ? r.bottom - r.top : 0; break;
    case 15: value = DisplayState.monitorIndex; break;
    case 16: value = DisplayState.fullScreen; break;
    case 17: value = DisplayState.maximized; break;
    case 18: value = Platform->IsWindowIconic(w->hwnd) ? 1 : 0; break;
    default: return 0;
    }
    SetIntegerElement(var, index, value);
    return 0;
}

// ---- the settings command -----------------------------------------------------------------------

int CmdWindowSettings() { return DecodeArguments(WINDOW_SETTINGS_SLOT) != 0 ? 1 : RunWindowSettingsCommand(); }

int RunWindowSettingsCommand() {
    WindowContext* main_window = WindowContextTable[0];
    if (const DecodedArgument* a = Arg(1)) ScreenSaverForbidden = static_cast<uint8_t>(a->value);
    // Running while inactive can be changed only while the main window is active.
    if (const DecodedArgument* a = Arg(2); a != nullptr && main_window != nullptr && main_window->active == 1) {
        RunWhileInactive = static_cast<uint8_t>(a->value);
    }
    int64_t width = Arg(3) != nullptr ? Arg(3)->value : 0;
    int64_t height = Arg(4) != nullptr ? Arg(4)->value : 0;
    // The logical size has the window command's bound: a side above the largest picture would
    // name a buffer that cannot exist (and would not fit the 32-bit size).
    if (width > 0 && height > 0 && width <= SCALED_BUFFER_MAX_SIDE && height <= SCALED_BUFFER_MAX_SIDE &&
        main_window != nullptr) {
        main_window->width = static_cast<int32_t>(width);
        main_window->height = static_cast<int32_t>(height);
        if (!DisplayState.fullScreen && !DisplayState.maximized) {
            DisplayState.viewWidth = DisplayState.bufferWidth = main_window->width;
            DisplayState.viewHeight = DisplayState.bufferHeight = main_window->height;
        } else {
            // In full screen or maximized, the buffer is left alone: the view is refitted to the
            // monitor and painted black.
            FitScreenToMonitor(main_window->width, main_window->height, DisplayState.viewWidth,
                               DisplayState.viewHeight);
            PaintViewBlack(main_window);
        }
    }
    // Arguments 5 to 8 control timers 0 to 3. A value of 0 pauses a running timer and 1 resumes a
    // paused one; other values or an unchanged state do nothing.
    for (int32_t k = 0; k < 4; k++) {
        const DecodedArgument* a = Arg(5 + k);
        if (a == nullptr) continue;
        uint32_t now = Platform->GetTime();
        if (a->value == 0 && ScriptTimerRunning[k] == 1) {
            ScriptTimerRunning[k] = 0;
            ScriptTimerPauseStart[k] = now;
        } else if (a->value == 1 && ScriptTimerRunning[k] == 0) {
            ScriptTimerRunning[k] = 1;
            // Unsigned subtraction gives the paused span even across a wrap of the 32-bit clock.
            // Example: paused at 1000 and resumed at 4000, the timer gains 3000.
            ScriptTimers[k] += now - ScriptTimerPauseStart[k];
            ScriptTimerPauseStart[k] = 0;
        }
    }
    return 0;
}

// ---- flashing, shapes and black paint -----------------------------------------------------------

int FlashEngineWindow(uint32_t hwnd, uint32_t timeout_ms, uint32_t count) {
    // The flash entry is optional in the platform table; without it the call fails with -1. The
    // platform takes the count before the timeout.
    if (Platform->FlashWindow == nullptr) return -1;
    return Platform->FlashWindow(hwnd, count, timeout_ms) == 0 ? 0 : -1;
}

// Each pixel is 4 bytes with blue, green and red first. Each run of non-black pixels in a row
// becomes one rectangle one pixel high, with an exclusive right edge. Example row black, red, red,
// black, red gives [1,3) and [4,5). An all-black image gives 0.
int32_t BuildRegionFromBitmap(const uint8_t* pixels, int32_t width, int32_t height, int64_t stride,
                              PlatformRect* rects, int32_t max) {
    int32_t count = 0;
    for (int32_t y = 0; y < height; y++) {
        const uint8_t* row = pixels + stride * y;
        int32_t x = 0;
        while (x < width) {
            // A pixel with blue, green and red all 0 is a hole (its alpha does not count).
            while (x < width && (row[x * 4] | row[x * 4 + 1] | row[x * 4 + 2]) == 0) x++;
            if (x == width) break;
            int32_t start = x;
            while (x < width && (row[x * 4] | row[x * 4 + 1] | row[x * 4 + 2]) != 0) x++;
            // A run beyond max returns -1 before anything is written past the array.
            if (count == max) return -1;
            rects[count++] = PlatformRect{start, y, x, y + 1};
        }
    }
    return count;
}

// The shape always goes to window 0, and the rows are taken as packed at width*4 bytes.
int SetWindowShapeFromCg(const CgImage* cg) {
    WindowContext* main_window = WindowContextTable[0];
    if (cg == nullptr || cg->pixels == nullptr || cg->width <= 0 || cg->height <= 0 ||
        main_window == nullptr || Platform->SetWindowShape == nullptr) {
        return -1;
    }
    PlatformRect* rects = static_cast<PlatformRect*>(std::malloc(sizeof(PlatformRect) * SHAPE_RECT_LIMIT));
    if (rects == nullptr) return -1;
    int32_t count = BuildRegionFromBitmap(cg->pixels, cg->width, cg->height,
                                          static_cast<int64_t>(cg->width) * 4, rects, SHAPE_RECT_LIMIT);
    // A negative count fails without calling the platform; a count of 0 still goes to
    // SetWindowShape.
    int result = count >= 0 && Platform->SetWindowShape(main_window->hwnd, rects, count) == 0 ? 0 : -1;
    std::free(rects);
    return result;
}

int PaintViewBlack(WindowContext* c) {
    // Returns 0 both when it paints and when it skips for a missing window or an empty view.
    if (c == nullptr || c->hwnd == 0 || DisplayState.viewWidth <= 0 || DisplayState.viewHeight <= 0) return 0;
    const uint8_t black[4] = {0, 0, 0, 0};
    PlatformRect dst{0, 0, DisplayState.viewWidth, DisplayState.viewHeight};
    // A single black pixel is presented stretched over the whole view rectangle.
    Platform->Present(c->hwnd, black, 1, 1, 4, nullptr, &dst);
    return 0;
}
