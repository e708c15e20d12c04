// The four engine windows: their records and defaults, creating an engine window with its
// flags and position, the full-screen menu-bar window, repainting, showing and raising. The
// window procedure that answers their messages is in host/window_proc.h; the main window's
// sizing in host/display_state.h.
#pragma once

#include <cstdint>

#include "window_context.h"

// The menu-bar window shown above the picture in full screen ("krMncl").
struct MenuBarWindowRecord {
    uint32_t hwnd;   // platform handle, 0 when none
    int32_t height;  // pixels
};
extern MenuBarWindowRecord MenuBarWindow;
enum : int32_t { MENU_BAR_HEIGHT = 20 };  // the height of a classic menu bar, pixels

// Set by the window command: the screen saver may not start while the engine runs.
extern uint8_t ScreenSaverForbidden;

// For window numbers 0 to 3: state -1, a record constructed by InitWindowContext, stored in
// WindowContextTable. Returns 0. The records live for the whole run.
int CreateWindowContexts();
void InitWindowContext(WindowContext* context, int32_t index);
// Defaults once the caller set width and height: bitmap header, title, shown (sub-windows),
// level 256, close mode 1, the minimize and maximize permissions and the cursor settings.
// For the main window it also takes the sizing-frame byte from the configuration.
int SetupWindowContext(WindowContext* context, const char* title);
void InitWindowBitmapHeader(WindowContext* context);
// Creates the hidden window of the record. 1 when it exists, 0 when creation failed.
int CreateEngineWindow(WindowContext* context, const char* class_name, const char* title);
// Creates the hidden menu-bar window; nothing is reported when it fails.
void CreateMenuBarWindow();

// The platform flags of an engine window (KR_WINDOW_*): what the classic style words held.
uint32_t GetEngineWindowFlags(const WindowContext* context);
void SetEngineWindowFlags(WindowContext* context, uint32_t flags);

// Presents the whole picture at once and marks the root dirty.
void RepaintWindow(WindowContext* context);
// Repaints every existing window (the frame's repaint countdown).
void RepaintAllWindows();
// Hands the window's root, size and shown flag to the compositor's window table.
void PublishWindowToCompositor(WindowContext* context);
// Shows a window (the first frame shows the main window); from a frame thread the request goes
// to the main thread through the message queue.
void ShowEngineWindow(WindowContext* context);
// Brings the main window forward (another start knocked), restoring it when minimised.
void BringMainWindowForward();
// The record whose window has this handle, null when none.
WindowContext* FindWindowContext(uint32_t hwnd);
