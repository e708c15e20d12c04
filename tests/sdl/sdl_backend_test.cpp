// The SDL backend on a real (offscreen) video driver: a presented picture read back from the
// renderer, SDL events turned into engine messages, the clock.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/message_queue.h"
#include "platform/sdl/sdl_platform.h"
#include "tests/sdl/sdl_test_env.h"

namespace {

class SdlBackendTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { UseOffscreenSdlForTests(); }
    void SetUp() override {
        InstallPlatform(SdlPlatformOps());
        ClearEngineMessages();
    }
    void TearDown() override {
        Platform->Shutdown();
        ClearEngineMessages();
    }

    // Creates a window, falling back to the dummy driver when offscreen is missing.
    static uint32_t MakeWindow(int32_t w, int32_t h) {
        PlatformWindowDesc desc = {"\x95\x5C", 0, 0, w, h, KR_WINDOW_BORDER};
        uint32_t window = Platform->CreateWindow(&desc);
        if (window == 0) {
            Platform->Shutdown();
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            window = Platform->CreateWindow(&desc);
        }
        return window;
    }

    static bool CanReadBack() {
        const char* driver = SdlVideoDriverName();
        return driver != nullptr && std::strcmp(driver, "offscreen") == 0;
    }

    // Reads back the window and returns pixel (x, y) as 0xRRGGBB.
    static std::vector<uint32_t> ReadBack(uint32_t window, int32_t* w, int32_t* h) {
        std::vector<uint8_t> bytes(64 * 64 * 4);
        if (SdlReadBackFrame(window, bytes.data(), static_cast<int64_t>(bytes.size()), w, h) != 0) return {};
        std::vector<uint32_t> rgb(static_cast<size_t>(*w) * *h);
        for (size_t i = 0; i < rgb.size(); i++) {
            rgb[i] = bytes[i * 4] | (bytes[i * 4 + 1] << 8) | (bytes[i * 4 + 2] << 16);
        }
        return rgb;
    }
};

// A 4x4 picture with a stride wider than its rows, presented whole, then its bottom-right
// pixel scaled into the bottom-right 2x2 corner: the rest of the window must stay.
TEST_F(SdlBackendTest, PresentedPictureReadsBack) {
    uint32_t window = MakeWindow(4, 4);
    ASSERT_NE(window, 0u) << SDL_GetError();
    if (!CanReadBack()) GTEST_SKIP() << "offscreen video driver missing; dummy cannot read back";

    const int32_t stride = 20;
    uint8_t pixels[4 * stride] = {};
    for (int y = 0; y < 4; y++) {
        for (int x = 0; x < 4; x++) {
            uint8_t* p = pixels + y * stride + x * 4;
            p[0] = static_cast<uint8_t>(x * 60);   // B
            p[1] = static_cast<uint8_t>(y * 60);   // G
            p[2] = static_cast<uint8_t>(0x80 + x + y * 4);  // R
            p[3] = 0xFF;
        }
    }
    auto expect = [](int x, int y) -> uint32_t { return (x * 60) | (y * 60) << 8 | (0x80 + x + y * 4) << 16; };

    ASSERT_EQ(Platform->Present(window, pixels, 4, 4, stride, nullptr, nullptr), 0);
    int32_t w = 0, h = 0;
    std::vector<uint32_t> got = ReadBack(window, &w, &h);
    ASSERT_EQ(w, 4);
    ASSERT_EQ(h, 4);
    for (int i = 0; i < 16; i++) EXPECT_EQ(got[i], expect(i % 4, i / 4)) << "pixel " << i;

    PlatformRect src = {3, 3, 4, 4}, dst = {2, 2, 4, 4};
    ASSERT_EQ(Platform->Present(window, pixels, 4, 4, stride, &src, &dst), 0);
    got = ReadBack(window, &w, &h);
    ASSERT_EQ(got.size(), 16u);
    for (int i = 0; i < 16; i++) {
        int x = i % 4, y = i / 4;
        EXPECT_EQ(got[i], x >= 2 && y >= 2 ? expect(3, 3) : expect(x, y)) << "pixel " << i;
    }

    PlatformRect outside = {0, 0, 5, 4};
    EXPECT_EQ(Platform->Present(window, pixels, 4, 4, stride, &outside, nullptr), -1);
    Platform->DestroyWindow(window);
    EXPECT_EQ(SdlReadBackFrame(window, nullptr, 0, &w, &h), -1);
    EXPECT_EQ(Platform->Present(window, pixels, 4, 4, stride, nullptr, nullptr), -1);
}

TEST_F(SdlBackendTest, ResizedWindowGetsAFreshCanvas) {
    uint32_t window = MakeWindow(4, 4);
    ASSERT_NE(window, 0u) << SDL_GetError();
    if (!CanReadBack()) GTEST_SKIP() << "offscreen video driver missing; dummy cannot read back";
    Platform->PlaceWindow(window, 10, 20, 8, 6);
    PlatformRect r;
    ASSERT_EQ(Platform->GetClientRect(window, &r), 0);
    EXPECT_EQ(r.right - r.left, 8);
    EXPECT_EQ(r.bottom - r.top, 6);

    const uint8_t pixel[4] = {0x10, 0x20, 0x30, 0xFF};
    ASSERT_EQ(Platform->Present(window, pixel, 1, 1, 4, nullptr, nullptr), 0);
    int32_t w = 0, h = 0;
    std::vector<uint32_t> got = ReadBack(window, &w, &h);
    ASSERT_EQ(w, 8);
    ASSERT_EQ(h, 6);
    for (uint32_t v : got) EXPECT_EQ(v, 0x302010u);
}

// Size limits the engine sets reach the window, and taking them away (all 0) lifts the maximum
// to the largest display, so a maximise after a resize is no longer capped.
TEST_F(SdlBackendTest, SizeLimitsCanBeTakenAway) {
    uint32_t window = MakeWindow(64, 48);
    ASSERT_NE(window, 0u) << SDL_GetError();
    SDL_Window* native = SDL_GetWindowFromID(SdlNativeWindowId(window));
    ASSERT_NE(native, nullptr);
    int32_t largest_w = 0, largest_h = 0;
    for (int i = 0; i < SDL_GetNumVideoDisplays(); i++) {
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(i, &bounds) != 0) continue;
        if (bounds.w > largest_w) largest_w = bounds.w;
        if (bounds.h > largest_h) largest_h = bounds.h;
    }
    ASSERT_GT(largest_w, 0);
    struct Row {
        int32_t min_w, min_h, max_w, max_h;  // what the engine asks for
        int32_t want_min_w, want_min_h, want_max_w, want_max_h;
    };
    const Row rows[] = {
        {16, 12, 96, 72, 16, 12, 96, 72},
        {0, 0, 0, 0, 1, 1, largest_w, largest_h},
        {20, 15, 80, 60, 20, 15, 80, 60},
        {20, 15, 0, 0, 20, 15, largest_w, largest_h},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.max_w);
        Platform->SetWindowSizeLimits(window, row.min_w, row.min_h, row.max_w, row.max_h);
        int w = 0, h = 0;
        SDL_GetWindowMinimumSize(native, &w, &h);
        EXPECT_EQ(w, row.want_min_w);
        EXPECT_EQ(h, row.want_min_h);
        SDL_GetWindowMaximumSize(native, &w, &h);
        EXPECT_EQ(w, row.want_max_w);
        EXPECT_EQ(h, row.want_max_h);
    }
}

// Synthetic SDL events for the window come out of PumpEvents as engine messages.
TEST_F(SdlBackendTest, EventsBecomeEngineMessages) {
    uint32_t window = MakeWindow(16, 16);
    ASSERT_NE(window, 0u) << SDL_GetError();
    uint32_t id = SdlNativeWindowId(window);
    Platform->PumpEvents();  // drop what creating the window queued
    ClearEngineMessages();

    struct KeyCase {
        SDL_Scancode scancode;
        uint16_t mod;
        uint32_t kind;
        int64_t vk;
    } keys[] = {
        {SDL_SCANCODE_A, 0, KR_WM_KEYDOWN, 'A'},         {SDL_SCANCODE_Z, 0, KR_WM_KEYDOWN, 'Z'},
        {SDL_SCANCODE_0, 0, KR_WM_KEYDOWN, '0'},         {SDL_SCANCODE_9, 0, KR_WM_KEYDOWN, '9'},
        {SDL_SCANCODE_F1, 0, KR_WM_KEYDOWN, 0x70},       {SDL_SCANCODE_F12, 0, KR_WM_KEYDOWN, 0x7B},
        {SDL_SCANCODE_LEFT, 0, KR_WM_KEYDOWN, 0x25},     {SDL_SCANCODE_DOWN, 0, KR_WM_KEYDOWN, 0x28},
        {SDL_SCANCODE_ESCAPE, 0, KR_WM_KEYDOWN, 0x1B},   {SDL_SCANCODE_RETURN, 0, KR_WM_KEYDOWN, 0x0D},
        {SDL_SCANCODE_SPACE, 0, KR_WM_KEYDOWN, 0x20},    {SDL_SCANCODE_RSHIFT, 0, KR_WM_KEYDOWN, 0x10},
        {SDL_SCANCODE_LCTRL, 0, KR_WM_KEYDOWN, 0x11},    {SDL_SCANCODE_LALT, 0, KR_WM_SYSKEYDOWN, 0x12},
        {SDL_SCANCODE_X, KMOD_LALT, KR_WM_SYSKEYDOWN, 'X'}, {SDL_SCANCODE_F10, 0, KR_WM_SYSKEYDOWN, 0x79},
    };
    for (const KeyCase& k : keys) {
        SDL_Event e = {};
        e.type = SDL_KEYDOWN;
        e.key.windowID = id;
        e.key.state = SDL_PRESSED;
        e.key.keysym.scancode = k.scancode;
        e.key.keysym.mod = k.mod;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    SDL_Event up = {};
    up.type = SDL_KEYUP;
    up.key.windowID = id;
    up.key.keysym.scancode = SDL_SCANCODE_A;
    SDL_PushEvent(&up);
    SDL_Event unmapped = up;
    unmapped.key.keysym.scancode = SDL_SCANCODE_MUTE;  // no virtual-key code: no message
    SDL_PushEvent(&unmapped);

    SDL_Event e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = id;
    e.button.button = SDL_BUTTON_RIGHT;
    e.button.x = 5;
    e.button.y = 7;
    SDL_PushEvent(&e);
    e = {};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = id;
    e.wheel.y = -2;
    SDL_PushEvent(&e);
    e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = id;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&e);
    e.window.windowID = id + 1000;  // no engine window: dropped
    SDL_PushEvent(&e);

    Platform->PumpEvents();
    EngineMessage m;
    for (const KeyCase& k : keys) {
        ASSERT_EQ(PeekEngineMessage(&m, 1), 1);
        EXPECT_EQ(m.window, window);
        EXPECT_EQ(m.kind, k.kind) << "scancode " << k.scancode;
        EXPECT_EQ(m.a, k.vk) << "scancode " << k.scancode;
    }
    ASSERT_EQ(PeekEngineMessage(&m, 1), 1);
    EXPECT_EQ(m.kind, KR_WM_KEYUP);
    EXPECT_EQ(m.b & (int64_t{3} << 30), int64_t{3} << 30);  // previous state and release bits
    ASSERT_EQ(PeekEngineMessage(&m, 1), 1);
    EXPECT_EQ(m.kind, KR_WM_RBUTTONDOWN);
    EXPECT_EQ(m.b, (7 << 16) | 5);
    EXPECT_EQ(m.a & 0x2, 0x2);  // right button held
    ASSERT_EQ(PeekEngineMessage(&m, 1), 1);
    EXPECT_EQ(m.kind, KR_WM_MOUSEWHEEL);
    EXPECT_EQ(m.a, -240);
    ASSERT_EQ(PeekEngineMessage(&m, 1), 1);
    EXPECT_EQ(m.kind, KR_WM_SYSCOMMAND);  // the close box, for the close modes to decide
    EXPECT_EQ(m.a, KR_SC_CLOSE);
    EXPECT_EQ(PeekEngineMessage(&m, 1), 0);
}

// A tap whose press and release are both pumped before the snapshot reads as held in that
// snapshot, and as up in the next one: keys with their generic code, and the mouse buttons.
TEST_F(SdlBackendTest, ATapBetweenTwoSnapshotsReadsAsHeldOnce) {
    uint32_t window = MakeWindow(16, 16);
    ASSERT_NE(window, 0u) << SDL_GetError();
    uint32_t id = SdlNativeWindowId(window);
    Platform->PumpEvents();
    ClearEngineMessages();
    uint8_t keys[256];
    Platform->GetKeyState(keys);  // forget what came before

    for (SDL_Scancode sc : {SDL_SCANCODE_RETURN, SDL_SCANCODE_K, SDL_SCANCODE_RSHIFT}) {
        SDL_Event e = {};
        e.type = SDL_KEYDOWN;
        e.key.windowID = id;
        e.key.keysym.scancode = sc;
        SDL_PushEvent(&e);
        e.type = SDL_KEYUP;
        SDL_PushEvent(&e);
    }
    for (uint8_t button : {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT}) {
        SDL_Event e = {};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.windowID = id;
        e.button.button = button;
        e.button.x = e.button.y = 4;
        SDL_PushEvent(&e);
        e.type = SDL_MOUSEBUTTONUP;
        SDL_PushEvent(&e);
    }
    Platform->PumpEvents();
    ClearEngineMessages();
    const int tapped[] = {0x0D, 'K', 0xA1, 0x10, 1, 2};  // Return, K, right Shift and Shift, buttons
    Platform->GetKeyState(keys);
    for (int vk : tapped) EXPECT_EQ(keys[vk], 0x80) << vk;
    EXPECT_EQ(keys['J'], 0);
    Platform->GetKeyState(keys);
    for (int vk : tapped) EXPECT_EQ(keys[vk], 0) << vk;
}

// Dropped files gather into one drop whose paths read back as CP932; a path without a CP932
// form is left out.
TEST_F(SdlBackendTest, DroppedFilesBecomeOneDrop) {
    uint32_t window = MakeWindow(16, 16);
    ASSERT_NE(window, 0u) << SDL_GetError();
    uint32_t id = SdlNativeWindowId(window);
    Platform->PumpEvents();
    ClearEngineMessages();

    const char* files[] = {"/tmp/表.png", "/tmp/\xF0\x9F\x98\x80.png", "/tmp/a.txt"};
    SDL_Event e = {};
    e.type = SDL_DROPBEGIN;
    e.drop.windowID = id;
    SDL_PushEvent(&e);
    for (const char* f : files) {
        e.type = SDL_DROPFILE;
        e.drop.file = SDL_strdup(f);
        SDL_PushEvent(&e);
    }
    e.type = SDL_DROPCOMPLETE;
    e.drop.file = nullptr;
    SDL_PushEvent(&e);

    Platform->PumpEvents();
    EngineMessage m;
    ASSERT_EQ(PeekEngineMessage(&m, 1), 1);
    EXPECT_EQ(m.kind, KR_WM_DROPFILES);
    EXPECT_EQ(m.window, window);
    EXPECT_EQ(PeekEngineMessage(&m, 0), 0);
    ASSERT_EQ(Platform->QueryDroppedFile(m.a, 0xFFFFFFFFu, nullptr, 0), 2u);
    char path[64];
    Platform->QueryDroppedFile(m.a, 0, path, sizeof path);
    EXPECT_STREQ(path, "/tmp/\x95\x5C.png");
    Platform->QueryDroppedFile(m.a, 1, path, sizeof path);
    EXPECT_STREQ(path, "/tmp/a.txt");
    Platform->FinishDrop(m.a);
    EXPECT_EQ(Platform->QueryDroppedFile(m.a, 0xFFFFFFFFu, nullptr, 0), 0u);
}

TEST_F(SdlBackendTest, ClockMovesAcrossSleep) {
    uint32_t start = Platform->GetTime();
    Platform->Sleep(20);
    EXPECT_GE(Platform->GetTime() - start, 20u);
}

}  // namespace
