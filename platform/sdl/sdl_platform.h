// The SDL2 backend: the PlatformOps table for real runs, and two hooks for its own tests.
//
// Every operation but GetTime and Sleep must be called from the main thread (the thread that
// first calls an operation that needs video); SDL's window and event calls are not thread-safe.
// The video system starts on first need (a window, the event pump, display information) and
// ends with PlatformOps::Shutdown.
//
// What SDL cannot do: KR_WINDOW_TOOL only takes effect at creation; KR_WINDOW_MINIMIZE_BOX and
// KR_WINDOW_MAXIMIZE_BOX have no SDL counterpart and are ignored. Boxes and dialogs are drawn
// by the backend itself (sdl_dialogs.cpp); SDL's own message box serves only when no font face
// can be opened.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"

const PlatformOps* SdlPlatformOps();
// What ends the engine when its connection to the X server breaks in the middle of a call of
// SDL's on the main thread: nothing can return into that call (Xlib's connection takes no further
// request, and SDL would wait for ever for an answer), so end is run there and must not return.
// It ends the engine as a quit does, without the window system. Without one, Xlib ends the
// process.
void SdlSetConnectionLostEnd(void (*end)());

// Test hook: copies the window's last presented client area (width * height B,G,R,A pixels,
// top row first, the alpha byte not meaningful) into out, which holds out_size bytes; stores
// the size. Returns 0, or -1 for an unknown window, nothing presented yet, a buffer too small
// or a renderer that cannot read back.
int32_t SdlReadBackFrame(uint32_t window, uint8_t* out, int64_t out_size, int32_t* width,
                         int32_t* height);
// Test hook: the name of the running video driver ("x11", "offscreen", ...), null before the
// video system started or when it failed to start.
const char* SdlVideoDriverName();
// Test hook: the SDL window id of an engine window (what SDL events carry), 0 when unknown.
uint32_t SdlNativeWindowId(uint32_t window);
// Test hook: the window's menu-bar strip as last drawn (width * strip height B,G,R,A pixels) and
// its width; -1 for a window without a menu bar or before it was drawn.
int32_t SdlReadMenuStrip(uint32_t window, std::vector<uint32_t>* out, int32_t* width);
// Test hook: the last picture a box or dialog drawn by the backend showed, and where its parts
// lie in it (rectangles in pixels; an absent field is empty).
struct SdlDialogPicture {
    std::vector<uint32_t> pixels;  // width * height B,G,R,A, top row first
    int32_t width, height;
    PlatformRect text;             // the message, report or prompt area
    PlatformRect field;            // the input field
    PlatformRect buttons[3];
    int32_t button_count;
};
// Copies it into out: 0, or -1 before any was drawn.
int32_t SdlLastDialogPicture(SdlDialogPicture* out);
// Test hook: boxes and dialogs are drawn on the "offscreen" and "dummy" drivers too (where
// nobody could answer them, so they are normally not shown: a box answers as closed).
void SdlDrawDialogsWithoutScreenForTests(bool on);
