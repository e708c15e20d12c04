// Popup menus drawn by the SDL backend, chosen with the keyboard: arrows skip separators and
// grayed items, Right and Return open a submenu, Return chooses, Escape closes a level and, at
// the top, the menu without a choice; events for other windows are handed back to the engine.
#include <gtest/gtest.h>

#include "platform/fonts.h"
#include "platform/message_queue.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_platform.h"
#include "tests/sdl/sdl_test_env.h"

#include <SDL2/SDL.h>

#include <string>

namespace {

class SdlMenus : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        UseOffscreenSdlForTests();
        UseProjectFontsForTests();
    }
    void SetUp() override {
        InstallPlatform(SdlPlatformOps());
        ClearEngineMessages();
        PlatformWindowDesc desc = {"menu", 0, 0, 64, 48, KR_WINDOW_BORDER};
        window = Platform->CreateWindow(&desc);
    }
    void TearDown() override {
        Platform->Shutdown();
        ReleaseFontService();
        ClearEngineMessages();
    }
    static void Keys(std::initializer_list<SDL_Keycode> keys) {
        for (SDL_Keycode k : keys) {
            SDL_Event e{};
            e.type = SDL_KEYDOWN;
            e.key.keysym.sym = k;
            SDL_PushEvent(&e);
        }
    }
    uint32_t window = 0;
};

TEST_F(SdlMenus, KeyboardChoosesItemsAndSubmenuItems) {
    if (window == 0) GTEST_SKIP() << "no SDL video driver";
    const PlatformMenuItem sub[] = {{"Slot 1", 201, 0, 0, -1}, {"Slot 2", 202, 0, 1, -1}};
    const PlatformMenuItem top[] = {
        {"\x83\x5A\x81\x5B\x83\x75", 101, 0, 0, -1},  // Japanese text
        {nullptr, 0, 1, 0, -1},                       // separator
        {"Gray", 102, 1, 0, -1},
        {"Load", 0, 0, 0, 1},
        {"Quit", 103, 0, 0, -1},
    };
    const PlatformMenu menus[] = {{top, 5}, {sub, 2}};
    struct Row {
        const char* what;
        std::vector<SDL_Keycode> keys;
        int32_t id;
    };
    const std::vector<Row> rows = {
        {"first item", {SDLK_DOWN, SDLK_RETURN}, 101},
        {"separator and grayed skipped", {SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_RETURN}, 103},
        {"up wraps to the last", {SDLK_UP, SDLK_RETURN}, 103},
        {"submenu by Right", {SDLK_DOWN, SDLK_DOWN, SDLK_RIGHT, SDLK_DOWN, SDLK_RETURN}, 202},
        {"submenu by Return", {SDLK_UP, SDLK_UP, SDLK_RETURN, SDLK_RETURN}, 201},
        {"Escape closes the submenu, then the menu", {SDLK_UP, SDLK_UP, SDLK_RIGHT, SDLK_ESCAPE, SDLK_ESCAPE}, 0},
        {"Return without a selection does nothing", {SDLK_RETURN, SDLK_ESCAPE}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (SDL_Keycode k : row.keys) Keys({k});
        EXPECT_EQ(Platform->TrackPopupMenu(window, menus, 2, 0, 10, 10), row.id);
    }
}

TEST_F(SdlMenus, OtherWindowsEventsReachTheEngineAfterwards) {
    if (window == 0) GTEST_SKIP() << "no SDL video driver";
    const PlatformMenuItem top[] = {{"One", 1, 0, 0, -1}};
    const PlatformMenu menus[] = {{top, 1}};
    uint32_t id = 0;
    for (uint32_t i = 1; i < 64 && id == 0; i++) {
        SDL_Window* w = SDL_GetWindowFromID(i);
        if (w != nullptr && std::string(SDL_GetWindowTitle(w)) == "menu") id = i;
    }
    ASSERT_NE(id, 0u);
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.windowID = id;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&close);
    Keys({SDLK_ESCAPE});
    EXPECT_EQ(Platform->TrackPopupMenu(window, menus, 1, 0, 0, 0), 0);
    // SDL's poll stops at the end of what its last pump saw: the event comes with the next frame.
    Platform->PumpEvents();
    Platform->PumpEvents();
    EngineMessage m;
    bool closed = false;
    while (PeekEngineMessage(&m, 1)) closed = closed || (m.kind == KR_WM_SYSCOMMAND && m.a == KR_SC_CLOSE);
    EXPECT_TRUE(closed);
}

}  // namespace
