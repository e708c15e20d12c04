// The input a script reads around the SDL backend's boxes (the script's message box and input
// dialog, the error dialog), with real X input (XTest) on an X server, with or without a window
// manager: the engine's steps run frame by frame and a "script" opens the box when the user asks
// for it (the box blocks the frame, the user acts on another thread); the test reads what a script
// reads (the key values, the mouse position system variables).
//
// - The key that answers a box is never the script's: not as a tap, not as held, not as the new
//   press its auto-repeat looks like when it is held past the repeat's delay; the click on a
//   box's button gives the script no button press.
// - After the box, a plain click where the pointer rests, a mouse move and a key reach the script
//   (the engine's window is active again).
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <X11/keysym.h>

#include <atomic>
#include <string>

#include "host/input.h"
#include "host/os_commands.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_platform.h"
#include "tests/sdl/engine_input_fixture.h"

namespace {

enum class Box { MESSAGE, INPUT, ERROR };
const Box BOXES[] = {Box::MESSAGE, Box::INPUT, Box::ERROR};

// Each box's title, by which the test finds its window on the screen.
const char* TitleOf(Box b) {
    switch (b) {
    case Box::MESSAGE: return "Box test";
    case Box::INPUT: return "Input test";
    case Box::ERROR: return "Error test";
    }
    return "";
}
const char* NameOf(Box b) {
    switch (b) {
    case Box::MESSAGE: return "message box";
    case Box::INPUT: return "input dialog";
    case Box::ERROR: return "error dialog";
    }
    return "";
}

class SdlBoxInput : public SdlEngineInputTest {
protected:
    void SetUp() override {
        SdlEngineInputTest::SetUp();
        if (!CanTakeRealInput()) return;
        InstallOsCommands();
        for (Box b : BOXES) MeasureButton(b);
        // The script: a box the user asked for opens on the next frame.
        script_ = [this] {
            if (open_request_.exchange(false)) ShowBox(box_);
        };
        ShowForInput();
    }

    // Shows the box as the engine does: the message box and the input dialog by the script's
    // command, the error dialog by the platform's call that error reports make.
    void ShowBox(Box b) {
        switch (b) {
        case Box::MESSAGE: EXPECT_EQ(Run(SLOT_INPUT_DIALOG, {Text(1, TitleOf(b)), Text(2, "Go on?")}), 0); break;
        case Box::INPUT:
            EXPECT_EQ(Run(SLOT_INPUT_DIALOG, {Text(1, TitleOf(b)), Text(2, "Name?"), Int(17, 1)}), 0);
            break;
        case Box::ERROR: {
            const PlatformErrorDialog dialog = {TitleOf(b), "Something failed.", 0, main_->hwnd, nullptr, nullptr};
            EXPECT_EQ(Platform->ErrorDialog(&dialog), KR_ERROR_DIALOG_EXIT);
            break;
        }
        }
    }
    // Where the box's (only) button is in its window: the box is shown once and answered by a
    // pushed Return before the user comes in, and the picture it drew says.
    void MeasureButton(Box b) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = SDLK_RETURN;
        SDL_PushEvent(&e);
        ShowBox(b);
        SdlDialogPicture picture{};
        ASSERT_EQ(SdlLastDialogPicture(&picture), 0);
        ASSERT_EQ(picture.button_count, 1) << NameOf(b);
        button_[static_cast<int>(b)] = picture.buttons[0];
    }

    // What the user does with the open box: a key held for hold_ms, or a click on its button.
    struct Answer {
        KeySym key;   // 0: a click on the button
        int hold_ms;  // 80 is a tap; 1000 goes past the key repeat's delay
        int32_t vk;   // the key or button the script must not see pressed
    };
    static std::string Case(Box b, const Answer& a) {
        const std::string how = a.key == 0 ? "a click on its button"
                                           : std::string(XKeysymToString(a.key)) + " held " +
                                                 std::to_string(a.hold_ms) + " ms";
        return std::string(NameOf(b)) + " answered by " + how;
    }
    // The user's part: asks for the box, waits until it shows, answers it.
    void OpenAndAnswer(Box b, const Answer& a) {
        open_request_ = true;
        ScreenRect at{};
        if (!input_.WaitForWindowNamed(TitleOf(b), &at)) {
            ADD_FAILURE() << Case(b, a) << ": the box did not open";
            return;
        }
        if (a.key == 0) {
            const PlatformRect& r = button_[static_cast<int>(b)];
            input_.Move(at.x + (r.left + r.right) / 2, at.y + (r.top + r.bottom) / 2);
            Press(1);
            return;
        }
        input_.KeyDown(a.key, true);
        Pause(a.hold_ms);
        input_.KeyDown(a.key, false);
    }

    std::atomic<bool> open_request_{false};  // the user asks the script for the box
    Box box_ = Box::MESSAGE;                 // the box the script shows
    PlatformRect button_[3] = {};            // each box's button in its window
};

TEST_F(SdlBoxInput, KeysAndClicksABoxTookAreNeverTheScriptsAndItsInputComesBack) {
    SKIP_UNLESS_READY();
    struct Row {
        Box box;
        Answer answer;
    };
    const Row rows[] = {
        {Box::MESSAGE, {XK_Return, 80, VK_RETURN_KEY}},
        {Box::MESSAGE, {XK_Return, 1000, VK_RETURN_KEY}},
        {Box::MESSAGE, {XK_Escape, 1000, VK_ESCAPE_KEY}},
        {Box::MESSAGE, {0, 0, KEY_MOUSE_LEFT}},
        {Box::INPUT, {XK_Return, 1000, VK_RETURN_KEY}},
        {Box::INPUT, {0, 0, KEY_MOUSE_LEFT}},
        {Box::ERROR, {XK_Return, 1000, VK_RETURN_KEY}},
        {Box::ERROR, {0, 0, KEY_MOUSE_LEFT}},
    };
    // The faults came in some runs only: each case runs several times.
    int32_t step = 0;
    for (const Row& row : rows) {
        for (int run = 0; run < 3; run++) {
            const std::string what = Case(row.box, row.answer) + ", run " + std::to_string(run);
            SCOPED_TRACE(what);
            box_ = row.box;
            input_.Move(client_.left + 50, client_.top + 400);  // over the window, beside the box
            watched_ = row.answer.vk;
            watched_seen_ = false;
            FramesWhile(what, [&] { OpenAndAnswer(row.box, row.answer); },
                        [&] {
                            ScreenRect at{};
                            return input_.WindowNamed(TitleOf(row.box), &at);
                        },
                        SDLK_RETURN);
            EXPECT_FALSE(watched_seen_) << "the script saw key " << row.answer.vk << " that the box took";
            // The click where the pointer rests (over the window, where the box was after a
            // click on its button), then a move and a key.
            ExpectClickIsTheScripts("the click after the box was lost");
            step += 1;
            ExpectScriptSeesInput(100 + 5 * step, 300 + 3 * step);
        }
    }
}

}  // namespace
