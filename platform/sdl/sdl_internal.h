// Records shared by the files of the SDL backend (windows, events, boxes). Not for the engine.
#pragma once

#include <SDL2/SDL.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

// One engine window.
struct SdlWindow {
    SDL_Window* window;      // the native window
    SDL_Renderer* renderer;  // its renderer; made at the first Present for a GPU window
    SDL_Texture* stream;     // streaming ARGB8888 texture the caller's pixels go into
    int32_t stream_width;    // its size in pixels; grows to the largest src presented
    int32_t stream_height;
    SDL_Texture* canvas;     // render target holding the client area between presents; null
                             // when the renderer has no render targets
    int32_t canvas_width;    // its size in pixels = the renderer's output size when made
    int32_t canvas_height;
    bool presented;          // a Present has drawn into the canvas
};

// Starts the video system on first use; false when it cannot start.
bool SdlEnsureVideo();
// The record of an engine window handle, null when unknown.
SdlWindow* SdlFindWindow(uint32_t handle);
// The engine handle of an SDL window id, 0 when it names no engine window.
uint32_t SdlHandleOfWindowId(uint32_t window_id);

// GPU service (sdl_gpu.cpp): the window is about to be destroyed; a device on it goes first.
void SdlGpuWindowGone(SDL_Window* window);
// Shows the device's last presented back buffer again, when the device draws into window.
void SdlGpuRepaint(SDL_Window* window);

// The X server (sdl_x11.cpp); each does nothing on another video driver.
// The video system started: the engine's X error handlers go in, over SDL's.
void SdlX11Start();
// The video system is about to end: what the X server still has to say is taken, and the watch
// connection closes.
void SdlX11Drain();
// The video system ended: our handlers come out where SDL's end left them in.
void SdlX11Stop();
// An engine window was made or is about to be destroyed: its destruction from outside is watched.
void SdlX11WatchWindow(uint32_t handle, SDL_Window* window);
void SdlX11ForgetWindow(uint32_t handle);
// The engine window is about to be destroyed through SDL: when its X window was destroyed from
// outside, SDL is kept from waiting for ever for its unmapping.
void SdlX11BeforeDestroying(uint32_t handle);
// The engine windows destroyed from outside since the last call; every watched window once
// the connection to the X server is lost.
std::vector<uint32_t> SdlX11TakeGoneWindows();
// A modal loop begins; SdlX11EngineWindowGone is then true once when an engine window is gone or
// the connection is lost (the loop is to end: the engine ends).
void SdlX11NewModalLoop();
bool SdlX11EngineWindowGone();
// The connection to the X server is lost (noticed on its socket, or by Xlib): from then on no SDL
// call that touches a window is made (SDL would wait for ever for answers that never come), and
// the engine ends.
bool SdlX11ConnectionLost();
// Destroys a window of a modal loop (a menu level, a box) unless the connection is lost.
void SdlDestroyModalWindow(SDL_Window* window);
// id names a living window on the X server (asked on a connection of its own, whose errors are
// expected and never end the process).
bool SdlX11WindowExists(uint64_t id);
// Sleeps until the X connection has input or ms pass (1 ms without an X connection).
void SdlX11WaitForInput(uint32_t ms);

// Event pump and drops (sdl_events.cpp).
void SdlPumpEvents();
// Posts KR_WM_ACTIVATE to each engine window whose last activation message differs from where
// SDL has the keyboard focus now (a modal loop ends: its windows had the focus, and the events
// that told of it were not the engine's).
void SdlPostKeyboardFocus();
uint32_t SdlQueryDroppedFile(int64_t drop, uint32_t index, char* buffer, uint32_t size);
void SdlFinishDrop(int64_t drop);
void SdlReleaseDrops();

// Boxes and dialogs (sdl_boxes.cpp, drawn by sdl_dialogs.cpp).
int32_t SdlMessageBox(uint32_t owner, const char* text, const char* caption, uint32_t style);
int32_t SdlErrorDialog(const PlatformErrorDialog* dialog);
int32_t SdlInputTextDialog(const PlatformInputDialog* dialog);

// Input (sdl_input.cpp).
// The Windows virtual-key code of a key position: the left or right code for Shift, Ctrl and
// Alt; 0 for keys without one.
int32_t SdlVirtualKeyOfScancode(SDL_Scancode sc);
// The code key messages carry: the generic code for Shift, Ctrl and Alt.
int32_t SdlMessageKeyOfScancode(SDL_Scancode sc);
// A key or button press the engine was sent (sdl_events.cpp): the next snapshot reads it as
// held even when it is released before then.
void SdlNoteKeyPress(SDL_Scancode sc);
void SdlNoteButtonPress(uint8_t button);
// A button press the backend kept from the engine (a press on a menu bar): it reads as up until
// it is released.
void SdlNoteButtonTaken(uint8_t button);
// The keys and buttons down now (0x80 at their virtual-key codes, 1, 2, 4, 5, 6 the buttons).
void SdlReadHeldKeys(uint8_t* keys256);
// A modal loop ends: the keys and buttons down now that were not down when it began
// (held_at_start, as SdlReadHeldKeys gave it) were pressed for the loop. The snapshot reads them
// as up until they are released; a new press counts as usual.
void SdlTakeKeysPressedDuringModal(const uint8_t* held_at_start);
void SdlGetKeyState(uint8_t* keys256);
void SdlResetKeyState();
void SdlGetCursorPos(int32_t* x, int32_t* y);
// Notes, in the order the pump hands events on, what tells whether SDL's position of a click is
// right (SdlPlaceClick): the pointer's motions and the windows' appearances, moves and resizes.
void SdlNotePointerEvent(const SDL_Event& e);
// Sets a click's position in its window: SDL's, where it is known to be right (motion over that
// window was seen since the window last appeared, moved or changed size, and no motion over
// another window since), else the pointer's position as the window system has it now (where the
// video driver cannot say, SDL's stands).
void SdlPlaceClick(SDL_MouseButtonEvent* button);
int32_t SdlIsWindowIconic(uint32_t window);
int32_t SdlIsWindowShown(uint32_t window);
void SdlSetWindowSizeLimits(uint32_t window, int32_t min_w, int32_t min_h, int32_t max_w, int32_t max_h);
int32_t SdlGetJoystickCount();
int32_t SdlGetJoystickState(int32_t index, PlatformJoystickState* out);
// Closes the opened joysticks (before the video and joystick systems end).
void SdlReleaseInput();
// Clipboard, text input and foreign windows (sdl_os.cpp).
int32_t SdlSetClipboardText(const char* text);
char* SdlGetClipboardText();
// Converts UTF-8 to CP932 character by character; characters without a CP932 form become "?".
std::string SdlUtf8ToCp932Lenient(const char* text, size_t length);
uint32_t SdlAdoptForeignWindow(uint64_t native_id);
int32_t SdlForeignWindowAlive(uint32_t window);
// Registers a window made outside CreateWindow (a foreign one) and returns its engine handle.
uint32_t SdlAddWindow(SDL_Window* window, SDL_Renderer* renderer);

// Menus, cursor shapes and the tray icon (sdl_menus.cpp).
int32_t SdlTrackPopupMenu(uint32_t window, const PlatformMenu* menus, int32_t count, int32_t top, int32_t x,
                          int32_t y);
void SdlSetWindowMenu(uint32_t window, const PlatformMenu* menus, int32_t count);
void SdlSetCursorPos(int32_t x, int32_t y);
void SdlSetSystemCursor(int32_t shape);
int32_t SdlSetImageCursor(const uint8_t* pixels, int32_t width, int32_t height, int32_t hot_x, int32_t hot_y);
int32_t SdlSetTrayIcon(const PlatformTrayIcon* icon);
// Frees the cursor made here (before the video system ends).
void SdlReleaseCursors();
// Window menu bars (sdl_menus.cpp): a window with one has a strip of this height above its
// client area, inside the SDL window.
enum : int32_t { MENU_STRIP_HEIGHT = 20 };
// The strip height of a window: MENU_STRIP_HEIGHT with a menu bar, else 0.
int32_t SdlMenuStripHeight(uint32_t window);
// A click on the strip at x: opens the top item's drop-down and, once it closes, posts the
// choice (0 for none) to the window as KR_WM_COMMAND.
void SdlMenuStripClick(uint32_t window, int32_t x);
// Draws the strip width pixels wide at the top of the renderer's target.
void SdlDrawMenuStrip(uint32_t window, SDL_Renderer* renderer, int32_t width);
// The strip drawn width pixels wide (width * MENU_STRIP_HEIGHT B,G,R,A pixels, top row
// first), null for a window without a menu bar.
const std::vector<uint32_t>* SdlMenuStripPixels(uint32_t window, int32_t width);
// The window is about to be destroyed: its menu bar goes first.
void SdlForgetWindowMenu(uint32_t window);
// The strip of a window changed height by delta (sdl_platform.cpp): the SDL window grows or
// shrinks by it so that the client area keeps its size (not in full screen).
void SdlMenuStripChanged(uint32_t window, int32_t delta);
// Shows the window's last presented picture and its strip again (the strip changed).
void SdlRepaintWindow(uint32_t window);
// Display modes, monitors and window extras (sdl_display.cpp).
int32_t SdlGetMonitors(PlatformRect* out, int32_t max);
int32_t SdlGetDisplayMode(int32_t monitor, int32_t index, PlatformDisplayMode* out);
int32_t SdlSetFullScreen(uint32_t window, int32_t monitor, const PlatformDisplayMode* mode);
int32_t SdlSetWindowShape(uint32_t window, const PlatformRect* rects, int32_t count);
int32_t SdlFlashWindow(uint32_t window, uint32_t count, uint32_t timeout_ms);
int32_t SdlStackWindow(uint32_t window, int32_t order, uint32_t below);
