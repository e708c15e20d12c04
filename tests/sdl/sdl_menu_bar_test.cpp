// Menus the SDL backend draws: the menu-bar strip above a window's client area (the picture and
// the mouse positions the engine sees stay as without it; a click on a top item opens its
// drop-down, the keyboard chooses and the choice reaches the window as a command; a close without
// a choice posts nothing), a popup menu
// opened by the menu commands and chosen with the keyboard, and a popup closed by a click
// outside every window of the engine (Xvfb only: the click comes through the XTest extension).
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "host/menus.h"
#include "platform/fonts.h"
#include "platform/message_queue.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_platform.h"
#include "tests/menus/menus_fixture.h"
#include "tests/sdl/sdl_test_env.h"
#include "tests/sdl/xtest_input.h"

namespace {

enum : int32_t { STRIP = 20, WIDTH = 160, HEIGHT = 48 };
const uint32_t PICTURE = 0xFF3C5A78;

void PushKeys(const std::vector<SDL_Keycode>& keys) {
    for (SDL_Keycode k : keys) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = k;
        SDL_PushEvent(&e);
    }
}

bool IsX11() {
    const char* driver = SdlVideoDriverName();
    return driver != nullptr && std::string(driver) == "x11";
}

class SdlMenuBar : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        UseOffscreenSdlForTests();
        UseProjectFontsForTests();
    }
    void SetUp() override {
        InstallPlatform(SdlPlatformOps());
        ClearEngineMessages();
        PlatformWindowDesc desc = {"bar", 40, 60, WIDTH, HEIGHT, KR_WINDOW_BORDER};
        window = Platform->CreateWindow(&desc);
        if (window == 0) {
            // Right after another test's shutdown the X server now and then refuses the next
            // connection for a moment (EAGAIN): start the video system once more.
            Platform->Shutdown();
            SDL_Delay(200);
            window = Platform->CreateWindow(&desc);
        }
        if (window == 0) return;
        Platform->ShowWindow(window, 1);
        sdl = SDL_GetWindowFromID(SdlNativeWindowId(window));
        picture.assign(static_cast<size_t>(WIDTH) * HEIGHT, PICTURE);
    }
    void TearDown() override {
        Platform->Shutdown();
        ReleaseFontService();
        ClearEngineMessages();
    }
    int32_t Present() {
        return Platform->Present(window, reinterpret_cast<const uint8_t*>(picture.data()), WIDTH, HEIGHT, WIDTH * 4,
                                 nullptr, nullptr);
    }
    // Waits for the X server's answer to size changes (at once on the offscreen driver).
    void Settle() {
        for (int i = 0; i < 20; i++) {
            SDL_PumpEvents();
            SDL_Delay(10);
        }
        ClearEngineMessages();
    }
    void SetMenu() {
        Platform->SetWindowMenu(window, menus, 4);
        Settle();
    }
    void Push(uint32_t type, int32_t x, int32_t y) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.windowID = SdlNativeWindowId(window);
            e.motion.x = x;
            e.motion.y = y;
        } else {
            e.button.windowID = SdlNativeWindowId(window);
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.button.x = x;
            e.button.y = y;
        }
        SDL_PushEvent(&e);
    }
    // On an X server the backend takes a button's position from the server's pointer: the real
    // pointer goes to the point of the button events a test pushes (its own motion is pumped
    // away first).
    void PointAt(int32_t x, int32_t y) {
        if (!IsX11()) return;
        SDL_WarpMouseInWindow(sdl, x, y);
        Settle();
        Pumped();
    }
    // What the pump posted: the kinds and, for commands, the ids; mouse positions as y values.
    std::vector<EngineMessage> Pumped() {
        Platform->PumpEvents();
        std::vector<EngineMessage> out;
        EngineMessage m;
        while (PeekEngineMessage(&m, 1)) out.push_back(m);
        return out;
    }
    static int64_t CommandOf(const std::vector<EngineMessage>& ms) {
        for (const EngineMessage& m : ms) {
            if (m.kind == KR_WM_COMMAND) return m.a;
        }
        return -1;
    }

    uint32_t window = 0;
    SDL_Window* sdl = nullptr;
    std::vector<uint32_t> picture;
    // The bar: "File" (a drop-down with a separator and a grayed item), "Edit" (a drop-down),
    // "Help" (a command on the bar itself).
    const PlatformMenuItem bar_items[3] = {{"File", 0, 0, 0, 1}, {"Edit", 0, 0, 0, 2}, {"Help", 90, 0, 0, -1}};
    const PlatformMenuItem file_items[4] = {
        {"Save", 11, 0, 0, -1}, {nullptr, 0, 1, 0, -1}, {"Gray", 12, 1, 0, -1}, {"Quit", 13, 0, 1, -1}};
    const PlatformMenuItem edit_items[2] = {{"Copy", 21, 0, 0, -1}, {"\x93\xfa\x96\x7b", 22, 0, 0, -1}};
    const PlatformMenuItem sub_items[1] = {{"Deep", 31, 0, 0, -1}};
    const PlatformMenu menus[4] = {{bar_items, 3}, {file_items, 4}, {edit_items, 2}, {sub_items, 1}};
};

TEST_F(SdlMenuBar, StripAboveAnUnchangedClientArea) {
    if (window == 0) GTEST_SKIP() << "no SDL video driver: " << SDL_GetError();
    Settle();
    PlatformRect before{};
    ASSERT_EQ(Platform->GetClientRect(window, &before), 0);
    SetMenu();
    PlatformRect after{};
    ASSERT_EQ(Platform->GetClientRect(window, &after), 0);
    EXPECT_EQ(after.right - after.left, WIDTH);
    EXPECT_EQ(after.bottom - after.top, HEIGHT);
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl, &w, &h);
    EXPECT_EQ(h, HEIGHT + STRIP) << "the window grows by the strip";
    ASSERT_EQ(Present(), 0);
    // The picture the client area shows is the same as without a bar.
    std::vector<uint32_t> frame(static_cast<size_t>(WIDTH) * (HEIGHT + STRIP));
    int32_t fw = 0, fh = 0;
    ASSERT_EQ(SdlReadBackFrame(window, reinterpret_cast<uint8_t*>(frame.data()), frame.size() * 4, &fw, &fh), 0);
    EXPECT_EQ(fw, WIDTH);
    EXPECT_EQ(fh, HEIGHT);
    for (int32_t i = 0; i < fw * fh; i++) ASSERT_EQ(frame[i] | 0xFF000000, PICTURE) << "pixel " << i;
    // The strip has ink where the top items' texts are (black, smoothed, on the strip's gray:
    // pixels the text covers at least half of).
    std::vector<uint32_t> strip;
    int32_t sw = 0;
    ASSERT_EQ(SdlReadMenuStrip(window, &strip, &sw), 0);
    EXPECT_EQ(sw, WIDTH);
    int ink = 0;
    for (uint32_t p : strip) ink += (p & 0x808080u) == 0;
    const FontFaceEntry* faces = nullptr;
    if (ListFontFaces(&faces) > 0) {
        EXPECT_GT(ink, 20);
    }
    // There is one window menu: given to another window (the full-screen menu-bar window), it
    // leaves this one, and back.
    PlatformWindowDesc other_desc = {"other", 0, 0, 64, 20, 0};
    const uint32_t other = Platform->CreateWindow(&other_desc);
    ASSERT_NE(other, 0u);
    Platform->SetWindowMenu(other, menus, 4);
    Settle();
    SDL_GetWindowSize(sdl, &w, &h);
    EXPECT_EQ(h, HEIGHT);
    EXPECT_EQ(SdlReadMenuStrip(window, &strip, &sw), -1);
    SetMenu();
    SDL_GetWindowSize(sdl, &w, &h);
    EXPECT_EQ(h, HEIGHT + STRIP);
    // Taking the menu away takes the strip away.
    Platform->SetWindowMenu(window, nullptr, 0);
    Settle();
    SDL_GetWindowSize(sdl, &w, &h);
    EXPECT_EQ(h, HEIGHT);
    EXPECT_EQ(SdlReadMenuStrip(window, &strip, &sw), -1);
    ASSERT_EQ(Platform->GetClientRect(window, &after), 0);
    EXPECT_EQ(after.bottom - after.top, HEIGHT);
}

TEST_F(SdlMenuBar, ClickOnATopItemAndKeysPostTheCommand) {
    if (window == 0) GTEST_SKIP() << "no SDL video driver: " << SDL_GetError();
    SetMenu();
    ASSERT_EQ(Present(), 0);
    const int32_t file_x = 10, edit_x = 8 + 32 + 8 + 10, help_x = 2 * (32 + 16) + 10;
    struct Row {
        const char* what;
        int32_t x;
        std::vector<SDL_Keycode> keys;
        int64_t id;
    };
    const std::vector<Row> rows = {
        {"first item", file_x, {SDLK_DOWN, SDLK_RETURN}, 11},
        {"separator and grayed skipped", file_x, {SDLK_DOWN, SDLK_DOWN, SDLK_RETURN}, 13},
        {"Right moves to the next top item", file_x, {SDLK_RIGHT, SDLK_DOWN, SDLK_DOWN, SDLK_RETURN}, 22},
        {"Left wraps to the last drop-down", file_x, {SDLK_LEFT, SDLK_DOWN, SDLK_RETURN}, 21},
        {"Escape closes without a choice and posts nothing", edit_x, {SDLK_ESCAPE}, -1},
        {"a command on the bar", help_x, {}, 90},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        PointAt(row.x, 5);
        Push(SDL_MOUSEBUTTONDOWN, row.x, 5);
        Push(SDL_MOUSEBUTTONUP, row.x, 5);  // the release of the opening click keeps it open
        PushKeys(row.keys);
        const std::vector<EngineMessage> got = Pumped();
        EXPECT_EQ(CommandOf(got), row.id);
        for (const EngineMessage& m : got) {
            EXPECT_NE(m.kind, static_cast<uint32_t>(KR_WM_LBUTTONDOWN)) << "a click on the strip is not the engine's";
        }
    }
}

TEST_F(SdlMenuBar, MousePositionsBelowTheStripAreClientPositions) {
    if (window == 0) GTEST_SKIP() << "no SDL video driver: " << SDL_GetError();
    SetMenu();
    PointAt(31, STRIP + 12);
    Push(SDL_MOUSEMOTION, 30, 5);  // over the strip: not the engine's
    Push(SDL_MOUSEMOTION, 30, STRIP + 10);
    Push(SDL_MOUSEBUTTONDOWN, 31, STRIP + 12);
    std::vector<EngineMessage> got;
    for (const EngineMessage& m : Pumped()) {
        if (m.kind == KR_WM_MOUSEMOVE || m.kind == KR_WM_LBUTTONDOWN) got.push_back(m);
    }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, static_cast<uint32_t>(KR_WM_MOUSEMOVE));
    EXPECT_EQ(got[0].b, 10 * 65536 + 30);
    EXPECT_EQ(got[1].kind, static_cast<uint32_t>(KR_WM_LBUTTONDOWN));
    EXPECT_EQ(got[1].b, 12 * 65536 + 31);
    if (!IsX11()) return;
    // With a real pointer: the cursor position less the client area's corner is the same point.
    SDL_WarpMouseInWindow(sdl, 30, STRIP + 10);
    Settle();
    PlatformRect client{};
    ASSERT_EQ(Platform->GetClientRect(window, &client), 0);
    int32_t x = 0, y = 0;
    Platform->GetCursorPos(&x, &y);
    EXPECT_EQ(x - client.left, 30);
    EXPECT_EQ(y - client.top, 10);
}

// A click outside every window of the engine closes a popup without a choice.
TEST_F(SdlMenuBar, ClickOutsideClosesAPopup) {
    if (window == 0) GTEST_SKIP() << "no SDL video driver: " << SDL_GetError();
    if (!IsX11()) GTEST_SKIP() << "needs an X server";
    void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
    SKIP_OR_FAIL_WITHOUT_XTEST(xtst != nullptr, "no XTest library");
    using FakeButton = int (*)(Display*, unsigned, int, unsigned long);
    using FakeMotion = int (*)(Display*, int, int, int, unsigned long);
    auto button = reinterpret_cast<FakeButton>(dlsym(xtst, "XTestFakeButtonEvent"));
    auto motion = reinterpret_cast<FakeMotion>(dlsym(xtst, "XTestFakeMotionEvent"));
    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(button != nullptr && motion != nullptr && display != nullptr);
    motion(display, -1, 1000, 700, 0);  // far from the window and the popup
    XSync(display, False);
    Settle();
    std::atomic<bool> closed{false};
    std::thread clicker([&] {
        // The click comes once the popup holds the pointer: until then a grab of our own succeeds.
        const Window root = DefaultRootWindow(display);
        for (int i = 0; i < 300 && !closed; i++) {
            const int r = XGrabPointer(display, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None,
                                       CurrentTime);
            if (r == AlreadyGrabbed) break;
            if (r == GrabSuccess) XUngrabPointer(display, CurrentTime);
            XSync(display, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The popup loop takes the grab again on every turn (SDL lets it go on focus changes), so
        // a click that falls between two turns reaches the desktop: click again until it closes.
        for (int attempt = 0; attempt < 10 && !closed; attempt++) {
            button(display, 1, True, 0);
            button(display, 1, False, 0);
            XSync(display, False);
            for (int i = 0; i < 15 && !closed; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!closed) PushKeys({SDLK_ESCAPE});  // a safety net when the click was not seen
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Platform->TrackPopupMenu(window, menus, 4, 1, 200, 200), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    closed = true;
    clicker.join();
    EXPECT_LT(took, std::chrono::seconds(2)) << "the click outside did not close the popup";
    XCloseDisplay(display);
    dlclose(xtst);
}

// Desktop menus: the release of the click that opened a menu leaves it open and the next click
// chooses; pressing on the bar, dragging to an item and releasing there chooses too; a popup
// opened near the screen's corner opens above and to the left of its point; and afterwards the
// window has the keyboard and the mouse again. Real pointer events, Xvfb only.
TEST_F(SdlMenuBar, MenusFollowRealClicksAndGiveTheWindowBackItsInput) {
    if (window == 0) GTEST_SKIP() << "no SDL video driver: " << SDL_GetError();
    if (!IsX11()) GTEST_SKIP() << "needs an X server";
    XTestInput input;
    SKIP_OR_FAIL_WITHOUT_XTEST(input.Ready(), "no XTest library");
    SetMenu();
    ASSERT_EQ(Present(), 0);
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(sdl, &wx, &wy);
    const int file_x = wx + 10, strip_y = wy + 5;
    const int drop_x = wx + 20, save_y = wy + STRIP + 13, quit_y = wy + STRIP + 2 + 22 + 9 + 22 + 11;
    const int client_x = wx + 100, client_y = wy + STRIP + 30;
    input.Move(client_x, client_y);
    Settle();

    // Pumps until a command comes (the menus run inside the pump) or two seconds pass.
    auto pump_for_command = [&] {
        std::vector<EngineMessage> got;
        for (int i = 0; i < 200 && CommandOf(got) < 0; i++) {
            for (const EngineMessage& m : Pumped()) got.push_back(m);
            SDL_Delay(10);
        }
        return got;
    };
    // Pumps until the window has seen a message of the kind, or two seconds pass.
    auto pump_for = [&](uint32_t kind) {
        for (int i = 0; i < 200; i++) {
            for (const EngineMessage& m : Pumped()) {
                if (m.kind == kind) return true;
            }
            SDL_Delay(10);
        }
        return false;
    };
    struct Row {
        const char* what;
        bool drag;  // press on the bar, release on the item
        int item_y;
        int64_t id;
    };
    const Row rows[] = {{"click, then click an item", false, quit_y, 13},
                        {"press, drag and release on an item", true, save_y, 11}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::atomic<bool> done{false};
        std::thread user([&] {
            if (row.drag) {
                input.Move(file_x, strip_y);
                input.Button(1, true);
                if (input.WaitForMenuAt(drop_x, row.item_y)) input.Move(drop_x, row.item_y - 4);
                input.Move(drop_x, row.item_y);
                input.Button(1, false);
            } else {
                input.Click(file_x, strip_y);
                if (input.WaitForMenuAt(drop_x, row.item_y)) input.Click(drop_x, row.item_y);
            }
            for (int i = 0; i < 200 && !done; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!done) PushKeys({SDLK_ESCAPE});  // the menu did not take the click
        });
        const std::vector<EngineMessage> got = pump_for_command();
        done = true;
        user.join();
        EXPECT_EQ(CommandOf(got), row.id);
        input.Move(client_x, client_y);
        Settle();
    }

    // A right click in the window: the popup the engine opens at the cursor stays open after the
    // release and the next click chooses.
    input.Move(client_x, client_y);
    input.Button(3, true);
    EXPECT_TRUE(pump_for(KR_WM_RBUTTONDOWN));
    input.Button(3, false);  // released as the menu opens
    // Clicks the popup's item at (x, y) until the popup has closed. The popup takes the pointer
    // again on every turn of its loop, and a click between two turns is lost to it: the user
    // clicks again. A popup that never appears, or that takes no click within a few tries, is
    // closed with Escape, so that the test fails instead of waiting for ever.
    auto choose = [&](std::atomic<bool>& closed, int x, int y) {
        for (int tries = 0; tries < 3 && !closed && input.WaitForMenuAt(x, y); tries++) {
            input.Click(x, y);
            for (int i = 0; i < 100 && !closed; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        while (!closed) {
            PushKeys({SDLK_ESCAPE});
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    };
    std::atomic<bool> closed{false};
    std::thread user([&] { choose(closed, client_x + 20, client_y + 13); });
    EXPECT_EQ(Platform->TrackPopupMenu(window, menus, 4, 1, client_x, client_y), 11);
    closed = true;
    user.join();

    // Near the bottom right corner of the screen the popup opens above and to the left of the
    // point: its last item lies just above and left of it.
    int screen_w = 0, screen_h = 0;
    {
        SDL_Rect bounds;
        ASSERT_EQ(SDL_GetDisplayBounds(0, &bounds), 0);
        screen_w = bounds.x + bounds.w;
        screen_h = bounds.y + bounds.h;
    }
    const int corner_x = screen_w - 10, corner_y = screen_h - 10;
    closed = false;
    std::thread corner([&] { choose(closed, corner_x - 10, corner_y - 10); });
    EXPECT_EQ(Platform->TrackPopupMenu(window, menus, 4, 1, corner_x, corner_y), 13);
    closed = true;
    corner.join();

    // The window has the keyboard and the mouse again.
    input.Move(client_x, client_y);
    Settle();
    input.Key(XK_a);
    bool key = false;
    for (int i = 0; i < 100 && !key; i++) {
        for (const EngineMessage& m : Pumped()) key = key || (m.kind == KR_WM_KEYDOWN && m.a == 'A');
        SDL_Delay(10);
    }
    EXPECT_TRUE(key) << "a key after the menus reaches the window";
    input.Click(client_x, client_y);
    EXPECT_TRUE(pump_for(KR_WM_LBUTTONDOWN)) << "a click after the menus reaches the window";
}

// The menu commands run as a script runs them, on the SDL backend: the popup opened by the show
// command is chosen with the keyboard and its id reaches the scripts' command id.
class SdlScriptMenus : public MenuTest {
protected:
    static void SetUpTestSuite() {
        UseOffscreenSdlForTests();
        UseProjectFontsForTests();
    }
    SdlScriptMenus() { backend_ = SdlPlatformOps(); }
    void TearDown() override {
        MenuTest::TearDown();
        ReleaseFontService();
    }
};

TEST_F(SdlScriptMenus, PopupOpenedByAScriptReturnsTheKeyboardChoice) {
    if (main_->hwnd == 0) GTEST_SKIP() << "no SDL video driver: " << SDL_GetError();
    Item("pop/", "Pop", 1);
    Item("pop/first", "First", 1, 41);
    Item("pop/line", "", 2, 0);
    Item("pop/more/", "More", 3, 0);
    Item("pop/more/inner", "\x93\xfa\x96\x7b\x8c\xea", 1, 43);
    Item("pop/last", "Last", 4, 44);
    struct Row {
        const char* what;
        std::vector<SDL_Keycode> keys;
        int64_t id;
    };
    const std::vector<Row> rows = {
        {"first", {SDLK_DOWN, SDLK_RETURN}, 41},
        {"separator skipped, submenu item", {SDLK_DOWN, SDLK_DOWN, SDLK_RIGHT, SDLK_RETURN}, 43},
        {"up wraps to the last", {SDLK_UP, SDLK_RETURN}, 44},
        {"closed without a choice", {SDLK_ESCAPE}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        MenuCommandId = 7;
        PushKeys(row.keys);
        ASSERT_EQ(Run(SHOW_POPUP_MENU_SLOT, {Text(1, "pop/"), Int(2, 1)}), 0);
        ShowPendingPopupMenu();
        Deliver();
        EXPECT_EQ(MenuCommandId, row.id);
    }
}

}  // namespace
