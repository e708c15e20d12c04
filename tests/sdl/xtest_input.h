// Real pointer and key events through the XTest extension, for the SDL tests that need input as
// a user gives it (an X server only; Ready() is false elsewhere), and what the screen shows
// (which windows are where), asked through a connection of the test's own.
//
// Windows come and go while a test looks (menus close, boxes are answered): a question about a
// window that went between the listing and the question is no fault. The questions go through
// XCB, whose errors come back with each answer; the process-wide Xlib error handler, which the
// engine in the same process owns, is never touched.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// A window's inside on the screen.
struct ScreenRect {
    int x, y, w, h;
};

// Tests with real input skip where XTest is missing, except in the X runs of tools/test, which
// set KR_EXPECT_XTEST: there a missing XTest library fails them.
#define SKIP_OR_FAIL_WITHOUT_XTEST(ready, what)                                            \
    if (!(ready)) {                                                                         \
        if (std::getenv("KR_EXPECT_XTEST") != nullptr) FAIL() << (what) << " (KR_EXPECT_XTEST is set)"; \
        GTEST_SKIP() << (what);                                                             \
    }

// The windows on the X server, asked about on an XCB connection of their own.
class XWindowList {
public:
    XWindowList() {
        int screen = 0;
        c_ = xcb_connect(nullptr, &screen);
        if (xcb_connection_has_error(c_)) return;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
        for (; it.rem > 0 && screen > 0; screen--) xcb_screen_next(&it);
        if (it.rem > 0) root_ = it.data->root;
    }
    ~XWindowList() { xcb_disconnect(c_); }
    XWindowList(const XWindowList&) = delete;
    XWindowList& operator=(const XWindowList&) = delete;

    bool Ready() const { return root_ != 0; }
    xcb_window_t root() const { return root_; }

    // The root's children, bottom first; empty when the question failed.
    std::vector<xcb_window_t> Children(xcb_window_t w) {
        std::vector<xcb_window_t> out;
        xcb_generic_error_t* error = nullptr;
        xcb_query_tree_reply_t* r = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), &error);
        free(error);
        if (r == nullptr) return out;
        const xcb_window_t* children = xcb_query_tree_children(r);
        out.assign(children, children + xcb_query_tree_children_length(r));
        free(r);
        return out;
    }
    // A viewable window's place on the screen and whether it is override-redirect; false when it
    // is not viewable or is gone.
    bool Viewable(xcb_window_t w, ScreenRect* at, bool* override_redirect) {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
        if (a == nullptr) return false;
        const bool viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
        if (override_redirect != nullptr) *override_redirect = a->override_redirect != 0;
        free(a);
        if (!viewable) return false;
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
        if (g == nullptr) return false;
        xcb_translate_coordinates_reply_t* t =
            xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root_, 0, 0), nullptr);
        const bool placed = t != nullptr;
        if (placed) *at = ScreenRect{t->dst_x, t->dst_y, g->width, g->height};
        free(g);
        free(t);
        return placed;
    }
    // A property's bytes ("" when it is missing or the window is gone).
    std::string Property(xcb_window_t w, xcb_atom_t property) {
        xcb_get_property_reply_t* r =
            xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
        if (r == nullptr) return "";
        const char* value = static_cast<const char*>(xcb_get_property_value(r));
        std::string out(value, value + xcb_get_property_value_length(r));
        free(r);
        return out;
    }
    xcb_atom_t Atom(const char* name) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, strlen(name), name), nullptr);
        const xcb_atom_t atom = r != nullptr ? r->atom : 0;
        free(r);
        return atom;
    }

    // The topmost viewable window at the point is an override-redirect one (an engine menu).
    bool MenuAt(int x, int y) {
        const std::vector<xcb_window_t> top = Children(root_);
        for (size_t i = top.size(); i-- > 0;) {
            ScreenRect r{};
            bool override_redirect = false;
            if (!Viewable(top[i], &r, &override_redirect)) continue;
            if (x < r.x || y < r.y || x >= r.x + r.w || y >= r.y + r.h) continue;
            return override_redirect;
        }
        return false;
    }
    // The first viewable window, at any depth, whose WM_NAME is title.
    bool Named(const char* title, ScreenRect* at) { return Find(root_, [&](xcb_window_t w) {
        return Property(w, XCB_ATOM_WM_NAME) == title; }, at, nullptr); }
    // A viewable window whose _NET_WM_PID is pid (a program's own window, below any frame).
    bool OfProcess(uint32_t pid, xcb_window_t* window, ScreenRect* at) {
        const xcb_atom_t pid_atom = Atom("_NET_WM_PID");
        return pid_atom != 0 && Find(root_, [&](xcb_window_t w) { return ProcessOf(w, pid_atom) == pid; }, at, window);
    }
    // A viewable override-redirect window (a menu) of the program with the process id pid.
    bool MenuOfProcess(uint32_t pid) {
        const xcb_atom_t pid_atom = Atom("_NET_WM_PID");
        for (xcb_window_t w : Children(root_)) {
            ScreenRect r{};
            bool override_redirect = false;
            if (!Viewable(w, &r, &override_redirect) || !override_redirect) continue;
            if (ProcessOf(w, pid_atom) == pid) return true;
        }
        return false;
    }
    void Destroy(xcb_window_t w) {
        xcb_destroy_window(c_, w);
        xcb_flush(c_);
    }
    // Ends the connection of the program that made w, as xkill does.
    void KillClientOf(xcb_window_t w) {
        xcb_kill_client(c_, w);
        xcb_flush(c_);
    }

private:
    // The window's _NET_WM_PID, 0 when it has none.
    uint32_t ProcessOf(xcb_window_t w, xcb_atom_t pid_atom) {
        const std::string v = Property(w, pid_atom);
        uint32_t pid = 0;
        if (v.size() == 4) memcpy(&pid, v.data(), 4);
        return pid;
    }
    template <typename Match>
    bool Find(xcb_window_t w, const Match& match, ScreenRect* at, xcb_window_t* found) {
        ScreenRect r{};
        if (w != root_ && !Viewable(w, &r, nullptr)) return false;
        if (w != root_ && match(w)) {
            if (at != nullptr) *at = r;
            if (found != nullptr) *found = w;
            return true;
        }
        for (xcb_window_t child : Children(w)) {
            if (Find(child, match, at, found)) return true;
        }
        return false;
    }
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
};

// Xvfb starts itself anew when its last client leaves, and refuses connections meanwhile: one
// connection kept for the test program's life keeps it as it is between the tests. Nothing where
// no X server is named.
inline void KeepXServerForTheProgram() { static XWindowList server_keeper; }

class XTestInput {
public:
    XTestInput() {
        KeepXServerForTheProgram();
        lib_ = dlopen("libXtst.so.6", RTLD_NOW);
        display_ = XOpenDisplay(nullptr);
        if (lib_ == nullptr || display_ == nullptr) return;
        button_ = reinterpret_cast<FakeButton>(dlsym(lib_, "XTestFakeButtonEvent"));
        motion_ = reinterpret_cast<FakeMotion>(dlsym(lib_, "XTestFakeMotionEvent"));
        key_ = reinterpret_cast<FakeKey>(dlsym(lib_, "XTestFakeKeyEvent"));
    }
    ~XTestInput() {
        if (display_ != nullptr) XCloseDisplay(display_);
        if (lib_ != nullptr) dlclose(lib_);
    }
    XTestInput(const XTestInput&) = delete;
    XTestInput& operator=(const XTestInput&) = delete;

    bool Ready() const { return button_ != nullptr && motion_ != nullptr && key_ != nullptr && windows_.Ready(); }
    Display* display() const { return display_; }
    XWindowList& windows() { return windows_; }
    void Move(int x, int y) { Sync(motion_(display_, -1, x, y, 0)); }
    void Button(unsigned button, bool down) { Sync(button_(display_, button, down, 0)); }
    void Click(int x, int y, unsigned button = 1) {
        Move(x, y);
        Button(button, true);
        Button(button, false);
    }
    void KeyDown(KeySym sym, bool down) { Sync(key_(display_, XKeysymToKeycode(display_, sym), down, 0)); }
    void Key(KeySym sym) {
        KeyDown(sym, true);
        KeyDown(sym, false);
    }
    // Waits up to five seconds until an engine menu (an override-redirect window) covers the
    // point; false when none came. SDL takes a click that comes within a few milliseconds of a
    // window's focus for the click that focused it and drops it: the user looks for a moment.
    bool WaitForMenuAt(int x, int y) {
        for (int i = 0; i < 500; i++) {
            if (MenuAt(x, y)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // The topmost mapped window at the point is an override-redirect one (an engine menu).
    bool MenuAt(int x, int y) { return windows_.MenuAt(x, y); }
    // Where a viewable window with the title shows (its inside, without a window manager's
    // frame); false when none does.
    bool WindowNamed(const char* title, ScreenRect* at) { return windows_.Named(title, at); }
    // Waits up to ten seconds until a window with the title shows and stays in one place (a
    // window manager may move it after it is mapped), then a moment as the user looks; false
    // when none came.
    bool WaitForWindowNamed(const char* title, ScreenRect* at) {
        ScreenRect last{-1, -1, 0, 0};
        for (int i = 0; i < 1000; i++) {
            ScreenRect now{};
            if (WindowNamed(title, &now)) {
                if (now.x == last.x && now.y == last.y && now.w == last.w && now.h == last.h) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    *at = now;
                    return true;
                }
                last = now;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    using FakeButton = int (*)(Display*, unsigned, int, unsigned long);
    using FakeMotion = int (*)(Display*, int, int, int, unsigned long);
    using FakeKey = int (*)(Display*, unsigned, int, unsigned long);
    void Sync(int) { XSync(display_, False); }
    void* lib_ = nullptr;
    Display* display_ = nullptr;
    FakeButton button_ = nullptr;
    FakeMotion motion_ = nullptr;
    FakeKey key_ = nullptr;
    XWindowList windows_;
};
