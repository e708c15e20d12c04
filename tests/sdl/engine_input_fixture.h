// The engine's own steps with real X input (XTest) on an X server, with or without a window
// manager, for the tests of what a script reads around the SDL backend's modal loops (menus,
// boxes): the frames run on the test's thread (the event pump with the window procedure, the
// input snapshot, the frame's input step, then the test's "script"), while the user acts on
// another thread, since a modal loop blocks the thread that opens it. The test reads what a
// script reads: the key values, the mouse position system variables.
#pragma once

#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "host/input.h"
#include "platform/fonts.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_platform.h"
#include "script/system_variables.h"
#include "tests/menus/menus_fixture.h"
#include "tests/sdl/sdl_test_env.h"
#include "tests/sdl/xtest_input.h"

enum : int32_t {
    SYS_KEY_VALUE = 122,  // system variables: a key's value (element = key number)
    SYS_MOUSE_X = 111,    // the mouse position in the main window
    SYS_MOUSE_Y = 116,
    VK_RETURN_KEY = 13,
    VK_ESCAPE_KEY = 27,
};

inline void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class SdlEngineInputTest : public MenuTest {
protected:
    static void SetUpTestSuite() {
        UseOffscreenSdlForTests();
        UseProjectFontsForTests();
    }
    SdlEngineInputTest() { backend_ = SdlPlatformOps(); }
    void TearDown() override {
        MenuTest::TearDown();
        ReleaseFontService();
    }

    // The fixture's window and the X server can take real input (checked after MenuTest::SetUp).
    bool CanTakeRealInput() {
        const char* driver = SdlVideoDriverName();
        return !HasFatalFailure() && main_->hwnd != 0 && driver != nullptr && std::string(driver) == "x11" &&
               input_.Ready();
    }
    // Shows the main window with the pointer on the desktop beside it, waits for the window
    // manager's placement to settle and notes where the client area is: the test is ready.
    void ShowForInput() {
        input_.Move(OUTSIDE_X, OUTSIDE_Y);
        ShowAndActivate();
        if (HasFatalFailure()) return;
        FramesFor(200);
        Locate();
        ready_ = true;
    }
    // Shows the window and waits until the engine has it as the active window (a window manager
    // may leave a new window without the focus until it is asked to raise it).
    void ShowAndActivate() {
        Platform->ShowWindow(main_->hwnd, 1);
        FramesUntil([&] { return main_->active == 1; });
        Platform->RaiseWindow(main_->hwnd);
        ASSERT_TRUE(FramesUntil([&] { return main_->active == 1; })) << "the shown window never became active";
    }
    void Locate() { ASSERT_EQ(Platform->GetClientRect(main_->hwnd, &client_), 0); }

    // One frame of the engine: the pump and the window procedure, the snapshot, the input step,
    // then the script (script_, which may run a modal loop), then the messages it caused.
    void Frame() {
        Deliver();
        PollInput();
        ProcessInput();
        if (watched_ > 0 && GetSystemInteger(SYS_KEY_VALUE, watched_) > 0) watched_seen_ = true;
        if (script_) script_();
        Deliver();
    }
    // Frames about every 10 ms until the condition holds (true) or three seconds pass (false).
    bool FramesUntil(const std::function<bool()>& condition) {
        for (int i = 0; i < 300; i++) {
            Frame();
            if (condition()) return true;
            SDL_Delay(10);
        }
        return false;
    }
    void FramesFor(int ms) {
        for (int i = 0; i < ms / 10; i++) {
            Frame();
            SDL_Delay(10);
        }
    }
    // Frames run while the user acts on another thread, then a few more. When the user leaves a
    // modal window open (open() is still true a second after: a fault), the key unstick is
    // pushed until it closes, so that the test goes on.
    void FramesWhile(const std::string& what, const std::function<void()>& user, const std::function<bool()>& open,
                     SDL_Keycode unstick) {
        std::atomic<bool> done{false};
        std::thread t([&] {
            user();
            for (int i = 0; i < 100 && open(); i++) Pause(10);  // the X server unmaps it
            for (int i = 0; i < 50 && open(); i++) {
                if (i == 0) ADD_FAILURE() << what << ": a modal window stayed open";
                SDL_Event e{};
                e.type = SDL_KEYDOWN;
                e.key.keysym.sym = unstick;
                SDL_PushEvent(&e);
                Pause(100);
            }
            done = true;
        });
        for (int i = 0; i < 1000 && !done; i++) {
            Frame();
            SDL_Delay(10);
        }
        t.join();
        FramesFor(300);
    }

    // A press held for a moment, as a hand gives it.
    void Press(unsigned button, int hold_ms = 80) {
        input_.Button(button, true);
        Pause(hold_ms);
        input_.Button(button, false);
    }
    // A real mouse move and a real key reach what the script reads.
    void ExpectScriptSeesInput(int32_t lx, int32_t ly) {
        input_.Move(client_.left + lx, client_.top + ly);
        EXPECT_TRUE(FramesUntil([&] {
            return GetSystemInteger(SYS_MOUSE_X, 0) == lx && GetSystemInteger(SYS_MOUSE_Y, 0) == ly;
        })) << "the mouse position stays at " << GetSystemInteger(SYS_MOUSE_X, 0) << ", "
            << GetSystemInteger(SYS_MOUSE_Y, 0) << " instead of " << lx << ", " << ly;
        input_.KeyDown(XK_a, true);
        EXPECT_TRUE(FramesUntil([&] { return GetSystemInteger(SYS_KEY_VALUE, 'A') > 0; })) << "A is not seen held";
        input_.KeyDown(XK_a, false);
        EXPECT_TRUE(FramesUntil([&] { return GetSystemInteger(SYS_KEY_VALUE, 'A') < 0; })) << "A is not seen released";
    }
    // A plain left click where the pointer is reaches the script.
    void ExpectClickIsTheScripts(const char* what) {
        watched_ = KEY_MOUSE_LEFT;
        watched_seen_ = false;
        Press(1);
        EXPECT_TRUE(FramesUntil([&] { return watched_seen_; })) << what;
        watched_ = 0;
    }

    enum : int { OUTSIDE_X = 1260, OUTSIDE_Y = 790 };  // the desktop, beside every window
    XTestInput input_;
    bool ready_ = false;
    PlatformRect client_{};
    std::function<void()> script_;  // the script's part of each frame
    int32_t watched_ = 0;           // a key whose press the frames look for
    bool watched_seen_ = false;     // the script saw it pressed
};

#define SKIP_UNLESS_READY() \
    SKIP_OR_FAIL_WITHOUT_XTEST(ready_, "needs an X server (SDL_VIDEODRIVER=x11) with the XTest extension")
