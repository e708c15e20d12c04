// The SDL backend on an X server of its own (Xvfb, started by the test): the clipboard round
// trip through CP932 with the read cap, and the screen-saver preview drawn into an X window made
// by the test, which then closes it as a screen-saver host would.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/engine_paths.h"
#include "core/pack_files.h"
#include "host/os_commands.h"
#include "host/screen_saver.h"
#include "platform/message_queue.h"
#include "platform/sdl/sdl_platform.h"
#include "tests/support/pack_writer.h"

// Last: Xlib's macros (None, Status ...) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;


namespace {

class X11Test : public ::testing::Test {
protected:
    void SetUp() override {
        if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no Xvfb";
        for (int attempt = 0; attempt < 5 && server == 0; attempt++) {
            display = 200 + (getpid() + attempt * 37) % 700;
            std::string number = ":" + std::to_string(display);
            std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
            if (access(socket.c_str(), F_OK) == 0) continue;
            const char* argv[] = {"/usr/bin/Xvfb", number.c_str(), "-nolisten", "tcp", "-screen", "0", "320x240x24", nullptr};
            pid_t pid = 0;
            if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) continue;
            for (int i = 0; i < 500 && access(socket.c_str(), F_OK) != 0; i++) usleep(10000);
            if (access(socket.c_str(), F_OK) != 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                continue;
            }
            server = pid;
            setenv("DISPLAY", number.c_str(), 1);
        }
        if (server == 0) GTEST_SKIP() << "Xvfb did not start";
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);  // keeps Mesa out, as the other SDL tests do
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        InstallPlatform(SdlPlatformOps());
        ClearEngineMessages();
    }
    void TearDown() override {
        if (server == 0) return;
        Platform->Shutdown();
        ClearEngineMessages();
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
    }
    pid_t server = 0;
    int display = 0;
};

TEST_F(X11Test, ClipboardRoundTripThroughCp932AndTheReadCap) {
    ASSERT_EQ(Platform->SetClipboardText("\x83\x65\x83\x58\x83\x67 \x95\x5C abc"), 0);  // "テスト 表 abc"
    char* back = Platform->GetClipboardText();
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back, "\x83\x65\x83\x58\x83\x67 \x95\x5C abc");
    free(back);
    // What another program put there: UTF-8 with a character CP932 lacks.
    ASSERT_EQ(SDL_SetClipboardText("a\xF0\x9F\x98\x80" "b"), 0);
    back = Platform->GetClipboardText();
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back, "a?b");
    free(back);
    std::string big;
    while (big.size() < 2000) big += "\x82\xA0\tx\n";
    ASSERT_EQ(Platform->SetClipboardText(big.c_str()), 0);
    back = Platform->GetClipboardText();
    ASSERT_NE(back, nullptr);
    std::string kept = FilterClipboardText(back);
    free(back);
    EXPECT_LE(kept.size(), CLIPBOARD_READ_LIMIT);
    EXPECT_GT(kept.size(), 600u);
    EXPECT_EQ(kept.substr(0, 6), "\x82\xA0x\x82\xA0x");
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

TEST_F(X11Test, PreviewDrawsIntoTheHostWindow) {
    // The host's window.
    Display* host = XOpenDisplay(nullptr);
    ASSERT_NE(host, nullptr);
    Window window = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 64, 32, 0, 0, 0);
    XMapWindow(host, window);
    XSync(host, False);

    // The screen-saver executable: a 4 x 2 picture of one colour after the trailer.
    std::string folder = MakeScratchFolder();
    std::vector<uint8_t> bmp = {'B', 'M'};
    for (uint32_t v : {0u, 0u, 54u, 40u, 4u, 2u}) PutU32(bmp, v);
    bmp.insert(bmp.end(), {1, 0, 24, 0});
    bmp.resize(54, 0);
    for (int i = 0; i < 8; i++) bmp.insert(bmp.end(), {0x30, 0x60, 0xC0});
    std::vector<uint8_t> exe(64, 0);
    exe.insert(exe.end(), {'K', 'R', 'E', 'R'});
    PutU32(exe, 0);
    PutU32(exe, static_cast<uint32_t>(bmp.size()));
    PutU32(exe, 0);
    exe.insert(exe.end(), bmp.begin(), bmp.end());
    ASSERT_TRUE(WriteFileBytes(folder + "/saver.scr", exe));
    snprintf(ExecutablePath, sizeof ExecutablePath, "%s/saver.scr", folder.c_str());
    BareExecutableSize = 64;

    // The host watches its window on a connection of its own and closes it once the picture
    // shows (or after a while).
    std::atomic<uint32_t> seenInside{0}, seenOutside{0};
    std::atomic<bool> shown{false};
    std::thread watcher([&] {
        Display* d = XOpenDisplay(nullptr);
        for (int i = 0; i < 300 && !shown; i++) {
            XImage* image = XGetImage(d, window, 0, 0, 64, 32, AllPlanes, ZPixmap);
            if (image != nullptr) {
                uint32_t inside = static_cast<uint32_t>(XGetPixel(image, 1, 1));
                uint32_t outside = static_cast<uint32_t>(XGetPixel(image, 10, 10));
                XDestroyImage(image);
                if ((inside & 0xFFFFFF) == 0xC06030) {
                    seenInside = inside & 0xFFFFFF;
                    seenOutside = outside & 0xFFFFFF;
                    shown = true;
                }
            }
            usleep(20000);
        }
        XDestroyWindow(d, window);
        XSync(d, False);
        XCloseDisplay(d);
    });
    std::string id = std::to_string(window);
    char* argv[] = {const_cast<char*>("saver.scr"), const_cast<char*>("/p"), id.data(), nullptr};
    EXPECT_NE(RunScreenSaverMode(3, argv), 0);
    watcher.join();
    EXPECT_TRUE(shown);
    EXPECT_EQ(seenInside, 0xC06030u);
    EXPECT_EQ(seenOutside, 0u);

    // An id that names no window takes the "cannot create" path without ending the process.
    char* bad[] = {const_cast<char*>("saver.scr"), const_cast<char*>("/p"), const_cast<char*>("12345678"), nullptr};
    EXPECT_NE(RunScreenSaverMode(3, bad), 0);

    XCloseDisplay(host);
    BareExecutableSize = 0;
    ExecutablePath[0] = '\0';
    RemoveFolderTree(folder);
}

}  // namespace
