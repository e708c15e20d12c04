// The events modal loops keep for the engine: newer events replace older ones of their kind, so
// a box left open while a joystick, the window manager or the pointer keeps sending does not
// gather events without end. The wait for the key that ended a loop to come up, and the keys that
// stay a loop's until they are released.
#include "platform/sdl/sdl_modal_events.h"

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>

#include "platform/sdl/sdl_internal.h"

namespace {

// Window changes that stand for one state: the newer of a pair replaces the older.
int32_t WindowChangeKind(uint8_t event) {
    switch (event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_HIDDEN: return SDL_WINDOWEVENT_SHOWN;
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED: return SDL_WINDOWEVENT_MINIMIZED;
    case SDL_WINDOWEVENT_ENTER:
    case SDL_WINDOWEVENT_LEAVE: return SDL_WINDOWEVENT_ENTER;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST: return SDL_WINDOWEVENT_FOCUS_GAINED;
    default: return event;
    }
}

// A drop carries files: every one of them is the user's.
bool IsDrop(uint32_t type) { return type >= SDL_DROPFILE && type <= SDL_DROPCOMPLETE; }

// The newer event b stands for the older event a.
bool Replaces(const SDL_Event& a, const SDL_Event& b) {
    if (a.type != b.type || IsDrop(b.type)) return false;
    switch (b.type) {
    case SDL_WINDOWEVENT:
        return a.window.windowID == b.window.windowID &&
               WindowChangeKind(a.window.event) == WindowChangeKind(b.window.event);
    case SDL_KEYDOWN:
    case SDL_KEYUP: return a.key.windowID == b.key.windowID && a.key.keysym.scancode == b.key.keysym.scancode;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return a.button.windowID == b.button.windowID && a.button.button == b.button.button;
    case SDL_MOUSEMOTION: return a.motion.windowID == b.motion.windowID;
    case SDL_MOUSEWHEEL: return a.wheel.windowID == b.wheel.windowID;
    case SDL_JOYAXISMOTION: return a.jaxis.which == b.jaxis.which && a.jaxis.axis == b.jaxis.axis;
    case SDL_JOYBALLMOTION: return a.jball.which == b.jball.which && a.jball.ball == b.jball.ball;
    case SDL_JOYHATMOTION: return a.jhat.which == b.jhat.which && a.jhat.hat == b.jhat.hat;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP: return a.jbutton.which == b.jbutton.which && a.jbutton.button == b.jbutton.button;
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED: return a.jdevice.which == b.jdevice.which;
    case SDL_CONTROLLERAXISMOTION: return a.caxis.which == b.caxis.which && a.caxis.axis == b.caxis.axis;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: return a.cbutton.which == b.cbutton.which && a.cbutton.button == b.cbutton.button;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEREMAPPED: return a.cdevice.which == b.cdevice.which;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: return a.tfinger.touchId == b.tfinger.touchId && a.tfinger.fingerId == b.tfinger.fingerId;
    default: return true;  // one of each other kind: the latest
    }
}

// Kept even beyond the bound: the engine must see every release, window close and quit.
bool AlwaysKept(const SDL_Event& e) {
    return e.type == SDL_QUIT || e.type == SDL_KEYUP || e.type == SDL_MOUSEBUTTONUP ||
           (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE);
}

}  // namespace

void SdlKeepEventForEngine(std::vector<SDL_Event>& kept, const SDL_Event& e) {
    auto older = std::find_if(kept.begin(), kept.end(), [&](const SDL_Event& a) { return Replaces(a, e); });
    if (older != kept.end()) {
        kept.erase(older);
    } else if (kept.size() >= KEPT_EVENTS_MAX && !AlwaysKept(e)) {
        // A dropped file's or text's name belongs to whoever takes its event off SDL's queue.
        if (IsDrop(e.type)) SDL_free(e.drop.file);
        return;
    }
    kept.push_back(e);
}

namespace {

// Gives the keyboard to the owner when it is on screen.
void FocusOwner(SDL_Window* owner) {
    if (owner == nullptr) return;
    const uint32_t flags = SDL_GetWindowFlags(owner);
    if ((flags & SDL_WINDOW_SHOWN) == 0 || (flags & SDL_WINDOW_MINIMIZED) != 0) return;
    SDL_SetWindowInputFocus(owner);
}

// Waits until the X server has carried out the requests made so far, so that the focus events
// they cause are in SDL's reach.
void SyncWithWindowSystem(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    XSync(info.info.x11.display, False);
}

bool IsEngineFocusChange(const SDL_Event& e) {
    return e.type == SDL_WINDOWEVENT && SdlHandleOfWindowId(e.window.windowID) != 0 &&
           (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED || e.window.event == SDL_WINDOWEVENT_FOCUS_LOST);
}

}  // namespace

namespace {

// The X keysym of the keys that can end a modal loop (Return, Enter, Escape, Tab, Backspace and
// the printable keys, which answer a box by its access letters); 0 for the others.
KeySym KeysymOfKey(SDL_Scancode key) {
    const SDL_Keycode sym = SDL_GetKeyFromScancode(key);
    switch (sym) {
    case SDLK_RETURN: return XK_Return;
    case SDLK_KP_ENTER: return XK_KP_Enter;
    case SDLK_ESCAPE: return XK_Escape;
    case SDLK_TAB: return XK_Tab;
    case SDLK_BACKSPACE: return XK_BackSpace;
    default: break;
    }
    // SDL's codes of the printable ASCII keys are their characters, as X's keysyms are.
    return sym >= 0x20 && sym <= 0x7E ? static_cast<KeySym>(sym) : 0;
}

// The X connection of the window that has the keyboard (else the pointer); null on other video
// drivers or when no window of SDL has either.
Display* X11Display() {
    SDL_Window* window = SDL_GetKeyboardFocus();
    if (window == nullptr) window = SDL_GetMouseFocus();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    return info.info.x11.display;
}

// Whether the key is down. SDL's own state forgets the keys held when the window that has the
// keyboard goes and misses a release that a window manager's grab takes, so the X server's
// keyboard says, where SDL's windows are on X and the key has a place there; else SDL's state.
bool KeyDown(SDL_Scancode key) {
    Display* display = X11Display();
    const KeySym sym = KeysymOfKey(key);
    const KeyCode code = display != nullptr && sym != 0 ? XKeysymToKeycode(display, sym) : 0;
    if (code == 0) return SDL_GetKeyboardState(nullptr)[key] != 0;
    char keys[32];
    XQueryKeymap(display, keys);
    return (keys[code / 8] & (1 << (code % 8))) != 0;
}

// The keys a modal loop's wait left held (SdlAwaitKeyRelease). Read by the event filter below,
// which runs on whichever thread puts an event into SDL's queue.
std::atomic<bool> held_for_modal[SDL_NUM_SCANCODES];

// SDL's event filter once a key has been held for a modal loop: the presses of the keys it holds
// are dropped before they reach any window's handling. A release event is let through, and the
// key is given back when it is up (SDL also sends releases of its own, for the keys held when a
// window loses the keyboard, while the key is still down).
int DropPressesOfHeldKeys(void*, SDL_Event* e) {
    if (e->type != SDL_KEYDOWN && e->type != SDL_KEYUP) return 1;
    const bool held = SdlKeyHeldForModal(e->key.keysym.scancode);
    return held && e->type == SDL_KEYDOWN ? 0 : 1;
}

void HoldForModal(SDL_Scancode key) {
    held_for_modal[key] = true;
    SDL_EventFilter filter = nullptr;
    void* data = nullptr;
    if (SDL_GetEventFilter(&filter, &data) == SDL_TRUE && filter == DropPressesOfHeldKeys) return;
    // Setting a filter empties SDL's queue: the events waiting in it are put back in their order.
    const int waiting = SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    std::vector<SDL_Event> events(waiting > 0 ? static_cast<size_t>(waiting) : 0);
    const int taken = events.empty() ? 0 : SDL_PeepEvents(events.data(), waiting, SDL_GETEVENT, SDL_FIRSTEVENT,
                                                          SDL_LASTEVENT);
    SDL_SetEventFilter(DropPressesOfHeldKeys, nullptr);
    if (taken > 0) SDL_PeepEvents(events.data(), taken, SDL_ADDEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
}

}  // namespace

bool SdlKeyHeldForModal(SDL_Scancode key) {
    if (key <= SDL_SCANCODE_UNKNOWN || key >= SDL_NUM_SCANCODES || !held_for_modal[key]) return false;
    if (KeyDown(key)) return true;
    held_for_modal[key] = false;
    return false;
}

void SdlAwaitKeyRelease(SDL_Scancode key, void (*route)(const SDL_Event& e, void* context), void* context) {
    if (key <= SDL_SCANCODE_UNKNOWN || key >= SDL_NUM_SCANCODES) return;
    // Bounded, so that a key held on and on (or stuck) does not hold the loop's windows open;
    // beyond the bound the key stays the loop's until it is up.
    const uint32_t began = SDL_GetTicks();
    while (KeyDown(key)) {
        if (SDL_GetTicks() - began >= MODAL_AWAIT_RELEASE_MS) {
            HoldForModal(key);
            return;
        }
        SDL_Event e;
        if (!SdlWaitModalEvent(&e, 50)) continue;
        if (e.type == SDL_KEYDOWN || e.type == SDL_TEXTINPUT || e.type == SDL_TEXTEDITING) continue;
        route(e, context);
    }
}

bool SdlWaitModalEvent(SDL_Event* e, uint32_t timeout_ms) {
    const uint32_t began = SDL_GetTicks();
    for (;;) {
        if (SdlX11EngineWindowGone()) {
            *e = SDL_Event{};
            e->type = SDL_QUIT;
            e->quit.timestamp = SDL_GetTicks();
            return true;
        }
        if (SDL_PollEvent(e)) return true;
        const uint32_t spent = SDL_GetTicks() - began;
        if (spent >= timeout_ms) return false;
        SdlX11WaitForInput(std::min<uint32_t>(timeout_ms - spent, MODAL_POLL_MS));
    }
}

void SdlBeginModalLoop(SdlModalStart* start) {
    SdlX11NewModalLoop();
    SdlReadHeldKeys(start->held);
    SDL_Window* focus = SDL_GetKeyboardFocus();
    start->focus_id = focus != nullptr ? SDL_GetWindowID(focus) : 0;
}

void SdlEndModalLoop(const SdlModalStart& start, std::vector<SDL_Event>& kept, SDL_Window* owner) {
    if (SdlX11ConnectionLost()) {
        // Nothing to give back to windows that are gone; the quit goes on to the engine.
        for (SDL_Event& e : kept) SDL_PushEvent(&e);
        return;
    }
    if (owner == nullptr && start.focus_id != 0) owner = SDL_GetWindowFromID(start.focus_id);
    FocusOwner(owner);
    SyncWithWindowSystem(owner != nullptr ? owner : SDL_GetKeyboardFocus());
    SDL_PumpEvents();
    SDL_FilterEvents(
        [](void*, SDL_Event* e) { return e->type == SDL_WINDOWEVENT && SDL_GetWindowFromID(e->window.windowID) == nullptr ? 0 : 1; },
        nullptr);
    kept.erase(std::remove_if(kept.begin(), kept.end(), IsEngineFocusChange), kept.end());
    for (SDL_Event& e : kept) SDL_PushEvent(&e);
    SdlPostKeyboardFocus();
    SdlTakeKeysPressedDuringModal(start.held);
}
