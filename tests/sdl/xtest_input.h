// Real pointer and key events through the XTest extension, for the SDL tests that need input as
// a user gives it (an X server only; Ready() is false elsewhere).
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <thread>

// A window's inside on the screen.
struct ScreenRect {
    int x, y, w, h;
};

class XTestInput {
public:
    XTestInput() {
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

    bool Ready() const { return button_ != nullptr && motion_ != nullptr && key_ != nullptr; }
    Display* display() const { return display_; }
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
    // Waits up to two seconds until an engine menu (an override-redirect window) covers the
    // point; false when none came. SDL takes a click that comes within a few milliseconds of a
    // window's focus for the click that focused it and drops it: the user looks for a moment.
    bool WaitForMenuAt(int x, int y) {
        for (int i = 0; i < 200; i++) {
            if (MenuAt(x, y)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // The topmost mapped window at the point is an override-redirect one (an engine menu).
    bool MenuAt(int x, int y) {
        // A window may go between the listing and the question about it: that error is no fault.
        XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        const bool found = TopmostIsMenu(x, y);
        XSync(display_, False);
        XSetErrorHandler(previous);
        return found;
    }

    // Where a viewable window with the title shows (its inside, without a window manager's
    // frame); false when none does.
    bool WindowNamed(const char* title, ScreenRect* at) {
        XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        const bool found = FindNamed(DefaultRootWindow(display_), title, at);
        XSync(display_, False);
        XSetErrorHandler(previous);
        return found;
    }
    // Waits up to five seconds until a window with the title shows and stays in one place (a
    // window manager may move it after it is mapped), then a moment as the user looks; false
    // when none came.
    bool WaitForWindowNamed(const char* title, ScreenRect* at) {
        ScreenRect last{-1, -1, 0, 0};
        for (int i = 0; i < 500; i++) {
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
    bool FindNamed(Window w, const char* title, ScreenRect* at) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(display_, w, &a) || a.map_state != IsViewable) return false;
        char* name = nullptr;
        const bool match = XFetchName(display_, w, &name) && name != nullptr && std::strcmp(name, title) == 0;
        if (name != nullptr) XFree(name);
        Window child = 0;
        if (match && XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &at->x, &at->y, &child)) {
            at->w = a.width;
            at->h = a.height;
            return true;
        }
        Window r, p;
        Window* children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(display_, w, &r, &p, &children, &n)) return false;
        bool found = false;
        for (unsigned i = 0; i < n && !found; i++) found = FindNamed(children[i], title, at);
        if (children != nullptr) XFree(children);
        return found;
    }
    bool TopmostIsMenu(int x, int y) {
        Window root = DefaultRootWindow(display_), r, p;
        Window* children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(display_, root, &r, &p, &children, &n)) return false;
        bool found = false;
        for (unsigned i = n; i-- > 0;) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(display_, children[i], &a) || a.map_state != IsViewable) continue;
            if (x < a.x || y < a.y || x >= a.x + a.width || y >= a.y + a.height) continue;
            found = a.override_redirect;
            break;
        }
        if (children != nullptr) XFree(children);
        return found;
    }
    using FakeButton = int (*)(Display*, unsigned, int, unsigned long);
    using FakeMotion = int (*)(Display*, int, int, int, unsigned long);
    using FakeKey = int (*)(Display*, unsigned, int, unsigned long);
    void Sync(int) { XSync(display_, False); }
    void* lib_ = nullptr;
    Display* display_ = nullptr;
    FakeButton button_ = nullptr;
    FakeMotion motion_ = nullptr;
    FakeKey key_ = nullptr;
};
