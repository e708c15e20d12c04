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
//  - The engine may call every operation from the thread that runs the frames. InstallPlatform
//    puts a routing table in front of the backend's (platform/main_thread.h): a call made off
//    the main thread is run on the main thread while the caller waits, so a backend sees every
//    operation but GetTime and Sleep on the main thread only. A call the main thread no longer
//    serves (shutdown) answers the operation's failure value.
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
    // GPU drawing (platform/gpu.h): the window is made so that the GPU service can draw into
    // it, and the backend makes its own presentation resources only when Present is first used.
    KR_WINDOW_GPU = 1u << 6,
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
    KR_MB_YESNOCANCEL = 0x3,
    KR_MB_YESNO = 0x4,
    KR_MB_ICONERROR = 0x10,
    KR_MB_ICONQUESTION = 0x20,
    KR_MB_ICONWARNING = 0x30,
    KR_MB_ICONINFO = 0x40,
    KR_MB_SYSTEMMODAL = 0x1000,
    KR_MB_DEFBUTTON2 = 0x100,  // the second button is the default (style & 0xF00)
    KR_MB_DEFBUTTON3 = 0x200,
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

// One joystick's position as the classic joystick query returns it.
struct PlatformJoystickState {
    uint32_t x;        // 0..65535, 0x7FFF centred, smaller = left
    uint32_t y;        // 0..65535, 0x7FFF centred, smaller = up
    uint32_t buttons;  // bit b set while button b (0..31) is held
};

// The text input dialog: a caption, a prompt, an edit field with an initial text and one OK
// button. max_length > 0 limits the typed bytes. The CP932 answer goes into answer (at most
// answer_size - 1 bytes and a NUL, cut at a character boundary).
struct PlatformInputDialog {
    uint32_t owner;       // window handle or 0
    const char* caption;  // CP932
    const char* prompt;   // CP932
    const char* initial;  // CP932
    int32_t max_length;
    char* answer;
    uint32_t answer_size;
};

// --- menus, the cursor and the tray icon (used by the ops at the end of PlatformOps) ---------
// One item of a menu the engine built. A separator has a null text.
struct PlatformMenuItem {
    const char* text;   // CP932; null for a separator
    uint32_t id;        // the command id a choice of the item answers
    uint8_t grayed;     // 1: shown but cannot be chosen
    uint8_t checked;    // 1: shown with a check mark
    int32_t submenu;    // index of the item's submenu in the menu list, -1 for a command item
};
// One menu of a list: its items in display order.
struct PlatformMenu {
    const PlatformMenuItem* items;
    int32_t count;
};
// Cursor shapes of SetSystemCursor.
enum : int32_t {
    KR_CURSOR_ARROW = 0, KR_CURSOR_IBEAM = 1, KR_CURSOR_WAIT = 2, KR_CURSOR_CROSS = 3,
    KR_CURSOR_UPARROW = 4, KR_CURSOR_SIZENWSE = 5, KR_CURSOR_SIZENESW = 6, KR_CURSOR_SIZEWE = 7,
    KR_CURSOR_SIZENS = 8, KR_CURSOR_SIZEALL = 9, KR_CURSOR_NO = 10, KR_CURSOR_HAND = 11,
    KR_CURSOR_APPSTARTING = 12, KR_CURSOR_HELP = 13,
};
// The tray icon: a 16 x 16 B,G,R,A picture (null: the engine's default icon), a tooltip, the
// window its messages go to and the tray menu (a menu list as TrackPopupMenu takes one).
struct PlatformTrayIcon {
    const uint8_t* pixels;      // 16 rows of 64 bytes, top row first, or null
    const char* tooltip;        // CP932
    uint32_t window;            // gets KR_WM_TRAY and the menu's KR_WM_COMMAND messages
    const PlatformMenu* menus;  // the tray menu's list, null when there is none
    int32_t menu_count;
    int32_t menu_top;           // index of the menu whose items the tray shows
};

// One display mode a monitor offers.
struct PlatformDisplayMode {
    int32_t width, height;   // pixels
    int32_t bits_per_pixel;  // reported like PlatformDisplayInfo::bits_per_pixel
    int32_t refresh_rate;    // Hz, 0 when unknown
};

struct PlatformOps {
    const char* name;  // "sdl", "headless"

    // --- clock ---------------------------------------------------------------------------
    // Milliseconds as a u32 that wraps (timeGetTime): differences are taken modulo 2^32.
    uint32_t (*GetTime)();
    // Sleeps at least ms milliseconds. The headless backend advances its virtual clock instead.
    void (*Sleep)(uint32_t ms);

    // --- windows -------------------------------------------------------------------------
    // Creates a hidden window; returns its handle, 0 on failure. Handles are never reused
    // within a run, so a late event for a destroyed window names no living one.
    uint32_t (*CreateWindow)(const PlatformWindowDesc* desc);
    // Destroys the window at once. Nothing is posted: the caller runs its own destruction
    // handling (the classic WM_DESTROY step) itself. An unknown handle is ignored, as is every
    // window operation below given one.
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
    // Never blocks. Window changes the engine makes itself (PlaceWindow, ShowWindow) may come
    // back as KR_WM_SIZE / KR_WM_MOVE messages in a real backend; the headless backend posts
    // only what a test queued.
    void (*PumpEvents)();

    // --- presentation --------------------------------------------------------------------
    // Shows a 32-bit B,G,R,A picture (top row first, stride in bytes). src selects the part of
    // the picture, dst the client-area rectangle it fills; the backend scales when the sizes
    // differ (nearest). Returns 0 on success, -1 on failure.
    // A null src means the whole picture, a null dst the whole client area. src must lie inside
    // the picture and be non-empty, dst must be non-empty (ResolvePresentRects checks both);
    // the part of dst outside the client area is cut off. The client area keeps what earlier
    // calls showed outside dst, so a caller may present only the rectangles that changed.
    // The backend reads the pixels during the call only and keeps no pointer to them.
    int32_t (*Present)(uint32_t window, const uint8_t* pixels, int32_t width, int32_t height,
                       int32_t stride, const PlatformRect* src, const PlatformRect* dst);

    // --- boxes and dialogs ---------------------------------------------------------------
    // Modal message box; returns KR_ID*. Texts are CP932. The buttons follow style & 0xF
    // (KR_MB_OK, KR_MB_OKCANCEL, KR_MB_YESNO, KR_MB_YESNOCANCEL), the default button style &
    // 0xF00 (the first when 0); closing the box without a button answers
    // KR_IDCANCEL with a Cancel button, KR_IDNO for Yes/No and KR_IDOK for OK; a box the
    // backend cannot show answers the same as a closed one.
    int32_t (*MessageBox)(uint32_t owner, const char* text, const char* caption, uint32_t style);
    // Modal error dialog (PlatformErrorDialog above). Returns KR_ERROR_DIALOG_EXIT, also when
    // the backend cannot show it.
    int32_t (*ErrorDialog)(const PlatformErrorDialog* dialog);

    // --- cursor and display ----------------------------------------------------------------
    // ShowCursor keeps a display count like the classic call: show non-zero adds one, zero
    // takes one away, and the cursor is visible over the engine's windows while the count is
    // 0 or more. The count starts at 0.
    void (*ShowCursor)(int32_t show);
    // Fills every field. A value the backend cannot learn is 0 (refresh_rate) or, for the work
    // area, the whole desktop.
    void (*GetDisplayInfo)(PlatformDisplayInfo* out);

    // --- dropped files ---------------------------------------------------------------------
    // Files dropped on a window arrive as one KR_WM_DROPFILES message per drop; its a is a drop
    // handle. QueryDroppedFile(drop, 0xFFFFFFFF, ...) returns the number of files of the drop;
    // with an index it copies that file's path as CP932 bytes into buffer (at most size - 1
    // bytes and a terminating 0; a null buffer or size 0 copies nothing) and returns the full
    // path length. An unknown drop or index returns 0. A path without a CP932 form is left out
    // of the drop. FinishDrop releases the drop; the handle is invalid afterwards. Drops that
    // are never finished stay until Shutdown.
    uint32_t (*QueryDroppedFile)(int64_t drop, uint32_t index, char* buffer, uint32_t size);
    void (*FinishDrop)(int64_t drop);

    // --- lifetime --------------------------------------------------------------------------
    // Releases what the backend holds (drops, the video system). Windows are destroyed first by
    // the engine. Safe to call when nothing was ever created.
    void (*Shutdown)();

    // --- input -----------------------------------------------------------------------------
    // The keyboard snapshot (GetKeyboardState): fills 256 bytes indexed by Windows virtual-key
    // code, bit 7 set while the key is down. Mouse buttons are keys 1 (left), 2 (right),
    // 4 (middle), 5 and 6 (the extra buttons); Shift, Ctrl and Alt set both their generic code
    // (16, 17, 18) and their left or right code (160..165). All keys up while no engine window
    // has the keyboard. A key or button pressed since the previous snapshot reads as down even
    // when it was released again before this one (a tap between two snapshots, a touchpad's
    // tap-to-click), so no press is lost between two polls.
    void (*GetKeyState)(uint8_t* keys256);
    // Forgets every held key and every press not yet read (SetKeyboardState with zeros): each
    // reads as up until it is pressed again.
    void (*ResetKeyState)();
    // The cursor position in screen coordinates (GetCursorPos).
    void (*GetCursorPos)(int32_t* x, int32_t* y);
    // 1 while the window is minimised; 0 otherwise and for an unknown window (IsIconic).
    int32_t (*IsWindowIconic)(uint32_t window);
    // 1 while the window is shown: ShowWindow made it visible and nothing has hidden it since
    // (IsWindowVisible). 0 before the first ShowWindow, after a hide and for an unknown window;
    // a real backend may also answer 0 while the window is minimised.
    int32_t (*IsWindowShown)(uint32_t window);
    // The client sizes the user can drag the window to (the classic tracking sizes); all 0 takes
    // the limits away. The engine's own PlaceWindow calls are not bound by them.
    void (*SetWindowSizeLimits)(uint32_t window, int32_t min_width, int32_t min_height,
                                int32_t max_width, int32_t max_height);
    // Joystick slots (joyGetNumDevs): how many indices GetJoystickState takes, 0 when none.
    int32_t (*GetJoystickCount)();
    // The position of joystick index: 0 when it answered, -1 when nothing is attached there.
    int32_t (*GetJoystickState)(int32_t index, PlatformJoystickState* out);

    // --- clipboard, text input and foreign windows (OS commands, screen-saver preview) ------
    // Puts CP932 text on the clipboard (converted for the desktop). 0 on success, -1 on failure.
    int32_t (*SetClipboardText)(const char* text_cp932);
    // The clipboard's text as CP932 in a malloc'd NUL-terminated buffer that the caller frees;
    // null when the clipboard holds no text. Characters without a CP932 form become "?".
    char* (*GetClipboardText)();
    // Modal text input (PlatformInputDialog above): 1 when the user confirmed (the answer is
    // filled), -1 when the backend cannot show one.
    int32_t (*InputTextDialog)(const PlatformInputDialog* dialog);
    // Wraps a window of another program (an X11 window id, as screen-saver hosts pass one) as
    // an engine window handle that Present draws into; 0 when the id names no usable window.
    // DestroyWindow releases the wrapper only.
    uint32_t (*AdoptForeignWindow)(uint64_t native_id);
    // 1 while the window behind an adopted handle still exists, else 0.
    int32_t (*ForeignWindowAlive)(uint32_t window);
    // --- menus, the cursor and the tray icon -------------------------------------------------
    // Shows menus[top] of a menu list as a popup at screen x, y, owned by window, and waits
    // until it closes: the chosen item's id, 0 when it was closed without a choice. Items with
    // a submenu open it; grayed items and separators cannot be chosen.
    int32_t (*TrackPopupMenu)(uint32_t window, const PlatformMenu* menus, int32_t count, int32_t top,
                              int32_t x, int32_t y);
    // Gives the window a menu bar (menus[0] the bar, the rest its submenus) or, with count 0,
    // takes it away. The backend copies the menus. A choice is posted to the window as
    // KR_WM_COMMAND with the item's id; a menu closed without a choice posts nothing.
    void (*SetWindowMenu)(uint32_t window, const PlatformMenu* menus, int32_t count);
    // Puts the cursor at a screen position (SetCursorPos).
    void (*SetCursorPos)(int32_t x, int32_t y);
    // The cursor shown over the engine's windows: a KR_CURSOR_* shape (unknown ones: the arrow).
    void (*SetSystemCursor)(int32_t shape);
    // A cursor made from a width x height B,G,R,A picture (top row first, stride width * 4)
    // with its hot spot; the alpha is the transparency. 0 when it is shown, -1 when the backend
    // could not make it (the previous cursor stays).
    int32_t (*SetImageCursor)(const uint8_t* pixels, int32_t width, int32_t height, int32_t hot_x,
                              int32_t hot_y);
    // Shows or changes the tray icon (null removes it). 0 when it is shown, -1 when there is no
    // tray to show it in. The backend copies everything. Clicks on the icon are posted to the
    // icon's window as KR_WM_TRAY (a = 123, b = the mouse message: KR_WM_LBUTTONDOWN for a
    // click, KR_WM_LBUTTONDBLCLK for the secondary activation, KR_WM_RBUTTONUP for a context
    // menu request); an item chosen in a menu the tray host draws itself is posted as
    // KR_WM_COMMAND with the item's id. These messages may be posted from another thread.
    int32_t (*SetTrayIcon)(const PlatformTrayIcon* icon);

    // --- display modes, monitors and window extras (full screen, window commands) ------------
    // The monitors in the system's order: copies at most max screen rectangles into out and
    // returns how many monitors there are (which may exceed max); 0 when the system lists none.
    int32_t (*GetMonitors)(PlatformRect* out, int32_t max);
    // Display mode index of monitor (the system's list, any order): 0 with *out filled, -1 past
    // the last mode or for an unknown monitor.
    int32_t (*GetDisplayMode)(int32_t monitor, int32_t index, PlatformDisplayMode* out);
    // With a mode: the window covers the monitor in that display mode; 0 on success, -1 when the
    // mode cannot be set (the window is then windowed and the desktop mode in force). A null
    // mode: the window is windowed again and the desktop mode returns; 0.
    int32_t (*SetFullScreen)(uint32_t window, int32_t monitor, const PlatformDisplayMode* mode);
    // Shapes the window: only the union of the count rectangles (client coordinates) is part of
    // it. 0 on success, -1 when the system cannot shape the window.
    int32_t (*SetWindowShape)(uint32_t window, const PlatformRect* rects, int32_t count);
    // Flashes the window's task-bar entry count times (0: until the window becomes active), at
    // most every timeout_ms when non-zero. 0, or -1 when the system cannot flash it.
    int32_t (*FlashWindow)(uint32_t window, uint32_t count, uint32_t timeout_ms);
    // Stacking order: 0 normal top (not topmost, raised), 1 topmost (raised), 2 bottom, 3 just below the
    // window `below`; any other order only takes topmost away. 0, or -1 when the window manager
    // cannot do it. Never activates the window.
    int32_t (*StackWindow)(uint32_t window, int32_t order, uint32_t below);
};

// Checks and fills in the rectangles of a Present call (the rules at PlatformOps::Present):
// null src and dst become the whole picture and the whole client area (client_width by
// client_height). Returns 0 when the call may go on, -1 when the pixels are null, a size is
// not positive, the stride is below width * 4, src is empty or leaves the picture, or dst is
// empty. Shared by the backends so that they accept and refuse the same calls.
int32_t ResolvePresentRects(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                            const PlatformRect* src, const PlatformRect* dst,
                            int32_t client_width, int32_t client_height, PlatformRect* src_out,
                            PlatformRect* dst_out);

// The installed backend, behind the routing table. Set once at start-up (and by test fixtures)
// before any engine code runs, on the thread that becomes the main thread. ops must outlive its
// installation; a field it leaves null stays null.
extern const PlatformOps* Platform;
void InstallPlatform(const PlatformOps* ops);
