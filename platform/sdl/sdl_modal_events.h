// The events a modal loop of the SDL backend (a message box, a dialog, a menu) takes from SDL's
// queue on behalf of the engine while it runs, and hands back when it ends.
#pragma once

#include <SDL2/SDL.h>

#include <vector>

enum : size_t {
    // Events kept beyond those that replace an earlier one of their kind; the rest are dropped
    // (releases, closes and the quit request are always kept: they replace earlier ones, so
    // they stay few).
    SDL_KEPT_EVENTS_MAX = 256,
};

// Keeps e in kept for the engine. What the engine needs of a long modal loop is the latest state
// and every release: a newer event of the same kind (the same window and kind of window change,
// the same key or button released, the pointer over the same window, the same joystick axis,
// hat, ball or button, and so on) replaces the older one and moves to the end, so the events
// kept stay bounded however long a box stays open. File drops are kept in full, within the
// bound; a drop beyond it is dropped with its file name or text freed.
void SdlKeepEventForEngine(std::vector<SDL_Event>& kept, const SDL_Event& e);
