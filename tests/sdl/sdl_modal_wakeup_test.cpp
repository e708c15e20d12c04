// Menus and boxes opened and closed many times in a row while events arrive from another thread
// and the pointer moves over them, on a real X server: every event that comes while a modal loop
// waits could wake it through the X server, and a wake-up that reaches a menu or box window
// already destroyed is an X error that Xlib's own handler answers by ending the process. The
// engine must live through all of it.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <X11/keysym.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/fonts.h"
#include "platform/message_queue.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_platform.h"
#include "tests/sdl/sdl_test_env.h"
#include "tests/sdl/xtest_input.h"

namespace {

class SdlModalWakeup : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        UseOffscreenSdlForTests();
        UseProjectFontsForTests();
    }
    void SetUp() override {
        InstallPlatform(SdlPlatformOps());
        ClearEngineMessages();
        PlatformWindowDesc desc = {"wake-up", 100, 100, 320, 240, KR_WINDOW_BORDER};
        window = Platform->CreateWindow(&desc);
        if (window != 0) Platform->ShowWindow(window, 1);
    }
    void TearDown() override {
        Platform->Shutdown();
        ReleaseFontService();
        ClearEngineMessages();
    }
    uint32_t window = 0;
};

TEST_F(SdlModalWakeup, MenusAndBoxesOpenedAndClosedWhileAnotherThreadSendsEvents) {
    const char* driver = SdlVideoDriverName();
    if (window == 0 || driver == nullptr || std::string(driver) != "x11") GTEST_SKIP() << "needs an X server";
    const PlatformMenuItem items[] = {{"First", 41, 0, 0, -1}, {"Second", 42, 0, 0, -1}};
    const PlatformMenu menus[] = {{items, 2}};
    // The other thread keeps pushing: Escape closes a menu, Return answers a box, and the plain
    // user events in between are the wake-ups that would come too late; the pointer moving over
    // the menus and boxes gives SDL the window system's events while their loops wait.
    XTestInput input;
    std::atomic<bool> done{false};
    std::thread sender([&] {
        for (uint32_t n = 0; !done; n++) {
            if (input.Ready() && n % 2 == 0) input.Move(140 + static_cast<int>(n % 40), 130 + static_cast<int>(n % 30));
            // Real keys too: a key the X server gives while a loop waits is taken inside SDL's
            // wait, and the loop ends on it at once.
            if (input.Ready() && n % 16 == 1) input.Key(n % 32 == 1 ? XK_Escape : XK_Return);
            SDL_Event e{};
            if (n % 4 == 0) {
                e.type = SDL_KEYDOWN;
                e.key.keysym.sym = n % 8 == 0 ? SDLK_ESCAPE : SDLK_RETURN;
            } else {
                e.type = SDL_USEREVENT;
            }
            SDL_PushEvent(&e);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    for (int i = 0; i < 150; i++) {
        Platform->TrackPopupMenu(window, menus, 1, 0, 150, 120);
        Platform->MessageBox(window, "Go on?", "Wake-up test", KR_MB_OK);
        Platform->PumpEvents();
    }
    done = true;
    sender.join();
    SUCCEED() << "the process lived through every menu and box";
}

}  // namespace
