// The sample game's intro as a player sees it when the engine starts: the movie is played by
// the game's first pass, while the window is only just appearing; a real window's first present
// is slow (it makes the renderer), and the window is repainted as it appears. Run headless with
// the sound device, the first present of a movie picture is made to take that long (real and
// virtual time) and is followed by a repaint, and the test checks what was on screen and in the
// mix around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "host/frame_loop.h"
#include "host/startup.h"
#include "include/window_context.h"
#include "platform/audio.h"
#include "platform/headless/headless.h"
#include "platform/headless/headless_audio.h"
#include "platform/message_queue.h"
#include "platform/platform.h"
#include "script/variables.h"
#include "tests/support/engine_run.h"
#include "tests/support/pack_writer.h"
#include "tests/support/sample_game.h"
#include "tests/support/sample_game_movie.h"

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

namespace {

// How long the first present of a movie picture takes.
constexpr uint32_t SLOW_PRESENT_MS = 600;

// One present of the main window while the intro played.
struct IntroPresent {
    bool movie = false;            // a movie picture (else the window's own picture)
    std::vector<uint8_t> picture;  // the whole client area after it, B, G, R, A
    double seconds = 0;            // real time from the end of the first movie picture's present
};

struct IntroRun {
    std::vector<IntroPresent> presents;  // the first few presents, from the first movie picture on
    bool windowShownAtFirst = false;     // the window was on screen for the first one
    int32_t peakBeforeFirst = -1;        // the mix's peak up to the first one's present
    int32_t peakDuringFirst = -1;        // ... and up to its end
    size_t mixAtFirstEnd = 0;            // samples in the mix at its end
    SteadyClock::time_point firstEnd;
    bool escapeSent = false;
};

int32_t PeakFrom(const std::vector<int16_t>& mix, size_t from) {
    int32_t peak = 0;
    for (size_t i = from; i < mix.size(); i++) peak = std::max(peak, std::abs(int32_t{mix[i]}));
    return peak;
}

bool IsMoviePresent(const HeadlessWindow* w) {
    const PlatformRect movie{SAMPLE_INTRO_X, SAMPLE_INTRO_Y, SAMPLE_INTRO_X + SAMPLE_INTRO_SHOWN_WIDTH,
                             SAMPLE_INTRO_Y + SAMPLE_INTRO_SHOWN_HEIGHT};
    const PlatformRect& d = w->last_dst;
    return d.left == movie.left && d.top == movie.top && d.right == movie.right && d.bottom == movie.bottom;
}

void OnPresent(uint32_t window, void* user) {
    IntroRun* run = static_cast<IntroRun*>(user);
    if (WindowContextTable[0] == nullptr || window != WindowContextTable[0]->hwnd) return;
    const HeadlessWindow* w = HeadlessGetWindow(window);
    const SteadyClock::time_point now = SteadyClock::now();
    if (GetIntegerElement(SAMPLE_VAR_INTRO_PLAYING, 0) == 0) {
        // The game's own frames: leave with Escape.
        if (!run->escapeSent) {
            run->escapeSent = true;
            HeadlessQueueEvent(EngineMessage{window, KR_WM_ACTIVATE, 1, 0});
            HeadlessQueueEvent(EngineMessage{window, KR_WM_KEYDOWN, 27, 0});
        }
        return;
    }
    if (run->presents.size() >= 8 || (run->presents.empty() && !IsMoviePresent(w))) return;
    IntroPresent p;
    p.movie = IsMoviePresent(w);
    p.picture = w->picture;
    if (!run->presents.empty()) {
        p.seconds = std::chrono::duration<double>(now - run->firstEnd).count();
        run->presents.push_back(std::move(p));
        return;
    }
    // The first movie picture: the mix so far (rendered up to now; nothing else moves the
    // virtual clock meanwhile), then the slow present, and the repaint of a window appearing.
    run->windowShownAtFirst = w->shown;
    HeadlessAudioRender();
    run->peakBeforeFirst = PeakFrom(HeadlessAudioSamples(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(SLOW_PRESENT_MS));
    HeadlessAudioAdvance(SLOW_PRESENT_MS);
    run->peakDuringFirst = PeakFrom(HeadlessAudioSamples(), 0);
    run->mixAtFirstEnd = HeadlessAudioSamples().size();
    run->presents.push_back(std::move(p));
    HeadlessQueueEvent(EngineMessage{window, KR_WM_PAINT, 0, 0});
    run->firstEnd = SteadyClock::now();
}

bool SameMovieRect(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    for (int32_t y = SAMPLE_INTRO_Y; y < SAMPLE_INTRO_Y + SAMPLE_INTRO_SHOWN_HEIGHT; y++) {
        const size_t from = (static_cast<size_t>(y) * SAMPLE_WIDTH + SAMPLE_INTRO_X) * 4;
        if (!std::equal(a.begin() + from, a.begin() + from + SAMPLE_INTRO_SHOWN_WIDTH * 4, b.begin() + from)) return false;
    }
    return true;
}

// The intro picture closest to the movie rectangle of a presented client area (pictures shown
// twice their size), on the mean difference of every third pixel.
int32_t ClosestIntroPicture(const std::vector<uint8_t>& shown, const std::vector<std::vector<uint8_t>>& intro) {
    double best = 1e18;
    int32_t closest = -1;
    for (size_t i = 0; i < intro.size(); i++) {
        int64_t error = 0;
        for (int32_t y = 0; y < SAMPLE_INTRO_SHOWN_HEIGHT; y += 3) {
            for (int32_t x = 0; x < SAMPLE_INTRO_SHOWN_WIDTH; x += 3) {
                const uint8_t* p = &shown[(static_cast<size_t>(SAMPLE_INTRO_Y + y) * SAMPLE_WIDTH + SAMPLE_INTRO_X + x) * 4];
                const uint8_t* q = &intro[i][(static_cast<size_t>(y / 2) * SAMPLE_INTRO_WIDTH + x / 2) * 3];
                for (int k = 0; k < 3; k++) error += std::abs(p[k] - q[k]);
            }
        }
        if (error < best) {
            best = static_cast<double>(error);
            closest = static_cast<int32_t>(i);
        }
    }
    return closest;
}

// Ends the message loop after a while of real time, so a movie that never starts (or never
// ends) fails the test rather than hanging it.
class Watchdog {
public:
    explicit Watchdog(int seconds)
        : thread_([this, seconds] {
              std::unique_lock<std::mutex> g(lock_);
              if (!wake_.wait_for(g, std::chrono::seconds(seconds), [this] { return done_; })) {
                  fired_ = true;
                  PostEngineMessage(0, KR_WM_QUIT, 0, 0);
              }
          }) {}
    ~Watchdog() { Stop(); }
    // true when it had to close the window.
    bool Stop() {
        {
            std::lock_guard<std::mutex> g(lock_);
            done_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
        return fired_;
    }

private:
    std::mutex lock_;
    std::condition_variable wake_;
    bool done_ = false, fired_ = false;
    std::thread thread_;
};

// Started by the game's first pass, the intro is seen from its first picture and heard from the
// moment that picture is on screen: the first movie picture presented (in the window shown by
// then) is the movie's first, nothing of the movie is in the mix before that present has ended,
// and the pictures after it follow the clock from there, however long that present took. The
// chord is heard afterwards. A repaint of the window puts the window's own picture back only
// around the movie, whose picture stays in front as a movie window would. A movie clock that ran from the play instead would
// show a picture more than SLOW_PRESENT_MS late next, and play the chord into the slow present.
TEST(SampleGameIntro, SeenAndHeardFromItsFirstPictureAfterASlowFirstPresent) {
    HeadlessReset();
    InstallPlatform(HeadlessPlatformOps());
    InstallAudioDevice(HeadlessAudioDevice());
    HeadlessAudioCapture(true);
    HeadlessSetTime(0xFFFFF000u);
    QuitFlag = 0;
    MessageLoopRunning = 1;
    FrameCounter = 0;
    MainWindowShown = 0;
    const fs::path saved = fs::current_path();
    const std::string root = MakeScratchFolder();
    fs::create_directories(fs::path(root) / "run");
    setenv("XDG_RUNTIME_DIR", (fs::path(root) / "run").c_str(), 1);
    ASSERT_TRUE(WriteSampleGame((fs::path(root) / "game").string()));

    IntroRun run;
    HeadlessSetPresentObserver(OnPresent, &run);
    std::string exe = (fs::path(root) / "game" / "krengine").string();
    std::vector<char*> argv = {exe.data(), nullptr};
    Watchdog watchdog(60);
    EXPECT_EQ(EngineMain(1, argv.data()), 0);
    EXPECT_FALSE(watchdog.Stop()) << "the intro did not play out";
    HeadlessSetPresentObserver(nullptr, nullptr);
    EXPECT_STREQ(ErrorReportText, "");
    const std::vector<int16_t> mix = HeadlessAudioSamples();
    HeadlessAudioCapture(false);
    InstallAudioDevice(nullptr);
    fs::current_path(saved);
    ReleaseEngineRun();
    RemoveFolderTree(root);

    ASSERT_GE(run.presents.size(), 2u);
    EXPECT_TRUE(run.windowShownAtFirst);
    EXPECT_EQ(run.peakBeforeFirst, 0);
    EXPECT_EQ(run.peakDuringFirst, 0);
    EXPECT_GT(PeakFrom(mix, run.mixAtFirstEnd), 4000);  // the chord, after the first picture

    std::vector<std::vector<uint8_t>> intro;
    for (int32_t i = 0; i < SAMPLE_INTRO_FRAMES; i++) intro.push_back(SampleIntroPicture(i));
    ASSERT_TRUE(run.presents[0].movie);
    EXPECT_EQ(ClosestIntroPicture(run.presents[0].picture, intro), 0);
    // The repaint: the window's own picture around the movie, never over it (no present shows
    // anything in the movie's rectangle but the movie picture shown last), then the movie
    // picture again.
    size_t repaint = 1;
    while (repaint < run.presents.size() && run.presents[repaint].movie) repaint++;
    ASSERT_LT(repaint, run.presents.size()) << "no repaint seen";
    size_t lastMovie = 0;
    for (size_t k = 1; k < run.presents.size(); k++) {
        if (run.presents[k].movie) {
            lastMovie = k;
        } else {
            EXPECT_TRUE(SameMovieRect(run.presents[k].picture, run.presents[lastMovie].picture))
                << "present " << k << " covers the movie";
        }
    }
    size_t back = repaint;
    while (back < run.presents.size() && !run.presents[back].movie) back++;
    ASSERT_LT(back, run.presents.size()) << "the movie picture was not put back";
    EXPECT_TRUE(SameMovieRect(run.presents[back].picture, run.presents[repaint - 1].picture));
    // Picture i is due i / fps seconds into the movie, and no picture is shown before it is
    // due: a picture presented s seconds after the clock could start is at most s * fps, and one
    // more for a closest match one picture off.
    for (size_t k = 1; k < run.presents.size(); k++) {
        const IntroPresent& p = run.presents[k];
        if (!p.movie) continue;
        const int32_t shown = ClosestIntroPicture(p.picture, intro);
        EXPECT_LE(shown, static_cast<int32_t>(p.seconds * int32_t{SAMPLE_INTRO_FPS}) + 1)
            << "movie present " << k << " at " << p.seconds << " s";
    }
}

}  // namespace
