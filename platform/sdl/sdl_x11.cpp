// The SDL backend and the X server, where SDL leaves the engine on its own: the engine's X error
// handlers for the whole life of the video system, and the watch on the engine's windows for a
// window that another program destroys.
//
// Xlib's own handlers end the process at once (exit from whatever thread read the error), with
// the engine's threads still running, the saves in flight and the instance lock held. Here:
// - an error about a window or drawable that no longer exists (one destroyed from outside, or a
//   request that crossed its destruction) is reported on stderr and ignored; every other error
//   goes to the handler that stood before (SDL's, which hands it on to Xlib's);
// - a lost connection is noticed on its socket between SDL's calls where it can be: the engine's
//   windows are then gone, no call of SDL's touches a window any more, and the engine ends as a
//   quit does through its event pump. Met by Xlib inside a call of SDL's on the main thread, it
//   ends the engine right there (SdlSetConnectionLostEnd): Xlib's connection takes no further
//   request and SDL could wait for ever for an answer, so nothing may return into that call;
//   elsewhere Xlib is told not to exit, and the connection drops every request;
// - a window destroyed from outside is seen through a connection of our own that watches the
//   engine's windows for their destruction (SDL does not tell of it).
// Everything here but the error handlers runs on the main thread.
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <poll.h>
#include <sys/socket.h>

#include <SDL2/SDL_syswm.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string_view>
#include <vector>

#include "platform/main_thread.h"
#include "platform/sdl/sdl_internal.h"
#include "platform/sdl/sdl_platform.h"

// The output buffer of a connection (StayAfterIOError); its min and max macros are not ours.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace {

// GLX's errors about drawables that are gone, as offsets from the extension's first error.
enum : int { GLX_BAD_DRAWABLE = 2, GLX_BAD_CURRENT_WINDOW = 5, GLX_BAD_CURRENT_DRAWABLE = 11, GLX_BAD_WINDOW = 12 };
// Ignored errors reported on stderr; the rest of a burst (SDL keeps drawing into a window that
// went until the engine has ended) is counted only.
enum : int { REPORTED_ERRORS_MAX = 8 };

XErrorHandler previous_error_handler = nullptr;
XIOErrorHandler previous_io_handler = nullptr;
bool handlers_installed = false;
std::atomic<int> glx_first_error{-1};     // GLX's first error code on SDL's connection, -1 unknown
std::atomic<Display*> sdl_display{nullptr};  // SDL's connection, known from its first window
std::atomic<Display*> watch_display{nullptr};
std::atomic<Display*> probe_display{nullptr};  // asks whether another program's window lives
std::atomic<bool> connection_lost{false};
std::atomic<int> reported_errors{0};
void (*lost_end)() = nullptr;  // the engine's end without the window system (main thread)

std::map<Window, uint32_t> watched;  // engine window handles by X window id
std::vector<uint32_t> gone;          // destroyed from outside: the engine is still to be told
std::map<uint32_t, Window> destroyed_outside;  // their X windows, by handle, until SDL lets go
bool modal_told = false;            // the modal loops were told that the engine ends

bool IsGoneDrawableError(const XErrorEvent* e) {
    if (e->error_code == BadWindow || e->error_code == BadDrawable) return true;
    const int glx = glx_first_error.load();
    if (glx < 0 || e->error_code < glx) return false;
    const int offset = e->error_code - glx;
    return offset == GLX_BAD_DRAWABLE || offset == GLX_BAD_CURRENT_WINDOW || offset == GLX_BAD_CURRENT_DRAWABLE ||
           offset == GLX_BAD_WINDOW;
}

// No Xlib call here: the display may be locked by the thread that read the error.
int EngineXError(Display* display, XErrorEvent* e) {
    // The watch and probe connections ask about windows that may be gone: their errors are
    // expected.
    if (display == watch_display.load() || display == probe_display.load()) return 0;
    if (!IsGoneDrawableError(e)) return previous_error_handler != nullptr ? previous_error_handler(display, e) : 0;
    const int n = reported_errors.fetch_add(1);
    if (n < REPORTED_ERRORS_MAX) {
        std::fprintf(stderr, "krengine: X error %d on request %d.%d for 0x%lx ignored: the window is gone\n",
                     e->error_code, e->request_code, e->minor_code, static_cast<unsigned long>(e->resourceid));
    } else if (n == REPORTED_ERRORS_MAX) {
        std::fprintf(stderr, "krengine: further X errors about windows that are gone are ignored\n");
    }
    return 0;
}

// Called by Xlib for any connection that breaks; the exit handler below then returns instead of
// ending the process, and the connection answers nothing from here on.
int EngineXIOError(Display* display) {
    if (display != sdl_display.load() && display != watch_display.load()) return 0;
    if (!connection_lost.exchange(true)) std::fprintf(stderr, "krengine: the connection to the X server is lost\n");
    // Met inside a call of SDL's: the engine ends from here. The watch connection is only read
    // between SDL's calls, where the event pump tells the engine.
    if (display == sdl_display.load() && lost_end != nullptr && IsMainThread()) lost_end();
    return 0;
}

// Xlib leaves a broken connection with an output buffer that takes no request, so that the next
// request of SDL's would write through a null pointer. The buffer is given back its size: what is
// put into it is dropped by the broken connection's flush, and every question gets no answer, so
// the SDL calls made until the engine has ended come back without effect.
void StayAfterIOError(Display* display, void* buffer_size) {
    display->bufptr = display->buffer;
    display->bufmax = display->buffer + reinterpret_cast<uintptr_t>(buffer_size);
}

void ArmConnection(Display* display) {
    const uintptr_t buffer_size = static_cast<uintptr_t>(display->bufmax - display->buffer);
    XSetIOErrorExitHandler(display, StayAfterIOError, reinterpret_cast<void*>(buffer_size));
}

Display* DisplayOf(SDL_Window* window, Window* xid) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    *xid = info.info.x11.window;
    return info.info.x11.display;
}

// SDL's connection, once: its errors and its end are the engine's from now on.
void AdoptSdlConnection(Display* display) {
    if (sdl_display.load() != nullptr) return;
    sdl_display = display;
    ArmConnection(display);
    int opcode = 0, event = 0, error = 0;
    if (XQueryExtension(display, "GLX", &opcode, &event, &error)) glx_first_error = error;
    Display* watch = XOpenDisplay(DisplayString(display));
    if (watch != nullptr) {
        ArmConnection(watch);
        watch_display = watch;
    }
}

void Watch(uint32_t handle, Window xid) {
    Display* watch = watch_display.load();
    if (watch == nullptr) return;
    watched[xid] = handle;
    XSelectInput(watch, xid, StructureNotifyMask);
    XFlush(watch);
}

// Notices an end of SDL's connection by its socket, before any call of SDL's meets it: Xlib
// would learn of it inside a call that may then wait for ever for an event that never comes.
void CheckSdlConnection() {
    Display* display = sdl_display.load();
    if (display == nullptr || connection_lost) return;
    pollfd fd = {ConnectionNumber(display), POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0) return;
    char byte = 0;
    const bool closed = (fd.revents & (POLLHUP | POLLERR)) != 0 ||
                        ((fd.revents & POLLIN) != 0 && recv(fd.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0);
    if (closed && !connection_lost.exchange(true)) {
        std::fprintf(stderr, "krengine: the connection to the X server is lost\n");
    }
}

// Takes the watch connection's events: each destruction of a watched window marks it gone.
void ReadWatch() {
    CheckSdlConnection();
    Display* watch = watch_display.load();
    if (watch == nullptr || connection_lost) return;
    while (!connection_lost && XPending(watch) > 0) {
        XEvent e;
        XNextEvent(watch, &e);
        if (e.type != DestroyNotify) continue;
        auto it = watched.find(e.xdestroywindow.window);
        if (it == watched.end()) continue;
        const uint32_t handle = it->second;
        watched.erase(it);
        // SDL makes a window's X window anew when the window takes up OpenGL (a renderer): the
        // engine window lives on in the new one.
        const SdlWindow* w = SdlFindWindow(handle);
        Window now = 0;
        if (w != nullptr && DisplayOf(w->window, &now) != nullptr && now != e.xdestroywindow.window) {
            Watch(handle, now);
            continue;
        }
        gone.push_back(handle);
        destroyed_outside[handle] = e.xdestroywindow.window;
    }
}

bool AnyGone() { return connection_lost ? !watched.empty() : !gone.empty(); }

// Before the video system starts or after it ended: SDL's connection and ours are no more.
void ForgetConnections() {
    watched.clear();
    gone.clear();
    destroyed_outside.clear();
    modal_told = false;
    if (Display* watch = watch_display.exchange(nullptr)) {
        if (!connection_lost) XCloseDisplay(watch);  // a broken one is left to the process's end
    }
    sdl_display = nullptr;
    glx_first_error = -1;
    connection_lost = false;
    reported_errors = 0;
}

}  // namespace

void SdlSetConnectionLostEnd(void (*end)()) { lost_end = end; }

void SdlX11Start() {
    ForgetConnections();
    if (std::string_view(SDL_GetCurrentVideoDriver()) != "x11") return;
    // After SDL's video start: SDL puts in a handler of its own there, which ours hands on to.
    // A video system started again finds ours replaced by what stood before SDL.
    if (XErrorHandler before = XSetErrorHandler(EngineXError); before != EngineXError) previous_error_handler = before;
    if (XIOErrorHandler before = XSetIOErrorHandler(EngineXIOError); before != EngineXIOError) previous_io_handler = before;
    handlers_installed = true;
}

void SdlX11Stop() {
    ForgetConnections();
    if (!handlers_installed) return;
    handlers_installed = false;
    // Only our own are taken out: what another put in after them stays.
    if (XErrorHandler current = XSetErrorHandler(previous_error_handler); current != EngineXError) {
        XSetErrorHandler(current);
    }
    if (XIOErrorHandler current = XSetIOErrorHandler(previous_io_handler); current != EngineXIOError) {
        XSetIOErrorHandler(current);
    }
}

void SdlX11Drain() {
    if (connection_lost) return;
    // SDL puts back the handler from before it first thing in its end: the answers to requests
    // about windows that are gone (the last destroy of one, the watch's letting go of it) are
    // taken here, while ours is in.
    if (Display* display = sdl_display.load()) XSync(display, False);
    if (Display* watch = watch_display.exchange(nullptr)) {
        XSync(watch, False);
        XCloseDisplay(watch);
    }
}

void SdlX11NewModalLoop() { modal_told = false; }

void SdlX11WatchWindow(uint32_t handle, SDL_Window* window) {
    Window xid = 0;
    Display* display = DisplayOf(window, &xid);
    if (display == nullptr || connection_lost) return;
    AdoptSdlConnection(display);
    Watch(handle, xid);
}

void SdlX11ForgetWindow(uint32_t handle) {
    for (auto it = watched.begin(); it != watched.end(); ++it) {
        if (it->second != handle) continue;
        if (Display* watch = watch_display.load(); watch != nullptr && !connection_lost) {
            XSelectInput(watch, it->first, NoEventMask);
            XFlush(watch);
        }
        watched.erase(it);
        return;
    }
}

std::vector<uint32_t> SdlX11TakeGoneWindows() {
    ReadWatch();
    // Told once: a lost connection marks every window gone only the first time it is read.
    if (connection_lost) {
        for (const auto& entry : watched) gone.push_back(entry.second);
        watched.clear();
    }
    std::vector<uint32_t> taken;
    taken.swap(gone);
    return taken;
}

bool SdlX11EngineWindowGone() {
    ReadWatch();
    if (modal_told || !AnyGone()) return false;
    modal_told = true;
    return true;
}

bool SdlX11ConnectionLost() {
    CheckSdlConnection();
    return connection_lost;
}

void SdlX11BeforeDestroying(uint32_t handle) {
    auto it = destroyed_outside.find(handle);
    if (it == destroyed_outside.end()) return;
    const Window xid = it->second;
    destroyed_outside.erase(it);
    // SDL hides a window before destroying it and waits for the X server to tell of the
    // unmapping, which a window already destroyed never brings: the news is put in its way.
    Display* display = sdl_display.load();
    if (display == nullptr || connection_lost) return;
    XEvent unmapped{};
    unmapped.xunmap.type = UnmapNotify;
    unmapped.xunmap.display = display;
    unmapped.xunmap.event = xid;
    unmapped.xunmap.window = xid;
    XPutBackEvent(display, &unmapped);
}

void SdlDestroyModalWindow(SDL_Window* window) {
    // SDL waits for the X server to tell it that the window is unmapped: on a lost connection it
    // would wait for ever. The process is ending: the window goes with it.
    if (!SdlX11ConnectionLost()) SDL_DestroyWindow(window);
}

void SdlX11WaitForInput(uint32_t ms) {
    Display* display = sdl_display.load();
    if (display == nullptr || connection_lost) {
        SDL_Delay(1);  // no connection to sleep on: SDL's own wait without one steps by 1 ms
        return;
    }
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {-1, POLLIN, 0}};
    if (Display* watch = watch_display.load()) fds[1].fd = ConnectionNumber(watch);
    poll(fds, fds[1].fd >= 0 ? 2 : 1, static_cast<int>(ms));
}

bool SdlX11WindowExists(uint64_t id) {
    // Without our handler (no X video system) a bad id would end the process.
    if (id == 0 || id > 0xFFFFFFFFull || !handlers_installed) return false;
    Display* probe = XOpenDisplay(nullptr);  // the display SDL uses: both follow $DISPLAY
    if (probe == nullptr) return false;
    ArmConnection(probe);
    probe_display = probe;
    XWindowAttributes attributes;
    const Status ok = XGetWindowAttributes(probe, static_cast<Window>(id), &attributes);
    XSync(probe, False);
    probe_display = nullptr;
    XCloseDisplay(probe);
    return ok != 0;
}
