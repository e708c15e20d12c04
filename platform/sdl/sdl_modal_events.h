// The events a modal loop of the SDL backend (a message box, a dialog, a menu) takes from SDL's
// queue on behalf of the engine while it runs, and hands back when it ends.
#pragma once

#include <SDL2/SDL.h>

#include <vector>

enum : size_t {
    // Events kept beyond those that replace an earlier one of their kind; the rest are dropped
    // (releases, closes and the quit request are always kept: they replace earlier ones, so
    // they stay few).
    KEPT_EVENTS_MAX = 256,
};

// Keeps e in kept for the engine. What the engine needs of a long modal loop is the latest state
// and every release: a newer event of the same kind (the same window and kind of window change,
// the same key or button released, the pointer over the same window, the same joystick axis,
// hat, ball or button, and so on) replaces the older one and moves to the end, so the events
// kept stay bounded however long a box stays open. File drops are kept in full, within the
// bound; a drop beyond it is dropped with its file name or text freed.
void SdlKeepEventForEngine(std::vector<SDL_Event>& kept, const SDL_Event& e);

// A modal loop's wait for its next event: true with *e, false when timeout_ms pass first. SDL's
// own wait is not used: it has the X server send a wake-up message to SDL's newest window, which
// during a modal loop is the loop's own, and a wake-up that crosses that window's destruction is
// an X error. This one sleeps on the X connection and looks at SDL's queue at least every
// MODAL_POLL_MS for events pushed from other threads. When an engine window is destroyed
// from outside or the X connection is lost, the loop gets an SDL_QUIT (once per loop), which
// ends it as a quit ends it; the engine is told by its next event pump.
enum : uint32_t { MODAL_POLL_MS = 10 };
bool SdlWaitModalEvent(SDL_Event* e, uint32_t timeout_ms);

// What a modal loop notes when it begins.
struct SdlModalStart {
    uint8_t held[256];   // the keys and buttons down then (SdlReadHeldKeys)
    uint32_t focus_id;   // the SDL id of the window that had the keyboard focus, 0 for none
};
void SdlBeginModalLoop(SdlModalStart* start);

// Ends a modal loop whose own windows are closed, so that the engine finds its input as the user
// left it:
// - owner, else the window that had the keyboard focus when the loop began, gets the focus back:
//   the loop's windows had it, and without a window manager nothing else would hand it back;
// - the kept events go back into SDL's queue in their order, less those of windows that are gone
//   and the focus changes of the engine's windows, which are stale by now;
// - each engine window is told whether it is active by where SDL has the keyboard focus once the
//   window system has answered;
// - the keys and buttons pressed during the loop and still down are the loop's: the engine reads
//   them as up until they are released.
void SdlEndModalLoop(const SdlModalStart& start, std::vector<SDL_Event>& kept, SDL_Window* owner);

// For a modal loop that a key press ended, called while its windows are still open: waits until
// that key is up (at most MODAL_AWAIT_RELEASE_MS), dropping key presses and text and handing every
// other event to route, the loop's own handling. SDL forgets the keys held when the window that
// has the keyboard focus goes, so the key's auto-repeat would otherwise reach the engine as a new
// press once the loop's windows are closed. A key still down when the wait ends stays the loop's
// until it is released, however long it is held: its presses (the auto-repeat, however SDL names
// it) are dropped before they reach anyone, and the engine's snapshot reads it as up.
enum : uint32_t { MODAL_AWAIT_RELEASE_MS = 5000 };
void SdlAwaitKeyRelease(SDL_Scancode key, void (*route)(const SDL_Event& e, void* context), void* context);

// A key a modal loop's wait left held (above): true while it stays the loop's. Asking notes a
// release that came in the meantime.
bool SdlKeyHeldForModal(SDL_Scancode key);
