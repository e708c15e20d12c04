// The window procedure shared by the four engine windows, and the menu-bar window's: every
// engine message taken from the queue is handled here by a table of message handlers, then by
// the default processing that the platform's own window handling would do (a close command
// closes, a maximize command maximizes ...).
//
// Messages from the platform carry the classic parameters in a (wParam) and b (lParam).
// Handlers run on the main thread.
#pragma once

#include <cstdint>

#include "engine_messages.h"
#include "window_context.h"

// Engine-private message: show the window (a = show command), posted by a frame thread so that
// window calls stay on the main thread.
enum : uint32_t { KR_WM_SHOW_REQUEST = KR_WM_USER + 0x100 };
// The tray icon's id in KR_WM_TRAY messages.
enum : int64_t { TRAY_ICON_ID = 123 };
// The system-menu item "reset window size".
enum : int64_t { RESET_WINDOW_SIZE_COMMAND = 30001 };

// The message loop's entry: finds the window the message is for and runs its procedure.
// Messages for no known window are dropped.
void HandleEngineMessage(const EngineMessage& message);
// The procedure of an engine window: the message table, then default processing where the
// table says so. Returns the message's result.
int64_t HandleWindowMessage(WindowContext* context, const EngineMessage& message);
// What the platform's own window handling does with a message the engine passes on.
int64_t DefaultWindowProc(WindowContext* context, const EngineMessage& message);
// The menu-bar window's procedure.
int64_t MenuBarWindowProc(const EngineMessage& message);

// The handlers, each with the message's parameters. HandleSysCommand returns 1 for default
// processing and 0 to answer 0.
int HandleSysCommand(WindowContext* context, int64_t command);
void HandleActivate(WindowContext* context, int64_t state);
void HandleClose(WindowContext* context);
void HandleDestroy(WindowContext* context);
// KR_WM_GONE: the window system destroyed the window (another program, or the connection lost).
void HandleWindowGone(WindowContext* context);
int IsMenuActivationKey(int64_t virtual_key);
void HandleMouseWheel(WindowContext* context, int64_t delta);
void HandleDropFiles(WindowContext* context, int64_t drop);
int HandleMovieEvent(WindowContext* context);
void HandleMciNotify(WindowContext* context, int64_t code);
void HandleTrayCallback(WindowContext* context, int64_t mouse_message);
// The drag hit test of a left click at the packed client position.
void HandleDragHitTest(WindowContext* context, int64_t position);

// Frees the dropped-file list (shutdown, tests).
void ReleaseDroppedFileList();
