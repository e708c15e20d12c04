// Window commands: the script commands that create sub-windows and set any engine window's title,
// position, size, stacking, visibility, close behaviour, root CG, window menu, shape and display
// mode (slot 87), hide a sub-window (88), report a window property (89), and change the main
// window's logical size, the run-while-inactive and screen-saver settings and the script timers
// (76).
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "window_context.h"

struct CgImage;

enum : int32_t {
    WINDOW_SETTINGS_SLOT = 76,
    WINDOW_SLOT = 87,
    HIDE_SUB_WINDOW_SLOT = 88,
    QUERY_WINDOW_SLOT = 89,
    // A shape holds at most this many rectangles; a CG that needs more gives no shape.
    SHAPE_RECT_LIMIT = 1999,
    MSG_WINDOW_ARGUMENT = 101310,
    MSG_SUB_WINDOW_WITHOUT_TITLE = 101320,
    MSG_HIDE_MAIN_WINDOW = 101330,
    MSG_CG_NOT_FOUND = 101250,
};

// Per script timer: the time (ms, platform clock) at which the window settings command stopped
// it; read while its ScriptTimerRunning byte (host/frame_loop.h) is 0, 0 while it runs.
extern uint32_t ScriptTimerPauseStart[4];

// Installs the four handlers (start-up).
void InstallWindowCommands();

int CmdWindow();
int CmdHideSubWindow();
int CmdQueryWindow();
int CmdWindowSettings();
// The four handlers' work once their arguments are decoded (the handlers above decode first).
int RunWindowCommand();
int RunHideSubWindowCommand();
int RunQueryWindowCommand();
int RunWindowSettingsCommand();

// Flashes the window's task-bar entry count times. 0, or -1 when the system cannot (nothing is
// reported).
int FlashEngineWindow(uint32_t hwnd, uint32_t timeout_ms, uint32_t count);
// Shapes the main window after the CG: its black pixels (B, G and R all 0) are holes. 0, or -1
// when the CG has no pixels, needs more than SHAPE_RECT_LIMIT rectangles or the window cannot be
// shaped.
int SetWindowShapeFromCg(const CgImage* cg);
// The shape of a picture as row runs of non-black pixels, at most max rectangles. The count, or
// -1 when the picture needs more.
int32_t BuildRegionFromBitmap(const uint8_t* pixels, int32_t width, int32_t height, int64_t stride,
                              PlatformRect* rects, int32_t max);
// Fills the window's view (the view size, not the logical size as the presentation's black
// paint) with black. 0.
int PaintViewBlack(WindowContext* context);
