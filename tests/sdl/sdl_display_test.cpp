// Full screen and the window extras through the SDL backend: switching the main window to full
// screen and back gives the window its windowed size and frame again; shapes and stacking reach
// the X11 window manager. The offscreen driver offers no display change and no X11 window, so
// these run under Xvfb (tools/test) and are skipped elsewhere.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "host/display_modes.h"
#include "host/display_state.h"
#include "host/settings.h"
#include "host/windows.h"
#include "platform/message_queue.h"
#include "platform/sdl/sdl_platform.h"
#include "host/window_commands.h"
#include "cg_image.h"
#include "tests/sdl/sdl_test_env.h"

namespace {

class SdlDisplayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { UseOffscreenSdlForTests(); }
    void SetUp() override {
        InstallPlatform(SdlPlatformOps());
        ClearEngineMessages();
        ResetEngineSettings();
        ResetErrorReporting();
        QuitFlag = 0;
        DisplayState = DisplayStateRecord{};
        ProbeEnvironment();
    }
    void TearDown() override {
        if (WindowContextTable[0] != nullptr && WindowContextTable[0]->hwnd != 0) {
            Platform->DestroyWindow(WindowContextTable[0]->hwnd);
            WindowContextTable[0]->hwnd = 0;
        }
        Platform->Shutdown();
        ReleaseScaledFrameBuffer();
        ClearEngineMessages();
        QuitFlag = 0;
    }
};

TEST_F(SdlDisplayTest, FullScreenOnAndOffRestoresTheWindow) {
    ASSERT_EQ(CreateWindowContexts(), 0);
    WindowContext* w = WindowContextTable[0];
    w->width = 320;
    w->height = 240;
    ASSERT_EQ(CreateEngineWindow(w, "Game", "Game"), 1);
    SetupWindowContext(w, "Game");
    Platform->ShowWindow(w->hwnd, 1);
    DisplayState.viewWidth = DisplayState.bufferWidth = 320;
    DisplayState.viewHeight = DisplayState.bufferHeight = 240;
    ListMonitors();
    ASSERT_GE(MonitorList.count, 1);
    PlatformDisplayMode first;
    if (Platform->GetDisplayMode(0, 0, &first) != 0) GTEST_SKIP() << "the driver offers no display modes";
    PickFullScreenMode = 0;  // the monitor's own size, which the desktop's mode always offers
    PlatformRect before;
    ASSERT_EQ(Platform->GetClientRect(w->hwnd, &before), 0);
    // A topmost window without a sizing border, as the screen saver's is.
    SetEngineWindowFlags(w, (GetEngineWindowFlags(w) | KR_WINDOW_TOPMOST) & ~uint32_t{KR_WINDOW_RESIZABLE});
    SDL_Window* sdl = SDL_GetWindowFromID(SdlNativeWindowId(w->hwnd));
    ASSERT_NE(sdl, nullptr);

    EXPECT_EQ(SetDisplayMode(1), 1);
    Platform->PumpEvents();
    if (DisplayState.fullScreen == 0) GTEST_SKIP() << "the driver refused the display change";
    EXPECT_EQ(DisplayState.viewWidth, MonitorList.entries[0].width);
    EXPECT_EQ(GetEngineWindowFlags(w) & KR_WINDOW_BORDER, 0u);
    EXPECT_NE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_ALWAYS_ON_TOP, 0u) << "full screen keeps it topmost";

    EXPECT_EQ(SetDisplayMode(0), 1);
    Platform->PumpEvents();
    PlatformRect after;
    ASSERT_EQ(Platform->GetClientRect(w->hwnd, &after), 0);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
    EXPECT_NE(GetEngineWindowFlags(w) & KR_WINDOW_BORDER, 0u);
    EXPECT_EQ(DisplayState.viewWidth, 320);
    EXPECT_EQ(DisplayState.fullScreen, 0);
    EXPECT_NE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_RESIZABLE, 0u) << "a sizing border for the size-ignore frames";
    for (int i = 0; i < SIZE_IGNORE_FRAMES; i++) StepSizeIgnoreCountdown();
    EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_RESIZABLE, 0u) << "and none after them";
    EXPECT_NE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_ALWAYS_ON_TOP, 0u);
}

TEST_F(SdlDisplayTest, ShapeAndStackingOnX11) {
    ASSERT_EQ(CreateWindowContexts(), 0);
    WindowContext* w = WindowContextTable[0];
    w->width = 64;
    w->height = 64;
    ASSERT_EQ(CreateEngineWindow(w, "Game", "Game"), 1);
    Platform->ShowWindow(w->hwnd, 1);
    const char* driver = SdlVideoDriverName();
    if (driver == nullptr || std::string(driver) != "x11") GTEST_SKIP() << "not on X11";
    std::vector<uint8_t> pixels(64 * 65 * 4 + 4, 0);
    for (int i = 0; i < 32 * 64; i++) pixels[i * 4 + 2] = 255;  // the top half red, the rest a hole
    CgImage cg{};
    cg.width = 64;
    cg.height = 64;
    cg.pixels = pixels.data();
    EXPECT_EQ(SetWindowShapeFromCg(&cg), 0);
    EXPECT_EQ(Platform->StackWindow(w->hwnd, 2, 0), 0);
    EXPECT_EQ(Platform->StackWindow(w->hwnd, 1, 0), 0);
    EXPECT_EQ(Platform->StackWindow(w->hwnd, 0, 0), 0);

    // Made topmost, a window covered by another comes above it.
    PlatformWindowDesc desc = {"cover", 0, 0, 64, 64, KR_WINDOW_BORDER};
    const uint32_t cover = Platform->CreateWindow(&desc);
    ASSERT_NE(cover, 0u);
    Platform->ShowWindow(cover, 1);
    auto x11_of = [](uint32_t handle) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        SDL_GetWindowWMInfo(SDL_GetWindowFromID(SdlNativeWindowId(handle)), &info);
        return std::pair<Display*, Window>(info.info.x11.display, info.info.x11.window);
    };
    // The index of a window among the root's children, bottom first (-1 when not there).
    auto stacking = [&](uint32_t handle) {
        auto [display, xw] = x11_of(handle);
        XSync(display, False);
        Window root_return, parent;
        Window* children = nullptr;
        unsigned count = 0;
        XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count);
        int index = -1;
        for (unsigned i = 0; i < count; i++) {
            // Under a window manager the window sits inside its frame.
            for (Window up = xw; up != 0 && index < 0;) {
                if (up == children[i]) index = static_cast<int>(i);
                Window r, p;
                Window* c = nullptr;
                unsigned n = 0;
                if (!XQueryTree(display, up, &r, &p, &c, &n)) break;
                if (c != nullptr) XFree(c);
                up = p == r ? 0 : p;
            }
        }
        if (children != nullptr) XFree(children);
        return index;
    };
    ASSERT_LT(stacking(w->hwnd), stacking(cover));
    EXPECT_EQ(Platform->StackWindow(w->hwnd, 1, 0), 0);
    EXPECT_GT(stacking(w->hwnd), stacking(cover)) << "topmost comes to the top";
    EXPECT_NE(SDL_GetWindowFlags(SDL_GetWindowFromID(SdlNativeWindowId(w->hwnd))) & SDL_WINDOW_ALWAYS_ON_TOP, 0u);
    Platform->DestroyWindow(cover);
}

}  // namespace
