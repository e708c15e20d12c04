// Input on the headless backend: key values, press counts and the any-key, the wheel, the mouse
// held across the window's edge, release on deactivation, the left and right modifier codes,
// the cursor mapped into logical pixels, joysticks and the cursor auto-hide. Input arrives as
// queued events, as it would from a real backend.
#include <gtest/gtest.h>

#include <vector>

#include "core/errors.h"
#include "draw/presentation.h"
#include "host/cursor.h"
#include "host/display_state.h"
#include "host/frame_loop.h"
#include "host/input.h"
#include "host/settings.h"
#include "host/window_proc.h"
#include "host/windows.h"
#include "platform/headless/headless.h"
#include "platform/message_queue.h"

namespace {

class Input : public ::testing::Test {
protected:
    void SetUp() override {
        HeadlessReset();
        InstallPlatform(HeadlessPlatformOps());
        ResetEngineSettings();
        ResetInputState();
        InstallKeyStateTable();
        QuitFlag = 0;
        DisplayState = DisplayStateRecord{};
        WindowNotices = WindowNoticesRecord{};
        PictureOffset = PictureOffsetRecord{};
        CursorAutoHide = 0;
        CursorShown = 1;
        CursorRequest = 0;
        CreateWindowContexts();
        main_ = WindowContextTable[0];
        main_->width = 640;
        main_->height = 480;
        DisplayState.viewWidth = DisplayState.bufferWidth = 640;
        DisplayState.viewHeight = DisplayState.bufferHeight = 480;
        SetupWindowContext(main_, "t");
        ASSERT_EQ(CreateEngineWindow(main_, "c", "t"), 1);
        Queue(KR_WM_ACTIVATE, 1);
        Frame();
    }
    void TearDown() override {
        ReleaseScaledFrameBuffer();
        ClearEngineMessages();
        CursorAutoHide = 1;
    }

    void Queue(uint32_t kind, int64_t a = 0, int64_t b = 0) {
        HeadlessQueueEvent(EngineMessage{main_->hwnd, kind, a, b});
    }
    static int64_t Point(int32_t x, int32_t y) { return static_cast<int64_t>(y) * 65536 + (x & 0xFFFF); }
    // What the main loop does between frames, then one frame's input step.
    static void Frame() {
        Platform->PumpEvents();
        EngineMessage m;
        while (PeekEngineMessage(&m, 1)) HandleEngineMessage(m);
        PollInput();
        ProcessInput();
    }

    WindowContext* main_ = nullptr;
};

TEST_F(Input, HeldKeysCountUpAndReleasedKeysCountDown) {
    const int64_t never = KeyValues['B'];  // B was never pressed: it counts down from frame one
    EXPECT_EQ(never, -1);
    Queue(KR_WM_KEYDOWN, 'A');
    std::vector<int64_t> a, b;
    for (int i = 0; i < 3; i++) {
        Frame();
        a.push_back(KeyValues['A']);
    }
    Queue(KR_WM_KEYUP, 'A');
    for (int i = 0; i < 2; i++) {
        Frame();
        a.push_back(KeyValues['A']);
    }
    EXPECT_EQ(a, (std::vector<int64_t>{1, 2, 3, -1, -2}));
    EXPECT_EQ(KeyPressCounts['A'], 1);
    EXPECT_EQ(KeyStates['A'], KEY_STATE_RELEASED);
    EXPECT_EQ(KeyValues['B'], -6);
    EXPECT_EQ(WindowNotices.lastKey, 'A');
}

// A tap whose press and release both arrive between two snapshots (a touchpad's tap-to-click
// sends them together) is held for exactly one frame and counted once.
TEST_F(Input, ATapBetweenTwoPollsIsHeldForOneFrame) {
    struct Row {
        const char* name;
        int32_t key;
        uint32_t down, up;
        int64_t a_down, a_up;
    };
    const Row rows[] = {
        {"left button", KEY_MOUSE_LEFT, KR_WM_LBUTTONDOWN, KR_WM_LBUTTONUP, 1, 0},
        {"right button", KEY_MOUSE_RIGHT, KR_WM_RBUTTONDOWN, KR_WM_RBUTTONUP, 2, 0},
        {"Return", 13, KR_WM_KEYDOWN, KR_WM_KEYUP, 13, 13},
        {"letter", 'K', KR_WM_KEYDOWN, KR_WM_KEYUP, 'K', 'K'},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int64_t presses = KeyPressCounts[row.key];
        const bool mouse = row.key == KEY_MOUSE_LEFT || row.key == KEY_MOUSE_RIGHT;
        Queue(row.down, row.a_down, mouse ? Point(20, 20) : 0);
        Queue(row.up, row.a_up, mouse ? Point(20, 20) : 0);
        std::vector<int64_t> values;
        for (int i = 0; i < 3; i++) {
            Frame();
            values.push_back(KeyValues[row.key]);
        }
        EXPECT_EQ(values, (std::vector<int64_t>{1, -1, -2}));
        EXPECT_EQ(KeyPressCounts[row.key], presses + 1);
    }
}

TEST_F(Input, AnyKeyReportsTheKeyboardAsAWhole) {
    Queue(KR_WM_KEYDOWN, 'A');
    Frame();
    Queue(KR_WM_KEYDOWN, 'B');  // A still held
    Frame();
    Queue(KR_WM_KEYUP, 'A');
    Frame();
    EXPECT_EQ(KeyValues[KEY_ANY], 3);
    EXPECT_EQ(KeyPressCounts[KEY_ANY], 1);
    EXPECT_EQ(KeyPressCounts['B'], 1);
}

TEST_F(Input, ModifiersSetTheirGenericAndSideCodes) {
    Queue(KR_WM_KEYDOWN, 0x10);  // Shift
    Frame();
    EXPECT_EQ(KeyValues[0x10], 1);
    EXPECT_EQ(KeyValues[0xA0], 1);  // left Shift
    EXPECT_EQ(KeyValues[0xA1], -2);
}

TEST_F(Input, OneWheelNotchIsOneFrameOfKeyFive) {
    Queue(KR_WM_MOUSEWHEEL, 120, Point(10, 10));
    Frame();
    EXPECT_EQ(KeyValues[KEY_WHEEL_AWAY], 1);
    EXPECT_EQ(KeyValues[KEY_WHEEL_TOWARD], -2);
    Frame();
    EXPECT_EQ(KeyValues[KEY_WHEEL_AWAY], -1);
    Queue(KR_WM_MOUSEWHEEL, -120, Point(10, 10));
    Frame();
    EXPECT_EQ(KeyValues[KEY_WHEEL_TOWARD], 1);
}

TEST_F(Input, ClickOutsideIsIgnoredButADragFromInsideStaysHeld) {
    Queue(KR_WM_LBUTTONDOWN, 1, Point(-20, 10));  // left of the client area
    Frame();
    EXPECT_EQ(main_->mouseOutsideClient, 1);
    EXPECT_EQ(KeyValues[KEY_MOUSE_LEFT], -2);
    Queue(KR_WM_LBUTTONUP, 0, Point(-20, 10));
    Frame();

    Queue(KR_WM_LBUTTONDOWN, 1, Point(20, 10));  // inside ...
    Frame();
    EXPECT_EQ(KeyValues[KEY_MOUSE_LEFT], 1);
    Queue(KR_WM_MOUSEMOVE, 1, Point(900, 10));  // ... dragged outside
    Frame();
    EXPECT_EQ(main_->mouseOutsideClient, 1);
    EXPECT_EQ(KeyValues[KEY_MOUSE_LEFT], 2);
    EXPECT_EQ(KeyValues[KEY_MOUSE_MOVED], -5);  // movement outside does not register
    Queue(KR_WM_LBUTTONUP, 0, Point(900, 10));
    Frame();
    EXPECT_EQ(KeyValues[KEY_MOUSE_LEFT], -1);
    Queue(KR_WM_MOUSEMOVE, 0, Point(30, 30));
    Frame();
    EXPECT_EQ(KeyValues[KEY_MOUSE_MOVED], 1);
}

TEST_F(Input, DeactivationReleasesEveryKey) {
    Queue(KR_WM_KEYDOWN, 'Z');
    Frame();
    Queue(KR_WM_ACTIVATE, 0);
    Frame();
    EXPECT_EQ(ActiveWindowIndex, -1);
    EXPECT_EQ(KeyValues['Z'], -1);
    Queue(KR_WM_ACTIVATE, 1);  // the key held while away does not come back held
    Frame();
    EXPECT_EQ(KeyValues['Z'], -2);
}

TEST_F(Input, CursorIsMappedIntoLogicalPixels) {
    DisplayState.bufferWidth = 1280;  // the picture is shown at twice its size
    DisplayState.bufferHeight = 960;
    PictureOffset = PictureOffsetRecord{40, 20};
    const struct { int32_t cx, cy, x, y; uint8_t picture, client; } cases[] = {
        {40 + 320, 20 + 240, 160, 120, 0, 0},
        {10, 10, -15, -5, 1, 0},   // in the margin: outside the picture, inside the client area
        {-100, 10, -70, -5, 1, 1},
    };
    for (const auto& c : cases) {
        PlatformRect r = HeadlessGetWindow(main_->hwnd)->client;
        HeadlessSetCursorPos(r.left + c.cx, r.top + c.cy);
        PollInput();
        EXPECT_EQ(main_->mouseX, c.x) << c.cx;
        EXPECT_EQ(main_->mouseY, c.y) << c.cx;
        EXPECT_EQ(main_->mouseOutsidePicture, c.picture) << c.cx;
        EXPECT_EQ(main_->mouseOutsideClient, c.client) << c.cx;
    }
    DisplayState.bufferWidth = 0;  // no division by a size of 0
    PollInput();
    EXPECT_EQ(WindowContextTable[1]->mouseOutsideClient, 1);  // no window
}

TEST_F(Input, JoysticksMapOntoTheirThirtySixKeys) {
    HeadlessSetJoystickSlots(16);
    ASSERT_EQ(InitJoysticks(), 1);
    JoystickInput = 1;
    HeadlessSetJoystick(1, true, PlatformJoystickState{0, JOYSTICK_CENTRE, 1u << 3});
    Frame();
    const int32_t j1 = KEY_JOYSTICK_BASE + JOYSTICK_KEYS;
    EXPECT_EQ(KeyValues[j1 + 2], 1);      // pushed left
    EXPECT_EQ(KeyValues[j1 + 0], -1);     // centred vertically: neither up nor down
    EXPECT_EQ(KeyValues[j1 + 1], -1);
    EXPECT_EQ(KeyValues[j1 + 4 + 3], 1);  // button 3
    EXPECT_EQ(JoystickAnswered[1], 1);
    for (int32_t k = 0; k < JOYSTICK_KEYS; k++) EXPECT_EQ(KeyValues[KEY_JOYSTICK_BASE + k], -1);
    EXPECT_EQ(JoystickAnswered[0], 0);  // nothing attached there: all released
}

TEST_F(Input, TypingHidesTheCursorAfterTheDelayAndTheMouseBringsItBack) {
    CursorAutoHide = 1;
    HeadlessSetTime(0xFFFFFF00u);  // the delay runs across the clock's wrap
    FrameTime = Platform->GetTime();
    Queue(KR_WM_MOUSEMOVE, 0, Point(30, 30));
    Frame();
    Queue(KR_WM_KEYDOWN, 'A');
    Frame();
    EXPECT_EQ(main_->cursorHidden, 1);
    HeadlessAdvanceTime(2400);
    FrameTime = Platform->GetTime();
    Frame();
    EXPECT_EQ(HeadlessCursorCount(), 0);  // not yet
    HeadlessAdvanceTime(200);
    FrameTime = Platform->GetTime();
    Frame();
    EXPECT_EQ(HeadlessCursorCount(), -1);
    Queue(KR_WM_MOUSEMOVE, 0, Point(31, 30));
    Frame();
    EXPECT_EQ(HeadlessCursorCount(), 0);
    EXPECT_EQ(main_->cursorHidden, 0);
}

}  // namespace
