// A message box answered by a key held for a long time, with real X input (XTest) on an X server,
// with or without a window manager, as a script sees it (the engine's own steps run frame by
// frame; the box blocks the frame while the user acts on another thread):
//
// - Return held past the time the box waits for it to come up: the box closes while the key is
//   still down, and the key's auto-repeat, which reaches the engine's window afterwards, is no
//   press for the script; once the key is up, the next press of it is the script's.
// - While the box waits for the key to come up, it draws itself again where the window system
//   asks: a window put over it and taken away leaves the box's picture on the screen.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <atomic>
#include <string>

#include "host/input.h"
#include "host/os_commands.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_modal_events.h"
#include "platform/sdl/sdl_platform.h"
#include "tests/sdl/engine_input_fixture.h"

namespace {

const char* const TITLE = "Hold test";

class SdlBoxHold : public SdlEngineInputTest {
protected:
    void SetUp() override {
        SdlEngineInputTest::SetUp();
        if (!CanTakeRealInput()) return;
        InstallOsCommands();
        // The box's picture: shown once and answered by a pushed Return before the user comes in.
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = SDLK_RETURN;
        SDL_PushEvent(&e);
        ShowBox();
        ASSERT_EQ(SdlLastDialogPicture(&picture_), 0);
        // The script: the box the user asked for opens on the next frame.
        script_ = [this] {
            if (open_request_.exchange(false)) ShowBox();
        };
        ShowForInput();
    }
    void ShowBox() { EXPECT_EQ(Run(SLOT_INPUT_DIALOG, {Text(1, TITLE), Text(2, "Go on?")}), 0); }
    bool BoxOpen() {
        ScreenRect at{};
        return input_.WindowNamed(TITLE, &at);
    }

    // The screen shows the box's picture at `at` (compared on a grid of points).
    bool ScreenShowsBox(const ScreenRect& at) {
        Display* d = input_.display();
        XImage* image = XGetImage(d, DefaultRootWindow(d), at.x, at.y, static_cast<unsigned>(at.w),
                                  static_cast<unsigned>(at.h), AllPlanes, ZPixmap);
        if (image == nullptr) return false;
        bool same = true;
        for (int y = 1; y < at.h && same; y += 6) {
            for (int x = 1; x < at.w && same; x += 6) {
                const uint32_t want = picture_.pixels[static_cast<size_t>(y) * picture_.width + x] & 0xFFFFFF;
                same = (XGetPixel(image, x, y) & 0xFFFFFF) == want;
            }
        }
        XDestroyImage(image);
        return same;
    }
    // Puts a red window over the box and takes it away; true when the box's picture is on the
    // screen again within three seconds.
    bool BoxRedrawnAfterCover(const ScreenRect& at) {
        Display* d = input_.display();
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.background_pixel = 0xFF0000;
        const Window cover = XCreateWindow(d, DefaultRootWindow(d), at.x, at.y, static_cast<unsigned>(at.w),
                                           static_cast<unsigned>(at.h), 0, CopyFromParent, InputOutput,
                                           CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
        XMapRaised(d, cover);
        XSync(d, False);
        bool covered = false;
        for (int i = 0; i < 300 && !covered; i++) {
            covered = !ScreenShowsBox(at);
            if (!covered) Pause(10);
        }
        XDestroyWindow(d, cover);
        XSync(d, False);
        bool redrawn = false;
        for (int i = 0; i < 300 && covered && !redrawn; i++) {
            redrawn = ScreenShowsBox(at);
            if (!redrawn) Pause(10);
        }
        EXPECT_TRUE(covered) << "the red window never showed over the box";
        return redrawn;
    }

    SdlDialogPicture picture_{};
    std::atomic<bool> open_request_{false};  // the user asks the script for the box
};

TEST_F(SdlBoxHold, AKeyHeldPastTheWaitStaysTheBoxsUntilItIsUpAndTheBoxRedrawsMeanwhile) {
    SKIP_UNLESS_READY();
    input_.Move(client_.left + 50, client_.top + 400);  // over the window, beside the box
    watched_ = VK_RETURN_KEY;
    watched_seen_ = false;
    bool shown = false, redrawn = false, closed_while_held = false;
    FramesWhile("a box answered by Return held long", [&] {
        open_request_ = true;
        ScreenRect at{};
        shown = input_.WaitForWindowNamed(TITLE, &at);
        if (!shown) return;
        input_.KeyDown(XK_Return, true);
        const uint32_t pressed = SDL_GetTicks();
        redrawn = at.w == picture_.width && at.h == picture_.height && BoxRedrawnAfterCover(at);
        // Past the box's wait, and on while its auto-repeat reaches the engine's window.
        while (SDL_GetTicks() - pressed < MODAL_AWAIT_RELEASE_MS + 1500) {
            Pause(20);
            if (!BoxOpen()) closed_while_held = true;
        }
        input_.KeyDown(XK_Return, false);
    }, [&] { return BoxOpen(); }, SDLK_RETURN);
    ASSERT_TRUE(shown) << "the box did not open";
    EXPECT_TRUE(redrawn) << "the box did not draw itself again while it waited for the key to come up";
    EXPECT_TRUE(closed_while_held) << "the box stayed open for as long as the key was held";
    EXPECT_FALSE(watched_seen_) << "the script saw the Return that answered the box";
    // Once the key is up, its next press is the script's.
    watched_ = 0;
    input_.KeyDown(XK_Return, true);
    EXPECT_TRUE(FramesUntil([&] { return GetSystemInteger(SYS_KEY_VALUE, VK_RETURN_KEY) > 0; }))
        << "a new Return after the held one is not the script's";
    input_.KeyDown(XK_Return, false);
    ExpectScriptSeesInput(120, 310);
}

}  // namespace
