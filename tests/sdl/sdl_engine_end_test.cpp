// The engine's end when the window system takes its window away. The real engine (krengine on the
// SDL backend) runs the sample game as a child process on the X server; another client destroys
// its window, or ends its connection as xkill does, with and without a popup menu open. Each time
// the engine ends as a quit does: it exits by itself with status 0 (no abort, no process left
// without a window), no menu of it stays on the screen, and a new start takes the instance lock
// and shows its window. Needs an X server (SDL_VIDEODRIVER=x11); tools/test runs it under Xvfb,
// bare and with a window manager.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/sdl/xtest_input.h"
#include "tests/support/pack_writer.h"
#include "tests/support/sample_game.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

enum class End { DESTROY_WINDOW, CLOSE_CONNECTION };
const char* NameOf(End e) { return e == End::DESTROY_WINDOW ? "window destroyed" : "connection closed"; }

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class SdlEngineEnd : public ::testing::Test {
protected:
    void SetUp() override {
        const char* driver = std::getenv("SDL_VIDEODRIVER");
        if (driver == nullptr || std::string(driver) != "x11" || std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X server (SDL_VIDEODRIVER=x11)";
        }
        SKIP_OR_FAIL_WITHOUT_XTEST(input_.Ready(), "needs the XTest extension");
        game_ = MakeScratchFolder();
        ASSERT_TRUE(WriteSampleGame(game_, false));
        // The game folder is where the engine is invoked from: a link to it serves.
        fs::create_symlink(KR_ENGINE, game_ + "/krengine");
        // The instance lock and the knock socket go here, away from other runs.
        fs::create_directories(game_ + "/run");
        setenv("XDG_RUNTIME_DIR", (game_ + "/run").c_str(), 1);
        // The child's exit status is the engine's own: the leak checker's report of what libdbus
        // keeps for the process's life would stand in its place.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Starts the engine and waits until its window shows; false when none came.
    bool Start() {
        const std::string program = game_ + "/krengine";
        std::string arg0 = program;
        char* argv[] = {arg0.data(), nullptr};
        if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
            pid_ = -1;
            return false;
        }
        // Start-up under the sanitizers on a busy machine takes its time: the window is what
        // the test waits for.
        // SDL makes the X window anew when the first picture takes up OpenGL, and waits for the
        // new one to be mapped: the window counts once it has stayed the same for two seconds
        // (one destroyed before SDL saw it mapped would hold SDL in that wait).
        xcb_window_t seen = 0;
        int same = 0;
        for (int i = 0; i < 6000; i++) {
            xcb_window_t now = 0;
            if (input_.windows().OfProcess(static_cast<uint32_t>(pid_), &now, &at_)) {
                same = now == seen ? same + 1 : 0;
                seen = now;
                if (same >= 200) {
                    window_ = now;
                    return true;
                }
            }
            if (waitpid(pid_, &status_, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            Pause(10);
        }
        return false;
    }
    // Right clicks in the window until the game's popup menu shows; false when it never did.
    bool OpenPopup() {
        for (int attempt = 0; attempt < 30; attempt++) {
            input_.Move(at_.x + at_.w / 2, at_.y + at_.h / 2);
            input_.Button(3, true);
            Pause(60);
            input_.Button(3, false);
            for (int i = 0; i < 100; i++) {
                if (input_.windows().MenuOfProcess(static_cast<uint32_t>(pid_))) return true;
                Pause(10);
            }
        }
        return false;
    }
    // SDL makes a window's X window anew when it takes up OpenGL: the window is looked up as it
    // is now, and the end is given again while a window of the engine still shows (the one
    // ended may have been replaced just then).
    void EndFromOutside(End e) {
        for (int attempt = 0; attempt < 5; attempt++) {
            if (!input_.windows().OfProcess(static_cast<uint32_t>(pid_), &window_, &at_)) return;
            if (e == End::DESTROY_WINDOW) input_.windows().Destroy(window_);
            else input_.windows().KillClientOf(window_);
            for (int i = 0; i < 200; i++) {
                if (!input_.windows().OfProcess(static_cast<uint32_t>(pid_), &window_, &at_)) return;
                Pause(10);
            }
        }
    }
    // Waits for the engine to end by itself: true with its wait status, false when it lives on.
    bool Ended() {
        for (int i = 0; i < 6000; i++) {
            if (waitpid(pid_, &status_, WNOHANG) == pid_) {
                pid_ = -1;
                return true;
            }
            Pause(10);
        }
        return false;
    }
    static std::string Describe(int status) {
        if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
        if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
        return "status " + std::to_string(status);
    }
    // The engine ended as a quit ends it, and nothing of it stays on the screen.
    void ExpectQuitLikeEnd(const std::string& what) {
        const uint32_t pid = static_cast<uint32_t>(pid_);
        ASSERT_TRUE(Ended()) << what << ": the engine lives on";
        EXPECT_TRUE(WIFEXITED(status_) && WEXITSTATUS(status_) == 0) << what << ": " << Describe(status_);
        EXPECT_FALSE(input_.windows().MenuOfProcess(pid)) << what << ": a menu stayed on the screen";
    }

    void EndEachWay(End e);

    XTestInput input_;
    std::string game_;
    pid_t pid_ = -1;
    int status_ = 0;
    xcb_window_t window_ = 0;
    ScreenRect at_{};
};

// Runs the engine and ends it the given way, first with no menu open, then with the popup
// open; each next start, and one more at the end, must show its window (the lock was free).
void SdlEngineEnd::EndEachWay(End e) {
    for (bool popup : {false, true}) {
        const std::string what = std::string(NameOf(e)) + (popup ? " while a popup menu is open" : "");
        SCOPED_TRACE(what);
        ASSERT_TRUE(Start()) << what << ": the engine showed no window (" << Describe(status_)
                             << "); a refused start means the last run kept the instance lock";
        if (popup) {
            ASSERT_TRUE(OpenPopup()) << what << ": the popup menu did not open";
        }
        EndFromOutside(e);
        ExpectQuitLikeEnd(what);
    }
    ASSERT_TRUE(Start()) << "no window after the last end (" << Describe(status_) << "): the lock stayed held";
    EndFromOutside(End::DESTROY_WINDOW);
    ExpectQuitLikeEnd("the start after the last end");
}

TEST_F(SdlEngineEnd, TheWindowDestroyedFromOutsideEndsTheEngineAsAQuitDoes) { EndEachWay(End::DESTROY_WINDOW); }

TEST_F(SdlEngineEnd, TheConnectionClosedFromOutsideEndsTheEngineAsAQuitDoes) { EndEachWay(End::CLOSE_CONNECTION); }

}  // namespace
