// The platform layer: everything the engine needs from the machine it runs on.
//
// What differs between a real run and a test run is one table of function pointers,
// PlatformOps, filled by a backend (platform/sdl/ for real windows, platform/headless/ for
// tests) and installed once at start-up with InstallPlatform. The engine reaches windows, the
// clock, presentation, message boxes, the cursor and display information only through this
// table; it never includes SDL or system headers outside platform/.
//
// Services with one implementation (files, paths, text conversion, CPU features, locks) are
// plain modules beside this header (platform/posix/) and are not in the table.
//
// Contract notes for backend writers:
//  - Every operation may be called from the thread that runs the frames; window operations and
//    Present are called on the main thread only (the frame thread posts requests instead).
//  - Window handles are small non-zero numbers chosen by the backend; 0 means "no window".
//  - Texts handed to the layer (titles, message boxes) are Shift-JIS (CP932) bytes; the backend
//    converts them for display.
//  - An operation the backend cannot perform returns its failure value; capability answers let
//    the engine choose its own failure path before calling.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine_messages.h"

// Window creation flags (PlatformWindowDesc::flags and SetWindowFlags).
enum : uint32_t {
    KR_WINDOW_BORDER = 1u << 0,     // caption and border; 0 = popup without decorations
    KR_WINDOW_RESIZABLE = 1u << 1,  // the user can drag the frame
    KR_WINDOW_TOPMOST = 1u << 2,
    KR_WINDOW_TOOL = 1u << 3,       // no task-bar entry
    KR_WINDOW_MINIMIZE_BOX = 1u << 4,
    KR_WINDOW_MAXIMIZE_BOX = 1u << 5,
};

struct PlatformWindowDesc {
    const char* title;  // CP932 text
    int32_t x, y;       // screen position of the client area's top-left corner
    int32_t width;      // client size in pixels, at least 1
    int32_t height;
    uint32_t flags;     // KR_WINDOW_*
};

struct PlatformRect {
    int32_t left, top, right, bottom;  // right and bottom exclusive
};

// Message box styles and answers (the classic values, so callers read as the messages they show).
enum : uint32_t {
    KR_MB_OK = 0x0,
    KR_MB_OKCANCEL = 0x1,
    KR_MB_YESNO = 0x4,
    KR_MB_ICONERROR = 0x10,
    KR_MB_ICONQUESTION = 0x20,
    KR_MB_ICONWARNING = 0x30,
    KR_MB_ICONINFO = 0x40,
    KR_MB_SYSTEMMODAL = 0x1000,
};
enum : int32_t { KR_IDOK = 1, KR_IDCANCEL = 2, KR_IDYES = 6, KR_IDNO = 7 };

// The error dialog: a read-only report with up to two buttons. edit_button: 0 absent,
// 1 shown but disabled, 2 shown, enabled and default. The dialog is modal and returns the id
// of the button that closed it (KR_ERROR_DIALOG_EDIT keeps it open in a real backend: the
// backend calls on_edit and goes on waiting; the result is always KR_ERROR_DIALOG_EXIT).
enum : int32_t { KR_ERROR_DIALOG_EDIT = 1033, KR_ERROR_DIALOG_EXIT = 1034 };
struct PlatformErrorDialog {
    const char* title;   // CP932
    const char* report;  // CP932, lines separated by "\n"
    int32_t edit_button;
    uint32_t owner;      // window handle or 0
    void (*on_edit)(void* user);
    void* user;
};

struct PlatformDisplayInfo {
    int32_t width, height;      // desktop size of the primary monitor
    int32_t bits_per_pixel;
    PlatformRect work_area;     // desktop minus panels and task bars
    int32_t refresh_rate;       // Hz, 0 when unknown
};

struct PlatformOps {
    const char* name;  // "sdl", "headless"

    // --- clock ---------------------------------------------------------------------------
    // Milliseconds as a u32 that wraps (timeGetTime): differences are taken modulo 2^32.
    uint32_t (*GetTime)();
    // Sleeps at least ms milliseconds. The headless backend advances its virtual clock instead.
    void (*Sleep)(uint32_t ms);

    // --- windows -------------------------------------------------------------------------
    // Creates a hidden window; returns its handle, 0 on failure.
    uint32_t (*CreateWindow)(const PlatformWindowDesc* desc);
    void (*DestroyWindow)(uint32_t window);
    void (*ShowWindow)(uint32_t window, int32_t show);  // 0 hide, 1 show, 2 minimise, 3 maximise, 9 restore
    void (*SetWindowTitle)(uint32_t window, const char* title_cp932);
    // Moves and sizes the client area (screen position, client size).
    void (*PlaceWindow)(uint32_t window, int32_t x, int32_t y, int32_t width, int32_t height);
    void (*SetWindowFlags)(uint32_t window, uint32_t flags);
    // Client rectangle in screen coordinates; 0 on success, -1 for an unknown window.
    int32_t (*GetClientRect)(uint32_t window, PlatformRect* out);
    void (*RaiseWindow)(uint32_t window);

    // --- events --------------------------------------------------------------------------
    // Moves every pending native event into the engine message queue (message_queue.h).
    // Never blocks.
    void (*PumpEvents)();

    // --- presentation --------------------------------------------------------------------
    // Shows a 32-bit B,G,R,A picture (top row first, stride in bytes). src selects the part of
    // the picture, dst the client-area rectangle it fills; the backend scales when the sizes
    // differ (nearest). Returns 0 on success, -1 on failure.
    int32_t (*Present)(uint32_t window, const uint8_t* pixels, int32_t width, int32_t height,
                       int32_t stride, const PlatformRect* src, const PlatformRect* dst);

    // --- boxes and dialogs ---------------------------------------------------------------
    // Modal message box; returns KR_ID*. Texts are CP932.
    int32_t (*MessageBox)(uint32_t owner, const char* text, const char* caption, uint32_t style);
    int32_t (*ErrorDialog)(const PlatformErrorDialog* dialog);

    // --- cursor and display ----------------------------------------------------------------
    void (*ShowCursor)(int32_t show);
    void (*GetDisplayInfo)(PlatformDisplayInfo* out);
};

// The installed backend. Set once at start-up (and by test fixtures) before any engine code runs.
extern const PlatformOps* Platform;
void InstallPlatform(const PlatformOps* ops);
