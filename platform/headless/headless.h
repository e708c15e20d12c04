// The headless backend: the PlatformOps table that tests run the engine on, and the test API
// that drives it and reads what it recorded.
//
// Nothing here touches the machine: the clock is virtual and moves only when a test sets or
// advances it or the engine sleeps; windows are records; events come from a queue the test
// fills; Present draws into a per-window picture; message boxes and the error dialog record
// every call and answer from scripted queues without blocking. HeadlessReset puts everything
// back to the defaults listed at each setter, and is what test fixtures call first.
//
// The backend is meant for the thread that runs a test; the records are not locked. Only the
// clock may be read from another thread (a frame thread) while the test moves it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

const PlatformOps* HeadlessPlatformOps();

// Every record, queue and setting back to its default; the clock back to 0. Clears the engine
// message queue too, so a test starts from nothing.
void HeadlessReset();

// --- clock ------------------------------------------------------------------------------------
void HeadlessSetTime(uint32_t ms);
void HeadlessAdvanceTime(uint32_t ms);  // wraps modulo 2^32 like the real clock

// --- events -----------------------------------------------------------------------------------
// Queues a message that the next PumpEvents moves into the engine message queue.
void HeadlessQueueEvent(const EngineMessage& message);
// Queues a message that the first PumpEvents at or after virtual time `due` moves; due is
// compared modulo 2^32 (due counts as reached while now - due, as i32, is 0 or more). Messages
// are delivered in the order they were queued among those that are due.
void HeadlessQueueEventAt(uint32_t due, const EngineMessage& message);
// Records a drop of the given CP932 paths on a window and queues its KR_WM_DROPFILES message;
// returns the drop handle.
int64_t HeadlessQueueDrop(uint32_t window, const std::vector<std::string>& paths_cp932);
int32_t HeadlessPendingEventCount();

// --- windows ----------------------------------------------------------------------------------
// One created window as the engine left it.
struct HeadlessWindow {
    uint32_t handle;          // the value CreateWindow returned
    bool alive;               // false after DestroyWindow (the record stays readable)
    std::string title;        // CP932 bytes as given
    PlatformRect client;      // client area in screen coordinates (CreateWindow / PlaceWindow)
    uint32_t flags;           // KR_WINDOW_*
    int32_t last_show;        // last ShowWindow command, -1 before the first
    bool shown;               // visible: any ShowWindow command but 0 shows the window
    int32_t raise_count;      // RaiseWindow calls
    // The client area as presented: client width * height B,G,R,A pixels, top row first,
    // black until the first Present; resized (and cleared) when the client size changes.
    int32_t picture_width, picture_height;
    std::vector<uint8_t> picture;
    uint32_t present_count;   // successful Present calls
    PlatformRect last_src;    // rectangles of the last successful Present, nulls filled in
    PlatformRect last_dst;
    // Last SetWindowSizeLimits: left/top the minimum, right/bottom the maximum client size;
    // all 0 when none were set or they were taken away.
    PlatformRect size_limits;
    // Display modes and window extras.
    bool full_screen;                 // SetFullScreen with a mode succeeded and no null one came since
    int32_t full_screen_monitor;
    PlatformDisplayMode full_screen_mode;
    int32_t shape_calls;              // successful SetWindowShape calls
    std::vector<PlatformRect> shape;  // the rectangles of the last one
    int32_t flash_calls;
    uint32_t flash_count, flash_timeout;  // arguments of the last FlashWindow
    int32_t stack_order;              // last StackWindow order, -1 before the first
    uint32_t stack_below;
};
// The record of a window handle, null for a handle never created. Valid until the next
// HeadlessReset.
const HeadlessWindow* HeadlessGetWindow(uint32_t handle);
// Called after every successful Present with the window handle, while the engine waits, so a
// test can look at the picture (and the engine's state) frame by frame. Null removes it;
// HeadlessReset removes it too.
using HeadlessPresentObserver = void (*)(uint32_t window, void* user);
void HeadlessSetPresentObserver(HeadlessPresentObserver observer, void* user);
int32_t HeadlessLiveWindowCount();

// --- message boxes and the error dialog --------------------------------------------------------
// One MessageBox or ErrorDialog call.
struct HeadlessBoxCall {
    bool error_dialog;    // false for MessageBox
    uint32_t owner;       // owner window handle or 0
    std::string text;     // MessageBox text or the dialog's report, CP932
    std::string caption;  // MessageBox caption or the dialog's title, CP932
    uint32_t style;       // MessageBox style; 0 for the dialog
    int32_t buttons;      // MessageBox: style & 0xF; dialog: edit_button (0 absent, 1 disabled, 2 enabled)
    int32_t result;       // what the call returned
    int32_t cursor_count; // the ShowCursor display count while it was shown (0 or more: visible)
};
const std::vector<HeadlessBoxCall>& HeadlessBoxCalls();
// Scripted answers, taken one per call; an empty queue answers KR_IDOK for a message box.
void HeadlessQueueMessageBoxAnswer(int32_t answer);
// Answers for the error dialog, taken one per button press: KR_ERROR_DIALOG_EDIT presses the
// edit button (on_edit runs when the button is enabled, and the dialog stays open to take the
// next answer); anything else, or an empty queue, closes it with KR_ERROR_DIALOG_EXIT.
void HeadlessQueueErrorDialogAnswer(int32_t answer);

// --- cursor and display -----------------------------------------------------------------------
int32_t HeadlessCursorCount();      // the ShowCursor display count, 0 at reset
int32_t HeadlessCursorCalls();      // ShowCursor calls since reset
// GetDisplayInfo's answer; default 1920 x 1080 x 32 at 60 Hz, work area 0,0 to 1920,1040.
void HeadlessSetDisplayInfo(const PlatformDisplayInfo& info);

// --- input ------------------------------------------------------------------------------------
// Delivered events move the input state as real devices would: KR_WM_KEYDOWN / KEYUP (and the
// SYS forms) hold and release their key (16..18 together with 160, 162, 164; 160..165 with
// their generic code), the button messages hold and release keys 1, 2 and 4, and every mouse
// message puts the cursor at its packed client point in its window. The setters below change
// the state at once. A press (by a message or the setter) reads as held in the next
// GetKeyState even when its release came before it, as on a real backend: a press and a release
// queued between two snapshots give one snapshot with the key down. HeadlessReset: all keys up,
// cursor at (0, 0), no joystick slots.
void HeadlessSetKeyDown(int32_t vk, bool down);
void HeadlessSetCursorPos(int32_t x, int32_t y);  // screen coordinates
void HeadlessSetJoystickSlots(int32_t slots);     // what GetJoystickCount answers
// A joystick that answers with the position (attached) or does not answer.
void HeadlessSetJoystick(int32_t index, bool attached, const PlatformJoystickState& position);
// --- clipboard, text input and foreign windows ---------------------------------------------
// The clipboard is a kept string; HeadlessSetClipboard(null) empties it.
void HeadlessSetClipboard(const char* text_cp932);
std::string HeadlessClipboard();
// One scripted answer of the text input dialog: shown false answers "cannot show"; an empty
// queue answers "cannot show" too. The answer is cut to the dialog's limits.
struct HeadlessInputAnswer {
    bool shown;
    std::string text;  // CP932
};
void HeadlessQueueInputAnswer(const HeadlessInputAnswer& answer);
// Every dialog call as "caption|prompt|initial|max_length".
const std::vector<std::string>& HeadlessInputDialogCalls();
// A window of another program that AdoptForeignWindow can wrap, and its going away.
void HeadlessAddForeignWindow(uint64_t native_id, int32_t width, int32_t height);
void HeadlessRemoveForeignWindow(uint64_t native_id);
// The table entries and the reset of this part (headless_os.cpp).
int32_t HeadlessSetClipboardText(const char* text);
char* HeadlessGetClipboardText();
int32_t HeadlessInputTextDialog(const PlatformInputDialog* dialog);
uint32_t HeadlessAdoptForeignWindow(uint64_t native_id);
int32_t HeadlessForeignWindowAlive(uint32_t window);
void HeadlessResetOs();

// --- menus, cursor shapes and the tray icon -----------------------------------------------------
// A menu list as the engine handed it over: menus[0] first; an item's submenu indexes the list.
struct HeadlessMenuItem {
    std::string text;   // CP932; empty for a separator
    bool separator;
    uint32_t id;
    bool grayed, checked;
    int32_t submenu;    // -1 for a command item
};
using HeadlessMenuList = std::vector<std::vector<HeadlessMenuItem>>;
// One TrackPopupMenu call: the owner, the screen position, the menu shown (index into menus)
// and the id it answered.
struct HeadlessPopupCall {
    uint32_t window;
    int32_t x, y;
    int32_t top;
    HeadlessMenuList menus;
    int32_t answer;
};
const std::vector<HeadlessPopupCall>& HeadlessPopupCalls();
// Answers of popup menus, one per call; an empty queue closes the menu without a choice (0).
void HeadlessQueueMenuAnswer(int32_t id);
// The menu bar a window has (the last SetWindowMenu), null when it has none.
const HeadlessMenuList* HeadlessWindowMenu(uint32_t window);
// The shape of the last SetSystemCursor (KR_CURSOR_ARROW at reset).
int32_t HeadlessSystemCursorShape();
// The picture cursor in use: set by SetImageCursor, cleared by SetSystemCursor.
struct HeadlessImageCursor {
    bool set;
    int32_t width, height, hot_x, hot_y;
};
const HeadlessImageCursor& HeadlessCurrentImageCursor();
// Makes SetImageCursor fail (false at reset).
void HeadlessRefuseImageCursor(bool refuse);
// The tray icon: shown or not, SetTrayIcon calls that showed or changed it, removals, the last
// tooltip, whether it had a picture (and that picture's first pixel, B | G << 8 | R << 16 | A << 24),
// the window it named and how many items its tray menu had (-1: no menu).
struct HeadlessTray {
    bool shown;
    int32_t updates, removals;
    std::string tooltip;
    bool custom_icon;
    uint32_t first_pixel;
    uint32_t window;
    int32_t menu_items;
};
const HeadlessTray& HeadlessTrayState();
// false: SetTrayIcon answers -1 as without a tray (true at reset).
void HeadlessSetTrayAvailable(bool available);
// --- display modes, monitors and window extras -------------------------------------------------
// GetMonitors' answer; by default one monitor at (0, 0) of GetDisplayInfo's size. An empty list
// answers 0.
void HeadlessSetMonitors(const std::vector<PlatformRect>& monitors);
// The modes every monitor offers, in this order; default 640x480, 800x600, 1024x768, 1280x720,
// 1600x900 and 1920x1080, all 32 bits at 60 Hz.
void HeadlessSetDisplayModes(const std::vector<PlatformDisplayMode>& modes);
// SetFullScreen with a mode fails (-1) while set; default false.
void HeadlessFailFullScreen(bool fail);
// Calls that the window manager refuses while set (-1): SetWindowShape, FlashWindow and
// StackWindow orders 2 and 3; default false.
void HeadlessRefuseWindowExtras(bool refuse);
